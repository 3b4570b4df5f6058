// test-labels: threads
// The screen grabber: the conversion on synthetic captures (sizes, the rolling forced band, the
// change map, the colour formulas), and the grab thread on a private X server (padding of the
// last column, a rectangle drawn between captures, window mode and a window that goes away, the
// cursor at the pointer), checked against ffmpeg's own capture of the same screen.
#include "media/video/screen_grab/screen_grab.h"

#include "media/video/mhint/mhint.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/x11/zv_x11_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include <X11/Xlib.h>
#include <X11/cursorfont.h>

namespace {

uint8_t lumaOf(int b, int g, int r)
{
    return uint8_t(std::min(255, std::max(0, (8 * b + 78 * g + 23 * r + 2112) >> 7)));
}

// Cb and Cr of the 2 x 2 group at chroma (cx, cy): rows averaged first (rounding up), then the
// two columns summed.
void chromaOf(const uint8_t* pixels, int stride, int cx, int cy, int* cb, int* cr)
{
    auto avg = [](int p, int q) { return (p + q + 1) >> 1; };
    int sb = 0, sg = 0, sr = 0;
    for (int k = 0; k < 2; k++) {
        const uint8_t* a = pixels + (2 * cy) * stride + (2 * cx + k) * 4;
        const uint8_t* b = a + stride;
        sb += avg(a[0], b[0]);
        sg += avg(a[1], b[1]);
        sr += avg(a[2], b[2]);
    }
    *cb = std::min(255, std::max(0, (112 * sb - 83 * sg - 25 * sr + 65792) >> 9));
    *cr = std::min(255, std::max(0, (-9 * sb - 101 * sg + 112 * sr + 65792) >> 9));
}

// A synthetic BGRA capture of one colour.
std::vector<uint8_t> flatCapture(int width, int height, uint8_t b, uint8_t g, uint8_t r)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = 255;
    }
    return pixels;
}

uint8_t flagsAt(videosurface* s, int mbx, int mby)
{
    return mh_mb_ptr_xy(s->mh, mbx, mby)->flags;
}

// The bands (rows of macroblocks) whose every block was converted.
std::set<int> convertedBands(videosurface* s)
{
    std::set<int> bands;
    for (int y = 0; y < s->mh->mb_height; y++) {
        bool all = true;
        for (int x = 0; x < s->mh->mb_width; x++)
            all = all && flagsAt(s, x, y) == SCREEN_GRAB_BLOCK_CONVERTED;
        if (all)
            bands.insert(y);
    }
    return bands;
}

class Converter : public testing::Test
{
protected:
    void TearDown() override { screen_grab_converter_release(&m_g); }
    videosurface* convert(const std::vector<uint8_t>& pixels, int width, int height,
                          const screen_grab_cursor* cursor = nullptr)
    {
        return screen_grab_convert_frame(&m_g, pixels.data(), width * 4, width, height, cursor,
                                         1000);
    }
    screen_grab_converter m_g{};
};

TEST_F(Converter, SizesArePaddedEvenAndAtMost4096)
{
    struct Case
    {
        int width, height, out_width, out_height, padded_width, padded_height;
    } cases[] = {
        {1366, 768, 1366, 768, 1376, 768},
        {1365, 767, 1364, 766, 1376, 768},
        {5120, 64, 4096, 64, 4096, 64},
        {17, 3, 16, 2, 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        screen_grab_converter_release(&m_g);
        m_g = screen_grab_converter{};
        const auto pixels = flatCapture(c.width, c.height, 10, 20, 30);
        videosurface* s = convert(pixels, c.width, c.height);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->width, c.out_width);
        EXPECT_EQ(s->height, c.out_height);
        EXPECT_EQ(m_g.padded_width, c.padded_width);
        EXPECT_EQ(m_g.padded_height, c.padded_height);
        EXPECT_EQ(s->mh->mb_width, c.padded_width / 16);
        EXPECT_EQ(s->fmt, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
        EXPECT_TRUE(s->metadata.flags & VIDEOSURFACE_SOURCE_CREATION_TIME_SET);
        EXPECT_EQ(s->y[(c.out_height - 1) * s->stride_y + c.out_width - 1], lumaOf(10, 20, 30));
    }
    EXPECT_EQ(convert(flatCapture(1, 1, 0, 0, 0), 1, 1), nullptr); // nothing left after rounding
}

TEST_F(Converter, ForcedBandRollsWithTheCaptureCountOnAStaticScreen)
{
    const auto pixels = flatCapture(320, 768, 40, 90, 200);
    videosurface* first = convert(pixels, 320, 768);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(convertedBands(first).size(), 48u); // a new size converts everything
    const uint8_t cb = first->u[0];               // the picture goes with the next capture
    // Captures 1 to 33: count n forces the bands whose index XOR n has its low five bits 0.
    const std::map<uint32_t, std::set<int>> expected = {
        {1, {1, 33}}, {2, {2, 34}}, {31, {31}}, {32, {0, 32}}, {33, {1, 33}}};
    for (uint32_t n = 1; n <= 33; n++) {
        videosurface* s = convert(pixels, 320, 768);
        ASSERT_NE(s, nullptr);
        auto it = expected.find(n);
        if (it != expected.end()) {
            SCOPED_TRACE(n);
            EXPECT_EQ(convertedBands(s), it->second);
            // Everything else is marked unchanged and copied.
            int unchanged = 0;
            for (int y = 0; y < 48; y++)
                for (int x = 0; x < 20; x++)
                    unchanged += flagsAt(s, x, y) == SCREEN_GRAB_BLOCK_UNCHANGED;
            EXPECT_EQ(unchanged, (48 - int(it->second.size())) * 20);
        }
        // Copied and converted blocks alike hold the screen.
        int wrong = 0;
        for (int y = 0; y < 768; y += 7)
            for (int x = 0; x < 320; x += 13)
                wrong += s->y[y * s->stride_y + x] != lumaOf(40, 90, 200) ||
                         s->u[(y / 2) * s->stride_uv + x / 2] != cb;
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(m_g.capture_count, 34u);
}

TEST_F(Converter, FormulasAndEdgePaddingOfOneBlock)
{
    // Two columns of different colours in each 2 x 2 group, rows of another: the chroma averages
    // rows first (rounding up), then sums columns.
    const int w = 16, h = 16;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &pixels[(y * w + x) * 4];
            p[0] = uint8_t(x * 15);
            p[1] = uint8_t(255 - y * 13);
            p[2] = uint8_t((x * y) & 0xff);
            p[3] = 255;
        }
    videosurface* s = convert(pixels, w, h);
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t* p = &pixels[(y * w + x) * 4];
            ASSERT_EQ(s->y[y * s->stride_y + x], lumaOf(p[0], p[1], p[2]));
        }
    for (int y = 0; y < h / 2; y++)
        for (int x = 0; x < w / 2; x++) {
            int cb, cr;
            chromaOf(pixels.data(), w * 4, x, y, &cb, &cr);
            ASSERT_EQ(s->u[y * s->stride_uv + x], cb);
            ASSERT_EQ(s->v[y * s->stride_uv + x], cr);
        }
}

TEST_F(Converter, CursorIsBlendedByItsAlpha)
{
    const auto pixels = flatCapture(64, 64, 255, 255, 255);
    // A 4 x 4 cursor: opaque red on its left half, half-transparent black on its right half.
    std::vector<uint8_t> cursor_pixels(4 * 4 * 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            uint8_t* p = &cursor_pixels[(y * 4 + x) * 4];
            if (x < 2) {
                p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
            } else {
                p[0] = 0, p[1] = 0, p[2] = 0, p[3] = 128;
            }
        }
    // Placed across a block corner, at twice its size.
    screen_grab_cursor cursor{cursor_pixels.data(), 4, 4, 16, 14, 30, 1};
    videosurface* s = convert(pixels, 64, 64, &cursor);
    ASSERT_NE(s, nullptr);
    const int half = (255 * 127 + 128) >> 8;
    struct Probe
    {
        int x, y;
        uint8_t luma;
    } probes[] = {
        {14, 30, lumaOf(0, 0, 254)},
        {17, 37, lumaOf(0, 0, 254)},
        {18, 31, lumaOf(half, half, half)},
        {21, 37, lumaOf(half, half, half)},
        {22, 31, 233},
        {13, 31, 233},
        {14, 38, 233},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(s->y[p.y * s->stride_y + p.x], p.luma);
    }
}

// ---------------------------------------------------------------------------------------------
// The grab thread on a private X server

struct Delivery
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<videosurface*> pictures;

    ~Delivery()
    {
        for (videosurface* s : pictures)
            videosurface_destroy(s);
    }
    static void frame(void* context, videosurface* picture, int*, int*)
    {
        auto* d = static_cast<Delivery*>(context);
        std::lock_guard<std::mutex> guard(d->lock);
        d->pictures.push_back(videosurface_reference(picture));
        d->changed.notify_all();
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return pictures.size();
    }
    // The picture delivered after the first `after`, waiting up to 10 s.
    videosurface* waitFor(size_t after)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return pictures.size() > after; });
        return pictures.size() > after ? pictures[after] : nullptr;
    }
};

class Grabber : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_x = new zvtest::XvfbDisplay("1366x768x24");
        if (!s_x->start())
            return;
        s_display = XOpenDisplay(nullptr);
    }
    static void TearDownTestSuite()
    {
        if (s_display)
            XCloseDisplay(s_display);
        s_display = nullptr;
        delete s_x;
        s_x = nullptr;
    }
    void SetUp() override
    {
        if (s_display == nullptr)
            GTEST_SKIP() << "no X server";
        fillRoot(0, 0, 1366, 768, 0xffffff);
    }
    void TearDown() override { screen_grab_destroy(m_grab); }

    static void fillRoot(int x, int y, int w, int h, unsigned long rgb)
    {
        Window root = DefaultRootWindow(s_display);
        GC gc = XCreateGC(s_display, root, 0, nullptr);
        XSetForeground(s_display, gc, rgb);
        XSetSubwindowMode(s_display, gc, IncludeInferiors);
        XFillRectangle(s_display, root, gc, x, y, unsigned(w), unsigned(h));
        XFreeGC(s_display, gc);
        XSync(s_display, False);
    }
    void start(screen_grab_parameters p)
    {
        m_grab = screen_grab_create(nullptr, &m_delivery, &p, Delivery::frame);
        screen_grab_set_cpu_tradeoff(m_grab, 1);
    }
    // A picture captured after everything drawn so far.
    videosurface* fresh()
    {
        XSync(s_display, False);
        return m_delivery.waitFor(m_delivery.count() + 1);
    }

    static zvtest::XvfbDisplay* s_x;
    static Display* s_display;
    screen_grab* m_grab = nullptr;
    Delivery m_delivery;
};

zvtest::XvfbDisplay* Grabber::s_x = nullptr;
Display* Grabber::s_display = nullptr;

TEST_F(Grabber, DesktopIsPaddedAndARectangleMarksExactlyItsBlocks)
{
    start({});
    videosurface* s = fresh();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 1366);
    EXPECT_EQ(s->height, 768);
    EXPECT_EQ(s->mh->mb_width, 86);                // 1376 / 16
    EXPECT_EQ(s->y[10 * s->stride_y + 1365], 233); // white
    // The last column's blocks were padded with black before conversion.
    EXPECT_EQ(s->y[10 * s->stride_y + 1370], 16);
    EXPECT_EQ(s->u[5 * s->stride_uv + 685], 128);

    // Blocks (5, 3) to (7, 4): pixels 80..127 x 48..79, drawn between captures.
    videosurface* before = fresh();
    ASSERT_NE(before, nullptr);
    fillRoot(85, 50, 40, 25, 0x0000ff);
    XSync(s_display, False);
    size_t waited = m_delivery.count();
    videosurface* after = nullptr;
    // The first capture that shows the rectangle.
    while ((after = m_delivery.waitFor(waited)) != nullptr &&
           after->y[60 * after->stride_y + 100] == 233)
        waited++;
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->y[60 * after->stride_y + 100], lumaOf(255, 0, 0));
    const uint32_t n = uint32_t(waited); // capture count of that picture
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 86; x++) {
            const bool forced = ((unsigned(y) ^ n) & 31) == 0;
            const bool drawn = x >= 5 && x <= 7 && y >= 3 && y <= 4;
            ASSERT_EQ(flagsAt(after, x, y), forced || drawn ? 0 : 3) << x << "," << y;
        }
}

TEST_F(Grabber, WindowModeAndAWindowThatGoes)
{
    Window w = XCreateSimpleWindow(s_display, DefaultRootWindow(s_display), 100, 120, 200, 150, 0,
                                   0, 0x00ff00);
    XMapWindow(s_display, w);
    XSync(s_display, False);
    screen_grab_parameters p{};
    p.window = 1;
    p.window_id = w;
    start(p);
    videosurface* s = fresh();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 200);
    EXPECT_EQ(s->height, 150);
    EXPECT_EQ(s->y[75 * s->stride_y + 100], lumaOf(0, 255, 0));
    XDestroyWindow(s_display, w);
    XSync(s_display, False);
    // At most the capture under way when the window went still arrives; then nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const size_t settled = m_delivery.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_delivery.count(), settled);
}

TEST_F(Grabber, CursorIsDrawnAtThePointer)
{
    // A solid 8 x 8 red cursor with its hot spot at its corner.
    Window root = DefaultRootWindow(s_display);
    Pixmap bits = XCreatePixmap(s_display, root, 8, 8, 1);
    GC gc = XCreateGC(s_display, bits, 0, nullptr);
    XSetForeground(s_display, gc, 1);
    XFillRectangle(s_display, bits, gc, 0, 0, 8, 8);
    XFreeGC(s_display, gc);
    XColor red{}, black{};
    red.red = 0xffff;
    red.flags = black.flags = DoRed | DoGreen | DoBlue;
    Cursor cursor = XCreatePixmapCursor(s_display, bits, bits, &red, &black, 0, 0);
    XDefineCursor(s_display, root, cursor);
    XWarpPointer(s_display, None, root, 0, 0, 0, 0, 300, 200);
    XSync(s_display, False);
    screen_grab_parameters p{};
    p.cursor = 1;
    start(p);
    videosurface* s = fresh();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->y[203 * s->stride_y + 303], lumaOf(0, 0, 255));
    EXPECT_EQ(s->y[203 * s->stride_y + 310], 233);
    XWarpPointer(s_display, None, root, 0, 0, 0, 0, 600, 500);
    s = fresh();
    s = fresh();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->y[503 * s->stride_y + 603], lumaOf(0, 0, 255));
    EXPECT_EQ(s->y[203 * s->stride_y + 303], 233);
    XUndefineCursor(s_display, root);
    XFreeCursor(s_display, cursor);
    XFreePixmap(s_display, bits);
}

TEST_F(Grabber, LumaAndChromaFollowTheFormulasOnFfmpegsCapture)
{
    if (!zvtest::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not available";
    // Stripes of many colours, so every formula term matters.
    for (int i = 0; i < 40; i++)
        fillRoot(i * 34 + 3, (i * 53) % 700, 31 + i, 60 + i,
                 (unsigned long)((i * 0x3a5f17u) & 0xffffff));
    zvtest::TempDir dir;
    const std::string out = dir.file("screen.bgra");
    zvtest::ChildProcess ffmpeg;
    ASSERT_TRUE(ffmpeg.start(
        {"ffmpeg",      "-nostdin", "-loglevel",   "error",
         "-f",          "x11grab",  "-draw_mouse", "0",
         "-video_size", "1366x768", "-i",          std::string(getenv("DISPLAY")) + "+0,0",
         "-frames:v",   "1",        "-pix_fmt",    "bgra",
         "-f",          "rawvideo", "-y",          out},
        dir.file("ffmpeg.log")));
    ASSERT_EQ(ffmpeg.waitExit(std::chrono::seconds(30)), 0) << ffmpeg.log();
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    ASSERT_EQ(theirs.size(), size_t(1366) * 768 * 4);
    start({});
    videosurface* s = fresh();
    ASSERT_NE(s, nullptr);
    int luma_diff = 0, chroma_diff = 0;
    for (int y = 0; y < 768; y++)
        for (int x = 0; x < 1366; x++) {
            const uint8_t* p = &theirs[(size_t(y) * 1366 + x) * 4];
            luma_diff += s->y[y * s->stride_y + x] != lumaOf(p[0], p[1], p[2]);
        }
    for (int y = 0; y < 384; y++)
        for (int x = 0; x < 683; x++) {
            int cb, cr;
            chromaOf(theirs.data(), 1366 * 4, x, y, &cb, &cr);
            chroma_diff += s->u[y * s->stride_uv + x] != cb || s->v[y * s->stride_uv + x] != cr;
        }
    EXPECT_EQ(luma_diff, 0);
    EXPECT_EQ(chroma_diff, 0);
}

} // namespace

namespace {

TEST(ScreenGrabDetect, VectorAndPlainFormsAgree)
{
    std::mt19937 gen(3);
    for (int round = 0; round < 200; round++) {
        std::vector<uint8_t> block(16 * 80), thumbs(4 * 96);
        for (auto& b : block)
            b = uint8_t(gen());
        for (auto& t : thumbs)
            t = uint8_t(round % 3 == 0 ? 0 : gen());
        std::vector<uint8_t> a = thumbs, b = thumbs;
        const unsigned plain = screen_grab_detect_plain(block.data(), 80, a.data(), 96);
        const unsigned vector = screen_grab_detect(block.data(), 80, b.data(), 96);
        ASSERT_EQ(plain, vector) << round;
        ASSERT_EQ(a, b) << round;
        // Detecting the same block again finds nothing changed.
        ASSERT_EQ(screen_grab_detect(block.data(), 80, b.data(), 96), 0u);
    }
}

} // namespace
