// Vector luma interpolation: eight samples per step, half samples in 16-bit lanes and the centre
// position in 32-bit lanes (its sums exceed 16 bits), averages as rounded byte averages.
#include "media/video/h264/ippi_h264_internal.h"

#include <smmintrin.h>

namespace {

inline __m128i ipp_load8_epi16(const Ipp8u* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
}

// (a + f) - 5 (b + e) + 20 (c + d) on 16-bit lanes.
inline __m128i ipp_tap16(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f)
{
    __m128i cd = _mm_add_epi16(c, d);
    __m128i be = _mm_add_epi16(b, e);
    __m128i r = _mm_add_epi16(a, f);
    r = _mm_add_epi16(r, _mm_add_epi16(_mm_slli_epi16(cd, 4), _mm_slli_epi16(cd, 2)));
    return _mm_sub_epi16(r, _mm_add_epi16(_mm_slli_epi16(be, 2), be));
}

inline __m128i ipp_tap32(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f)
{
    __m128i cd = _mm_add_epi32(c, d);
    __m128i be = _mm_add_epi32(b, e);
    __m128i r = _mm_add_epi32(a, f);
    r = _mm_add_epi32(r, _mm_add_epi32(_mm_slli_epi32(cd, 4), _mm_slli_epi32(cd, 2)));
    return _mm_sub_epi32(r, _mm_add_epi32(_mm_slli_epi32(be, 2), be));
}

__attribute__((target("sse4.1"))) inline __m128i ipp_b1_row(const Ipp8u* p)
{
    return ipp_tap16(ipp_load8_epi16(p - 2), ipp_load8_epi16(p - 1), ipp_load8_epi16(p),
                     ipp_load8_epi16(p + 1), ipp_load8_epi16(p + 2), ipp_load8_epi16(p + 3));
}

inline __m128i ipp_round5(__m128i sums)
{
    __m128i r = _mm_srai_epi16(_mm_add_epi16(sums, _mm_set1_epi16(16)), 5);
    return _mm_packus_epi16(r, r); // eight bytes in the low half
}

__attribute__((target("sse4.1"))) __m128i ipp_b_row(const Ipp8u* p)
{
    return ipp_round5(ipp_b1_row(p));
}

__attribute__((target("sse4.1"))) __m128i ipp_h_row(const Ipp8u* p, int s)
{
    return ipp_round5(ipp_tap16(ipp_load8_epi16(p - 2 * s), ipp_load8_epi16(p - s),
                                ipp_load8_epi16(p), ipp_load8_epi16(p + s),
                                ipp_load8_epi16(p + 2 * s), ipp_load8_epi16(p + 3 * s)));
}

__attribute__((target("sse4.1"))) __m128i ipp_j_row(const Ipp8u* p, int s)
{
    __m128i rows[6];
    for (int k = 0; k < 6; ++k) {
        rows[k] = ipp_b1_row(p + (k - 2) * s);
    }
    __m128i lo[6];
    __m128i hi[6];
    for (int k = 0; k < 6; ++k) {
        lo[k] = _mm_cvtepi16_epi32(rows[k]);
        hi[k] = _mm_cvtepi16_epi32(_mm_srli_si128(rows[k], 8));
    }
    const __m128i round = _mm_set1_epi32(512);
    __m128i a = _mm_srai_epi32(
        _mm_add_epi32(ipp_tap32(lo[0], lo[1], lo[2], lo[3], lo[4], lo[5]), round), 10);
    __m128i b = _mm_srai_epi32(
        _mm_add_epi32(ipp_tap32(hi[0], hi[1], hi[2], hi[3], hi[4], hi[5]), round), 10);
    __m128i w = _mm_packs_epi32(a, b);
    return _mm_packus_epi16(w, w);
}

inline __m128i ipp_g_row(const Ipp8u* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

} // namespace

__attribute__((target("sse4.1"))) void ipp_h264_interpolate_luma_sse41(const Ipp8u* src, int s,
                                                                       Ipp8u* dst, int dst_step,
                                                                       int dx, int dy, int width,
                                                                       int height)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 8) {
            const Ipp8u* g = src + y * s + x;
            __m128i v;
            switch (dx + 4 * dy) {
            case 0:
                v = ipp_g_row(g);
                break;
            case 1:
                v = _mm_avg_epu8(ipp_g_row(g), ipp_b_row(g));
                break;
            case 2:
                v = ipp_b_row(g);
                break;
            case 3:
                v = _mm_avg_epu8(ipp_g_row(g + 1), ipp_b_row(g));
                break;
            case 4:
                v = _mm_avg_epu8(ipp_g_row(g), ipp_h_row(g, s));
                break;
            case 5:
                v = _mm_avg_epu8(ipp_b_row(g), ipp_h_row(g, s));
                break;
            case 6:
                v = _mm_avg_epu8(ipp_b_row(g), ipp_j_row(g, s));
                break;
            case 7:
                v = _mm_avg_epu8(ipp_b_row(g), ipp_h_row(g + 1, s));
                break;
            case 8:
                v = ipp_h_row(g, s);
                break;
            case 9:
                v = _mm_avg_epu8(ipp_h_row(g, s), ipp_j_row(g, s));
                break;
            case 10:
                v = ipp_j_row(g, s);
                break;
            case 11:
                v = _mm_avg_epu8(ipp_j_row(g, s), ipp_h_row(g + 1, s));
                break;
            case 12:
                v = _mm_avg_epu8(ipp_g_row(g + s), ipp_h_row(g, s));
                break;
            case 13:
                v = _mm_avg_epu8(ipp_h_row(g, s), ipp_b_row(g + s));
                break;
            case 14:
                v = _mm_avg_epu8(ipp_j_row(g, s), ipp_b_row(g + s));
                break;
            default:
                v = _mm_avg_epu8(ipp_h_row(g + 1, s), ipp_b_row(g + s));
                break;
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * dst_step + x), v);
        }
    }
}
