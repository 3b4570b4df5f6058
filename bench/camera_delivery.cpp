// 1280x720 NV12 pictures from the test-pattern camera to a consumer's push: the device buffer
// wrapped as a surface in place (what capture does) against a copy into a planar surface, in the
// same run; and the delivery latency of the running camera, from the dequeue to the consumer.
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/camera/camera.h"
#include "media/video/camera/pixel_buffer.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/v4l2/v4l2_device.h"
#include "platform/v4l2/v4l2_test_pattern.h"

#include <benchmark/benchmark.h>

#include <linux/videodev2.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Consumer
{
    std::atomic<uint64_t> pushed{0};
    std::atomic<uint64_t> latency_ticks{0};
    static int push(Consumer* c, videosurface* s)
    {
        // A consumer reads the picture: touch the first luma row.
        benchmark::DoNotOptimize(s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420 ? s->y[0] : s->y[1]);
        c->pushed.fetch_add(1);
        return 0;
    }
};

std::string plug720p(uint32_t denominator)
{
    v4l2_test_pattern_config config{};
    snprintf(config.card, sizeof config.card, "Bench camera");
    v4l2_test_pattern_format& f = config.formats[0];
    f.fourcc = V4L2_PIX_FMT_NV12;
    f.width = 1280;
    f.height = 720;
    f.interval_numerator[0] = 1;
    f.interval_denominator[0] = denominator;
    f.interval_count = 1;
    config.format_count = 1;
    return v4l2_test_pattern_add(&config);
}

// One dequeued device buffer, held for the whole benchmark.
struct DeviceFrame
{
    const v4l2_ops* ops = nullptr;
    int fd = -1;
    uint8_t* memory = nullptr;
    size_t length = 0;
    std::string path;

    bool open()
    {
        path = plug720p(1000);
        ops = v4l2_ops_for_path(path.c_str());
        fd = ops->open(path.c_str(), O_RDWR | O_NONBLOCK);
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = 1280;
        fmt.fmt.pix.height = 720;
        fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
        v4l2_requestbuffers rb{};
        rb.count = 1;
        rb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        rb.memory = V4L2_MEMORY_MMAP;
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (fd < 0 || ops->ioctl(fd, VIDIOC_S_FMT, &fmt) != 0 ||
            ops->ioctl(fd, VIDIOC_REQBUFS, &rb) != 0 || ops->ioctl(fd, VIDIOC_QUERYBUF, &b) != 0) {
            return false;
        }
        void* m = ops->mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
        if (m == MAP_FAILED || ops->ioctl(fd, VIDIOC_QBUF, &b) != 0) {
            return false;
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        ops->ioctl(fd, VIDIOC_STREAMON, &type);
        pollfd p{fd, POLLIN, 0};
        ops->poll(&p, 1, 1000);
        if (ops->ioctl(fd, VIDIOC_DQBUF, &b) != 0) {
            return false;
        }
        memory = static_cast<uint8_t*>(m);
        length = b.length;
        return true;
    }
    ~DeviceFrame()
    {
        if (fd >= 0) {
            ops->close(fd);
        }
        v4l2_test_pattern_remove(path.c_str());
    }
};

void noRequeue(void*, pixel_buffer*) {}

void BM_CameraPictureWrapped(benchmark::State& state)
{
    DeviceFrame frame;
    if (!frame.open()) {
        state.SkipWithError("test-pattern device did not deliver");
        return;
    }
    Consumer consumer;
    pixel_buffer pb;
    for (auto _ : state) {
        pixel_buffer_init(&pb, PIXEL_BUFFER_FORMAT_420F, 1280, 720, frame.memory, frame.length,
                          1280, nullptr, noRequeue);
        videosurface* s = WrapPixelBufferToSurface(&pb);
        Consumer::push(&consumer, s);
        videosurface_destroy(s);
        pixel_buffer_release(&pb);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CameraPictureCopied(benchmark::State& state)
{
    DeviceFrame frame;
    if (!frame.open()) {
        state.SkipWithError("test-pattern device did not deliver");
        return;
    }
    Consumer consumer;
    pixel_buffer pb;
    for (auto _ : state) {
        pixel_buffer_init(&pb, PIXEL_BUFFER_FORMAT_420F, 1280, 720, frame.memory, frame.length,
                          1280, nullptr, noRequeue);
        videosurface* s = CopyPixelBufferToSurface(&pb);
        Consumer::push(&consumer, s);
        videosurface_destroy(s);
        pixel_buffer_release(&pb);
    }
    state.SetItemsProcessed(state.iterations());
}

// The running camera at 100 pictures a second: the time from the dequeue (the picture's sample
// time) to the consumer's push, averaged over the pictures of the run.
void BM_CameraDeliveryLatency(benchmark::State& state)
{
    // Cameras list test-pattern devices only when the media configuration file says so.
    char folder[] = "/tmp/zvbench.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    media_set_debug_file_path((std::string(folder) + "/").c_str());
    media_set_company_name("Bench");
    std::string config = std::string(folder) + "/Benchconfig.txt";
    if (FILE* f = fopen(config.c_str(), "w")) {
        fputs("test_pattern_camera = yes\n", f);
        fclose(f);
    }
    std::string path = plug720p(100);
    Consumer consumer;
    auto callback = [](void* context, videosurface* s) {
        Consumer* c = static_cast<Consumer*>(context);
        c->latency_ticks.fetch_add(zv_90khz_clock() - s->metadata.sample_time);
        Consumer::push(c, s);
    };
    camera* cam = camera_create(nullptr, &consumer, callback, false);
    camera_set_device(cam, path.c_str());
    camera_set_resolution(cam, 1280, 720, 1280, 720, 100);
    if (!camera_is_capturing(cam)) {
        state.SkipWithError("the camera did not start");
        camera_destroy(cam);
        return;
    }
    for (auto _ : state) {
        uint64_t before = consumer.pushed.load();
        while (consumer.pushed.load() == before) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    camera_destroy(cam);
    v4l2_test_pattern_remove(path.c_str());
    remove(config.c_str());
    rmdir(folder);
    uint64_t n = consumer.pushed.load();
    state.counters["latency_us"] =
        n != 0 ? static_cast<double>(consumer.latency_ticks.load()) / n / 0.09 : 0.0;
}

} // namespace

BENCHMARK(BM_CameraPictureWrapped);
BENCHMARK(BM_CameraPictureCopied);
// Once per process, whatever the command line asks: the media configuration that lists the test
// pattern camera is read once, from the first run's folder, which that run removes.
BENCHMARK(BM_CameraDeliveryLatency)->Iterations(100)->Repetitions(1)->UseRealTime();
BENCHMARK_MAIN();
