// Whiteboard points, curves and boxes.
#include "common/whiteboard/geometry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>

using namespace whiteboard;

namespace {

TEST(WhiteboardPoint, NormNormalizeAndOrder)
{
    Point p(3, 4);
    EXPECT_DOUBLE_EQ(p.norm(), 5.0);
    EXPECT_FLOAT_EQ(p.squaredNorm(), 25.0f);
    p.normalize();
    EXPECT_FLOAT_EQ(p.x(), 0.6f);
    EXPECT_FLOAT_EQ(p.y(), 0.8f);
    Point zero;
    zero.normalize();
    EXPECT_EQ(zero.x(), 0.0f);
    EXPECT_EQ(zero.y(), 0.0f);

    EXPECT_TRUE(Point(1, 2) < Point(1, 3));
    EXPECT_FALSE(Point(1, 2) < Point(1, 2));
    EXPECT_TRUE(Point(0, 9) < Point(1, 0));
    EXPECT_FLOAT_EQ(Point(1, 2).dot(Point(3, 4)), 11.0f);
    Point q = 2.0 * Point(1, -2) + Point(1, 1) - Point(0.5f, 0) / 0.5;
    EXPECT_FLOAT_EQ(q.x(), 2.0f);
    EXPECT_FLOAT_EQ(q.y(), -3.0f);
}

TEST(WhiteboardPoint, IndexOutOfRangeThrowsWithItsText)
{
    Point p(1, 2);
    EXPECT_EQ(p[0], 1.0f);
    p[1] = 7;
    EXPECT_EQ(p.y(), 7.0f);
    for (int bad : {2, -1}) {
        try {
            (void)p[bad];
            FAIL() << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "Point index must be 0 or 1.");
        }
    }
    BezierCurve c;
    c[3] = Point(5, 6);
    EXPECT_EQ(c[3].x(), 5.0f);
    try {
        (void)c[4];
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(std::string(e.what()), "BezierCurve index must be [0,3].");
    }
}

TEST(WhiteboardBoundingBox, ExtendFromEmpty)
{
    BoundingBox box;
    EXPECT_EQ(box.min_x, FLT_MAX);
    box.extend(2, 3);
    EXPECT_EQ(box, BoundingBox(2, 3, 2, 3));
    box.extend(1, 5);
    EXPECT_EQ(box, BoundingBox(1, 3, 2, 5));
    box.extend(NAN, NAN);
    EXPECT_EQ(box, BoundingBox(1, 3, 2, 5));

    // A box drawn only at negative coordinates gets its real extent.
    BoundingBox negative;
    negative.extend(-5, -5);
    EXPECT_EQ(negative, BoundingBox(-5, -5, -5, -5));
    negative.reset();
    EXPECT_EQ(negative, BoundingBox());
}

TEST(WhiteboardBoundingBox, Intersects)
{
    struct Case
    {
        const char* title;
        BoundingBox a;
        BoundingBox b;
        bool expected;
    };
    const Case cases[] = {
        {"overlap", BoundingBox(0, 0, 2, 2), BoundingBox(1, 1, 3, 3), true},
        {"shared edge", BoundingBox(0, 0, 1, 1), BoundingBox(1, 0, 2, 1), true},
        {"shared corner", BoundingBox(0, 0, 1, 1), BoundingBox(1, 1, 2, 2), true},
        {"apart in x", BoundingBox(0, 0, 1, 1), BoundingBox(2, 0, 3, 1), false},
        {"apart in y", BoundingBox(0, 0, 1, 1), BoundingBox(0, 2, 1, 3), false},
        {"empty", BoundingBox(), BoundingBox(-1e30f, -1e30f, 1e30f, 1e30f), false},
        {"NaN never excludes", BoundingBox(NAN, NAN, NAN, NAN), BoundingBox(0, 0, 1, 1), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.intersects(c.b), c.expected) << c.title;
        EXPECT_EQ(c.b.intersects(c.a), c.expected) << c.title;
    }
    EXPECT_TRUE(BoundingBox(0, 0, 1, 1) < BoundingBox(0, 0, 1, 2));
}

} // namespace
