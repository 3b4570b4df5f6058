// test-labels: threads
// The "video_bitmapifier" and "video_screen_grab" kinds: the bitmapifier's formats, the due
// picture handed out through mf_provide_surface and its refusals, the backchannel, the video
// loss diagnostics on simulated time; the screen grab object's messages on a private X server.
#include "media/media_framework/kinds/mf_video_bitmapifier.h"
#include "media/media_framework/kinds/mf_video_screen_grab.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_diagnostics/media_diagnostics.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_objects.h"
#include "media/video/screen_grab/screen_grab.h"
#include "media/video/surface_retiming_fifo/surface_retiming_fifo.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/media_framework/mf_status_checks.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/media/media_framework/mf_video_coding_support.h"
#include "tests/support/xvfb_display.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace mftest;

namespace {

mf_global_context_t* screenInstance()
{
    static mf_global_context_t* mf = [] {
        mf_load();
        return bare_instance();
    }();
    return mf;
}

void send(mf_global_context_t* mf, mf_object_t* object, const std::string& text,
          const std::string& block = "")
{
    mf_data_block_t data{};
    data.data = reinterpret_cast<uint8_t*>(const_cast<char*>(block.data()));
    data.length = uint32_t(block.size());
    object->call_table.process_message(mf, object, text.c_str(), unsigned(text.size()),
                                       block.empty() ? nullptr : &data);
}

class Bitmapifier : public testing::Test
{
protected:
    void SetUp() override
    {
        m_mf = screenInstance();
        static uint64_t s_handle = 0x9100;
        m_handle = ++s_handle;
        // A real slot, so that mf_provide_surface finds it.
        m_object = create_object(m_mf, m_handle, "video_bitmapifier");
        ASSERT_NE(m_object, nullptr);
        run_all_entries(m_mf);
        ASSERT_EQ(m_object->status.load(), MF_OBJECT_NORMAL);
        m_context = static_cast<mf_video_bitmapifier_context*>(m_object->context);
        video_connect(&m_producer.output, &m_context->input);
    }
    void TearDown() override
    {
        video_disconnect(&m_producer.output);
        mf_object_post_message(m_mf, m_object, MF_MESSAGE_DESTROY, "", 0, nullptr);
        m_object->status.store(MF_OBJECT_DESTROYING);
        run_all_entries(m_mf);
    }
    // An RGB32 or YUV420 picture at the simulated clock's time.
    void push(videosurface_pixel_format_t fmt)
    {
        videosurface* s = videosurface_create(fmt, 64, 48, 0);
        if (fmt == VIDEOSURFACE_PIXEL_FORMAT_RGB32) {
            for (int y = 0; y < 48; y++)
                for (int x = 0; x < 64; x++)
                    s->rgb32[y * s->stride_rgb + x] = 0x00336699;
        } else {
            for (int y = 0; y < 48; y++)
                memset(s->y + y * s->stride_y, 90, 64);
            for (int y = 0; y < 24; y++) {
                memset(s->u + y * s->stride_uv, 128, 32);
                memset(s->v + y * s->stride_uv, 128, 32);
            }
        }
        s->metadata.sample_time = media_clock_90khz(simulated_clock());
        m_producer.output.push(m_producer.output.consumer_context, s);
        videosurface_destroy(s);
    }
    videosurface* take(uint64_t time = 0, int w = 640, int h = 360)
    {
        return mf_provide_surface_in(m_mf, m_handle, time, w, h);
    }

    mf_global_context_t* m_mf = nullptr;
    uint64_t m_handle = 0;
    mf_object_t* m_object = nullptr;
    mf_video_bitmapifier_context* m_context = nullptr;
    PictureProducer m_producer;
};

TEST_F(Bitmapifier, ConfiguredFormatsDecideWhatIsQueued)
{
    struct Case
    {
        const char* configure;
        videosurface_pixel_format_t pushed;
        uint32_t count;
        videosurface_pixel_format_t queued; // NONE: dropped
        bool unspecified_printed;
    } cases[] = {
        {"configure", VIDEOSURFACE_PIXEL_FORMAT_RGB32, 0, VIDEOSURFACE_PIXEL_FORMAT_NONE, false},
        {"configure\nformats yuv420", VIDEOSURFACE_PIXEL_FORMAT_RGB32, 1,
         VIDEOSURFACE_PIXEL_FORMAT_YUV420, false},
        {"configure\nformats yuv420", VIDEOSURFACE_PIXEL_FORMAT_YUV420, 1,
         VIDEOSURFACE_PIXEL_FORMAT_YUV420, false},
        // Only the first word enters the list; bgra is unknown and keeps yuv420.
        {"configure\nformats bgra", VIDEOSURFACE_PIXEL_FORMAT_RGB32, 1,
         VIDEOSURFACE_PIXEL_FORMAT_YUV420, true},
        {"configure\nformats rgb32 yuv420 nv12 yuv422 rgb32", VIDEOSURFACE_PIXEL_FORMAT_YUV420, 4,
         VIDEOSURFACE_PIXEL_FORMAT_RGB32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configure);
        clear_recording();
        testing::internal::CaptureStdout();
        send(m_mf, m_object, c.configure);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("Unspecified surface format in bitmapifier configure message") !=
                      std::string::npos,
                  c.unspecified_printed);
        EXPECT_EQ(m_context->format_count, c.count);
        advance_ms(40);
        push(c.pushed);
        EXPECT_EQ(reports_of(m_handle, "SurfaceReady\n").size(),
                  c.queued == VIDEOSURFACE_PIXEL_FORMAT_NONE ? 0u : 1u);
        send(m_mf, m_object, "reset");
        EXPECT_EQ(m_context->fifo->num_surf, 0); // the reset dropped everything queued
        if (c.queued != VIDEOSURFACE_PIXEL_FORMAT_NONE) {
            push(c.pushed);
            advance_ms(500);
            videosurface* s = take();
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->fmt, c.queued);
            videosurface_destroy(s);
            send(m_mf, m_object, "reset");
        }
    }
}

TEST_F(Bitmapifier, HandsOutTheDuePictureAndKeepsNone)
{
    send(m_mf, m_object, "configure\nformats yuv420");
    EXPECT_EQ(take(0), nullptr); // empty FIFO
    push(VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    advance_ms(500);
    videosurface* first = take(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_context->held, nullptr);
    // Nothing newer is due: the same picture again.
    videosurface* again = take(0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(m_context->held, nullptr);
    videosurface_destroy(first);
    videosurface_destroy(again);
    // With an explicit time far ahead, the newest picture is due.
    advance_ms(33);
    push(VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    const uint64_t newest = media_clock_90khz(simulated_clock());
    videosurface* later = take(media_clock_90khz(simulated_clock()) + 90000);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->metadata.sample_time, newest);
    videosurface_destroy(later);
}

TEST_F(Bitmapifier, ProvideSurfaceRefusesWhatIsNoReadyBitmapifier)
{
    clear_recording();
    EXPECT_EQ(mf_provide_surface_in(m_mf, 0x12345678, 0, 10, 10), nullptr);
    EXPECT_TRUE(error_seen(0, "Unknown Object handle 12345678 was sent data."));
    mf_object_t* creating = create_object(m_mf, 0x9199, "video_bitmapifier");
    ASSERT_NE(creating, nullptr);
    EXPECT_EQ(mf_provide_surface_in(m_mf, 0x9199, 0, 10, 10), nullptr);
    EXPECT_TRUE(error_seen(0x9199, "Provided pointer to object which is creating or destroying."));
    run_all_entries(m_mf);
    mf_object_post_message(m_mf, creating, MF_MESSAGE_DESTROY, "", 0, nullptr);
    creating->status.store(MF_OBJECT_DESTROYING);
    run_all_entries(m_mf);
    mf_object_t* other = create_object(m_mf, 0x919a, "video_scaler");
    run_all_entries(m_mf);
    EXPECT_EQ(mf_provide_surface_in(m_mf, 0x919a, 0, 10, 10), nullptr);
    EXPECT_TRUE(error_seen(0x919a, "not a video_bitmapifier"));
    mf_object_post_message(m_mf, other, MF_MESSAGE_DESTROY, "", 0, nullptr);
    other->status.store(MF_OBJECT_DESTROYING);
    run_all_entries(m_mf);
    // Unknown messages: the parser's text and the object's own.
    send(m_mf, m_object, "paint");
    EXPECT_TRUE(error_seen(m_handle, "Unrecognised message paint to video_bitmapifier."));
    EXPECT_TRUE(error_seen(m_handle, "Unrecognised video bitmapifier message"));
    send(m_mf, m_object, "force_size_hint\nwidth abc");
    EXPECT_TRUE(error_seen(m_handle, "Unable to parse abc for parameter force_size_hint.width"));
}

TEST_F(Bitmapifier, BackchannelCarriesTheInterfaceSizeOrTheForcedHint)
{
    video_backchannel_data d;
    m_producer.output.backchannel(m_producer.output.consumer_context, &d);
    EXPECT_EQ(d.display_size_given, 0);
    EXPECT_EQ(d.consumer_count_given, 1);
    EXPECT_EQ(d.number_of_consumers, 1);
    EXPECT_EQ(d.no_scaling, 0);
    EXPECT_EQ(take(0, 1280, 720), nullptr); // nothing queued; the size is noted all the same
    m_producer.output.backchannel(m_producer.output.consumer_context, &d);
    EXPECT_EQ(d.display_size_given, 1);
    EXPECT_EQ(d.display_width, 1280);
    EXPECT_EQ(d.display_height, 720);
    send(m_mf, m_object, "force_size_hint\nenabled yes\nwidth 320\nheight 180");
    send(m_mf, m_object, "automatic_scaling\nenabled no");
    m_producer.output.backchannel(m_producer.output.consumer_context, &d);
    EXPECT_EQ(d.display_width, 320);
    EXPECT_EQ(d.display_height, 180);
    EXPECT_EQ(d.no_scaling, 1);
    // Only the parameters given change.
    send(m_mf, m_object, "force_size_hint\nenabled no");
    EXPECT_EQ(m_context->force_width, 320u);
    m_producer.output.backchannel(m_producer.output.consumer_context, &d);
    EXPECT_EQ(d.display_width, 1280);
}

// The severity of the object's video-loss message on the board (0: none).
int videoLossSeverity(uint64_t handle)
{
    char board[8192];
    media_diagnostic_get_messages(board, sizeof board, false);
    const std::string text(board);
    size_t at = 0;
    while ((at = text.find(std::to_string(handle) + " ", at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') {
            unsigned long long id, age;
            int type, severity;
            if (sscanf(text.c_str() + at, "%llu %llu %d %d", &id, &age, &type, &severity) == 4 &&
                type == 70)
                return severity;
        }
        at++;
    }
    return 0;
}

TEST_F(Bitmapifier, VideoLossRisesWithStalePeriods)
{
    send(m_mf, m_object, "configure\nformats yuv420");
    send(m_mf, m_object, "diagnostics\nenabled yes");
    push(VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    struct Step
    {
        bool picture;
        int severity;
        uint32_t stale;
    } steps[] = {{true, 0, 0},   {false, 0, 1},  {false, 0, 3}, {false, 2, 4},
                 {false, 2, 10}, {false, 3, 11}, {true, 0, 0}};
    uint32_t stale = 0;
    for (const Step& step : steps) {
        // Periods without pictures up to the step's count.
        while (true) {
            if (step.picture) {
                advance_ms(40);
                push(VIDEOSURFACE_PIXEL_FORMAT_YUV420);
            }
            advance_ms(1500);
            m_object->call_table.periodic_tasks(m_mf, m_object, 0);
            stale = m_context->stale_periods;
            if (step.picture || stale >= step.stale)
                break;
        }
        SCOPED_TRACE(step.stale);
        EXPECT_EQ(stale, step.stale);
        EXPECT_EQ(videoLossSeverity(m_handle), step.severity);
    }
}

// ---------------------------------------------------------------------------------------------
// The screen grab object on a private X server

struct GrabConsumer
{
    video_input input;
    std::mutex lock;
    std::vector<std::pair<int, int>> sizes;

    GrabConsumer()
    {
        video_input_init(&input);
        input.consumer_context = this;
        input.push = [](void* context, videosurface* s) {
            auto* c = static_cast<GrabConsumer*>(context);
            std::lock_guard<std::mutex> guard(c->lock);
            c->sizes.emplace_back(s->width, s->height);
            return 0;
        };
    }
    ~GrabConsumer() { video_input_destroy(&input); }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sizes.size();
    }
    std::pair<int, int> last()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sizes.back();
    }
};

TEST(ScreenGrabObject, MessagesStartChangeAndStopTheGrabber)
{
    zvtest::XvfbDisplay x("640x480x24");
    if (!x.start())
        GTEST_SKIP() << x.why();
    mf_global_context_t* mf = screenInstance();
    mf_object_t* object = make_kind_object(mf, mf_video_screen_grab_call_table, 0x9201, "grab");
    auto* c = static_cast<mf_video_screen_grab_context*>(object->context);
    GrabConsumer consumer;
    video_connect(&c->output, &consumer.input);
    clear_recording();

    // A short attachment is refused and starts nothing.
    send(mf, object, "input\ndesktop", std::string(8, '\1'));
    EXPECT_EQ(c->grabber, nullptr);
    EXPECT_TRUE(error_seen(0x9201, "Screen grab input attachment of 8 bytes"));

    send(mf, object, "grab_control\ncpu_tradeoff high_cpu");
    EXPECT_EQ(c->tradeoff, 1);
    send(mf, object, "input");
    ASSERT_NE(c->grabber, nullptr);
    EXPECT_EQ(c->grabber->parameters.cursor, 1);
    EXPECT_EQ(c->grabber->parameters.flag2, 1);
    EXPECT_EQ(c->grabber->tradeoff.load(), 1);
    ASSERT_TRUE(wait_until([&] { return consumer.count() > 0; }, 10000));
    EXPECT_EQ(consumer.last(), std::make_pair(640, 480));

    // A window of its own: the same grabber, new parameters.
    Display* d = XOpenDisplay(nullptr);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 100, 60, 0, 0, 0);
    XMapWindow(d, w);
    XSync(d, False);
    screen_grab_parameters p{};
    p.window = 1;
    p.window_id = w;
    screen_grab* before = c->grabber;
    send(mf, object, "input", std::string(reinterpret_cast<const char*>(&p), sizeof p));
    EXPECT_EQ(c->grabber, before);
    ASSERT_TRUE(wait_until([&] { return consumer.last() == std::make_pair(100, 60); }, 10000));

    struct TradeOff
    {
        const char* word;
        int value;
    } tradeoffs[] = {{"low_cpu", -1}, {"balanced", 0}, {"turbo", 0}, {"high_cpu", 1}};
    for (const TradeOff& t : tradeoffs) {
        send(mf, object, std::string("grab_control\ncpu_tradeoff ") + t.word);
        EXPECT_EQ(c->grabber->tradeoff.load(), t.value) << t.word;
    }
    send(mf, object, "grab_control"); // no cpu_tradeoff: unchanged
    EXPECT_EQ(c->tradeoff, 1);
    send(mf, object, "diagnostics\nenabled yes");
    EXPECT_TRUE(c->diagnostics_enabled);
    send(mf, object, "zoom");
    EXPECT_TRUE(error_seen(0x9201, "Unrecognised screen grab message"));

    send(mf, object, "input_off");
    EXPECT_EQ(c->grabber, nullptr);
    const size_t stopped = consumer.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(consumer.count(), stopped);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    // Destroying with a running grabber stops it first.
    send(mf, object, "input");
    video_disconnect(&c->output);
    free_kind_object(mf, object);
}

} // namespace
