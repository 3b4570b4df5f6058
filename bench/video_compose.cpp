// The video composer against the system's scaling library doing the same drawing by hand, in the
// same run: 2x2 and 3x3 grids of 640x360 pictures composed into 1280x720. Ours is one timed
// run of the composer per frame (intake, size decision, placement, scaling, copies, fills and
// the layout information), each pane with a new picture. Theirs fills the background and puts
// each pane in place: sws_scale (bicubic) straight into the output where the size changes,
// plain row copies where it does not.
#include "media/video/video_compose/video_compose.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/video_compose/video_compose_resolution_chooser.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <random>
#include <vector>

namespace {

const int kOutW = 1280;
const int kOutH = 720;
const int kPaneW = 640;
const int kPaneH = 360;

videosurface* benchPicture(unsigned seed)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, kPaneW, kPaneH, 0);
    std::mt19937 gen(seed);
    for (int r = 0; r < kPaneH; ++r) {
        for (int x = 0; x < kPaneW; ++x) {
            s->y[r * s->stride_y + x] = static_cast<uint8_t>(gen());
        }
    }
    for (int r = 0; r < kPaneH / 2; ++r) {
        for (int x = 0; x < kPaneW / 2; ++x) {
            s->u[r * s->stride_uv + x] = static_cast<uint8_t>(gen());
            s->v[r * s->stride_uv + x] = static_cast<uint8_t>(gen());
        }
    }
    s->metadata.par = aspect_ratio_make(1, 1);
    // Scaled forms are made anew every frame, as for live video.
    videosurface_disallow_derived_surfaces(s);
    return s;
}

int benchDrop(void* context, videosurface*)
{
    ++*static_cast<int*>(context);
    return 0;
}

// range(0): the grid's side (2 or 3).
void BM_OursCompose(benchmark::State& state)
{
    work_queue_init(nullptr);
    const int n = int(state.range(0));
    media_environment* defaults = zv_media_get_default_media_environment();
    static media_environment env{};
    env.allocator = defaults->allocator;
    env.default_block_allocator = defaults->default_block_allocator;
    // One simulated clock for every run (clocks live for the process).
    static media_clock* clock = media_clock_create(env.default_block_allocator, 2000, -1);
    env.clock = clock;
    video_compose* comp = video_compose_create(&env, 2, "bench");
    video_resolution_choice choice{};
    choice.width = kOutW;
    choice.height = kOutH;
    choice.mpi = 1;
    choice.standard = true;
    choice.pixel_aspect_ratio_numerator = 1;
    choice.pixel_aspect_ratio_denominator = 1;
    choice.frame_period = 3000;
    video_compose_resolution_chooser_add(video_compose_get_resolution_chooser(comp), &choice);
    std::vector<videosurface*> sources;
    for (int i = 0; i < n * n; ++i) {
        compose_allocate_pane(comp, i);
        compose_set_pane_position(comp, i, n, n, i % n, i / n, 1, 1);
        compose_set_pane_set_significance(comp, i, true, false);
        compose_set_pane_uid(comp, i, true, 100 + uint32_t(i));
        sources.push_back(benchPicture(unsigned(i + 1)));
    }
    int delivered = 0;
    video_input consumer;
    video_input_init(&consumer);
    consumer.consumer_context = &delivered;
    consumer.push = benchDrop;
    video_connect(video_compose_get_output(comp, 0), &consumer);
    media_clock_asynchronous_mode_advance(env.clock, 1000000);
    uint64_t frame = 1;
    for (auto _ : state) {
        for (int i = 0; i < n * n; ++i) {
            videosurface* s = videosurface_derived_copy(sources[size_t(i)]);
            s->metadata.sample_time = 3000 * frame;
            s->metadata.ssrc = 100 + uint32_t(i);
            video_input* in = video_compose_get_input(comp, i);
            in->push(in->consumer_context, s);
            videosurface_destroy(s);
        }
        media_clock_asynchronous_mode_advance(env.clock, 33334);
        video_compose_run(comp, 0, true, nullptr, media_clock_90khz(env.clock));
        ++frame;
    }
    state.counters["frames_out"] = double(delivered);
    state.SetLabel(n == 2 ? "2x2 of 640x360 into 1280x720" : "3x3 of 640x360 into 1280x720");
    video_disconnect(video_compose_get_output(comp, 0));
    video_input_destroy(&consumer);
    video_compose_destroy(comp);
    for (videosurface* s : sources) {
        videosurface_destroy(s);
    }
    work_queue_execute_all();
}

void BM_TheirsCompose(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<videosurface*> sources;
    for (int i = 0; i < n * n; ++i) {
        sources.push_back(benchPicture(unsigned(i + 1)));
    }
    uint8_t* dst[4] = {};
    int dstStride[4] = {};
    av_image_alloc(dst, dstStride, kOutW, kOutH, AV_PIX_FMT_YUV420P, 64);
    // The same windows as the composer's (even positions), the picture fitted into each.
    struct Window
    {
        int x, y, w, h;
    };
    std::vector<Window> windows;
    for (int i = 0; i < n * n; ++i) {
        int x0 = (kOutW * (i % n) / n + 1) & ~1;
        int x1 = (kOutW * (i % n + 1) / n + 1) & ~1;
        int y0 = (kOutH * (i / n) / n + 1) & ~1;
        int y1 = (kOutH * (i / n + 1) / n + 1) & ~1;
        windows.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    std::vector<SwsContext*> contexts;
    for (const Window& w : windows) {
        contexts.push_back(sws_getContext(kPaneW, kPaneH, AV_PIX_FMT_YUV420P, w.w, w.h,
                                          AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                          nullptr));
    }
    for (auto _ : state) {
        std::memset(dst[0], 16, size_t(dstStride[0]) * kOutH);
        std::memset(dst[1], 128, size_t(dstStride[1]) * kOutH / 2);
        std::memset(dst[2], 128, size_t(dstStride[2]) * kOutH / 2);
        for (size_t i = 0; i < windows.size(); ++i) {
            const Window& w = windows[i];
            videosurface* s = sources[i];
            if (w.w == kPaneW && w.h == kPaneH) {
                for (int r = 0; r < kPaneH; ++r) {
                    std::memcpy(dst[0] + (w.y + r) * dstStride[0] + w.x, s->y + r * s->stride_y,
                                kPaneW);
                }
                for (int r = 0; r < kPaneH / 2; ++r) {
                    std::memcpy(dst[1] + (w.y / 2 + r) * dstStride[1] + w.x / 2,
                                s->u + r * s->stride_uv, kPaneW / 2);
                    std::memcpy(dst[2] + (w.y / 2 + r) * dstStride[2] + w.x / 2,
                                s->v + r * s->stride_uv, kPaneW / 2);
                }
                continue;
            }
            const uint8_t* src[4] = {s->y, s->u, s->v, nullptr};
            int srcStride[4] = {s->stride_y, s->stride_uv, s->stride_uv, 0};
            uint8_t* place[4] = {dst[0] + w.y * dstStride[0] + w.x,
                                 dst[1] + w.y / 2 * dstStride[1] + w.x / 2,
                                 dst[2] + w.y / 2 * dstStride[2] + w.x / 2, nullptr};
            sws_scale(contexts[i], src, srcStride, 0, kPaneH, place, dstStride);
        }
        benchmark::DoNotOptimize(dst[0]);
    }
    state.SetLabel(n == 2 ? "2x2 of 640x360 into 1280x720" : "3x3 of 640x360 into 1280x720");
    for (SwsContext* c : contexts) {
        sws_freeContext(c);
    }
    av_freep(&dst[0]);
    for (videosurface* s : sources) {
        videosurface_destroy(s);
    }
}

} // namespace

BENCHMARK(BM_OursCompose)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TheirsCompose)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
