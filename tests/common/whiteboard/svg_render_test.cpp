// Whiteboard path text rendered by an independent SVG renderer (rsvg-convert), the picture
// turned into grey bytes by ffmpeg: our path data and style texts mean what SVG means, and a
// fitted stroke covers nearly the same pixels as the freehand stroke it replaces.
#include "common/whiteboard/curve_fit.h"
#include "common/whiteboard/path.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace whiteboard;

namespace {

const int SIZE = 96;

bool haveRenderers()
{
    return zvtest::haveProgram("rsvg-convert") && zvtest::haveProgram("ffmpeg");
}

// Renders one path in its pen's style on white and returns SIZE x SIZE grey bytes (empty on
// failure).
std::string render(const zvtest::TempDir& dir, const Path& path, const std::string& name)
{
    std::ostringstream d;
    d.imbue(std::locale::classic());
    path.commands_to_svg(d);
    std::ostringstream style;
    style.imbue(std::locale::classic());
    path.attrs().to_svg(style);
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << SIZE << "\" height=\"" << SIZE
        << "\" viewBox=\"0 0 " << SIZE << " " << SIZE << "\">"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>"
        << "<path fill=\"none\" style=\"" << style.str() << "\" d=\"" << d.str() << "\"/></svg>\n";
    dir.write(name + ".svg", svg.str());
    const std::string command = "rsvg-convert -o " + dir.file(name + ".png") + " " +
                                dir.file(name + ".svg") + " && ffmpeg -v error -y -i " +
                                dir.file(name + ".png") + " -f rawvideo -pix_fmt gray " +
                                dir.file(name + ".raw");
    if (std::system(command.c_str()) != 0) {
        return std::string();
    }
    return zvtest::readFile(dir.file(name + ".raw"));
}

bool inked(const std::string& grey, float x, float y)
{
    const int px = int(std::floor(x));
    const int py = int(std::floor(y));
    return static_cast<unsigned char>(grey[size_t(py * SIZE + px)]) < 128;
}

PathID someId()
{
    PathID id;
    zv_guid_generate(&id.guid);
    return id;
}

TEST(WhiteboardSvgRender, PathTextDrawsWhereItsPointsAre)
{
    if (!haveRenderers()) {
        GTEST_SKIP() << "rsvg-convert or ffmpeg not installed";
    }
    zvtest::TempDir dir;
    PenAttrs pen;
    ASSERT_TRUE(pen.from_svg("stroke-width:3;stroke:#000000"));
    Path path(someId(), pen, true, 1);
    CommandList list;
    // Absolute and relative moves, lines and a curve.
    list.from_svg("M 10 10 L 50 10 m 0 20 l 30 0 M 10 60 C 10 90 80 90 80 60");
    ASSERT_EQ(list.size(), 6u);
    for (const Command& c : list) {
        path.add_command(c);
    }
    const std::string grey = render(dir, path, "commands");
    ASSERT_EQ(grey.size(), size_t(SIZE * SIZE));

    struct Spot
    {
        const char* title;
        float x, y;
        bool ink;
    };
    const Point curve[4] = {Point(10, 60), Point(10, 90), Point(80, 90), Point(80, 60)};
    const Point onCurve = curve_fit::bezier_point(curve, 3, 0.5);
    const Spot spots[] = {
        {"line start", 11, 10, true},
        {"line middle", 30, 10, true},
        {"line end", 49, 10, true},
        {"relative line start (50, 30)", 51, 30, true},
        {"relative line end (80, 30)", 79, 30, true},
        {"curve middle", onCurve.x(), onCurve.y() - 0.5f, true},
        {"a relative move draws nothing", 50, 20, false},
        {"inside the curve", 45, 65, false},
        {"corner", 2, 2, false},
        {"control point", 10, 89, false},
    };
    for (const Spot& s : spots) {
        EXPECT_EQ(inked(grey, s.x, s.y), s.ink) << s.title;
    }
}

TEST(WhiteboardSvgRender, FittedStrokeCoversNearlyTheSamePixels)
{
    if (!haveRenderers()) {
        GTEST_SKIP() << "rsvg-convert or ffmpeg not installed";
    }
    zvtest::TempDir dir;
    PenAttrs pen;
    pen.set_width(3);
    Path freehand(someId(), pen, true, 1);
    // A wave drawn as 80 short lines.
    for (int i = 0; i <= 80; ++i) {
        const float x = 8 + float(i);
        const float y = 48 + 25 * std::sin(float(i) / 13.0f);
        freehand.add_command(Command(i == 0 ? Command::MOVETO : Command::LINETO, x, y, false));
    }
    Path fitted = fit_curve(freehand, std::sqrt(3.0));
    ASSERT_LT(fitted.weight(), freehand.weight());
    const std::string a = render(dir, freehand, "freehand");
    const std::string b = render(dir, fitted, "fitted");
    ASSERT_EQ(a.size(), size_t(SIZE * SIZE));
    ASSERT_EQ(b.size(), a.size());
    size_t covered = 0;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const bool inkA = static_cast<unsigned char>(a[i]) < 128;
        const bool inkB = static_cast<unsigned char>(b[i]) < 128;
        covered += inkA;
        differing += inkA != inkB;
    }
    ASSERT_GT(covered, 200u);
    // Tolerance: at most a fifth of the freehand stroke's pixels may differ. The fitted curve
    // passes within width^(1/4), about 1.3 pixels here, of the drawn points, so with a 3-pixel
    // pen its edges move by up to a pixel; a curve that strays from the stroke differs in most.
    EXPECT_LT(differing * 5, covered) << differing << " of " << covered;
}

} // namespace
