// Camera capture from test-pattern devices: enumeration, wrapped pictures and their colours,
// start errors with their diagnostics, muting, the device hash; and the pixel-buffer glue.
#include "media/video/camera/camera.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/media_diagnostics/media_diagnostics.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/video/camera/pixel_buffer.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/v4l2/v4l2_device.h"
#include "platform/v4l2/v4l2_test_pattern.h"
#include "tests/media/video/video_test_support.h"

#include <linux/videodev2.h>

#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Frames
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<videosurface*> kept;
    int count = 0;
    size_t keep = 1;

    static void callback(void* context, videosurface* s)
    {
        Frames* f = static_cast<Frames*>(context);
        std::lock_guard<std::mutex> lock(f->mutex);
        ++f->count;
        if (f->kept.size() < f->keep) {
            f->kept.push_back(videosurface_reference(s));
        }
        f->arrived.notify_all();
    }
    bool waitFor(int n, int ms = 2000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::milliseconds(ms), [&] { return count >= n; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (videosurface* s : kept) {
            videosurface_destroy(s);
        }
        kept.clear();
    }
};

v4l2_test_pattern_format fmt(uint32_t cc, int w, int h, uint32_t num, uint32_t den)
{
    v4l2_test_pattern_format f{};
    f.fourcc = cc;
    f.width = w;
    f.height = h;
    f.interval_numerator[0] = num;
    f.interval_denominator[0] = den;
    f.interval_count = 1;
    return f;
}

std::string plug(const char* card, const std::vector<v4l2_test_pattern_format>& formats,
                 unsigned short_by = 0)
{
    v4l2_test_pattern_config c{};
    snprintf(c.card, sizeof c.card, "%s", card);
    for (const auto& f : formats) {
        c.formats[c.format_count++] = f;
    }
    c.short_by = short_by;
    return v4l2_test_pattern_add(&c);
}

class CameraCapture : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        work_queue_init(nullptr);
        ipp_init(nullptr);
        videotest::writeMediaConfig("test_pattern_camera = yes\n");
        // The first listing plugs the configured device in.
        camera_enumerate_devices(nullptr, 0);
        v4l2_device_info info;
        ASSERT_EQ(1, v4l2_list_devices(&info, 1, true));
        s_default = info.path;
    }
    static void TearDownTestSuite() { videotest::removeMediaConfig(); }
    void TearDown() override
    {
        for (const std::string& p : m_plugged) {
            v4l2_test_pattern_remove(p.c_str());
        }
    }
    std::string plugged(const char* card, const std::vector<v4l2_test_pattern_format>& formats,
                        unsigned short_by = 0)
    {
        m_plugged.push_back(plug(card, formats, short_by));
        return m_plugged.back();
    }
    static std::string diagnosticsOf(uint64_t id)
    {
        char text[8192];
        media_diagnostic_get_messages(text, sizeof text, false);
        std::string out;
        std::string prefix = std::to_string(id) + " ";
        size_t at = 0;
        std::string all(text);
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            std::string line =
                all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.compare(0, prefix.size(), prefix) == 0) {
                out += line + "\n";
            }
            at = end == std::string::npos ? all.size() : end + 1;
        }
        return out;
    }

    static std::string s_default;
    std::vector<std::string> m_plugged;
};

std::string CameraCapture::s_default;

TEST_F(CameraCapture, EnumerationListsUsableSizesWithCrops)
{
    std::string a =
        plugged("Cam A",
                {fmt(V4L2_PIX_FMT_NV12, 640, 480, 1, 30), fmt(V4L2_PIX_FMT_NV12, 1280, 1024, 1, 30),
                 fmt(V4L2_PIX_FMT_NV12, 1280, 720, 1, 15), fmt(V4L2_PIX_FMT_NV12, 320, 240, 1, 10),
                 fmt(V4L2_PIX_FMT_YUYV, 1280, 720, 1001, 30000)});
    plugged("Slow", {fmt(V4L2_PIX_FMT_NV12, 640, 480, 1, 10)});
    EXPECT_EQ(3, camera_enumerate_devices(nullptr, 0));
    camera_device devices[8];
    ASSERT_EQ(2, camera_enumerate_devices(devices, 8));
    EXPECT_STREQ(s_default.c_str(), devices[0].name);
    EXPECT_STREQ("Test pattern camera", devices[0].friendly_name);
    const camera_device& d = devices[1];
    EXPECT_STREQ(a.c_str(), d.name);
    EXPECT_STREQ("Cam A", d.friendly_name);
    struct Row
    {
        int w, h;
        float rate;
        int from_w, from_h;
    };
    const Row expected[] = {
        {640, 480, 30, 640, 480},
        {1280, 1024, 30, 1280, 1024},
        {1280, 720, 29, 1280, 720}, // 29.97 truncated; 10 fps never listed
        {640, 360, 30, 640, 480},   // cropped; 1280x720 exists already
    };
    ASSERT_EQ(4, d.resolution_count);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].w, d.resolutions[i].width);
        EXPECT_EQ(expected[i].h, d.resolutions[i].height);
        EXPECT_FLOAT_EQ(expected[i].rate, d.resolutions[i].frame_rate);
        EXPECT_EQ(expected[i].from_w, d.resolutions[i].from_width);
        EXPECT_EQ(expected[i].from_h, d.resolutions[i].from_height);
    }
    // At most the maximum.
    EXPECT_EQ(1, camera_enumerate_devices(devices, 1));
}

TEST_F(CameraCapture, WrapsBuffersInPlaceWithTheBarsColours)
{
    struct Case
    {
        const char* title;
        uint32_t fourcc;
        videosurface_pixel_format_t fmt;
    };
    const Case cases[] = {{"NV12", V4L2_PIX_FMT_NV12, VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12},
                          {"YUYV", V4L2_PIX_FMT_YUYV, VIDEOSURFACE_PIXEL_FORMAT_YUV422}};
    const uint8_t rgb[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                               {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        std::string path = plugged(k.title, {fmt(k.fourcc, 320, 240, 1, 100)});
        Frames frames;
        frames.keep = 4;
        camera* c = camera_create(nullptr, &frames, Frames::callback, false);
        camera_set_device(c, path.c_str());
        camera_set_resolution(c, 320, 240, 320, 240, 30);
        ASSERT_TRUE(camera_is_capturing(c)) << camera_last_error(c);
        ASSERT_TRUE(frames.waitFor(4));
        // Four buffers, all held by kept pictures: nothing more arrives until one is released.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        int stalled = frames.count;
        EXPECT_EQ(4, stalled);
        videosurface* s = frames.kept[0];
        EXPECT_EQ(k.fmt, s->fmt);
        EXPECT_EQ(320, s->width);
        EXPECT_EQ(240, s->height);
        if (k.fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12) {
            // Both planes inside the device's buffer, chroma right behind luma.
            EXPECT_EQ(s->y + 320 * 240, s->uv);
        }
        // Each bar's middle through the studio-range conversion.
        for (int bar = 0; bar < 8; ++bar) {
            int x = bar * 40 + 20;
            uint8_t yy, u, v;
            if (k.fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12) {
                yy = s->y[60 * s->stride_y + x];
                u = s->uv[30 * s->stride_uv + x];
                v = s->uv[30 * s->stride_uv + x + 1];
            } else {
                const uint8_t* row = s->yuv422 + 60 * s->stride_yuv422;
                yy = row[2 * x];
                u = row[2 * x + 1];
                v = row[2 * x + 3];
            }
            uint8_t r, g, b;
            convert_yuv_to_rgb_one(yy, u, v, &r, &g, &b);
            EXPECT_NEAR(rgb[bar][0], r, 2) << "bar " << bar;
            EXPECT_NEAR(rgb[bar][1], g, 2) << "bar " << bar;
            EXPECT_NEAR(rgb[bar][2], b, 2) << "bar " << bar;
        }
        // The moving block: the bottom quarter differs between two pictures.
        EXPECT_NE(0, memcmp(s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12
                                ? s->y + 210 * s->stride_y
                                : s->yuv422 + 210 * s->stride_yuv422,
                            frames.kept[3]->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12
                                ? frames.kept[3]->y + 210 * frames.kept[3]->stride_y
                                : frames.kept[3]->yuv422 + 210 * frames.kept[3]->stride_yuv422,
                            320));
        frames.release();
        ASSERT_TRUE(frames.waitFor(stalled + 2));
        camera_destroy(c);
        frames.release();
    }
}

TEST_F(CameraCapture, StartErrorsPostTheirDiagnostics)
{
    std::string busy = plugged("Busy", {fmt(V4L2_PIX_FMT_NV12, 320, 240, 1, 30)});
    // Another user owns the stream of the busy device.
    const v4l2_ops* ops = v4l2_ops_for_path(busy.c_str());
    int fd = ops->open(busy.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    v4l2_requestbuffers rb{};
    rb.count = 1;
    rb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    rb.memory = V4L2_MEMORY_MMAP;
    ASSERT_EQ(0, ops->ioctl(fd, VIDIOC_REQBUFS, &rb));

    struct Case
    {
        const char* title;
        std::string device;
        int width, height;
        bool no_devices;
        int error;
        int diagnostic;
    };
    const Case cases[] = {
        {"unknown name", "/dev/video9", 320, 240, false, 1, 35},
        {"busy", busy, 320, 240, false, 2, 33},
        {"no such size", s_default, 800, 600, false, 3, 35},
    };
    uint64_t id = 4000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        Frames frames;
        camera* c = camera_create(nullptr, &frames, Frames::callback, false);
        camera_set_diagnostics_enabled(c, true, ++id);
        camera_set_device(c, k.device.c_str());
        testing::internal::CaptureStdout();
        camera_set_resolution(c, k.width, k.height, k.width, k.height, 30);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(camera_is_capturing(c));
        EXPECT_EQ(k.error, camera_last_error(c)) << out;
        EXPECT_NE(std::string::npos,
                  diagnosticsOf(id).find(" " + std::to_string(k.diagnostic) + " 3 "))
            << diagnosticsOf(id);
        camera_destroy(c);
    }
    ops->close(fd);

    // No name stands for "/dev/video0"; setting the same name twice resets once.
    camera* c = camera_create(nullptr, nullptr, Frames::callback, false);
    testing::internal::CaptureStdout();
    camera_set_device(c, nullptr);
    camera_set_device(c, "default");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ("/dev/video0", camera_get_device(c));
    EXPECT_EQ("camera_mac: reset reason device changed\n", out);
    // Names are cut to 127 bytes.
    camera_set_device(c, std::string(300, 'x').c_str());
    EXPECT_EQ(127u, strlen(camera_get_device(c)));
    camera_destroy(c);
}

TEST_F(CameraCapture, MutingTwiceStopsOnceAndShortBuffersAreDropped)
{
    Frames frames;
    camera* c = camera_create(nullptr, &frames, Frames::callback, false);
    camera_set_device(c, s_default.c_str());
    camera_set_resolution(c, 320, 240, 320, 240, 30);
    ASSERT_TRUE(frames.waitFor(1));
    int starts = 0, stops = 0;
    ASSERT_TRUE(v4l2_test_pattern_stream_counts(s_default.c_str(), &starts, &stops));
    camera_mute(c, true);
    camera_mute(c, true);
    int starts2 = 0, stops2 = 0;
    v4l2_test_pattern_stream_counts(s_default.c_str(), &starts2, &stops2);
    EXPECT_EQ(stops + 1, stops2);
    camera_mute(c, false);
    v4l2_test_pattern_stream_counts(s_default.c_str(), &starts2, &stops2);
    EXPECT_EQ(starts + 1, starts2);
    int before = frames.count;
    EXPECT_TRUE(frames.waitFor(before + 1));
    camera_destroy(c);
    frames.release();

    // A buffer with fewer bytes than a picture never reaches the callback.
    std::string shorty = plugged("Short", {fmt(V4L2_PIX_FMT_NV12, 320, 240, 1, 100)}, 16);
    Frames none;
    c = camera_create(nullptr, &none, Frames::callback, false);
    camera_set_device(c, shorty.c_str());
    camera_set_resolution(c, 320, 240, 320, 240, 30);
    EXPECT_TRUE(camera_is_capturing(c));
    EXPECT_FALSE(none.waitFor(1, 150));
    camera_destroy(c);
}

// A picture of a finished stream still in use downstream (an encoder, a self view) must not keep
// the device from the next stream, on a restart or in another camera object of the process.
TEST_F(CameraCapture, ANewStreamTakesTheDeviceWhileAPictureOfTheOldIsHeld)
{
    std::string path = plugged("Held", {fmt(V4L2_PIX_FMT_NV12, 320, 240, 1, 100),
                                        fmt(V4L2_PIX_FMT_NV12, 640, 480, 1, 100)});
    Frames old;
    camera* first = camera_create(nullptr, &old, Frames::callback, false);
    camera_set_device(first, path.c_str());
    camera_set_resolution(first, 320, 240, 320, 240, 30);
    ASSERT_TRUE(old.waitFor(1));
    {
        std::lock_guard<std::mutex> lock(old.mutex);
        ASSERT_EQ(1u, old.kept.size());
    }
    // A restart at another size in the same camera, then a second camera once the first is gone.
    camera_set_resolution(first, 640, 480, 640, 480, 30);
    EXPECT_TRUE(camera_is_capturing(first)) << camera_last_error(first);
    int before = old.count;
    EXPECT_TRUE(old.waitFor(before + 2));
    camera_destroy(first);

    Frames next;
    camera* second = camera_create(nullptr, &next, Frames::callback, false);
    camera_set_device(second, path.c_str());
    camera_set_resolution(second, 320, 240, 320, 240, 30);
    EXPECT_TRUE(camera_is_capturing(second)) << camera_last_error(second);
    EXPECT_TRUE(next.waitFor(2));
    // The held picture's memory is still the old stream's: its first bar still reads white.
    videosurface* held = old.kept[0];
    EXPECT_EQ(320, held->width);
    uint8_t y = 0, cb = 0, cr = 0;
    v4l2_test_pattern_bar_colour(0, &y, &cb, &cr);
    EXPECT_EQ(y, held->y[60 * held->stride_y + 20]);
    camera_destroy(second);
    next.release();
    old.release();
}

TEST_F(CameraCapture, DeviceHashFollowsHotPlug)
{
    unsigned audio = 0, video = 0;
    osx_av_device_hash(&audio, &video);
    std::string path = plug("Hot", {fmt(V4L2_PIX_FMT_NV12, 320, 240, 1, 30)});
    unsigned audio2 = 0, video2 = 0;
    osx_av_device_hash(&audio2, &video2);
    EXPECT_NE(video, video2);
    EXPECT_EQ(audio, audio2);
    v4l2_test_pattern_remove(path.c_str());
    osx_av_device_hash(&audio2, &video2);
    EXPECT_EQ(video, video2);
}

TEST_F(CameraCapture, WithoutAnyDeviceTheStartReportsNoCamera)
{
    // Every device unplugged, the configured one plugged in again afterwards (the other tests,
    // in any order, use it).
    struct Replug
    {
        ~Replug()
        {
            v4l2_test_pattern_config config;
            v4l2_test_pattern_default_config(&config, "Test pattern camera",
                                             V4L2_TEST_PATTERN_KIND_BARS);
            s_default = v4l2_test_pattern_add(&config);
        }
    } replug;
    v4l2_test_pattern_remove_all();
    EXPECT_EQ(0, camera_enumerate_devices(nullptr, 0));
    camera* c = camera_create(nullptr, nullptr, Frames::callback, false);
    camera_set_diagnostics_enabled(c, true, 4999);
    camera_set_device(c, nullptr);
    camera_set_best_resolution(c, 1000000, 1.0e6f, false);
    EXPECT_FALSE(camera_is_capturing(c));
    EXPECT_EQ(5, camera_last_error(c));
    EXPECT_NE(std::string::npos, diagnosticsOf(4999).find(" 32 3 ")) << diagnosticsOf(4999);
    camera_destroy(c);
}

// ---------------------------------------------------------------------------------------------

struct GlueBuffer
{
    std::vector<uint8_t> memory;
    pixel_buffer pb;
    int released = 0;
    static void release(void* owner, pixel_buffer*) { ++static_cast<GlueBuffer*>(owner)->released; }
    GlueBuffer(uint32_t format, int w, int h, int stride)
        : memory(pixel_buffer_frame_size(format, h, stride))
    {
        pixel_buffer_init(&pb, format, w, h, memory.data(), memory.size(), stride, this, release);
    }
};

TEST(PixelBufferGlue, WrapsWithoutCopyAndReleasesOnce)
{
    GlueBuffer nv12(PIXEL_BUFFER_FORMAT_420F, 1280, 720, 1280);
    videosurface* s = WrapPixelBufferToSurface(&nv12.pb);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12, s->fmt);
    EXPECT_EQ(nv12.memory.data(), s->y);
    EXPECT_EQ(nv12.memory.data() + 1280 * 720, s->uv);
    EXPECT_EQ(1, nv12.pb.locks.load());
    videosurface* more = videosurface_reference(s);
    pixel_buffer_release(&nv12.pb); // the owner's own reference
    videosurface_destroy(s);
    EXPECT_EQ(0, nv12.released);
    videosurface_destroy(more);
    EXPECT_EQ(1, nv12.released);
    EXPECT_EQ(0, nv12.pb.locks.load());

    GlueBuffer yuvs(PIXEL_BUFFER_FORMAT_YUVS, 64, 32, 128);
    s = WrapPixelBufferToSurface(&yuvs.pb);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(VIDEOSURFACE_PIXEL_FORMAT_YUV422, s->fmt);
    EXPECT_EQ(yuvs.memory.data(), s->yuv422);
    videosurface_destroy(s);

    GlueBuffer bgra(PIXEL_BUFFER_FORMAT_BGRA, 64, 32, 256);
    EXPECT_EQ(nullptr, WrapPixelBufferToSurface(&bgra.pb));
}

TEST(PixelBufferGlue, CopiesBothWays)
{
    GlueBuffer src(PIXEL_BUFFER_FORMAT_420F, 48, 16, 64);
    for (size_t i = 0; i < src.memory.size(); ++i) {
        src.memory[i] = static_cast<uint8_t>(i * 7);
    }
    videosurface* s = CopyPixelBufferToSurface(&src.pb);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(VIDEOSURFACE_PIXEL_FORMAT_YUV420, s->fmt);
    EXPECT_EQ(src.memory[64 * 3 + 5], s->y[s->stride_y * 3 + 5]);
    const uint8_t* chroma = src.memory.data() + 64 * 16;
    EXPECT_EQ(chroma[64 * 2 + 2 * 7], s->u[s->stride_uv * 2 + 7]);
    EXPECT_EQ(chroma[64 * 2 + 2 * 7 + 1], s->v[s->stride_uv * 2 + 7]);

    GlueBuffer back(PIXEL_BUFFER_FORMAT_420F, 48, 16, 64);
    CopySurfaceToPixelBuffer(s, &back.pb);
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(0, memcmp(&src.memory[64 * y], &back.memory[64 * y], 48)) << y;
    }
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(0, memcmp(chroma + 64 * y, back.memory.data() + 64 * 16 + 64 * y, 48)) << y;
    }
    videosurface_destroy(s);
}

} // namespace
