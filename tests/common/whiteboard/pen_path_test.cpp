// Whiteboard pens (style text), path identities and paths.
#include "common/whiteboard/path.h"
#include "common/whiteboard/path_id.h"
#include "common/whiteboard/pen_attrs.h"

#include "tests/common/whiteboard/whiteboard_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace whiteboard;

namespace {

using test::svg;

const char* const GUID_A = "0f8fad5b-d9cb-469f-a165-70867728950e";
const char* const GUID_B = "ffffffff-d9cb-469f-a165-70867728950e";

PathID pathId(const char* guid, unsigned number)
{
    PathID id;
    EXPECT_TRUE(zv_guid_from_string(&id.guid, guid));
    id.number = number;
    return id;
}

TEST(WhiteboardPenAttrs, DefaultsAndColours)
{
    PenAttrs pen;
    EXPECT_EQ(svg(pen), "stroke-width:1.00;stroke:#000000");
    pen.set_width(2.5f);
    pen.set_colour(0xff0000, 50);
    EXPECT_EQ(pen.a(), 127u);
    EXPECT_EQ(pen.opacity(), 49u);
    EXPECT_EQ(svg(pen), "stroke-width:2.50;stroke:#ff0000:49");
    pen.set_colour(0x80102030);
    EXPECT_EQ(pen.r(), 0x10u);
    EXPECT_EQ(pen.g(), 0x20u);
    EXPECT_EQ(pen.b(), 0x30u);
    EXPECT_EQ(pen.rgb(), 0x102030u);
}

TEST(WhiteboardPenAttrs, StyleTexts)
{
    struct Case
    {
        const char* title;
        const char* text;
        bool ok;
        float width;
        unsigned colour;
        const char* written;
    };
    const Case cases[] = {
        {"width and colour", "stroke-width:3;stroke:#00ff00", true, 3, 0xFF00FF00,
         "stroke-width:3.00;stroke:#00ff00"},
        {"full opacity", "stroke:#ff0000:100", true, 1, 0xFFFF0000,
         "stroke-width:1.00;stroke:#ff0000"},
        {"no opacity", "stroke:#ff0000:0", true, 1, 0x00FF0000,
         "stroke-width:1.00;stroke:#ff0000:0"},
        {"any order, last wins", "stroke:#0000ff;stroke-width:4;stroke-width:5", true, 5,
         0xFF0000FF, "stroke-width:5.00;stroke:#0000ff"},
        {"upper-case hex", "stroke:#ABCDEF", true, 1, 0xFFABCDEF,
         "stroke-width:1.00;stroke:#abcdef"},
        {"no hash", "stroke:ff0000", false, 1, 0xFF000000, nullptr},
        {"unknown key", "fill:#000000", false, 1, 0xFF000000, nullptr},
        {"no colon", "stroke-width", false, 1, 0xFF000000, nullptr},
        {"bad width", "stroke-width:abc", false, 1, 0xFF000000, nullptr},
        {"trailing semicolon", "stroke-width:2;", false, 2, 0xFF000000, nullptr},
        {"empty", "", false, 1, 0xFF000000, nullptr},
        {"parts before a failure stay", "stroke:#112233;bogus:1;stroke-width:9", false, 1,
         0xFF112233, nullptr},
        // Received colours beyond 24 bits or opacities above 100 are refused, not asserted on.
        {"rgb too large", "stroke:#1000000", false, 1, 0xFF000000, nullptr},
        {"rgb too large with opacity", "stroke:#1000000:50", false, 1, 0xFF000000, nullptr},
        {"opacity too large", "stroke:#ff0000:101", false, 1, 0xFF000000, nullptr},
        {"bad opacity", "stroke:#ff0000:x", false, 1, 0xFF000000, nullptr},
        {"rgb beyond 32 bits", "stroke:#ffffffffff", false, 1, 0xFF000000, nullptr},
    };
    for (const Case& c : cases) {
        PenAttrs pen;
        EXPECT_EQ(pen.from_svg(c.text), c.ok) << c.title;
        EXPECT_EQ(pen.width(), c.width) << c.title;
        EXPECT_EQ(pen.colour(), c.colour) << c.title;
        if (c.written) {
            EXPECT_EQ(svg(pen), c.written) << c.title;
            PenAttrs again;
            EXPECT_TRUE(again.from_svg(svg(pen))) << c.title;
            EXPECT_EQ(svg(again), c.written) << c.title;
        }
    }
}

TEST(WhiteboardPenAttrs, SimplifyFollowsTheMode)
{
    PenAttrs line;
    line.set_mode(PenAttrs::LINE);
    line.set_simplify(true);
    line.set_always_simplify(true);
    EXPECT_FALSE(line.simplify());
    EXPECT_FALSE(line.always_simplify());
    PenAttrs freehand;
    EXPECT_FALSE(freehand.simplify());
    freehand.set_always_simplify(true);
    EXPECT_TRUE(freehand.simplify());
    EXPECT_TRUE(freehand.always_simplify());
}

TEST(WhiteboardPathID, Texts)
{
    struct Case
    {
        const char* text;
        bool ok;
        unsigned number;
    };
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e:12", true, 12},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E:12", true, 12},
        {"0f8fad5b-d9cb-469f-a165-70867728950e:7x", true, 7},
        {"0f8fad5b-d9cb-469f-a165-70867728950e:4294967295", true, 4294967295u},
        {"0f8fad5b-d9cb-469f-a165-70867728950e:", false, 0},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", false, 0},
        {"0f8fad5b-d9cb-469f-a165-70867728950:1", false, 0},
        {"not-a-guid:1", false, 0},
        {":1", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        PathID id;
        ASSERT_EQ(PathID::from_string(c.text, id), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(id.number, c.number) << c.text;
            std::ostringstream os;
            os << id;
            EXPECT_EQ(os.str(), std::string(GUID_A) + ":" + std::to_string(c.number));
        }
    }
}

TEST(WhiteboardPathID, OrderAndEquality)
{
    EXPECT_TRUE(pathId(GUID_B, 1) < pathId(GUID_A, 2));
    EXPECT_TRUE(pathId(GUID_A, 1) < pathId(GUID_B, 2));
    EXPECT_TRUE(pathId(GUID_A, 3) < pathId(GUID_B, 3));
    EXPECT_FALSE(pathId(GUID_A, 3) < pathId(GUID_A, 3));
    EXPECT_EQ(pathId(GUID_A, 3), pathId(GUID_A, 3));
    EXPECT_NE(pathId(GUID_A, 3), pathId(GUID_B, 3));
    EXPECT_NE(pathId(GUID_A, 3), pathId(GUID_A, 4));

    // Paths order by z before identity.
    Path low(pathId(GUID_A, 9), PenAttrs(), true, 1);
    Path high(pathId(GUID_A, 0), PenAttrs(), true, 2);
    EXPECT_TRUE(low < high);
    high.set_z(1);
    EXPECT_TRUE(high < low);
}

TEST(WhiteboardPath, BoxesFollowTheirRules)
{
    Path path(pathId(GUID_A, 0), PenAttrs(), true, 1);
    EXPECT_EQ(path.last_point().x(), 0.0f);
    EXPECT_EQ(path.last_point().y(), 0.0f);
    path.add_command(Command(Command::MOVETO, 0, 0, false));
    Command::CurveSpec spec;
    spec.x1 = -4;
    spec.y1 = 9;
    spec.x2 = 1;
    spec.y2 = 1;
    Command c;
    c.curveto(2, 2, spec, false);
    path.add_command(c);
    EXPECT_EQ(path.bbox(), BoundingBox(0, 0, 2, 2));
    path.calculate_bbox();
    EXPECT_EQ(path.bbox(), BoundingBox(-4, 0, 2, 9));
    path.insert(path.begin(), Command(Command::MOVETO, 100, 100, false));
    path.erase(path.begin() + 1);
    EXPECT_EQ(path.bbox(), BoundingBox(-4, 0, 2, 9));
    EXPECT_TRUE(path.intersects(BoundingBox(-10, 8, -3, 20)));
    EXPECT_FALSE(path.intersects(BoundingBox(3, 0, 4, 1)));
    EXPECT_EQ(path.weight(), 10);
    EXPECT_EQ(path.last_point().x(), 2.0f);
    std::ostringstream os;
    path.commands_to_svg(os);
    EXPECT_EQ(os.str(), "M 100.000 100.000 C -4.000 9.000 1.000 1.000 2.000 2.000");
    path.empty();
    EXPECT_EQ(path.size(), 0u);
}

TEST(WhiteboardPath, SentState)
{
    Path path(pathId(GUID_A, 0), PenAttrs(), true, 1);
    path.update_sent();
    EXPECT_FALSE(path.partial_sent());
    EXPECT_FALSE(path.unsent_waiting());
    path.add_command(Command(Command::MOVETO, 0, 0, false));
    path.add_command(Command(Command::LINETO, 1, 0, false));
    path.update_sent();
    EXPECT_TRUE(path.partial_sent());
    EXPECT_FALSE(path.unsent_waiting());
    path.add_command(Command(Command::LINETO, 2, 0, false));
    path.add_command(Command(Command::LINETO, 3, 0, false));
    EXPECT_TRUE(path.unsent_waiting());
    CommandList unsent;
    path.unsent_commands(unsent);
    std::ostringstream os;
    unsent.to_svg(os);
    EXPECT_EQ(os.str(), "L 2.000 0.000 L 3.000 0.000");

    path.set_who("Ann");
    ASSERT_TRUE(path.who());
    EXPECT_EQ(*path.who(), "Ann");
    path.reset_who();
    EXPECT_FALSE(path.who());
    EXPECT_FALSE(path.finished());
    path.finish();
    EXPECT_TRUE(path.finished());
}

TEST(WhiteboardPath, SimplifyKeepsTheLighterForm)
{
    PenAttrs pen;
    pen.set_width(4);
    Path path(pathId(GUID_A, 5), pen, true, 3);
    // A smooth arc of many short lines fits into far fewer curves.
    path.add_command(Command(Command::MOVETO, 0, 0, false));
    for (int i = 1; i <= 40; ++i) {
        path.add_command(Command(Command::LINETO, float(i), float(i * i) / 40.0f, false));
    }
    path.set_who("Ann");
    path.finish();
    const int before = path.weight();
    path.simplify(false);
    EXPECT_LT(path.weight(), before);
    EXPECT_EQ(path.begin()->type(), Command::MOVETO);
    EXPECT_EQ((path.begin() + 1)->type(), Command::CURVETO);
    EXPECT_EQ(path.z(), 3u);
    EXPECT_TRUE(path.finished());
    EXPECT_EQ(*path.who(), "Ann");
    EXPECT_EQ(path.id(), pathId(GUID_A, 5));
    EXPECT_EQ(path.last_point().x(), 40.0f);

    // Two commands are never replaced; a zigzag at error 0 fits heavier and is kept.
    Path two(pathId(GUID_A, 6), pen, true, 1);
    two.add_command(Command(Command::MOVETO, 0, 0, false));
    two.add_command(Command(Command::LINETO, 5, 5, false));
    two.simplify(true);
    EXPECT_EQ(two.weight(), 6);
    PenAttrs thin;
    thin.set_width(0);
    Path zigzag(pathId(GUID_A, 7), thin, true, 1);
    zigzag.add_command(Command(Command::MOVETO, 0, 0, false));
    for (int i = 1; i < 10; ++i) {
        zigzag.add_command(Command(Command::LINETO, float(i), float(i % 2), false));
    }
    zigzag.simplify(true);
    EXPECT_EQ(zigzag.weight(), 30);
    EXPECT_EQ((zigzag.begin() + 1)->type(), Command::LINETO);
}

} // namespace
