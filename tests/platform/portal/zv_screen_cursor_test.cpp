#include "platform/portal/zv_screen_cursor.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Cursor metadata as a stream carries it: the cursor, then its bitmap header, then a 4 x 2
// image in RGBA (pixel i: red i, green 2i, blue 3i, alpha 255 - i).
std::vector<uint8_t> metadata(int32_t x, int32_t y, bool withImage, uint32_t format,
                              uint32_t imageOffset, uint32_t width = 4)
{
    std::vector<uint8_t> out(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + width * 2 * 4);
    spa_meta_cursor c{};
    c.id = 7;
    c.position = {x, y};
    c.hotspot = {1, 2};
    c.bitmap_offset = withImage ? sizeof c : 0;
    memcpy(out.data(), &c, sizeof c);
    spa_meta_bitmap b{};
    b.format = format;
    b.size = {width, 2};
    b.stride = int32_t(width * 4);
    b.offset = imageOffset;
    memcpy(out.data() + sizeof c, &b, sizeof b);
    uint8_t* p = out.data() + sizeof c + sizeof b;
    for (uint32_t i = 0; i < width * 2; i++) {
        p[4 * i] = uint8_t(i);
        p[4 * i + 1] = uint8_t(2 * i);
        p[4 * i + 2] = uint8_t(3 * i);
        p[4 * i + 3] = uint8_t(255 - i);
    }
    return out;
}

TEST(ScreenCursor, ImagePositionAndHiding)
{
    ZvScreenCursor cursor;
    const auto first = metadata(100, 50, true, SPA_VIDEO_FORMAT_RGBA, sizeof(spa_meta_bitmap));
    ASSERT_TRUE(zv_screen_cursor_read(first.data(), first.size(), &cursor));
    EXPECT_TRUE(cursor.shown);
    EXPECT_EQ(cursor.x, 100);
    EXPECT_EQ(cursor.y, 50);
    EXPECT_EQ(cursor.hotX, 1);
    EXPECT_EQ(cursor.hotY, 2);
    ASSERT_EQ(cursor.width, 4);
    ASSERT_EQ(cursor.height, 2);
    // In the grabber's order: blue, green, red, alpha.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(cursor.pixels[4 * i], uint8_t(3 * i));
        EXPECT_EQ(cursor.pixels[4 * i + 1], uint8_t(2 * i));
        EXPECT_EQ(cursor.pixels[4 * i + 2], uint8_t(i));
        EXPECT_EQ(cursor.pixels[4 * i + 3], uint8_t(255 - i));
    }

    // A move alone keeps the image.
    const auto moved = metadata(7, 9, false, 0, 0);
    ASSERT_TRUE(zv_screen_cursor_read(moved.data(), moved.size(), &cursor));
    EXPECT_TRUE(cursor.shown);
    EXPECT_EQ(cursor.x, 7);
    EXPECT_EQ(cursor.width, 4);

    // No cursor in this buffer (id 0): nothing changes.
    std::vector<uint8_t> none(sizeof(spa_meta_cursor), 0);
    ASSERT_TRUE(zv_screen_cursor_read(none.data(), none.size(), &cursor));
    EXPECT_EQ(cursor.x, 7);

    // A bitmap without image data: the cursor is hidden.
    const auto hidden = metadata(7, 9, true, SPA_VIDEO_FORMAT_RGBA, 0);
    ASSERT_TRUE(zv_screen_cursor_read(hidden.data(), hidden.size(), &cursor));
    EXPECT_FALSE(cursor.shown);
}

TEST(ScreenCursor, RefusesMetadataThatDoesNotFit)
{
    const auto good = metadata(100, 50, true, SPA_VIDEO_FORMAT_BGRA, sizeof(spa_meta_bitmap));
    ZvScreenCursor cursor;
    // Every shorter prefix of metadata with an image: refused, the cursor left as it was.
    for (size_t size = 0; size < good.size(); size++) {
        EXPECT_FALSE(zv_screen_cursor_read(good.data(), size, &cursor)) << size;
        EXPECT_FALSE(cursor.shown);
        EXPECT_EQ(cursor.x, 0);
    }
    struct Case
    {
        const char* title;
        std::vector<uint8_t> meta;
    };
    auto inside = metadata(1, 1, true, SPA_VIDEO_FORMAT_BGRA, sizeof(spa_meta_bitmap));
    uint32_t overlapping = 4; // the bitmap header inside the cursor's own
    memcpy(inside.data() + offsetof(spa_meta_cursor, bitmap_offset), &overlapping, 4);
    const Case cases[] = {
        {"an image inside its header", metadata(1, 1, true, SPA_VIDEO_FORMAT_BGRA, 8)},
        {"a format not converted", metadata(1, 1, true, SPA_VIDEO_FORMAT_I420, 20)},
        {"too wide", metadata(1, 1, true, SPA_VIDEO_FORMAT_BGRA, sizeof(spa_meta_bitmap), 300)},
        {"a bitmap inside the cursor", inside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_FALSE(zv_screen_cursor_read(c.meta.data(), c.meta.size(), &cursor));
        EXPECT_FALSE(cursor.shown);
    }
}

} // namespace
