// The video composer's run on a simulated clock: pictures pushed into the pane inputs, a
// scripted consumer on the output (display size, receiver flags, hello and pane-zoom
// messages), and the geometry, layout and drawing of the frames it delivers.
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/include/zv_generic_cache.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/layout/layout_info.h"
#include "media/video/video_compose/video_compose.h"
#include "media/video/video_compose/video_compose_geometry.h"
#include "media/video/video_compose/video_compose_internal.h"
#include "media/video/video_compose/video_compose_resolution_chooser.h"
#include "media/video/video_compose/video_compose_text_decider.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils.h"
#include "tests/media/video/video_compose/fake_font_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const uint32_t NOT_SET = 777;

// The consumer of the composer's output: keeps what it is given and answers the composer's
// backchannel question from a record the test writes.
struct ScriptedConsumer
{
    video_input input;
    video_backchannel_data record;
    std::vector<videosurface*> pictures;

    ScriptedConsumer()
    {
        video_input_init(&input);
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        input.consumer_context = this;
        input.push = push;
        input.backchannel = backchannel;
    }
    ~ScriptedConsumer()
    {
        for (videosurface* s : pictures) {
            videosurface_destroy(s);
        }
        video_input_destroy(&input);
    }
    static int push(void* context, videosurface* s)
    {
        static_cast<ScriptedConsumer*>(context)->pictures.push_back(videosurface_reference(s));
        return 0;
    }
    static void backchannel(void* context, video_backchannel_data* out)
    {
        *out = static_cast<ScriptedConsumer*>(context)->record;
    }
};

// A hello (kind 1) or pane zoom (kind 2) message as the receiver's compositor writes it.
std::vector<uint8_t> clientMessage(uint8_t kind, const std::vector<uint32_t>& words, bool good)
{
    int length = kind == 1 ? 16 : 48;
    std::vector<uint8_t> m(size_t(length), 0);
    m[0] = 0x12;
    m[1] = 6;
    m[3] = uint8_t(length - 8);
    m[8] = kind;
    m[9] = uint8_t(length);
    if (kind == 1) {
        m[12] = uint8_t(words[0]);
        m[13] = uint8_t(words.size() > 1 ? words[1] : 0);
    } else {
        for (size_t i = 0; i < words.size() && i < 9; ++i) {
            for (int b = 0; b < 4; ++b) {
                m[12 + 4 * i + size_t(b)] = uint8_t(words[i] >> (8 * b));
            }
        }
    }
    unsigned h = zv_media_util_block_hash(m.data(), length);
    unsigned check = (h ^ (h >> 16)) & 0xffff;
    if (!good) {
        check ^= 0x5a5a;
    }
    m[10] = uint8_t(check);
    m[11] = uint8_t(check >> 8);
    return m;
}

class ComposeRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        work_queue_init(nullptr);
        ipp_init(nullptr);
        media_environment* defaults = zv_media_get_default_media_environment();
        env.allocator = defaults->allocator;
        env.default_block_allocator = defaults->default_block_allocator;
        // Clocks live for the process; each test gets one that starts at 0.
        // Only kept, never read: the clocks stay reachable for the leak check.
        [[maybe_unused]] static media_clock* s_clocks[128];
        static int s_num_clocks;
        env.clock = media_clock_create(env.default_block_allocator, 2000, -1);
        ASSERT_LT(s_num_clocks, 128);
        s_clocks[s_num_clocks++] = env.clock;
        videosurface_stats stats;
        videosurface_get_stats(&stats);
        surfaces_before = stats.surfaces_in_use;
        comp = video_compose_create(&env, 2, "comp");
        ASSERT_NE(comp, nullptr);
        addChoice(1280, 720, 3000);
        video_connect(video_compose_get_output(comp, 0), &consumer.input);
        at(90000);
    }

    void TearDown() override
    {
        video_disconnect(video_compose_get_output(comp, 0));
        video_compose_destroy(comp);
        for (videosurface* s : consumer.pictures) {
            videosurface_destroy(s);
        }
        consumer.pictures.clear();
        fakefont::setWorking(false);
        if (video_compose_text_font_cache) {
            generic_cache_destroy(video_compose_text_font_cache);
            video_compose_text_font_cache = nullptr;
        }
        work_queue_execute_all();
        videosurface_stats stats;
        videosurface_get_stats(&stats);
        EXPECT_EQ(stats.surfaces_in_use, surfaces_before);
    }

    void addChoice(int w, int h, uint32_t period)
    {
        video_resolution_choice c;
        std::memset(static_cast<void*>(&c), 0, sizeof c);
        c.width = uint16_t(w);
        c.height = uint16_t(h);
        c.mpi = 1;
        c.standard = true;
        c.pixel_aspect_ratio_numerator = 1;
        c.pixel_aspect_ratio_denominator = 1;
        c.frame_period = period;
        video_compose_resolution_chooser_add(video_compose_get_resolution_chooser(comp), &c);
    }

    void at(uint64_t ticks)
    {
        uint64_t now_us = media_clock_microsecond(env.clock);
        uint64_t target_us = (ticks * 1000 + 89) / 90;
        if (target_us > now_us) {
            media_clock_asynchronous_mode_advance(env.clock, target_us - now_us);
        }
    }
    uint64_t now() { return media_clock_90khz(env.clock); }

    void pane(int index, int xd, int yd, int x, int y, int w, int h, uint32_t uid = 0)
    {
        ASSERT_EQ(compose_allocate_pane(comp, index), VIDEO_COMPOSE_STATUS_OK);
        compose_set_pane_position(comp, index, xd, yd, x, y, w, h);
        compose_set_pane_set_significance(comp, index, true, false);
        if (uid != 0) {
            compose_set_pane_uid(comp, index, true, uid);
        }
    }

    // A grey picture of w x h pushed into the pane's input.
    void push(int index, int w, int h, uint64_t sample_time, uint8_t luma = 128)
    {
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, w, h, 0);
        ASSERT_NE(s, nullptr);
        for (int row = 0; row < h; ++row) {
            std::memset(s->y + row * s->stride_y, luma, size_t(w));
        }
        for (int row = 0; row < h / 2; ++row) {
            std::memset(s->u + row * s->stride_uv, 128, size_t(w / 2));
            std::memset(s->v + row * s->stride_uv, 128, size_t(w / 2));
        }
        s->metadata.sample_time = sample_time;
        s->metadata.ssrc = 100 + uint32_t(index);
        s->metadata.par = aspect_ratio_make(1, 1);
        video_input* in = video_compose_get_input(comp, index);
        in->push(in->consumer_context, s);
        videosurface_destroy(s);
    }

    bool run(bool timed, uint32_t* next = nullptr)
    {
        return video_compose_run(comp, 0, timed, next, timed ? now() : 0);
    }

    // Runs timed frames (one picture per pane each) until one is delivered; the last picture.
    videosurface* composeOne(int panes, int w, int h)
    {
        size_t before = consumer.pictures.size();
        for (int frame = 0; frame < 8 && consumer.pictures.size() == before; ++frame) {
            for (int i = 0; i < panes; ++i) {
                push(i, w, h, 3000 * uint64_t(frame_count));
            }
            ++frame_count;
            at(now() + 3000);
            run(true);
        }
        return consumer.pictures.size() > before ? consumer.pictures.back() : nullptr;
    }

    media_environment env{};
    video_compose* comp = nullptr;
    ScriptedConsumer consumer;
    uint32_t surfaces_before = 0;
    int frame_count = 1;
};

// ---------------------------------------------------------------------------------------------
// Intake, timing and output decisions

TEST_F(ComposeRunTest, OnePaneForAClientEncoderSwitchesToZeroDelayThenComposesEachPicture)
{
    pane(0, 1, 1, 0, 0, 1, 1);
    video_compose_usage_hint hint{};
    hint.client_encoder = true;
    video_compose_set_usage_hint(comp, &hint);
    uint32_t next = NOT_SET;
    EXPECT_FALSE(run(true, &next));
    EXPECT_EQ(next, NOT_SET);
    EXPECT_TRUE(comp->zero_delay);
    // Untimed runs compose as soon as a picture is there.
    push(0, 640, 360, 3000);
    EXPECT_TRUE(run(false, &next));
    ASSERT_EQ(consumer.pictures.size(), 1u);
    EXPECT_EQ(consumer.pictures[0]->metadata.ssrc, comp->layout_id);
    // Without a new picture an untimed run does nothing.
    EXPECT_FALSE(run(false));
}

TEST_F(ComposeRunTest, TimingTable)
{
    struct Case
    {
        const char* title;
        uint64_t late;
        uint32_t last_interval;
        uint32_t lateness;
        uint32_t next;
    } cases[] = {
        {"on time, no picture, last interval kept", 0, 4500, 0, 4500},
        {"90 ticks late", 90, 4500, 1, 4500},
        {"no interval yet", 0, 0, 0, 12000},
    };
    pane(0, 2, 1, 0, 0, 1, 1);
    pane(1, 2, 1, 1, 0, 1, 1);
    for (const Case& c : cases) {
        comp->lateness = 0;
        comp->last_interval = c.last_interval;
        uint32_t next = NOT_SET;
        EXPECT_FALSE(video_compose_run(comp, 0, true, &next, now() - c.late)) << c.title;
        EXPECT_EQ(comp->lateness, c.lateness) << c.title;
        EXPECT_EQ(next, c.next) << c.title;
    }
    // Suspended, or without a consumer: idle at 12000.
    compose_set_suspended(comp, true);
    uint32_t next = NOT_SET;
    EXPECT_FALSE(run(true, &next));
    EXPECT_EQ(next, 12000u);
}

TEST_F(ComposeRunTest, FramePeriodFollowsTheFastImportantPane)
{
    struct Case
    {
        const char* title;
        bool second_pane;
        uint32_t wanted;
    } cases[] = {
        {"one fast pane", false, 1500},
        {"a fast pane beside another", true, 3000},
    };
    for (const Case& c : cases) {
        video_compose_set_max_fps(comp, 60);
        pane(0, 2, 1, 0, 0, 1, 1);
        if (c.second_pane) {
            pane(1, 2, 1, 1, 0, 1, 1);
            compose_set_pane_set_significance(comp, 1, false, false);
        }
        video_compose_usage_hint hint{};
        hint.fixed_framerate = true; // stays out of zero delay
        video_compose_set_usage_hint(comp, &hint);
        for (video_compose_pane* p : comp->panes) {
            if (p) {
                p->retiming_fifo->frame_period = 1500;
            }
        }
        ASSERT_NE(composeOne(c.second_pane ? 2 : 1, 640, 360), nullptr) << c.title;
        EXPECT_EQ(comp->wanted_frame_period, c.wanted) << c.title;
        compose_destroy_pane(comp, 0);
        compose_destroy_pane(comp, 1);
    }
}

TEST_F(ComposeRunTest, HelloAndPaneZoomMessagesNeedTheirCheckWord)
{
    pane(0, 2, 1, 0, 0, 1, 1, 11);
    pane(1, 2, 1, 1, 0, 1, 1, 12);
    struct Case
    {
        const char* title;
        std::vector<uint8_t> message;
        uint32_t version;
        bool zoom;
    } cases[] = {
        {"hello with a wrong check word", clientMessage(1, {5}, false), 4, false},
        {"hello version 5", clientMessage(1, {5}, true), 5, false},
        {"pane zoom with a wrong check word",
         clientMessage(2, {11, 640, 360, 1280, 720, 0, 256 * 320, 0, 256 * 180}, false), 5, false},
        {"pane zoom", clientMessage(2, {11, 640, 360, 1280, 720, 0, 256 * 320, 0, 256 * 180}, true),
         5, true},
    };
    for (const Case& c : cases) {
        consumer.record.client_backchannel_present = 1;
        std::memcpy(consumer.record.client_backchannel_data, c.message.data(), c.message.size());
        ASSERT_NE(composeOne(2, 640, 360), nullptr) << c.title;
        EXPECT_EQ(comp->client_compose_version, c.version) << c.title;
        EXPECT_EQ(comp->hello_received, c.version == 5) << c.title;
        if (c.zoom) {
            // Taken over, then switched off: the receiver does not compose.
            EXPECT_EQ(comp->zoom.uid, 11u) << c.title;
            EXPECT_EQ(comp->zoom.region_x1, 256u * 320) << c.title;
        }
    }
}

// A receiver composing client-side zooms into a content pane whose producer scales its 1280x720
// source down to the 640x360 it is asked for: the frame becomes the receiver's canvas (plus
// the 4-pixel margin each side) holding the zoomed region, the producer is asked for the
// zoomed size, and the layout and the picture carry the zoom geometry.
TEST_F(ComposeRunTest, PaneZoomSendsTheVisibleRegionOfTheSourceAtFullSize)
{
    struct Case
    {
        const char* title;
        int x0, x1, y0, y1; // the pane's content rectangle on the receiver's canvas
        int zoomed_w, zoomed_h, offset_x, offset_y;
    } cases[] = {
        {"2x about the centre", -320, 960, -180, 540, 1280, 720, -316, -176},
        {"2x panned to the right edge", -640, 640, -180, 540, 1280, 720, -636, -176},
        {"1.5x at the top left", 0, 960, 0, 540, 960, 540, 4, 4},
        {"home size", 0, 640, 0, 360, 640, 360, 4, 4},
    };
    pane(0, 1, 1, 0, 0, 1, 1, 11);
    compose_set_pane_set_significance(comp, 0, true, true);
    video_compose_set_remote_flags(comp, 1);
    video_compose_display_size_hint(comp, 640, 360);
    consumer.record.receiver_can_compose = 1;
    consumer.record.client_backchannel_present = 1;
    auto say = [&](const std::vector<uint8_t>& m) {
        std::memcpy(consumer.record.client_backchannel_data, m.data(), m.size());
    };
    // Each picture as a scaling producer delivers it: the size it came from recorded.
    auto frame = [&]() -> videosurface* {
        size_t before = consumer.pictures.size();
        for (int i = 0; i < 8 && consumer.pictures.size() == before; ++i) {
            videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 640, 360, 0);
            s->metadata.sample_time = 3000 * uint64_t(frame_count++);
            s->metadata.par = aspect_ratio_make(1, 1);
            s->metadata.source_width = 1280;
            s->metadata.source_height = 720;
            video_input* in = video_compose_get_input(comp, 0);
            in->push(in->consumer_context, s);
            videosurface_destroy(s);
            at(now() + 3000);
            run(true);
        }
        return consumer.pictures.size() > before ? consumer.pictures.back() : nullptr;
    };
    say(clientMessage(1, {5}, true));
    videosurface* plain = frame();
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(video_compose_client_side_mode(comp));
    ASSERT_NE(plain->layout, nullptr);
    EXPECT_EQ(plain->layout->panes[0].orig_w, 1280) << "the source's size, not the picture's";
    EXPECT_EQ(plain->layout->panes[0].orig_h, 720);
    for (const Case& c : cases) {
        auto wire = [](int v) { return uint32_t(int32_t(v * 256)); };
        std::vector<uint32_t> words = {11,         1280,       720,        640,       360,
                                       wire(c.x0), wire(c.x1), wire(c.y0), wire(c.y1)};
        say(clientMessage(2, words, true));
        videosurface* got = frame();
        ASSERT_NE(got, nullptr) << c.title;
        EXPECT_EQ(got->width, 648) << c.title;
        EXPECT_EQ(got->height, 368) << c.title;
        EXPECT_EQ(got->metadata.flags & 0x3000u, 0x3000u) << c.title;
        EXPECT_EQ(got->metadata.compose_offsets[0], c.zoomed_w) << c.title;
        EXPECT_EQ(got->metadata.compose_offsets[1], c.zoomed_h) << c.title;
        EXPECT_EQ(got->metadata.compose_offsets[2], c.offset_x) << c.title;
        EXPECT_EQ(got->metadata.compose_offsets[3], c.offset_y) << c.title;
        ASSERT_NE(got->layout, nullptr) << c.title;
        const layout_pane& e = got->layout->panes[0];
        EXPECT_EQ(e.scale_w, c.zoomed_w) << c.title;
        EXPECT_EQ(e.scale_h, c.zoomed_h) << c.title;
        EXPECT_EQ(e.crop_l, std::max(0, -c.offset_x)) << c.title;
        EXPECT_EQ(e.crop_t, std::max(0, -c.offset_y)) << c.title;
        video_backchannel_data asked;
        video_input* in = video_compose_get_input(comp, 0);
        in->backchannel(in->consumer_context, &asked);
        EXPECT_EQ(asked.display_width, c.zoomed_w) << c.title << ": the producer's size";
        EXPECT_EQ(asked.display_height, c.zoomed_h) << c.title;
    }
    compose_destroy_pane(comp, 0);
}

TEST_F(ComposeRunTest, PendingTextRepeatsThePreviousPictureThreeFramesInFour)
{
    pane(0, 1, 1, 0, 0, 1, 1);
    compose_set_pane_pad_factor(comp, 0, 100);
    uint32_t text[] = {'A', 'n', 'n'};
    compose_add_pane_text(comp, 0, text, 3, 1, -1, 0, 0, 255, 0);
    std::vector<bool> repeated;
    for (int frame = 0; frame < 9; ++frame) {
        videosurface* before = consumer.pictures.empty() ? nullptr : consumer.pictures.back();
        videosurface* got = composeOne(1, 640, 480);
        ASSERT_NE(got, nullptr);
        repeated.push_back(before && got->y == before->y);
    }
    EXPECT_EQ(repeated,
              (std::vector<bool>{false, true, true, true, false, true, true, true, false}));
}

// ---------------------------------------------------------------------------------------------
// Geometry

TEST_F(ComposeRunTest, PaneRectanglesOfAGrid)
{
    const int expected[4][2] = {{0, 0}, {640, 0}, {0, 360}, {640, 360}};
    for (int i = 0; i < 4; ++i) {
        pane(i, 2, 2, i % 2, i / 2, 1, 1);
        compose_rect r = compose_pane_rectangle(comp, comp->panes[i], 1280, 720, 2, 0, 0, false);
        EXPECT_EQ(r.x, expected[i][0]) << i;
        EXPECT_EQ(r.y, expected[i][1]) << i;
        EXPECT_EQ(r.w, 640) << i;
        EXPECT_EQ(r.h, 360) << i;
    }
}

TEST_F(ComposeRunTest, ScaledSizeTable)
{
    struct Case
    {
        const char* title;
        int picture_w, picture_h;
        int pad;
        int W;
        int spacing_crop_x;
        int sw, sh;
        int window_x, window_w;
    } cases[] = {
        {"pad fits with bars", 640, 480, 100, 1280, 0, 960, 720, 0, 1280},
        {"clip fills and crops", 640, 480, 0, 1280, 0, 1280, 960, 0, 1280},
        {"compromise", 640, 480, 50, 1280, 0, 1120, 840, 0, 1280},
        {"2 short snaps to the window", 1278, 720, 100, 1280, 0, 1280, 720, 0, 1280},
        {"4 short stays", 1276, 720, 100, 1280, 0, 1276, 720, 0, 1280},
        {"spacing crop 40 at 1920", 1920, 1080, 100, 1920, 40, 1920, 1080, 40, 1840},
    };
    pane(0, 1, 1, 0, 0, 1, 1);
    video_compose_pane* p = comp->panes[0];
    for (const Case& c : cases) {
        int H = c.W * 9 / 16;
        p->picture =
            videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, c.picture_w, c.picture_h, 0);
        p->picture->metadata.par = aspect_ratio_make(1, 1);
        compose_set_pane_pad_factor(comp, 0, c.pad);
        compose_set_spacing_crop_x(comp, 0, uint32_t(c.spacing_crop_x));
        compose_rect window = {0, 0, c.W, H};
        int sw = 0;
        int sh = 0;
        float fw = 0;
        float fh = 0;
        compose_pane_picture_size(comp, p, c.W, H, 2, aspect_ratio_make(1, 1), &window, &sw, &sh,
                                  &fw, &fh, false);
        EXPECT_EQ(sw, c.sw) << c.title;
        EXPECT_EQ(sh, c.sh) << c.title;
        EXPECT_EQ(window.x, c.window_x) << c.title;
        EXPECT_EQ(window.w, c.window_w) << c.title;
        videosurface_destroy(p->picture);
        p->picture = nullptr;
    }
}

TEST_F(ComposeRunTest, ClipModeReportsTheTopCropInTheLayout)
{
    pane(0, 1, 1, 0, 0, 1, 1, 21);
    compose_set_pane_set_significance(comp, 0, true, true); // content: source information
    compose_set_pane_pad_factor(comp, 0, 0);
    videosurface* got = composeOne(1, 640, 480);
    ASSERT_NE(got, nullptr);
    ASSERT_NE(got->layout, nullptr);
    const layout_pane& e = got->layout->panes[0];
    EXPECT_EQ(e.flags & LAYOUT_PANE_FLAG_SOURCE_INFO, LAYOUT_PANE_FLAG_SOURCE_INFO);
    EXPECT_EQ(e.scale_w, 1280);
    EXPECT_EQ(e.scale_h, 960);
    EXPECT_EQ(e.crop_t, 120);
    EXPECT_EQ(e.crop_l, 0);
    EXPECT_EQ(e.width, 1280);
    EXPECT_EQ(e.height, 720);
}

TEST_F(ComposeRunTest, ExtentAndHighlightTable)
{
    struct Case
    {
        const char* title;
        int choice_w, choice_h;
        int pane_y_denominator; // the pane is 1/d of the height
        bool auto_crop;
        int out_w, out_h;
        int thickness;
    } cases[] = {
        {"whole output without auto crop", 1280, 720, 1, false, 1280, 720, 4},
        {"a 20-row extent is the whole output", 1280, 720, 36, true, 1280, 720, 4},
        {"a 180-row output", 320, 180, 1, false, 320, 180, 2},
    };
    for (const Case& c : cases) {
        video_compose_resolution_chooser_reset(video_compose_get_resolution_chooser(comp));
        addChoice(c.choice_w, c.choice_h, 3000);
        pane(0, 1, c.pane_y_denominator, 0, 0, 1, 1);
        compose_set_pane_pad_factor(comp, 0, 100);
        video_compose_usage_hint hint{};
        hint.fixed_framerate = true;
        hint.auto_crop = c.auto_crop;
        video_compose_set_usage_hint(comp, &hint);
        video_compose_set_pane_highlight_border(comp, 0, true);
        videosurface* got = composeOne(1, 640, 480);
        ASSERT_NE(got, nullptr) << c.title;
        EXPECT_EQ(got->width, c.out_w) << c.title;
        EXPECT_EQ(got->height, c.out_h) << c.title;
        EXPECT_EQ(comp->scaled_highlight_thickness, c.thickness) << c.title;
        compose_destroy_pane(comp, 0);
    }
}

TEST_F(ComposeRunTest, GridLayoutReadsBackInEveryWireVersion)
{
    for (int i = 0; i < 4; ++i) {
        pane(i, 2, 2, i % 2, i / 2, 1, 1, 1000 + uint32_t(i));
    }
    compose_set_pane_set_significance(comp, 3, true, true);
    video_compose_usage_hint hint{};
    hint.fixed_framerate = true;
    video_compose_set_usage_hint(comp, &hint);
    videosurface* got = composeOne(4, 640, 360);
    ASSERT_NE(got, nullptr);
    layout_info* sent = got->layout;
    ASSERT_NE(sent, nullptr);
    ASSERT_EQ(sent->num_panes, 4);
    for (int i = 0; i < 4; ++i) {
        const layout_pane& e = sent->panes[i];
        EXPECT_EQ(e.uid, 1000u + uint32_t(i));
        EXPECT_EQ(e.x, (i % 2) * 640);
        EXPECT_EQ(e.y, (i / 2) * 360);
        EXPECT_EQ(e.width, 640);
        EXPECT_EQ(e.height, 360);
    }
    EXPECT_EQ(sent->panes[3].orig_w, 640);
    for (int version : {3, 4, 5}) {
        layout_info* copy = layout_info_copy(sent);
        copy->preferred_tx_version = uint8_t(version);
        uint8_t wire[1024];
        int n = layout_info_serialize(copy, wire, sizeof wire, nullptr, 0, false, "test");
        ASSERT_GT(n, 0) << version;
        layout_info* back = layout_info_deserialize(wire, n, false);
        ASSERT_NE(back, nullptr) << version;
        ASSERT_EQ(back->num_panes, 4) << version;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(back->panes[i].uid, 1000u + uint32_t(i)) << version;
            EXPECT_EQ(back->panes[i].x, sent->panes[i].x) << version;
            EXPECT_EQ(back->panes[i].y, sent->panes[i].y) << version;
            EXPECT_EQ(back->panes[i].width, 640) << version;
            // Version 3 carries the important and uid flags only.
            uint32_t kept = version == 3 ? 0x3 : 0x13;
            EXPECT_EQ(back->panes[i].flags & kept, sent->panes[i].flags & kept) << version;
        }
        if (version >= 4) {
            EXPECT_EQ(back->panes[3].orig_w, 640) << version;
            EXPECT_EQ(back->panes[3].scale_w, 640) << version;
        }
        layout_info_destroy(back);
        layout_info_destroy(copy);
    }
}

TEST_F(ComposeRunTest, PanesWithOneUidKeepItOnTheFirstOnly)
{
    pane(0, 2, 1, 0, 0, 1, 1, 7);
    pane(1, 2, 1, 1, 0, 1, 1, 7);
    videosurface* got = composeOne(2, 640, 360);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->layout->num_panes, 2);
    EXPECT_EQ(got->layout->panes[0].flags & LAYOUT_PANE_FLAG_UID, LAYOUT_PANE_FLAG_UID);
    EXPECT_EQ(got->layout->panes[0].uid, 7u);
    EXPECT_EQ(got->layout->panes[1].flags & LAYOUT_PANE_FLAG_UID, 0u);
    EXPECT_EQ(got->layout->panes[1].uid, 0u);
}

TEST_F(ComposeRunTest, TransparentPaneTextIsDrawnOnTheBackground)
{
    fakefont::setWorking(true);
    video_compose_text_font_cache = generic_cache_create("test fonts", 4, 2, 1 << 24, 60000);
    pane(0, 2, 1, 0, 0, 1, 1);
    ASSERT_EQ(compose_allocate_pane(comp, 1), VIDEO_COMPOSE_STATUS_OK);
    compose_set_pane_position(comp, 1, 2, 1, 1, 0, 1, 1);
    compose_set_pane_transparent(comp, 1, true);
    uint32_t text[] = {'B', 'o', 'b'};
    compose_add_pane_text(comp, 1, text, 3, -1, -1, 0, 0, 255, 0);
    videosurface* got = nullptr;
    for (int frame = 0; frame < 12; ++frame) {
        got = composeOne(1, 640, 360);
    }
    ASSERT_NE(got, nullptr);
    ASSERT_NE(comp->panes[1]->text_bitmap, nullptr);
    // The right half (the transparent pane) holds the white text box on black.
    int white = 0;
    for (int y = 0; y < got->height; ++y) {
        for (int x = got->width / 2; x < got->width; ++x) {
            white += got->y[y * got->stride_y + x] > 200;
        }
    }
    EXPECT_GT(white, 0);
}

} // namespace
