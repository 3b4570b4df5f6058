// The screen grabber's conversion of a 1920x1080 capture of a private X server (Xvfb), a static
// screen (only the rolling forced band converts) and a fully changing one (every block
// converts), each against the system scaling library's BGRA to YUV 4:2:0 conversion of the same
// frame in the same run. The capture itself (a shared-memory image) is timed apart.
#include "media/video/screen_grab/screen_grab.h"

#include "media/video/videosurface/videosurface.h"
#include "platform/x11/zv_x11_capture.h"
#include "tests/support/xvfb_display.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <random>
#include <vector>

#include <X11/Xlib.h>

namespace {

const int kWidth = 1920;
const int kHeight = 1080;

// A captured frame of a screen full of coloured rectangles, and its inverse (every pixel
// differs), taken once per run.
struct Frames
{
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    int stride = kWidth * 4;
    bool ok = false;
};

Frames& frames()
{
    static Frames f = [] {
        Frames out;
        static zvtest::XvfbDisplay x("1920x1080x24");
        if (!x.start())
            return out;
        Display* d = XOpenDisplay(nullptr);
        if (!d)
            return out;
        Window root = DefaultRootWindow(d);
        GC gc = XCreateGC(d, root, 0, nullptr);
        std::mt19937 gen(7);
        for (int i = 0; i < 400; i++) {
            XSetForeground(d, gc, gen() & 0xffffff);
            XFillRectangle(d, root, gc, int(gen() % kWidth), int(gen() % kHeight), 20 + gen() % 300,
                           10 + gen() % 200);
        }
        XFreeGC(d, gc);
        XSync(d, False);
        XCloseDisplay(d);
        ZvX11Capture* c = zv_x11_capture_open();
        ZvX11Image image;
        if (c && zv_x11_capture_desktop(c, false, 0, &image) && image.width == kWidth &&
            image.height == kHeight) {
            out.a.resize(size_t(kWidth) * kHeight * 4);
            for (int y = 0; y < kHeight; y++)
                memcpy(&out.a[size_t(y) * out.stride], image.pixels + size_t(y) * image.stride,
                       size_t(out.stride));
            out.b = out.a;
            for (uint8_t& byte : out.b)
                byte = uint8_t(~byte);
            out.ok = true;
        }
        zv_x11_capture_close(c);
        return out;
    }();
    return f;
}

void BM_ScreenGrab(benchmark::State& state, bool changing)
{
    Frames& f = frames();
    if (!f.ok) {
        state.SkipWithError("no X server");
        return;
    }
    screen_grab_converter g{};
    screen_grab_convert_frame(&g, f.a.data(), f.stride, kWidth, kHeight, nullptr, 0);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const std::vector<uint8_t>& pixels = changing && flip ? f.b : f.a;
        videosurface* s =
            screen_grab_convert_frame(&g, pixels.data(), f.stride, kWidth, kHeight, nullptr, 1);
        benchmark::DoNotOptimize(s);
    }
    screen_grab_converter_release(&g);
}

void BM_ScreenGrabStatic(benchmark::State& state)
{
    BM_ScreenGrab(state, false);
}

void BM_ScreenGrabChanging(benchmark::State& state)
{
    BM_ScreenGrab(state, true);
}

// The rival: BGRA to YUV420P of the same frame into buffers made once.
void BM_SwsScaleBgraToYuv420(benchmark::State& state)
{
    Frames& f = frames();
    if (!f.ok) {
        state.SkipWithError("no X server");
        return;
    }
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<uint8_t> y(size_t(kWidth) * kHeight), u(y.size() / 4), v(y.size() / 4);
    uint8_t* dst[3] = {y.data(), u.data(), v.data()};
    int dst_stride[3] = {kWidth, kWidth / 2, kWidth / 2};
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const uint8_t* src[1] = {flip ? f.b.data() : f.a.data()};
        int src_stride[1] = {f.stride};
        sws_scale(sws, src, src_stride, 0, kHeight, dst, dst_stride);
        benchmark::DoNotOptimize(y.data());
    }
    sws_freeContext(sws);
}

void BM_X11CaptureDesktop(benchmark::State& state)
{
    if (!frames().ok) {
        state.SkipWithError("no X server");
        return;
    }
    ZvX11Capture* c = zv_x11_capture_open();
    ZvX11Image image;
    for (auto _ : state)
        benchmark::DoNotOptimize(zv_x11_capture_desktop(c, false, 0, &image));
    zv_x11_capture_close(c);
}

BENCHMARK(BM_ScreenGrabStatic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenGrabChanging)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SwsScaleBgraToYuv420)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_X11CaptureDesktop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
