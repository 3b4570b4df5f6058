// The client-side compositor drawn by an OpenGL owner on a private X server (GLX on Mesa's
// software renderer): panes of a composed picture land in their places with their colours, move
// with the animation after a layout change, and the overlay and the self view are drawn on top.
#include "tests/media/video/client_side_compose/csc_test_support.h"
#include "tests/support/gl_compose_owner.h"
#include "tests/support/xvfb_display.h"

#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/client_side_compose/client_side_compose_overlay.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace csctest;

struct Colour
{
    const char* name;
    uint8_t y, u, v;
    uint32_t rgb;
};

// BT.601 studio-range values of pure colours.
const Colour kRed = {"red", 81, 90, 240, 0xFF0000};
const Colour kGreen = {"green", 145, 54, 34, 0x00FF00};
const Colour kBlue = {"blue", 41, 240, 110, 0x0000FF};
const Colour kYellow = {"yellow", 210, 16, 146, 0xFFFF00};

void fillRect(videosurface* s, int x0, int y0, int w, int h, const Colour& c)
{
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            s->y[y * s->stride_y + x] = c.y;
        }
    }
    for (int y = y0 / 2; y < (y0 + h) / 2; ++y) {
        for (int x = x0 / 2; x < (x0 + w) / 2; ++x) {
            s->u[y * s->stride_uv + x] = c.u;
            s->v[y * s->stride_uv + x] = c.v;
        }
    }
}

struct Placed
{
    uint32_t uid;
    int x, y, w, h;
    const Colour* colour;
};

// The composed picture and its layout: one pane per entry, each of one colour.
videosurface* composed(const std::vector<Placed>& panes, layout_info** layout)
{
    videosurface* s = solidPicture(640, 360, 16, 128, 128);
    std::vector<layout_pane> lp;
    for (const Placed& p : panes) {
        fillRect(s, p.x, p.y, p.w, p.h, *p.colour);
        lp.push_back(pane(p.uid, p.x, p.y, p.w, p.h, LAYOUT_PANE_FLAG_UID));
    }
    *layout = clientSideLayout(lp, 640, 360);
    return s;
}

bool near(uint32_t got, uint32_t want)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int a = (got >> shift) & 0xff;
        int b = (want >> shift) & 0xff;
        if (a - b > 40 || b - a > 40) {
            return false;
        }
    }
    return true;
}

#define EXPECT_COLOUR(owner, x, y, colour)                                                         \
    EXPECT_PRED2(near, (owner).pixel((x), (y)), (colour).rgb)                                      \
        << (colour).name << " at " << (x) << "," << (y)

std::string glxinfo()
{
    std::string out;
    if (FILE* p = popen("glxinfo -B 2>&1", "r")) {
        char line[256];
        while (fgets(line, sizeof line, p)) {
            out += line;
        }
        pclose(p);
    }
    return out;
}

TEST(CscGlOwnerTest, ComposedPanesAnimateToTheirNewPlaces)
{
    zvtest::XvfbDisplay x;
    if (!x.start()) {
        GTEST_SKIP() << x.why();
    }
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    std::printf("%s", glxinfo().c_str());
    FakeClock clock;
    {
        zvtest::GlComposeOwner owner;
        if (!owner.start(640, 360, true)) {
            GTEST_SKIP() << owner.why();
        }
        std::printf("renderer: %s\n", owner.renderer().c_str());
        client_side_compose* csc = owner.compositor();

        layout_info* first = nullptr;
        videosurface* picture = composed({{11, 0, 0, 320, 360, &kRed},
                                          {22, 320, 0, 320, 180, &kGreen},
                                          {33, 320, 180, 320, 180, &kBlue}},
                                         &first);
        for (int i = 0; i < 10; ++i) {
            owner.frame(picture, first, 3000);
        }
        EXPECT_TRUE(csc->client_side_active);
        EXPECT_COLOUR(owner, 160, 180, kRed);
        EXPECT_COLOUR(owner, 480, 90, kGreen);
        EXPECT_COLOUR(owner, 480, 270, kBlue);

        // The panes swap sides: red to the right, green and blue to the left.
        layout_info* second = nullptr;
        videosurface* moved = composed({{11, 320, 0, 320, 360, &kRed},
                                        {22, 0, 0, 320, 180, &kGreen},
                                        {33, 0, 180, 320, 180, &kBlue}},
                                       &second);
        owner.frame(moved, second, 0);
        owner.frame(nullptr, nullptr, 11250);
        // 87.5 % of the way: red spans 280..600, green and blue 40..360.
        EXPECT_COLOUR(owner, 450, 270, kRed);
        EXPECT_COLOUR(owner, 100, 90, kGreen);
        EXPECT_COLOUR(owner, 100, 270, kBlue);
        EXPECT_COLOUR(owner, 20, 180, Colour({"background", 0, 0, 0, 0x000000}));
        owner.frame(moved, second, 11250);
        EXPECT_COLOUR(owner, 480, 180, kRed);
        EXPECT_COLOUR(owner, 160, 90, kGreen);
        EXPECT_COLOUR(owner, 160, 270, kBlue);
        EXPECT_COLOUR(owner, 330, 20, kRed);

        // An overlay in the middle and the self view in the top-left corner, over the panes.
        videosurface* white = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, 100, 50,
                                                  VIDEOSURFACE_FLAG_ALPHA);
        for (int r = 0; r < 50; ++r) {
            for (int c = 0; c < 100; ++c) {
                white->rgb32[r * white->stride_rgb / 4 + c] = 0xFFFFFFFFu;
            }
        }
        client_side_compose_overlay_set(csc, 0, white, 1);
        videosurface_destroy(white);
        client_side_compose_self_video* self = csc->self_video;
        client_side_compose_self_video_set_shown_state(self, true);
        clock.advanceMs(1000);
        videosurface* camera = solidPicture(1280, 720, kYellow.y, kYellow.u, kYellow.v);
        videosurface_set_source_creation_time(camera, zv_90khz_clock());
        client_side_compose_texture* t =
            client_side_compose_texture_create(csc, camera, true, false, true, 0);
        client_side_compose_self_video_new_surface(self, t, 1280, 720, 0, 0, 0, 0);
        client_side_compose_texture_safe_destroy(&t);
        videosurface_destroy(camera);
        for (int i = 0; i < 8; ++i) {
            owner.frame(moved, second, 3000);
        }
        EXPECT_COLOUR(owner, 320, 180, Colour({"white", 0, 0, 0, 0xFFFFFF}));
        EXPECT_COLOUR(owner, 124, 82, kYellow);
        EXPECT_COLOUR(owner, 124, 200, kBlue);
        EXPECT_GT(owner.liveTextures(), 0);
        client_side_compose_purge(csc);
        EXPECT_EQ(0, owner.liveTextures());

        videosurface_destroy(picture);
        videosurface_destroy(moved);
        layout_info_destroy(first);
        layout_info_destroy(second);
    }
}

} // namespace
