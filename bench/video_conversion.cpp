// Our pixel format conversions against the system's scaling library on the same pictures, at
// 720p and 1080p: YUV420 to RGB32, RGB32 to YUV420, NV12 to YUV420 and RGB565 to YUV420, each
// ours (a new surface per picture, as callers get it) and theirs (into a buffer made once). The
// translucent 1280x720 fill runs its vector row kernel against its plain twin.
#include "bench/support/bench_kernel_levels.h"
#include "bench/support/bench_main.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/colourspace/colourspace_kernels.h"
#include "media/video/videoutils/videoutils.h"
#include "media/video/videoutils/videoutils_kernels.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

const int kSizes[][2] = {{1280, 720}, {1920, 1080}};

struct Conversion
{
    videosurface_pixel_format_t from;
    videosurface_pixel_format_t to;
    AVPixelFormat theirsFrom;
    AVPixelFormat theirsTo;
};

const Conversion kConversions[] = {
    {VIDEOSURFACE_PIXEL_FORMAT_YUV420, VIDEOSURFACE_PIXEL_FORMAT_RGB32, AV_PIX_FMT_YUV420P,
     AV_PIX_FMT_BGRA},
    {VIDEOSURFACE_PIXEL_FORMAT_RGB32, VIDEOSURFACE_PIXEL_FORMAT_YUV420, AV_PIX_FMT_BGRA,
     AV_PIX_FMT_YUV420P},
    {VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12, VIDEOSURFACE_PIXEL_FORMAT_YUV420, AV_PIX_FMT_NV12,
     AV_PIX_FMT_YUV420P},
    {VIDEOSURFACE_PIXEL_FORMAT_RGB565, VIDEOSURFACE_PIXEL_FORMAT_YUV420, AV_PIX_FMT_RGB565LE,
     AV_PIX_FMT_YUV420P},
};

// A picture of random bytes whose conversions are not kept as versions.
videosurface* benchPicture(videosurface_pixel_format_t fmt, int w, int h)
{
    videosurface* s = videosurface_create(fmt, w, h, 0);
    videosurface* nv = videosurface_random(w, h);
    videosurface* yuv = videosurface_convert(nv, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    videosurface* rgb = videosurface_convert(yuv, VIDEOSURFACE_PIXEL_FORMAT_RGB32);
    videosurface_clipped_copy(s, 0, 0, fmt == VIDEOSURFACE_PIXEL_FORMAT_RGB565 ? rgb : nv, 0, 0, w,
                              h);
    if (fmt == VIDEOSURFACE_PIXEL_FORMAT_RGB565) {
        std::mt19937 gen(1);
        for (int r = 0; r < h; ++r) {
            for (int x = 0; x < w; ++x) {
                s->rgb565[r * s->stride_rgb + x] = static_cast<uint16_t>(gen());
            }
        }
    }
    videosurface_destroy(rgb);
    videosurface_destroy(yuv);
    videosurface_destroy(nv);
    videosurface_disallow_derived_surfaces(s);
    return s;
}

void planesOf(videosurface* s, const uint8_t* planes[4], int strides[4])
{
    switch (s->fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_YUV420:
        planes[0] = s->y, planes[1] = s->u, planes[2] = s->v;
        strides[0] = s->stride_y, strides[1] = strides[2] = s->stride_uv;
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
        planes[0] = s->y, planes[1] = s->uv;
        strides[0] = s->stride_y, strides[1] = s->stride_uv;
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB32:
        planes[0] = reinterpret_cast<uint8_t*>(s->rgb32), strides[0] = 4 * s->stride_rgb;
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB565:
        planes[0] = reinterpret_cast<uint8_t*>(s->rgb565), strides[0] = 2 * s->stride_rgb;
        break;
    default:
        break;
    }
}

void BM_OursConvert(benchmark::State& state)
{
    const Conversion& c = kConversions[state.range(0)];
    int w = kSizes[state.range(1)][0];
    int h = kSizes[state.range(1)][1];
    videosurface* s = benchPicture(c.from, w, h);
    for (auto _ : state) {
        videosurface* d = videosurface_convert(s, c.to);
        benchmark::DoNotOptimize(d);
        videosurface_destroy(d);
    }
    state.SetLabel(std::string(videosurface_pixel_format_name(c.from)) + "->" +
                   videosurface_pixel_format_name(c.to));
    videosurface_destroy(s);
}

void BM_TheirsConvert(benchmark::State& state)
{
    const Conversion& c = kConversions[state.range(0)];
    int w = kSizes[state.range(1)][0];
    int h = kSizes[state.range(1)][1];
    videosurface* s = benchPicture(c.from, w, h);
    const uint8_t* src[4] = {};
    int srcStride[4] = {};
    planesOf(s, src, srcStride);
    // The library's default method with studio-range BT.709, as ours.
    SwsContext* ctx = sws_getContext(w, h, c.theirsFrom, w, h, c.theirsTo, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    const int* table = sws_getCoefficients(SWS_CS_ITU709);
    bool rgbIn = c.theirsFrom == AV_PIX_FMT_BGRA || c.theirsFrom == AV_PIX_FMT_RGB565LE;
    sws_setColorspaceDetails(ctx, table, rgbIn ? 1 : 0, table, rgbIn ? 0 : 1, 0, 1 << 16, 1 << 16);
    uint8_t* dst[4] = {};
    int dstStride[4] = {};
    av_image_alloc(dst, dstStride, w, h, c.theirsTo, 64);
    for (auto _ : state) {
        sws_scale(ctx, src, srcStride, 0, h, dst, dstStride);
        benchmark::DoNotOptimize(dst[0]);
    }
    state.SetLabel(std::string(videosurface_pixel_format_name(c.from)) + "->" +
                   videosurface_pixel_format_name(c.to));
    av_freep(&dst[0]);
    sws_freeContext(ctx);
    videosurface_destroy(s);
}

// range(0): 0 the vector kernel, 1 its plain twin.
void BM_TranslucentFill720p(benchmark::State& state)
{
    videoutils_set_kernels(state.range(0) == 0 ? &videoutils_kernels_ssse3
                                               : &videoutils_kernels_scalar);
    videosurface* s = benchPicture(VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12, 1280, 720);
    videosurface* yuv = videosurface_convert(s, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    for (auto _ : state) {
        videosurface_clear(yuv, 0x80336699u);
        benchmark::DoNotOptimize(yuv->y[0]);
    }
    state.SetLabel(state.range(0) == 0 ? "vector" : "plain");
    videosurface_destroy(yuv);
    videosurface_destroy(s);
}

void conversionArgs(benchmark::internal::Benchmark* b)
{
    for (int c = 0; c < 4; ++c) {
        for (int size = 0; size < 2; ++size) {
            b->Args({c, size});
        }
    }
}

} // namespace

BENCHMARK(BM_OursConvert)->Apply(conversionArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TheirsConvert)->Apply(conversionArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TranslucentFill720p)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A level in the environment caps the library's kernels as it caps ours, so that each tier meets
// its own: the library's flags up to that level.
void capTheLibrary()
{
    const char* level = std::getenv(ZV_CPU_LEVEL_VARIABLE);
    if (!level) {
        return;
    }
    struct Tier
    {
        const char* level;
        int flags;
    };
    const int sse2 = AV_CPU_FLAG_MMX | AV_CPU_FLAG_MMXEXT | AV_CPU_FLAG_CMOV | AV_CPU_FLAG_SSE |
                     AV_CPU_FLAG_SSE2;
    const int sse3 = sse2 | AV_CPU_FLAG_SSE3;
    const int ssse3 = sse3 | AV_CPU_FLAG_SSSE3;
    const int sse4 = ssse3 | AV_CPU_FLAG_SSE4 | AV_CPU_FLAG_SSE42;
    const int avx = sse4 | AV_CPU_FLAG_AVX;
    const int avx2 =
        avx | AV_CPU_FLAG_AVX2 | AV_CPU_FLAG_FMA3 | AV_CPU_FLAG_BMI1 | AV_CPU_FLAG_BMI2;
    const Tier tiers[] = {{"sse2", sse2}, {"sse3", sse3}, {"ssse3", ssse3},
                          {"sse4", sse4}, {"avx", avx},   {"avx2", avx2}};
    for (const Tier& t : tiers) {
        if (std::strcmp(level, t.level) == 0) {
            av_force_cpu_flags(av_get_cpu_flags() & t.flags);
            benchmark::AddCustomContext("rival_cpu_level", level);
        }
    }
}

int main(int argc, char** argv)
{
    capTheLibrary();
    benchNoteCpuLevel();
    benchNoteKernels("colourspace", colourspace_get_kernels()->name);
    return benchMainInterleavedThen(argc, argv, nullptr);
}
