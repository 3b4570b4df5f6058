#include "media/video/videoutils/videoutils_kernels.h"

#include "media/media_common/cpu_info/zv_cpu_info.h"

#include <atomic>
#include <emmintrin.h>
#include <tmmintrin.h>

namespace {

void vuFill7Scalar(uint8_t* d, int n, uint8_t value, int b)
{
    for (int i = 0; i < n; ++i) {
        d[i] = static_cast<uint8_t>((d[i] * (127 - b) + value * b + 64) >> 7);
    }
}

void vuBlend7Scalar(uint8_t* d, const uint8_t* s, int n, int b)
{
    for (int i = 0; i < n; ++i) {
        d[i] = static_cast<uint8_t>((s[i] * b + d[i] * (127 - b) + 64) >> 7);
    }
}

// Bytes before the first 16-byte aligned destination address.
int vuHead(const uint8_t* d, int n)
{
    int head = static_cast<int>((16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15);
    return head < n ? head : n;
}

// (x * w0 + y * w1 + 64) >> 7 of 16 bytes; the weights sit in alternate bytes of w.
__attribute__((target("ssse3"))) inline __m128i vuMix16(__m128i x, __m128i y, __m128i w)
{
    const __m128i round = _mm_set1_epi16(64);
    __m128i lo = _mm_maddubs_epi16(_mm_unpacklo_epi8(x, y), w);
    __m128i hi = _mm_maddubs_epi16(_mm_unpackhi_epi8(x, y), w);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, round), 7);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, round), 7);
    return _mm_packus_epi16(lo, hi);
}

__attribute__((target("ssse3"))) void vuFill7Ssse3(uint8_t* d, int n, uint8_t value, int b)
{
    int i = vuHead(d, n);
    vuFill7Scalar(d, i, value, b);
    const __m128i w = _mm_set1_epi16(static_cast<short>((127 - b) | (b << 8)));
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    for (; i + 16 <= n; i += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(d + i);
        _mm_store_si128(p, vuMix16(_mm_load_si128(p), v, w));
    }
    vuFill7Scalar(d + i, n - i, value, b);
}

__attribute__((target("ssse3"))) void vuBlend7Ssse3(uint8_t* d, const uint8_t* s, int n, int b)
{
    int i = vuHead(d, n);
    vuBlend7Scalar(d, s, i, b);
    const __m128i w = _mm_set1_epi16(static_cast<short>(b | ((127 - b) << 8)));
    for (; i + 16 <= n; i += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(d + i);
        __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_store_si128(p, vuMix16(src, _mm_load_si128(p), w));
    }
    vuBlend7Scalar(d + i, s + i, n - i, b);
}

std::atomic<const videoutils_kernels*> s_videoutils_kernels{nullptr};

} // namespace

const videoutils_kernels videoutils_kernels_scalar = {"scalar", vuFill7Scalar, vuBlend7Scalar};
const videoutils_kernels videoutils_kernels_ssse3 = {"ssse3", vuFill7Ssse3, vuBlend7Ssse3};

const videoutils_kernels* videoutils_kernels_for_caps(uint32_t caps)
{
    return (caps & ZV_CPU_CAP_SSSE3) ? &videoutils_kernels_ssse3 : &videoutils_kernels_scalar;
}

const videoutils_kernels* videoutils_get_kernels()
{
    const videoutils_kernels* k = s_videoutils_kernels.load(std::memory_order_acquire);
    if (k == nullptr) {
        zv_cpu_info(nullptr);
        k = videoutils_kernels_for_caps(zv_cpu_get_caps());
        s_videoutils_kernels.store(k, std::memory_order_release);
    }
    return k;
}

void videoutils_set_kernels(const videoutils_kernels* kernels)
{
    s_videoutils_kernels.store(kernels, std::memory_order_release);
}
