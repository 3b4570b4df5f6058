// The passthrough context record, shared by the context's files and read by the tests.
#pragma once

#include "media/video/include/video_decoder.h"
#include "media/video/video_passthrough/video_passthrough.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/spin_lock/spin_lock.h"

struct media_clock;

static const int32_t VIDEO_PASSTHROUGH_MAX_REFERENCES = 2048;

struct video_passthrough
{
    uint32_t marker;
    media_environment* environment;
    media_clock* clock;
    uint64_t id;
    uint8_t discontinuity;
    uint8_t frame_loss;
    uint8_t encoders_present;
    uint8_t byte_a;
    uint8_t parsing;
    uint8_t rx_loss;
    int32_t reference_count;
    int32_t max_reference_count;
    uint32_t window_frames;
    uint32_t window_surfaces;
    uint32_t mbps;
    uint32_t frame_interval;
    uint32_t source_id;
    uint32_t bitrate;
    uint32_t mbs_per_frame;
    uint32_t largest_payload;
    uint64_t rate_window_start;
    uint64_t loss_window_start;
    uint64_t last_surface_time;
    uint64_t window_bits;
    uint64_t window_mbs;
    uint32_t window_largest_payload;
    uint32_t loss_expected;
    uint32_t loss_lost;
    uint32_t loss_history;
    uint32_t frame_flags;
    uint32_t log_flags;
    uint32_t ignore_mask;
    uint32_t windows_completed;
    uint8_t rate_window_running;
    int32_t num_packets;
    rtp_packet* packets[MAX_RTP_SURFACE_PACKETS];
    uint32_t packets_seen;
    uint16_t next_sequence;
    uint32_t last_ssrc;
    uint32_t last_packet_timestamp;
    uint64_t last_request;
    uint64_t previous_request;
    video_passthrough_extra_caps caps;
    int32_t num_encoders;
    video_passthrough_encoder* encoders;
    PlatformSpinLock lock;
    zv_trace_stuff trace;
    char name[32];
};
