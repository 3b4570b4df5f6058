// Our scalers against the system's scaling library at the same sizes, in the same run: the 2:1
// box (1080p to 540p) and the 3:2 filter (1080p to 720p) against area averaging and bicubic,
// the polyphase filter (720p to 480p, 360p to 720p) against bicubic and area averaging. Ours
// is timed from the request until the destination is complete (a new surface each time, as
// callers get it); theirs scales into buffers made once. Ours runs with each kernel table: AVX2
// (what this processor gets), SSSE3, and the plain twins.
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/scale/scale.h"
#include "media/video/scale/scale_kernels.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <random>
#include <string>

namespace {

struct Scaling
{
    const char* label;
    int sw, sh, dw, dh;
    videosurface* (*ours)(videosurface*, int, int);
};

const Scaling kScalings[] = {
    {"half 1920x1080->960x540", 1920, 1080, 960, 540, scale_half},
    {"two-thirds 1920x1080->1280x720", 1920, 1080, 1280, 720, scale_two_thirds},
    {"polyphase 1280x720->854x480", 1280, 720, 854, 480, scale_fast},
    {"polyphase 640x360->1280x720", 640, 360, 1280, 720, scale_fast},
};

// A random picture whose scaled forms are not kept as versions.
videosurface* benchSource(int w, int h)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, w, h, 0);
    std::mt19937 gen(1);
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < w; ++x) {
            s->y[r * s->stride_y + x] = static_cast<uint8_t>(gen());
        }
    }
    for (int r = 0; r < h / 2; ++r) {
        for (int x = 0; x < w / 2; ++x) {
            s->u[r * s->stride_uv + x] = static_cast<uint8_t>(gen());
            s->v[r * s->stride_uv + x] = static_cast<uint8_t>(gen());
        }
    }
    videosurface_disallow_derived_surfaces(s);
    return s;
}

const scale_kernels* const kKernels[] = {&scale_kernels_wide, &scale_kernels_vector,
                                         &scale_kernels_plain};

// range(0): the scaling; range(1): the AVX2 table, the SSSE3 table, the plain twins.
void BM_OursScale(benchmark::State& state)
{
    work_queue_init(nullptr);
    const Scaling& c = kScalings[state.range(0)];
    scale_set_kernels(kKernels[state.range(1)]);
    videosurface* s = benchSource(c.sw, c.sh);
    for (auto _ : state) {
        videosurface* d = c.ours(s, c.dw, c.dh);
        videosurface_sync(d, VIDEOSURFACE_SYNC_ALL);
        benchmark::DoNotOptimize(d->y[0]);
        videosurface_destroy(d);
    }
    state.SetLabel(std::string(c.label) + " " + kKernels[state.range(1)]->name);
    scale_set_kernels(nullptr);
    videosurface_destroy(s);
}

// range(0): the scaling; range(1): 0 area averaging, 1 bicubic.
void BM_TheirsScale(benchmark::State& state)
{
    const Scaling& c = kScalings[state.range(0)];
    videosurface* s = benchSource(c.sw, c.sh);
    const uint8_t* src[4] = {s->y, s->u, s->v, nullptr};
    int srcStride[4] = {s->stride_y, s->stride_uv, s->stride_uv, 0};
    int flags = state.range(1) == 0 ? SWS_AREA : SWS_BICUBIC;
    SwsContext* ctx = sws_getContext(c.sw, c.sh, AV_PIX_FMT_YUV420P, c.dw, c.dh, AV_PIX_FMT_YUV420P,
                                     flags, nullptr, nullptr, nullptr);
    uint8_t* dst[4] = {};
    int dstStride[4] = {};
    av_image_alloc(dst, dstStride, c.dw, c.dh, AV_PIX_FMT_YUV420P, 64);
    for (auto _ : state) {
        sws_scale(ctx, src, srcStride, 0, c.sh, dst, dstStride);
        benchmark::DoNotOptimize(dst[0]);
    }
    state.SetLabel(std::string(c.label) + (state.range(1) == 0 ? " area" : " bicubic"));
    av_freep(&dst[0]);
    sws_freeContext(ctx);
    videosurface_destroy(s);
}

template <int Variants> void scalingArgs(benchmark::internal::Benchmark* b)
{
    for (int c = 0; c < 4; ++c) {
        for (int variant = 0; variant < Variants; ++variant) {
            b->Args({c, variant});
        }
    }
}

} // namespace

BENCHMARK(BM_OursScale)->Apply(scalingArgs<3>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TheirsScale)->Apply(scalingArgs<2>)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
