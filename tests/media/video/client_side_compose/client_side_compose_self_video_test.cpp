// The self view: layout by area, sliding, drags to corners, button fading, the placeholder,
// transmit switching, button textures and touch feedback.
#include "media/video/client_side_compose/client_side_compose_self_video.h"
#include "tests/media/video/client_side_compose/csc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace {

using namespace csctest;

struct SelfFixture
{
    FakeClock clock;
    Recorder rec;
    client_side_compose* csc = nullptr;
    client_side_compose_self_video* self = nullptr;
    SelfFixture()
    {
        csc = makeCompositor(&rec, true);
        self = csc->self_video;
        client_side_compose_set_canvas_dimensions(csc, 640, 360, nullptr, false, 0, 0);
    }
    ~SelfFixture() { client_side_compose_destroy(csc); }
    void camera(int w = 1280, int h = 720)
    {
        client_side_compose_texture* t = pictureTexture(csc, w, h);
        client_side_compose_self_video_new_surface(self, t, w, h, 0, 0, 0, 0);
        client_side_compose_texture_safe_destroy(&t);
    }
    void showWithCamera()
    {
        client_side_compose_self_video_set_shown_state(self, true);
        camera();
    }
    void step(int ticks) { client_side_compose_step(csc, ticks); }
};

struct Case
{
    const char* title;
    std::function<void(SelfFixture&)> run;
};

void expectRect(const float* r, float l, float ri, float t, float b)
{
    EXPECT_EQ(l, r[0]);
    EXPECT_EQ(ri, r[1]);
    EXPECT_EQ(t, r[2]);
    EXPECT_EQ(b, r[3]);
}

void sizedByArea(SelfFixture& f)
{
    f.showWithCamera();
    int w = 0;
    int h = 0;
    client_side_compose_self_video_get_surface_canvas_extent(f.self, &w, &h);
    EXPECT_EQ(192, w);
    EXPECT_EQ(108, h);
    expectRect(f.self->rect, 20, 228, 20, 144);
    // A 4:3 picture of the same area keeps its shape.
    f.camera(640, 480);
    client_side_compose_self_video_get_surface_canvas_extent(f.self, &w, &h);
    EXPECT_EQ(166, w);
    EXPECT_EQ(125, h);
}

void hidingSlidesToTheEdge(SelfFixture& f)
{
    f.showWithCamera();
    client_side_compose_self_video_set_shown_state(f.self, false);
    EXPECT_EQ(22500, f.self->duration);
    f.step(22500);
    EXPECT_EQ(6, f.self->rect[1]) << "frame 8 - 2 stays on the canvas";
    client_side_compose_self_video_set_position(f.self, CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_TR);
    EXPECT_EQ(640 - 5, f.self->rect[0]);
}

void dragReleasedLowerRightGoesBottomRight(SelfFixture& f)
{
    f.showWithCamera();
    f.step(3000);
    ASSERT_GE(f.self->visibility, 0.1f);
    EXPECT_TRUE(client_side_compose_self_video_begin_gesture(f.self, 124, 82));
    client_side_compose_self_video_update_gesture_location(f.self, 500, 300);
    expectRect(f.self->rect, 396, 604, 238, 362);
    EXPECT_TRUE(client_side_compose_self_video_end_gesture(f.self, 500, 300));
    EXPECT_EQ(CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_BR, f.self->position);
    EXPECT_EQ(22500, f.self->duration);
    f.step(22500);
    expectRect(f.self->rect, 640 - 20 - 208, 620, 360 - 20 - 124, 340);
}

void buttonsAutohideAfterThreeSeconds(SelfFixture& f)
{
    f.showWithCamera();
    client_side_compose_self_video_poke(f.self);
    f.step(15000);
    EXPECT_EQ(1.0f, f.self->buttons_alpha);
    f.clock.advanceMs(2999);
    f.step(7500);
    EXPECT_EQ(1.0f, f.self->buttons_alpha);
    f.clock.advanceMs(1);
    f.step(7500);
    EXPECT_FLOAT_EQ(0.5f, f.self->buttons_alpha);
    f.step(7500);
    EXPECT_EQ(0.0f, f.self->buttons_alpha);
    // With room kept above the view the buttons never fade.
    client_side_compose_set_canvas_dimensions(f.csc, 640, 360, nullptr, false, 0, 10);
    f.step(15000);
    f.clock.advanceMs(10000);
    f.step(15000);
    EXPECT_EQ(1.0f, f.self->buttons_alpha);
}

void placeholderAfterThreeSeconds(SelfFixture& f)
{
    client_side_compose_self_video_set_shown_state(f.self, true);
    client_side_compose_self_video_check(f.self, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    EXPECT_EQ(nullptr, f.self->texture);
    f.clock.advanceMs(3000);
    client_side_compose_self_video_check(f.self, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    EXPECT_EQ(nullptr, f.self->texture);
    f.clock.advanceMs(1);
    client_side_compose_self_video_check(f.self, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    ASSERT_NE(nullptr, f.self->texture);
    EXPECT_EQ(16, f.self->texture->width);
    EXPECT_EQ(0x33, f.self->texture->surface->y[0]) << "a dark grey";
    EXPECT_EQ(1280, f.self->crop_width);
    // Style 1 waits a quarter of a second.
    client_side_compose_self_video_set_style(f.self, 1, 20, 50, 20736, false);
    client_side_compose_self_video_reset(f.self, false, true);
    client_side_compose_self_video_set_running(f.self, false);
    client_side_compose_self_video_set_running(f.self, true);
    f.clock.advanceMs(250);
    client_side_compose_self_video_check(f.self, VIDEOSURFACE_PIXEL_FORMAT_RGB32);
    EXPECT_EQ(nullptr, f.self->texture);
    f.clock.advanceMs(1);
    client_side_compose_self_video_check(f.self, VIDEOSURFACE_PIXEL_FORMAT_RGB32);
    ASSERT_NE(nullptr, f.self->texture);
    const videosurface* grey = f.self->texture->surface;
    for (int y = 0; y < grey->height; ++y)
        for (int x = 0; x < grey->width; ++x)
            ASSERT_EQ(0xFF333333u, grey->rgb32[y * grey->stride_rgb + x]) << x << "," << y;
}

void stalePicturesAreDropped(SelfFixture& f)
{
    client_side_compose_self_video_set_shown_state(f.self, true);
    f.clock.advanceMs(5000);
    client_side_compose_self_video_set_shown_state(f.self, false);
    client_side_compose_self_video_set_shown_state(f.self, true);
    client_side_compose_texture* t = pictureTexture(f.csc, 320, 180);
    videosurface_set_source_creation_time(t->surface, zv_90khz_clock() - 90001);
    client_side_compose_self_video_new_surface(f.self, t, 320, 180, 0, 0, 0, 0);
    client_side_compose_texture_safe_destroy(&t);
    client_side_compose_self_video_check(f.self, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    ASSERT_NE(nullptr, f.self->texture);
    EXPECT_EQ(16, f.self->texture->width) << "dropped (older than a second before it was shown) "
                                             "and replaced by the placeholder";
    t = pictureTexture(f.csc, 320, 180);
    videosurface_set_source_creation_time(t->surface, zv_90khz_clock());
    client_side_compose_self_video_new_surface(f.self, t, 320, 180, 0, 0, 0, 0);
    client_side_compose_texture_safe_destroy(&t);
    client_side_compose_self_video_check(f.self, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    ASSERT_NE(nullptr, f.self->texture);
    EXPECT_EQ(320, f.self->texture->width);
    EXPECT_TRUE(f.self->live_frame_seen);
}

void transmitOffHidesInStyle0Only(SelfFixture& f)
{
    client_side_compose_self_video_set_tx_enabled(f.self, true);
    EXPECT_TRUE(f.self->shown);
    client_side_compose_self_video_set_tx_enabled(f.self, false);
    EXPECT_FALSE(f.self->shown);
    client_side_compose_self_video_set_style(f.self, 1, 20, 50, 20736, false);
    client_side_compose_self_video_set_shown_state(f.self, true);
    client_side_compose_self_video_set_tx_enabled(f.self, true);
    client_side_compose_self_video_set_tx_enabled(f.self, false);
    EXPECT_TRUE(f.self->shown);
    EXPECT_EQ(20, f.self->rect[0]);
    EXPECT_EQ(640 - 20 - 50, f.self->rect[1]);
}

void twentyOneButtonTextures(SelfFixture& f)
{
    std::set<client_side_compose_texture*> seen;
    for (int b = 0; b < CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS; ++b) {
        for (int s = 0; s < CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTON_STATES; ++s) {
            videosurface* surface = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, 16 + b,
                                                        16 + s, VIDEOSURFACE_FLAG_ALPHA);
            client_side_compose_self_video_set_button(f.self, b, s, surface, 100u * b + s,
                                                      1000u + s, 2);
            videosurface_destroy(surface);
            seen.insert(f.self->button_textures[b][s]);
        }
    }
    EXPECT_EQ(21u, seen.size());
    for (int b = 0; b < CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS; ++b) {
        for (int s = 0; s < CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTON_STATES; ++s) {
            EXPECT_EQ(16 + b, f.self->button_textures[b][s]->width);
            EXPECT_EQ(16 + s, f.self->button_textures[b][s]->height);
            EXPECT_EQ(100u * b + s, f.self->button_colours[b][s][0]);
        }
    }
    client_side_compose_texture* kept = f.self->button_textures[2][6];
    videosurface* surface =
        videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, 40, 40, VIDEOSURFACE_FLAG_ALPHA);
    client_side_compose_self_video_set_button(f.self, 2, 6, surface, 1, 2, 1);
    videosurface_destroy(surface);
    EXPECT_EQ(kept, f.self->button_textures[2][6]) << "replaced in place";
    EXPECT_EQ(40, kept->width);
}

void touchesSendFeedback(SelfFixture& f)
{
    client_side_compose_self_video_set_style(f.self, 0, 20, 50, 20736, true);
    f.showWithCamera();
    // Three buttons right of the container (x 228..278): rows 20..62, 62..101, 101..144.
    EXPECT_EQ(228, f.self->button_x[2][0]);
    EXPECT_EQ(278, f.self->button_x[2][1]);
    EXPECT_EQ(62, f.self->button_y[0][1]);
    EXPECT_EQ(101, f.self->button_y[2][0]);
    EXPECT_EQ(144, f.self->button_y[2][1]);
    client_side_compose_self_video_set_tx_button_enabled(f.self, true);
    f.rec.feedback.clear();
    EXPECT_TRUE(client_side_compose_self_video_handle_touch_start(f.self, 250, 120));
    EXPECT_TRUE(client_side_compose_self_video_touch_in_button_range(f.self, 2));
    EXPECT_TRUE(client_side_compose_self_video_handle_touch_end(f.self, 250, 120));
    EXPECT_EQ(std::vector<int>{CSC_SELF_VIDEO_FEEDBACK_TX_BUTTON}, f.rec.feedback);
    f.rec.feedback.clear();
    client_side_compose_self_video_handle_touch_start(f.self, 250, 80);
    client_side_compose_self_video_handle_touch_end(f.self, 250, 80);
    ASSERT_FALSE(f.rec.feedback.empty());
    EXPECT_EQ(CSC_SELF_VIDEO_FEEDBACK_SWITCH_CAMERA, f.rec.feedback[0]);
    // Released away from the button: nothing.
    f.rec.feedback.clear();
    client_side_compose_self_video_handle_touch_start(f.self, 250, 120);
    client_side_compose_self_video_handle_touch_move(f.self, 400, 300);
    EXPECT_FALSE(client_side_compose_self_video_touch_in_button_range(f.self, 2));
    client_side_compose_self_video_handle_touch_end(f.self, 400, 300);
    EXPECT_TRUE(f.rec.feedback.empty());
    // Button 0 hides the view, which reports itself inactive.
    client_side_compose_self_video_handle_touch_start(f.self, 250, 30);
    client_side_compose_self_video_handle_touch_end(f.self, 250, 30);
    EXPECT_FALSE(f.self->shown);
    ASSERT_FALSE(f.rec.feedback.empty());
    EXPECT_EQ(CSC_SELF_VIDEO_FEEDBACK_INACTIVE, f.rec.feedback.back());
    EXPECT_FALSE(client_side_compose_self_video_handle_touch_start(f.self, 600, 300));
}

void lookupFindsButtonsThenContainer(SelfFixture& f)
{
    f.showWithCamera();
    client_side_compose_self_video_poke(f.self);
    f.step(15000);
    client_side_compose_lookup_result r{};
    EXPECT_TRUE(client_side_compose_self_video_lookup(f.self, 250, 120, &r));
    EXPECT_EQ(4, r.kind);
    EXPECT_EQ(2, r.button_index);
    r = {};
    EXPECT_TRUE(client_side_compose_self_video_lookup(f.self, 100, 100, &r));
    EXPECT_EQ(3, r.kind);
    EXPECT_FALSE(client_side_compose_self_video_contains_point(f.self, 400, 300));
}

// The state the accessibility layer shows for a button matches what a press and release there
// do: the camera's button acts only while the view is live and faded in far enough, and while
// the button is offered.
void pressableMatchesWhatAPressDoes(SelfFixture& f)
{
    client_side_compose_self_video_set_style(f.self, 0, 20, 50, 20736, true);
    f.showWithCamera();
    const struct
    {
        const char* state;
        bool running;
        bool txButton;
        int ticks; // stepped after the change (a change of running fades the view in anew)
        bool acts;
    } states[] = {
        {"live, offered", true, true, 15000, true},
        {"live, not offered", true, false, 15000, false},
        {"not running", false, true, 15000, false},
        {"fading in, barely visible", true, true, 1000, false},
        {"faded in again", true, true, 15000, true},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.state);
        client_side_compose_self_video_set_running(f.self, false);
        client_side_compose_self_video_set_running(f.self, state.running);
        client_side_compose_self_video_set_tx_button_enabled(f.self, state.txButton);
        f.step(state.ticks);
        const bool pressable = client_side_compose_self_video_button_pressable(f.self, 2);
        f.rec.feedback.clear();
        client_side_compose_self_video_begin_gesture(f.self, 250, 120);
        client_side_compose_self_video_end_gesture(f.self, 250, 120);
        const bool acted = std::count(f.rec.feedback.begin(), f.rec.feedback.end(),
                                      int(CSC_SELF_VIDEO_FEEDBACK_TX_BUTTON)) == 1;
        EXPECT_EQ(state.acts, acted);
        EXPECT_EQ(acted, pressable);
    }
    EXPECT_FALSE(client_side_compose_self_video_button_pressable(f.self, -1));
    EXPECT_FALSE(client_side_compose_self_video_button_pressable(
        f.self, CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS));
}

const Case kCases[] = {
    {"1280x720 at area 20736: 192x108 in (20,20)-(228,144)", sizedByArea},
    {"hiding slides to 6 and to width - 5", hidingSlidesToTheEdge},
    {"a drag released lower right goes bottom right", dragReleasedLowerRightGoesBottomRight},
    {"buttons hide 3 s after the last touch", buttonsAutohideAfterThreeSeconds},
    {"the placeholder after 3 s, 0.25 s in style 1", placeholderAfterThreeSeconds},
    {"stale camera pictures are dropped", stalePicturesAreDropped},
    {"transmit off hides in style 0 only", transmitOffHidesInStyle0Only},
    {"21 button textures with their colours", twentyOneButtonTextures},
    {"touches on buttons send feedback 1 and 2", touchesSendFeedback},
    {"lookup: buttons, then the container", lookupFindsButtonsThenContainer},
    {"a button is pressable exactly when a press acts", pressableMatchesWhatAPressDoes},
};

TEST(CscSelfVideoTest, Cases)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.title);
        SelfFixture f;
        c.run(f);
    }
}

} // namespace
