// The records through which the video encoder node drives an encoder: the eight-entry function
// table, the creation parameters, the per-picture input, the rate-control and control records
// and the output record. The node belongs to the video pipeline; the codecs see only this.
//
// 1. codec = fns->create(&params); the node then calls fns->ratecontrol with the codec's bitrate.
// 2. fns->encode(codec, &input) per picture; coded bytes come back through params.output, on the
//    calling thread (or go into params.builder as RTP packets).
// 3. fns->control, fns->ratecontrol, fns->media_control and fns->application_data between
//    pictures, from the same thread; fns->client_backchannel_data from any thread.
// 4. fns->destroy(codec).
#pragma once

#include "media/video/layout/layout_info.h"

#include <cstdint>

struct videosurface;
struct rtp_packet_builder;
struct media_environment;

// Size of the far end's requests copied into every output record.
static const int VIDEO_ENCODER_RECEIVER_FEEDBACK_SIZE = 432;
// The far end's requests as the encoder stores them; the node reads them. Unnamed bytes stay 0.
struct video_encoder_receiver_feedback
{
    uint8_t size_request;
    uint8_t bitrate_request;
    uint8_t reserved0[3];
    uint8_t flag_c;
    uint8_t reserved1[2];
    uint8_t cleared; // cleared by every decoder request
    uint8_t reserved2;
    uint16_t value_c;
    uint16_t requested_width;
    uint16_t requested_height;
    uint8_t reserved3[8];
    uint32_t requested_bitrate; // bits per second
    uint8_t reserved4[12];
    uint16_t value_d;
    uint8_t reserved5[2];
    layout_pane_usage pane_usage;
};
static_assert(sizeof(video_encoder_receiver_feedback) == VIDEO_ENCODER_RECEIVER_FEEDBACK_SIZE,
              "receiver feedback is 432 bytes");

// Zero-filled by the encoder before each call.
struct video_encoder_output
{
    const uint8_t* bytes; // null when none
    int32_t length;
    videosurface* surface; // the reconstructed picture at the end of a frame, else null
    uint32_t local_flags;
    uint32_t remote_flags;
    uint32_t reflected_flags;
    video_encoder_receiver_feedback receiver_feedback;
    uint8_t passthrough_joined;
    uint32_t passthrough_flags;
    uint8_t key_frame;
};

typedef void (*video_encoder_output_fn)(uint64_t user, const video_encoder_output* output);

struct video_encoder_parameters
{
    video_encoder_output_fn output;
    uint64_t output_user;
    uint8_t cabac_requested;
    uint8_t discardable_requested;
    uint8_t frame_skip_allowed;
    uint8_t tip_restricted_option;
    // The node fills this byte from the codec's "TIP video refresh byte"; the H.264 encoder
    // reads it as "every RTP packet ends with one reserved trailing byte". Same byte, both names.
    uint8_t trailing_byte;
    uint8_t packetization_forced;
    // Null: whole coded pictures go to the output function as an Annex B byte stream.
    rtp_packet_builder* builder;
    media_environment* environment;
    const char* codec_name;
    const char* name;
};

struct video_encoder_input
{
    videosurface* surface;
    uint32_t throttle_level;
};

struct video_encoder_ratecontrol_parameters
{
    int32_t fixed_qp; // 0: rate control
    uint32_t bitrate; // bits per second, 0: unchanged
};

typedef void (*video_encoder_trace_fn)(uint64_t user1, uint64_t user2, const char* format, ...);

struct video_encoder_control_parameters
{
    uint8_t key_frame_request;
    uint8_t start_refresh;
    uint8_t set_refresh_interval;
    uint8_t set_layers;
    uint8_t layers;
    uint8_t set_idr_interval;
    uint8_t loss_report;
    uint8_t set_trace;
    uint16_t loss_count;
    uint32_t refresh_interval_ms;
    uint32_t idr_interval_ms;
    const char* tune_string; // null: unchanged
    uint8_t request_has_sequence_number;
    uint8_t request_has_prid_mask;
    uint32_t sequence_number;
    uint64_t prid_mask;
    uint64_t trace_user[2];
    uint64_t unused;
    video_encoder_trace_fn trace;
};

struct video_encoder_fns
{
    void* (*create)(video_encoder_parameters* params);
    void (*destroy)(void* codec);
    void (*encode)(void* codec, video_encoder_input* input);
    void (*ratecontrol)(void* codec, video_encoder_ratecontrol_parameters* params);
    void (*control)(void* codec, video_encoder_control_parameters* params);
    void (*media_control)(void* codec, const uint8_t* messages, int length);
    void (*application_data)(void* codec, const char* data, int length);
    bool (*client_backchannel_data)(void* codec, uint8_t* out, int size);
};

// Process-wide switches of the video encoder node, changed by the framework's debug commands.
// Defined by the video encoder node (media/video/video_encoder): frame skipping (on at start).
void video_encoder_enable_frame_skipping(bool on);
// Defined by the video encoder node: resending of lost RTP packets (off at start).
extern bool allow_rtp_retransmission;
