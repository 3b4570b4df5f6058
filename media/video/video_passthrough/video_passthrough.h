// Passthrough of a received H.264 stream: instead of encoding pictures, an outgoing H.264 stream
// may forward the packets of an incoming one when it suits the outgoing stream's receiver.
//
// A context belongs to one incoming stream and is named by a 64-bit identifier:
// 1. The H.264 decoder creates it (video_passthrough_create), hands it every received packet
//    (video_passthrough_add_packet) and, after each decoded frame, the frame's statistics
//    (video_passthrough_update_stats_from_surface); the context then packs the frame's packets
//    into an RTP surface and queues it for every joined encoder. The decoder asks
//    video_passthrough_get_usage whether to request a key frame from the far sender.
// 2. An H.264 encoder joins with its limits (video_passthrough_set_join_state_and_reference):
//    the answer is an active encoder record (or null) and the failure flags saying why the
//    stream does not fit. It fetches queued RTP surfaces on its own clock
//    (video_passthrough_encoder_get_surfaces) and ends each use with
//    video_passthrough_encoder_release; joining with join false leaves.
// 3. The creator drops its reference with video_passthrough_destroy.
// Every operation taking an identifier does nothing for 0 or an identifier not in the table.
#pragma once

#include "media/video/layout/layout_info.h"

#include <cstdint>

struct media_environment;
struct rtp_packet;
struct videosurface;
struct zv_trace_stuff;
struct video_passthrough;

static const int VIDEO_PASSTHROUGH_MAX_SURFACES = 64;
static const int VIDEO_PASSTHROUGH_TABLE_SIZE = 512;
static const uint64_t VIDEO_PASSTHROUGH_FIRST_ID = 0xc0ffe000u;
static const uint32_t VIDEO_PASSTHROUGH_ACCEPTED_FRAME_FLAGS = 0x7603;

// Failure flags of a join; the context sets FLAG_BITRATE, MBPS, FS, PSIZE, CABAC, TXLOSS,
// RXLOSS, RXFF, FRATE and FRAG, the H.264 encoder the others from its own state.
static const uint32_t VIDEO_PASSTHROUGH_FLAG_DISABLED = 0x1;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_CAPS = 0x2;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_IFR = 0x4;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_PBUILD = 0x8;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_TLAYER = 0x10;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_H264UC = 0x20;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_NOID = 0x40;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_BITRATE = 0x80;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_MBPS = 0x100;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_FS = 0x200;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_PSIZE = 0x400;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_CABAC = 0x800;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_NEX = 0x1000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_THINT = 0x2000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_TCODE = 0x4000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_NOLARGE = 0x8000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_NOTSHARED = 0x10000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_NOT1PANE = 0x20000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_DECOR = 0x40000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_CQSRC = 0x80000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_CQPP = 0x100000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_CQSALPHA = 0x200000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_TXLOSS = 0x400000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_RXLOSS = 0x800000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_RXFF = 0x1000000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_BBUF = 0x2000000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_FRATE = 0x4000000;
static const uint32_t VIDEO_PASSTHROUGH_FLAG_FRAG = 0x8000000;

// Capabilities of a stream (uses CABAC, fragmented) or of an encoder (CABAC allowed; bits 0
// and 1 of the second word: loss on the way out is tolerated).
struct video_passthrough_extra_caps
{
    uint32_t cabac;
    uint32_t fragmented;
};

// Each value applies only when its flag is set.
struct video_passthrough_configuration
{
    uint8_t byte_a_given;
    uint8_t byte_a;
    uint8_t parsing_given;
    uint8_t parsing;
    uint8_t ignore_mask_given;
    uint32_t ignore_mask;
    uint8_t log_flags_given;
    uint32_t log_flags;
};

struct video_passthrough_usage
{
    uint8_t request_key_frame;
    uint32_t num_encoders;
    uint32_t num_exact_encoders;
    uint32_t min_packet_size; // 1400 without encoders
};

// One joined encoder. The encoder that joined owns it while it is active (between a join and
// its release) and may then read everything and write waits_for_key_frame and the counters at
// the end; the rest belongs to the context.
struct video_passthrough_encoder
{
    video_passthrough* context;
    video_passthrough_encoder* next;
    void* encoder;
    uint8_t waits_for_key_frame;
    uint8_t can_join;
    uint8_t exact;
    uint8_t byte_a;
    uint8_t reset_pending;
    uint32_t max_bitrate;
    uint32_t max_mbps;
    uint32_t max_frame_size;
    uint32_t max_packet_size;
    uint32_t accepted_frame_flags;
    uint32_t min_frame_interval;
    uint32_t num_surfaces;
    uint32_t surfaces_since_reset;
    uint32_t ignore_mask;
    uint32_t log_flags;
    int64_t time_offset;
    uint64_t last_given_time;
    uint64_t last_access_us;
    uint64_t waiting_since_us;
    volatile int32_t active;
    uint32_t marker;
    char name[32];
    videosurface* surfaces[VIDEO_PASSTHROUGH_MAX_SURFACES];
    // Written by the encoder for its report: uses of the context and layouts converted.
    uint32_t uses;
    uint32_t layouts;
};

// 0 when the identifier's table slot is taken.
uint64_t video_passthrough_create(media_environment* environment, const char* name);
// Null for 0 or an identifier not in the table; otherwise one more reference.
video_passthrough* video_passthrough_lookup_and_reference(uint64_t id);
// Drops one reference; the last frees the context.
void video_passthrough_destroy(uint64_t id);
void video_passthrough_configure(uint64_t id, const video_passthrough_configuration* config);
// True when the context exists.
bool video_passthough_query_stats(uint64_t id, uint32_t* bitrate, uint32_t* mbps,
                                  uint32_t* mbs_per_frame);
void video_passthrough_set_trace(uint64_t id, const zv_trace_stuff* trace);
// True when the packet was queued (only while encoders are joined); the context keeps its own
// reference. track_sequence: count gaps and new SSRCs.
bool video_passthrough_add_packet(uint64_t id, rtp_packet* packet, bool track_sequence);
// After each decoded frame: rates, loss, and the frame's packets as an RTP surface for every
// joined encoder.
void video_passthrough_update_stats_from_surface(uint64_t id, videosurface* surface,
                                                 const video_passthrough_extra_caps* caps,
                                                 layout_info* layout, uint32_t frame_flags);
// Drops queued packets and every encoder's queued surfaces.
void video_passthrough_reset(uint64_t id);
// Joins (or with join false leaves) the context; the active record or null. The failure flags
// go to *failure_flags when given. The float is not used.
video_passthrough_encoder* video_passthrough_set_join_state_and_reference(
    uint64_t id, void* encoder, bool join, uint32_t max_bitrate, float unused, uint32_t max_mbps,
    uint32_t max_frame_size, uint32_t min_frame_interval, uint32_t max_packet_size,
    const video_passthrough_extra_caps* encoder_caps, uint32_t* failure_flags, bool exact_allowed,
    const char* name);
// Up to maximum RTP surfaces due by t1 with their due times in the encoder's time (90 kHz);
// the caller owns one reference to each. t0 is the stream time of the picture the encoder is
// coding, t1 that picture's time in the encoder's clock. *reset is set when the queue was
// dropped since the last fetch.
int video_passthrough_encoder_get_surfaces(video_passthrough_encoder* pe, uint64_t t0, uint64_t t1,
                                           videosurface** surfaces, int maximum, uint64_t* times,
                                           bool* reset);
void video_passthrough_encoder_release(video_passthrough_encoder* pe);
void video_passthrough_get_usage(uint64_t id, video_passthrough_usage* usage);
// Appends the words of the set flags; the characters written.
int video_passthrough_write_failure_flags(uint32_t flags, char* buffer, int size);
