// The polyphase scaler: a 4-tap Catmull-Rom cubic across and a 2-tap linear filter down, folded
// into one table of signed 8-bit weights per horizontal step, so that four output pixels are a
// byte gather, an unsigned-by-signed multiply-add per source row and one shift.
#include "media/video/scale/scale_internal.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>

namespace {

float s_baseCoefficients[SCALE_PHASES][4];
zv_media_once s_baseOnce;

// Indexed by bits 10..17 of the step; sets are never freed.
std::atomic<scale_set*> s_scaleSetCache[256];

void sfBuildBase()
{
    for (int phase = 0; phase < SCALE_PHASES; ++phase) {
        float t = phase / 64.0f;
        float t2 = t * t;
        float t3 = t2 * t;
        s_baseCoefficients[phase][0] = 0.5f * (-t3 + 2 * t2 - t);
        s_baseCoefficients[phase][1] = 0.5f * (3 * t3 - 5 * t2 + 2);
        s_baseCoefficients[phase][2] = 0.5f * (-3 * t3 + 4 * t2 + t);
        s_baseCoefficients[phase][3] = 0.5f * (t3 - t2);
    }
}

// Rounds the four weights c (in 1/64) to integers that add up to target: each correction step
// moves by one the tap that suffers least from it, the middle taps counting three quarters.
void sfQuantise(const double c[4], int target, int8_t out[4])
{
    int n[4];
    int sum = 0;
    for (int t = 0; t < 4; ++t) {
        double v = std::floor(c[t] * 64 + 0.5);
        n[t] = v < -128 ? -128 : v > 127 ? 127 : static_cast<int>(v);
        sum += n[t];
    }
    for (int step = 0; step < 4 && sum != target; ++step) {
        int dir = target > sum ? 1 : -1;
        int best = -1;
        double bestError = 0;
        for (int t = 0; t < 4; ++t) {
            int moved = n[t] + dir;
            if (moved < -128 || moved > 127) {
                continue;
            }
            double error = std::fabs(moved - 64 * c[t]);
            if (t == 1 || t == 2) {
                error *= 0.75;
            }
            if (best < 0 || error < bestError) {
                best = t;
                bestError = error;
            }
        }
        if (best < 0) {
            break;
        }
        n[best] += dir;
        sum += dir;
    }
    for (int t = 0; t < 4; ++t) {
        out[t] = static_cast<int8_t>(n[t]);
    }
}

void sfBuildSet(scale_set* set, int xx_fact)
{
    double fact = xx_fact / 65536.0;
    // One position per (phase, pixel) serves both the gather and the weights, so that they
    // agree on which source pixel a phase starts from.
    float pos[SCALE_PHASES][4];
    for (int q = 0; q < SCALE_PHASES; ++q) {
        for (int m = 0; m < 4; ++m) {
            pos[q][m] = static_cast<float>(m * fact + q / 64.0);
        }
        for (int k = 0; k < 16; ++k) {
            int io = static_cast<int>(pos[q][k >> 2]) + (k & 3);
            zv_media_assertf(io >= 0 && io < 16, "(io>=0)&&(io<16)");
            set->shuffles[q][k] = static_cast<uint8_t>(io);
        }
    }
    for (int v = 0; v < SCALE_PHASES; ++v) {
        double wv = v / 63.0;
        int target = static_cast<int>(wv * 64 + 0.5);
        for (int q = 0; q < SCALE_PHASES; ++q) {
            for (int m = 0; m < 4; ++m) {
                const float* base = get_base_coefficient(pos[q][m]);
                double c[4];
                for (int t = 0; t < 4; ++t) {
                    c[t] = base[t] * wv;
                }
                sfQuantise(c, target, &set->coefficients[v][q][4 * m]);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Plane kernel

// The 16 source bytes from base on; a window that leaves the row repeats the edge pixel, so
// that no pixel left of 0 or right of sw is ever read.
inline const uint8_t* sfWindow(const uint8_t* row, int base, int sw, uint8_t* scratch)
{
    if (base >= 0 && base + 16 <= sw) {
        return row + base;
    }
    // Both within 0..16: no base, however far out, makes a negative length.
    int from = base < 0 ? (base > -16 ? -base : 16) : 0;
    int to = sw - base < 16 ? sw - base : 16;
    if (from >= to) {
        std::memset(scratch, row[base < 0 ? 0 : sw - 1], 16);
        return scratch;
    }
    std::memset(scratch, row[0], static_cast<size_t>(from));
    std::memcpy(scratch + from, row + base + from, static_cast<size_t>(to - from));
    std::memset(scratch + to, row[sw - 1], static_cast<size_t>(16 - to));
    return scratch;
}

inline int sfClamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Where output row i or column j falls in the source (16.16, centres aligned).
inline int sfPosition(int step, int index)
{
    return (step >> 1) - 0x8000 + index * step;
}

// The first and last four columns: bilinear with clamped reads at the same source positions.
void sfEdgeColumns(const uint8_t* src, int sw, int sh, int sstride, uint8_t* d, int dw, int xstep,
                   int y)
{
    int r0 = sfClamp(y >> 16, 0, sh - 1);
    int r1 = r0 + 1 < sh ? r0 + 1 : sh - 1;
    int p = (y >> 10) & 63;
    const uint8_t* a = src + r0 * sstride;
    const uint8_t* b = src + r1 * sstride;
    int ranges[2][2] = {{0, dw < 4 ? dw : 4}, {dw - 4 > 0 ? dw - 4 : 0, dw}};
    for (const auto& range : ranges) {
        for (int j = range[0]; j < range[1]; ++j) {
            int x = sfPosition(xstep, j);
            int x0 = sfClamp(x >> 16, 0, sw - 1);
            int x1 = sfClamp((x >> 16) + 1, 0, sw - 1);
            int fx = x & 0xffff;
            int va = (a[x0] * (0x10000 - fx) + a[x1] * fx + 0x8000) >> 16;
            int vb = (b[x0] * (0x10000 - fx) + b[x1] * fx + 0x8000) >> 16;
            d[j] = static_cast<uint8_t>((va * (64 - p) + vb * p + 32) >> 6);
        }
    }
}

inline int16_t sfSat16(int v)
{
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Four pixels from the windows of two rows, step for step as the vector form computes them.
void sfGroupPlain(const uint8_t* wa, const uint8_t* wb, const uint8_t* shuffle, const int8_t* ca,
                  const int8_t* cb, uint8_t* out)
{
    for (int m = 0; m < 4; ++m) {
        int16_t half[2];
        for (int h = 0; h < 2; ++h) {
            int k = 4 * m + 2 * h;
            int16_t a = sfSat16(wa[shuffle[k]] * ca[k] + wa[shuffle[k + 1]] * ca[k + 1]);
            int16_t b = sfSat16(wb[shuffle[k]] * cb[k] + wb[shuffle[k + 1]] * cb[k + 1]);
            half[h] = static_cast<int16_t>(a + b);
        }
        int16_t sum = sfSat16(half[0] + half[1]);
        int v = static_cast<int16_t>(sum + 32) >> 6;
        out[m] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

struct SfRow
{
    const uint8_t* a;
    const uint8_t* b;
    const int8_t (*ca)[16];
    const int8_t (*cb)[16];
};

// The largest plane width the surfaces allow, in groups of four rounded up to steps of 8.
const int SF_MAX_GROUPS = (4096 + 7) / 4 + 2;

// What every row of a plane shares: where each group of four output pixels reads (its window's
// first byte, one left of its first source pixel) and at which phase. Columns [lo, hi) (steps
// of 8) read windows that lie inside the row, so they go without the edge checks.
struct SfPlan
{
    const scale_set* set;
    int sw;
    int xstep;
    int lo;
    int hi;
    int dwr;
    int32_t base[SF_MAX_GROUPS];
    uint8_t phase[SF_MAX_GROUPS];
};

void sfPlanColumns(SfPlan* plan)
{
    for (int k = 0; k < plan->dwr / 4; ++k) {
        int x = sfPosition(plan->xstep, 4 * k);
        plan->base[k] = (x >> 16) - 1;
        plan->phase[k] = static_cast<uint8_t>((x >> 10) & 63);
    }
    plan->lo = plan->dwr;
    plan->hi = plan->dwr;
    bool found = false;
    for (int j = 0; j < plan->dwr; j += 8) {
        bool inside = plan->base[j / 4] >= 0 && plan->base[j / 4 + 1] + 16 <= plan->sw;
        if (inside && !found) {
            plan->lo = j;
            found = true;
        }
        if (!inside && found) {
            plan->hi = j;
            return;
        }
    }
}

SfRow sfRowAt(const SfPlan& plan, const uint8_t* src, int sh, int sstride, int y)
{
    int p = (y >> 10) & 63;
    SfRow row;
    row.a = src + sfClamp(y >> 16, 0, sh - 1) * sstride;
    row.b = src + sfClamp((y >> 16) + 1, 0, sh - 1) * sstride;
    row.ca = plan.set->coefficients[63 - p];
    row.cb = plan.set->coefficients[p];
    return row;
}

// The steps all forms share. rowFn computes one output row, or two (second not null) that
// read the same two source rows, so that a form may gather their pixels once. Inlined into
// each form, so that the form's row function is inlined in turn.
template <typename Row>
__attribute__((always_inline)) inline void sfPlane(const uint8_t* src, int sw, int sh, int sstride,
                                                   uint8_t* dst, int dw, int dh, int dstride,
                                                   Row rowFn)
{
    SfPlan plan;
    plan.sw = sw;
    plan.xstep = (sw << 16) / dw;
    plan.set = create_scale_set(plan.xstep);
    plan.dwr = (dw + 7) & ~7;
    zv_media_assertf(plan.dwr <= dstride, "dwr<=ds");
    zv_media_assertf(plan.dwr / 4 <= SF_MAX_GROUPS, "dwr<=4096");
    sfPlanColumns(&plan);
    int ystep = (sh << 16) / dh;
    for (int i = 0; i < dh;) {
        int y = sfPosition(ystep, i);
        SfRow row = sfRowAt(plan, src, sh, sstride, y);
        uint8_t* d = dst + i * dstride;
        if (i + 1 < dh) {
            int y2 = sfPosition(ystep, i + 1);
            SfRow next = sfRowAt(plan, src, sh, sstride, y2);
            if (next.a == row.a && next.b == row.b) {
                rowFn(plan, row, d, &next, d + dstride);
                sfEdgeColumns(src, sw, sh, sstride, d, dw, plan.xstep, y);
                sfEdgeColumns(src, sw, sh, sstride, d + dstride, dw, plan.xstep, y2);
                i += 2;
                continue;
            }
        }
        rowFn(plan, row, d, nullptr, nullptr);
        sfEdgeColumns(src, sw, sh, sstride, d, dw, plan.xstep, y);
        ++i;
    }
}

// Tap pairs of four pixels from the windows of both rows, summed over the rows.
__attribute__((target("ssse3"))) inline __m128i sfTapsSsse3(const uint8_t* wa, const uint8_t* wb,
                                                            const uint8_t* shuffle,
                                                            const int8_t* ca, const int8_t* cb)
{
    __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle));
    __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wa)), order);
    __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wb)), order);
    return _mm_add_epi16(
        _mm_maddubs_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(ca))),
        _mm_maddubs_epi16(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb))));
}

__attribute__((target("ssse3"))) inline void sfStoreSsse3(__m128i g0, __m128i g1, uint8_t* out)
{
    __m128i sum = _mm_hadds_epi16(g0, g1);
    __m128i v = _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(32)), 6);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
}

// Copies of a row's ends with the edge pixel repeated beyond them, so that a window that leaves
// the row is a plain read (the bytes sfWindow would give). Rows narrower than 32 bytes use
// sfWindow itself.
struct SfEnds
{
    uint8_t left[48];
    uint8_t right[80];
};

void sfEndsOf(const uint8_t* row, int sw, SfEnds* ends)
{
    std::memset(ends->left, row[0], 16);
    std::memcpy(ends->left + 16, row, 32);
    std::memcpy(ends->right, row + sw - 32, 32);
    std::memset(ends->right + 32, row[sw - 1], 48);
}

inline const uint8_t* sfEndWindow(const uint8_t* row, const SfEnds& ends, int base, int sw,
                                  uint8_t* scratch)
{
    if (base < 0 && base >= -16) {
        return ends.left + 16 + base;
    }
    if (base + 16 > sw && base >= sw - 32 && base <= sw + 32) {
        return ends.right + (base - (sw - 32));
    }
    return sfWindow(row, base, sw, scratch);
}

__attribute__((target("ssse3"))) inline __m128i sfInsideSsse3(const SfPlan& plan, const SfRow& row,
                                                              int k)
{
    int q = plan.phase[k];
    return sfTapsSsse3(row.a + plan.base[k], row.b + plan.base[k], plan.set->shuffles[q], row.ca[q],
                       row.cb[q]);
}

// One group whose windows may leave the row; ends are null for rows narrower than 32 bytes.
__attribute__((target("ssse3"))) inline __m128i
sfEdgeGroupSsse3(const SfPlan& plan, const SfRow& row, const SfEnds* ea, const SfEnds* eb, int k)
{
    uint8_t scratchA[16];
    uint8_t scratchB[16];
    int base = plan.base[k];
    int q = plan.phase[k];
    const uint8_t* wa = ea != nullptr ? sfEndWindow(row.a, *ea, base, plan.sw, scratchA)
                                      : sfWindow(row.a, base, plan.sw, scratchA);
    const uint8_t* wb = eb != nullptr ? sfEndWindow(row.b, *eb, base, plan.sw, scratchB)
                                      : sfWindow(row.b, base, plan.sw, scratchB);
    return sfTapsSsse3(wa, wb, plan.set->shuffles[q], row.ca[q], row.cb[q]);
}

// Columns [from, to) (steps of 8) whose windows may leave the row.
__attribute__((target("ssse3"))) inline void
sfCheckedColumnsSsse3(const SfPlan& plan, const SfRow& row, int from, int to, uint8_t* d)
{
    if (from >= to) {
        return;
    }
    SfEnds ea;
    SfEnds eb;
    bool haveEnds = plan.sw >= 32;
    if (haveEnds) {
        sfEndsOf(row.a, plan.sw, &ea);
        sfEndsOf(row.b, plan.sw, &eb);
    }
    for (int j = from; j < to; j += 8) {
        int k = j / 4;
        sfStoreSsse3(
            sfEdgeGroupSsse3(plan, row, haveEnds ? &ea : nullptr, haveEnds ? &eb : nullptr, k),
            sfEdgeGroupSsse3(plan, row, haveEnds ? &ea : nullptr, haveEnds ? &eb : nullptr, k + 1),
            d + j);
    }
}

__attribute__((target("ssse3"))) inline void sfOneRowSsse3(const SfPlan& plan, const SfRow& row,
                                                           uint8_t* d)
{
    sfCheckedColumnsSsse3(plan, row, 0, plan.lo, d);
    for (int j = plan.lo; j < plan.hi; j += 8) {
        sfStoreSsse3(sfInsideSsse3(plan, row, j / 4), sfInsideSsse3(plan, row, j / 4 + 1), d + j);
    }
    sfCheckedColumnsSsse3(plan, row, plan.hi, plan.dwr, d);
}

__attribute__((target("ssse3"))) inline void
sfRowSsse3(const SfPlan& plan, const SfRow& row, uint8_t* d, const SfRow* second, uint8_t* d2)
{
    sfOneRowSsse3(plan, row, d);
    if (second != nullptr) {
        sfOneRowSsse3(plan, *second, d2);
    }
}

__attribute__((target("avx2"))) inline __m256i sfPairAvx2(const void* low, const void* high)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
        _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

// The gathered windows of groups kl and kh, one in each 128-bit lane (byte shuffles stay
// inside a lane), from both source rows.
struct SfGatherAvx2
{
    __m256i a;
    __m256i b;
    int ql;
    int qh;
};

__attribute__((target("avx2"))) inline SfGatherAvx2 sfGatherAvx2(const SfPlan& plan,
                                                                 const SfRow& row, int kl, int kh)
{
    SfGatherAvx2 g;
    g.ql = plan.phase[kl];
    g.qh = plan.phase[kh];
    __m256i order = sfPairAvx2(plan.set->shuffles[g.ql], plan.set->shuffles[g.qh]);
    g.a = _mm256_shuffle_epi8(sfPairAvx2(row.a + plan.base[kl], row.a + plan.base[kh]), order);
    g.b = _mm256_shuffle_epi8(sfPairAvx2(row.b + plan.base[kl], row.b + plan.base[kh]), order);
    return g;
}

// The tap pairs of a gather under one output row's weights.
__attribute__((target("avx2"))) inline __m256i sfWeighAvx2(const SfGatherAvx2& g, const SfRow& row)
{
    return _mm256_add_epi16(_mm256_maddubs_epi16(g.a, sfPairAvx2(row.ca[g.ql], row.ca[g.qh])),
                            _mm256_maddubs_epi16(g.b, sfPairAvx2(row.cb[g.ql], row.cb[g.qh])));
}

// Lanes hold groups 0 and 2, then 1 and 3: the pair sums come out as pixels 0-7 | 8-15.
__attribute__((target("avx2"))) inline void sfStoreAvx2(__m256i g02, __m256i g13, uint8_t* out)
{
    const __m256i round = _mm256_set1_epi16(32);
    __m256i v = _mm256_srai_epi16(_mm256_add_epi16(_mm256_hadds_epi16(g02, g13), round), 6);
    __m256i packed = _mm256_packus_epi16(v, v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8), _mm256_extracti128_si256(packed, 1));
}

// The SSSE3 row with its inner columns 16 at a time; two rows over the same source rows share
// their gathers.
__attribute__((target("avx2"))) inline void sfRowAvx2(const SfPlan& plan, const SfRow& row,
                                                      uint8_t* d, const SfRow* second, uint8_t* d2)
{
    int j = plan.lo;
    for (; j + 16 <= plan.hi; j += 16) {
        int k = j / 4;
        SfGatherAvx2 g02 = sfGatherAvx2(plan, row, k, k + 2);
        SfGatherAvx2 g13 = sfGatherAvx2(plan, row, k + 1, k + 3);
        sfStoreAvx2(sfWeighAvx2(g02, row), sfWeighAvx2(g13, row), d + j);
        if (second != nullptr) {
            sfStoreAvx2(sfWeighAvx2(g02, *second), sfWeighAvx2(g13, *second), d2 + j);
        }
    }
    for (int r = 0; r < (second != nullptr ? 2 : 1); ++r) {
        const SfRow& rr = r == 0 ? row : *second;
        uint8_t* out = r == 0 ? d : d2;
        sfCheckedColumnsSsse3(plan, rr, 0, plan.lo, out);
        for (int jj = j; jj < plan.hi; jj += 8) {
            sfStoreSsse3(sfInsideSsse3(plan, rr, jj / 4), sfInsideSsse3(plan, rr, jj / 4 + 1),
                         out + jj);
        }
        sfCheckedColumnsSsse3(plan, rr, plan.hi, plan.dwr, out);
    }
}

void sfOneRowPlain(const SfPlan& plan, const SfRow& row, uint8_t* d)
{
    for (int k = 0; k < plan.dwr / 4; ++k) {
        uint8_t scratchA[16];
        uint8_t scratchB[16];
        int q = plan.phase[k];
        sfGroupPlain(sfWindow(row.a, plan.base[k], plan.sw, scratchA),
                     sfWindow(row.b, plan.base[k], plan.sw, scratchB), plan.set->shuffles[q],
                     row.ca[q], row.cb[q], d + 4 * k);
    }
}

void sfRowPlain(const SfPlan& plan, const SfRow& row, uint8_t* d, const SfRow* second, uint8_t* d2)
{
    sfOneRowPlain(plan, row, d);
    if (second != nullptr) {
        sfOneRowPlain(plan, *second, d2);
    }
}

work_function_return_t sfWork(unsigned char* data, int data_length)
{
    return static_cast<work_function_return_t>(scale_fast_yuv420_async(data, data_length));
}

} // namespace

const float* get_base_coefficient(float x)
{
    zv_media_once_run(&s_baseOnce, sfBuildBase);
    return s_baseCoefficients[static_cast<int>(x * 64) & 63];
}

scale_set* create_scale_set(int xx_fact)
{
    zv_media_assertf(xx_fact >= (1 << 14), "xx_fact>=(1<<14)");
    zv_media_assertf(xx_fact < (1 << 17), "xx_fact<(1<<17)");
    std::atomic<scale_set*>& slot = s_scaleSetCache[(xx_fact >> 10) & 0xff];
    scale_set* set = slot.load(std::memory_order_acquire);
    if (set != nullptr) {
        return set;
    }
    // Two threads may build one slot at once. The first to publish serves every caller; the
    // other gives its copy back, which nothing else has seen (kept, it would be lost memory).
    set = static_cast<scale_set*>(zv_malloc(sizeof(scale_set), "zv_malloc"));
    zv_media_assertf(set != nullptr, "set");
    sfBuildSet(set, xx_fact);
    zv_barrier();
    scale_set* published = nullptr;
    if (!slot.compare_exchange_strong(published, set, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
        zv_free(set);
        return published;
    }
    return set;
}

void release_scale_set(scale_set* set)
{
    (void)set;
}

void scale_plane_fast_plain(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw,
                            int dh, int dstride)
{
    sfPlane(src, sw, sh, sstride, dst, dw, dh, dstride, sfRowPlain);
}

__attribute__((target("avx2"))) void scale_plane_fast_avx2(const uint8_t* src, int sw, int sh,
                                                           int sstride, uint8_t* dst, int dw,
                                                           int dh, int dstride)
{
    sfPlane(src, sw, sh, sstride, dst, dw, dh, dstride, sfRowAvx2);
}

__attribute__((target("ssse3"))) void scale_plane_fast_ssse3(const uint8_t* src, int sw, int sh,
                                                             int sstride, uint8_t* dst, int dw,
                                                             int dh, int dstride)
{
    sfPlane(src, sw, sh, sstride, dst, dw, dh, dstride, sfRowSsse3);
}

videosurface* scale_fast(videosurface* surf, int width, int height)
{
    if (width <= 0 || height <= 0 || surf->fmt != VIDEOSURFACE_PIXEL_FORMAT_YUV420 ||
        (surf->metadata.flags & VIDEOSURFACE_PRECISE_SCALING) != 0) {
        return nullptr;
    }
    unsigned xstep = (static_cast<unsigned>(surf->width) << 16) / static_cast<unsigned>(width);
    unsigned ystep = (static_cast<unsigned>(surf->height) << 16) / static_cast<unsigned>(height);
    if (xstep < 0x4000 || xstep > 0x1ffff || ystep < 0x4000 || ystep > 0x1ffff ||
        !scale_has_ssse3()) {
        return nullptr;
    }
    return scale_async_start(surf, width, height, sfWork);
}

int scale_fast_yuv420_async(unsigned char* data, int data_length)
{
    return scale_async_run(data, data_length, SCALE_JOB_FAST, scale_plane_fast);
}
