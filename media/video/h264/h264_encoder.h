// The H.264 encoder: its instance record, the per-frame record, the entries of its function table
// and the operations its files share (control and media control in h264_encoder_control.cpp,
// output and packetisation in h264_encoder_output.cpp, parameter sets, SEI and PACSI in
// h264_encoder_headers.cpp, rate control and the reference picture buffer in their own headers).
//
// 1. enc = h264_encoder_create(&params) (the node reaches it through software_h264_encoder_fns);
//    the node then calls h264_encoder_ratecontrol with its bitrate.
// 2. h264_encode(enc, &input) per picture: the frame loop (h264_encode_frame) codes it and every
//    NAL unit leaves through h264_encoder_output_slice_bytes, as RTP packets into the node's
//    packet builder or as an Annex B byte stream to the output function.
// 3. h264_encoder_control / _ratecontrol / _zv_media_control / _application_data between
//    pictures on the same thread; h264_encoder_get_client_backchannel_data on any thread.
// 4. h264_encoder_destroy(enc).
// Only the backchannel buffer is locked: everything else belongs to the node's thread.
#pragma once

#include "media/media_common/include/zv_media_control.h"
#include "media/video/h264/h264_deblocking.h"
#include "media/video/h264/h264_encoder_ratecontrol.h"
#include "media/video/include/video_encoder.h"
#include "media/video/video_passthrough/video_passthrough.h"
#include "media/video/videosurface/aspect_ratio.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct bs_wr;
struct latency_trace;
struct layout_info;
struct mhint;
struct videosurface;
struct h264_zv_rpb;

static const uint32_t H264_ENCODER_MARKER_ALIVE = 0x264e3495;
static const uint32_t H264_ENCODER_MARKER_DEAD = 0x4350264e;
static const int DEFAULT_PBUF_SIZE = 133120;
static const int H264_TUNE_STRING_MAX = 255;
static const int H264_ENCODER_BACKCHANNEL_SIZE = 64;
static const int H264_ENCODER_DEBUG_TEXT_SIZE = 68;

// Feature flags of the hello exchange (local_flags / remote_flags).
static const uint32_t H264_FEATURE_HELLO_ACK = 0x2; // far end: wants hello acks, aggregation
static const uint32_t H264_FEATURE_RPB = 0x4;
static const uint32_t H264_FEATURE_RPB_KEEP_ON_RESIZE = 0x8;
static const uint32_t H264_FEATURE_CABAC = 0x10;
static const uint32_t H264_FEATURE_DISCARDABLE = 0x20;
static const uint32_t H264_FEATURE_FEC = 0x40;
static const uint32_t H264_FEATURE_FRAGMENTATION = 0x80;
static const uint32_t H264_FEATURE_LAYOUT_INFO = 0x200;
static const uint32_t H264_FEATURE_USAGE_DATA = 0x400;
static const uint32_t H264_FEATURE_PARTITIONS_WITH_CABAC = 0x800;
static const uint32_t H264_FEATURE_RELIABLE_TRANSMISSION = 0x2000;
static const uint32_t H264_FEATURE_PANE_DATA = 0x4000; // far end: pane data is forwarded
static const uint32_t H264_ENCODER_LOCAL_FLAGS = 0x7ef7;
static const uint32_t H264_ENCODER_PASSTHROUGH_LOCAL_FLAGS = 0x7603;

// Surface flag of a key frame (metadata.flags), reported in the output record.
static const uint32_t VIDEOSURFACE_KEY_FRAME = 0x8;

enum h264_internal_error_t {
    H264_INTERNAL_ERROR_PT_FUA_IN_STAP = 0,
    H264_INTERNAL_ERROR_PT_TOO_LONG_STAP = 1,
    H264_INTERNAL_ERROR_AGGREGATION_STATE = 2,
    H264_INTERNAL_ERROR_PACKETIZATION = 3,
    H264_INTERNAL_ERROR_LAYOUT_SERIALIZATION = 4,
    H264_INTERNAL_ERROR_ENQUEUE_MEDIA_CONTROL = 5,
    H264_INTERNAL_ERROR_PACKET_SIZE = 6,
    H264_INTERNAL_ERROR_PACKETIZATION_LOOP = 7
};

// Packetisation states.
enum h264_packetization_state_t : uint32_t {
    H264_PACKETIZATION_STATE_READ = 0,
    H264_PACKETIZATION_STATE_PLACE = 1,
    H264_PACKETIZATION_STATE_FRAGMENTING = 2,
    H264_PACKETIZATION_STATE_AGGREGATING = 3
};

// Where the packetiser stands in p_buf. Only `state` outlives one NAL unit (an STAP-A packet may
// stay open between units).
struct h264_packetization_state
{
    uint32_t state;
    uint8_t* data;
    uint8_t fu_header;
    uint8_t last_slice;
    int32_t through;
    int32_t through_total;
    uint32_t max_payload;
    int32_t fragment_index;
    int32_t slice_left;
};

// Tuning constants of the slice coder; the tune string sets the members that have a key.
struct h264_encoder_tune
{
    int16_t lambda_scale;
    int16_t lambda_scale_discardable;
    int16_t intra_try_ratio;
    int16_t i4_try_ratio;
    int16_t superblock_size;
    int16_t high_motion_mv;
    int16_t high_motion_discardable;
    int16_t high_motion_non_discardable;
    int16_t search_tune_a;
    int16_t search_tune_b;
    int16_t search_tune_c;
    int16_t search_tune_d;
    int16_t motion_lambda_discardable;
    int16_t motion_lambda;
    int16_t skip_bias;
    int16_t quality;
    int16_t deblock_offset_discardable;
    int16_t deblock_offset;
    int16_t candidate_cost_slope;
    int16_t candidate_cost_base;
    int16_t search_stop_cost;
    int16_t temporal_mv_limit;
    int16_t mv_cost_slope;
    int32_t max_slice_size_bytes;
    bool partition_search;
    bool i4;
    bool dbf;
    bool chroma_i_pred_search;
};

// The frame being coded; lives on the frame loop's stack, zeroed per call (enc->frame points to
// it meanwhile). The slice coder reads it through its slice record.
struct h264_encoder_frame
{
    int16_t width;
    int16_t height;
    int16_t mb_width;
    int16_t mb_height;
    int16_t aligned_width;
    int16_t aligned_height;
    videosurface* input;
    videosurface* recon;
    videosurface* ref;
    void* cavlc_mb_row;
    void* cabac_mb_row;
    int16_t mb_row_stride;
    void* mv_row;
    int16_t mv_row_stride;
    uint8_t deblock;
    void* mb_info_mem;
    uint16_t high_motion_mbs;
    uint16_t intra_mbs;
    uint16_t still_mbs;
    uint16_t ref_distance_scale;
    int16_t pan_x;
    int16_t pan_y;
    float zoom_ref_x;
    float zoom_ref_y;
    float zoom_scale_x;
    float zoom_cur_x;
    float zoom_cur_y;
    float zoom_scale_y;
    uint8_t discardable;
    uint8_t rate_capped;
    uint8_t no_ltr;
    uint8_t has_pan;
    uint8_t has_zoom;
    uint8_t qp_offset;
    uint8_t aggregation_allowed;
    uint8_t fragmentation_allowed;
    uint8_t aggfrag_allowed;
    uint8_t pan_search_wide;
    uint8_t ltr;
    h264_packetization_state fc;
    int16_t tip_slice_mbs;
    int16_t superblock;
    int32_t reference_run_before;
    h264_deblocking_state* deblock_state;
    h264_deblocking_state deblock_storage;
    int16_t slice_count;
};

typedef video_encoder_trace_fn h264_encoder_trace_fn;

struct h264_encoder
{
    uint32_t marker;
    video_encoder_output_fn output_callback;
    uint64_t output_user_data;
    uint8_t cabac_requested;
    uint8_t discardable_requested;
    uint8_t frame_skip_allowed;
    uint8_t tip_restricted_option;
    uint8_t trailing_byte_option;
    uint8_t packetization_forced;
    rtp_packet_builder* rtp_builder;
    media_environment* env;
    const char* codec_name;
    const char* name;
    int16_t width;
    int16_t height;
    int16_t aligned_width;
    int16_t aligned_height;
    videosurface* refs[4];
    videosurface* repair_ref;
    int32_t frame_num;
    uint32_t cross_position;
    uint32_t frames_since_idr;
    int32_t poc;
    uint16_t poc_type;
    uint16_t log2_max_poc_lsb_minus4;
    struct h264_encoder_ratecontrol rc;
    int32_t* mb_mvs_mem;
    int32_t* mb_mvs_prev;
    int32_t* mb_mvs_cur;
    int16_t mb_mvs_stride;
    int32_t mb_mvs_size;
    uint32_t ref_ts_delta;
    uint32_t rtp_timestamp;
    uint64_t ntp_time;
    uint32_t source_id;
    int32_t last_key_frame_request;
    uint32_t layout_hash;
    float still_fraction;
    uint8_t force_idr;
    uint8_t rpb_lost;
    uint8_t cabac;
    uint8_t discardable_frames;
    uint8_t reliable_transmission;
    uint8_t tip;
    uint8_t tip_restricted;
    uint8_t trailing_byte;
    uint8_t rtx_active;
    int8_t rtx_qp_adjust;
    uint8_t trailing_byte_value;
    int32_t reference_run;
    uint64_t min_frame_interval;
    uint64_t last_input_ts;
    uint64_t last_idr_time;
    uint64_t last_coded_ts;
    uint64_t last_error_report;
    float max_mb_bits;
    uint32_t internal_errors;
    uint16_t refresh_step;
    uint16_t refresh_column;
    uint64_t last_refresh_start;
    uint32_t refresh_interval_ms;
    zv_media_control_container* mc_out;
    zv_media_control_container* pane_data;
    zv_media_control_container* passthrough_pane_data;
    uint64_t hello_token;
    int32_t hello_count;
    uint32_t local_flags;
    uint32_t remote_flags;
    uint32_t reflected_flags;
    int32_t nal_count;
    int32_t tl0_pic_idx;
    int32_t idr_count;
    int32_t out_of_sync_level;
    int32_t loss_history;
    uint32_t idr_interval_ms;
    uint8_t param_set_id;
    uint8_t high_motion;
    uint8_t prev_was_p;
    uint8_t prev_prev_was_p;
    uint8_t prev_discardable;
    uint8_t high_profile;
    uint8_t uc;
    uint8_t temporal_layer;
    uint8_t num_temporal_layers;
    uint8_t log2_max_frame_num;
    uint8_t fec_mode;
    uint16_t fec_max_packet;
    uint16_t fec_packets;
    h264_zv_rpb* zv_rpb;
    uint8_t* p_buf;
    void* frame_storage; // the frame loop's side-information arrays, kept from frame to frame
    int32_t p_buf_through;
    int32_t p_buf_size;
    mhint* hint;
    int32_t hint_history;
    PlatformSpinLock backchannel_lock;
    uint8_t backchannel_data[H264_ENCODER_BACKCHANNEL_SIZE];
    uint8_t backchannel_pending;
    video_encoder_receiver_feedback receiver_feedback;
    uint32_t passthrough_state;
    uint32_t passthrough_flags;
    int32_t passthrough_joins;
    uint64_t passthrough_id;
    uint64_t passthrough_last_ts;
    uint64_t passthrough_out;
    uint64_t last_hello_ack;
    uint64_t last_pane_move;
    h264_encoder_frame* frame;
    h264_encoder_tune tune;
    char debug_text[H264_ENCODER_DEBUG_TEXT_SIZE];
    uint64_t trace_user[2];
    h264_encoder_trace_fn trace_callback;
};

// ---------------------------------------------------------------------------------------------
// Process-wide switches (debug commands of the media framework set them)

extern bool debug_tx_fec_enabled;
extern bool show_passthrough_enable;
extern bool magic_flying_white_cross;
extern int h264_intra_min_qp_offset;
extern int h264_inter_min_qp_offset;

// ---------------------------------------------------------------------------------------------
// Function table entries

h264_encoder* h264_encoder_create(video_encoder_parameters* params);
void h264_encoder_destroy(h264_encoder* enc);
void h264_encode(h264_encoder* enc, video_encoder_input* input);
void h264_encoder_ratecontrol(h264_encoder* enc, video_encoder_ratecontrol_parameters* params);
void h264_encoder_control(h264_encoder* enc, video_encoder_control_parameters* params);
void h264_encoder_zv_media_control(h264_encoder* enc, const uint8_t* messages, int length);
void h264_encoder_application_data(h264_encoder* enc, const char* data, int length);
bool h264_encoder_get_client_backchannel_data(h264_encoder* enc, uint8_t* out, int size);

extern const video_encoder_fns software_h264_encoder_fns;
extern const video_encoder_fns gpu_h264_encoder_fns;

// Copies at most 255 characters; encoders created later parse it. Always true.
bool h264_encoder_set_default_tune_string(const char* text);
// Applies a tune string to a tuning block (first occurrence of each key decides).
void h264_encoder_parse_tune_string(h264_encoder_tune* tune, const char* text);
void h264_encoder_default_tune(h264_encoder_tune* tune, bool tip, bool tip_restricted);

// ---------------------------------------------------------------------------------------------
// The frame loop (codes one picture; enc->frame points to its record meanwhile).

void h264_encode_frame(h264_encoder* enc, video_encoder_input* input);
// Releases the memory the frame loop keeps between frames (encoder destruction).
void h264_encoder_free_frame_storage(h264_encoder* enc);
// Sets the frame's packetisation permissions from the options and the feature flags.
void h264_encoder_update_packetization_flags(h264_encoder* enc);

// ---------------------------------------------------------------------------------------------
// Passthrough (h264_encoder_passthrough.cpp): forwarding a received stream instead of coding

// Once per input picture: true when the picture was replaced by forwarded source frames (the
// frame loop then codes nothing). attached: a passthrough context was held for the picture;
// hint_changed: a reference hint of the source arrived after a non-reference one; source_time:
// the source picture's time. Any out pointer may be null.
bool h264_encoder_try_passthrough(h264_encoder* enc, videosurface* picture, bool* attached,
                                  bool* hint_changed, uint64_t* source_time);
// The encoder's own conditions for passthrough; the failure flag in *reason (0 when allowed).
bool h264_encoder_allow_passthrough(h264_encoder* enc, uint32_t* reason);
// Leaves the source the encoder holds in the passthrough context, if any (h264_encoder_destroy
// calls it, so that no stale entry keeps the source's pictures or matches a later encoder).
void h264_encoder_leave_passthrough(h264_encoder* enc);
// The passthrough context operations the encoder's passthrough calls: the video pipeline's
// context, unless a test has put a scripted context in their place.
struct h264_passthrough_context_ops
{
    decltype(&video_passthrough_set_join_state_and_reference) join;
    decltype(&video_passthrough_encoder_get_surfaces) get_surfaces;
    decltype(&video_passthrough_encoder_release) release;
};
extern h264_passthrough_context_ops h264_passthrough_context;
// Forwards one received RTP payload as NAL units of our stream (SEI and PACSI dropped, STAP-A
// split, anything else one unit); last marks the last payload of the picture.
void h264_encoder_forward_nal_units(h264_encoder* enc, const uint8_t* payload, int length,
                                    bool last);

// ---------------------------------------------------------------------------------------------
// Control, media control and output records

bool h264_encoder_enqueue_media_control(h264_encoder* enc, const uint8_t* bytes, int length,
                                        const char* label);
void h264_encoder_enqueue_media_control_from_surface_pane_data(h264_encoder* enc,
                                                               videosurface* surface);
void h264_encoder_enqueue_media_control_from_passthrough_surface_pane_data(h264_encoder* enc,
                                                                           videosurface* surface);
void h264_encoder_move_pane_data(h264_encoder* enc);
void h264_encoder_do_output_callback(h264_encoder* enc, const uint8_t* bytes, int length,
                                     videosurface* surface);
void h264_encoder_internal_error(h264_encoder* enc, h264_internal_error_t error);
const char* h264_internal_error_to_string(int error);
void h264_encoder_send_hello_ack(h264_encoder* enc, bool force);
// The lowest temporal layer named by the PRID mask (PRID 16 + i is layer i), or -1.
int h264_encoder_prid_mask_to_lowest_temporal_layer(h264_encoder* enc, uint64_t mask);
// Both flag sets have every bit of mask.
inline bool h264_encoder_feature(const h264_encoder* enc, uint32_t mask)
{
    return (enc->local_flags & enc->remote_flags & mask) == mask;
}

// ---------------------------------------------------------------------------------------------
// Output and packetisation

void h264_encoder_output_slice(h264_encoder* enc, uint8_t nal_header, bs_wr* writer, bool last,
                               bool escape, latency_trace* trace);
void h264_encoder_output_slice_bytes(h264_encoder* enc, uint8_t nal_header, const uint8_t* payload,
                                     int length, bool last, bool escape, latency_trace* trace);
void h264_output_annex_b(h264_encoder* enc, uint8_t nal_header, const uint8_t* payload, int length,
                         bool escape);
int h264_encoder_try_flush_pbuf(h264_encoder* enc, h264_packetization_state* fc,
                                latency_trace* trace, bool last);
void h264_rtp_packet_end(h264_encoder* enc, bool marker);
void h264_encoder_flush_packetization_state(h264_encoder* enc);
void h264_encoder_fec_decision(h264_encoder* enc, bool last);
// Writes payload into out with emulation prevention; returns the bytes written. out needs room
// for length + length / 2 + 1 bytes.
int h264_escape_bytes(const uint8_t* payload, int length, uint8_t* out);
inline int h264_escaped_size_bound(int length)
{
    return length + length / 2 + 4;
}

// ---------------------------------------------------------------------------------------------
// Parameter sets, SEI and PACSI

// level_idc for a picture of that many pixels at that bitrate (bits per second).
int h264_encoder_level_idc(int width, int height, float bitrate);
void h264_encoder_write_sps(h264_encoder* enc, aspect_ratio par, bool unused);
void h264_encoder_write_pps(h264_encoder* enc);
void h264_encoder_write_sei(h264_encoder* enc, bs_wr* payload, int payload_type);
void h264_encoder_write_recovery_point_sei(h264_encoder* enc);
void h264_encoder_write_zv_media_control_sei(h264_encoder* enc);
void h264_encoder_write_usage_data(h264_encoder* enc, videosurface* surface);
void h264_encoder_write_layout_information(h264_encoder* enc, layout_info* layout);
void h264_encoder_write_PACSI(h264_encoder* enc, int width, int height, float bitrate, bool idr,
                              unsigned donc, bool with_sei, int temporal_layer,
                              int num_temporal_layers, bool top_layer);

// The PACSI picture SEI UUID; the packetiser patches the byte 17 places after its first byte.
extern const uint8_t H264_PACSI_PICTURE_UUID[16];
