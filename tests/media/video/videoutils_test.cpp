// Fills, clipped copies, blends and the colour registry: the clipping rules and the edge cases as
// tables, the blend formulas on random pictures, the kernel twins, and the programming errors
// that stop the process.
// Runs again at each lower processor level (ZV_CPU_LEVEL), whose kernels it then checks.
// test-labels: cpu-levels
#include "media/video/colourspace/colourspace.h"
#include "media/video/videoutils/videoutils.h"
#include "media/video/videoutils/videoutils_kernels.h"
#include "tests/media/video/picture_helpers.h"
#include "tests/media/video/video_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

const videosurface_pixel_format_t YUV420 = VIDEOSURFACE_PIXEL_FORMAT_YUV420;
const videosurface_pixel_format_t RGB32 = VIDEOSURFACE_PIXEL_FORMAT_RGB32;
const videosurface_pixel_format_t NV12 = VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12;
const videosurface_pixel_format_t NV21 = VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21;
const videosurface_pixel_format_t RGB565 = VIDEOSURFACE_PIXEL_FORMAT_RGB565;
const videosurface_pixel_format_t GREY = VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE;

videosurface_rectangle rect(int x, int y, int w, int h)
{
    return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
            static_cast<int16_t>(h)};
}

videosurface_coordinates at(int x, int y)
{
    return {static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

// A YUV420 surface with every plane set to one value.
videosurface* flatYuv(int w, int h, uint8_t y, uint8_t u, uint8_t v, unsigned flags = 0,
                      uint8_t a = 0)
{
    videosurface* s = videosurface_create(YUV420, w, h, flags);
    for (int r = 0; r < h; ++r) {
        std::memset(s->y + r * s->stride_y, y, w);
        if (flags & VIDEOSURFACE_FLAG_ALPHA) {
            std::memset(s->alpha + r * s->stride_alpha, a, w);
        }
    }
    for (int r = 0; r < h / 2; ++r) {
        std::memset(s->u + r * s->stride_uv, u, w / 2);
        std::memset(s->v + r * s->stride_uv, v, w / 2);
    }
    return s;
}

// The cells of a plane that hold value, as a rectangle {x, y, w, h}; {0,0,0,0} when none.
std::vector<int> boundsOf(const uint8_t* plane, int stride, int w, int h, uint8_t value)
{
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (plane[y * stride + x] == value) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) {
        return {0, 0, 0, 0};
    }
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool diesWith(const std::function<void()>& body, const std::string& text, std::string* out)
{
    bool killed = false;
    *out = videotest::childOutput(body, &killed);
    return killed && out->find(text) != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// Clipping

TEST(VideoutilsClip, SetAndCopyWindows)
{
    struct SetCase
    {
        const char* title;
        videosurface_rectangle r;
        bool clipped;
        videosurface_rectangle clip;
        videosurface_rectangle want;
    } sets[] = {
        {"inside", rect(4, 6, 10, 8), false, {}, rect(4, 6, 10, 8)},
        {"top-left outside", rect(-10, -10, 20, 20), false, {}, rect(0, 0, 10, 10)},
        {"bottom-right outside", rect(60, 30, 20, 20), false, {}, rect(60, 30, 4, 2)},
        {"entirely outside", rect(70, 0, 5, 5), false, {}, rect(64, 0, 0, 5)},
        {"clip window", rect(0, 0, 64, 32), true, rect(8, 4, 16, 8), rect(8, 4, 16, 8)},
        {"clip window beside", rect(0, 0, 8, 8), true, rect(20, 0, 8, 8), rect(20, 0, 0, 8)},
    };
    for (const SetCase& c : sets) {
        SCOPED_TRACE(c.title);
        videosurface_rectangle r = c.r;
        videosurface_rectangle clip = c.clip;
        videosurface_clip_set_window(64, 32, &r, c.clipped ? &clip : nullptr);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
        if (r.w > 0 && r.h > 0) {
            EXPECT_EQ(r.x, c.want.x);
            EXPECT_EQ(r.y, c.want.y);
        }
    }

    videosurface* src = videosurface_create(YUV420, 40, 20, 0);
    struct CopyCase
    {
        const char* title;
        videosurface_coordinates at;
        videosurface_rectangle r;
        bool clipped;
        videosurface_rectangle clip;
        videosurface_coordinates wantAt;
        videosurface_rectangle want;
    } copies[] = {
        {"inside", at(2, 2), rect(4, 4, 10, 6), false, {}, at(2, 2), rect(4, 4, 10, 6)},
        // Sticks out of the source on both sides: shortened at both ends, moved along.
        {"source out both sides",
         at(10, 0),
         rect(-6, 0, 60, 4),
         false,
         {},
         at(16, 0),
         rect(0, 0, 40, 4)},
        {"destination negative",
         at(-4, -2),
         rect(0, 0, 10, 10),
         false,
         {},
         at(0, 0),
         rect(4, 2, 6, 8)},
        {"destination edge",
         at(60, 30),
         rect(0, 0, 10, 10),
         false,
         {},
         at(60, 30),
         rect(0, 0, 4, 2)},
        {"clip shifts", at(0, 0), rect(0, 0, 20, 10), true, rect(6, 2, 8, 4), at(6, 2),
         rect(6, 2, 8, 4)},
        {"clip excludes destination", at(30, 0), rect(0, 0, 10, 10), true, rect(0, 0, 20, 20),
         at(30, 0), rect(0, 0, 0, 10)},
    };
    for (const CopyCase& c : copies) {
        SCOPED_TRACE(c.title);
        videosurface_coordinates a = c.at;
        videosurface_rectangle r = c.r;
        videosurface_rectangle clip = c.clip;
        videosurface_clip_copy_window(64, 32, &a, src, &r, c.clipped ? &clip : nullptr);
        EXPECT_EQ(r.w, c.want.w);
        if (r.w > 0 && r.h > 0) {
            EXPECT_EQ(r.h, c.want.h);
            EXPECT_EQ(r.x, c.want.x);
            EXPECT_EQ(r.y, c.want.y);
            EXPECT_EQ(a.x, c.wantAt.x);
            EXPECT_EQ(a.y, c.wantAt.y);
        }
    }
    videosurface_destroy(src);
}

// ---------------------------------------------------------------------------------------------
// Fills

TEST(VideoutilsFill, EdgeCases)
{
    // Opaque fills of rectangles on a black YUV420 surface: which luma and chroma cells change.
    struct Case
    {
        const char* title;
        videosurface_rectangle r;
        std::vector<int> luma;   // bounds of the filled luma cells
        std::vector<int> chroma; // bounds of the filled U cells
    } cases[] = {
        {"clipped at -10,-10", rect(-10, -10, 20, 20), {0, 0, 10, 10}, {0, 0, 5, 5}},
        {"outside", rect(100, 10, 10, 10), {0, 0, 0, 0}, {0, 0, 0, 0}},
        // Luma columns 3..6, chroma over the aligned region 2..8: columns 1..3.
        {"odd rectangle", rect(3, 2, 4, 4), {3, 2, 4, 4}, {1, 1, 3, 2}},
        {"single row", rect(4, 5, 6, 1), {4, 5, 6, 1}, {2, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        videosurface* s = flatYuv(32, 16, 0, 128, 128);
        videosurface_set(s, c.r, 0xff0a14c8u); // Y 200, U 20, V 10
        EXPECT_EQ(boundsOf(s->y, s->stride_y, 32, 16, 200), c.luma);
        EXPECT_EQ(boundsOf(s->u, s->stride_uv, 16, 8, 20), c.chroma);
        EXPECT_EQ(boundsOf(s->v, s->stride_uv, 16, 8, 10), c.chroma);
        videosurface_destroy(s);
    }

    // Translucent 0x80 (weight 64 of 127) of Y 255 over luma 0: (255 x 64 + 64) >> 7 = 128.
    videosurface* t = flatYuv(40, 8, 0, 0, 0);
    videosurface_set(t, 0, 0, 40, 8, 0x80ffffffu);
    EXPECT_EQ(boundsOf(t->y, t->stride_y, 40, 8, 128), (std::vector<int>{0, 0, 40, 8}));
    EXPECT_EQ(boundsOf(t->u, t->stride_uv, 20, 4, 128), (std::vector<int>{0, 0, 20, 4}));
    videosurface_destroy(t);

    // Each format's opaque fill.
    videosurface* rgb = videosurface_create(RGB32, 5, 3, 0);
    videosurface_clear(rgb);
    EXPECT_EQ(rgb->rgb32[2 * rgb->stride_rgb + 4], 0xff000000u);
    videosurface_set(rgb, 1, 1, 2, 1, 0xff123456u);
    EXPECT_EQ(rgb->rgb32[rgb->stride_rgb + 2], 0xff123456u);
    for (videosurface_pixel_format_t f : {NV12, NV21}) {
        videosurface* nv = videosurface_create(f, 8, 4, 0);
        videosurface_clear(nv, 0xff3c2814u); // Y 20, U 40, V 60
        uint8_t first = f == NV12 ? 40 : 60;
        EXPECT_EQ(nv->uv[nv->stride_uv + 6], first);
        EXPECT_EQ(nv->uv[nv->stride_uv + 7], f == NV12 ? 60 : 40);
        EXPECT_EQ(nv->y[3 * nv->stride_y + 7], 20);
        videosurface_destroy(nv);
    }
    videosurface* p565 = videosurface_create(RGB565, 3, 3, 0);
    videosurface_clear(p565, 0xff00f81fu);
    EXPECT_EQ(p565->rgb565[2 * p565->stride_rgb + 2], 0xf81f);
    videosurface_destroy(p565);
    videosurface_destroy(rgb);

    // Alpha: an opaque fill makes it 255 over the exact rectangle; set_alpha writes the value.
    videosurface* a = flatYuv(16, 8, 0, 128, 128, VIDEOSURFACE_FLAG_ALPHA, 7);
    videosurface_set(a, 3, 1, 5, 3, 0xff808080u);
    EXPECT_EQ(boundsOf(a->alpha, a->stride_alpha, 16, 8, 255), (std::vector<int>{3, 1, 5, 3}));
    videosurface_rectangle clip = rect(0, 0, 4, 4);
    videosurface_clipped_set_alpha(a, rect(-2, -2, 20, 20), 9, &clip);
    EXPECT_EQ(boundsOf(a->alpha, a->stride_alpha, 16, 8, 9), (std::vector<int>{0, 0, 4, 4}));
    videosurface_clear_alpha(a, 66);
    EXPECT_EQ(boundsOf(a->alpha, a->stride_alpha, 16, 8, 66), (std::vector<int>{0, 0, 16, 8}));
    videosurface_destroy(a);

    videosurface_clear(nullptr); // nothing
}

TEST(VideoutilsFill, TranslucentFillMatchesFormulaOnRandomPlanes)
{
    for (const videoutils_kernels* k : {&videoutils_kernels_scalar, &videoutils_kernels_ssse3}) {
        videoutils_set_kernels(k);
        videosurface* s = videosurface_create(YUV420, 70, 20, 0);
        videotest::fillRandom(s, 9);
        videosurface* before = videosurface_copy(s);
        uint32_t colour = 0x33c81e5au; // alpha 0x33 (b = 25), V 200, U 30, Y 90
        videosurface_set(s, 5, 3, 61, 15, colour);
        int b = 0x33 >> 1;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 70; ++x) {
                int p = before->y[y * before->stride_y + x];
                bool in = x >= 5 && x < 66 && y >= 3 && y < 18;
                int want = in ? (p * (127 - b) + 90 * b + 64) >> 7 : p;
                ASSERT_EQ(s->y[y * s->stride_y + x], want) << k->name << " " << x << "," << y;
            }
        }
        // Chroma region: columns 2..33, rows 1..9.
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 35; ++x) {
                int p = before->v[y * before->stride_uv + x];
                bool in = x >= 2 && x < 33 && y >= 1 && y < 9;
                int want = in ? (p * (127 - b) + 200 * b + 64) >> 7 : p;
                ASSERT_EQ(s->v[y * s->stride_uv + x], want) << k->name << " " << x << "," << y;
            }
        }
        videosurface_destroy(before);
        videosurface_destroy(s);
    }
    videoutils_set_kernels(videoutils_kernels_for_caps(0x10));
}

TEST(VideoutilsKernels, VectorFormsMatchPlainTwinsAtEveryAlignment)
{
    std::mt19937 gen(4);
    for (int offset = 0; offset < 16; ++offset) {
        for (int n : {0, 1, 15, 16, 17, 40, 67}) {
            for (int b : {0, 1, 64, 127}) {
                std::vector<uint8_t> base(n + 48), src(n + 48);
                for (uint8_t& x : base)
                    x = static_cast<uint8_t>(gen());
                for (uint8_t& x : src)
                    x = static_cast<uint8_t>(gen());
                std::vector<uint8_t> a = base, c = base, d = base, e = base;
                // The vector form aligns on the destination address, so offset it in memory.
                videoutils_kernels_scalar.fill7(a.data() + offset, n, 77, b);
                videoutils_kernels_ssse3.fill7(c.data() + offset, n, 77, b);
                videoutils_kernels_scalar.blend7(d.data() + offset, src.data(), n, b);
                videoutils_kernels_ssse3.blend7(e.data() + offset, src.data(), n, b);
                ASSERT_EQ(a, c) << "fill offset " << offset << " n " << n << " b " << b;
                ASSERT_EQ(d, e) << "blend offset " << offset << " n " << n << " b " << b;
            }
        }
    }
    EXPECT_EQ(videoutils_kernels_for_caps(0), &videoutils_kernels_scalar);
}

// ---------------------------------------------------------------------------------------------
// Colours

TEST(VideoutilsColour, NamedAndRegisteredColours)
{
    EXPECT_EQ(videosurface_get_colour(RGB32, VIDEOSURFACE_COLOUR_RED), 0xffff0000u);
    EXPECT_EQ(videosurface_get_colour(YUV420, VIDEOSURFACE_COLOUR_RED), 0xffff544eu);
    EXPECT_EQ(videosurface_get_colour(NV12, VIDEOSURFACE_COLOUR_DARK_BLUE), 0xff7f8f12u);
    EXPECT_EQ(videosurface_get_colour(VIDEOSURFACE_PIXEL_FORMAT_RGB24, 2), 0xffffffffu);

    int white = videoutil_colour_argb(0x80ffffffu);
    EXPECT_GE(white, 256);
    EXPECT_EQ(videoutil_colour_argb(0x80ffffffu), white);
    EXPECT_EQ(videosurface_get_colour(RGB32, white), 0x80ffffffu);
    // Y 235, U 128, V 128 with the colour's alpha.
    EXPECT_EQ(videosurface_get_colour(YUV420, white), 0x808080ebu);

    // Past the first 32 entries the registry grows; every earlier colour keeps its index.
    std::vector<int> indices;
    for (unsigned i = 0; i < 70; ++i) {
        indices.push_back(videoutil_colour_argb(0xff000000u | (i * 0x010203u)));
    }
    for (unsigned i = 0; i < 70; ++i) {
        EXPECT_EQ(videoutil_colour_argb(0xff000000u | (i * 0x010203u)), indices[i]);
        EXPECT_EQ(videosurface_get_colour(RGB32, indices[i]), 0xff000000u | (i * 0x010203u));
    }
    EXPECT_EQ(videosurface_get_colour(RGB32, white), 0x80ffffffu);
}

// ---------------------------------------------------------------------------------------------
// Copies and blends

TEST(VideoutilsCopy, EdgeCases)
{
    // A clip window that excludes the destination copies nothing.
    videosurface* dst = flatYuv(32, 16, 1, 2, 3);
    videosurface* src = flatYuv(32, 16, 9, 8, 7);
    videosurface_rectangle clip = rect(0, 0, 8, 8);
    videosurface_clipped_copy(dst, at(10, 0), src, rect(0, 0, 8, 8), &clip);
    EXPECT_EQ(boundsOf(dst->y, dst->stride_y, 32, 16, 9), (std::vector<int>{0, 0, 0, 0}));
    // A source rectangle out of the source is shortened on both sides.
    videosurface_clipped_copy(dst, 4, 2, src, -4, 0, 40, 4);
    EXPECT_EQ(boundsOf(dst->y, dst->stride_y, 32, 16, 9), (std::vector<int>{8, 2, 24, 4}));
    EXPECT_EQ(boundsOf(dst->u, dst->stride_uv, 16, 8, 8), (std::vector<int>{4, 1, 12, 2}));
    videosurface_destroy(src);

    // An RGB32 source into a YUV420 destination is converted first.
    videosurface* rgb = videosurface_create(RGB32, 8, 4, 0);
    videosurface_clear(rgb, 0xffffffffu);
    videosurface_clipped_copy(dst, 0, 10, rgb, 0, 0, 8, 4);
    EXPECT_EQ(boundsOf(dst->y, dst->stride_y, 32, 16, 233), (std::vector<int>{0, 10, 8, 4}));
    EXPECT_EQ(boundsOf(dst->u, dst->stride_uv, 16, 8, 132), (std::vector<int>{0, 5, 4, 2}));
    videosurface_destroy(rgb);

    // A source the destination's format cannot take copies nothing.
    videosurface* rgb24 = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB24, 8, 4, 0);
    std::vector<uint8_t> before = videotest::planeBytes(dst->y, dst->stride_y, 32, 16);
    videosurface_clipped_copy(dst, 0, 0, rgb24, 0, 0, 8, 4);
    EXPECT_EQ(videotest::planeBytes(dst->y, dst->stride_y, 32, 16), before);
    videosurface_destroy(rgb24);
    videosurface_clipped_copy(dst, 0, 0, nullptr, 0, 0, 8, 4);
    videosurface_destroy(dst);

    // Compositing: alpha 255 takes the source and makes the destination opaque; alpha 128 over
    // an opaque destination leaves alpha (65153 - 0) >> 8 = 254.
    struct Over
    {
        uint8_t srcAlpha, dstAlpha, src, dst;
        uint8_t wantValue, wantAlpha;
    } overs[] = {
        {255, 10, 200, 50, 200, 255},
        {0, 10, 200, 50, 50, 10},
        {128, 255, 200, 50, 125, 254},
        // (128 x 200 x 255 + 0) / (((65153 - 255 x 127) >> 8) x 255) with nothing below.
        {128, 0, 200, 50, 200, 128},
    };
    for (const Over& o : overs) {
        SCOPED_TRACE(std::to_string(o.srcAlpha) + " over " + std::to_string(o.dstAlpha));
        videosurface* d = flatYuv(16, 4, o.dst, o.dst, o.dst, VIDEOSURFACE_FLAG_ALPHA, o.dstAlpha);
        videosurface* s = flatYuv(16, 4, o.src, o.src, o.src, VIDEOSURFACE_FLAG_ALPHA, o.srcAlpha);
        videosurface_clipped_copy(d, 0, 0, s, 0, 0, 16, 4);
        EXPECT_EQ(d->y[d->stride_y + 3], o.wantValue);
        EXPECT_EQ(d->alpha[d->stride_alpha + 3], o.wantAlpha);
        EXPECT_EQ(d->u[d->stride_uv + 3], o.wantValue);
        videosurface_destroy(s);
        videosurface_destroy(d);
    }

    // Source alpha over a destination without: (s a + d (255 - a) + 128) >> 8.
    videosurface* plain = flatYuv(16, 4, 40, 40, 40);
    videosurface* withAlpha = flatYuv(16, 4, 240, 240, 240, VIDEOSURFACE_FLAG_ALPHA, 64);
    videosurface_clipped_copy(plain, 0, 0, withAlpha, 0, 0, 16, 4);
    EXPECT_EQ(plain->y[5], (240 * 64 + 40 * 191 + 128) >> 8);
    EXPECT_EQ(plain->v[5], (240 * 64 + 40 * 191 + 128) >> 8);
    // And without alpha into a destination with: a copy, alpha 255 over the rectangle.
    videosurface* opaque = flatYuv(16, 4, 77, 77, 77);
    videosurface_clipped_copy(withAlpha, 2, 0, opaque, 0, 0, 4, 2);
    EXPECT_EQ(boundsOf(withAlpha->alpha, withAlpha->stride_alpha, 16, 4, 255),
              (std::vector<int>{2, 0, 4, 2}));
    videosurface_destroy(opaque);
    videosurface_destroy(withAlpha);
    videosurface_destroy(plain);

    // The other formats copy rows.
    for (videosurface_pixel_format_t f : {RGB32, NV12, NV21}) {
        videosurface* d = videosurface_create(f, 16, 8, 0);
        videosurface* s = videosurface_create(f, 16, 8, 0);
        videotest::fillRandom(d, 1);
        videotest::fillRandom(s, 2);
        videosurface_clipped_copy(d, 4, 2, s, 2, 4, 8, 4);
        videosurface* again = videosurface_copy(d);
        if (f == RGB32) {
            EXPECT_EQ(d->rgb32[3 * d->stride_rgb + 5], s->rgb32[5 * s->stride_rgb + 3]);
        } else {
            EXPECT_EQ(d->y[3 * d->stride_y + 5], s->y[5 * s->stride_y + 3]);
            EXPECT_EQ(d->uv[1 * d->stride_uv + 5], s->uv[2 * s->stride_uv + 3]);
            EXPECT_EQ(videotest::planeBytes(again->uv, again->stride_uv, 16, 4),
                      videotest::planeBytes(d->uv, d->stride_uv, 16, 4));
        }
        videosurface_destroy(again);
        videosurface_destroy(s);
        videosurface_destroy(d);
    }
}

TEST(VideoutilsCopy, ConstantAlphaAndMaskBlendsMatchFormulas)
{
    videosurface* d = videosurface_create(YUV420, 48, 12, 0);
    videosurface* s = videosurface_create(YUV420, 48, 12, 0);
    videotest::fillRandom(d, 21);
    videotest::fillRandom(s, 22);
    videosurface* before = videosurface_copy(d);
    videosurface_clipped_copy_constant_alpha(d, at(2, 2), s, rect(0, 0, 40, 8), 200, nullptr);
    int b = 100;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 48; ++x) {
            int p = before->y[y * before->stride_y + x];
            bool in = x >= 2 && x < 42 && y >= 2 && y < 10;
            int want = in ? (s->y[(y - 2) * s->stride_y + x - 2] * b + p * (127 - b) + 64) >> 7 : p;
            ASSERT_EQ(d->y[y * d->stride_y + x], want) << x << "," << y;
        }
    }
    EXPECT_EQ(d->u[1 * d->stride_uv + 1],
              (s->u[0] * b + before->u[1 * before->stride_uv + 1] * (127 - b) + 64) >> 7);

    // A greyscale mask paints luma only: d = (Y m + d (255 - m) + 128) >> 8.
    videosurface* mask = videosurface_create(GREY, 6, 4, 0);
    videotest::fillRandom(mask, 23);
    std::vector<uint8_t> lumaBefore = videotest::planeBytes(d->y, d->stride_y, 48, 12);
    std::vector<uint8_t> chromaBefore = videotest::planeBytes(d->u, d->stride_uv, 24, 6);
    videosurface_greyscale_blend(d, 10, 4, mask);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            int m = mask->y[y * mask->stride_y + x];
            int p = lumaBefore[(y + 4) * 48 + x + 10];
            EXPECT_EQ(d->y[(y + 4) * d->stride_y + x + 10], (255 * m + p * (255 - m) + 128) >> 8);
        }
    }
    EXPECT_EQ(videotest::planeBytes(d->u, d->stride_uv, 24, 6), chromaBefore);

    // A YUV mask weights each chroma plane by its own samples; NV12 pairs take the colour (U, V).
    videosurface* nvDst = videosurface_create(NV12, 8, 4, 0);
    videosurface_clear(nvDst, 0xff000000u); // Y 0, U 0, V 0
    videosurface* nvMask = videosurface_create(NV12, 8, 4, 0);
    videosurface_clear(nvMask, 0xff40ff80u); // luma 128; pairs (255, 64)
    videosurface_constant_source_blend(nvDst, at(0, 0), 0xff6496c8u, nvMask, rect(0, 0, 8, 4),
                                       nullptr);
    EXPECT_EQ(nvDst->y[0], (200 * 128 + 128) >> 8);
    EXPECT_EQ(nvDst->uv[0], (150 * 255 + 128) >> 8);
    EXPECT_EQ(nvDst->uv[1], (100 * 64 + 128) >> 8);

    videosurface_destroy(nvMask);
    videosurface_destroy(nvDst);
    videosurface_destroy(mask);
    videosurface_destroy(before);
    videosurface_destroy(s);
    videosurface_destroy(d);
}

TEST(VideoutilsCopy, WholeCopiesRandomPicturesAndRawPlaneCopies)
{
    videosurface* s = videosurface_create(YUV420, 20, 10, VIDEOSURFACE_FLAG_ALPHA);
    videotest::fillRandom(s, 30);
    s->metadata.sample_time = 777;
    videosurface* c = videosurface_copy(s);
    EXPECT_TRUE(videosurface_has_alpha(c));
    EXPECT_EQ(c->metadata.sample_time, 777u);
    EXPECT_EQ(videotest::planeBytes(c->alpha, c->stride_alpha, 20, 10),
              videotest::planeBytes(s->alpha, s->stride_alpha, 20, 10));
    EXPECT_EQ(videotest::planeBytes(c->v, c->stride_uv, 10, 5),
              videotest::planeBytes(s->v, s->stride_uv, 10, 5));
    videosurface* again = videosurface_find_version(s, 20, 10, YUV420);
    EXPECT_EQ(again, s) << "a copy is not a version";
    videosurface_destroy(again);
    EXPECT_EQ(videosurface_copy(nullptr), nullptr);

    videosurface* r1 = videosurface_random(32, 16);
    videosurface* r2 = videosurface_random(32, 16);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1->fmt, NV12);
    EXPECT_NE(videotest::planeBytes(r1->y, r1->stride_y, 32, 16),
              videotest::planeBytes(r2->y, r2->stride_y, 32, 16));
    EXPECT_EQ(videosurface_random(31, 16), nullptr);

    std::vector<uint8_t> src(3 * 40), dst(3 * 48, 0);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i);
    videosurface_2d_copy_unsafe(dst.data(), 48, src.data(), 40, 20, 2);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 48, dst.begin() + 80),
              std::vector<uint8_t>(src.begin() + 40, src.begin() + 72))
        << "whole blocks of 16";
    std::vector<uint8_t> u(16, 1), v(16, 2), uv(32, 0);
    videosurface_2d_copy_interleave_unsafe(uv.data(), 32, u.data(), v.data(), 16, 8, 1);
    EXPECT_EQ(uv[0], 1);
    EXPECT_EQ(uv[1], 2);
    EXPECT_EQ(uv[15], 2);

    // Halved alpha: rows averaged, then neighbours, rounding up at each step.
    alignas(16) uint8_t half[32];
    s->alpha[0] = 0;
    s->alpha[1] = 3;
    s->alpha[s->stride_alpha] = 4;
    s->alpha[s->stride_alpha + 1] = 10;
    get_halved_alpha_row(half, s, 0);
    EXPECT_EQ(half[0], (((0 + 4 + 1) >> 1) + ((3 + 10 + 1) >> 1) + 1) >> 1);

    for (videosurface* x : {s, c, r1, r2}) {
        videosurface_destroy(x);
    }
}

TEST(VideoutilsCopy, EverySizeStaysInsideItsPlanes)
{
    // Fills, copies and conversions over every small size (the sanitizer checks the bounds).
    for (int w = 2; w <= 34; w += 2) {
        for (int h = 2; h <= 8; h += 2) {
            videosurface* y = videosurface_create(YUV420, w, h, VIDEOSURFACE_FLAG_ALPHA);
            videosurface* n = videosurface_create(NV21, w, h, 0);
            videosurface* r = videosurface_create(RGB32, w + 1, h + 1, VIDEOSURFACE_FLAG_ALPHA);
            videotest::fillRandom(y, w * h);
            videotest::fillRandom(n, w + h);
            videotest::fillRandom(r, w * 3);
            videosurface_set(y, -1, -1, w + 2, h + 2, 0xff102030u);
            videosurface* plain = videosurface_create(YUV420, w, h, 0);
            videosurface_set(plain, 1, 1, w, h, 0x40102030u);
            videosurface_clipped_copy(y, 0, 0, r, 1, 1, w, h);
            videosurface_clipped_copy(y, 0, 0, n, 0, 0, w, h);
            videosurface_clipped_copy_constant_alpha(plain, at(0, 0), n, rect(0, 0, w, h), 9,
                                                     nullptr);
            videosurface* c = videosurface_convert(n, RGB32);
            videosurface* c2 = videosurface_convert(c, VIDEOSURFACE_PIXEL_FORMAT_RGB565);
            EXPECT_EQ(c2, nullptr);
            for (videosurface* s : {y, n, r, plain, c}) {
                videosurface_destroy(s);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Programming errors

TEST(VideoutilsErrors, CallerMistakesStopTheProcess)
{
    struct Case
    {
        const char* title;
        std::function<void()> body;
        const char* text;
    } cases[] = {
        {"named colour 0", [] { videosurface_get_colour(RGB32, 0); }, "unknown colour 0"},
        {"named colour 8", [] { videosurface_get_colour(YUV420, 8); }, "unknown colour 8"},
        {"unregistered index",
         [] {
             videoutil_colour_argb(0xff010101u);
             videosurface_get_colour(YUV420, 256 + 100000);
         },
         "unknown colour 100256"},
        {"translucent NV12",
         [] { videosurface_clear(videosurface_create(NV12, 8, 8, 0), 0x10ffffffu); }, "0"},
        {"translucent with alpha",
         [] {
             videosurface_clear(videosurface_create(YUV420, 8, 8, VIDEOSURFACE_FLAG_ALPHA),
                                0x10ffffffu);
         },
         "!videosurface_has_alpha(s)"},
        {"alpha of a surface without",
         [] { videosurface_clear_alpha(videosurface_create(YUV420, 8, 8, 0), 1); },
         "videosurface_has_alpha(s)"},
        {"opaque fill of RGB24",
         [] { videosurface_clear(videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB24, 8, 8, 0)); },
         "zv_media_assert"},
        {"misaligned copy",
         [] {
             videosurface* d = videosurface_create(YUV420, 8, 8, 0);
             videosurface_clipped_copy(d, 1, 0, videosurface_create(YUV420, 8, 8, 0), 0, 0, 4, 4);
         },
         "zv_media_assert"},
        {"constant alpha into RGB32",
         [] {
             videosurface* d = videosurface_create(RGB32, 8, 8, 0);
             videosurface_clipped_copy_constant_alpha(
                 d, at(0, 0), videosurface_create(RGB32, 8, 8, 0), rect(0, 0, 4, 4), 100, nullptr);
         },
         "zv_media_assert"},
        {"mask into RGB32",
         [] {
             videosurface_constant_source_blend(videosurface_create(RGB32, 8, 8, 0), at(0, 0), 0,
                                                videosurface_create(GREY, 8, 8, 0),
                                                rect(0, 0, 8, 8), nullptr);
         },
         "dst->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420"},
        {"RGB32 mask",
         [] {
             videosurface_constant_source_blend(videosurface_create(YUV420, 8, 8, 0), at(0, 0), 0,
                                                videosurface_create(RGB32, 8, 8, 0),
                                                rect(0, 0, 8, 8), nullptr);
         },
         "src_alpha->fmt==VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE"},
        {"greyscale blend of YUV",
         [] {
             videosurface_greyscale_blend(videosurface_create(YUV420, 8, 8, 0), 0, 0,
                                          videosurface_create(YUV420, 8, 8, 0));
         },
         "to_blend->fmt==VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE"},
        {"copy of a GREYSCALE surface",
         [] { videosurface_copy(videosurface_create(GREY, 8, 8, 0)); }, "zv_media_assert"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_TRUE(diesWith(c.body, c.text, &out)) << c.title << ": " << out;
    }
}

} // namespace
