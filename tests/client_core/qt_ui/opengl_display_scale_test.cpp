// test-labels: pixel-ratios
// The display at the pixel ratio the program runs under (QT_SCALE_FACTOR; ctest runs this file
// again at 1.25, 1.5 and 2): what it draws lies where the same composition lies at ratio 1,
// scaled, and images made at the window's ratio are drawn texel for pixel.
#include "tests/client_core/qt_ui/display_test_support.h"

#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"
#include "media/video/videosurface/videosurface.h"

#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using displaytest::TestDisplay;
using displaytest::Yuv;

class OpenGlDisplayScaleTest : public displaytest::DisplayTest
{
};

const Yuv kRed = {81, 90, 240};
// The eight bars of a colour-bar picture (white, yellow, cyan, green, magenta, red, blue,
// black in studio-range BT.601 values).
const std::vector<Yuv> kBars = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
const unsigned kBlue = 0xFF0000FFu;
const unsigned kGreen = 0xFF00FF00u;

// What a device pixel shows: background (black), picture (red), the two buttons' gradients
// (blue, green), a button's icon (white), or the container's grey and the edges between.
char classify(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r < 10 && g < 10 && b < 10)
        return '.';
    if (r > 150 && g < 80 && b < 80)
        return 'P';
    if (b > 150 && r < 80 && g < 80)
        return 'B';
    if (g > 150 && r < 80 && b < 80)
        return 'G';
    if (r > 200 && g > 200 && b > 200)
        return 'W';
    return 'c';
}

// A square icon of side logical pixels at the ratio, filled with colour.
QPixmap squareIcon(int side, qreal ratio, QColor colour)
{
    const int device = int(std::lround(side * ratio));
    QPixmap pixmap(device, device);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(colour);
    return pixmap;
}

// The self view (a red 16:9 picture in the top left corner, its container, its show and mute
// buttons beside it in blue and green with white icons) on a black 400 x 240 canvas.
struct SelfViewScene
{
    TestDisplay display{false, 0x000000};
    QImage image;
    double ratio = 1;

    bool draw()
    {
        if (!display.showRunning(400, 240))
            return false;
        ratio = display.devicePixelRatioF();
        display.setMainVideoEnabled(false);
        display.setSelfVideoButtonAutohideTime(0);
        display.setSelfVideoButton(0, 0, squareIcon(8, ratio, Qt::white), kBlue, kBlue);
        display.setSelfVideoButton(2, 6, squareIcon(8, ratio, Qt::white), kGreen, kGreen);
        videosurface* self = displaytest::solidPicture(320, 180, kRed, 900);
        display.setSelfPicture(self);
        videosurface_destroy(self);
        image = display.paint(30);
        return true;
    }
};

// The scene at ratio 1 along rows and columns through it, as runs of classes ("20. 8c" is 20
// background pixels, then 8 of the container): the container 20..228 x 20..144 with rounded
// corners, its picture 192 x 108 in an 8-pixel frame, a rectangle to within a few pixels of its
// corners, the show button (blue) and the mute button (green) beside it, their icons centred.
struct Line
{
    bool row;  // a row at y = at, else a column at x = at
    double at; // a canvas coordinate through the middle of a pixel
    const char* runs;
};

const Line kSelfViewLines[] = {
    {true, 22.5, "27. 244c 29."},
    {true, 34.5, "20. 8c 192P 10c 40B 8c 22."},
    {true, 50.5, "20. 8c 192P 10c 16B 8W 16B 8c 22."},
    {true, 82.5, "20. 8c 192P 58c 22."},
    {true, 110.5, "20. 8c 192P 10c 16G 8W 16G 8c 22."},
    {true, 130.5, "20. 8c 192P 10c 40G 8c 22."},
    {true, 142.5, "29. 240c 31."},
    {false, 22.5, "27. 110c 23."},
    {false, 34.5, "20. 8c 108P 8c 16."},
    {false, 124.5, "20. 8c 108P 8c 16."},
    {false, 214.5, "20. 8c 108P 8c 16."},
    {false, 240.5, "20. 8c 50B 8c 50G 8c 16."},
    {false, 253.5, "20. 8c 21B 8W 21B 8c 21G 8W 21G 8c 16."},
    {false, 270.5, "22. 120c 18."},
};

std::string expand(const char* runs)
{
    std::string line;
    int count = 0;
    for (const char* p = runs; *p; p++) {
        if (*p >= '0' && *p <= '9')
            count = count * 10 + (*p - '0');
        else if (*p != ' ') {
            line.append(size_t(count), *p);
            count = 0;
        }
    }
    return line;
}

TEST_F(OpenGlDisplayScaleTest, TheSelfViewLiesWhereItLiesAtRatioOneScaled)
{
    SelfViewScene scene;
    ASSERT_TRUE(scene.draw());
    const double r = scene.ratio;
    ASSERT_EQ(int(std::lround(400 * r)), scene.image.width());
    for (const Line& line : kSelfViewLines) {
        // Every device pixel along the line shows what the canvas pixel under its centre shows
        // at ratio 1; only a pixel beside an edge there may take either side.
        const std::string want = expand(line.runs);
        const int across = int(line.at * r);
        const int pixels = int(want.size() * r);
        std::string got(want.size(), ' ');
        int wrong = 0;
        std::string first;
        for (int d = 0; d < pixels; d++) {
            const int c = int((d + 0.5) / r);
            if (c >= int(want.size()))
                break;
            const char is =
                classify(line.row ? scene.image.pixel(d, across) : scene.image.pixel(across, d));
            got[size_t(c)] = is;
            const bool edge = (c > 0 && want[size_t(c - 1)] != want[size_t(c)]) ||
                              (c + 1 < int(want.size()) && want[size_t(c + 1)] != want[size_t(c)]);
            if (is != want[size_t(c)] && !edge && wrong++ == 0)
                first = std::to_string(d);
        }
        EXPECT_EQ(0, wrong) << (line.row ? "row " : "column ") << line.at << " at ratio " << r
                            << ", first at device pixel " << first << "\nwant " << want << "\ngot  "
                            << got;
    }
}

// Where the display says a self-view button lies (for the accessibility tree, in the widget's
// pixels) is where it is drawn.
TEST_F(OpenGlDisplayScaleTest, TheSelfViewButtonsAreReportedWhereTheyAreDrawn)
{
    SelfViewScene scene;
    ASSERT_TRUE(scene.draw());
    const double r = scene.ratio;
    struct Case
    {
        int button;
        char colour;
    };
    for (const Case& c : {Case{0, 'B'}, Case{2, 'G'}}) {
        const QRect rect = scene.display.selfVideoButtonRect(c.button);
        EXPECT_EQ(QRect(228, c.button == 0 ? 20 : 82, 50, 62), rect) << "button " << c.button;
        // Inside the button's gradient, clear of its icon and its container's edges.
        const int y = int((rect.top() + rect.height() / 2) * r);
        for (int x : {rect.left() + 8, rect.right() - 8})
            EXPECT_EQ(c.colour, classify(scene.image.pixel(int((x + 0.5) * r), y)))
                << "button " << c.button << " at " << x << " ratio " << r;
    }
}

// An image made at the window's ratio, as the call view makes its names and placeholders, is
// drawn texel for pixel wherever its place falls between device pixels: a checkerboard of single
// device pixels keeps every square.
TEST_F(OpenGlDisplayScaleTest, OverlaysAtTheWindowsRatioKeepEveryPixel)
{
    struct Case
    {
        int width, height; // the canvas; the overlay's place moves with it
    };
    const Case cases[] = {{402, 242}, {401, 241}, {400, 240}, {403, 243}};
    for (const Case& c : cases) {
        TestDisplay display(false, 0x000000);
        ASSERT_TRUE(display.showRunning(c.width, c.height));
        const double r = display.devicePixelRatioF();
        // 40 x 20 canvas pixels at every ratio tried.
        const int w = int(std::lround(40 * r)), h = int(std::lround(20 * r));
        QImage board(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                board.setPixel(x, y,
                               (x + y) % 2 ? qRgba(255, 255, 255, 255) : qRgba(0, 0, 255, 255));
        board.setDevicePixelRatio(r);
        display.setOverlay(0, board);
        const QImage image = display.paint(2);
        EXPECT_EQ(int(std::lround(c.width * r)), image.width());
        // The board's top left corner: the first pixel that is not background.
        int left = -1, top = -1;
        for (int y = 0; y < image.height() && top < 0; y++)
            for (int x = 0; x < image.width(); x++)
                if (qBlue(image.pixel(x, y)) > 128) {
                    left = x;
                    top = y;
                    break;
                }
        ASSERT_GE(top, 0) << c.width << "x" << c.height;
        // Where the overlay lies on the canvas: centred, as the compose layer lays it out.
        const client_side_compose* csc = display.compose();
        EXPECT_NEAR(csc->overlay_x[0][0] * r, left, 1) << c.width << "x" << c.height;
        EXPECT_NEAR(csc->overlay_y[0][0] * r, top, 1) << c.width << "x" << c.height;
        int wrong = 0;
        for (int y = -1; y <= h; y++)
            for (int x = -1; x <= w; x++) {
                const QRgb want = x < 0 || y < 0 || x == w || y == h ? qRgb(0, 0, 0)
                                  : (x + y) % 2                      ? qRgb(255, 255, 255)
                                                                     : qRgb(0, 0, 255);
                if (!displaytest::near(image.pixel(left + x, top + y), want, 2) && wrong++ < 3)
                    ADD_FAILURE() << "ratio " << r << " canvas " << c.width << "x" << c.height
                                  << ": board pixel " << x << "," << y << " is " << std::hex
                                  << image.pixel(left + x, top + y);
            }
        EXPECT_EQ(0, wrong) << "ratio " << r << " canvas " << c.width << "x" << c.height;
    }
}

// A received picture shown at its size on the canvas covers the same canvas pixels at every
// ratio: each bar of a colour-bar picture fills its 22 columns, scaled, on every row.
TEST_F(OpenGlDisplayScaleTest, AReceivedPictureCoversItsCanvasPixelsScaled)
{
    TestDisplay display;
    ASSERT_TRUE(display.showRunning(176, 144));
    const double r = display.devicePixelRatioF();
    videosurface* picture = displaytest::barsPicture(176, 144, kBars, 900);
    display.setPicture(picture);
    videosurface_destroy(picture);
    const QImage image = display.paint(12);
    ASSERT_EQ(int(std::lround(176 * r)), image.width());
    ASSERT_EQ(int(std::lround(144 * r)), image.height());
    for (int y : {1, 72, 142}) {
        for (size_t i = 0; i < kBars.size(); i++) {
            // Inside the bar by a canvas pixel, where filtering does not reach its neighbours.
            const int from = int(std::ceil((22 * i + 1) * r)), to = int((22 * (i + 1) - 1) * r);
            for (int x = from; x < to; x++)
                ASSERT_PRED3(displaytest::near, image.pixel(x, int(y * r)),
                             displaytest::expectedRgb(kBars[i]), 3)
                    << "bar " << i << " at device pixel " << x << "," << int(y * r) << " ratio "
                    << r;
        }
    }
}

} // namespace
