#include "platform/portal/zv_screen_pixels.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One pixel of blue 0x11, green 0x22, red 0x33 and alpha 0x44 in each format's byte order.
struct Case
{
    const char* title;
    int format;
    std::vector<uint8_t> pixel;
    uint8_t alpha; // what the BGRA pixel carries
};

const Case CASES[] = {
    {"BGRx", ZV_SCREEN_PIXELS_BGRX, {0x11, 0x22, 0x33, 0x00}, 255},
    {"BGRA", ZV_SCREEN_PIXELS_BGRA, {0x11, 0x22, 0x33, 0x44}, 0x44},
    {"RGBx", ZV_SCREEN_PIXELS_RGBX, {0x33, 0x22, 0x11, 0x00}, 255},
    {"RGBA", ZV_SCREEN_PIXELS_RGBA, {0x33, 0x22, 0x11, 0x44}, 0x44},
    {"xRGB", ZV_SCREEN_PIXELS_XRGB, {0x00, 0x33, 0x22, 0x11}, 255},
    {"ARGB", ZV_SCREEN_PIXELS_ARGB, {0x44, 0x33, 0x22, 0x11}, 0x44},
    {"xBGR", ZV_SCREEN_PIXELS_XBGR, {0x00, 0x11, 0x22, 0x33}, 255},
    {"ABGR", ZV_SCREEN_PIXELS_ABGR, {0x44, 0x11, 0x22, 0x33}, 0x44},
    {"RGB", ZV_SCREEN_PIXELS_RGB, {0x33, 0x22, 0x11}, 255},
    {"BGR", ZV_SCREEN_PIXELS_BGR, {0x11, 0x22, 0x33}, 255},
};

TEST(ScreenPixels, EveryFormatGivesTheGrabbersByteOrder)
{
    // 3 x 2 pixels, rows padded past their width, the second row's middle pixel different: the
    // stride and the column are both honoured.
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.title);
        const int size = zv_screen_pixels_size(c.format);
        ASSERT_EQ(size, int(c.pixel.size()));
        const size_t stride = 3 * size + 5;
        std::vector<uint8_t> in(stride * 2, 0xee);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++)
                for (int k = 0; k < size; k++)
                    in[y * stride + x * size + k] =
                        (y == 1 && x == 1) ? uint8_t(~c.pixel[k]) : c.pixel[k];
        std::vector<uint8_t> out(2 * 16, 0);
        ASSERT_TRUE(zv_screen_pixels_to_bgra(c.format, in.data(), stride, 3, 2, out.data(), 16));
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) {
                const uint8_t* p = &out[y * 16 + x * 4];
                const bool inverse = y == 1 && x == 1;
                const uint8_t want[4] = {0x11, 0x22, 0x33, c.alpha};
                for (int k = 0; k < 4; k++) {
                    const bool padding = k == 3 && c.alpha == 255;
                    const uint8_t expected =
                        padding ? 255 : (inverse ? uint8_t(~want[k]) : want[k]);
                    EXPECT_EQ(p[k], expected) << "pixel " << x << "," << y << " byte " << k;
                }
            }
        // Bytes past each row's width are left alone.
        EXPECT_EQ(out[12], 0);
        EXPECT_EQ(out[31], 0);
    }
}

TEST(ScreenPixels, RefusesWhatItCannotRead)
{
    std::vector<uint8_t> in(64, 0), out(64, 0x5a);
    EXPECT_FALSE(
        zv_screen_pixels_to_bgra(ZV_SCREEN_PIXELS_NONE, in.data(), 16, 4, 1, out.data(), 16));
    EXPECT_FALSE(zv_screen_pixels_to_bgra(99, in.data(), 16, 4, 1, out.data(), 16));
    EXPECT_FALSE(
        zv_screen_pixels_to_bgra(ZV_SCREEN_PIXELS_RGBX, in.data(), 15, 4, 1, out.data(), 16));
    EXPECT_FALSE(
        zv_screen_pixels_to_bgra(ZV_SCREEN_PIXELS_RGB, in.data(), 12, 4, 1, out.data(), 15));
    EXPECT_FALSE(
        zv_screen_pixels_to_bgra(ZV_SCREEN_PIXELS_BGRX, in.data(), 16, 0, 1, out.data(), 16));
    EXPECT_FALSE(
        zv_screen_pixels_to_bgra(ZV_SCREEN_PIXELS_BGRX, in.data(), 16, 4, -1, out.data(), 16));
    for (uint8_t b : out)
        ASSERT_EQ(b, 0x5a);
    EXPECT_EQ(zv_screen_pixels_size(-1), 0);
}

} // namespace
