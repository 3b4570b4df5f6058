// The "video_display" kind drawn by the OpenGL owner of the client-side compositor's tests on a
// private X server: the background before the first picture, then a stream of pictures pushed
// as a decoder pushes them, each shown once it is due.
#include "media/media_framework/kinds/mf_video_display.h"

#include "media/media_framework/media_framework.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/media_framework/mf_kind_rig.h"
#include "tests/support/gl_compose_owner.h"
#include "tests/support/xvfb_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace mftest;

namespace {

zvtest::GlComposeOwner* g_gl = nullptr;

void glUpload(client_side_compose_texture* t)
{
    g_gl->uploadTexture(t);
}

void glPurge(client_side_compose_texture* t)
{
    g_gl->purgeTexture(t);
}

void glRender(const client_side_compose_frame_description* frame)
{
    g_gl->drawPicture(frame->background_r, frame->background_g, frame->background_b,
                      frame->texture);
}

// A 320 x 180 picture of one colour, numbered by its sample time.
videosurface* colourPicture(uint64_t sample_time, uint8_t y, uint8_t u, uint8_t v)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 320, 180, 0);
    for (int r = 0; r < 180; ++r) {
        std::memset(s->y + r * s->stride_y, y, 320);
    }
    for (int r = 0; r < 90; ++r) {
        std::memset(s->u + r * s->stride_uv, u, 160);
        std::memset(s->v + r * s->stride_uv, v, 160);
    }
    s->metadata.sample_time = sample_time;
    return s;
}

TEST(MfVideoDisplayGlTest, TheOpenGlOwnerDrawsTheStream)
{
    zvtest::XvfbDisplay x;
    if (!x.start()) {
        GTEST_SKIP() << x.why();
    }
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    zvtest::GlComposeOwner owner;
    if (!owner.start(320, 180, false)) {
        GTEST_SKIP() << owner.why();
    }
    g_gl = &owner;
    {
        KindRig rig(mf_video_display_call_table);
        const uint64_t mf = mf_get_handle(rig.instance());
        const uint64_t handle = rig.handle();
        ASSERT_TRUE(mf_video_display_set_callbacks(mf, handle, glUpload, glPurge, glRender));
        rig.send("start_running");
        rig.send("default_colours\nbackground_argb ff102030");
        ASSERT_TRUE(mf_video_display_update(mf, handle, 320, 180, 1000000));
        ASSERT_TRUE(mf_video_display_render(mf, handle));
        EXPECT_EQ(0x102030u, owner.pixel(160, 90)) << "background before the first picture";
        // Red, then blue pictures as a decoder pushes them, 30 a second.
        video_input* in = rig.input(0);
        uint64_t t = 1000000;
        for (int i = 0; i < 20; ++i) {
            bool red = i < 10;
            videosurface* s = colourPicture(90000 + 3000 * uint64_t(i), red ? 81 : 41,
                                            red ? 90 : 240, red ? 240 : 110);
            in->push(in->consumer_context, s);
            videosurface_destroy(s);
            t += 3000;
            ASSERT_TRUE(mf_video_display_update(mf, handle, 320, 180, t));
            ASSERT_TRUE(mf_video_display_render(mf, handle));
            if (i == 9) {
                uint32_t p = owner.pixel(160, 90);
                EXPECT_GT(p >> 16 & 0xff, 200u) << std::hex << p;
                EXPECT_LT(p & 0xff, 60u) << std::hex << p;
            }
        }
        for (int i = 0; i < 30; ++i) {
            t += 3000;
            mf_video_display_update(mf, handle, 320, 180, t);
        }
        ASSERT_TRUE(mf_video_display_render(mf, handle));
        uint32_t p = owner.pixel(160, 90);
        EXPECT_GT(p & 0xff, 200u) << std::hex << p;
        EXPECT_LT(p >> 16 & 0xff, 60u) << std::hex << p;
        ASSERT_TRUE(mf_video_display_purge(mf, handle));
    }
    g_gl = nullptr;
}

} // namespace
