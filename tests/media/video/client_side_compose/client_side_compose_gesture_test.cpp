// Gestures on the client-side compositor as an owner's input handling drives them (press, drag,
// release, wheel, double click as plain calls), and what lookups report under a canvas point.
#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/client_side_compose/client_side_compose_main_video.h"
#include "media/video/client_side_compose/client_side_compose_overlay.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"
#include "tests/media/video/client_side_compose/csc_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

using namespace csctest;

const uint32_t kContentPane = LAYOUT_PANE_FLAG_UID | LAYOUT_PANE_FLAG_IMPORTANT |
                              LAYOUT_PANE_FLAG_CONTENT | LAYOUT_PANE_FLAG_SOURCE_INFO;
const uint32_t kContentWithoutSource =
    LAYOUT_PANE_FLAG_UID | LAYOUT_PANE_FLAG_IMPORTANT | LAYOUT_PANE_FLAG_CONTENT;
const uint32_t kUid = 77;

uint32_t le32(const std::vector<uint8_t>& m, int at)
{
    return m[at] | (m[at + 1] << 8) | (m[at + 2] << 16) | (uint32_t(m[at + 3]) << 24);
}

// A 640 x 360 canvas showing one content pane that fills it (home 0..640 x 0..360).
struct Fixture
{
    FakeClock clock;
    Recorder rec;
    client_side_compose* csc = nullptr;
    explicit Fixture(uint32_t flags = kContentPane, float ratio = 1.0f)
        : csc(makeCompositor(&rec, true))
    {
        client_side_compose_set_device_pixel_ratio(csc, ratio);
        client_side_compose_set_canvas_dimensions(csc, 640, 360, nullptr, false, 0, 0);
        layout_pane p = pane(kUid, 0, 0, 640, 360, flags);
        if (flags & LAYOUT_PANE_FLAG_SOURCE_INFO) {
            p.orig_w = 1280;
            p.orig_h = 720;
        }
        layout_info* l = clientSideLayout({p}, 640, 360);
        feed(csc, 640, 360, l);
        layout_info_destroy(l);
        settle(csc);
    }
    ~Fixture() { client_side_compose_destroy(csc); }
    client_side_compose_object* object() { return objectWithUid(csc, kUid); }
    float width() { return object()->current.right - object()->current.left; }
    // A wheel step away from any gesture.
    void wheel(int x, int y, float factor)
    {
        client_side_compose_begin_gesture(csc, x, y);
        client_side_compose_update_gesture_scale(csc, factor, false, true);
        client_side_compose_end_gesture(csc, float(x), float(y), false, nullptr);
        settle(csc);
    }
    bool drag(int x, int y, int to_x, int to_y)
    {
        client_side_compose_begin_gesture(csc, x, y);
        client_side_compose_update_gesture_location(csc, float(to_x), float(to_y));
        bool moved = client_side_compose_end_gesture(csc, float(to_x), float(to_y), false, nullptr);
        settle(csc);
        return moved;
    }
    void doubleClick(int x, int y)
    {
        client_side_compose_begin_gesture(csc, x, y);
        client_side_compose_update_gesture_zoom_in_or_out(csc, false);
        client_side_compose_end_gesture(csc, true);
        settle(csc);
    }
};

// The sender's answer to a pane-zoom message: the same pane, now with its logical rectangle
// (a changed layout the compositor lays out again).
void feedZoomedLayout(client_side_compose* csc)
{
    layout_pane p = pane(kUid, 0, 0, 640, 360, kContentPane | LAYOUT_PANE_FLAG_LOGICAL);
    p.orig_w = 1280;
    p.orig_h = 720;
    p.lgl_w = 640;
    p.lgl_h = 360;
    layout_info* l =
        clientSideLayout({p}, 640, 360, CSC_LAYOUT_FLAG_CLIENT_SIDE | LAYOUT_FLAG_HAS_LOGICAL_INFO);
    l->lgl_w = 640;
    l->lgl_h = 360;
    layout_info_set_hash(l, true);
    feed(csc, 640, 360, l);
    layout_info_destroy(l);
}

// The visible region (left, right) the last pane-zoom message told the sender, in pixels.
std::pair<int, int> lastRegion(const Recorder& rec)
{
    auto zooms = rec.messagesOfKind(2);
    if (zooms.empty()) {
        return {-1, -1};
    }
    return {int32_t(le32(zooms.back(), 32)) / 256, int32_t(le32(zooms.back(), 36)) / 256};
}

struct Case
{
    const char* title;
    std::function<void()> run;
};

TEST(CscGestureTest, GesturesAndLookups)
{
    const Case cases[] = {
        {"a wheel factor of 0.5 at home size stays at home and clears zoomed",
         [] {
             Fixture f;
             f.object()->zoomed = 1;
             f.wheel(320, 180, 0.5f);
             EXPECT_EQ(0, f.object()->current.left);
             EXPECT_EQ(640, f.object()->current.right);
             EXPECT_EQ(0, f.object()->zoomed);
         }},
        {"source 1280 wide on a 640-wide home: 2x at pixel ratio 1",
         [] {
             Fixture f;
             f.wheel(320, 180, 10);
             EXPECT_FLOAT_EQ(1280, f.width());
             EXPECT_EQ(1, f.object()->zoomed);
         }},
        {"source 1280 wide on a 640-wide home: 4x at pixel ratio 2",
         [] {
             Fixture f(kContentPane, 2.0f);
             f.wheel(320, 180, 10);
             EXPECT_FLOAT_EQ(2560, f.width());
         }},
        {"a pane without source information stops at 2.5x",
         [] {
             Fixture f(kContentWithoutSource);
             f.wheel(320, 180, 10);
             EXPECT_FLOAT_EQ(1600, f.width());
         }},
        {"a 5-pixel drag is not moved, 7 pixels is",
         [] {
             Fixture f;
             EXPECT_FALSE(f.drag(100, 100, 105, 95));
             EXPECT_TRUE(f.drag(100, 100, 107, 100));
             EXPECT_TRUE(f.drag(100, 100, 100, 93));
             EXPECT_EQ(0, f.object()->current.left) << "a pane at home size snaps back";
         }},
        {"a zoomed pane panned right leaves no gap at the left edge",
         [] {
             Fixture f;
             f.wheel(320, 180, 2);
             ASSERT_FLOAT_EQ(1280, f.width());
             EXPECT_FLOAT_EQ(-320, f.object()->current.left);
             // 500 pixels right would leave 180 uncovered at the left.
             f.drag(100, 180, 600, 200);
             EXPECT_FLOAT_EQ(0, f.object()->current.left);
             EXPECT_FLOAT_EQ(1280, f.object()->current.right);
             EXPECT_FLOAT_EQ(-160, f.object()->current.top) << "vertically still covered";
             // The zoom centre follows the pane: the canvas centre is a quarter into it.
             EXPECT_FLOAT_EQ(0.25f, f.object()->zoom_centre_x);
         }},
        {"a double click zooms to the largest size and back, and the sender hears it",
         [] {
             Fixture f;
             f.clock.advanceMs(2000);
             f.doubleClick(320, 180);
             EXPECT_FLOAT_EQ(1280, f.width());
             EXPECT_EQ(1, f.object()->zoomed);
             auto zooms = f.rec.messagesOfKind(2);
             ASSERT_FALSE(zooms.empty());
             EXPECT_EQ(int32_t(-320 * 256), int32_t(le32(zooms.back(), 32)));
             EXPECT_EQ(int32_t(960 * 256), int32_t(le32(zooms.back(), 36)));
             f.clock.advanceMs(2000);
             f.doubleClick(100, 100);
             EXPECT_FLOAT_EQ(640, f.width());
             EXPECT_EQ(0, f.object()->zoomed);
             EXPECT_EQ(int32_t(640 * 256), int32_t(le32(f.rec.messagesOfKind(2).back(), 36)));
         }},
        {"a pinch during a gesture scales relative to the gesture",
         [] {
             Fixture f;
             client_side_compose_begin_gesture(f.csc, 320, 180);
             client_side_compose_update_gesture_scale(f.csc, 1.5f, true, true);
             client_side_compose_update_gesture_scale(f.csc, 1.2f, true, true);
             EXPECT_FLOAT_EQ(1.8f, f.csc->gesture_scale);
             EXPECT_FLOAT_EQ(640 * 1.8f, f.width()) << "moved at once";
             bool on_zoomable = false;
             EXPECT_TRUE(client_side_compose_end_gesture(f.csc, 320, 180, false, &on_zoomable));
             EXPECT_TRUE(on_zoomable);
             EXPECT_FALSE(f.csc->gesture_active);
         }},
        {"a press on the self view never starts a pane gesture",
         [] {
             Fixture f;
             client_side_compose_self_video_set_shown_state(f.csc->self_video, true);
             client_side_compose_texture* t = pictureTexture(f.csc, 1280, 720);
             client_side_compose_self_video_new_surface(f.csc->self_video, t, 1280, 720, 0, 0, 0,
                                                        0);
             client_side_compose_texture_safe_destroy(&t);
             settle(f.csc);
             client_side_compose_begin_gesture(f.csc, 100, 80);
             EXPECT_TRUE(f.csc->gesture_active);
             EXPECT_TRUE(f.csc->gesture_on_self_view);
             EXPECT_EQ(0u, f.csc->gesture_uid);
             client_side_compose_update_gesture_scale(f.csc, 2, false, true);
             client_side_compose_update_gesture_zoom_in_or_out(f.csc, true);
             EXPECT_FLOAT_EQ(640, f.width()) << "the pane under the self view did not move";
             client_side_compose_end_gesture(f.csc, 100, 80, false, nullptr);
             EXPECT_FALSE(f.csc->gesture_active);
             client_side_compose_lookup_result r;
             ASSERT_TRUE(client_side_compose_lookup(f.csc, 100, 80, &r));
             EXPECT_EQ(3, r.kind);
         }},
        {"an overlay over a pane is reported as kind 2; beside it the pane as kind 1",
         [] {
             Fixture f;
             videosurface* s = solidPicture(100, 50, 0x80, 0x80, 0x80);
             client_side_compose_overlay_set(f.csc, 0, s, 1);
             videosurface_destroy(s);
             client_side_compose_lookup_result r;
             ASSERT_TRUE(client_side_compose_lookup(f.csc, 320, 180, &r));
             EXPECT_EQ(2, r.kind);
             EXPECT_EQ(0, r.overlay_index);
             ASSERT_TRUE(client_side_compose_lookup(f.csc, 20, 300, &r));
             EXPECT_EQ(1, r.kind);
             EXPECT_TRUE(r.has_uid);
             EXPECT_EQ(kUid, r.uid);
             EXPECT_EQ(kContentPane, r.pane_flags);
             EXPECT_FLOAT_EQ(20, r.x);
             EXPECT_FLOAT_EQ(300, r.y);
             EXPECT_TRUE(r.zoomable) << "source 1280 x 720 on a 640 x 360 home";
         }},
        {"plain mode reports kind 1 without uid at the picture coordinates",
         [] {
             FakeClock clock;
             Recorder rec;
             client_side_compose* csc = makeCompositor(&rec, false);
             client_side_compose_set_canvas_dimensions(csc, 800, 360, nullptr, false, 0, 0);
             feed(csc, 320, 180, nullptr);
             settle(csc);
             client_side_compose_lookup_result r;
             // 320 x 180 scaled by 2 into 800 x 360: offset 80 on the left.
             ASSERT_TRUE(client_side_compose_lookup(csc, 180, 100, &r));
             EXPECT_EQ(1, r.kind);
             EXPECT_FALSE(r.has_uid);
             EXPECT_FLOAT_EQ(50, r.x);
             EXPECT_FLOAT_EQ(50, r.y);
             EXPECT_EQ(640, r.width);
             EXPECT_EQ(360, r.height);
             EXPECT_FALSE(client_side_compose_lookup(csc, 20, 100, &r)) << "the side bars";
             EXPECT_EQ(0, r.kind);
             client_side_compose_begin_gesture(csc, 180, 100);
             EXPECT_FALSE(csc->gesture_active) << "no pane gestures in plain mode";
             client_side_compose_destroy(csc);
             EXPECT_FALSE(client_side_compose_lookup(nullptr, 1, 1, &r));
         }},
        {"a pane that vanishes during the gesture ends it quietly",
         [] {
             Fixture f;
             client_side_compose_begin_gesture(f.csc, 320, 180);
             client_side_compose_update_gesture_location(f.csc, 400, 180);
             client_side_compose_reset(f.csc, false, false);
             EXPECT_FALSE(f.csc->gesture_active);
             EXPECT_FALSE(client_side_compose_end_gesture(f.csc, true));
             client_side_compose_update_gesture_location(f.csc, 500, 180);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        c.run();
    }
}

// The sender answers a zoom with a re-layout of the pane, and the answer may land while the
// user still holds the gesture or after it: either way the user's zoom stays, on the canvas and
// in what the sender is told.
TEST(CscGestureTest, AZoomSurvivesTheSendersRelayout)
{
    {
        SCOPED_TRACE("a re-layout landing during the gesture");
        Fixture f;
        f.clock.advanceMs(2000);
        client_side_compose_begin_gesture(f.csc, 320, 180);
        client_side_compose_update_gesture_scale(f.csc, 1.5f, false, true);
        feedZoomedLayout(f.csc);
        settle(f.csc);
        EXPECT_FLOAT_EQ(960, f.width()) << "the held pane stays under the gesture";
        f.clock.advanceMs(2000);
        client_side_compose_end_gesture(f.csc, 320, 180, false, nullptr);
        settle(f.csc);
        EXPECT_FLOAT_EQ(960, f.width());
        EXPECT_FLOAT_EQ(-160, f.object()->current.left);
        EXPECT_EQ(std::make_pair(-160, 800), lastRegion(f.rec));
    }
    {
        SCOPED_TRACE("a double click whose re-layout lands before the release");
        Fixture f;
        f.clock.advanceMs(2000);
        client_side_compose_begin_gesture(f.csc, 320, 180);
        client_side_compose_update_gesture_zoom_in_or_out(f.csc, false);
        feedZoomedLayout(f.csc);
        settle(f.csc);
        f.clock.advanceMs(2000);
        client_side_compose_end_gesture(f.csc, true);
        settle(f.csc);
        EXPECT_FLOAT_EQ(1280, f.width());
        EXPECT_EQ(1, f.object()->zoomed);
        EXPECT_EQ(std::make_pair(-320, 960), lastRegion(f.rec));
    }
    struct After
    {
        float factor;
        float width;
    };
    for (const After& c : {After{1.5f, 960}, After{2, 1280}, After{10, 1280}, After{0.5f, 640}}) {
        SCOPED_TRACE(testing::Message() << "a re-layout after a wheel zoom of " << c.factor);
        Fixture f;
        f.clock.advanceMs(2000);
        f.wheel(320, 180, c.factor);
        ASSERT_FLOAT_EQ(c.width, f.width());
        f.clock.advanceMs(2000);
        feedZoomedLayout(f.csc);
        settle(f.csc);
        EXPECT_FLOAT_EQ(c.width, f.width());
        EXPECT_FLOAT_EQ(320 - c.width / 2, f.object()->current.left) << "around its centre";
        const int half = int(c.width / 2);
        EXPECT_EQ(std::make_pair(320 - half, 320 + half), lastRegion(f.rec));
    }
}

} // namespace
