// SSE2 forms of the luma interpolation steps: six-tap sums of half samples in 16-bit lanes, the
// centre position's second pass in 32-bit lanes, rounded byte averages (a whole 16-wide row in
// one register).
#include "media/video/h264/h264_luma_internal.h"

#include <emmintrin.h>

namespace {

inline __m128i h264_widen8(const uint8_t* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
}

// (a + f) - 5 (b + e) + 20 (c + d); fits 16 bits for 8-bit samples.
inline __m128i h264_tap16(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f)
{
    __m128i cd = _mm_add_epi16(c, d);
    __m128i be = _mm_add_epi16(b, e);
    __m128i r = _mm_add_epi16(_mm_add_epi16(a, f),
                              _mm_add_epi16(_mm_slli_epi16(cd, 4), _mm_slli_epi16(cd, 2)));
    return _mm_sub_epi16(r, _mm_add_epi16(_mm_slli_epi16(be, 2), be));
}

inline __m128i h264_tap32(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f)
{
    __m128i cd = _mm_add_epi32(c, d);
    __m128i be = _mm_add_epi32(b, e);
    __m128i r = _mm_add_epi32(_mm_add_epi32(a, f),
                              _mm_add_epi32(_mm_slli_epi32(cd, 4), _mm_slli_epi32(cd, 2)));
    return _mm_sub_epi32(r, _mm_add_epi32(_mm_slli_epi32(be, 2), be));
}

inline __m128i h264_hsum8(const uint8_t* p)
{
    return h264_tap16(h264_widen8(p - 2), h264_widen8(p - 1), h264_widen8(p), h264_widen8(p + 1),
                      h264_widen8(p + 2), h264_widen8(p + 3));
}

inline void h264_store_rounded5(uint8_t* dst, __m128i sums)
{
    __m128i r = _mm_srai_epi16(_mm_add_epi16(sums, _mm_set1_epi16(16)), 5);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(r, r));
}

inline __m128i h264_sign_extend_lo(__m128i v)
{
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

inline __m128i h264_sign_extend_hi(__m128i v)
{
    return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}

} // namespace

void h264_luma_b_sse2(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; x += 8) {
            h264_store_rounded5(dst + y * dst_stride + x, h264_hsum8(src + y * stride + x));
        }
    }
}

void h264_luma_h_sse2(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h)
{
    for (int x = 0; x < w; x += 8) {
        const uint8_t* p = src + x;
        __m128i r0 = h264_widen8(p - 2 * stride);
        __m128i r1 = h264_widen8(p - stride);
        __m128i r2 = h264_widen8(p);
        __m128i r3 = h264_widen8(p + stride);
        __m128i r4 = h264_widen8(p + 2 * stride);
        for (int y = 0; y < h; ++y) {
            __m128i r5 = h264_widen8(p + (y + 3) * stride);
            h264_store_rounded5(dst + y * dst_stride + x, h264_tap16(r0, r1, r2, r3, r4, r5));
            r0 = r1;
            r1 = r2;
            r2 = r3;
            r3 = r4;
            r4 = r5;
        }
    }
}

void h264_luma_j_sse2(const uint8_t* src, int stride, int16_t* sums, uint8_t* dst, int dst_stride,
                      int w, int h)
{
    for (int r = 0; r < h + 5; ++r) {
        for (int x = 0; x < w; x += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + r * H264_LUMA_TILE + x),
                             h264_hsum8(src + (r - 2) * stride + x));
        }
    }
    const __m128i round = _mm_set1_epi32(512);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; x += 8) {
            __m128i s[6];
            for (int k = 0; k < 6; ++k) {
                s[k] = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(sums + (y + k) * H264_LUMA_TILE + x));
            }
            __m128i lo = h264_tap32(h264_sign_extend_lo(s[0]), h264_sign_extend_lo(s[1]),
                                    h264_sign_extend_lo(s[2]), h264_sign_extend_lo(s[3]),
                                    h264_sign_extend_lo(s[4]), h264_sign_extend_lo(s[5]));
            __m128i hi = h264_tap32(h264_sign_extend_hi(s[0]), h264_sign_extend_hi(s[1]),
                                    h264_sign_extend_hi(s[2]), h264_sign_extend_hi(s[3]),
                                    h264_sign_extend_hi(s[4]), h264_sign_extend_hi(s[5]));
            lo = _mm_srai_epi32(_mm_add_epi32(lo, round), 10);
            hi = _mm_srai_epi32(_mm_add_epi32(hi, round), 10);
            __m128i words = _mm_packs_epi32(lo, hi);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * dst_stride + x),
                             _mm_packus_epi16(words, words));
        }
    }
}

void h264_average_block_sse2(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride,
                             uint8_t* dst, int dst_stride, int w, int h)
{
    if (w == 16) {
        for (int y = 0; y < h; ++y) {
            __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + y * a_stride));
            __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + y * b_stride));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * dst_stride),
                             _mm_avg_epu8(va, vb));
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; x += 8) {
            __m128i va = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + y * a_stride + x));
            __m128i vb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + y * b_stride + x));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * dst_stride + x),
                             _mm_avg_epu8(va, vb));
        }
    }
}

void h264_average_block_intermediate_sse2(const uint8_t* a, int a_stride, const int16_t* sums,
                                          int sums_stride, uint8_t* dst, int dst_stride, int w,
                                          int h)
{
    const __m128i sixteen = _mm_set1_epi16(16);
    if (w == 16) {
        for (int y = 0; y < h; ++y) {
            const int16_t* row = sums + y * sums_stride;
            __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
            __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8));
            __m128i b = _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(r0, sixteen), 5),
                                         _mm_srai_epi16(_mm_add_epi16(r1, sixteen), 5));
            __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + y * a_stride));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * dst_stride), _mm_avg_epu8(va, b));
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; x += 8) {
            __m128i s =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + y * sums_stride + x));
            __m128i r = _mm_srai_epi16(_mm_add_epi16(s, sixteen), 5);
            __m128i b = _mm_packus_epi16(r, r);
            __m128i va = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + y * a_stride + x));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * dst_stride + x),
                             _mm_avg_epu8(va, b));
        }
    }
}
