#include "media/video/snr/snr.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/videosurface/videosurface.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>

namespace {

struct SnrPlane
{
    const char* label;
    const uint8_t* a;
    const uint8_t* b;
    int stride_a;
    int stride_b;
    int width;
    int height;
    int block;
};

// Sum of squared differences of one block; widths that are multiples of 8 go 8 bytes a step.
uint64_t snrBlockSum(const uint8_t* a, int sa, const uint8_t* b, int sb, int w, int h)
{
    uint64_t sum = 0;
    for (int r = 0; r < h; ++r) {
        const uint8_t* pa = a + r * sa;
        const uint8_t* pb = b + r * sb;
        int x = 0;
        if ((w & 7) == 0) {
            const __m128i zero = _mm_setzero_si128();
            __m128i acc = zero;
            for (; x < w; x += 8) {
                __m128i va = _mm_unpacklo_epi8(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pa + x)), zero);
                __m128i vb = _mm_unpacklo_epi8(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pb + x)), zero);
                __m128i d = _mm_sub_epi16(va, vb);
                acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
            }
            uint32_t lanes[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc);
            sum += static_cast<uint64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
        }
        for (; x < w; ++x) {
            int d = pa[x] - pb[x];
            sum += static_cast<uint64_t>(d * d);
        }
    }
    return sum;
}

void snrDumpBlock(const SnrPlane& p, int bx, int by, int w, int h)
{
    const uint8_t* a = p.a + by * p.stride_a + bx;
    const uint8_t* b = p.b + by * p.stride_b + bx;
    std::printf("[%s] mismatch @ %d %d\n", p.label, bx, by);
    std::printf("berr %p %p\n", static_cast<const void*>(a), static_cast<const void*>(b));
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < w; ++x) {
            std::printf("%3d ", a[r * p.stride_a + x] - b[r * p.stride_b + x]);
        }
        std::printf("\n");
    }
    std::printf("\n");
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < w; ++x) {
            std::printf("%2.2x ", a[r * p.stride_a + x]);
        }
        std::printf("    ");
        for (int x = 0; x < w; ++x) {
            std::printf("%2.2x ", b[r * p.stride_b + x]);
        }
        std::printf("\n");
    }
    std::printf("\n");
}

float snrPlane(const SnrPlane& p, bool verbose)
{
    uint64_t total = 0;
    for (int by = 0; by < p.height; by += p.block) {
        int h = p.height - by < p.block ? p.height - by : p.block;
        for (int bx = 0; bx < p.width; bx += p.block) {
            int w = p.width - bx < p.block ? p.width - bx : p.block;
            uint64_t sum = snrBlockSum(p.a + by * p.stride_a + bx, p.stride_a,
                                       p.b + by * p.stride_b + bx, p.stride_b, w, h);
            if (sum != 0 && verbose) {
                snrDumpBlock(p, bx, by, w, h);
            }
            total += sum;
        }
    }
    if (total == 0) {
        return 1000.0f;
    }
    float mse = static_cast<float>(total) / static_cast<float>(p.width * p.height);
    return 10.0f * std::log10(65025.0f / mse);
}

// Row comparison 16 bytes at a time, then byte by byte.
bool line_identical(const uint8_t* a, const uint8_t* b, int bytes)
{
    zv_media_assertf(((reinterpret_cast<uintptr_t>(a) | reinterpret_cast<uintptr_t>(b)) & 15) == 0,
                     "aligned");
    int x = 0;
    for (; x + 16 <= bytes; x += 16) {
        __m128i eq = _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(a + x)),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(b + x)));
        if (_mm_movemask_epi8(eq) != 0xffff) {
            return false;
        }
    }
    return std::memcmp(a + x, b + x, static_cast<size_t>(bytes - x)) == 0;
}

bool snrPlaneIdentical(const uint8_t* a, int sa, const uint8_t* b, int sb, int bytes, int rows)
{
    for (int r = 0; r < rows; ++r) {
        if (!line_identical(a + r * sa, b + r * sb, bytes)) {
            return false;
        }
    }
    return true;
}

} // namespace

void videosurface_psnr(videosurface* a, videosurface* b, float* psnr_y, float* psnr_u,
                       float* psnr_v, bool verbose)
{
    zv_media_assertf(a != nullptr, "a!=0");
    zv_media_assertf(b != nullptr, "b!=0");
    if (a->width != b->width || a->height != b->height) {
        std::printf("videosurface_psnr: size error %dx%d and %dx%d\n", a->width, a->height,
                    b->width, b->height);
        return;
    }
    videosurface* ya = videosurface_convert(a, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    videosurface* yb = videosurface_convert(b, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    zv_media_assertf(ya != nullptr, "a!=0");
    zv_media_assertf(yb != nullptr, "b!=0");
    videosurface_sync(ya, VIDEOSURFACE_SYNC_ALL);
    videosurface_sync(yb, VIDEOSURFACE_SYNC_ALL);
    int w = ya->width;
    int h = ya->height;
    if (psnr_y != nullptr) {
        *psnr_y = snrPlane({"Y:", ya->y, yb->y, ya->stride_y, yb->stride_y, w, h, 16}, verbose);
    }
    if (psnr_u != nullptr) {
        *psnr_u =
            snrPlane({"U:", ya->u, yb->u, ya->stride_uv, yb->stride_uv, w / 2, h / 2, 8}, verbose);
    }
    if (psnr_v != nullptr) {
        *psnr_v =
            snrPlane({"V:", ya->v, yb->v, ya->stride_uv, yb->stride_uv, w / 2, h / 2, 8}, verbose);
    }
    videosurface_destroy(ya);
    videosurface_destroy(yb);
}

bool videosurface_compare_eq(videosurface* a, videosurface* b, bool luma, bool chroma_u,
                             bool chroma_v)
{
    videosurface* ya =
        a != nullptr ? videosurface_convert(a, VIDEOSURFACE_PIXEL_FORMAT_YUV420) : nullptr;
    videosurface* yb =
        b != nullptr ? videosurface_convert(b, VIDEOSURFACE_PIXEL_FORMAT_YUV420) : nullptr;
    zv_media_assertf(ya != nullptr, "a!=0");
    zv_media_assertf(yb != nullptr, "b!=0");
    zv_media_assertf(ya->width == yb->width, "a->width==b->width");
    zv_media_assertf(ya->height == yb->height, "a->height==b->height");
    videosurface_sync(ya, VIDEOSURFACE_SYNC_ALL);
    videosurface_sync(yb, VIDEOSURFACE_SYNC_ALL);
    int w = ya->width;
    int h = ya->height;
    bool same = true;
    if (luma) {
        same = snrPlaneIdentical(ya->y, ya->stride_y, yb->y, yb->stride_y, w, h);
    }
    if (same && chroma_u) {
        same = snrPlaneIdentical(ya->u, ya->stride_uv, yb->u, yb->stride_uv, w / 2, h / 2);
    }
    if (same && chroma_v) {
        same = snrPlaneIdentical(ya->v, ya->stride_uv, yb->v, yb->stride_uv, w / 2, h / 2);
    }
    videosurface_destroy(ya);
    videosurface_destroy(yb);
    return same;
}
