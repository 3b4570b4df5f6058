// Whiteboard path commands: SVG path text both ways, weights, the circle test and box growth.
#include "common/whiteboard/command.h"

#include "tests/common/whiteboard/whiteboard_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace whiteboard;

namespace {

using test::svg;

Command curve(float x1, float y1, float x2, float y2, float x, float y, bool relative = false)
{
    Command::CurveSpec spec;
    spec.x1 = x1;
    spec.y1 = y1;
    spec.x2 = x2;
    spec.y2 = y2;
    Command c;
    c.curveto(x, y, spec, relative);
    return c;
}

TEST(WhiteboardCommand, WritesItsText)
{
    struct Case
    {
        Command command;
        const char* text;
    };
    const Case cases[] = {
        {Command(Command::LINETO, -1.5f, 2, true), "l -1.500 2.000"},
        {Command(Command::MOVETO, 0, 0, false), "M 0.000 0.000"},
        {Command(Command::MOVETO, 12, -0.25f, true), "m 12.000 -0.250"},
        {Command(Command::LINETO, 1234567, 0.0004f, false), "L 1234567.000 0.000"},
        {curve(1, 2, 3, 4, 5, 6), "C 1.000 2.000 3.000 4.000 5.000 6.000"},
        {curve(1, 2, 3, 4, 5, 6, true), "c 1.000 2.000 3.000 4.000 5.000 6.000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(svg(c.command), c.text);
        Command back;
        back.from_svg(std::string(c.text));
        EXPECT_EQ(svg(back), c.text);
        EXPECT_EQ(back.type(), c.command.type());
        EXPECT_EQ(back.relative(), c.command.relative());
    }
    Command c;
    c.from_svg(std::string("C 1 2 3 4 5 6"));
    EXPECT_EQ(c.curve_spec().x1, 1.0f);
    EXPECT_EQ(c.curve_spec().y2, 4.0f);
    EXPECT_EQ(c.x(), 5.0f);
    EXPECT_EQ(c.y(), 6.0f);
}

TEST(WhiteboardCommandList, ReadsTextsUpToTheFirstBadCommand)
{
    struct Case
    {
        const char* title;
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"absolute", "M 1 2 L 3 4", "M 1.000 2.000 L 3.000 4.000"},
        {"relative", "m 1 2 l 3 4", "m 1.000 2.000 l 3.000 4.000"},
        {"empty", "", ""},
        {"trailing space", "M 1 2 ", "M 1.000 2.000"},
        {"unknown letter", "M 1 2 X 3 4", "M 1.000 2.000"},
        {"bad number", "M 1 x", ""},
        {"short curve", "M 1 2 C 1 2 3", "M 1.000 2.000"},
        {"any white space", "  M\t1\n2L3    4", "M 1.000 2.000 L 3.000 4.000"},
        {"number forms", "M 1e2 -.5 L +3 0x10", "M 100.000 -0.500 L 3.000 0.000"},
        {"example", "M 10.000 20.000 L 12.500 20.000 C 13.000 21.000 14.000 22.000 15.000 22.250",
         "M 10.000 20.000 L 12.500 20.000 C 13.000 21.000 14.000 22.000 15.000 22.250"},
    };
    for (const Case& c : cases) {
        CommandList list;
        list.from_svg(c.text);
        EXPECT_EQ(svg(list), c.written) << c.title;
    }
}

TEST(WhiteboardCommandList, NumbersIgnoreTheGlobalLocale)
{
    // A locale with a decimal comma, as a desktop application may install globally.
    struct Comma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
        char do_thousands_sep() const override { return '.'; }
    };
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    CommandList list;
    list.from_svg("M 12.5 1000.25");
    std::ostringstream os;
    os.imbue(std::locale::classic());
    list.to_svg(os);
    std::locale::global(previous);
    EXPECT_EQ(os.str(), "M 12.500 1000.250");
}

TEST(WhiteboardCommandList, EditsAndWeights)
{
    CommandList list;
    list.add_command(Command(Command::MOVETO, 0, 0, false));
    for (int i = 0; i < 10; ++i) {
        list.add_command(Command(Command::LINETO, float(i), 1, false));
    }
    int weight = 0;
    for (const Command& c : list) {
        weight += c.weight();
    }
    EXPECT_EQ(weight, 33);
    EXPECT_EQ(Command(Command::MOVETO, 0, 0, false).weight() + 2 * curve(0, 0, 0, 0, 0, 0).weight(),
              17);

    list.insert(list.begin() + 1, Command(Command::MOVETO, 9, 9, true));
    list.erase(list.begin());
    ASSERT_EQ(list.size(), 11u);
    EXPECT_TRUE(list.begin()->relative());
    CommandList copy;
    std::copy(list.begin(), list.end(), std::back_inserter(copy.back_inserter()));
    EXPECT_EQ(svg(copy), svg(list));
    list.clear();
    EXPECT_EQ(list.size(), 0u);

    float px = 1;
    float py = 1;
    Command(Command::LINETO, 2, 3, true).adjust_position(px, py);
    EXPECT_EQ(px, 3.0f);
    EXPECT_EQ(py, 4.0f);
    Command(Command::LINETO, 2, 3, false).adjust_position(px, py);
    EXPECT_EQ(px, 2.0f);
}

TEST(WhiteboardCommand, CircleTest)
{
    struct Case
    {
        const char* title;
        float x0, y0, x1, y1;
        bool withHits;
        bool expected;
        std::vector<Point> hits;
    };
    const Case cases[] = {
        {"through", -2, 0, 2, 0, true, true, {Point(-1, 0), Point(1, 0)}},
        {"reversed through", 2, 0, -2, 0, true, true, {Point(-1, 0), Point(1, 0)}},
        {"beyond", 2, 0, 3, 0, true, false, {}},
        {"zero length at centre", 0, 0, 0, 0, true, true, {}},
        {"misses", -2, 2, 2, 2, true, false, {}},
        // Beside the circle on its line: step 2 does not reject it; only the hit test does.
        {"beside, with hits", 0.98f, 0.294f, 3, 0.9f, true, false, {}},
        {"beside, no hits", 0.98f, 0.294f, 3, 0.9f, false, true, {}},
        {"ends inside", 0, 0, 5, 0, true, true, {Point(-1, 0), Point(1, 0)}},
    };
    for (const Case& c : cases) {
        Command line(Command::LINETO, c.x1, c.y1, false);
        std::vector<Point> hits;
        bool result =
            line.line_intersects_region(c.x0, c.y0, 0, 0, 1, c.withHits ? &hits : nullptr);
        EXPECT_EQ(result, c.expected) << c.title;
        ASSERT_EQ(hits.size(), c.hits.size()) << c.title;
        for (size_t i = 0; i < hits.size(); ++i) {
            EXPECT_NEAR(hits[i].x(), c.hits[i].x(), 1e-6) << c.title;
            EXPECT_NEAR(hits[i].y(), c.hits[i].y(), 1e-6) << c.title;
        }
        EXPECT_EQ(line.intersects_region(c.x0, c.y0, 0, 0, 1, nullptr),
                  line.line_intersects_region(c.x0, c.y0, 0, 0, 1, nullptr));
    }
    EXPECT_FALSE(Command(Command::MOVETO, 0, 0, false).intersects_region(-2, 0, 0, 0, 1, nullptr));
}

TEST(WhiteboardCommand, CurveTestsItsControlPolygon)
{
    // From (-5, 0) over control points (-5, 5) and (5, 5) to (5, 0): the polygon passes over a
    // circle at (0, 5) and around one at (0, 0).
    const Command c = curve(-5, 5, 5, 5, 5, 0);
    EXPECT_TRUE(c.intersects_region(-5, 0, 0, 5, 1, nullptr));
    EXPECT_FALSE(c.intersects_region(-5, 0, 0, 0, 1, nullptr));
    std::vector<Point> hits;
    EXPECT_TRUE(c.intersects_region(-5, 0, 0, 5.5f, 1, &hits));
    EXPECT_EQ(hits.size(), 2u);
    // Relative control points are offsets from the pen position.
    EXPECT_TRUE(curve(0, 5, 10, 5, 10, 0, true).intersects_region(-5, 0, 0, 5, 1, nullptr));
}

TEST(WhiteboardCommandBox, ExtendByCommand)
{
    BoundingBox box;
    box.extend_cmd(Command(Command::LINETO, 1, 1, false));
    box.extend_cmd(curve(-3, 0, 0, 7, 2, 2));
    EXPECT_EQ(box, BoundingBox(-3, 0, 2, 7));
    // Relative numbers are taken as they stand.
    box.extend_cmd(Command(Command::MOVETO, 10, 10, true));
    EXPECT_EQ(box, BoundingBox(-3, 0, 10, 10));
}

} // namespace
