// Rate control of the H.264 encoder: a leaky bit budget filled per input picture and drained by
// the packetiser, a frame QP chosen from learned complexities (bits ~ complexity x 1.12^-QP) per
// picture strip and per layer index (0 the IDR, 1 + temporal layer otherwise), and a QP
// correction after every strip of at least 8 macroblocks. A fixed QP bypasses the model.
//
// 1. h264_encoder_ratecontrol_init(&rc) (embedded in the encoder record).
// 2. Per input: _add_bits; per frame: _start_frame, per slice _start_slice and _slice, per strip
//    _mb, then _end_frame. The packetiser calls _remove_bits for every byte sent.
// 3. h264_encoder_ratecontrol_destroy(&rc).
// The encoder entry h264_encoder_ratecontrol shares the record's name, so declarations spell the
// record "struct h264_encoder_ratecontrol".
// The encoding thread only.
#pragma once

#include <cstdint>

static const int H264_RC_LAYER_INDICES = 5;
static const int H264_RC_MAX_QP = 55;

// One strip: its share of the frame target, then its complexity per layer index.
struct h264_rc_block
{
    float share;
    float complexity[H264_RC_LAYER_INDICES];
};

struct h264_encoder_ratecontrol
{
    float frame_duration;
    float qp;
    float last_qp;
    float target_bitrate;
    float target_bitrate_tenth;
    float bitrate;
    float bitrate_tenth;
    float budget;
    float frame_bits_avg;
    float frame_target;
    uint32_t reserved;
    float fixed_qp;
    float frame_bits;
    float max_slice_bits;
    int32_t layer_index;
    int32_t num_layers;
    float qp_sum;
    float min_mb_qp;
    float max_mb_qp;
    float slice_min_qp;
    float slice_max_qp;
    int32_t mb_count;
    int32_t width;
    int32_t height;
    int32_t num_blocks;
    int32_t block_mbs;
    int32_t slice_mbs;
    int32_t block_count;
    int32_t mb_width;
    float block_bits;
    float frame_mb_bits;
    float slice_bits;
    float last_frame_bits;
    float last_avg_qp;
    h264_rc_block* blocks;
    float err_sum;
    float target_sum;
    float bits_sum;
    float err_avg[H264_RC_LAYER_INDICES];
    float expected_avg[H264_RC_LAYER_INDICES];
    float learning_rate;
    float complexity_sum[H264_RC_LAYER_INDICES];
    int32_t frame_counts[H264_RC_LAYER_INDICES];
    float pow112[H264_RC_MAX_QP + 1];
    uint8_t no_feedback;
    const char* name;
};

void h264_encoder_ratecontrol_init(struct h264_encoder_ratecontrol* rc);
void h264_encoder_ratecontrol_destroy(struct h264_encoder_ratecontrol* rc);
void h264_encoder_ratecontrol_configure_layers(struct h264_encoder_ratecontrol* rc, unsigned n);
// Once per input picture, with its interval in seconds. throttle_level 0: no throttle cap.
void h264_encoder_ratecontrol_add_bits(struct h264_encoder_ratecontrol* rc, float seconds,
                                       int throttle_level, bool capped, unsigned cap);
void h264_encoder_ratecontrol_remove_bits(struct h264_encoder_ratecontrol* rc, unsigned bits);
void h264_encoder_ratecontrol_set_max_bits_per_slice(struct h264_encoder_ratecontrol* rc, int bits);
// The repair flag has no effect.
void h264_encoder_ratecontrol_start_frame(struct h264_encoder_ratecontrol* rc, int w, int h,
                                          bool idr, bool repair, bool latency_tolerant, int layer,
                                          bool prev_discardable, int superblock, bool rtx_active);
void h264_encoder_ratecontrol_start_slice(struct h264_encoder_ratecontrol* rc, int min_qp,
                                          int max_qp);
// QP of the next slice.
float h264_encoder_ratecontrol_slice(struct h264_encoder_ratecontrol* rc);
// After a superblock strip: true with a new QP in *out_qp when there is one.
bool h264_encoder_ratecontrol_mb(struct h264_encoder_ratecontrol* rc, int mbs, int bits,
                                 int qp_used, float* out_qp);
void h264_encoder_ratecontrol_end_frame(struct h264_encoder_ratecontrol* rc);
