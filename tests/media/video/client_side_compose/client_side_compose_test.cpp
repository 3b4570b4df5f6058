// The client-side compositor's mode decision, slots, objects, layers and animations, driven by
// the media clock and the steps' 90 kHz ticks (no sleeps).
#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/client_side_compose/client_side_compose_main_video.h"
#include "media/video/videoutils/videoutils_textures.h"
#include "tests/media/video/client_side_compose/csc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace csctest;

const uint32_t kUidPane = LAYOUT_PANE_FLAG_UID;
const uint32_t kMainPane = LAYOUT_PANE_FLAG_UID | LAYOUT_PANE_FLAG_IMPORTANT;

struct Fixture
{
    FakeClock clock;
    Recorder rec;
    client_side_compose* csc = nullptr;
    explicit Fixture(bool allowed = true) : csc(makeCompositor(&rec, allowed)) {}
    ~Fixture() { client_side_compose_destroy(csc); }
    // Feeds a 640 x 360 picture with a layout of these panes (the reference is handed over).
    void show(const std::vector<layout_pane>& panes)
    {
        layout_info* l = clientSideLayout(panes, 640, 360);
        feed(csc, 640, 360, l);
        layout_info_destroy(l);
    }
};

struct Case
{
    const char* title;
    std::function<void(Fixture&)> run;
};

void canvasClampedAndReportedOnce(Fixture& f)
{
    bool changed = false;
    client_side_compose_set_canvas_dimensions(f.csc, 10, 5000, &changed, false, 0, 0);
    EXPECT_TRUE(changed);
    EXPECT_EQ(16, f.csc->canvas_width);
    EXPECT_EQ(4096, f.csc->canvas_height);
    client_side_compose_set_canvas_dimensions(f.csc, 10, 5000, &changed, false, 0, 0);
    EXPECT_FALSE(changed);
}

void sidePanelWidthMovesNothing(Fixture& f)
{
    client_side_compose_set_canvas_dimensions(f.csc, 1000, 600, nullptr, false, 0, 0);
    f.show({pane(1, 0, 0, 320, 360, kUidPane), pane(2, 320, 0, 320, 360, kUidPane)});
    settle(f.csc);
    client_side_compose_object* o = objectWithUid(f.csc, 2);
    ASSERT_NE(nullptr, o);
    csc_placement before = o->current;
    client_side_compose_set_canvas_dimensions(f.csc, 1270, 600, nullptr, false, 0, 0);
    EXPECT_EQ(before.left, o->current.left);
    EXPECT_EQ(before.right, o->current.right);
    client_side_compose_set_canvas_dimensions(f.csc, 1000, 600, nullptr, false, 0, 0);
    EXPECT_EQ(before.left, o->current.left);
    client_side_compose_set_canvas_dimensions(f.csc, 1271, 600, nullptr, false, 0, 0);
    // 640 x 360 in 1271 x 600: height limits, scale 600 / 360, centred.
    const float s = 600.0f / 360.0f;
    const float offset = (1271 - 640 * s) / 2;
    EXPECT_NEAR(320 * s + offset, o->current.left, 0.01);
    EXPECT_NEAR(640 * s + offset, o->current.right, 0.01);
    EXPECT_NEAR(600, o->home.bottom, 0.01);
}

void qualifyingLayoutSwitchesToSmart(Fixture& f)
{
    testing::internal::CaptureStdout();
    f.show({pane(1, 0, 0, 640, 360, kMainPane)});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("csc: changing to smart")) << out;
    EXPECT_TRUE(f.csc->client_side_active);
    EXPECT_EQ(nullptr, f.csc->layers[0]);
    ASSERT_NE(nullptr, f.csc->layers[1]);
    EXPECT_EQ(1u, f.csc->layers[1]->uid);
    EXPECT_EQ(0u, client_side_compose_get_error_mask(f.csc));
}

void missingLayoutDropsFor500Ms(Fixture& f)
{
    feed(f.csc, 640, 360, nullptr);
    EXPECT_EQ(0, objectsInUse(f.csc));
    EXPECT_EQ(CSC_ERROR_NO_LAYOUT, client_side_compose_get_error_mask(f.csc));
    f.clock.advanceMs(499);
    feed(f.csc, 640, 360, nullptr);
    EXPECT_EQ(0, objectsInUse(f.csc)) << "still within the wait";
    f.clock.advanceMs(1);
    feed(f.csc, 640, 360, nullptr);
    ASSERT_NE(nullptr, f.csc->layers[0]);
    EXPECT_EQ(1, objectsInUse(f.csc));
    EXPECT_FALSE(f.csc->client_side_active);
    const client_side_compose_object* o = f.csc->layers[0];
    EXPECT_EQ(640, o->w);
    EXPECT_EQ(0, o->current.left);
    EXPECT_EQ(352, o->current.right) << "the default canvas is 352 wide";
    EXPECT_EQ(CSC_ERROR_NO_LAYOUT, client_side_compose_get_error_mask(f.csc));
    EXPECT_EQ(0u, client_side_compose_get_error_mask(f.csc)) << "reading clears the mask";
}

void badLayoutsReportTheirBits(Fixture& f)
{
    layout_info* not_client_side =
        clientSideLayout({pane(1, 0, 0, 640, 360, kUidPane)}, 640, 360, 0);
    feed(f.csc, 640, 360, not_client_side);
    layout_info_destroy(not_client_side);
    EXPECT_EQ(CSC_ERROR_NOT_CLIENT_SIDE, client_side_compose_get_error_mask(f.csc));
    f.show({pane(1, 0, 0, 320, 360, kUidPane), pane(2, 320, 0, 320, 360, 0)});
    EXPECT_EQ(CSC_ERROR_PANE_WITHOUT_UID, client_side_compose_get_error_mask(f.csc));
    f.show({pane(1, 0, 0, 320, 360, kUidPane), pane(1, 320, 0, 320, 360, kUidPane)});
    EXPECT_EQ(CSC_ERROR_DUPLICATE_UID, client_side_compose_get_error_mask(f.csc));
}

void sameLayoutOnlySwapsTheTexture(Fixture& f)
{
    std::vector<layout_pane> panes = {pane(1, 0, 0, 320, 360, kUidPane),
                                      pane(2, 320, 0, 320, 360, kUidPane)};
    f.show(panes);
    settle(f.csc);
    client_side_compose_object* o = objectWithUid(f.csc, 2);
    ASSERT_NE(nullptr, o);
    csc_placement before = o->current;
    uint8_t slot = f.csc->current_surface_index;
    client_side_compose_texture* old_texture = f.csc->surfaces[slot].texture;
    f.clock.advanceMs(33);
    f.show(panes);
    EXPECT_EQ(slot, f.csc->current_surface_index);
    EXPECT_NE(old_texture, f.csc->surfaces[slot].texture);
    EXPECT_EQ(o, objectWithUid(f.csc, 2));
    EXPECT_FALSE(o->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING);
    EXPECT_EQ(before.left, o->current.left);
    EXPECT_EQ(3, f.csc->surfaces[slot].reference_count) << "current + two objects";
    int in_use = 0;
    for (const auto& s : f.csc->surfaces) {
        in_use += s.reference_count > 0;
    }
    EXPECT_EQ(1, in_use);
}

void leavingPaneFadesAndIsFreed(Fixture& f)
{
    f.show({pane(1, 0, 0, 320, 360, kUidPane), pane(2, 320, 0, 320, 360, kUidPane)});
    settle(f.csc);
    f.show({pane(1, 0, 0, 320, 360, kUidPane)});
    client_side_compose_object* o = objectWithUid(f.csc, 2);
    ASSERT_NE(nullptr, o);
    EXPECT_TRUE(o->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_REMOVE);
    EXPECT_EQ(0.0f, o->to.alpha);
    client_side_compose_step(f.csc, 22499);
    EXPECT_EQ(o, objectWithUid(f.csc, 2));
    EXPECT_TRUE(o->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING);
    client_side_compose_step(f.csc, 1);
    EXPECT_EQ(nullptr, objectWithUid(f.csc, 2));
    EXPECT_TRUE(o->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_FREE);
    EXPECT_EQ(1, objectsInUse(f.csc));
}

void fifthLayoutRecyclesTheOldestSlot(Fixture& f)
{
    for (uint32_t uid = 1; uid <= 4; ++uid) {
        f.show({pane(uid, 0, 0, 640, 360, kUidPane)});
        f.clock.advanceMs(10);
    }
    for (const auto& s : f.csc->surfaces) {
        EXPECT_GT(s.reference_count, 0);
    }
    EXPECT_EQ(4, objectsInUse(f.csc));
    f.show({pane(5, 0, 0, 640, 360, kUidPane)});
    EXPECT_EQ(nullptr, objectWithUid(f.csc, 1)) << "the oldest slot's panes are dropped at once";
    EXPECT_NE(nullptr, objectWithUid(f.csc, 2));
    EXPECT_NE(nullptr, objectWithUid(f.csc, 5));
    EXPECT_EQ(4, objectsInUse(f.csc));
}

void twoHalfStepsReach87Percent(Fixture& f)
{
    f.show({pane(1, 0, 0, 320, 360, kUidPane), pane(2, 320, 0, 320, 360, kUidPane)});
    settle(f.csc);
    client_side_compose_object* o = objectWithUid(f.csc, 2);
    float from = o->current.left;
    f.show({pane(1, 320, 0, 320, 360, kUidPane), pane(2, 0, 0, 320, 360, kUidPane)});
    ASSERT_EQ(o, objectWithUid(f.csc, 2));
    EXPECT_TRUE(o->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING);
    float to = o->to.left;
    EXPECT_NE(from, to);
    client_side_compose_step(f.csc, 11250);
    EXPECT_NEAR(from + 0.875f * (to - from), o->current.left, 0.01);
    client_side_compose_step(f.csc, 11250);
    EXPECT_EQ(to, o->current.left);
    EXPECT_FALSE(o->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING);
}

void absentHighlightLeavesFullFade(Fixture& f)
{
    f.show({pane(1, 0, 0, 320, 360, kUidPane), pane(2, 320, 0, 320, 360, kUidPane)});
    client_side_compose_set_highlighted_uid(f.csc, 99);
    settle(f.csc);
    EXPECT_EQ(1.0f, objectWithUid(f.csc, 1)->fade);
    EXPECT_EQ(1.0f, objectWithUid(f.csc, 2)->fade);
    client_side_compose_set_highlighted_uid(f.csc, 2);
    settle(f.csc);
    EXPECT_EQ(0.15f, objectWithUid(f.csc, 1)->fade);
    EXPECT_EQ(1.0f, objectWithUid(f.csc, 2)->fade);
    client_side_compose_clear_highlighted_uid(f.csc);
    client_side_compose_step(f.csc, 7500);
    EXPECT_NEAR(0.65f, objectWithUid(f.csc, 1)->fade, 0.001);
}

void mainPaneSwapReplacesBothObjects(Fixture& f)
{
    // Same rows and weights: uid 1 main above, then uid 2 main above.
    f.show({pane(1, 0, 0, 640, 240, kMainPane), pane(2, 0, 240, 320, 120, kUidPane)});
    settle(f.csc);
    client_side_compose_object* first = objectWithUid(f.csc, 1);
    client_side_compose_object* second = objectWithUid(f.csc, 2);
    uint32_t layout_class = f.csc->layout_class;
    f.show({pane(2, 0, 0, 640, 240, kMainPane), pane(1, 0, 240, 320, 120, kUidPane)});
    EXPECT_EQ(layout_class, f.csc->layout_class);
    EXPECT_EQ(2u, f.csc->main_pane_uid);
    EXPECT_EQ(0u, first->uid) << "the old objects lose their uids and fade out";
    EXPECT_TRUE(first->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_REMOVE);
    EXPECT_TRUE(second->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_REMOVE);
    client_side_compose_object* fresh = objectWithUid(f.csc, 2);
    ASSERT_NE(nullptr, fresh);
    EXPECT_NE(second, fresh);
    EXPECT_EQ(0.0f, fresh->current.alpha) << "the pane reappears with a fade-in";
    EXPECT_EQ(f.csc->surfaces[f.csc->current_surface_index].offset_y, fresh->current.top)
        << "it fades in where it stands";
    EXPECT_EQ(4, objectsInUse(f.csc));
    settle(f.csc);
    EXPECT_EQ(2, objectsInUse(f.csc));
}

void movedPaneWithoutSwapFlies(Fixture& f)
{
    // A different row structure changes the class: the pane moves instead of being replaced.
    f.show({pane(1, 0, 0, 640, 240, kMainPane), pane(2, 0, 240, 320, 120, kUidPane)});
    settle(f.csc);
    client_side_compose_object* second = objectWithUid(f.csc, 2);
    f.show({pane(1, 0, 0, 320, 360, kMainPane), pane(2, 320, 0, 320, 360, kUidPane)});
    EXPECT_EQ(second, objectWithUid(f.csc, 2));
    EXPECT_TRUE(second->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING);
    EXPECT_FALSE(second->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_REMOVE);
}

void modeSwitchBackToPlainResets(Fixture& f)
{
    f.show({pane(1, 0, 0, 640, 360, kUidPane)});
    f.clock.advanceMs(600);
    testing::internal::CaptureStdout();
    feed(f.csc, 640, 360, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("csc: changing to non-smart")) << out;
    EXPECT_EQ(1, objectsInUse(f.csc));
    EXPECT_NE(nullptr, f.csc->layers[0]);
}

void plainWhenNotAllowed(Fixture&)
{
    Fixture plain(false);
    plain.show({pane(1, 0, 0, 640, 360, kUidPane)});
    EXPECT_FALSE(plain.csc->client_side_active);
    ASSERT_NE(nullptr, plain.csc->layers[0]);
    EXPECT_EQ(0u, client_side_compose_get_error_mask(plain.csc));
    client_side_compose_main_video_set_enabled(plain.csc, true);
    EXPECT_NE(nullptr, plain.csc->layers[0]) << "the same main-video state resets nothing";
    client_side_compose_main_video_set_enabled(plain.csc, false);
    EXPECT_EQ(nullptr, plain.csc->layers[0]);
    EXPECT_EQ(0, plain.csc->main_video_enabled);
}

void resetAndClearReleaseEverything(Fixture& f)
{
    f.show({pane(1, 0, 0, 320, 360, kUidPane), pane(2, 320, 0, 320, 360, kUidPane)});
    client_side_compose_clear_panes(f.csc);
    EXPECT_EQ(CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX, f.csc->current_surface_index);
    EXPECT_TRUE(objectWithUid(f.csc, 1)->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_REMOVE);
    settle(f.csc);
    EXPECT_EQ(0, objectsInUse(f.csc));
    for (const auto& s : f.csc->surfaces) {
        EXPECT_EQ(0, s.reference_count);
    }
    f.show({pane(1, 0, 0, 640, 360, kUidPane)});
    client_side_compose_reset(f.csc, true, true);
    EXPECT_EQ(0, objectsInUse(f.csc));
    EXPECT_EQ(0u, f.csc->last_hello_time);
}

const Case kCases[] = {
    {"canvas 10x5000 is stored as 16x4096 and reported once", canvasClampedAndReportedOnce},
    {"a 270-pixel width change moves nothing, 271 rescales", sidePanelWidthMovesNothing},
    {"a qualifying layout switches to smart", qualifyingLayoutSwitchesToSmart},
    {"no layout: dropped for 500 ms with error bit 1, then plain", missingLayoutDropsFor500Ms},
    {"layouts failing the checks report bits 2, 4 and 8", badLayoutsReportTheirBits},
    {"the same layout at the same size only swaps the texture", sameLayoutOnlySwapsTheTexture},
    {"a leaving pane fades over 22500 ticks and is freed", leavingPaneFadesAndIsFreed},
    {"a fifth layout recycles the oldest slot", fifthLayoutRecyclesTheOldestSlot},
    {"two steps of 11250 ticks: 87.5 % after the first", twoHalfStepsReach87Percent},
    {"an absent highlighted uid leaves full fade", absentHighlightLeavesFullFade},
    {"a main-pane swap under the same class replaces both panes", mainPaneSwapReplacesBothObjects},
    {"a pane moved under another class flies to its place", movedPaneWithoutSwapFlies},
    {"losing the layout for 500 ms switches back to plain", modeSwitchBackToPlainResets},
    {"plain mode when client-side is not allowed; main video off", plainWhenNotAllowed},
    {"clear and reset release every slot and object", resetAndClearReleaseEverything},
};

TEST(ClientSideComposeTest, EdgeCases)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.title);
        Fixture f;
        c.run(f);
    }
}

// Each row of the texture's surface (stride in pixels) holds the row the generator draws into a
// buffer of its own.
void expectDrawnRows(const client_side_compose_texture* texture,
                     const std::function<void(unsigned*, int, int)>& draw)
{
    ASSERT_NE(nullptr, texture);
    const videosurface* surface = texture->surface;
    const int n = surface->width;
    std::vector<unsigned> expected(size_t(n) * size_t(n));
    draw(expected.data(), n, 4 * n);
    for (int y = 0; y < n; ++y)
        ASSERT_TRUE(std::equal(expected.begin() + y * n, expected.begin() + (y + 1) * n,
                               surface->rgb32 + y * surface->stride_rgb))
            << "row " << y << " of " << n;
}

TEST(ClientSideComposeTest, CallbacksAndLifeCycle)
{
    FakeClock clock;
    Recorder rec;
    client_side_compose* csc = makeCompositor(&rec, true);
    EXPECT_EQ(1, rec.inits);
    ASSERT_NE(nullptr, csc->border_textures[0]);
    ASSERT_NE(nullptr, csc->border_textures[1]);
    EXPECT_EQ(64, csc->scrollbar_textures[1]->width);
    expectDrawnRows(csc->border_textures[0], [](unsigned* pixels, int n, int stride) {
        create_pane_border_texture_raw(pixels, n, n, stride, 8, 7.5f, 2.5f, 0.5f, 4, 7, 2, 0.5f, 1);
    });
    expectDrawnRows(csc->scrollbar_textures[1], [](unsigned* pixels, int n, int stride) {
        create_scrollbar_texture_raw(pixels, n, n, stride, 12, 8, 12, 5, 1, 0, 0xC0FFFFFFu);
    });
    client_side_compose_render_frame(csc);
    EXPECT_EQ(1, rec.renders);
    client_side_compose_set_background_colour(csc, 1, 2, 3);
    uint32_t word = csc->background_r | (csc->background_g << 8) | (csc->background_b << 16);
    EXPECT_EQ(0x030201u, word);
    for (int q = 0; q < CLIENT_SIDE_COMPOSE_NUM_VIDEO_QUALITY_LEVELS; ++q) {
        client_side_compose_set_video_quality(csc, q);
        EXPECT_EQ(q, csc->video_quality);
    }
    client_side_compose_set_running(csc, false);
    testing::internal::CaptureStdout();
    client_side_compose_step(csc, 3000);
    client_side_compose_set_running(csc, true);
    client_side_compose_step(csc, -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("step while not running")) << out;
    EXPECT_NE(std::string::npos, out.find("step negative time delta -1")) << out;
    client_side_compose_destroy(csc);
    EXPECT_EQ(1, rec.destroys);
}

} // namespace
