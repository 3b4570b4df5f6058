// The compose queue: passthrough of a lone full-frame picture, hidden operations dropped,
// auto-crop, clipping, the passthrough reasons, and misuse that stops the process.
#include "media/video/compose_queue/compose_queue.h"
#include "tests/fakes/fake_video_neighbours.h"
#include "tests/media/video/picture_helpers.h"
#include "tests/media/video/video_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const videosurface_pixel_format_t YUV420 = VIDEOSURFACE_PIXEL_FORMAT_YUV420;

// Luma value, then U = V = 0x80; alpha (when asked for) 255.
videosurface* picture(int w, int h, uint8_t luma, unsigned flags = 0)
{
    videosurface* s = videosurface_create(YUV420, w, h, flags);
    videosurface_clear(s, 0xff808000u | luma);
    return s;
}

uint8_t lumaAt(const videosurface* s, int x, int y)
{
    return s->y[y * s->stride_y + x];
}

std::vector<uint8_t> lumaOf(const videosurface* s)
{
    return videotest::planeBytes(s->y, s->stride_y, s->width, s->height);
}

} // namespace

TEST(ComposeQueue, LoneFullFramePicturePassesThroughWithoutLayout)
{
    compose_queue* q = compose_queue_create();
    videosurface* src = picture(64, 48, 100);
    src->layout = fakevideo::makeLayout({layout_pane{}}, 64, 48);
    compose_queue_start_frame(q, YUV420, 64, 48, COMPOSE_QUEUE_FLAG_ALLOW_PASSTHROUGH);
    compose_queue_post_op_surface_copy(q, 0, 0, 0, 0, 64, 48, src, 255, 0);
    EXPECT_EQ(0u, q->passthrough_reasons);
    int x = -1, y = -1;
    videosurface* out = compose_queue_end_frame(q, &x, &y);
    ASSERT_NE(nullptr, out);
    EXPECT_NE(src, out);
    EXPECT_EQ(src->y, out->y); // a view of the same pixels
    EXPECT_EQ(nullptr, out->layout);
    EXPECT_NE(nullptr, src->layout);
    EXPECT_EQ(0, x);
    EXPECT_EQ(0, y);
    videosurface_destroy(out);

    // A solid rectangle after the copy drops the parent: the frame is composed.
    compose_queue_start_frame(q, YUV420, 64, 48, COMPOSE_QUEUE_FLAG_ALLOW_PASSTHROUGH);
    compose_queue_post_op_surface_copy(q, 0, 0, 0, 0, 64, 48, src, 255, 0);
    compose_queue_post_op_solid_colour(q, 4, 4, 8, 8, 0xff8080f0u, 0);
    EXPECT_EQ(nullptr, q->passthrough_parent);
    out = compose_queue_end_frame(q, nullptr, nullptr);
    EXPECT_NE(src->y, out->y);
    EXPECT_EQ(240, lumaAt(out, 4, 4));
    EXPECT_EQ(100, lumaAt(out, 12, 12));
    EXPECT_TRUE(videosurface_has_only_one_reference(src));
    videosurface_destroy(out);
    videosurface_destroy(src);
    compose_queue_destroy(q);
    EXPECT_EQ(0, fakevideo::liveLayouts());
}

TEST(ComposeQueue, LaterOpaqueFullFrameCopyHidesEverythingBefore)
{
    compose_queue* q = compose_queue_create();
    videosurface* first = picture(64, 48, 10);
    videosurface* second = picture(64, 48, 200);
    compose_queue_start_frame(q, YUV420, 64, 48, 0);
    compose_queue_post_op_solid_colour(q, 0, 0, 64, 48, 0xff808050u, 0);
    compose_queue_post_op_surface_copy(q, 0, 0, 0, 0, 64, 48, first, 255, 0);
    EXPECT_FALSE(videosurface_has_only_one_reference(first));
    compose_queue_post_op_surface_copy(q, 0, 0, 0, 0, 64, 48, second, 255, 0);
    // The first source is released as soon as the second copy hides it.
    EXPECT_TRUE(videosurface_has_only_one_reference(first));
    EXPECT_EQ(1, q->num_src);
    EXPECT_EQ(8 + static_cast<int>(sizeof(compose_queue_op_surface_copy_t)), q->buf_used);
    // A translucent copy on top is kept.
    compose_queue_post_op_surface_copy(q, 0, 0, 0, 0, 64, 48, first, 128, 0);
    EXPECT_EQ(2, q->num_src);
    videosurface* out = compose_queue_end_frame(q, nullptr, nullptr);
    EXPECT_NEAR(105, lumaAt(out, 30, 30), 2);
    EXPECT_TRUE(videosurface_has_only_one_reference(first));
    EXPECT_TRUE(videosurface_has_only_one_reference(second));
    videosurface_destroy(out);

    // With auto-crop, a copy that covers only the cropped output hides what lies below it at
    // execution: the solid under it is disabled.
    videosurface* part = picture(320, 180, 60);
    compose_queue_start_frame(q, YUV420, 640, 360, COMPOSE_QUEUE_FLAG_AUTO_CROP);
    compose_queue_post_op_solid_colour(q, 600, 0, 40, 40, 0xff8080f0u,
                                       COMPOSE_QUEUE_OP_FLAG_NO_EXTENT);
    compose_queue_post_op_solid_colour(q, 170, 100, 20, 20, 0xff8080f0u, 0);
    compose_queue_post_op_surface_copy(q, 0, 0, 160, 90, 320, 180, part, 255, 0);
    int x = 0, y = 0;
    out = compose_queue_end_frame(q, &x, &y);
    EXPECT_EQ(320, out->width);
    EXPECT_EQ(160, x);
    EXPECT_EQ(90, y);
    EXPECT_EQ(60, lumaAt(out, 15, 15));
    // The operations stay readable in the buffer: the first one clipped to nothing.
    EXPECT_EQ(COMPOSE_QUEUE_OP_SOLID_COLOUR | COMPOSE_QUEUE_OP_DISABLED, q->buf[0]);
    videosurface_destroy(out);
    videosurface_destroy(part);
    videosurface_destroy(first);
    videosurface_destroy(second);
    compose_queue_destroy(q);
}

TEST(ComposeQueue, AutoCropFollowsTheDrawnAreaFrom64x64Up)
{
    struct Case
    {
        const char* title;
        int x, y, w, h;
        unsigned flags;
        int out_w, out_h, out_x, out_y;
        bool passthrough;
    };
    const Case cases[] = {
        {"320x180 at 160,90", 160, 90, 320, 180, COMPOSE_QUEUE_FLAG_AUTO_CROP, 320, 180, 160, 90,
         false},
        {"48x48 keeps the frame", 160, 90, 48, 48, COMPOSE_QUEUE_FLAG_AUTO_CROP, 640, 360, 0, 0,
         false},
        {"passthrough of the cropped area", 160, 90, 320, 180,
         COMPOSE_QUEUE_FLAG_AUTO_CROP | COMPOSE_QUEUE_FLAG_ALLOW_PASSTHROUGH, 320, 180, 160, 90,
         true},
        {"no crop", 160, 90, 320, 180, 0, 640, 360, 0, 0, false},
    };
    compose_queue* q = compose_queue_create();
    for (const Case& c : cases) {
        videosurface* src = picture(c.w, c.h, 77);
        compose_queue_start_frame(q, YUV420, 640, 360, c.flags);
        compose_queue_post_op_surface_copy(q, 0, 0, c.x, c.y, c.w, c.h, src, 255, 0);
        EXPECT_EQ(c.x, q->extent.x) << c.title;
        EXPECT_EQ(c.w, q->extent.w) << c.title;
        int x = -1, y = -1;
        videosurface* out = compose_queue_end_frame(q, &x, &y);
        EXPECT_EQ(c.out_w, out->width) << c.title;
        EXPECT_EQ(c.out_h, out->height) << c.title;
        EXPECT_EQ(c.out_x, x) << c.title;
        EXPECT_EQ(c.out_y, y) << c.title;
        EXPECT_EQ(c.passthrough, out->y == src->y) << c.title;
        EXPECT_EQ(77, lumaAt(out, c.x - c.out_x + 1, c.y - c.out_y + 1)) << c.title;
        videosurface_destroy(out);
        videosurface_destroy(src);
    }
    compose_queue_destroy(q);
}

TEST(ComposeQueue, ClippingQueuesNothingOutsideAndHonoursTheClipWindow)
{
    compose_queue* q = compose_queue_create();
    videosurface* src = picture(32, 32, 50);
    // Drawn into a black target, so what is left alone is seen.
    videosurface* target = picture(64, 48, 0);
    compose_queue_start_frame(q, target, 0);
    struct Copy
    {
        const char* title;
        int sx, sy, dx, dy, w, h;
    };
    const Copy nothing[] = {
        {"source rectangle outside the source", 40, 0, 0, 0, 16, 16},
        {"destination right of the frame", 0, 0, 64, 0, 16, 16},
        {"destination above the frame", 0, 0, 0, -16, 16, 16},
    };
    for (const Copy& c : nothing) {
        compose_queue_post_op_surface_copy(q, c.sx, c.sy, c.dx, c.dy, c.w, c.h, src, 255, 0);
        EXPECT_EQ(0, q->buf_used) << c.title;
        EXPECT_EQ(-64, q->extent.w) << c.title;
    }
    compose_queue_set_clip_window(q, videosurface_rectangle{8, 8, 16, 16});
    compose_queue_post_op_surface_copy(q, 0, 0, 32, 0, 16, 16, src, 255, 0);
    EXPECT_EQ(0, q->buf_used);
    compose_queue_post_op_solid_colour(q, 0, 0, 64, 48, 0xff8080c8u, 0);
    compose_queue_reset_clip_window(q);
    compose_queue_post_op_solid_colour(q, 60, 40, 10, 10, 0xff8080c9u, 0);
    EXPECT_EQ(8, q->extent.x);
    EXPECT_EQ(64 - 8, q->extent.w);
    videosurface* out = compose_queue_end_frame(q, nullptr, nullptr);
    EXPECT_EQ(200, lumaAt(out, 8, 8));
    EXPECT_EQ(200, lumaAt(out, 23, 23));
    EXPECT_EQ(0, lumaAt(out, 24, 24));
    EXPECT_EQ(0, lumaAt(out, 7, 7));
    EXPECT_EQ(201, lumaAt(out, 63, 47));
    videosurface_destroy(out);
    videosurface_destroy(target);
    videosurface_destroy(src);
    compose_queue_destroy(q);
}

TEST(ComposeQueue, PassthroughReasonsSayWhyNoParent)
{
    struct Case
    {
        const char* title;
        int src_w, src_h;
        unsigned src_flags;
        int sx, w, h, dx;
        unsigned char alpha;
        uint32_t reasons;
    };
    const Case cases[] = {
        {"whole opaque copy filling the frame", 64, 48, 0, 0, 64, 48, 0, 255, 0},
        {"part of the source", 64, 48, 0, 2, 62, 48, 0, 255, 0x180000},
        {"translucent", 64, 48, 0, 0, 64, 48, 0, 200, 0x180000},
        {"source with alpha", 64, 48, VIDEOSURFACE_FLAG_ALPHA, 0, 64, 48, 0, 255, 0x380000},
        {"whole source not filling the frame", 32, 48, 0, 0, 32, 48, 0, 255, 0x100000},
    };
    compose_queue* q = compose_queue_create();
    for (const Case& c : cases) {
        videosurface* src = picture(c.src_w, c.src_h, 90, c.src_flags);
        compose_queue_start_frame(q, YUV420, 64, 48, COMPOSE_QUEUE_FLAG_ALLOW_PASSTHROUGH);
        compose_queue_post_op_surface_copy(q, c.sx, 0, c.dx, 0, c.w, c.h, src, c.alpha, 0);
        EXPECT_EQ(c.reasons, q->passthrough_reasons) << c.title;
        EXPECT_EQ(c.reasons == 0, q->passthrough_parent == src) << c.title;
        videosurface_destroy(compose_queue_end_frame(q, nullptr, nullptr));
        videosurface_destroy(src);
    }
    compose_queue_destroy(q);
}

TEST(ComposeQueue, SolidFillsMatchDirectFillsAndTargetsAreDrawnInPlace)
{
    compose_queue* q = compose_queue_create();
    compose_queue_start_frame(q, YUV420, 64, 48, 0);
    compose_queue_post_op_solid_colour(q, 0, 0, 64, 48, 0xff6040a0u, 0);
    compose_queue_post_op_solid_colour(q, 8, 6, 20, 10, 0x80c03010u, 0);
    videosurface* out = compose_queue_end_frame(q, nullptr, nullptr);
    videosurface* direct = videosurface_create(YUV420, 64, 48, 0);
    videosurface_set(direct, 0, 0, 64, 48, 0xff6040a0u);
    videosurface_set(direct, 8, 6, 20, 10, 0x80c03010u);
    EXPECT_EQ(lumaOf(direct), lumaOf(out));
    EXPECT_EQ(videotest::planeBytes(direct->u, direct->stride_uv, 32, 24),
              videotest::planeBytes(out->u, out->stride_uv, 32, 24));
    EXPECT_EQ(videotest::planeBytes(direct->v, direct->stride_uv, 32, 24),
              videotest::planeBytes(out->v, out->stride_uv, 32, 24));
    videosurface_destroy(out);

    // A target given at the start of the frame is drawn into and handed back.
    compose_queue_start_frame(q, direct, 0);
    compose_queue_post_op_solid_colour(q, 0, 0, 2, 2, 0xff808011u, 0);
    out = compose_queue_end_frame(q, nullptr, nullptr);
    EXPECT_EQ(direct, out);
    EXPECT_EQ(0x11, lumaAt(direct, 1, 1));
    videosurface_destroy(out);
    videosurface_destroy(direct);
    compose_queue_destroy(q);
}

TEST(ComposeQueue, DumpListsSourcesAndOperations)
{
    bool killed = true;
    std::string out = videotest::childOutput(
        [] {
            compose_queue* q = compose_queue_create();
            videosurface* src = picture(32, 16, 1);
            compose_queue_start_frame(q, YUV420, 64, 48, 0);
            compose_queue_post_op_solid_colour(q, 2, 4, 6, 8, 0xff123456u, 0);
            compose_queue_post_op_surface_copy(q, 0, 0, 10, 12, 32, 16, src, 0x80, 0);
            compose_queue_dump(q);
        },
        &killed);
    EXPECT_FALSE(killed);
    const char* lines[] = {
        "----------------------- compose_queue_dump -----------------------\ncq 0x",
        " 64x48 fmt YUV420 marker 0x3637fa5f\n",
        "extent 40x24 at 2,4\n",
        "passthrough (nil) offset 0,0\n",
        " size 256 used 40 start 0\n",
        "src 0 0x",
        "   32x  16 fmt YUV420\n",
        "solid off   0 dis 0    6x   8 at    2,   4 col 0xff123456\n",
        "copy off  20 d 0 src  0 alpha 0x80   32x  16    0,   0->  10,  12\n",
        "\n------------------------------------------------------------------\n",
    };
    for (const char* line : lines) {
        EXPECT_NE(std::string::npos, out.find(line)) << line << "in:\n" << out;
    }
}

TEST(ComposeQueue, MisuseStopsTheProcess)
{
    struct Case
    {
        const char* title;
        std::function<void()> body;
        const char* text;
    };
    const Case cases[] = {
        {"nested frames",
         [] {
             compose_queue* q = compose_queue_create();
             compose_queue_start_frame(q, YUV420, 64, 48, 0);
             compose_queue_start_frame(q, YUV420, 64, 48, 0);
         },
         "!q->started_frame"},
        {"end without a frame",
         [] { compose_queue_end_frame(compose_queue_create(), nullptr, nullptr); },
         "q->started_frame"},
        {"passthrough into a target",
         [] {
             videosurface* t = picture(64, 48, 0);
             compose_queue_start_frame(compose_queue_create(), t,
                                       COMPOSE_QUEUE_FLAG_ALLOW_PASSTHROUGH);
         },
         "!(flags&COMPOSE_QUEUE_FLAG_ALLOW_PASSTHROUGH)"},
        {"bad size", [] { compose_queue_start_frame(compose_queue_create(), YUV420, 63, 48, 0); },
         "videosurface_validate_dimensions(fmt, width, height)"},
        {"destroy with an open frame",
         [] {
             compose_queue* q = compose_queue_create();
             compose_queue_start_frame(q, YUV420, 64, 48, 0);
             compose_queue_destroy(q);
         },
         "!q->started_frame"},
        {"broken marker",
         [] {
             compose_queue* q = compose_queue_create();
             q->marker = 0x1234;
             compose_queue_reset_clip_window(q);
         },
         "bad compose queue marker 1234"},
        {"null source",
         [] {
             compose_queue* q = compose_queue_create();
             compose_queue_start_frame(q, YUV420, 64, 48, 0);
             compose_queue_post_op_surface_copy(q, 0, 0, 0, 0, 8, 8, nullptr, 255, 0);
         },
         "] src"},
    };
    for (const Case& c : cases) {
        bool killed = false;
        std::string out = videotest::childOutput(c.body, &killed);
        EXPECT_TRUE(killed) << c.title;
        EXPECT_NE(std::string::npos, out.find(c.text)) << c.title << ": " << out;
    }
}
