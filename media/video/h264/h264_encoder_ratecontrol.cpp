#include "media/video/h264/h264_encoder_ratecontrol.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_decisions/media_decisions.h"
#include "media/video/h264/h264_dsp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Bit share of a frame by number of layers (row) and layer index (column, 0 the IDR).
const float kRcLayerFactors[3][4] = {
    {2.0f, 1.0f, 0.0f, 0.0f},
    {2.0f, 1.3f, 0.7f, 0.0f},
    {2.0f, 1.5f, 0.7f, 0.3f},
};

float rcLog112(float x)
{
    return std::log(x) / std::log(1.12f);
}

float rcClamp(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

float rcLayerFactor(const struct h264_encoder_ratecontrol* rc, int layer_index)
{
    int row = std::min(std::max(rc->num_layers, 1), 3) - 1;
    int column = std::min(std::max(layer_index, 0), 3);
    return kRcLayerFactors[row][column];
}

void rcMakeStrips(struct h264_encoder_ratecontrol* rc, int w, int h, int count)
{
    zv_media_assertf((w >= 16) && (h >= 16), "(w>=16)&&(h>=16)");
    h264_mem_free(rc->blocks);
    rc->blocks = static_cast<h264_rc_block*>(h264_mem_calloc(count * sizeof(h264_rc_block)));
    zv_media_assertf(rc->blocks != nullptr, "rc->blocks");
    rc->width = w;
    rc->height = h;
    rc->num_blocks = count;
    for (int i = 0; i < count; ++i) {
        rc->blocks[i].share = 1.0f / count;
        for (float& c : rc->blocks[i].complexity) {
            c = 1.0f;
        }
    }
}

} // namespace

void h264_encoder_ratecontrol_init(struct h264_encoder_ratecontrol* rc)
{
    std::memset(rc, 0, sizeof(*rc));
    rc->frame_duration = 0.0333f;
    rc->qp = 42;
    rc->target_bitrate = 64000;
    rc->target_bitrate_tenth = 6400;
    rc->bitrate = rc->target_bitrate;
    rc->bitrate_tenth = rc->target_bitrate_tenth;
    rc->num_layers = 1;
    rc->min_mb_qp = 55;
    for (int i = 0; i <= H264_RC_MAX_QP; ++i) {
        rc->pow112[i] = std::pow(1.12f, static_cast<float>(i));
    }
}

void h264_encoder_ratecontrol_destroy(struct h264_encoder_ratecontrol* rc)
{
    h264_mem_free(rc->blocks);
    rc->blocks = nullptr;
    rc->num_blocks = 0;
}

void h264_encoder_ratecontrol_configure_layers(struct h264_encoder_ratecontrol* rc, unsigned n)
{
    rc->num_layers = static_cast<int32_t>(n);
}

void h264_encoder_ratecontrol_add_bits(struct h264_encoder_ratecontrol* rc, float seconds,
                                       int throttle_level, bool capped, unsigned cap)
{
    float d = std::min(seconds, 5 * rc->frame_duration);
    rc->frame_duration = 0.9f * rc->frame_duration + 0.1f * d;
    rc->bitrate = rc->target_bitrate;
    rc->bitrate_tenth = rc->target_bitrate_tenth;
    if (throttle_level != 0) {
        float limit =
            static_cast<float>(media_decisions_max_bitrate_by_throttle_level(throttle_level));
        if (limit < rc->bitrate) {
            rc->bitrate = limit;
            rc->bitrate_tenth = limit / 10;
        }
    }
    if (capped && static_cast<float>(cap) < rc->bitrate) {
        rc->bitrate = static_cast<float>(cap);
        rc->bitrate_tenth = rc->bitrate / 10;
    }
    rc->frame_bits_avg = rc->bitrate * rc->frame_duration;
    rc->budget = std::min(rc->budget + d * rc->bitrate,
                          std::max(0.033f, rc->frame_duration) * 5 * rc->bitrate);
}

void h264_encoder_ratecontrol_remove_bits(struct h264_encoder_ratecontrol* rc, unsigned bits)
{
    if (!rc) {
        return;
    }
    rc->budget = std::max(rc->budget - static_cast<float>(bits), -0.5f * rc->target_bitrate);
}

void h264_encoder_ratecontrol_set_max_bits_per_slice(struct h264_encoder_ratecontrol* rc, int bits)
{
    rc->max_slice_bits = static_cast<float>(bits);
}

void h264_encoder_ratecontrol_start_frame(struct h264_encoder_ratecontrol* rc, int w, int h,
                                          bool idr, bool repair, bool latency_tolerant, int layer,
                                          bool prev_discardable, int superblock, bool rtx_active)
{
    (void)repair;
    if (rc->fixed_qp != 0) {
        h264_mem_free(rc->blocks);
        rc->blocks = nullptr;
        rc->num_blocks = 0;
        float qp = rc->fixed_qp;
        if (idr) {
            qp -= 2;
        }
        if (layer == 0 && prev_discardable) {
            qp += 1;
        }
        if (layer > 0) {
            qp += 4;
        }
        rc->qp = rcClamp(qp, 2, 50);
        return;
    }
    rc->frame_bits = 0;
    rc->max_slice_bits = 0;
    rc->qp_sum = 0;
    rc->mb_count = 0;
    rc->no_feedback = rtx_active ? 1 : 0;
    rc->mb_width = (w + 15) / 16;
    rc->budget = std::min(rc->budget, rc->bitrate / 6);
    float base =
        std::max(rc->frame_bits_avg / 4, rc->frame_bits_avg + (rc->budget - rc->bitrate_tenth) / 4);
    rc->layer_index = idr ? 0 : layer + 1;
    float factor = rcLayerFactor(rc, rc->layer_index) + (idr ? 3.0f : 0.0f);
    rc->frame_target = std::min(base * factor, latency_tolerant ? rc->bitrate : rc->bitrate / 2);
    int coded = rc->frame_counts[rc->layer_index];
    rc->learning_rate = coded == 0 ? 1.0f : coded == 1 ? 0.5f : coded <= 4 ? 0.25f : 0.1f;

    int strip_width = std::max(superblock, 8);
    int count = ((rc->mb_width + strip_width - 1) / strip_width) * ((h + 15) / 16);
    if (w != rc->width || h != rc->height || count != rc->num_blocks || !rc->blocks) {
        rcMakeStrips(rc, w, h, count);
    }
    int li = rc->layer_index;
    for (int i = 0; i < rc->num_blocks; ++i) {
        if (coded == 0 || rc->complexity_sum[li] < 1) {
            rc->blocks[i].share = 1.0f / rc->num_blocks;
        } else {
            rc->blocks[i].share = rc->blocks[i].complexity[li] / rc->complexity_sum[li];
        }
    }
    rc->min_mb_qp = 55;
    rc->max_mb_qp = 0;
    rc->block_count = 0;
    rc->block_bits = 0;
    rc->block_mbs = 0;
    rc->frame_mb_bits = 0;
    rc->err_sum = 0;
    rc->target_sum = 0;
    rc->bits_sum = 0;
    if (coded > 0) {
        rc->qp = rcLog112(rc->complexity_sum[li] / rc->frame_target);
    }
    rc->qp = rcClamp(rc->qp, 15, 50);
    rc->last_qp = rc->qp;
}

void h264_encoder_ratecontrol_start_slice(struct h264_encoder_ratecontrol* rc, int min_qp,
                                          int max_qp)
{
    rc->slice_min_qp = static_cast<float>(min_qp);
    rc->slice_max_qp = static_cast<float>(max_qp);
    rc->slice_bits = 0;
    rc->slice_mbs = 0;
}

float h264_encoder_ratecontrol_slice(struct h264_encoder_ratecontrol* rc)
{
    return rc->fixed_qp != 0 ? rc->qp : rc->last_qp;
}

bool h264_encoder_ratecontrol_mb(struct h264_encoder_ratecontrol* rc, int mbs, int bits,
                                 int qp_used, float* out_qp)
{
    rc->slice_bits += static_cast<float>(bits);
    rc->slice_mbs += mbs;
    float floor_qp = 0;
    if (rc->max_slice_bits != 0 && rc->slice_mbs > 0 && rc->mb_width > 0) {
        float rows = static_cast<float>(rc->slice_mbs) / static_cast<float>(rc->mb_width);
        floor_qp = std::min(50.0f, rc->slice_bits / rc->max_slice_bits / rows * 50);
    }
    if (rc->fixed_qp != 0) {
        if (floor_qp == 0) {
            return false;
        }
        *out_qp = std::max(rc->fixed_qp, floor_qp);
        return true;
    }
    rc->block_mbs += mbs;
    rc->block_bits += static_cast<float>(bits);
    rc->frame_mb_bits += static_cast<float>(bits);
    if (rc->block_mbs < 8) {
        return false;
    }
    int li = rc->layer_index;
    zv_media_assertf(rc->blocks != nullptr, "rc->blocks");
    int strip = std::min(rc->block_count, rc->num_blocks - 1);
    h264_rc_block* block = &rc->blocks[strip];
    int q = std::min(std::max(qp_used, 0), H264_RC_MAX_QP);
    float c = std::max(rc->block_mbs / 2.0f, rc->pow112[q] * rc->block_bits);
    float e = block->share * rc->frame_target;
    float error = rc->block_bits - e;
    rc->err_avg[li] += 0.3f * (error - rc->err_avg[li]);
    rc->expected_avg[li] += 0.3f * (e - rc->expected_avg[li]);
    rc->err_sum += error;
    rc->target_sum += e;
    rc->bits_sum += rc->block_bits;
    block->complexity[li] += rc->learning_rate * (c - block->complexity[li]);

    float t = 1.2f * rc->frame_target;
    float dq = rcLog112(rcClamp((rc->err_sum + t) / t, 0.5f, 7));
    float db = 0;
    if (!rc->no_feedback) {
        db = rcLog112(rcClamp(rc->err_avg[li] / (rc->expected_avg[li] + 1) + 1, 0.7f, 7));
    }
    float qp = rcClamp(rc->qp + dq + db, rc->slice_min_qp, rc->slice_max_qp);
    if (floor_qp != 0) {
        qp = std::max(qp, floor_qp);
    }
    rc->min_mb_qp = std::min(rc->min_mb_qp, qp);
    rc->max_mb_qp = std::max(rc->max_mb_qp, qp);
    rc->qp_sum += qp;
    rc->mb_count++;
    rc->last_qp = qp;
    rc->block_count++;
    zv_media_assertf((int)rc->block_count <= (int)rc->num_blocks,
                     "(int)rc->block_count<=(int)rc->num_blocks");
    rc->block_bits = 0;
    rc->block_mbs = 0;
    *out_qp = qp;
    return true;
}

void h264_encoder_ratecontrol_end_frame(struct h264_encoder_ratecontrol* rc)
{
    if (rc->fixed_qp != 0) {
        return;
    }
    int li = rc->layer_index;
    float sum = 0;
    for (int i = 0; i < rc->num_blocks; ++i) {
        sum += rc->blocks[i].complexity[li];
    }
    rc->complexity_sum[li] = sum;
    rc->frame_counts[li]++;
    float avg = rc->mb_count > 0 ? rc->qp_sum / rc->mb_count : 42.0f;
    float bits = rc->frame_mb_bits;
    if (static_cast<int>(bits) > static_cast<int>(rc->bitrate / 2)) {
        std::printf("%s rc: large frame %f ms (targ %f tot %f l %d nf %d bl %d) aqp %f %f->%f init "
                    "%f r %f->%f\n",
                    rc->name ? rc->name : "", 1000.0 * bits / rc->bitrate, rc->frame_target, bits,
                    li, rc->frame_counts[li], rc->num_blocks, avg, rc->min_mb_qp, rc->max_mb_qp,
                    rc->qp, rc->slice_min_qp, rc->slice_max_qp);
    }
    rc->last_avg_qp = avg;
    rc->last_frame_bits = bits;
    rc->qp = avg;
}
