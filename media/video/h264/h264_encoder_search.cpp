// Motion search of the encoder: the 16x16 vector from a short list of predicted candidates, a
// full-sample pattern and quarter-sample steps; then 16x8, 8x16 and 8x8 partitions chosen from
// the quadrant SADs of every vector evaluated, without a search of their own. Also the encoder's
// vector predictor, which follows the decoder's rules with the encoder's availability mask.
#include "media/video/h264/h264_encoder_slice.h"

#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/h264_tables.h"
#include "media/video/videosurface/videosurface.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

const h264_partition_layout h264_partition_layouts[5] = {
    {0, {}},
    {1, {{0, 0, 16, 16}}},
    {2, {{0, 0, 16, 8}, {0, 8, 16, 8}}},
    {2, {{0, 0, 8, 16}, {8, 0, 8, 16}}},
    {4, {{0, 0, 8, 8}, {8, 0, 8, 8}, {0, 8, 8, 8}, {8, 8, 8, 8}}}};

namespace {

const int32_t kSearchUnset = 0x0FFFFFFF;

int searchMedian(int a, int b, int c)
{
    int mx = a > b ? (a > c ? a : c) : (b > c ? b : c);
    int mn = a < b ? (a < c ? a : c) : (b < c ? b : c);
    return a + b + c - mx - mn;
}

int searchClamp(int lo, int hi, int v)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Whether a neighbour block at (x, y) relative to the macroblock (4x4 units) is available.
bool searchAvailable(unsigned mask, int x, int y)
{
    unsigned need;
    if (y < 0) {
        need = x < 0 ? H264_NB_TOP_LEFT : (x < 4 ? H264_NB_TOP : H264_NB_TOP_RIGHT);
    } else {
        if (x >= 4) {
            return false;
        }
        need = x < 0 ? H264_NB_LEFT : 0;
    }
    return (mask & need) == need;
}

uint32_t searchPack(int x, int y)
{
    return (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16);
}

uint32_t searchWindowClamp(const h264_encoder_slice* s, uint32_t mv)
{
    int x = searchClamp(s->search_min[0], s->search_max[0], h264_mv_x(mv));
    int y = searchClamp(s->search_min[1], s->search_max[1], h264_mv_y(mv));
    return h264_mv_pack(x, y, 0);
}

int searchMvCost(const h264_encoder_slice* s, uint32_t mv, uint32_t pred)
{
    int dx = std::abs(h264_mv_x(mv) - static_cast<int16_t>(pred & 0xFFFF));
    int dy = std::abs(h264_mv_y(mv) - static_cast<int16_t>(pred >> 16));
    return s->mv_cost[dx > 255 ? 255 : dx] + s->mv_cost[dy > 255 ? 255 : dy];
}

const uint8_t* searchRef(const h264_encoder_slice* s, const h264_mb_decision* d, uint32_t mv)
{
    const videosurface* ref = s->ref_surface;
    int x = 16 * d->mb_x + (h264_mv_x(mv) >> 2);
    int y = 16 * d->mb_y + (h264_mv_y(mv) >> 2);
    return ref->y + y * ref->stride_y + x;
}

uint16_t searchSat(int v)
{
    return static_cast<uint16_t>(v > 65535 ? 65535 : v);
}

// Stores the quadrant SADs (the kernels' order: lower-left, lower-right, upper-left,
// upper-right) in the cache; returns the entry.
h264_mv_candidate* searchCache(h264_encoder_slice* s, const int32_t* q, uint32_t mv)
{
    h264_mv_candidate* e = &s->candidates[s->candidate_count % H264_CANDIDATE_CACHE];
    e->sad[0] = searchSat(q[2]);
    e->sad[1] = searchSat(q[3]);
    e->sad[2] = searchSat(q[0]);
    e->sad[3] = searchSat(q[1]);
    e->mv = mv;
    s->candidate_count++;
    return e;
}

int searchSum(const h264_mv_candidate* e)
{
    int sum = e->sad[0] + e->sad[1] + e->sad[2] + e->sad[3];
    return sum > 65535 ? 65535 : sum;
}

int searchLargest(const h264_mv_candidate* e)
{
    int m = e->sad[0];
    for (int i = 1; i < 4; ++i) {
        m = e->sad[i] > m ? e->sad[i] : m;
    }
    return m;
}

void searchTake(h264_mb_decision* d, uint32_t mv, int cost, const h264_mv_candidate* e, int index)
{
    d->mv = mv;
    d->inter_cost = cost;
    d->inter_distortion = searchLargest(e);
    d->best_index = static_cast<int16_t>(index);
}

uint32_t searchRound(uint32_t mv)
{
    return h264_mv_pack((h264_mv_x(mv) + 2) & ~3, (h264_mv_y(mv) + 2) & ~3, 0);
}

int searchSetIndex(uint32_t mv)
{
    return ((h264_mv_x(mv) >> 2) ^ h264_mv_y(mv)) & 63;
}

int searchDistance2(uint32_t a, uint32_t b)
{
    int dx = h264_mv_x(a) - static_cast<int16_t>(b & 0xFFFF);
    int dy = h264_mv_y(a) - static_cast<int16_t>(b >> 16);
    return dx * dx + dy * dy;
}

uint32_t searchAdd(uint32_t mv, int dx, int dy)
{
    return h264_mv_pack(h264_mv_x(mv) + dx, h264_mv_y(mv) + dy, 0);
}

int searchScaleHistory(int v, int scale)
{
    int r = (v * scale + 128) >> 8;
    return searchClamp(-32768, 32767, r);
}

// Lane-wise minimum of non-negative 32-bit values (SSE2 has no such instruction).
inline __m128i searchMin32(__m128i a, __m128i b)
{
    __m128i a_greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(a_greater, b), _mm_andnot_si128(a_greater, a));
}

// The predictor's rules for any partition; inlined into each entry point, so that the 16x16 one
// has its tests on position and shape folded away.
__attribute__((always_inline)) inline uint32_t searchMvPredictor(const int32_t* mvs, int stride,
                                                                 unsigned ref, int x, int y,
                                                                 int width, int shape,
                                                                 unsigned available)
{
    bool has_a = searchAvailable(available, x - 1, y);
    bool has_b = searchAvailable(available, x, y - 1);
    bool has_c = searchAvailable(available, x + width, y - 1);
    if (has_c && y > 0 &&
        ((x > 1 && x + width == 4) || (x <= 1 && y == 2 && width == 4) ||
         (x <= 1 && y != 2 && x + width == 2))) {
        has_c = false;
    }
    uint32_t a = has_a ? static_cast<uint32_t>(mvs[y * stride + x - 1]) : 0;
    uint32_t b = has_b ? static_cast<uint32_t>(mvs[(y - 1) * stride + x]) : 0;
    uint32_t c = has_c ? static_cast<uint32_t>(mvs[(y - 1) * stride + x + width]) : 0;
    if (!has_c) {
        has_c = searchAvailable(available, x - 1, y - 1);
        c = has_c ? static_cast<uint32_t>(mvs[(y - 1) * stride + x - 1]) : 0;
    }
    bool ref_a = has_a && h264_mv_ref(a) == static_cast<int>(ref);
    bool ref_b = has_b && h264_mv_ref(b) == static_cast<int>(ref);
    bool ref_c = has_c && h264_mv_ref(c) == static_cast<int>(ref);
    uint32_t result;
    if (ref_a + ref_b + ref_c == 1) {
        result = ref_a ? a : (ref_b ? b : c);
    } else if (shape == 4 && width == 2 && x == 0 && (ref_a || (!has_b && !has_c))) {
        result = a;
    } else if (shape == 4 && width == 2 && x > 0 && ref_c) {
        result = c;
    } else if (shape == 2 && width == 4 && y == 0 && ref_b) {
        result = b;
    } else if (shape == 2 && width == 4 && y > 0 && (ref_a || (!has_b && !has_c))) {
        result = a;
    } else if (!has_b && !has_c) {
        result = a;
    } else {
        return searchPack(searchMedian(h264_mv_x(a), h264_mv_x(b), h264_mv_x(c)),
                          searchMedian(h264_mv_y(a), h264_mv_y(b), h264_mv_y(c)));
    }
    return searchPack(h264_mv_x(result), h264_mv_y(result));
}

} // namespace

uint32_t h264_encoder_get_mv_predictor(const int32_t* mvs, int stride, unsigned ref, int x, int y,
                                       int width, int shape, unsigned available)
{
    return searchMvPredictor(mvs, stride, ref, x, y, width, shape, available);
}

uint32_t h264_encoder_get_mv_predictor_16x16(const int32_t* mvs, int stride, unsigned available)
{
    return searchMvPredictor(mvs, stride, 0, 0, 0, 4, 0, available);
}

uint32_t h264_encode_edge_clamp(const h264_encoder_slice* s, uint32_t mv)
{
    int x = searchClamp(s->mv_min[0], s->mv_max[0], h264_mv_x(mv));
    int y = searchClamp(s->mv_min[1], s->mv_max[1], h264_mv_y(mv));
    return h264_mv_pack(x, y, 0);
}

void h264_encode_search_start(h264_encoder_slice* s, h264_mb_decision* d)
{
    const h264_encoder_frame* f = s->frame;
    s->candidate_count = 0;
    int wx = 256;
    int wy = 128;
    if (f->has_pan && f->pan_search_wide) {
        wx = wy = 1024;
    }
    s->search_min[0] = static_cast<int16_t>(-wx);
    s->search_max[0] = static_cast<int16_t>(wx);
    s->search_min[1] = static_cast<int16_t>(-wy);
    s->search_max[1] = static_cast<int16_t>(wy);
    int lo_x = -76 - 64 * d->mb_x;
    int hi_x = 4 * f->aligned_width + 8 - 64 * d->mb_x;
    int lo_y = -76 - 64 * d->mb_y;
    int hi_y = 4 * f->aligned_height + 8 - 64 * d->mb_y;
    s->mv_min[0] = static_cast<int16_t>(searchClamp(-32768, 32767, lo_x));
    s->mv_max[0] = static_cast<int16_t>(searchClamp(-32768, 32767, hi_x));
    s->mv_min[1] = static_cast<int16_t>(searchClamp(-2048, 2047, lo_y));
    s->mv_max[1] = static_cast<int16_t>(searchClamp(-2048, 2047, hi_y));
    d->best_index = 0;
}

bool h264_encode_try_mv(h264_encoder_slice* s, h264_mb_decision* d, uint32_t mv)
{
    uint32_t e = h264_encode_edge_clamp(s, mv);
    h264_quadrant_sads q = h264_sad_16x16(searchRef(s, d, e), s->ref_surface->stride_y, s->src_y,
                                          s->src_stride, h264_mv_x(e) & 3, h264_mv_y(e) & 3);
    int index = s->candidate_count;
    h264_mv_candidate* c = searchCache(s, q.q, e);
    int cost = searchSum(c) + searchMvCost(s, e, d->pred_mv);
    if (cost < d->inter_cost) {
        searchTake(d, e, cost, c, index);
        return true;
    }
    return false;
}

int h264_encode_try_mv4(h264_encoder_slice* s, h264_mb_decision* d, uint32_t mvs[4])
{
    const uint8_t* refs[4];
    for (int k = 0; k < 4; ++k) {
        mvs[k] = searchWindowClamp(s, mvs[k]);
        refs[k] = searchRef(s, d, h264_encode_edge_clamp(s, mvs[k]));
    }
    int32_t out[16];
    h264_dispatch_table.sad_16x16_x4(refs, s->ref_surface->stride_y, s->src_y, s->src_stride, out);
    int improved = -1;
    int first = s->candidate_count;
    h264_mv_candidate* entries[4];
    for (int k = 0; k < 4; ++k) {
        entries[k] = searchCache(s, out + 4 * k, mvs[k]);
    }
    for (int k = 0; k < 4; ++k) {
        int sum = searchSum(entries[k]);
        if (sum >= d->inter_cost) {
            continue;
        }
        int cost = sum + searchMvCost(s, mvs[k], d->pred_mv);
        if (cost < d->inter_cost) {
            searchTake(d, mvs[k], cost, entries[k], first + k);
            improved = k;
        }
    }
    return improved;
}

void h264_encode_motion_search(h264_encoder_slice* s, h264_mb_decision* d)
{
    h264_encoder_frame* f = s->frame;
    h264_encoder* enc = s->encoder;
    h264_encoder_frame_info* info = h264_frame_info(f);
    const int lambda = s->lambda;
    const uint32_t skip = h264_mv_pack(static_cast<int16_t>(d->skip_mv & 0xFFFF),
                                       static_cast<int16_t>(d->skip_mv >> 16), 0);
    const int mb_index = d->mb_y * f->mb_width + d->mb_x;

    // 1: the P_Skip predictor.
    uint32_t skip_clamped = h264_encode_edge_clamp(s, skip);
    h264_quadrant_sads q =
        h264_sad_16x16(searchRef(s, d, skip_clamped), s->ref_surface->stride_y, s->src_y,
                       s->src_stride, h264_mv_x(skip_clamped) & 3, h264_mv_y(skip_clamped) & 3);
    h264_mv_candidate* skip_entry = searchCache(s, q.q, skip);
    const int skip_sum = searchSum(skip_entry);
    const int skip_largest = searchLargest(skip_entry);
    const int skip_biased = skip_sum - ((s->tune.skip_bias * lambda) >> 12);
    int32_t* history_cur = enc->mb_mvs_cur;
    auto finish = [&]() {
        d->type = H264_MB_TYPE_P16x16;
        if (history_cur) {
            history_cur[mb_index] = static_cast<int32_t>(d->mv);
        }
    };
    if (skip_largest < s->accept_threshold) {
        searchTake(d, skip, skip_biased, skip_entry, 0);
        finish();
        return;
    }
    d->mv = 0;
    d->inter_cost = kSearchUnset;
    d->best_index = 0;

    // 2: the candidate list.
    uint32_t list[12];
    int n = 0;
    list[n++] = 0;
    if (f->has_zoom) {
        float cx = 16.0f * d->mb_x + 8;
        float cy = 16.0f * d->mb_y + 8;
        int dx = static_cast<int>(
            std::lround((cx - f->zoom_cur_x) * f->zoom_scale_x + f->zoom_ref_x - cx));
        int dy = static_cast<int>(
            std::lround((cy - f->zoom_cur_y) * f->zoom_scale_y + f->zoom_ref_y - cy));
        if (dx >= -255 && dx <= 255 && dy >= -255 && dy <= 255) {
            list[n++] = h264_mv_pack(4 * dx, 4 * dy, 0);
        }
    } else if (f->has_pan) {
        list[n++] = h264_mv_pack(4 * f->pan_x, 4 * f->pan_y, 0);
    }
    list[n++] = skip;
    list[n++] = h264_mv_pack(static_cast<int16_t>(d->pred_mv & 0xFFFF),
                             static_cast<int16_t>(d->pred_mv >> 16), 0);
    const int stride = info->mv_stride;
    const int32_t* mvs = info->mvs + 4 * d->mb_y * stride + 4 * d->mb_x;
    if (d->mb_x > 0) {
        list[n++] = static_cast<uint32_t>(mvs[-4]) & 0x0FFFFFFF;
    }
    if (d->mb_y > 0) {
        list[n++] = static_cast<uint32_t>(mvs[-stride]) & 0x0FFFFFFF;
    }
    const int32_t* history = enc->mb_mvs_prev;
    if (history) {
        int scale = f->ref_distance_scale ? f->ref_distance_scale : 256;
        auto add_history = [&](int index, int want) {
            uint32_t v = static_cast<uint32_t>(history[index]);
            int x = h264_mv_x(v);
            int y = h264_mv_y(v);
            int limit = s->tune.temporal_mv_limit;
            bool take = want == 0 || (want == 1 && x > limit) || (want == 2 && x < -limit) ||
                        (want == 3 && y > limit) || (want == 4 && y < -limit);
            if (take && n < 12) {
                list[n++] = h264_mv_pack(searchScaleHistory(x, scale),
                                         searchClamp(-2048, 2047, searchScaleHistory(y, scale)), 0);
            }
        };
        const int w = f->mb_width;
        add_history(mb_index, 0);
        // Right, left, lower and upper neighbours whose motion points at this macroblock.
        if (d->mb_x + 1 < w) {
            add_history(mb_index + 1, 1);
        }
        if (d->mb_x > 0) {
            add_history(mb_index - 1, 2);
        }
        if (d->mb_y + 1 < f->mb_height) {
            add_history(mb_index + w, 3);
        }
        if (d->mb_y > 0) {
            add_history(mb_index - w, 4);
        }
    }

    // 3: whole samples, duplicates dropped.
    uint64_t seen = 0;
    bool skip_full = (h264_mv_x(skip) & 3) == 0 && (h264_mv_y(skip) & 3) == 0;
    if (skip_full) {
        seen |= 1ull << searchSetIndex(skip);
        searchTake(d, skip, skip_sum, skip_entry, 0);
    }
    uint32_t cand[6];
    uint32_t exact[6];
    int count = 0;
    for (int i = 0; i < n && count < 6; ++i) {
        uint32_t r = searchRound(list[i]);
        uint64_t bit = 1ull << searchSetIndex(r);
        if (seen & bit) {
            continue;
        }
        seen |= bit;
        exact[count] = list[i];
        cand[count++] = r;
    }

    // 4: evaluate.
    if (count == 0 && skip_largest < s->search_threshold) {
        searchTake(d, skip, skip_biased, skip_entry, 0);
        finish();
        return;
    }
    static const int16_t kPad[4][2] = {{4, 0}, {-4, 0}, {0, 4}, {0, -4}};
    for (int i = 0; count < 4; ++i) {
        exact[count] = cand[count] = h264_mv_pack(kPad[i][0], kPad[i][1], 0);
        ++count;
    }
    int first_batch = s->candidate_count;
    uint32_t batch[4] = {cand[0], cand[1], cand[2], cand[3]};
    int batch_win = h264_encode_try_mv4(s, d, batch);
    for (int i = 4; i < count; ++i) {
        h264_encode_try_mv(s, d, cand[i]);
    }
    bool best_from_batch = d->best_index >= first_batch && d->best_index < first_batch + 4;

    // 5: full-sample refinement.
    bool refined = false;
    int d2 = searchDistance2(d->mv, d->pred_mv);
    if (!(count == 4 && batch_win < 0 && d2 < 20)) {
        int step = d2 < 20 ? 4 : (d2 <= 99 ? 8 : 16);
        int dir = -1;
        static const int kDirs[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (;;) {
            uint32_t pts[4];
            for (int k = 0; k < 4; ++k) {
                pts[k] = searchAdd(d->mv, kDirs[k][0] * step, kDirs[k][1] * step);
            }
            if (dir >= 0) {
                int opposite = dir ^ 1;
                pts[opposite] =
                    searchAdd(d->mv, 3 * kDirs[dir][0] * step, 3 * kDirs[dir][1] * step);
            }
            int r = h264_encode_try_mv4(s, d, pts);
            if (r >= 0) {
                refined = true;
                dir = (dir >= 0 && r == (dir ^ 1)) ? dir : r;
                continue;
            }
            if (step > 4) {
                step >>= 1;
                dir = -1;
                continue;
            }
            break;
        }
    }

    // 6: the exact form of a rounded winner.
    if (!refined && best_from_batch) {
        uint32_t original = exact[d->best_index - first_batch];
        if (original != cand[d->best_index - first_batch]) {
            if (h264_encode_try_mv(s, d, original) && d->inter_cost < s->tune.search_stop_cost) {
                finish();
                return;
            }
        }
    }

    // 7: the skip predictor against the best.
    if (skip_biased < d->inter_cost) {
        searchTake(d, skip, skip_biased, skip_entry, 0);
    }
    if (d->inter_cost < s->tune.search_stop_cost) {
        finish();
        return;
    }

    // 8: quarter samples.
    uint64_t tried = 0;
    auto qindex = [](uint32_t mv) { return (h264_mv_x(mv) & 15) ^ ((h264_mv_y(mv) & 7) << 3); };
    tried |= 1ull << qindex(d->mv);
    for (bool improved = true; improved;) {
        improved = false;
        uint32_t centre = d->mv;
        static const int kSteps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (int k = 0; k < 4; ++k) {
            uint32_t p = h264_encode_edge_clamp(
                s, searchWindowClamp(s, searchAdd(centre, kSteps[k][0], kSteps[k][1])));
            uint64_t bit = 1ull << qindex(p);
            if (tried & bit) {
                continue;
            }
            tried |= bit;
            improved |= h264_encode_try_mv(s, d, p);
        }
    }
    finish();
}

void h264_encode_partition_search(h264_encoder_slice* s, h264_mb_decision* d)
{
    const int entries =
        s->candidate_count < H264_CANDIDATE_CACHE ? s->candidate_count : H264_CANDIDATE_CACHE;
    const h264_mv_candidate* cache = s->candidates;
    // The smallest quadrant SADs and half sums (top, bottom, left, right) over the cache, in
    // 32-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    __m128i quad_min = _mm_set1_epi32(65535);
    __m128i half_min = _mm_set1_epi32(0x7FFFFFFF);
    for (int i = 0; i < entries; ++i) {
        __m128i q = _mm_unpacklo_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cache[i].sad)), zero);
        __m128i h = _mm_add_epi32(_mm_shuffle_epi32(q, _MM_SHUFFLE(1, 0, 2, 0)),
                                  _mm_shuffle_epi32(q, _MM_SHUFFLE(3, 2, 3, 1)));
        quad_min = searchMin32(quad_min, q);
        half_min = searchMin32(half_min, h);
    }
    alignas(16) int quad[4];
    alignas(16) int half[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(quad), quad_min);
    _mm_store_si128(reinterpret_cast<__m128i*>(half), half_min);
    const int lambda = s->lambda;
    int cost8x8 = quad[0] + quad[1] + quad[2] + quad[3] + ((s->tune.search_tune_a * lambda) >> 8);
    int penalty = (s->tune.search_tune_b * lambda) >> 8;
    int cost16x8 = half[0] + half[1] + penalty;
    int cost8x16 = half[2] + half[3] + penalty;
    int type;
    if (cost8x8 < d->inter_cost && cost8x8 < cost16x8 && cost8x8 < cost8x16) {
        type = 4;
    } else if (cost8x16 < d->inter_cost && cost8x16 < cost16x8) {
        type = 3;
    } else if (cost16x8 < d->inter_cost) {
        type = 2;
    } else {
        return;
    }
    h264_encoder_frame_info* info = h264_frame_info(s->frame);
    const int stride = info->mv_stride;
    int32_t* mvs = info->mvs + 4 * d->mb_y * stride + 4 * d->mb_x;
    const h264_partition_layout& layout = h264_partition_layouts[type];
    const h264_mv_candidate* best = &cache[d->best_index % H264_CANDIDATE_CACHE];
    const int slack = lambda >> 7;
    int total = 0;
    int largest = 0;
    uint32_t chosen[4];
    for (int p = 0; p < layout.count; ++p) {
        const uint8_t* r = layout.rect[p];
        int bx = r[0] >> 2;
        int by = r[1] >> 2;
        int bw = r[2] >> 2;
        int bh = r[3] >> 2;
        // The partition's quadrants: one (8x8) or two (16x8, 8x16). A single one is also taken
        // as the second, masked to zero, so that the SAD over the cache has no loop or branch.
        unsigned mask = 0;
        int first = -1;
        int second = -1;
        for (int qy = r[1] >> 3; qy < (r[1] + r[3]) >> 3; ++qy) {
            for (int qx = r[0] >> 3; qx < (r[0] + r[2]) >> 3; ++qx) {
                int k = 2 * qy + qx;
                mask |= 1u << k;
                (first < 0 ? first : second) = k;
            }
        }
        const unsigned second_mask = second < 0 ? 0u : 0xFFFFu;
        second = second < 0 ? first : second;
        auto part_sad = [first, second, second_mask](const h264_mv_candidate* e) {
            return static_cast<int>(e->sad[first] + (e->sad[second] & second_mask));
        };
        int shape = type == 2 ? 2 : (type == 3 ? 4 : 0);
        uint32_t pred =
            h264_encoder_get_mv_predictor(mvs, stride, 0, bx, by, bw, shape, d->neighbours);
        int limit = part_sad(best) + slack;
        const h264_mv_candidate* pick = best;
        int pick_cost = part_sad(best) + searchMvCost(s, best->mv, pred);
        for (int i = 0; i < entries; ++i) {
            int sad = part_sad(&cache[i]);
            if (sad >= limit) {
                continue;
            }
            int cost = sad + searchMvCost(s, cache[i].mv, pred);
            if (cost < pick_cost) {
                pick_cost = cost;
                pick = &cache[i];
            }
        }
        chosen[p] = pick->mv;
        total += pick_cost;
        for (int k = 0; k < 4; ++k) {
            if ((mask & (1u << k)) && pick->sad[k] > largest) {
                largest = pick->sad[k];
            }
        }
        for (int y = by; y < by + bh; ++y) {
            for (int x = bx; x < bx + bw; ++x) {
                mvs[y * stride + x] = static_cast<int32_t>(pick->mv);
            }
        }
    }
    int p = type == 4 ? s->tune.search_tune_c : s->tune.search_tune_d;
    total += (p * lambda) >> 8;
    if (d->inter_cost >= total) {
        d->type = static_cast<uint8_t>(type);
        d->inter_cost = total;
        d->inter_distortion = largest;
        for (int i = 0; i < layout.count; ++i) {
            d->part_mv[i] = chosen[i];
        }
    }
}
