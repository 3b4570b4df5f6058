// The slice loop of the encoder: QP set-up, superblocks of macroblock decisions, chroma per
// superblock, entropy coding against the slice budget, and the end of the picture (deblocking of
// the reference, padding, the reconstructed picture to the output function).
#include "media/video/h264/h264_encoder_slice.h"

#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/video/h264/h264_deblocking.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/h264_tables.h"
#include "media/video/videosurface/region_of_interest.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdio>
#include <cstring>
#include <emmintrin.h>

namespace {

const int kEncQscale[52] = {42,   47,   53,   59,   67,    75,    85,    95,   106,  119,  135,
                            151,  170,  190,  214,  240,   270,   303,   340,  382,  429,  481,
                            541,  606,  681,  765,  858,   964,   1082,  1214, 1364, 1531, 1718,
                            1929, 2165, 2430, 2728, 3062,  3437,  3859,  4331, 4861, 5457, 6125,
                            6875, 7718, 8663, 9724, 10915, 12251, 13752, 15436};

int encSeLength(int magnitude)
{
    if (magnitude == 0) {
        return 1;
    }
    // 2 floor(log2(magnitude)) + 3.
    return 3 + 2 * (31 - __builtin_clz(static_cast<unsigned>(magnitude)));
}

unsigned encNeighbours(const h264_encoder_slice* s, int mb_x, int mb_y)
{
    int w = s->frame->mb_width;
    int addr = mb_y * w + mb_x;
    unsigned n = 0;
    if (mb_x > 0 && addr - 1 >= s->first_mb) {
        n |= H264_NB_LEFT;
    }
    if (mb_y > 0 && addr - w >= s->first_mb) {
        n |= H264_NB_TOP;
    }
    if (mb_y > 0 && mb_x + 1 < w && addr - w + 1 >= s->first_mb) {
        n |= H264_NB_TOP_RIGHT;
    }
    if (mb_y > 0 && mb_x > 0 && addr - w - 1 >= s->first_mb) {
        n |= H264_NB_TOP_LEFT;
    }
    return n;
}

// Deblocks the whole reference picture once all its macroblocks are coded: the side information
// is frame-wide, so the samples stay unfiltered for intra prediction until the picture ends.
void encDeblockPicture(h264_encoder_slice* s)
{
    h264_encoder_frame* f = s->frame;
    h264_encoder_frame_info* info = h264_frame_info(f);
    h264_deblocking_state* st = f->deblock_state;
    h264_deblocking_state_dbf_info(st, 0, s->filter_offset_a, s->filter_offset_b, 0);
    for (int y = 0; y < f->mb_height; ++y) {
        h264_deblocking_state_new_row(st, 0, y, reinterpret_cast<const uint32_t*>(info->mvs),
                                      info->mv_stride, info->records, nullptr,
                                      sizeof(h264_cavlc_mb));
        for (int x = 0; x < f->mb_width; ++x) {
            h264_deblock_mb(st, x, y, s->filter_offset_a, s->filter_offset_b);
        }
    }
    h264_deblocking_state_flush(st);
}

void encEndPicture(h264_encoder_slice* s)
{
    h264_encoder_frame* f = s->frame;
    dbgout("h264 enc end frame");
    if (f->deblock && f->deblock_state) {
        encDeblockPicture(s);
    }
    f->deblock_state = nullptr;
    if (!f->discardable) {
        videosurface_pad(f->recon);
    }
    h264_encoder_do_output_callback(s->encoder, nullptr, 0, f->recon);
}

// The vector cost table of the slice's lambda. The length term is constant over each range
// [2^k, 2^(k+1)) of magnitudes; from 8 on the ranges are whole runs of 8 entries, which take
// eight a step in 32-bit lanes when no cost can be negative (the usual slope and lambda).
void encBuildVectorCosts(h264_encoder_slice* s)
{
    const int slope = s->tune.mv_cost_slope;
    const bool vector = slope >= 0 && s->lambda >= 0;
    int lo = 0;
    for (int hi = 1; lo < 256 && (lo < 8 || !vector); lo = hi, hi *= 2) {
        const int length_cost = (s->lambda * encSeLength(lo) + 128) >> 8;
        for (int i = lo; i < hi; ++i) {
            int cost = ((i * slope) >> 4) + length_cost;
            s->mv_cost[i] = static_cast<uint16_t>(cost > 65535 ? 65535 : cost);
        }
    }
    const __m128i max = _mm_set1_epi32(65535);
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i step = _mm_set1_epi32(8 * slope);
    // i * slope of entries lo .. lo + 7.
    __m128i low = _mm_setr_epi32(lo * slope, (lo + 1) * slope, (lo + 2) * slope, (lo + 3) * slope);
    __m128i high = _mm_add_epi32(low, _mm_set1_epi32(4 * slope));
    auto clamp = [max](__m128i v) {
        __m128i over = _mm_cmpgt_epi32(v, max);
        return _mm_or_si128(_mm_and_si128(over, max), _mm_andnot_si128(over, v));
    };
    for (int hi = 2 * lo; lo < 256; lo = hi, hi *= 2) {
        const __m128i length = _mm_set1_epi32((s->lambda * encSeLength(lo) + 128) >> 8);
        for (int i = lo; i < hi; i += 8) {
            __m128i a = clamp(_mm_add_epi32(_mm_srai_epi32(low, 4), length));
            __m128i b = clamp(_mm_add_epi32(_mm_srai_epi32(high, 4), length));
            // 0..65535 to 16 bits: biased into the signed range, packed, unbiased.
            __m128i packed = _mm_xor_si128(
                _mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias)), flip);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s->mv_cost + i), packed);
            low = _mm_add_epi32(low, step);
            high = _mm_add_epi32(high, step);
        }
    }
}

} // namespace

void h264_encoder_slice_set_qp(h264_encoder_slice* s, bool discardable, bool rate_capped,
                               float qp_float)
{
    int qp = static_cast<int>(qp_float + 0.5f);
    qp = qp < 4 ? 4 : (qp > 50 ? 50 : qp);
    if (qp == s->qp) {
        return;
    }
    s->qp = static_cast<uint8_t>(qp);
    int qpc = h264_chroma_qp(qp, 0);
    s->qp_rem = static_cast<int16_t>(qp % 6);
    s->qp_div = static_cast<int16_t>(qp / 6);
    s->chroma_qp_rem = static_cast<int16_t>(qpc % 6);
    s->chroma_qp_div = static_cast<int16_t>(qpc / 6);
    int e = discardable ? s->tune.lambda_scale_discardable : s->tune.lambda_scale;
    int w = discardable ? s->tune.motion_lambda_discardable : s->tune.motion_lambda;
    int scale = kEncQscale[qp];
    s->luma_skip_threshold = static_cast<int16_t>((12 * e * scale) >> 16);
    s->chroma_skip_threshold = static_cast<int16_t>((14 * e * kEncQscale[qpc]) >> 16);
    int search = (40 * e * scale) >> 16;
    search = search < 80 ? 80 : search;
    if (rate_capped) {
        search = search * 3 / 2;
    }
    s->search_threshold = static_cast<int16_t>(search);
    int accept = (36 * e * scale) >> 16;
    s->accept_threshold = static_cast<int16_t>(accept < 80 ? 80 : accept);
    int intra = 3 * scale / 100;
    s->intra_threshold = static_cast<int16_t>(intra < 80 ? 80 : intra);
    s->lambda = static_cast<int16_t>((w * scale) >> 7);
    encBuildVectorCosts(s);
}

uint32_t h264_encoder_get_skip_predictor(const int32_t* mvs, int stride, unsigned available)
{
    if (!(available & H264_NB_LEFT) || !(available & H264_NB_TOP)) {
        return 0;
    }
    if (mvs[-1] == 0 || mvs[-stride] == 0) {
        return 0;
    }
    return h264_encoder_get_mv_predictor_16x16(mvs, stride, available);
}

int h264_encode_slice(h264_encoder_slice* s, int first_mb)
{
    h264_encoder_frame* f = s->frame;
    h264_encoder* enc = s->encoder;
    h264_encoder_frame_info* info = h264_frame_info(f);
    const int w = f->mb_width;
    const int total = w * f->mb_height;
    s->first_mb = first_mb;
    s->deblock = f->deblock;
    if (s->tip_slice_mbs && first_mb % w != 0) {
        std::printf("h264 encoder %s: tip restricted media slice bad start (%d,%d)\n", enc->name,
                    first_mb % w, first_mb / w);
    }
    float qp = h264_encoder_ratecontrol_slice(&enc->rc) + f->qp_offset;
    h264_encoder_slice_set_qp(s, f->discardable, f->rate_capped, qp);
    s->i4_allowed = s->tune.i4 && !enc->tip_restricted;
    h264_cabac_writer cabac;
    s->cabac = enc->cabac ? &cabac : nullptr;
    h264_encode_slice_header(s, first_mb);
    f->slice_count++;

    h264_cabac_writer saved_cabac;
    int mb = first_mb;
    int sb_start_mb = first_mb;
    int sb_start_bits = bs_wr_num_bits(&s->bits);
    int superblock = f->superblock > 0 ? f->superblock : w;
    while (mb < total) {
        int mb_y = mb / w;
        int mb_x = mb % w;
        int sb_end = mb_x + superblock < w ? mb_x + superblock : w;
        if (mb != first_mb) {
            float new_qp = 0;
            int bits_now = bs_wr_num_bits(&s->bits);
            if (h264_encoder_ratecontrol_mb(&enc->rc, mb - sb_start_mb + 1,
                                            bits_now - sb_start_bits, s->qp, &new_qp)) {
                h264_encoder_slice_set_qp(s, f->discardable, f->rate_capped, new_qp + f->qp_offset);
            }
            sb_start_mb = mb;
            sb_start_bits = bits_now;
        }
        bs_wr saved_bits = s->bits;
        uint16_t saved_skip_run = s->skip_run;
        uint8_t saved_last_qp = s->last_qp;
        int8_t saved_last_qp_delta = s->last_qp_delta;
        if (s->cabac) {
            saved_cabac = cabac;
        }
        s->descriptor_mem_luma_used = 0;
        s->descriptor_mem_chroma_used = 0;
        for (int x = mb_x; x < sb_end; ++x) {
            h264_mb_decision d;
            std::memset(&d, 0, sizeof(d));
            d.mb_x = static_cast<uint16_t>(x);
            d.mb_y = static_cast<uint16_t>(mb_y);
            d.neighbours = static_cast<uint16_t>(encNeighbours(s, x, mb_y));
            const region_of_interest* roi = &f->input->metadata.roi;
            if (!roi_macroblock_in_region(roi, 16 * x, 16 * mb_y)) {
                d.outside_roi = 1;
                d.neighbours |= H264_NB_OUTSIDE_ROI;
            }
            const int32_t* mvs = info->mvs + 4 * mb_y * info->mv_stride + 4 * x;
            d.pred_mv = h264_encoder_get_mv_predictor_16x16(mvs, info->mv_stride, d.neighbours);
            d.skip_mv = h264_encoder_get_skip_predictor(mvs, info->mv_stride, d.neighbours);
            h264_encode_macroblock(s, &d);
        }
        uint8_t* p = s->descriptor_mem_luma;
        uint8_t* end = p + s->descriptor_mem_luma_used;
        while (p < end) {
            h264_mb_descriptor* d = reinterpret_cast<h264_mb_descriptor*>(p);
            h264_encode_chroma(s, d);
            p += h264_descriptor_size(d);
        }
        int r = h264_encoder_flush_descriptors(s, sb_end == w);
        if (r == 0) {
            s->bits = saved_bits;
            s->skip_run = saved_skip_run;
            s->last_qp = saved_last_qp;
            s->last_qp_delta = saved_last_qp_delta;
            if (s->cabac) {
                cabac = saved_cabac;
            }
            break;
        }
        if (r > 0) {
            mb += r;
            break;
        }
        mb = mb_y * w + sb_end;
        if (s->slice_full || (s->tip_slice_mbs && sb_end == w)) {
            break;
        }
    }
    h264_encode_slice_end(s);
    int bits = bs_wr_num_bits(&s->bits);
    if (bits > s->max_slice_bits) {
        zv_media_logf(ZV_MEDIA_LOG_H264, ZV_MEDIA_LOG_LEVEL_INFO,
                      "H.264 encoder slice bits overflow %d / %d\n", bits, s->max_slice_bits);
    }
    bool last = mb >= total;
    if (last) {
        encEndPicture(s);
    }
    videosurface_latency_trace(f->input, 4, 0);
    int nal_type = s->intra_slice ? 5 : 1;
    int ref_idc = s->discardable ? 0 : 3;
    if (enc->uc) {
        ref_idc = s->intra_slice ? 3 : (s->discardable ? 0 : 2);
    }
    h264_encoder_output_slice(enc, static_cast<uint8_t>(ref_idc << 5 | nal_type), &s->bits, last,
                              true, f->input ? f->input->latency_trace : nullptr);
    return mb - first_mb;
}
