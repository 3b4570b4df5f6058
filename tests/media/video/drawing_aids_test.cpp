// Drawing aids: the frame-number pattern (also through lossy coding by ffmpeg), the tiny font,
// lines, plaques, checksums, the hint-map overlay and the interface textures.
#include "media/video/colourspace/colourspace.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videoutils/picofont.h"
#include "media/video/videoutils/videoutils.h"
#include "media/video/videoutils/videoutils_draw.h"
#include "media/video/videoutils/videoutils_textures.h"
#include "tests/media/video/picture_helpers.h"
#include "tests/media/video/video_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const videosurface_pixel_format_t YUV420 = VIDEOSURFACE_PIXEL_FORMAT_YUV420;

videosurface* flat(int w, int h, uint8_t luma, unsigned flags = 0)
{
    videosurface* s = videosurface_create(YUV420, w, h, flags);
    for (int r = 0; r < h; ++r) {
        std::memset(s->y + r * s->stride_y, luma, w);
        if (flags & VIDEOSURFACE_FLAG_ALPHA) {
            std::memset(s->alpha + r * s->stride_alpha, 0, w);
        }
    }
    for (int r = 0; r < h / 2; ++r) {
        std::memset(s->u + r * s->stride_uv, 0x80, w / 2);
        std::memset(s->v + r * s->stride_uv, 0x80, w / 2);
    }
    return s;
}

uint8_t lumaAt(const videosurface* s, int x, int y)
{
    return s->y[y * s->stride_y + x];
}

uint8_t alphaAt(const videosurface* s, int x, int y)
{
    return s->alpha[y * s->stride_alpha + x];
}

// The luma cells of s holding value.
std::set<std::pair<int, int>> cellsOf(const videosurface* s, uint8_t value)
{
    std::set<std::pair<int, int>> cells;
    for (int y = 0; y < s->height; ++y) {
        for (int x = 0; x < s->width; ++x) {
            if (lumaAt(s, x, y) == value) {
                cells.insert({x, y});
            }
        }
    }
    return cells;
}

std::string deathOutput(const std::function<void()>& body, bool* killed)
{
    return videotest::childOutput(body, killed);
}

} // namespace

TEST(FrameNumber, RoundTripKeepsLow16BitsAndDisagreeingPatternsReadMinusOne)
{
    const int numbers[] = {0, 1, 4464, 70000, 0xffff, 0x12345, 43690};
    for (int n : numbers) {
        videosurface* s = flat(640, 360, 128);
        videosurface_write_number(s, n);
        EXPECT_EQ(n & 0xffff, videosurface_read_number(s)) << n;
        // The pattern is also read from another format.
        videosurface* rgb = videosurface_convert(s, VIDEOSURFACE_PIXEL_FORMAT_RGB32);
        ASSERT_NE(nullptr, rgb);
        videosurface* back = videosurface_copy(rgb);
        EXPECT_EQ(n & 0xffff, videosurface_read_number(back)) << n;
        videosurface_destroy(back);
        videosurface_destroy(rgb);
        videosurface_destroy(s);
    }

    // Bit 0 of pattern 0 is block 0 at (16, 16): set it in one pattern only.
    videosurface* s = flat(640, 360, 128);
    videosurface_write_number(s, 4);
    for (int r = 16; r < 24; ++r) {
        std::memset(s->y + r * s->stride_y + 16, 240, 8);
    }
    EXPECT_EQ(-1, videosurface_read_number(s));
    videosurface_destroy(s);

    // Too small for the patterns: writing stays inside the picture, reading gives -1.
    videosurface* small = flat(64, 32, 128);
    videosurface_write_number(small, 5);
    EXPECT_EQ(-1, videosurface_read_number(small));
    EXPECT_EQ(-1, videosurface_read_number(nullptr));
    videosurface_destroy(small);
}

TEST(FrameNumber, SurvivesLossyCodingByFfmpeg)
{
    if (!zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg not installed";
    }
    const int w = 640, h = 360, frames = 6;
    std::vector<uint8_t> background = videotest::ffmpegFrame("testsrc2", w, h, "yuv420p");
    ASSERT_EQ(size_t(w * h * 3 / 2), background.size());
    zvtest::TempDir dir;
    std::string raw;
    for (int i = 0; i < frames; ++i) {
        videosurface* s = videotest::yuv420FromFrame(background, w, h);
        videosurface_write_number(s, 70000 + 777 * i);
        for (int r = 0; r < h; ++r) {
            raw.append(reinterpret_cast<char*>(s->y + r * s->stride_y), w);
        }
        for (int r = 0; r < h / 2; ++r) {
            raw.append(reinterpret_cast<char*>(s->u + r * s->stride_uv), w / 2);
        }
        for (int r = 0; r < h / 2; ++r) {
            raw.append(reinterpret_cast<char*>(s->v + r * s->stride_uv), w / 2);
        }
        videosurface_destroy(s);
    }
    dir.write("in.yuv", raw);
    struct Codec
    {
        const char* title;
        const char* options;
        const char* file;
    };
    const Codec codecs[] = {{"libx264 crf 35", "-c:v libx264 -crf 35 -preset ultrafast", "x.mp4"},
                            {"mjpeg q 15", "-c:v mjpeg -q:v 15", "x.avi"}};
    for (const Codec& c : codecs) {
        std::string in = "-f rawvideo -pix_fmt yuv420p -s 640x360 -r 30 -i " + dir.file("in.yuv");
        std::string encode =
            "ffmpeg -loglevel error -nostdin -y " + in + " " + c.options + " " + dir.file(c.file);
        ASSERT_EQ(0, std::system(encode.c_str())) << c.title;
        std::string decode = "ffmpeg -loglevel error -nostdin -y -i " + dir.file(c.file) +
                             " -f rawvideo -pix_fmt yuv420p " + dir.file("out.yuv");
        ASSERT_EQ(0, std::system(decode.c_str())) << c.title;
        std::string out = zvtest::readFile(dir.file("out.yuv"));
        ASSERT_EQ(raw.size(), out.size()) << c.title;
        for (int i = 0; i < frames; ++i) {
            std::vector<uint8_t> frame(out.begin() + i * w * h * 3 / 2,
                                       out.begin() + (i + 1) * w * h * 3 / 2);
            videosurface* s = videotest::yuv420FromFrame(frame, w, h);
            EXPECT_EQ((70000 + 777 * i) & 0xffff, videosurface_read_number(s))
                << c.title << " frame " << i;
            videosurface_destroy(s);
        }
    }
}

TEST(Picofont, GlyphSizesAndExtents)
{
    struct SizeClass
    {
        const char* chars;
        int width;
        int height;
    };
    const SizeClass classes[] = {
        {".:", 1, 7},
        {",", 2, 8},
        {" 1>ITil", 3, 7},
        {"j", 3, 8},
        {"+MVWXYmvwx", 5, 7},
        {"_gpqy", 4, 8},
        {"-023456789=?ABCDEFGHJKLNOPQRSUZabcdefhknorstuz", 4, 7},
    };
    const picofont_glyph* glyphs = picofont_glyphs();
    std::set<int> with_glyph;
    for (const SizeClass& c : classes) {
        for (const char* p = c.chars; *p; ++p) {
            const picofont_glyph& g = glyphs[static_cast<int>(*p)];
            EXPECT_EQ(c.width, g.width) << *p;
            EXPECT_EQ(c.height, g.height) << *p;
            with_glyph.insert(*p);
            // No pixel outside the glyph's box; every visible glyph but space has one.
            for (int bit = 0; bit < 64; ++bit) {
                if (g.bits >> bit & 1) {
                    EXPECT_LT(bit % 8, g.width) << *p;
                    EXPECT_LT(bit / 8, g.height) << *p;
                }
            }
            EXPECT_EQ(*p == ' ', g.bits == 0) << *p;
        }
    }
    for (int code = 0; code < 128; ++code) {
        if (!with_glyph.count(code)) {
            EXPECT_EQ(0, glyphs[code].height) << code;
        }
    }

    struct Extent
    {
        const char* text;
        int width;
        int height;
    };
    const Extent extents[] = {
        {"AB", 9, 7}, {"A\nB", 5, 17}, {"", 0, 0},     {"#", 4, 7},        {"\x01", 4, 7},
        {"Ag", 9, 8}, {"g\nA", 5, 17}, {"A\n", 5, 10}, {"AAA\nB", 15, 17}, {"i.", 5, 7},
    };
    for (const Extent& e : extents) {
        int w = -1, h = -1;
        EXPECT_EQ(static_cast<int>(std::strlen(e.text)), picofont_get_extent(e.text, &w, &h));
        EXPECT_EQ(e.width, w) << e.text;
        EXPECT_EQ(e.height, h) << e.text;
    }
}

TEST(Picofont, DrawsWholeGlyphsOnlyAndAlwaysAdvances)
{
    const picofont_glyph& a = picofont_glyphs()['A'];
    const picofont_glyph& q = picofont_glyphs()['?'];
    auto glyphCells = [](const picofont_glyph& g, int x, int y) {
        std::set<std::pair<int, int>> cells;
        for (int bit = 0; bit < 64; ++bit) {
            if (g.bits >> bit & 1) {
                cells.insert({x + bit % 8, y + bit / 8});
            }
        }
        return cells;
    };

    // '#' has no glyph and is drawn as '?'; a new line goes back to x and 10 down.
    videosurface* s = flat(24, 20, 0, VIDEOSURFACE_FLAG_ALPHA);
    picofont_write_string(s, "#A\nA", 1, 0, 0);
    std::set<std::pair<int, int>> expected = glyphCells(q, 1, 0);
    for (auto cell : glyphCells(a, 6, 0)) {
        expected.insert(cell);
    }
    for (auto cell : glyphCells(a, 1, 10)) {
        expected.insert(cell);
    }
    EXPECT_EQ(expected, cellsOf(s, 255));
    for (auto cell : expected) {
        EXPECT_EQ(255, alphaAt(s, cell.first, cell.second));
    }
    EXPECT_EQ(0x80, s->u[0]);
    videosurface_destroy(s);

    // Glyphs crossing the left or right edge are skipped whole; the pen still moves on.
    videosurface* edge = flat(20, 8, 0);
    picofont_write_string(edge, "BA", -2, 0, 0);
    picofont_write_string(edge, "AA", 13, 0, 0);
    expected = glyphCells(a, 3, 0);
    for (auto cell : glyphCells(a, 13, 0)) {
        expected.insert(cell);
    }
    EXPECT_EQ(expected, cellsOf(edge, 255));
    // A glyph one row too tall for the picture is skipped too.
    videosurface* low = flat(8, 6, 0);
    picofont_write_string(low, "A", 0, 0, 0);
    EXPECT_TRUE(cellsOf(low, 255).empty());
    videosurface_destroy(low);
    videosurface_destroy(edge);

    bool killed = false;
    std::string out = deathOutput(
        [] {
            videosurface* t = flat(16, 16, 0);
            picofont_write_string(t, "A", 0, 0, PICOFONT_FLAG_OUTLINE);
        },
        &killed);
    EXPECT_TRUE(killed);
    EXPECT_NE(std::string::npos, out.find("!(flags & PICOFONT_FLAG_OUTLINE)")) << out;
}

TEST(DrawLine, ClipsAtEveryEdgeAndStopsShortOnDiagonals)
{
    struct Case
    {
        const char* title;
        int x, y, dx, dy;
        std::set<std::pair<int, int>> cells;
    };
    const Case cases[] = {
        {"horizontal -5..+10 on 4 pixels", -5, 1, 10, 0, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"horizontal backwards", 3, 0, -10, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"horizontal below", 1, 4, 2, 0, {}},
        {"vertical through", 2, -3, 0, 10, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
        {"vertical right of the plane", 4, 0, 0, 2, {}},
        {"diagonal short of its end", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {"diagonal from outside", -2, -2, 3, 3, {{0, 0}}},
        {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}}},
    };
    for (const Case& c : cases) {
        videosurface* s = flat(4, 4, 0);
        videosurface_draw_line(s, c.x, c.y, c.dx, c.dy, VIDEOSURFACE_COLOUR_WHITE);
        EXPECT_EQ(c.cells, cellsOf(s, 255)) << c.title;
        videosurface_destroy(s);
    }

    // Chroma gets the colour's U and V at halved coordinates.
    videosurface* s = flat(8, 8, 0);
    unsigned red = videosurface_get_colour(YUV420, VIDEOSURFACE_COLOUR_RED);
    videosurface_draw_line(s, 0, 2, 7, 0, VIDEOSURFACE_COLOUR_RED);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(static_cast<uint8_t>(red >> 8), s->u[s->stride_uv + x]);
        EXPECT_EQ(static_cast<uint8_t>(red >> 16), s->v[s->stride_uv + x]);
        EXPECT_EQ(0x80, s->u[x]);
    }
    videosurface_destroy(s);

    // Boxes are four lines; crosses two diagonals; null and other formats are left alone.
    videosurface* box = flat(8, 8, 0);
    videosurface_draw_box(box, 1, 1, 4, 4, VIDEOSURFACE_COLOUR_WHITE);
    std::set<std::pair<int, int>> perimeter;
    for (int i = 1; i <= 5; ++i) {
        perimeter.insert({i, 1});
        perimeter.insert({i, 5});
        perimeter.insert({1, i});
        perimeter.insert({5, i});
    }
    EXPECT_EQ(perimeter, cellsOf(box, 255));
    videosurface_draw_cross(nullptr, 0, 0, 4, VIDEOSURFACE_COLOUR_WHITE);
    videosurface_draw_line(nullptr, 0, 0, 4, 0, VIDEOSURFACE_COLOUR_WHITE);
    videosurface_destroy(box);
    videosurface* cross = flat(8, 8, 0);
    videosurface_draw_cross(cross, 0, 0, 4, VIDEOSURFACE_COLOUR_WHITE);
    EXPECT_EQ((std::set<std::pair<int, int>>{
                  {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {3, 1}, {2, 2}, {1, 3}}),
              cellsOf(cross, 255));
    videosurface_destroy(cross);
}

TEST(Plaque, StylesSizesColoursAndRoundedCorners)
{
    int tx = -1, ty = -1;
    // Style 0: invisible, the text's own size rounded to even.
    videosurface* p0 = videosurface_create_plaque(9, 7, 0, 1, 2, 3, 4, 5, &tx, &ty);
    EXPECT_EQ(10, p0->width);
    EXPECT_EQ(8, p0->height);
    EXPECT_TRUE(p0->has_alpha);
    EXPECT_EQ(0, tx);
    EXPECT_EQ(0, ty);
    EXPECT_EQ(0x00, lumaAt(p0, 3, 3));
    EXPECT_EQ(0x80, p0->u[0]);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(0, alphaAt(p0, x, y));
        }
    }
    videosurface_destroy(p0);

    // Style 1: the text decider's black at opacity 0x80, corners rounded symmetrically.
    const unsigned black80 = 0x80808010u;
    videosurface* p1 = videosurface_create_plaque(20, 10, 1, 4, 3, black80, 4, 3, &tx, &ty);
    EXPECT_EQ(28, p1->width);
    EXPECT_EQ(16, p1->height);
    EXPECT_EQ(4, tx);
    EXPECT_EQ(3, ty);
    EXPECT_EQ(0x10, lumaAt(p1, 0, 0));
    EXPECT_EQ(0x80, alphaAt(p1, 14, 8));
    EXPECT_EQ(0x80, alphaAt(p1, 4, 0));
    EXPECT_LT(alphaAt(p1, 0, 0), 0x80);
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 4; ++i) {
            uint8_t corner = alphaAt(p1, i, j);
            EXPECT_EQ(corner, alphaAt(p1, 27 - i, j));
            EXPECT_EQ(corner, alphaAt(p1, i, 15 - j));
            EXPECT_EQ(corner, alphaAt(p1, 27 - i, 15 - j));
        }
    }
    videosurface_destroy(p1);

    // Radii beyond half the size are clamped to half the size (here 3 x 1 on a 6 x 2 plaque).
    auto alphas = [](videosurface* s) {
        return videotest::planeBytes(s->alpha, s->stride_alpha, s->width, s->height);
    };
    videosurface* huge = videosurface_create_plaque(6, 2, 1, 100, 100, black80, 0, 0, &tx, &ty);
    videosurface* half = videosurface_create_plaque(6, 2, 1, 3, 1, black80, 0, 0, &tx, &ty);
    videosurface* less = videosurface_create_plaque(6, 2, 1, 2, 1, black80, 0, 0, &tx, &ty);
    EXPECT_EQ(alphas(half), alphas(huge));
    EXPECT_NE(alphas(less), alphas(huge));
    videosurface_destroy(huge);
    videosurface_destroy(half);
    videosurface_destroy(less);

    // Style 2: a bar in dark blue at 0x34; an odd width leaves the padding column transparent.
    unsigned blue = videosurface_get_colour(YUV420, VIDEOSURFACE_COLOUR_DARK_BLUE);
    videosurface* p2 = videosurface_create_plaque(21, 10, 2, 41, 0x34000000u | (blue & 0xffffff), 5,
                                                  0, 0, &tx, &ty);
    EXPECT_EQ(42, p2->width);
    EXPECT_EQ(20, p2->height);
    EXPECT_EQ(10, tx);
    EXPECT_EQ(5, ty);
    EXPECT_EQ(static_cast<uint8_t>(blue), lumaAt(p2, 20, 10));
    EXPECT_EQ(0x34, alphaAt(p2, 0, 0));
    EXPECT_EQ(0x34, alphaAt(p2, 40, 19));
    EXPECT_EQ(0, alphaAt(p2, 41, 19));
    videosurface_destroy(p2);

    // Sizes are clamped to 2..4096.
    videosurface* tiny = videosurface_create_plaque(0, -4, 0, 0, 0, 0, 0, 0, &tx, &ty);
    EXPECT_EQ(2, tiny->width);
    EXPECT_EQ(2, tiny->height);
    videosurface_destroy(tiny);
    videosurface* wide = videosurface_create_plaque(2, 2, 2, 9000, black80, 0, 0, 0, &tx, &ty);
    EXPECT_EQ(4096, wide->width);
    videosurface_destroy(wide);

    struct Death
    {
        std::function<void()> body;
        const char* text;
    };
    const Death deaths[] = {
        {[] {
             int x, y;
             videosurface_create_plaque(8, 8, 3, 0, 0, 0, 0, 0, &x, &y);
         },
         "] 0"},
        {[] {
             int y;
             videosurface_create_plaque(8, 8, 0, 0, 0, 0, 0, 0, nullptr, &y);
         },
         "text_x"},
    };
    for (const Death& d : deaths) {
        bool killed = false;
        std::string out = deathOutput(d.body, &killed);
        EXPECT_TRUE(killed) << d.text;
        EXPECT_NE(std::string::npos, out.find(d.text)) << out;
    }
}

TEST(Checksum, WholeWordsOfYuvFormAcrossFormats)
{
    // A 4 x 2 black luma plane: two words of 0 mixed into the seed.
    videosurface* zero = flat(4, 2, 0);
    uint32_t seed = (4u * 2u) ^ 0xdeadbeefu;
    EXPECT_EQ(seed * 0x5bd1e995u * 0x5bd1e995u, videosurface_checksum_full(zero, false));
    videosurface_destroy(zero);

    // Bytes after the last whole word of a row are not hashed.
    videosurface* s = flat(14, 4, 50);
    uint32_t before = videosurface_checksum_full(s, true);
    s->y[13] = 51;
    EXPECT_EQ(before, videosurface_checksum_full(s, true));
    s->y[0] = 51;
    uint32_t changed = videosurface_checksum_full(s, true);
    EXPECT_NE(before, changed);
    EXPECT_NE(changed, videosurface_checksum_full(s, false));
    videosurface_checksum(s, VIDEOSURFACE_CHECKSUM_LUMA);
    EXPECT_EQ(17u, s->checksum_state);
    EXPECT_EQ(videosurface_checksum_full(s, false), s->checksum);
    videosurface_destroy(s);
    EXPECT_EQ(0u, videosurface_checksum_full(nullptr, true));

    // The same picture in RGB32 and in the YUV420 it converts to.
    videosurface* rgb = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, 64, 48, 0);
    videotest::fillRandom(rgb, 7);
    videosurface* yuv = videosurface_convert(rgb, YUV420);
    ASSERT_NE(nullptr, yuv);
    EXPECT_EQ(videosurface_checksum_full(yuv, true), videosurface_checksum_full(rgb, true));
    videosurface_destroy(yuv);
    videosurface_destroy(rgb);
}

TEST(MhintOverlay, MarksEachModeOnACopy)
{
    videosurface* s = flat(48, 32, 128);
    mhint* mh = mhint_create(48, 32, true);
    mh_mb_ptr_xy(mh, 0, 0)->mode = MHINT_MODE_INTRA_16X16;
    mhint_mb* skip = mh_mb_ptr_xy(mh, 1, 0);
    skip->mode = MHINT_MODE_SKIP_MV;
    skip->mv[0] = 9; // (9 + 2) >> 2 = 2 pixels
    mh_mb_ptr_xy(mh, 0, 1)->mode = MHINT_MODE_INTRA_4X4;
    mh_mb_ptr_xy(mh, 1, 1)->mode = MHINT_MODE_INTER_16X8;

    videosurface* out = mhint_overlay(s, mh);
    ASSERT_NE(nullptr, out);
    ASSERT_NE(s, out);
    EXPECT_TRUE(cellsOf(s, 255).empty());
    const uint8_t green = static_cast<uint8_t>(videosurface_get_colour(YUV420, 6));
    const uint8_t black = static_cast<uint8_t>(videosurface_get_colour(YUV420, 1));
    const uint8_t red = static_cast<uint8_t>(videosurface_get_colour(YUV420, 3));
    struct Pixel
    {
        int x, y;
        uint8_t value;
    };
    const Pixel pixels[] = {
        {0, 0, green},  {15, 15, green}, {7, 7, 128},                    // intra 16x16 box
        {23, 7, 255},   {25, 7, 255},    {26, 7, 128},                   // skip vector, white
        {0, 16, black}, {8, 16, black},  {15, 23, black}, {4, 20, 128},  // intra 4x4 boxes
        {16, 16, red},  {31, 23, red},   {16, 24, red},   {20, 20, 128}, // 16x8 boxes
    };
    for (const Pixel& p : pixels) {
        EXPECT_EQ(p.value, lumaAt(out, p.x, p.y)) << p.x << "," << p.y;
    }
    videosurface_destroy(out);

    mhint* other = mhint_create(32, 32, true);
    EXPECT_EQ(nullptr, mhint_overlay(s, other));
    EXPECT_EQ(nullptr, mhint_overlay(nullptr, mh));
    EXPECT_EQ(nullptr, mhint_overlay(s, nullptr));
    mhint_destroy(other);
    mhint_destroy(mh);
    videosurface_destroy(s);
}

// Each distinct texture is drawn once per process and copied to later callers: a copy must hold
// what the first caller got, in the caller's stride, without touching the bytes between rows.
TEST(InterfaceTextures, RepeatedRequestsCopyTheFirstDrawingInTheCallersStride)
{
    const int w = 32, h = 24;
    using Draw = std::function<void(unsigned*, int stride, float shape)>;
    const std::pair<const char*, Draw> textures[] = {
        {"pane border",
         [](unsigned* dst, int stride, float shape) {
             create_pane_border_texture_raw(dst, w, h, stride, shape, 7.25f, 2.5f, 0.5f, 4.25f, 7,
                                            2, 0.5f, 1);
         }},
        {"scrollbar",
         [](unsigned* dst, int stride, float shape) {
             create_scrollbar_texture_raw(dst, w, h, stride, 5, shape / 2, 5.75f, 2.5f, 1, 0.5f,
                                          0xc0ff8040u);
         }},
        {"self-view container",
         [](unsigned* dst, int stride, float shape) {
             create_self_video_container_texture_raw(dst, w, h, stride, 3, 0, shape, 1, true, false,
                                                     false, true, true, true, 2, false);
         }},
    };
    for (const auto& texture : textures) {
        for (int stride : {w * 4 + 12, w * 4}) {
            SCOPED_TRACE(std::string(texture.first) + ", stride " + std::to_string(stride));
            const size_t bytes = static_cast<size_t>(h) * (w * 4 + 12);
            std::vector<uint8_t> first(bytes, 0xaa), again(bytes, 0x55), other(bytes, 0xaa);
            texture.second(reinterpret_cast<unsigned*>(first.data()), stride, 8.25f);
            texture.second(reinterpret_cast<unsigned*>(again.data()), stride, 8.25f);
            texture.second(reinterpret_cast<unsigned*>(other.data()), stride, 6.25f);
            const size_t span = static_cast<size_t>(h - 1) * stride + w * 4;
            for (size_t i = 0; i < bytes; ++i) {
                const bool written = i < span && static_cast<int>(i % stride) < w * 4;
                if (written) {
                    ASSERT_EQ(first[i], again[i]) << "byte " << i;
                } else {
                    ASSERT_EQ(0xaa, first[i]) << "byte " << i;
                    ASSERT_EQ(0x55, again[i]) << "byte " << i;
                }
            }
            // Another shape is drawn afresh, not taken from the first drawing.
            EXPECT_NE(first, other);
        }
    }
}

TEST(InterfaceTextures, SymmetryEmptyRowsBandsAndSizeChecks)
{
    std::vector<unsigned> buf(96 * 96, 0xdeadbeefu);
    const int k = 1;
    create_pane_border_texture_raw(buf.data(), 32, 32, 32 * 4, 8 * k, 7.5f * k, 2.5f * k, 0.5f * k,
                                   4 * k, 7 * k, 2 * k, 0.5f, k);
    bool any_shadow = false;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(buf[y * 32 + x], buf[y * 32 + 31 - x]) << x << "," << y;
            EXPECT_EQ(0u, buf[y * 32 + x] >> 16 & 0xff);
            any_shadow |= (buf[y * 32 + x] >> 24) != 0;
        }
    }
    EXPECT_TRUE(any_shadow);
    // Without offsets the bottom half mirrors the top half exactly.
    create_pane_border_texture_raw(buf.data(), 30, 20, 30 * 4, 8, 7.5f, 2.5f, 0, 4, 7, 2, 0.5f, 0);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 30; ++x) {
            EXPECT_EQ(buf[y * 30 + x], buf[(19 - y) * 30 + x]) << x << "," << y;
        }
    }

    // Scrollbars: rows outside the two caps (2R rows at 0 and at h / 2) stay 0, and so do cap
    // rows whose samples all lie at least glow_outer from the cap's centre line (row R).
    struct Scrollbar
    {
        int radius;
        float glow_outer;
    };
    for (Scrollbar c : {Scrollbar{6, 6}, Scrollbar{8, 6}}) {
        std::fill(buf.begin(), buf.end(), 0xdeadbeefu);
        create_scrollbar_texture_raw(buf.data(), 32, 32, 32 * 4, c.radius, 4, c.glow_outer, 2.5f, 1,
                                     0, 0xc0ffffffu);
        for (int y = 0; y < 32; ++y) {
            int j = y % 16;
            bool outside = j >= 2 * c.radius;
            bool far = j + 1 <= c.radius - c.glow_outer || j >= c.radius + c.glow_outer;
            for (int x = 0; x < 32; ++x) {
                if (outside || far) {
                    EXPECT_EQ(0u, buf[y * 32 + x]) << c.radius << ": " << x << "," << y;
                }
            }
        }
        // Fully inside the fill: the colour's channels and its alpha.
        EXPECT_EQ(0xc0ffffffu, buf[c.radius * 32 + 16]) << c.radius;
        EXPECT_NE(0u, buf[(16 + c.radius) * 32 + 16]) << c.radius;
    }

    // A strong band fills byte 2 with 0.35 everywhere.
    create_self_video_container_texture_raw(buf.data(), 40, 30, 40 * 4, 3, 0, 8, 1, false, true,
                                            false, true, true, true, 2, true);
    for (int i = 0; i < 40 * 30; ++i) {
        EXPECT_EQ(89u, buf[i] >> 16 & 0xff) << i;
        EXPECT_EQ(0u, buf[i] >> 24) << i;
    }
    create_self_video_container_texture_raw(buf.data(), 40, 30, 40 * 4, 3, 0, 8, 1, false, false,
                                            false, false, false, false, 1, false);
    EXPECT_EQ(255u, buf[15 * 40 + 20] & 0xff);
    EXPECT_EQ(0u, buf[0] & 0xff);
    EXPECT_EQ(static_cast<unsigned>(0.75f * 255 + 0.5f), buf[15 * 40 + 20] >> 8 & 0xff);

    struct Death
    {
        std::function<void()> body;
        const char* text;
    };
    unsigned* dst = buf.data();
    const Death deaths[] = {
        {[dst] { create_pane_border_texture_raw(dst, 7, 32, 128, 8, 7, 2, 0, 4, 7, 2, 1, 0); },
         "w>=8 && w<=96"},
        {[dst] { create_pane_border_texture_raw(dst, 32, 97, 128, 8, 7, 2, 0, 4, 7, 2, 1, 0); },
         "h>=8 && h<=96"},
        {[dst] { create_scrollbar_texture_raw(dst, 32, 32, 128, 9, 4, 6, 2, 1, 0, 0); },
         "total_radius*2<=h/2"},
        {[dst] { create_scrollbar_texture_raw(dst, 32, 31, 128, 4, 4, 6, 2, 1, 0, 0); }, "!(h&1)"},
        {[dst] {
             create_self_video_container_texture_raw(dst, 32, 32, 128, 2, 0, 6, 1, false, false,
                                                     false, false, false, false, 4, false);
         },
         "1==device_pixel_ratio"},
        {[] { create_pane_border_texture_raw(nullptr, 32, 32, 128, 8, 7, 2, 0, 4, 7, 2, 1, 0); },
         "dst"},
        // A stride counted in pixels instead of bytes: the rows would overlap.
        {[dst] { create_scrollbar_texture_raw(dst, 32, 32, 32, 4, 4, 6, 2, 1, 0, 0); },
         "stride>=w*4"},
    };
    for (const Death& d : deaths) {
        bool killed = false;
        std::string out = deathOutput(d.body, &killed);
        EXPECT_TRUE(killed) << d.text;
        EXPECT_NE(std::string::npos, out.find(d.text)) << out;
    }
}
