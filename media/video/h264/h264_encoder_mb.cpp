// Macroblock mode decision and residual coding of the encoder: the inter analysis (the P_Skip
// predictor and the zero vector), the intra 16x16 and 4x4 trials, transform, quantisation,
// decimation and reconstruction of luma into a descriptor, and the chroma of a descriptor.
// Reconstruction mirrors the decoder's arithmetic, so the encoder's picture is the one every
// decoder makes from the stream.
#include "media/video/h264/h264_encoder_slice.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/video/h264/h264_cavlc_tables.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/h264_residual.h"
#include "media/video/h264/h264_tables.h"
#include "media/video/videosurface/videosurface.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Forward quantisation factors by qp % 6: (even, even), (odd, odd), mixed positions.
constexpr int kMbQuantFactors[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490},
                                       {10082, 4194, 6554}, {9362, 3647, 5825},
                                       {8192, 3355, 5243},  {7282, 2893, 4559}};
const int32_t kMbStartCost = 0xFF00;

// The factors by raster position per qp % 6, and the rounding offsets (1 << (15 + qp / 6)) / 3
// (intra) and / 6 (inter) per qp / 6: built at compile time, so that a block's quantisation
// neither divides nor checks a static's guard.
struct mbQuantTable
{
    int32_t factor[6][16];
    int32_t rounding[9][2]; // [qp / 6][intra]
};

constexpr mbQuantTable mbMakeQuantTable()
{
    mbQuantTable t{};
    for (int rem = 0; rem < 6; ++rem) {
        for (int p = 0; p < 16; ++p) {
            int r = p >> 2;
            int c = p & 3;
            int kind = (!(r & 1) && !(c & 1)) ? 0 : ((r & 1) && (c & 1)) ? 1 : 2;
            t.factor[rem][p] = kMbQuantFactors[rem][kind];
        }
    }
    for (int div = 0; div < 9; ++div) {
        t.rounding[div][0] = (1 << (15 + div)) / 6;
        t.rounding[div][1] = (1 << (15 + div)) / 3;
    }
    return t;
}

constexpr mbQuantTable kMbQuant = mbMakeQuantTable();

// Set bits of a block mask (at most 16 bits): a table, as the baseline instruction set has no
// population count instruction.
int mbBlockCount(unsigned mask)
{
    static const uint8_t kNibble[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    return kNibble[mask & 15] + kNibble[(mask >> 4) & 15] + kNibble[(mask >> 8) & 15] +
           kNibble[(mask >> 12) & 15];
}

int mbClampLevel(int magnitude)
{
    return magnitude > H264_MAX_LEVEL ? H264_MAX_LEVEL : magnitude;
}

// Quantises coefficients start..15 of a transformed block (raster order) in place; position 0
// is cleared when start is 1.
void mbQuantise(int16_t* block, int start, int rem, int div, bool intra)
{
    h264_quantize_block(block, kMbQuant.factor[rem], kMbQuant.rounding[div][intra ? 1 : 0],
                        15 + div, H264_MAX_LEVEL);
    // Scan position 0 is raster position 0, so an AC block only clears that one.
    if (start) {
        block[0] = 0;
    }
}

// Dequantises levels (raster order) exactly as the decoder does, position 0 included.
void mbDequantise(int16_t* block, int rem, int div)
{
    h264_dequantize(block, 1, h264_dequant_scales[rem], div);
}

int mbSad(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride, int w, int h)
{
    if (w == 16) {
        __m128i sum = _mm_setzero_si128();
        for (int y = 0; y < h; ++y) {
            __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + y * a_stride));
            __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + y * b_stride));
            sum = _mm_add_epi64(sum, _mm_sad_epu8(ra, rb));
        }
        return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
    }
    if (w == 8 && h == 8) {
        return h264_sad_8x8(a, a_stride, b, b_stride);
    }
    if (w == 4 && h == 4) {
        return h264_sad_4x4(a, a_stride, b, b_stride);
    }
    int sad = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            sad += std::abs(a[y * a_stride + x] - b[y * b_stride + x]);
        }
    }
    return sad;
}

struct mbContext
{
    h264_encoder_slice* s;
    h264_mb_decision* d;
    h264_encoder_frame* f;
    h264_encoder_frame_info* info;
    uint8_t* rec;
    int stride;
    const uint8_t* src; // the slice's source macroblock
    int src_stride;
};

h264_mb_descriptor* mbNewDescriptor(h264_encoder_slice* s, int type, const h264_mb_decision* dec)
{
    zv_media_assertf(s->descriptor_mem_luma_used < s->descriptor_mem_luma_total,
                     "slice->descriptor_mem_luma_used<slice->descriptor_mem_luma_total");
    auto* d =
        reinterpret_cast<h264_mb_descriptor*>(s->descriptor_mem_luma + s->descriptor_mem_luma_used);
    // Cleared by whole vector stores: the compiler makes a string store of the memset, whose
    // start-up costs more than the few bytes.
    static_assert(sizeof(h264_mb_descriptor) % 16 == 0, "whole vectors");
    for (size_t i = 0; i < sizeof(*d); i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(reinterpret_cast<uint8_t*>(d) + i),
                         _mm_setzero_si128());
    }
    d->type = static_cast<uint8_t>(type);
    d->mb_x = static_cast<uint8_t>(dec->mb_x);
    d->mb_y = static_cast<uint8_t>(dec->mb_y);
    d->neighbours = dec->neighbours;
    return d;
}

// One vector over a rectangle of the frame's vector field, a row (4 or 2 blocks wide, as the
// partitions are) at a time.
void mbStoreVectors(int32_t* field, int stride, int width, int height, uint32_t mv)
{
    const __m128i v = _mm_set1_epi32(static_cast<int32_t>(mv));
    for (int y = 0; y < height; ++y) {
        int32_t* row = field + y * stride;
        if (width == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row), v);
        } else if (width == 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row), v);
        } else {
            for (int x = 0; x < width; ++x) {
                row[x] = static_cast<int32_t>(mv);
            }
        }
    }
}

void mbCommitDescriptor(h264_encoder_slice* s, h264_mb_descriptor* d)
{
    s->descriptor_mem_luma_used += h264_descriptor_size(d);
}

// The vector of the macroblock at (mb_x, mb_y) kept within reach of the padded reference.
inline uint32_t mbClampVectorAt(const h264_encoder_frame* f, int mb_x, int mb_y, uint32_t mv)
{
    int w = f->aligned_width;
    int h = f->aligned_height;
    int x = h264_clip3(-76 - 64 * mb_x, 4 * w + 8 - 64 * mb_x, h264_mv_x(mv));
    int y = h264_clip3(-76 - 64 * mb_y, 4 * h + 8 - 64 * mb_y, h264_mv_y(mv));
    x = h264_clip3(-32768, 32767, x);
    y = h264_clip3(-2048, 2047, y);
    return h264_mv_pack(x, y, 0);
}

// The reference list the prediction kernels take. The encoder's vectors (clamped above) carry
// reference 0, so only the first entry is read: the slice's one reference serves as the list,
// without a 16-entry array cleared per macroblock.
inline videosurface* const* mbReferenceList(const h264_encoder_slice* s)
{
    return &s->ref_surface;
}

uint32_t mbClampVector(const mbContext& c, uint32_t mv)
{
    return mbClampVectorAt(c.f, c.d->mb_x, c.d->mb_y, mv);
}

void mbPredictInter(const mbContext& c, uint32_t mv, uint8_t* dst, int dst_stride)
{
    videosurface* const* refs = mbReferenceList(c.s);
    h264_dispatch_table.luma_prediction(refs, 0, 16 * c.d->mb_x, 16 * c.d->mb_y,
                                        mbClampVector(c, mv), dst, dst_stride, 16, 16);
}

// Luma prediction of every partition of the decision; the vectors and their differences go to
// the descriptor and the frame's vector field in partition order, so that each partition's
// predictor sees the ones before it.
void mbPredictPartitions(const mbContext& c, h264_mb_descriptor* desc)
{
    const h264_mb_decision* d = c.d;
    int type = d->type;
    const h264_partition_layout& layout = h264_partition_layouts[type];
    desc->inter.part_count = static_cast<uint8_t>(layout.count);
    int stride = c.info->mv_stride;
    int32_t* mvs = c.info->mvs + 4 * d->mb_y * stride + 4 * d->mb_x;
    videosurface* const* refs = mbReferenceList(c.s);
    for (int p = 0; p < layout.count; ++p) {
        const uint8_t* r = layout.rect[p];
        // The rectangle in locals: the vector stores below could alias a byte pointer.
        const int bx = r[0] >> 2;
        const int by = r[1] >> 2;
        const int bw = r[2] >> 2;
        const int bh = r[3] >> 2;
        uint32_t mv = type == H264_MB_TYPE_P16x16 ? d->mv : d->part_mv[p];
        uint32_t pred = d->pred_mv;
        if (type != H264_MB_TYPE_P16x16) {
            int shape = type == 2 ? 2 : (type == 3 ? 4 : 0);
            pred = h264_encoder_get_mv_predictor(mvs, stride, 0, bx, by, bw, shape, d->neighbours);
        }
        desc->inter.mv[p] = mv;
        desc->inter.mvd_x[p] =
            static_cast<int16_t>(h264_mv_x(mv) - static_cast<int16_t>(pred & 0xFFFF));
        desc->inter.mvd_y[p] =
            static_cast<int16_t>(h264_mv_y(mv) - static_cast<int16_t>(pred >> 16));
        mbStoreVectors(mvs + by * stride + bx, stride, bw, bh, mv);
        h264_dispatch_table.luma_prediction(
            refs, 0, 16 * d->mb_x + 4 * bx, 16 * d->mb_y + 4 * by, mbClampVector(c, mv),
            c.rec + 4 * by * c.stride + 4 * bx, c.stride, 4 * bw, 4 * bh);
    }
}

// Quadrant SADs of a vector: their sum, and the largest as distortion.
void mbVectorSad(const mbContext& c, uint32_t mv, int* sum, int* largest)
{
    alignas(16) uint8_t pred[256];
    mbPredictInter(c, mv, pred, 16);
    *sum = 0;
    *largest = 0;
    for (int q = 0; q < 4; ++q) {
        int off = 8 * (q >> 1) * 16 + 8 * (q & 1);
        int src_off = 8 * (q >> 1) * c.src_stride + 8 * (q & 1);
        int sad = mbSad(c.src + src_off, c.src_stride, pred + off, 16, 8, 8);
        *sum += sad;
        *largest = sad > *largest ? sad : *largest;
    }
}

int mbVectorCost(const h264_encoder_slice* s, uint32_t mv, uint32_t pred)
{
    int dx = std::abs(h264_mv_x(mv) - static_cast<int16_t>(pred & 0xFFFF));
    int dy = std::abs(h264_mv_y(mv) - static_cast<int16_t>(pred >> 16));
    return s->mv_cost[dx > 255 ? 255 : dx] + s->mv_cost[dy > 255 ? 255 : dy];
}

// Inter analysis: the motion search (the zero vector alone outside the region of interest),
// then the partitions.
void mbAnalyseInter(mbContext& c)
{
    h264_encoder_slice* s = c.s;
    h264_mb_decision* d = c.d;
    if (d->outside_roi) {
        int zero_sum = 0;
        int zero_largest = 0;
        mbVectorSad(c, 0, &zero_sum, &zero_largest);
        d->mv = 0;
        d->inter_cost = zero_sum + mbVectorCost(s, 0, d->pred_mv);
        d->inter_distortion = zero_largest;
        return;
    }
    h264_encode_search_start(s, d);
    h264_encode_motion_search(s, d);
    if (s->tune.partition_search && s->candidate_count > 5) {
        h264_encode_partition_search(s, d);
    }
}

// Intra 16x16 trial: DC, horizontal, vertical, then plane; the cheapest replaces the decision.
void mbTryI16(mbContext& c)
{
    h264_encoder_slice* s = c.s;
    h264_mb_decision* d = c.d;
    int left = (d->neighbours & H264_NB_LEFT) ? 1 : 0;
    int top = (d->neighbours & H264_NB_TOP) ? 1 : 0;
    int top_left = (d->neighbours & H264_NB_TOP_LEFT) ? 1 : 0;
    int bias = s->tune.candidate_cost_base + (s->tune.candidate_cost_slope * s->lambda) / 4096;
    bias = bias < 0 ? 0 : bias;
    static const int kModes[4] = {2, 1, 0, 3};
    static const int kChroma[4] = {0, 1, 2, 3};
    bool intra_best = false;
    int sads[3];
    h264_intra16_sads(c.rec, c.stride, left, top, c.src, c.src_stride, sads);
    for (int i = 0; i < 4; ++i) {
        int mode = kModes[i];
        if ((mode == 1 && !left) || (mode == 0 && !top) ||
            (mode == 3 && !(left && top && top_left && intra_best))) {
            continue;
        }
        int cost;
        if (mode == 3) {
            h264_dispatch_table.predict_i16(c.rec, c.stride, mode, left, top, top_left);
            cost = mbSad(c.src, c.src_stride, c.rec, c.stride, 16, 16) + bias;
        } else {
            cost = sads[mode] + bias;
        }
        if (cost < d->cost || (mode == 2 && s->intra_slice)) {
            d->cost = cost;
            d->distortion = cost;
            d->type = H264_MB_TYPE_I16x16;
            d->luma_mode = static_cast<uint8_t>(mode);
            d->chroma_mode = static_cast<uint8_t>(kChroma[i]);
            intra_best = true;
        }
    }
}

// The order in which the Intra 4x4 trial takes the modes for each predicted mode: the
// predicted one first, then the others in increasing order.
struct mbI4OrderTable
{
    uint8_t mode[9][9];
};

constexpr mbI4OrderTable mbMakeI4Order()
{
    mbI4OrderTable t{};
    for (int pred = 0; pred < 9; ++pred) {
        for (int pos = 0; pos < 9; ++pos) {
            t.mode[pred][pos] =
                static_cast<uint8_t>(pos == 0 ? pred : (pos - 1 < pred ? pos - 1 : pos));
        }
    }
    return t;
}

constexpr mbI4OrderTable kMbI4Order = mbMakeI4Order();

int mbBlockAvailable(unsigned n, int x, int y)
{
    static const unsigned kMasks[2][3] = {{8, 2, 4}, {1, 0, 255}};
    unsigned mask = kMasks[y < 0 ? 0 : 1][x < 0 ? 0 : (x < 4 ? 1 : 2)];
    return (n & mask) == mask ? 1 : 0;
}

int8_t* mbI4Modes(const mbContext& c, int bx, int by)
{
    int stride = 4 * c.f->mb_width;
    return c.info->i4_modes + (4 * c.d->mb_y + by) * stride + 4 * c.d->mb_x + bx;
}

void mbSetModes(const mbContext& c, int mode)
{
    // Four bytes a row, stored as one word rather than through a memset call; the position in
    // locals, since the byte stores could alias the records it is computed from.
    const uint32_t row = 0x01010101u * static_cast<uint8_t>(mode);
    int8_t* modes = mbI4Modes(c, 0, 0);
    const int stride = 4 * c.f->mb_width;
    for (int by = 0; by < 4; ++by) {
        std::memcpy(modes + by * stride, &row, 4);
    }
}

void mbSetVectors(const mbContext& c, uint32_t mv)
{
    int stride = c.info->mv_stride;
    mbStoreVectors(c.info->mvs + 4 * c.d->mb_y * stride + 4 * c.d->mb_x, stride, 4, 4, mv);
}

// A 4x4 block's rows side by side in one register.
__m128i mbPack4x4(const uint8_t* p, int stride)
{
    int rows[4];
    for (int y = 0; y < 4; ++y) {
        std::memcpy(&rows[y], p + y * stride, 4);
    }
    return _mm_setr_epi32(rows[0], rows[1], rows[2], rows[3]);
}

// Intra 4x4: true when cheaper than the decision so far; the descriptor and the luma are then
// written.
bool mbTryI4(mbContext& c)
{
    h264_encoder_slice* s = c.s;
    h264_mb_decision* d = c.d;
    unsigned n = d->neighbours;
    int modes[16];
    int raster_modes[16]; // the chosen modes by raster position, for the neighbours' lookups
    std::fill(raster_modes, raster_modes + 16, -1);
    int preds[16];
    alignas(16) int16_t levels[256];
    int total_cost = 0;
    int stop_sad = s->luma_skip_threshold * 48 / 64;
    int cost_pred = (s->lambda * 3 + 128) >> 8;
    int cost_other = (s->lambda * 6 + 128) >> 8;
    for (int k = 0; k < 16; ++k) {
        int px = h264_block_x(k);
        int py = h264_block_y(k);
        int x = px >> 2;
        int y = py >> 2;
        int left = mbBlockAvailable(n, x - 1, y);
        int top = mbBlockAvailable(n, x, y - 1);
        int top_left = mbBlockAvailable(n, x - 1, y - 1);
        int top_right = (k & 3) == 3 ? 0 : mbBlockAvailable(n, x + 1, y - 1);
        int mode_a = -1;
        int mode_b = -1;
        if (x > 0) {
            mode_a = raster_modes[4 * y + x - 1];
        } else if (left) {
            mode_a = mbI4Modes(c, -1, y)[0];
        }
        if (y > 0) {
            mode_b = raster_modes[4 * (y - 1) + x];
        } else if (top) {
            mode_b = mbI4Modes(c, x, -1)[0];
        }
        int pred = (mode_a < 0 || mode_b < 0) ? 2 : (mode_a < mode_b ? mode_a : mode_b);
        uint8_t* blk = c.rec + py * c.stride + px;
        const uint8_t* src = c.src + py * c.src_stride + px;
        int best_mode = -1;
        int best_cost = INT32_MAX; // the first mode tried always wins
        int best_sad = 0;
        // The neighbours and their filtered forms are built once; each mode is gathered into
        // a scratch block, the best one kept (two buffers, swapped when the trial wins), and
        // compared with the source block packed into one register.
        h264_i4_line line;
        h264_i4_line_build(blk, c.stride, left, top, top_left, top_right, &line);
        const __m128i packed = mbPack4x4(src, c.src_stride);
        alignas(16) uint8_t trial[2][16];
        int best_buffer = 0;
        // The modes the neighbours allow, as bits: DC always, vertical and the two diagonals
        // down-left and vertical-left with the row above, horizontal and horizontal-up with the
        // left column, the other three with all of them.
        const unsigned allowed = 0x004u | (top ? 0x089u : 0) | (left ? 0x102u : 0) |
                                 (left && top && top_left ? 0x070u : 0);
        const uint8_t* order = kMbI4Order.mode[pred];
        for (int pos = 0; pos < 9; ++pos) {
            int mode = order[pos];
            if ((allowed >> mode) & 1) {
                uint8_t* out = trial[best_buffer ^ 1];
                h264_predict_i4_from_line(&line, mode, left, top, out);
                __m128i sads =
                    _mm_sad_epu8(packed, _mm_load_si128(reinterpret_cast<const __m128i*>(out)));
                int sad = _mm_cvtsi128_si32(sads) + _mm_cvtsi128_si32(_mm_srli_si128(sads, 8));
                int cost = sad + (pos == 0 ? cost_pred : cost_other);
                // Selected without a branch: which trial wins is unpredictable.
                bool better = cost < best_cost;
                best_mode = better ? mode : best_mode;
                best_cost = better ? cost : best_cost;
                best_sad = better ? sad : best_sad;
                best_buffer ^= better ? 1 : 0;
                if (sad < stop_sad) {
                    break;
                }
            }
            if (pos == 4 && best_mode == pred) {
                break;
            }
        }
        total_cost += best_cost;
        if (total_cost >= d->cost) {
            return false;
        }
        modes[k] = best_mode;
        raster_modes[4 * y + x] = best_mode;
        preds[k] = pred;
        // Code the block now: later blocks predict from its reconstruction.
        for (int y = 0; y < 4; ++y) {
            std::memcpy(blk + y * c.stride, trial[best_buffer] + 4 * y, 4);
        }
        alignas(16) int16_t coef[16];
        bool any = false;
        if (best_sad < stop_sad) {
            std::memset(coef, 0, sizeof(coef));
        } else {
            h264_difference_4x4(src, c.src_stride, blk, c.stride, coef);
            h264_forward_transform(coef, 1);
            mbQuantise(coef, 0, s->qp_rem, s->qp_div, true);
            // Any level by one compare of the 16 levels with zero.
            __m128i all = _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(coef)),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(coef + 8)));
            any = _mm_movemask_epi8(_mm_cmpeq_epi16(all, _mm_setzero_si128())) != 0xFFFF;
        }
        std::memcpy(levels + 16 * k, coef, sizeof(coef));
        if (any) {
            mbDequantise(coef, s->qp_rem, s->qp_div);
            h264_dispatch_table.inverse_transform_4x4(coef, 1);
            h264_reconstruct_4x4(blk, c.stride, coef);
        }
    }
    h264_mb_descriptor* desc = mbNewDescriptor(s, H264_MB_TYPE_I4x4, d);
    uint16_t* words = h264_descriptor_words(desc);
    int count = 0;
    for (int k = 0; k < 16; ++k) {
        int score = 0;
        int w = h264_run_level_encode(levels + 16 * k, 0, words + count, &score);
        desc->block_words[k] = static_cast<uint8_t>(w);
        if (w) {
            desc->cbp |= static_cast<uint16_t>(1 << (k >> 2));
            desc->coef_map |=
                static_cast<uint16_t>(1 << (h264_block_y(k) + (h264_block_x(k) >> 2)));
        }
        count += w;
        int m = modes[k];
        desc->i4.modes[k] = static_cast<uint8_t>(m == preds[k] ? 255 : (m < preds[k] ? m : m - 1));
        mbI4Modes(c, h264_block_x(k) >> 2, h264_block_y(k) >> 2)[0] = static_cast<int8_t>(m);
    }
    desc->luma_words = static_cast<uint16_t>(count);
    mbCommitDescriptor(s, desc);
    d->type = H264_MB_TYPE_I4x4;
    d->cost = total_cost;
    return true;
}

// Packs the 16 luma blocks from scan position start after *count words, per 8x8 quadrant:
// a quadrant scoring below 5 is dropped, and all of them when the kept ones score 5 or less.
// Blocks outside coded (bit 15 - k for block k) are zero and skipped.
void mbPackLuma(h264_mb_descriptor* desc, int16_t* blocks, uint16_t* words, int start, int* count,
                unsigned coded)
{
    const int first = *count;
    int n = first;
    int total = 0;
    for (int q = 0; q < 4; ++q) {
        int qscore = 0;
        int qstart = n;
        for (int k = 4 * q; k < 4 * q + 4; ++k) {
            if (!(coded & (0x8000u >> k))) {
                desc->block_words[k] = 0;
                continue;
            }
            int bscore = 0;
            int w = h264_run_level_encode(blocks + 16 * k, start, words + n, &bscore);
            desc->block_words[k] = static_cast<uint8_t>(w);
            n += w;
            qscore += bscore;
        }
        if (n > qstart && qscore < 5) {
            n = qstart;
            for (int k = 4 * q; k < 4 * q + 4; ++k) {
                desc->block_words[k] = 0;
                std::memset(blocks + 16 * k, 0, 32);
            }
        } else if (n > qstart) {
            desc->cbp |= static_cast<uint16_t>(1 << q);
            total += qscore;
        }
    }
    if (n > first && total <= 5) {
        n = first;
        desc->cbp &= ~0xF;
        std::memset(desc->block_words, 0, 16);
        std::memset(blocks, 0, 512);
    }
    *count = n;
}

// Intra 16x16 coding of the chosen mode.
void mbCodeI16(mbContext& c)
{
    h264_encoder_slice* s = c.s;
    h264_mb_decision* d = c.d;
    int left = (d->neighbours & H264_NB_LEFT) ? 1 : 0;
    int top = (d->neighbours & H264_NB_TOP) ? 1 : 0;
    int top_left = (d->neighbours & H264_NB_TOP_LEFT) ? 1 : 0;
    h264_dispatch_table.predict_i16(c.rec, c.stride, d->luma_mode, left, top, top_left);
    h264_mb_descriptor* desc = mbNewDescriptor(s, H264_MB_TYPE_I16x16, d);
    desc->i16.luma_mode = d->luma_mode;
    desc->i16.chroma_mode = d->chroma_mode;
    mbSetVectors(c, H264_MV_INTRA);
    mbSetModes(c, 2);
    if (d->distortion < s->luma_skip_threshold) {
        mbCommitDescriptor(s, desc);
        return;
    }
    alignas(16) int16_t blocks[256];
    int16_t dc[16];
    // Threshold 0 keeps every block, in block order.
    h264_difference_16x16(c.src, c.src_stride, c.rec, c.stride, blocks, 0);
    h264_forward_transform(blocks, 16);
    for (int k = 0; k < 16; ++k) {
        int16_t* b = blocks + 16 * k;
        dc[h264_dc_raster_4x4[k]] = b[0];
        if (d->outside_roi) {
            std::memset(b, 0, 32);
        } else {
            mbQuantise(b, 1, s->qp_rem, s->qp_div, true);
        }
    }
    h264_hadamard4x4(dc);
    int shift = 16 + s->qp_div;
    int32_t f2 = 2 * ((1 << (15 + s->qp_div)) / 3);
    int mf = kMbQuantFactors[s->qp_rem][0];
    for (int i = 0; i < 16; ++i) {
        int magnitude = mbClampLevel((std::abs(dc[i]) * mf + f2) >> shift);
        dc[i] = static_cast<int16_t>(dc[i] < 0 ? -magnitude : magnitude);
    }
    uint16_t* words = h264_descriptor_words(desc);
    int score = 0;
    int count = h264_run_level_encode(dc, 0, words, &score);
    desc->i16.dc_words = static_cast<uint8_t>(count);
    mbPackLuma(desc, blocks, words, 1, &count, 0xFFFF);
    desc->luma_words = static_cast<uint16_t>(count);
    mbCommitDescriptor(s, desc);
    if (count == 0) {
        return;
    }
    for (int k = 0; k < 16; ++k) {
        blocks[16 * k] = 0;
        mbDequantise(blocks + 16 * k, s->qp_rem, s->qp_div);
    }
    h264_ihadamard4x4(dc);
    int scale = h264_dequant_scales[s->qp_rem][0];
    for (int k = 0; k < 16; ++k) {
        blocks[16 * k] =
            static_cast<int16_t>(((scale * dc[h264_dc_raster_4x4[k]] * (1 << s->qp_div)) + 2) >> 2);
    }
    h264_dispatch_table.inverse_transform_4x4(blocks, 16);
    for (int k = 0; k < 16; ++k) {
        int px = h264_block_x(k);
        int py = h264_block_y(k);
        h264_reconstruct_4x4(c.rec + py * c.stride + px, c.stride, blocks + 16 * k);
    }
}

// Inter 16x16 coding with the chosen vector.
void mbCodeInter(mbContext& c)
{
    h264_encoder_slice* s = c.s;
    h264_mb_decision* d = c.d;
    h264_mb_descriptor* desc = mbNewDescriptor(s, d->type, d);
    desc->inter.outside = d->outside_roi;
    mbPredictPartitions(c, desc);
    mbSetModes(c, 2);
    int count = 0;
    alignas(16) int16_t blocks[256];
    if (!d->outside_roi && d->inter_distortion >= s->luma_skip_threshold) {
        uint16_t* words = h264_descriptor_words(desc);
        // The blocks whose SAD reaches the skip threshold, compacted, then spread to their
        // places with the others zero.
        alignas(16) int16_t kept[256];
        int mask = h264_difference_16x16(c.src, c.src_stride, c.rec, c.stride, kept,
                                         s->luma_skip_threshold);
        h264_forward_transform(kept, mbBlockCount(mask));
        const int16_t* next = kept;
        for (int k = 0; k < 16; ++k) {
            int16_t* b = blocks + 16 * k;
            if (!(mask & (0x8000 >> k))) {
                std::memset(b, 0, 32);
                continue;
            }
            std::memcpy(b, next, 32);
            next += 16;
            mbQuantise(b, 0, s->qp_rem, s->qp_div, false);
        }
        mbPackLuma(desc, blocks, words, 0, &count, static_cast<unsigned>(mask));
    }
    for (int k = 0; k < 16 && count > 0; ++k) {
        if (desc->block_words[k]) {
            desc->coef_map |=
                static_cast<uint16_t>(1 << (h264_block_y(k) + (h264_block_x(k) >> 2)));
        }
    }
    desc->luma_words = static_cast<uint16_t>(count);
    bool one = d->type == H264_MB_TYPE_P16x16;
    desc->inter.zero = one && d->mv == 0 && count == 0;
    desc->inter.skippable = one && count == 0 &&
                            d->mv == h264_mv_pack(static_cast<int16_t>(d->skip_mv),
                                                  static_cast<int16_t>(d->skip_mv >> 16), 0);
    mbCommitDescriptor(s, desc);
    if (count == 0) {
        return;
    }
    for (int k = 0; k < 16; ++k) {
        if (!desc->block_words[k]) {
            continue;
        }
        int16_t* b = blocks + 16 * k;
        mbDequantise(b, s->qp_rem, s->qp_div);
        h264_dispatch_table.inverse_transform_4x4(b, 1);
        h264_reconstruct_4x4(c.rec + h264_block_y(k) * c.stride + h264_block_x(k), c.stride, b);
    }
}

void mbCopy8x8(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride)
{
    for (int y = 0; y < 8; ++y) {
        std::memcpy(dst + y * dst_stride, src + y * src_stride, 8);
    }
}

// Sum of squared differences of two 8x8 blocks: differences in 16-bit lanes, squared and summed
// in pairs by pmaddwd (at most 2 x 255^2 per lane, 64 x 255^2 in all: exact in 32 bits).
int mbSsd8x8(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        __m128i ra = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + y * a_stride)), zero);
        __m128i rb = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + y * b_stride)), zero);
        __m128i e = _mm_sub_epi16(ra, rb);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(e, e));
    }
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
    sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
    return _mm_cvtsi128_si32(sum);
}

// Whether the chroma residual of a macroblock that is otherwise a P_Skip lowers the squared
// error by more than its bits cost: lambda 0.85 x 2^((qp - 12) / 3) per bit, the bits being
// the macroblock's own header (type, vector differences, pattern, QP delta: about 8) and
// about 3 per coded level.
bool mbChromaResidualPays(const h264_encoder_slice* s, const uint8_t* const src[2], int src_stride,
                          const uint8_t pred[2][64], uint8_t* const rec[2], int stride, int words)
{
    static const struct lambdaTable
    {
        int32_t value[52];
        lambdaTable()
        {
            for (int qp = 0; qp < 52; ++qp) {
                value[qp] = static_cast<int32_t>(0.85 * std::pow(2.0, (qp - 12) / 3.0) + 0.5);
            }
        }
    } kLambda;
    int gain = 0;
    for (int p = 0; p < 2; ++p) {
        gain +=
            mbSsd8x8(src[p], src_stride, pred[p], 8) - mbSsd8x8(src[p], src_stride, rec[p], stride);
    }
    int bits = 8 + 3 * words;
    return static_cast<int64_t>(gain) > static_cast<int64_t>(kLambda.value[s->qp]) * bits;
}

} // namespace

namespace {

const int kRunLevelWeights[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Scan-order bits of the nonzero coefficients from the raster-order bits, one table per byte:
// entry b of half h sets bit p for each raster position 8 h + i in b with zigzag[p] = 8 h + i.
struct h264_scan_bit_tables
{
    uint16_t half[2][256];
};

constexpr h264_scan_bit_tables h264_make_scan_bit_tables()
{
    h264_scan_bit_tables t{};
    for (int h = 0; h < 2; ++h) {
        for (int b = 0; b < 256; ++b) {
            unsigned bits = 0;
            for (int p = 0; p < 16; ++p) {
                int raster = h264_zigzag_4x4[p] - 8 * h;
                if (raster >= 0 && raster < 8 && ((b >> raster) & 1)) {
                    bits |= 1u << p;
                }
            }
            t.half[h][b] = static_cast<uint16_t>(bits);
        }
    }
    return t;
}

constexpr h264_scan_bit_tables kScanBits = h264_make_scan_bit_tables();

} // namespace

int h264_run_level_encode(const int16_t levels[16], int start, uint16_t* words, int* score)
{
    // Zero tests of all 16 coefficients at once; the scan then visits only the nonzero ones.
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels)), zero);
    __m128i hi =
        _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8)), zero);
    unsigned raster = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi))) & 0xFFFF;
    unsigned scan = kScanBits.half[0][raster & 0xFF] | kScanBits.half[1][raster >> 8];
    scan &= ~((1u << start) - 1);
    int count = 0;
    int sum = 0;
    bool large = false;
    int next = start;
    while (scan) {
        int p = __builtin_ctz(scan);
        scan &= scan - 1;
        int run = p - next;
        int v = levels[h264_zigzag_4x4[p]];
        words[count++] = h264_level_run_word(run, v);
        sum += kRunLevelWeights[run];
        large |= v > 1 || v < -1;
        next = p + 1;
    }
    *score = sum + (large ? 128 : 0);
    return count;
}

int h264_run_level_encode_scalar(const int16_t levels[16], int start, uint16_t* words, int* score)
{
    int count = 0;
    int run = 0;
    int sum = 0;
    bool large = false;
    for (int p = start; p < 16; ++p) {
        int v = levels[h264_zigzag_4x4[p]];
        if (v == 0) {
            ++run;
            continue;
        }
        words[count++] = h264_level_run_word(run, v);
        sum += kRunLevelWeights[run];
        large |= v > 1 || v < -1;
        run = 0;
    }
    *score = sum + (large ? 128 : 0);
    return count;
}

void h264_encode_macroblock(h264_encoder_slice* s, h264_mb_decision* d)
{
    mbContext c;
    c.s = s;
    c.d = d;
    c.f = s->frame;
    c.info = h264_frame_info(c.f);
    videosurface* recon = c.f->recon;
    c.stride = recon->stride_y;
    c.rec = recon->y + 16 * d->mb_y * c.stride + 16 * d->mb_x;
    h264_encoder_input_frame_buffer_set_y_pointers(s->input_buffer, d->mb_x, d->mb_y, s);
    c.src = s->src_y;
    c.src_stride = s->src_stride;

    d->type = H264_MB_TYPE_P16x16;
    d->mv = 0;
    d->cost = d->distortion = kMbStartCost;
    d->inter_cost = d->inter_distortion = kMbStartCost;
    int column = d->mb_x;
    bool in_stripe = !s->discardable && s->refresh_count && column >= s->refresh_start &&
                     column < s->refresh_start + s->refresh_count;
    if (!s->intra_slice && !in_stripe) {
        mbAnalyseInter(c);
        // Read one by one as the search stored them: as one 8-byte load the pair waited on both
        // stores (a store-forwarding stall).
        int inter_cost = d->inter_cost;
        __asm__("" : "+r"(inter_cost));
        d->cost = inter_cost;
        d->distortion = d->inter_distortion;
    }
    if (d->inter_distortion >= s->intra_threshold && (!d->outside_roi || s->intra_slice)) {
        mbTryI16(c);
    }
    if (s->intra_slice && d->type != H264_MB_TYPE_I16x16) {
        // An I slice codes intra whatever the costs say.
        d->type = H264_MB_TYPE_I16x16;
        d->luma_mode = 2;
        d->chroma_mode = 0;
    }
    bool i16 = d->type == H264_MB_TYPE_I16x16;
    if (i16) {
        c.f->intra_mbs++;
    }
    int ratio = i16 ? s->tune.i4_try_ratio : s->tune.intra_try_ratio;
    if (s->i4_allowed && !d->outside_roi && d->cost > s->lambda * ratio / 64) {
        if (mbTryI4(c)) {
            mbSetVectors(c, H264_MV_INTRA);
            if (!i16) {
                c.f->intra_mbs++;
            }
            return;
        }
    }
    if (i16) {
        mbCodeI16(c);
        return;
    }
    int x = h264_mv_x(d->mv);
    int y = h264_mv_y(d->mv);
    if (x * x + y * y > s->tune.high_motion_mv) {
        c.f->high_motion_mbs++;
    }
    mbCodeInter(c);
}

void h264_encode_chroma(h264_encoder_slice* s, h264_mb_descriptor* d)
{
    h264_encoder_frame* f = s->frame;
    videosurface* recon = f->recon;
    int stride = recon->stride_uv;
    int mb_x = d->mb_x;
    int mb_y = d->mb_y;
    uint8_t* rec[2] = {recon->u + 8 * mb_y * stride + 8 * mb_x,
                       recon->v + 8 * mb_y * stride + 8 * mb_x};
    h264_encoder_input_frame_buffer_set_uv_pointers(s->input_buffer, mb_x, mb_y, s);
    // The two pointers just stored one by one, read one by one: taken as one vector load they
    // waited on both stores (a store-forwarding stall, a fifth of this function's own time).
    const uint8_t* src_u = s->src_u;
    __asm__("" : "+r"(src_u));
    const uint8_t* src[2] = {src_u, s->src_v};
    const int src_stride = s->src_chroma_stride;
    bool intra = d->type == H264_MB_TYPE_I4x4 || d->type == H264_MB_TYPE_I16x16;
    if (!intra) {
        videosurface* const* refs = mbReferenceList(s);
        const h264_partition_layout& layout = h264_partition_layouts[d->type];
        for (int p = 0; p < layout.count; ++p) {
            const uint8_t* r = layout.rect[p];
            int off = (r[1] >> 1) * stride + (r[0] >> 1);
            h264_dispatch_table.chroma_prediction(refs, 0, 16 * mb_x + r[0], 16 * mb_y + r[1],
                                                  mbClampVectorAt(f, mb_x, mb_y, d->inter.mv[p]),
                                                  rec[0] + off, rec[1] + off, stride, r[2] >> 1,
                                                  r[3] >> 1);
        }
    } else {
        uint8_t* mode = d->type == H264_MB_TYPE_I4x4 ? &d->i4.chroma_mode : &d->i16.chroma_mode;
        int left = (d->neighbours & H264_NB_LEFT) ? 1 : 0;
        int top = (d->neighbours & H264_NB_TOP) ? 1 : 0;
        int top_left = (d->neighbours & H264_NB_TOP_LEFT) ? 1 : 0;
        int predicted = -1; // the mode whose prediction the planes hold
        if (s->tune.chroma_i_pred_search) {
            int best = 0xFFFFFF;
            for (int m = 0; m < 4; ++m) {
                int cb = h264_intra_chroma_sad(rec[0], stride, rec[0] - stride, m, left, top,
                                               top_left, src[0], static_cast<int16_t>(src_stride));
                if (cb == 0xFFFFFF) {
                    continue; // neither plane can use the mode
                }
                int cr = h264_intra_chroma_sad(rec[1], stride, rec[1] - stride, m, left, top,
                                               top_left, src[1], static_cast<int16_t>(src_stride));
                predicted = m;
                int cost = cb > cr ? cb : cr;
                if (cost < best) {
                    best = cost;
                    *mode = static_cast<uint8_t>(m);
                }
            }
        } else if (*mode == 3 && !top_left) {
            *mode = 0;
        }
        if (*mode != predicted) {
            for (int p = 0; p < 2; ++p) {
                h264_predict_intra_chroma(rec[p], stride, rec[p] - stride, *mode, left, top);
            }
        }
    }
    d->cbp &= 0xF;
    d->chroma_words = 0;
    std::memset(d->chroma_dc_words, 0, sizeof(d->chroma_dc_words));
    std::memset(d->chroma_ac_words, 0, sizeof(d->chroma_ac_words));
    if (d->type == H264_MB_TYPE_P16x16 && d->inter.outside) {
        return;
    }
    // A macroblock that could be a P_Skip keeps its chroma residual only when the residual pays
    // for its bits.
    const bool skippable = d->type == H264_MB_TYPE_P16x16 && d->inter.skippable;
    bool outside = (d->neighbours & H264_NB_OUTSIDE_ROI) != 0;
    // The blocks whose SAD reaches the skip threshold, compacted; the others are zero.
    alignas(16) int16_t kept[2][64];
    int masks[2];
    for (int p = 0; p < 2; ++p) {
        masks[p] = h264_difference_8x8(src[p], src_stride, rec[p], stride, kept[p],
                                       s->chroma_skip_threshold);
    }
    if (!outside && (masks[0] | masks[1]) == 0) {
        // Every block is zero, so are its DC levels: nothing to code and the prediction stays.
        return;
    }
    alignas(16) int16_t blocks[128];
    int16_t dc[8];
    int rem = s->chroma_qp_rem;
    int div = s->chroma_qp_div;
    int coded[2]; // per plane, the blocks that may have levels (bit 3 the first)
    for (int p = 0; p < 2; ++p) {
        // The kept blocks spread to their places with the others zero.
        int mask = masks[p];
        coded[p] = outside ? 0 : mask;
        h264_forward_transform(kept[p], mbBlockCount(mask));
        const int16_t* next = kept[p];
        for (int b = 0; b < 4; ++b) {
            int16_t* blk = blocks + 64 * p + 16 * b;
            if (mask & (8 >> b)) {
                std::memcpy(blk, next, 32);
                next += 16;
            } else {
                std::memset(blk, 0, 32);
            }
            dc[4 * p + b] = blk[0];
            if (outside) {
                std::memset(blk, 0, 32);
            } else if (mask & (8 >> b)) {
                // A skipped block is zero and quantises to zero (the rounding is below the
                // divisor).
                mbQuantise(blk, 1, rem, div, d->type == H264_MB_TYPE_I16x16);
            }
        }
    }
    hadamard_2x2(dc);
    int shift = 15 + div;
    int32_t rounding = kMbQuant.rounding[div][d->type == H264_MB_TYPE_I16x16 ? 1 : 0];
    int mf = kMbQuantFactors[rem][0];
    bool any_dc = false;
    for (int i = 0; i < 8; ++i) {
        int magnitude = mbClampLevel((std::abs(dc[i]) * mf + rounding) >> shift);
        dc[i] = static_cast<int16_t>(dc[i] < 0 ? -magnitude : magnitude);
        any_dc |= magnitude != 0;
    }
    // AC scores per plane; a weak plane loses its AC, a weak macroblock all of it.
    uint16_t ac_words[2][64];
    int ac_counts[2][4];
    int plane_words[2] = {0, 0};
    int remaining = 0;
    for (int p = 0; p < 2; ++p) {
        int score = 0;
        for (int b = 0; b < 4; ++b) {
            int bscore = 0;
            if (!(coded[p] & (8 >> b))) {
                ac_counts[p][b] = 0; // a zero block has no words and no score
                continue;
            }
            ac_counts[p][b] = h264_run_level_encode(blocks + 64 * p + 16 * b, 1,
                                                    ac_words[p] + plane_words[p], &bscore);
            plane_words[p] += ac_counts[p][b];
            score += bscore;
        }
        if (plane_words[p] > 0 && score <= 4) {
            plane_words[p] = 0;
            std::memset(ac_counts[p], 0, sizeof(ac_counts[p]));
            std::memset(blocks + 64 * p, 0, 128);
        } else if (plane_words[p] > 0) {
            remaining += score;
        }
    }
    if (plane_words[0] + plane_words[1] > 0 && remaining <= (skippable ? 7 : 5)) {
        plane_words[0] = plane_words[1] = 0;
        std::memset(ac_counts, 0, sizeof(ac_counts));
        std::memset(blocks, 0, sizeof(blocks));
    }
    bool any_ac = plane_words[0] + plane_words[1] > 0;
    int pattern = any_ac ? 2 : (any_dc ? 1 : 0);
    d->cbp |= static_cast<uint16_t>(pattern << 4);
    zv_media_assertf(s->descriptor_mem_chroma_used + H264_CHROMA_BYTES_PER_MB <=
                         s->descriptor_mem_chroma_total,
                     "slice->descriptor_mem_chroma_used<slice->descriptor_mem_chroma_total");
    auto* out =
        reinterpret_cast<uint16_t*>(s->descriptor_mem_chroma + s->descriptor_mem_chroma_used);
    int count = 0;
    if (pattern >= 1) {
        for (int p = 0; p < 2; ++p) {
            int score = 0;
            int w = 0;
            for (int i = 0, run = 0; i < 4; ++i) {
                if (dc[4 * p + i] == 0) {
                    ++run;
                    continue;
                }
                out[count + w++] = h264_level_run_word(run, dc[4 * p + i]);
                run = 0;
            }
            (void)score;
            d->chroma_dc_words[p] = static_cast<uint8_t>(w);
            count += w;
        }
    }
    if (pattern == 2) {
        for (int p = 0; p < 2; ++p) {
            std::memcpy(out + count, ac_words[p], 2 * plane_words[p]);
            count += plane_words[p];
            for (int b = 0; b < 4; ++b) {
                d->chroma_ac_words[4 * p + b] = static_cast<uint8_t>(ac_counts[p][b]);
            }
        }
    }
    d->chroma_words = static_cast<uint16_t>(count);
    s->descriptor_mem_chroma_used += 2 * count;
    if (pattern == 0) {
        return;
    }
    // Reconstruction as the decoder does it; a skippable macroblock keeps its prediction to go
    // back to.
    alignas(16) uint8_t pred[2][64];
    if (skippable) {
        for (int p = 0; p < 2; ++p) {
            mbCopy8x8(pred[p], 8, rec[p], stride);
        }
    }
    int16_t dcq[8];
    for (int i = 0; i < 8; ++i) {
        dcq[i] = static_cast<int16_t>(dc[i] * h264_dequant_scales[rem][0] * (1 << div));
    }
    hadamard_2x2(dcq);
    for (int b = 0; b < 8; ++b) {
        int16_t* blk = blocks + 16 * b;
        if (pattern == 2) {
            blk[0] = 0;
            mbDequantise(blk, rem, div);
        } else {
            std::memset(blk, 0, 32);
        }
        blk[0] = dcq[b];
    }
    h264_dispatch_table.inverse_transform_4x4(blocks, 8);
    h264_reconstruct_8x8(rec[0], stride, blocks);
    h264_reconstruct_8x8(rec[1], stride, blocks + 64);
    if (skippable && !mbChromaResidualPays(s, src, src_stride, pred, rec, stride, count)) {
        for (int p = 0; p < 2; ++p) {
            mbCopy8x8(rec[p], stride, pred[p], 8);
        }
        d->cbp &= 0xF;
        d->chroma_words = 0;
        std::memset(d->chroma_dc_words, 0, sizeof(d->chroma_dc_words));
        std::memset(d->chroma_ac_words, 0, sizeof(d->chroma_ac_words));
        s->descriptor_mem_chroma_used -= 2 * count;
    }
}
