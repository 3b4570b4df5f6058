// The "video_io" kind on a bare instance (simulated clock) over test-pattern cameras: delivery
// scaled per consumer, the consumers' bit rates, black pictures on mute, forced restarts of a
// camera that delivers nothing, device reports on hot plug, recordings read back by ffmpeg, and
// the debug display window under Xvfb.
#include "media/media_framework/kinds/mf_video_io.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/camera/camera.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/v4l2/v4l2_device.h"
#include "platform/v4l2/v4l2_test_pattern.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_display.h"

#include <linux/videodev2.h>

#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace mftest;

namespace {

struct Consumer
{
    video_input input;
    std::mutex lock;
    std::vector<std::pair<int, int>> sizes;
    int black = 0;
    uint32_t bit_rate = 0;
    uint16_t hint_w = 0;
    uint16_t hint_h = 0;

    Consumer()
    {
        video_input_init(&input);
        input.consumer_context = this;
        input.push = push;
        input.backchannel = backchannel;
    }
    ~Consumer()
    {
        if (input.connected_to != nullptr) {
            video_disconnect(input.connected_to);
        }
        video_input_destroy(&input);
    }
    static int push(void* context, videosurface* s)
    {
        Consumer* c = static_cast<Consumer*>(context);
        std::lock_guard<std::mutex> lock(c->lock);
        c->sizes.emplace_back(s->width, s->height);
        if (s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420 && s->y[0] == 16 &&
            s->y[s->stride_y * (s->height - 1) + s->width - 1] == 16) {
            ++c->black;
        }
        return 0;
    }
    static void backchannel(void* context, video_backchannel_data* d)
    {
        Consumer* c = static_cast<Consumer*>(context);
        memset(d, 0, sizeof *d);
        if (c->bit_rate != 0) {
            d->bit_rate_given = 1;
            d->bit_rate = c->bit_rate;
        }
        if (c->hint_w != 0) {
            d->display_size_given = 1;
            d->display_width = c->hint_w;
            d->display_height = c->hint_h;
        }
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(this->lock);
        return sizes.size();
    }
    std::pair<int, int> last()
    {
        std::lock_guard<std::mutex> lock(this->lock);
        return sizes.empty() ? std::make_pair(0, 0) : sizes.back();
    }
};

class VideoIo : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        use_simulated_clock();
        work_queue_init(nullptr);
        ipp_init(nullptr);
        s_dir = new zvtest::TempDir();
        media_set_debug_file_path((s_dir->path() + "/").c_str());
        media_set_company_name("Vio");
        s_dir->write("Vioconfig.txt", "test_pattern_camera = yes\n");
        mf_load_io();
        camera_enumerate_devices(nullptr, 0);
        v4l2_device_info info;
        ASSERT_EQ(1, v4l2_list_devices(&info, 1, true));
        s_camera = info.path;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        m_mf = bare_instance();
        // Processing to spare.
        m_mf->cpu_usage.total_cpu.store(1.0e9f);
        m_mf->cpu_usage.available_cpu_filtered_low.store(1.0e9f);
        m_object = new mf_object_t();
        m_object->handle = ++s_handle;
        m_object->instance = m_mf;
        m_object->call_table = mf_video_io_call_table;
        mf_video_io_call_table.create(m_mf, m_object);
        clear_recording();
    }
    void TearDown() override
    {
        for (auto& c : m_connected) {
            if (c->connected_to != nullptr) {
                video_disconnect(c);
            }
        }
        mf_video_io_call_table.destroy(m_mf, m_object);
        delete m_object;
        for (const std::string& p : m_plugged) {
            v4l2_test_pattern_remove(p.c_str());
        }
    }
    void send(const std::string& text)
    {
        mf_video_io_call_table.process_message(m_mf, m_object, text.c_str(),
                                               static_cast<unsigned>(text.size()), nullptr);
    }
    void connect(Consumer* c, uint16_t index)
    {
        video_output* out = static_cast<video_output*>(
            mf_video_io_call_table.video_get_output(m_mf, m_object, index));
        video_connect(out, &c->input);
        m_connected.push_back(out);
    }
    void periodic() { mf_video_io_call_table.periodic_run(m_mf, m_object, 0); }
    // A camera whose every buffer comes up short: it streams but delivers nothing.
    std::string plug_short()
    {
        v4l2_test_pattern_config c{};
        snprintf(c.card, sizeof c.card, "Short");
        c.formats[0].fourcc = V4L2_PIX_FMT_NV12;
        c.formats[0].width = 320;
        c.formats[0].height = 240;
        c.formats[0].interval_numerator[0] = 1;
        c.formats[0].interval_denominator[0] = 100;
        c.formats[0].interval_count = 1;
        c.format_count = 1;
        c.short_by = 16;
        m_plugged.push_back(v4l2_test_pattern_add(&c));
        return m_plugged.back();
    }
    static bool waitFor(const std::function<bool()>& f, unsigned ms = 3000)
    {
        return wait_until(f, ms);
    }
    std::vector<std::string> reports(const char* head)
    {
        std::vector<std::string> out;
        for (const auto& l : status_lines_starting(MF_STATUS_REPORT, head)) {
            if (l.object == m_object->handle) {
                out.push_back(l.text);
            }
        }
        return out;
    }

    static zvtest::TempDir* s_dir;
    static std::string s_camera;
    static uint64_t s_handle;
    mf_global_context_t* m_mf = nullptr;
    mf_object_t* m_object = nullptr;
    std::vector<video_output*> m_connected;
    std::vector<std::string> m_plugged;

public:
    bool showsCentredPicture();
};

zvtest::TempDir* VideoIo::s_dir = nullptr;
std::string VideoIo::s_camera;
uint64_t VideoIo::s_handle = 9000;

void decider_channels(void* out, camera_resolution_decider* d)
{
    auto* list = static_cast<std::vector<camera_scaling_channel>*>(out);
    for (const auto& c : d->channels) {
        if (c.key != 0) {
            list->push_back(c);
        }
    }
}

TEST_F(VideoIo, ConsumersGetTheirSizesAndTheSmallestBitRateSetsIn)
{
    Consumer small, plain;
    small.hint_w = 640;
    small.hint_h = 360;
    small.bit_rate = 300000;
    plain.bit_rate = 500000;
    connect(&small, 0);
    connect(&plain, 1);
    send("camera_resolution_control\nmin_width 1280\nmin_height 720\nmax_width 1280\n"
         "max_height 720\ncpu_tradeoff other\n");
    send("enumerate_devices\n");
    send("input " + s_camera + "\n");
    ASSERT_TRUE(waitFor([&] { return small.count() >= 2 && plain.count() >= 2; }));
    EXPECT_EQ(std::make_pair(640, 360), small.last());
    EXPECT_EQ(std::make_pair(1280, 720), plain.last());
    // The next computation of the delivery bound uses the smallest bit rate, 300000, and the
    // processing figure of the periodic run.
    periodic();
    advance_ms(1100);
    size_t seen = small.count();
    ASSERT_TRUE(waitFor([&] { return small.count() >= seen + 2; }));
    std::vector<camera_scaling_channel> channels;
    camera_with_decider(&channels, decider_channels);
    bool found = false;
    for (const auto& c : channels) {
        if (c.hint_width == 640) {
            found = true;
            EXPECT_EQ(300000u, c.br);
            EXPECT_EQ(640u, c.in_width);
            EXPECT_EQ(360u, c.in_height);
        }
    }
    EXPECT_TRUE(found);
    // Pictures pushed into the input never reach the outputs.
    size_t before = plain.count();
    send("input_off\n");
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 48, 0);
    video_input* in =
        static_cast<video_input*>(mf_video_io_call_table.video_get_input(m_mf, m_object, 0));
    in->push(in->consumer_context, s);
    videosurface_destroy(s);
    EXPECT_EQ(before, plain.count());
}

TEST_F(VideoIo, MutingSendsOneBlackPictureAndSilentCamerasRestartEvery8s)
{
    Consumer c;
    connect(&c, 0);
    std::string silent = plug_short();
    send("camera_resolution_control\nmin_width 320\nmin_height 240\nmax_width 320\n"
         "max_height 240\n");
    send("enumerate_devices\n");
    send("input " + silent + "\n");
    send("input_control\nmuted yes\n");
    EXPECT_EQ(1, c.black);
    EXPECT_EQ(std::make_pair(352, 288), c.last());
    send("input_control\n"); // no parameter unmutes
    int starts = 0, stops = 0;
    ASSERT_TRUE(v4l2_test_pattern_stream_counts(silent.c_str(), &starts, &stops));
    // Thirty simulated seconds of periodic runs with no picture arriving.
    for (int i = 0; i < 60; ++i) {
        advance_ms(500);
        periodic();
    }
    int starts2 = 0;
    v4l2_test_pattern_stream_counts(silent.c_str(), &starts2, &stops);
    // The rate is measured every 1.5 s (a measurement needs more than 1 s), so the fifth and
    // the thirteenth second without pictures fall within the thirty, each lasting three
    // periodic runs, each of which restarts the camera.
    EXPECT_EQ(6, starts2 - starts);
}

TEST_F(VideoIo, DevicesAreReportedAgainAfterHotPlug)
{
    send("enumerate_devices\n");
    auto first = reports("CameraDeviceEnumeration");
    ASSERT_EQ(1u, first.size());
    EXPECT_NE(std::string::npos, first[0].find("Device 0/1\nName " + s_camera + "\n"));
    EXPECT_NE(std::string::npos, first[0].find("Resolution 1280,720,30.0,0\n")) << first[0];
    clear_recording();
    v4l2_test_pattern_config config;
    v4l2_test_pattern_default_config(&config, "Plugged camera",
                                     V4L2_TEST_PATTERN_KIND_BARS_REVERSED);
    m_plugged.push_back(v4l2_test_pattern_add(&config));
    // The watcher notices within its 2 s period; the next periodic run reports.
    ASSERT_TRUE(waitFor(
        [&] {
            advance_ms(100);
            periodic();
            for (const auto& r : reports("CameraDeviceEnumeration")) {
                if (r.find("FriendlyName Plugged camera") != std::string::npos) {
                    return true;
                }
            }
            return false;
        },
        6000));
}

TEST_F(VideoIo, RecordingsWriteEverySecondPictureAt15Fps)
{
    if (!zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    send("write_playback rec_64x48_15.yuv\nenabled yes\nwidth 64\nheight 48\nframe_rate 15\n");
    video_input* in =
        static_cast<video_input*>(mf_video_io_call_table.video_get_input(m_mf, m_object, 0));
    for (int i = 0; i < 30; ++i) {
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 128, 96, 0);
        for (int y = 0; y < 96; ++y) {
            memset(s->y + y * s->stride_y, 16 + i * 5, 128);
        }
        for (int y = 0; y < 48; ++y) {
            memset(s->u + y * s->stride_uv, 128, 64);
            memset(s->v + y * s->stride_uv, 128, 64);
        }
        s->metadata.sample_time = 900000 + 3000ull * i + 10;
        in->push(in->consumer_context, s);
        videosurface_destroy(s);
    }
    send("write_playback rec_64x48_15.yuv\nenabled no\n"); // closes the file
    std::string path = s_dir->file("rec_64x48_15.yuv");
    std::string log = s_dir->file("ffmpeg.log");
    std::string command = "ffmpeg -hide_banner -nostdin -f rawvideo -pix_fmt yuv420p -s 64x48 -i " +
                          path + " -f framemd5 - > " + log + " 2>&1";
    ASSERT_EQ(0, system(command.c_str()));
    std::string out = zvtest::readFile(log);
    size_t frames = 0;
    for (size_t at = out.find(" 4608, "); at != std::string::npos;
         at = out.find(" 4608, ", at + 1)) {
        ++frames;
    }
    EXPECT_EQ(15u, frames) << out;
    std::ifstream recorded(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(15 * 64 * 48 * 3 / 2, static_cast<long>(recorded.tellg()));
    // A name without the recording's size is refused, not opened.
    send("write_playback ../escape.yuv\nenabled yes\nwidth 64\nheight 48\n");
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 48, 0);
    s->metadata.sample_time = 5000000;
    in->push(in->consumer_context, s);
    videosurface_destroy(s);
    EXPECT_FALSE(status_lines_starting(MF_STATUS_ERROR, "write_playback: ../escape.yuv").empty());
}

Window findWindow(Display* x, Window w, const char* title)
{
    char* name = nullptr;
    if (XFetchName(x, w, &name) && name != nullptr) {
        bool match = strcmp(name, title) == 0;
        XFree(name);
        if (match) {
            return w;
        }
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(x, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && found == 0; ++i) {
            found = findWindow(x, children[i], title);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

TEST_F(VideoIo, OutputOpensTheDebugWindowAndDrawsCentredPictures)
{
    zvtest::XvfbDisplay xvfb("1280x720x24");
    if (!xvfb.start()) {
        GTEST_SKIP() << xvfb.why();
    }
    // The window toolkit ends its process when the X server goes: look in a child process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(showsCentredPicture() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

bool VideoIo::showsCentredPicture()
{
    // A picture read before the window is mapped fails; the next attempt reads it.
    XSetErrorHandler(ignoreXErrors);
    send("output My window\nwidth 0\nheight 0\n");
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) {
        return false;
    }
    Window w = 0;
    // Generous deadlines, met as soon as the window and the picture show: on two loaded cores
    // the window took longer than 15 s to map.
    if (!waitFor([&] { return (w = findWindow(x, DefaultRootWindow(x), "OGL display")) != 0; },
                 60000)) {
        fprintf(stderr, "no window\n");
        return false;
    }
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, w, &a) || a.width != 1024 || a.height != 576) {
        fprintf(stderr, "window size\n");
        return false;
    }
    // A square picture: red left half, blue right half.
    video_input* in =
        static_cast<video_input*>(mf_video_io_call_table.video_get_input(m_mf, m_object, 0));
    uint8_t ry, ru, rv, by, bu, bv;
    convert_rgb_to_yuv_one(200, 0, 0, &ry, &ru, &rv);
    convert_rgb_to_yuv_one(0, 0, 200, &by, &bu, &bv);
    auto draw = [&] {
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 96, 96, 0);
        for (int y = 0; y < 96; ++y) {
            memset(s->y + y * s->stride_y, ry, 48);
            memset(s->y + y * s->stride_y + 48, by, 48);
        }
        for (int y = 0; y < 48; ++y) {
            memset(s->u + y * s->stride_uv, ru, 24);
            memset(s->u + y * s->stride_uv + 24, bu, 24);
            memset(s->v + y * s->stride_uv, rv, 24);
            memset(s->v + y * s->stride_uv + 24, bv, 24);
        }
        s->metadata.sample_time = zv_90khz_clock();
        in->push(in->consumer_context, s);
        videosurface_destroy(s);
    };
    auto near = [](unsigned long p, int r, int g, int b) {
        int pr = (p >> 16) & 0xff, pg = (p >> 8) & 0xff, pb = p & 0xff;
        return std::abs(pr - r) <= 12 && std::abs(pg - g) <= 12 && std::abs(pb - b) <= 12;
    };
    // The picture is 576 x 576, centred: black bars 224 pixels wide on both sides.
    bool shown = waitFor(
        [&] {
            draw();
            XImage* image = XGetImage(x, w, 0, 0, 1024, 576, AllPlanes, ZPixmap);
            if (image == nullptr) {
                return false;
            }
            bool ok = near(XGetPixel(image, 100, 288), 0, 0, 0) &&
                      near(XGetPixel(image, 224 + 144, 288), 200, 0, 0) &&
                      near(XGetPixel(image, 224 + 432, 288), 0, 0, 200) &&
                      near(XGetPixel(image, 1000, 288), 0, 0, 0) &&
                      !near(XGetPixel(image, 230, 288), 0, 0, 0) &&
                      near(XGetPixel(image, 218, 288), 0, 0, 0);
            XDestroyImage(image);
            return ok;
        },
        60000);
    XCloseDisplay(x);
    return shown;
}

} // namespace
