// AVX2 forms of the luma half-sample steps for 16-wide blocks: a whole row of 16 six-tap sums
// in one register of 16-bit lanes. The same samples as the plain b and h steps.
#include "media/video/h264/h264_luma_internal.h"

#include <immintrin.h>

#define H264_AVX2 __attribute__((target("avx2")))

namespace {

H264_AVX2 inline __m256i h264_widen16(const uint8_t* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// (a + f) - 5 (b + e) + 20 (c + d); fits 16 bits for 8-bit samples.
H264_AVX2 inline __m256i h264_tap16x16(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e,
                                       __m256i f)
{
    __m256i cd = _mm256_add_epi16(c, d);
    __m256i be = _mm256_add_epi16(b, e);
    __m256i r =
        _mm256_add_epi16(_mm256_add_epi16(a, f),
                         _mm256_add_epi16(_mm256_slli_epi16(cd, 4), _mm256_slli_epi16(cd, 2)));
    return _mm256_sub_epi16(r, _mm256_add_epi16(_mm256_slli_epi16(be, 2), be));
}

H264_AVX2 inline void h264_store_rounded16(uint8_t* dst, __m256i sums)
{
    __m256i r = _mm256_srai_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(16)), 5);
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(r, r), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
}

} // namespace

H264_AVX2 void h264_luma_b16_avx2(const uint8_t* src, int stride, uint8_t* dst, int dst_stride,
                                  int h)
{
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = src + y * stride;
        h264_store_rounded16(dst + y * dst_stride,
                             h264_tap16x16(h264_widen16(p - 2), h264_widen16(p - 1),
                                           h264_widen16(p), h264_widen16(p + 1),
                                           h264_widen16(p + 2), h264_widen16(p + 3)));
    }
}

H264_AVX2 void h264_luma_h16_avx2(const uint8_t* src, int stride, uint8_t* dst, int dst_stride,
                                  int h)
{
    __m256i r0 = h264_widen16(src - 2 * stride);
    __m256i r1 = h264_widen16(src - stride);
    __m256i r2 = h264_widen16(src);
    __m256i r3 = h264_widen16(src + stride);
    __m256i r4 = h264_widen16(src + 2 * stride);
    for (int y = 0; y < h; ++y) {
        __m256i r5 = h264_widen16(src + (y + 3) * stride);
        h264_store_rounded16(dst + y * dst_stride, h264_tap16x16(r0, r1, r2, r3, r4, r5));
        r0 = r1;
        r1 = r2;
        r2 = r3;
        r3 = r4;
        r4 = r5;
    }
}

#undef H264_AVX2
