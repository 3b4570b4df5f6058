// The client-side compositor drawn by an OpenGL owner on a private X server (GLX on Mesa's
// software renderer): panes of a composed picture land in their places with their colours, move
// with the animation after a layout change of the sender's composer, and the overlay and the self
// view are drawn on top.
#include "tests/media/video/client_side_compose/csc_codec_path.h"
#include "tests/media/video/client_side_compose/csc_composer.h"
#include "tests/media/video/client_side_compose/csc_test_support.h"
#include "tests/support/gl_compose_owner.h"
#include "tests/support/xvfb_display.h"

#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/client_side_compose/client_side_compose_overlay.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"

#include <gtest/gtest.h>

#include <cmath>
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

        // The sender composes three coloured pictures with uids into the cells of a 2 x 2
        // grid and sends them through our H.264 encoder and decoder; the receiver's hello
        // reaches the sender's composer with the first pictures.
        CodecPath codec;
        TestComposer sender(640, 360);
        // The layout of the latest composed picture: it reaches the receiver beside the stream.
        layout_info* sent = nullptr;
        auto pictureFromSender = [&]() -> videosurface* {
            for (const auto& m : owner.messages()) {
                sender.receive(m.data(), int(m.size()));
            }
            owner.messages().clear();
            videosurface* composed = sender.compose();
            if (!composed) {
                return nullptr;
            }
            layout_info_destroy(sent);
            sent = layout_info_reference(composed->layout);
            videosurface* decoded = codec.pass(composed);
            videosurface_destroy(composed);
            return decoded;
        };
        auto lumaAt = [](videosurface* p, int px, int py) {
            return int(p->y[py * p->stride_y + px]);
        };
        auto source = [](uint32_t uid, int x, int y, const Colour& c) {
            return PaneSource{uid, 2, 2, x, y, c.y, c.u, c.v};
        };
        sender.place({source(11, 0, 0, kRed), source(22, 1, 0, kGreen), source(33, 0, 1, kBlue)});
        videosurface* picture = nullptr;
        for (int i = 0; i < 20 && !picture; ++i) {
            picture = pictureFromSender();
        }
        ASSERT_NE(nullptr, picture);
        ASSERT_NE(nullptr, sent);
        EXPECT_EQ(3, sent->num_panes);
        for (int i = 0; i < 10; ++i) {
            owner.frame(picture, sent, 3000);
            videosurface_destroy(picture);
            picture = pictureFromSender();
            ASSERT_NE(nullptr, picture);
        }
        layout_info* first = layout_info_reference(sent);
        EXPECT_TRUE(first->flags & CSC_LAYOUT_FLAG_HELLO_RECEIVED);
        EXPECT_TRUE(csc->client_side_active);
        EXPECT_TRUE(csc->hello_acknowledged) << "the sender's layouts confirm the hello";
        EXPECT_COLOUR(owner, 160, 90, kRed);
        EXPECT_COLOUR(owner, 480, 90, kGreen);
        EXPECT_COLOUR(owner, 160, 270, kBlue);
        EXPECT_COLOUR(owner, 480, 270, Colour({"background", 0, 0, 0, 0x000000}));

        // Each pane moves one cell on: red to the bottom right, green to the bottom left and
        // blue to the top right.
        sender.place({source(11, 1, 1, kRed), source(22, 0, 1, kGreen), source(33, 1, 0, kBlue)});
        // Pictures still on their way show the old arrangement under the old layout: they only
        // swap the texture.
        videosurface* moved = pictureFromSender();
        for (int i = 0; i < 10 && moved && std::abs(lumaAt(moved, 480, 270) - kRed.y) > 20; ++i) {
            owner.frame(moved, first, 0);
            videosurface_destroy(moved);
            moved = pictureFromSender();
        }
        ASSERT_NE(nullptr, moved);
        ASSERT_NEAR(kRed.y, lumaAt(moved, 480, 270), 20);
        layout_info* second = layout_info_reference(sent);
        owner.frame(moved, second, 0);
        owner.frame(nullptr, nullptr, 11250);
        // 87.5 % of the way: red at 280..600 x 157..337, green 40..360 x 157..337, blue
        // 280..600 x 22..202; the top-left corner is empty.
        EXPECT_COLOUR(owner, 500, 300, kRed);
        EXPECT_COLOUR(owner, 100, 300, kGreen);
        EXPECT_COLOUR(owner, 500, 60, kBlue);
        EXPECT_COLOUR(owner, 100, 60, Colour({"background", 0, 0, 0, 0x000000}));
        owner.frame(moved, second, 11250);
        EXPECT_COLOUR(owner, 480, 270, kRed);
        EXPECT_COLOUR(owner, 160, 270, kGreen);
        EXPECT_COLOUR(owner, 480, 90, kBlue);
        EXPECT_COLOUR(owner, 160, 90, Colour({"background", 0, 0, 0, 0x000000}));

        // An overlay in the middle and the self view in the top-left corner, over the panes.
        videosurface* white =
            videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, 100, 50, VIDEOSURFACE_FLAG_ALPHA);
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
        EXPECT_COLOUR(owner, 124, 250, kGreen);
        EXPECT_GT(owner.liveTextures(), 0);
        client_side_compose_purge(csc);
        EXPECT_EQ(0, owner.liveTextures());

        videosurface_destroy(picture);
        videosurface_destroy(moved);
        layout_info_destroy(first);
        layout_info_destroy(second);
        layout_info_destroy(sent);
    }
}

TEST(CscGlOwnerTest, BorderedPaneGetsItsFrame)
{
    zvtest::XvfbDisplay x;
    if (!x.start()) {
        GTEST_SKIP() << x.why();
    }
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    FakeClock clock;
    zvtest::GlComposeOwner owner;
    if (!owner.start(640, 360, true)) {
        GTEST_SKIP() << owner.why();
    }
    client_side_compose* csc = owner.compositor();
    client_side_compose_set_background_colour(csc, 255, 255, 255);
    videosurface* picture = solidPicture(640, 360, kBlue.y, kBlue.u, kBlue.v);
    struct
    {
        const char* title;
        uint32_t flags;
        bool framed;
    } cases[] = {
        {"a pane with the border flag is framed", LAYOUT_PANE_FLAG_UID | CSC_PANE_FLAG_BORDER,
         true},
        {"a pane without it is not", LAYOUT_PANE_FLAG_UID, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        layout_info* l = clientSideLayout({pane(5, 160, 90, 320, 180, c.flags)}, 640, 360);
        client_side_compose_reset(csc, true, true);
        for (int i = 0; i < 10; ++i) {
            owner.frame(picture, l, 3000);
        }
        EXPECT_COLOUR(owner, 320, 180, kBlue);
        EXPECT_COLOUR(owner, 100, 40, Colour({"background", 0, 0, 0, 0xFFFFFF}));
        // Just outside the pane's left edge, inside the frame's outer reach.
        uint32_t edge = owner.pixel(159, 180);
        EXPECT_EQ(c.framed, !near(edge, 0xFFFFFF)) << std::hex << edge;
        layout_info_destroy(l);
    }
    videosurface_destroy(picture);
}

} // namespace
