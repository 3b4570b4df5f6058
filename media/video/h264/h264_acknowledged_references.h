// The reference picture buffer with acknowledgements: the encoder now and then offers a frame as
// a long-term reference (LTR indication), the decoder keeps it when it decoded it intact and
// acknowledges it with a checksum of its picture history; after a loss the encoder predicts a
// repair frame from a picture both sides hold and acknowledged and names it in a repair request.
// One record serves both sides; the messages are media-control messages of type 3, which the
// encoder sends in SEI and the decoder through its media-control callback.
//
// Encoder: h264_encoder_zv_rpb_handling before coding a frame, then
// h264_encoder_zv_rpb_process_ltr_indication once the reference is chosen and
// h264_encoder_zv_rpb_end_of_frame; received messages go to h264_encoder_zv_rpb_receive_acknack.
// Decoder: h264_decoder_process_rpb_media_control for received messages,
// h264_decoder_zv_rpb_check_for_end_of_frame_error and h264_decoder_zv_rpb_end_of_frame when a
// frame completes, h264_decoder_zv_rpb_frame_has_error for a damaged frame.
// Each side's buffer belongs to that side's thread; there is no lock.
#pragma once

#include <cstdint>

struct h264_encoder;
struct h264_encoder_frame;
struct media_clock;
struct videosurface;
struct video_decoder_parameters;

static const uint32_t H264_ZV_RPB_MARKER = 0x1263acab;
static const uint32_t H264_ZV_RPB_MARKER_DEAD = 0xdeaddead;
static const int H264_ZV_RPB_CAPACITY = 7;
static const int H264_ZV_RPB_SLOTS = 8;

// Picture flags (metadata.flags) of the buffer.
static const uint32_t VIDEOSURFACE_RPB_ACKED = 0x2;
static const uint32_t VIDEOSURFACE_RPB_REPAIR = 0x100;

// Message flags.
static const uint32_t ZV_RPB_ACK = 0x1;
static const uint32_t ZV_RPB_NACK = 0x2;
static const uint32_t ZV_RPB_LTR = 0x4;
static const uint32_t ZV_RPB_REPAIR = 0x8;
static const uint32_t ZV_RPB_REPAIR_FAILED = 0x10;
static const uint32_t ZV_RPB_HAS_ACKED = 0x20;
static const uint32_t ZV_RPB_HAS_CHECKSUM = 0x40;
static const uint32_t ZV_RPB_OUT_OF_SYNC = 0x80;
static const uint32_t ZV_RPB_WANT_REPAIR = 0x100;

// Header (version 0x12, type 3, payload 16, UID) and four words in host order.
struct zv_media_control_rpb
{
    uint8_t version;
    uint8_t type;
    uint8_t payload_length_high;
    uint8_t payload_length_low;
    uint8_t uid[4];
    uint32_t flags;
    uint32_t timestamp;
    uint32_t word3;
    uint32_t word4;
};
static_assert(sizeof(zv_media_control_rpb) == 24, "rpb message is 24 bytes");

struct h264_zv_rpb
{
    uint32_t marker;
    int32_t count;
    int32_t capacity;
    uint32_t last_added_ts;
    uint32_t pending_ltr_ts;
    uint32_t pending_checksum;
    uint32_t ack_delay;
    uint32_t last_ltr_ts;
    uint32_t last_repair_ts;
    uint32_t repair_timeout;
    uint16_t width;
    uint16_t height;
    int32_t unmatched;
    uint8_t ltr_pending;
    uint8_t repair_requested;
    uint8_t reset_requested;
    uint8_t out_of_sync;
    uint32_t last_acked_ts;
    uint32_t last_acked_checksum;
    int32_t resend_count;
    uint32_t peer_acked_ts;
    float ack_prob;
    int32_t ack_count;
    int32_t repair_requests;
    uint32_t ltr_acked;
    uint32_t ltr_deleted;
    uint64_t last_good_time;
    uint64_t created_time;
    uint64_t reset_time;
    media_clock* clock;
    videosurface* surf[H264_ZV_RPB_SLOTS];
};

// Common
h264_zv_rpb* h264_zv_rpb_create(media_clock* clock);
void h264_zv_rpb_destroy(h264_zv_rpb* rpb, const char* label);
void h264_zv_rpb_reset(h264_zv_rpb* rpb);
void h264_zv_rpb_delete(h264_zv_rpb* rpb, int slot);
void h264_zv_rpb_delete_oldest(h264_zv_rpb* rpb, bool include_acked);
void h264_zv_rpb_delete_older(h264_zv_rpb* rpb, uint32_t ts, bool acked);
int h264_zv_rpb_find_surface(h264_zv_rpb* rpb, uint32_t ts);
int h264_zv_rpb_find_acked(h264_zv_rpb* rpb);
bool h264_zv_rpb_add_surface(h264_zv_rpb* rpb, videosurface* surface);
// Per mille, truncated; 1000 without a buffer.
int h264_zv_rpb_get_ack_prob(h264_zv_rpb* rpb);
void zv_rpb_check_checksum();
void h264_zv_rpb_write_message(zv_media_control_rpb* m, uint32_t flags, uint32_t ts, uint32_t word3,
                               uint32_t word4, uint32_t uid);

// Encoder side
void h264_encoder_zv_rpb_handling(h264_encoder* enc, h264_encoder_frame* frame, videosurface* recon,
                                  bool idr, bool force_idr, bool allow_ltr);
void h264_encoder_zv_rpb_process_ltr_indication(h264_encoder* enc, h264_encoder_frame* frame,
                                                videosurface* recon);
void h264_encoder_zv_rpb_end_of_frame(h264_encoder* enc, videosurface* ref);
void h264_encoder_zv_rpb_receive_acknack(h264_encoder* enc, const zv_media_control_rpb* m);

// Decoder side
bool h264_decoder_process_rpb_media_control(h264_zv_rpb** rpb, video_decoder_parameters* params,
                                            uint32_t local_flags, uint32_t remote_flags,
                                            videosurface** repair_ref, uint32_t* repair_ts,
                                            const zv_media_control_rpb* m, uint32_t uid);
void h264_decoder_zv_rpb_end_of_frame(h264_zv_rpb** rpb, video_decoder_parameters* params,
                                      uint32_t local_flags, uint32_t remote_flags,
                                      videosurface* picture, bool intact, uint32_t uid);
int h264_decoder_zv_rpb_check_for_end_of_frame_error(h264_zv_rpb** rpb, videosurface* picture,
                                                     bool mark);
void h264_decoder_zv_rpb_frame_has_error(h264_zv_rpb** rpb, video_decoder_parameters* params,
                                         videosurface* picture, uint32_t uid);
