#include "media/video/scale/scale_internal.h"

#include "media/media_common/cpu_info/zv_cpu_info.h"

#include <atomic>
#include <emmintrin.h>
#include <initializer_list>
#include <tmmintrin.h>

namespace {

// ---------------------------------------------------------------------------------------------
// 2:1 box

void skHalfPlain(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw, int dh,
                 int dstride)
{
    (void)sw;
    (void)sh;
    for (int i = 0; i < dh; ++i) {
        const uint8_t* s0 = src + 2 * i * sstride;
        const uint8_t* s1 = s0 + sstride;
        uint8_t* d = dst + i * dstride;
        for (int j = 0; j < dw; ++j) {
            int a = (s0[2 * j] + s1[2 * j] + 1) >> 1;
            int b = (s0[2 * j + 1] + s1[2 * j + 1] + 1) >> 1;
            d[j] = static_cast<uint8_t>((a + b + 1) >> 1);
        }
    }
}

// Eight averaged pairs of 16 bytes of two rows (pavgb rounds up, as the plain form does).
inline __m128i skHalfPairs(const uint8_t* s0, const uint8_t* s1)
{
    const __m128i low = _mm_set1_epi16(0x00ff);
    __m128i v = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s0)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1)));
    return _mm_avg_epu16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
}

void skHalfRowSse2(const uint8_t* s0, const uint8_t* s1, uint8_t* d, int dw)
{
    int j = 0;
    for (; j + 8 < dw; j += 16) {
        __m128i a = skHalfPairs(s0 + 2 * j, s1 + 2 * j);
        __m128i b = skHalfPairs(s0 + 2 * j + 16, s1 + 2 * j + 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(a, b));
    }
    if (j < dw) {
        __m128i a = skHalfPairs(s0 + 2 * j, s1 + 2 * j);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(a, a));
    }
}

void skHalfSse2(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw, int dh,
                int dstride)
{
    (void)sw;
    (void)sh;
    for (int i = 0; i < dh; i += 2) {
        const uint8_t* s = src + 2 * i * sstride;
        uint8_t* d = dst + i * dstride;
        skHalfRowSse2(s, s + sstride, d, dw);
        skHalfRowSse2(s + 2 * sstride, s + 3 * sstride, d + dstride, dw);
    }
}

// ---------------------------------------------------------------------------------------------
// 3:2. Every 3 x 3 source block gives 2 x 2 pixels; the outer rows weigh 57 and 28 across, the
// middle row 28 and 14. The weights sum to 127 of 128: the output is slightly dark, and that
// is the defined result.

inline uint8_t skThirdsPixel(const uint8_t* outer, const uint8_t* middle, int near, int far)
{
    return static_cast<uint8_t>(
        (57 * outer[near] + 28 * outer[far] + 28 * middle[near] + 14 * middle[far]) >> 7);
}

void skTwoThirdsPlain(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw, int dh,
                      int dstride)
{
    (void)sw;
    (void)sh;
    for (int i = 0; i < dh; i += 2) {
        const uint8_t* r0 = src + (i / 2) * 3 * sstride;
        const uint8_t* r1 = r0 + sstride;
        const uint8_t* r2 = r1 + sstride;
        uint8_t* top = dst + i * dstride;
        uint8_t* bottom = top + dstride;
        bool hasBottom = i + 1 < dh;
        for (int j = 0; j < dw; ++j) {
            int c = (j / 2) * 3;
            int near = (j & 1) ? c + 2 : c;
            int far = c + 1;
            top[j] = skThirdsPixel(r0, r1, near, far);
            if (hasBottom) {
                bottom[j] = skThirdsPixel(r2, r1, near, far);
            }
        }
    }
}

__attribute__((target("ssse3"))) void skTwoThirdsSsse3(const uint8_t* src, int sw, int sh,
                                                       int sstride, uint8_t* dst, int dw, int dh,
                                                       int dstride)
{
    (void)sw;
    (void)sh;
    // Byte pairs (c0, c1) and (c1, c2) of four blocks of three.
    const __m128i pairs = _mm_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11);
    const __m128i outer =
        _mm_setr_epi8(57, 28, 28, 57, 57, 28, 28, 57, 57, 28, 28, 57, 57, 28, 28, 57);
    const __m128i middle =
        _mm_setr_epi8(28, 14, 14, 28, 28, 14, 14, 28, 28, 14, 14, 28, 28, 14, 14, 28);
    for (int i = 0; i < dh; i += 2) {
        const uint8_t* r0 = src + (i / 2) * 3 * sstride;
        const uint8_t* r1 = r0 + sstride;
        const uint8_t* r2 = r1 + sstride;
        uint8_t* top = dst + i * dstride;
        uint8_t* bottom = top + dstride;
        for (int j = 0, c = 0; j < dw; j += 8, c += 12) {
            __m128i a = _mm_maddubs_epi16(
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + c)), pairs),
                outer);
            __m128i m = _mm_maddubs_epi16(
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + c)), pairs),
                middle);
            __m128i b = _mm_maddubs_epi16(
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + c)), pairs),
                outer);
            __m128i out = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(a, m), 7),
                                           _mm_srli_epi16(_mm_add_epi16(b, m), 7));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(top + j), out);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bottom + j), _mm_srli_si128(out, 8));
        }
    }
}

std::atomic<const scale_kernels*> s_scaleKernels{nullptr};

} // namespace

const scale_kernels scale_kernels_plain = {"plain", skHalfPlain, skTwoThirdsPlain,
                                           scale_plane_fast_plain, 0};
const scale_kernels scale_kernels_vector = {"ssse3", skHalfSse2, skTwoThirdsSsse3,
                                            scale_plane_fast_ssse3,
                                            ZV_CPU_CAP_SSE2 | ZV_CPU_CAP_SSSE3};

const scale_kernels scale_kernels_wide = {"avx2", skHalfSse2, skTwoThirdsSsse3,
                                          scale_plane_fast_avx2,
                                          ZV_CPU_CAP_SSE2 | ZV_CPU_CAP_SSSE3 | ZV_CPU_CAP_AVX2};

const scale_kernels* scale_kernels_for_caps(uint32_t caps)
{
    for (const scale_kernels* k : {&scale_kernels_wide, &scale_kernels_vector}) {
        if ((caps & k->caps) == k->caps) {
            return k;
        }
    }
    return &scale_kernels_plain;
}

const scale_kernels* scale_get_kernels()
{
    const scale_kernels* k = s_scaleKernels.load(std::memory_order_acquire);
    if (k == nullptr) {
        zv_cpu_info(nullptr);
        k = scale_kernels_for_caps(zv_cpu_get_caps());
        s_scaleKernels.store(k, std::memory_order_release);
    }
    return k;
}

void scale_set_kernels(const scale_kernels* kernels)
{
    s_scaleKernels.store(kernels, std::memory_order_release);
}

bool scale_has_ssse3()
{
    zv_cpu_info(nullptr);
    return (zv_cpu_get_caps() & ZV_CPU_CAP_SSSE3) != 0;
}

void scale_plane_half(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw, int dh,
                      int dstride)
{
    scale_get_kernels()->half(src, sw, sh, sstride, dst, dw, dh, dstride);
}

void scale_plane_two_thirds(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw,
                            int dh, int dstride)
{
    scale_get_kernels()->two_thirds(src, sw, sh, sstride, dst, dw, dh, dstride);
}

void scale_plane_fast(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw, int dh,
                      int dstride)
{
    scale_get_kernels()->fast(src, sw, sh, sstride, dst, dw, dh, dstride);
}
