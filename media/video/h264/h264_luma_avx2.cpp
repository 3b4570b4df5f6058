// AVX2 forms of the luma half-sample steps: for 16-wide blocks a whole row of 16 six-tap sums in
// one register of 16-bit lanes (the centre position's second pass in two of 32-bit lanes), for
// 8-wide blocks two rows in one register (the second pass one row a register). The same samples
// as the plain b, h and j steps.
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

// The same six taps in 32-bit lanes, for the centre position's second pass over the sums, as
// (a + f) + 5 (4 (c + d) - (b + e)).
H264_AVX2 inline __m256i h264_tap32x8(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e,
                                      __m256i f)
{
    __m256i inner =
        _mm256_sub_epi32(_mm256_slli_epi32(_mm256_add_epi32(c, d), 2), _mm256_add_epi32(b, e));
    return _mm256_add_epi32(_mm256_add_epi32(a, f),
                            _mm256_mullo_epi32(inner, _mm256_set1_epi32(5)));
}

H264_AVX2 inline __m256i h264_load_sums(const int16_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Rows 0 and 1 of 8 samples from p, widened: row 0 in the low lane (stride 0: one row twice).
H264_AVX2 inline __m256i h264_widen8x2(const uint8_t* p, int stride)
{
    __m128i rows =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
    return _mm256_cvtepu8_epi16(rows);
}

// Horizontal six-tap sums of 8 positions in two rows (row 0 in the low lane).
H264_AVX2 inline __m256i h264_hsum8x2(const uint8_t* p, int stride)
{
    return h264_tap16x16(h264_widen8x2(p - 2, stride), h264_widen8x2(p - 1, stride),
                         h264_widen8x2(p, stride), h264_widen8x2(p + 1, stride),
                         h264_widen8x2(p + 2, stride), h264_widen8x2(p + 3, stride));
}

// Two rows of 8 sums (row 0 in the low lane), rounded into dst rows 0 and 1.
H264_AVX2 inline void h264_store_rounded8x2(uint8_t* dst, int dst_stride, __m256i sums)
{
    __m256i r = _mm256_srai_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(16)), 5);
    __m256i packed = _mm256_packus_epi16(r, r);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + dst_stride),
                     _mm256_extracti128_si256(packed, 1));
}

} // namespace

H264_AVX2 void h264_luma_b8_avx2(const uint8_t* src, int stride, uint8_t* dst, int dst_stride,
                                 int h)
{
    for (int y = 0; y < h; y += 2) {
        h264_store_rounded8x2(dst + y * dst_stride, dst_stride,
                              h264_hsum8x2(src + y * stride, stride));
    }
}

H264_AVX2 void h264_luma_h8_avx2(const uint8_t* src, int stride, uint8_t* dst, int dst_stride,
                                 int h)
{
    // Each register holds rows k and k + 1: output rows y and y + 1 take those of k = y - 2 ..
    // y + 3.
    __m256i r0 = h264_widen8x2(src - 2 * stride, stride);
    __m256i r1 = h264_widen8x2(src - stride, stride);
    __m256i r2 = h264_widen8x2(src, stride);
    __m256i r3 = h264_widen8x2(src + stride, stride);
    for (int y = 0; y < h; y += 2) {
        __m256i r4 = h264_widen8x2(src + (y + 2) * stride, stride);
        __m256i r5 = h264_widen8x2(src + (y + 3) * stride, stride);
        h264_store_rounded8x2(dst + y * dst_stride, dst_stride,
                              h264_tap16x16(r0, r1, r2, r3, r4, r5));
        r0 = r2;
        r1 = r3;
        r2 = r4;
        r3 = r5;
    }
}

H264_AVX2 void h264_luma_j8_avx2(const uint8_t* src, int stride, int16_t* sums, uint8_t* dst,
                                 int dst_stride, int h)
{
    // Sums rows 0 .. h + 4 (picture rows -2 .. h + 2) two at a time, the odd last one alone.
    int r = 0;
    for (; r + 1 < h + 5; r += 2) {
        __m256i s = h264_hsum8x2(src + (r - 2) * stride, stride);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + r * H264_LUMA_TILE),
                         _mm256_castsi256_si128(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + (r + 1) * H264_LUMA_TILE),
                         _mm256_extracti128_si256(s, 1));
    }
    if (r < h + 5) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + r * H264_LUMA_TILE),
                         _mm256_castsi256_si128(h264_hsum8x2(src + (r - 2) * stride, 0)));
    }
    const __m256i round = _mm256_set1_epi32(512);
    for (int y = 0; y < h; y += 2) {
        __m256i t[7];
        for (int k = 0; k < 7; ++k) {
            t[k] = _mm256_cvtepi16_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + (y + k) * H264_LUMA_TILE)));
        }
        __m256i a = h264_tap32x8(t[0], t[1], t[2], t[3], t[4], t[5]);
        __m256i b = h264_tap32x8(t[1], t[2], t[3], t[4], t[5], t[6]);
        a = _mm256_srai_epi32(_mm256_add_epi32(a, round), 10);
        b = _mm256_srai_epi32(_mm256_add_epi32(b, round), 10);
        // Row y's words in the low lane, row y + 1's in the high one, then bytes.
        __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        __m256i bytes = _mm256_packus_epi16(words, words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * dst_stride),
                         _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (y + 1) * dst_stride),
                         _mm256_extracti128_si256(bytes, 1));
    }
}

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

H264_AVX2 void h264_luma_j16_avx2(const uint8_t* src, int stride, int16_t* sums, uint8_t* dst,
                                  int dst_stride, int h)
{
    for (int r = 0; r < h + 5; ++r) {
        const uint8_t* p = src + (r - 2) * stride;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + r * H264_LUMA_TILE),
                            h264_tap16x16(h264_widen16(p - 2), h264_widen16(p - 1), h264_widen16(p),
                                          h264_widen16(p + 1), h264_widen16(p + 2),
                                          h264_widen16(p + 3)));
    }
    const __m256i round = _mm256_set1_epi32(512);
    for (int y = 0; y < h; ++y) {
        __m256i lo[6], hi[6];
        for (int k = 0; k < 6; ++k) {
            __m256i s = h264_load_sums(sums + (y + k) * H264_LUMA_TILE);
            lo[k] = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(s));
            hi[k] = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(s, 1));
        }
        __m256i a = h264_tap32x8(lo[0], lo[1], lo[2], lo[3], lo[4], lo[5]);
        __m256i b = h264_tap32x8(hi[0], hi[1], hi[2], hi[3], hi[4], hi[5]);
        a = _mm256_srai_epi32(_mm256_add_epi32(a, round), 10);
        b = _mm256_srai_epi32(_mm256_add_epi32(b, round), 10);
        // The packs work within each 128-bit half: put the 16 words back in order, then bytes.
        __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * dst_stride),
                         _mm256_castsi256_si128(bytes));
    }
}

#undef H264_AVX2
