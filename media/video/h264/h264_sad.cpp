// SAD kernels of the motion search and mode decision. The vector forms (SSE2 byte SADs and
// rounded byte averages) and their plain twins give identical sums.
#include "media/video/h264/h264_prediction.h"

#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

namespace {

inline int h264_row4(const uint8_t* p)
{
    int row;
    std::memcpy(&row, p, 4);
    return row;
}

int h264_sad_plain(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride, int w, int h)
{
    int sad = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            sad += std::abs(a[y * a_stride + x] - b[y * b_stride + x]);
        }
    }
    return sad;
}

inline __m128i h264_row16(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The sub-sample step between a and its neighbour b for a quarter fraction.
template <int FRAC> inline __m128i h264_step(__m128i a, __m128i b)
{
    if (FRAC == 0) {
        return a;
    } else if (FRAC == 1) {
        return _mm_avg_epu8(a, _mm_avg_epu8(a, b));
    } else if (FRAC == 2) {
        return _mm_avg_epu8(a, b);
    }
    return _mm_avg_epu8(b, _mm_avg_epu8(b, a));
}

inline int h264_avg(int a, int b)
{
    return (a + b + 1) >> 1;
}

inline int h264_step_scalar(int frac, int a, int b)
{
    switch (frac) {
    case 0:
        return a;
    case 1:
        return h264_avg(a, h264_avg(a, b));
    case 2:
        return h264_avg(a, b);
    default:
        return h264_avg(b, h264_avg(b, a));
    }
}

template <int XF> inline __m128i h264_hrow(const uint8_t* p)
{
    return XF == 0 ? h264_row16(p) : h264_step<XF>(h264_row16(p), h264_row16(p + 1));
}

template <int XF, int YF>
h264_quadrant_sads h264_sad_16x16_kernel(const uint8_t* ref, int ref_stride, const uint8_t* cur,
                                         int cur_stride)
{
    __m128i upper = _mm_setzero_si128();
    __m128i lower = _mm_setzero_si128();
    __m128i row = h264_hrow<XF>(ref);
    // Unrolled: the loop's exit and the half it adds to mispredict as the kernels follow one
    // another in the search.
#pragma GCC unroll 16
    for (int y = 0; y < 16; ++y) {
        __m128i r = row;
        if (YF != 0) {
            __m128i next = h264_hrow<XF>(ref + (y + 1) * ref_stride);
            r = h264_step<YF>(row, next);
            row = next;
        } else if (y < 15) {
            row = h264_hrow<XF>(ref + (y + 1) * ref_stride);
        }
        __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(cur + y * cur_stride));
        __m128i s = _mm_sad_epu8(r, c);
        if (y < 8) {
            upper = _mm_add_epi64(upper, s);
        } else {
            lower = _mm_add_epi64(lower, s);
        }
    }
    h264_quadrant_sads out;
    out.q[0] = _mm_cvtsi128_si32(lower);
    out.q[1] = _mm_cvtsi128_si32(_mm_srli_si128(lower, 8));
    out.q[2] = _mm_cvtsi128_si32(upper);
    out.q[3] = _mm_cvtsi128_si32(_mm_srli_si128(upper, 8));
    return out;
}

// Quadrant index in lower-left, lower-right, upper-left, upper-right order.
inline int h264_quadrant(int x, int y)
{
    return (y < 8 ? 2 : 0) + (x < 8 ? 0 : 1);
}

} // namespace

const h264_sad_16x16_xy_fn h264_sad_16x16_xy[16] = {
    h264_sad_16x16_kernel<0, 0>, h264_sad_16x16_kernel<1, 0>, h264_sad_16x16_kernel<2, 0>,
    h264_sad_16x16_kernel<3, 0>, h264_sad_16x16_kernel<0, 1>, h264_sad_16x16_kernel<1, 1>,
    h264_sad_16x16_kernel<2, 1>, h264_sad_16x16_kernel<3, 1>, h264_sad_16x16_kernel<0, 2>,
    h264_sad_16x16_kernel<1, 2>, h264_sad_16x16_kernel<2, 2>, h264_sad_16x16_kernel<3, 2>,
    h264_sad_16x16_kernel<0, 3>, h264_sad_16x16_kernel<1, 3>, h264_sad_16x16_kernel<2, 3>,
    h264_sad_16x16_kernel<3, 3>};

int h264_sad_4x4(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride)
{
    // The four 4-byte rows of each block in one register.
    __m128i ra = _mm_setr_epi32(h264_row4(a), h264_row4(a + a_stride), h264_row4(a + 2 * a_stride),
                                h264_row4(a + 3 * a_stride));
    __m128i rb = _mm_setr_epi32(h264_row4(b), h264_row4(b + b_stride), h264_row4(b + 2 * b_stride),
                                h264_row4(b + 3 * b_stride));
    __m128i sad = _mm_sad_epu8(ra, rb);
    return _mm_cvtsi128_si32(sad) + _mm_cvtsi128_si32(_mm_srli_si128(sad, 8));
}

int h264_sad_4x4_scalar(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride)
{
    return h264_sad_plain(a, a_stride, b, b_stride, 4, 4);
}

int h264_sad_8x8(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride)
{
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 8; y += 2) {
        __m128i ra = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + y * a_stride)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + (y + 1) * a_stride)));
        __m128i rb = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + y * b_stride)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + (y + 1) * b_stride)));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(ra, rb));
    }
    return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
}

int h264_sad_8x8_scalar(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride)
{
    return h264_sad_plain(a, a_stride, b, b_stride, 8, 8);
}

void h264_intra16_sads(const uint8_t* mb, int stride, int left, int top, const uint8_t* src,
                       int src_stride, int sads[3])
{
    // Each source row is loaded once for the three modes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i above = top ? h264_row16(mb - stride) : _mm_set1_epi8(static_cast<char>(128));
    int sum_top = 0;
    if (top) {
        __m128i t = _mm_sad_epu8(above, zero);
        sum_top = _mm_cvtsi128_si32(t) + _mm_cvtsi128_si32(_mm_srli_si128(t, 8));
    }
    int sum_left = 0;
    if (left) {
        for (int y = 0; y < 16; ++y) {
            sum_left += mb[y * stride - 1];
        }
    }
    const __m128i dc = _mm_set1_epi8(static_cast<char>(h264_i16_dc(sum_top, sum_left, top, left)));
    __m128i vertical = zero;
    __m128i horizontal = zero;
    __m128i flat = zero;
    for (int y = 0; y < 16; ++y) {
        __m128i row = h264_row16(src + y * src_stride);
        __m128i l = _mm_set1_epi8(static_cast<char>(left ? mb[y * stride - 1] : 128));
        vertical = _mm_add_epi64(vertical, _mm_sad_epu8(above, row));
        horizontal = _mm_add_epi64(horizontal, _mm_sad_epu8(l, row));
        flat = _mm_add_epi64(flat, _mm_sad_epu8(dc, row));
    }
    sads[0] = _mm_cvtsi128_si32(vertical) + _mm_cvtsi128_si32(_mm_srli_si128(vertical, 8));
    sads[1] = _mm_cvtsi128_si32(horizontal) + _mm_cvtsi128_si32(_mm_srli_si128(horizontal, 8));
    sads[2] = _mm_cvtsi128_si32(flat) + _mm_cvtsi128_si32(_mm_srli_si128(flat, 8));
}

int h264_intra16_sad(const uint8_t* mb, int stride, int mode, int left, int top, const uint8_t* src,
                     int src_stride)
{
    int sads[3];
    h264_intra16_sads(mb, stride, left, top, src, src_stride, sads);
    return sads[mode == 0 || mode == 1 ? mode : 2];
}

int h264_intra16_sad_scalar(const uint8_t* mb, int stride, int mode, int left, int top,
                            const uint8_t* src, int src_stride)
{
    // The prediction itself, made in a copy of the neighbourhood.
    uint8_t area[17 * 17];
    for (int y = 0; y < 17; ++y) {
        std::memcpy(area + 17 * y, mb + (y - 1) * stride - 1, 17);
    }
    h264_predict_i16(area + 17 + 1, 17, mode, left, top, 0);
    return h264_sad_plain(area + 17 + 1, 17, src, src_stride, 16, 16);
}

h264_quadrant_sads h264_sad_16x16(const uint8_t* ref, int ref_stride, const uint8_t* cur,
                                  int16_t cur_stride, int xfrac, int yfrac)
{
    return h264_sad_16x16_xy[(xfrac & 3) + 4 * (yfrac & 3)](ref, ref_stride, cur, cur_stride);
}

h264_quadrant_sads h264_sad_16x16_scalar(const uint8_t* ref, int ref_stride, const uint8_t* cur,
                                         int16_t cur_stride, int xfrac, int yfrac)
{
    h264_quadrant_sads out = {{0, 0, 0, 0}};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint8_t* r = ref + y * ref_stride + x;
            // Neighbours are read only when a fraction asks for them.
            auto row = [&](const uint8_t* p) {
                return xfrac ? h264_step_scalar(xfrac, p[0], p[1]) : p[0];
            };
            int v = yfrac ? h264_step_scalar(yfrac, row(r), row(r + ref_stride)) : row(r);
            out.q[h264_quadrant(x, y)] += std::abs(v - cur[y * cur_stride + x]);
        }
    }
    return out;
}

void h264_sad_16x16_x4(const uint8_t* const refs[4], int ref_stride, const uint8_t* cur,
                       int cur_stride, int32_t out[16])
{
    __m128i upper[4];
    __m128i lower[4];
    for (int k = 0; k < 4; ++k) {
        upper[k] = lower[k] = _mm_setzero_si128();
    }
    for (int y = 0; y < 16; ++y) {
        __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(cur + y * cur_stride));
        for (int k = 0; k < 4; ++k) {
            __m128i s = _mm_sad_epu8(h264_row16(refs[k] + y * ref_stride), c);
            if (y < 8) {
                upper[k] = _mm_add_epi64(upper[k], s);
            } else {
                lower[k] = _mm_add_epi64(lower[k], s);
            }
        }
    }
    for (int k = 0; k < 4; ++k) {
        out[4 * k + 0] = _mm_cvtsi128_si32(lower[k]);
        out[4 * k + 1] = _mm_cvtsi128_si32(_mm_srli_si128(lower[k], 8));
        out[4 * k + 2] = _mm_cvtsi128_si32(upper[k]);
        out[4 * k + 3] = _mm_cvtsi128_si32(_mm_srli_si128(upper[k], 8));
    }
}

namespace {

// Row y of two candidates, one in each 128-bit half.
__attribute__((target("avx2"))) inline __m256i h264_row16_pair(const uint8_t* a, const uint8_t* b,
                                                               int stride, int y)
{
    __m256i r =
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + y * stride)));
    return _mm256_inserti128_si256(
        r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + y * stride)), 1);
}

} // namespace

// Two candidates a register: the row of one in each 128-bit half, the source row in both.
// vpsadbw's four sums are then the left and right halves of the two candidates' rows.
__attribute__((target("avx2"))) void h264_sad_16x16_x4_avx2(const uint8_t* const refs[4],
                                                            int ref_stride, const uint8_t* cur,
                                                            int cur_stride, int32_t out[16])
{
    __m256i sums[2][2]; // [upper, lower][candidates 0-1, 2-3]
    for (int band = 0; band < 2; ++band) {
        __m256i s01 = _mm256_setzero_si256();
        __m256i s23 = _mm256_setzero_si256();
        for (int y = 8 * band; y < 8 * band + 8; ++y) {
            __m256i c = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i*>(cur + y * cur_stride)));
            s01 = _mm256_add_epi64(
                s01, _mm256_sad_epu8(h264_row16_pair(refs[0], refs[1], ref_stride, y), c));
            s23 = _mm256_add_epi64(
                s23, _mm256_sad_epu8(h264_row16_pair(refs[2], refs[3], ref_stride, y), c));
        }
        sums[band][0] = s01;
        sums[band][1] = s23;
    }
    for (int h = 0; h < 2; ++h) {
        alignas(32) int64_t upper[4];
        alignas(32) int64_t lower[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(upper), sums[0][h]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lower), sums[1][h]);
        for (int k = 0; k < 2; ++k) {
            int32_t* q = out + 8 * h + 4 * k;
            q[0] = static_cast<int32_t>(lower[2 * k]);
            q[1] = static_cast<int32_t>(lower[2 * k + 1]);
            q[2] = static_cast<int32_t>(upper[2 * k]);
            q[3] = static_cast<int32_t>(upper[2 * k + 1]);
        }
    }
}

void h264_sad_16x16_x4_scalar(const uint8_t* const refs[4], int ref_stride, const uint8_t* cur,
                              int cur_stride, int32_t out[16])
{
    for (int k = 0; k < 4; ++k) {
        int32_t* q = out + 4 * k;
        q[0] = q[1] = q[2] = q[3] = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                q[h264_quadrant(x, y)] +=
                    std::abs(refs[k][y * ref_stride + x] - cur[y * cur_stride + x]);
            }
        }
    }
}
