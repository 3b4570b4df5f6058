// Curve fitting of freehand strokes.
#include "common/whiteboard/curve_fit.h"

#include "tests/common/whiteboard/whiteboard_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace whiteboard;

namespace {

using test::svg;

PathID someId()
{
    PathID id;
    zv_guid_generate(&id.guid);
    id.number = 4;
    return id;
}

Path stroke(const std::vector<Point>& points, bool relative = false)
{
    Path path(someId(), PenAttrs(), true, 9);
    Point previous;
    for (size_t i = 0; i < points.size(); ++i) {
        Point p = relative ? points[i] - previous : points[i];
        path.add_command(
            Command(i == 0 ? Command::MOVETO : Command::LINETO, p.x(), p.y(), relative));
        previous = points[i];
    }
    return path;
}

// The first source point at or after from with these coordinates.
size_t indexOf(const std::vector<Point>& d, float x, float y, size_t from = 0)
{
    for (size_t i = from; i < d.size(); ++i) {
        if (d[i].x() == x && d[i].y() == y) {
            return i;
        }
    }
    return d.size();
}

// Checks what every fitted result must hold: an absolute MOVETO to the first point, then
// absolute curves whose end points are source points in order, ending at the last one.
void expectWellFormed(const Path& fitted, const std::vector<Point>& d, const char* title)
{
    ASSERT_GE(fitted.size(), 2u) << title;
    auto it = fitted.begin();
    EXPECT_EQ(it->type(), Command::MOVETO) << title;
    EXPECT_FALSE(it->relative()) << title;
    EXPECT_EQ(it->x(), d.front().x()) << title;
    size_t last = 0;
    for (++it; it != fitted.end(); ++it) {
        EXPECT_EQ(it->type(), Command::CURVETO) << title;
        EXPECT_FALSE(it->relative()) << title;
        size_t at = it + 1 == fitted.end() ? d.size() - 1 : indexOf(d, it->x(), it->y(), last + 1);
        ASSERT_LT(at, d.size()) << title;
        EXPECT_EQ(it->x(), d[at].x()) << title;
        EXPECT_EQ(it->y(), d[at].y()) << title;
        EXPECT_GT(at, last) << title;
        last = at;
    }
    EXPECT_EQ(last, d.size() - 1) << title;
}

TEST(WhiteboardCurveFit, ShortPathsComeBackUnchanged)
{
    for (size_t n : {0u, 1u, 2u}) {
        std::vector<Point> points = {Point(1, 1), Point(5, 2)};
        points.resize(n);
        Path path = stroke(points);
        path.set_who("Bo");
        path.finish();
        path.update_sent();
        Path fitted = fit_curve(path, 1);
        EXPECT_EQ(svg(fitted), svg(path));
        EXPECT_EQ(fitted.z(), 9u);
        EXPECT_TRUE(fitted.finished());
        EXPECT_EQ(fitted.partial_sent(), n > 0);
        EXPECT_TRUE(fitted.who());
    }
}

TEST(WhiteboardCurveFit, EdgeCases)
{
    std::vector<Point> hairpin;
    for (int i = 0; i <= 6; ++i) {
        hairpin.push_back(Point(float(i), 0));
    }
    for (int i = 6; i >= 0; --i) {
        hairpin.push_back(Point(float(i), 2));
    }
    std::vector<Point> zigzag;
    for (int i = 0; i < 9; ++i) {
        zigzag.push_back(Point(float(i), float(i % 2)));
    }
    struct Case
    {
        const char* title;
        std::vector<Point> points;
        bool relative;
        double error;
        // Expected number of curves; 0 means "at least two".
        size_t curves;
    };
    const Case cases[] = {
        {"collinear", {Point(0, 0), Point(1, 0), Point(2, 0)}, false, 1, 1},
        {"relative input", {Point(0, 0), Point(1, 0), Point(2, 0)}, true, 1, 1},
        {"error 0 splits to single segments", zigzag, false, 0, zigzag.size() - 1},
        {"hairpin", hairpin, false, 0.01, 0},
        {"all points equal, error 0", std::vector<Point>(6, Point(3, 3)), false, 0, 0},
        {"all points equal, error 1", std::vector<Point>(6, Point(3, 3)), false, 1, 1},
    };
    for (const Case& c : cases) {
        Path path = stroke(c.points, c.relative);
        Path fitted = fit_curve(path, c.error);
        expectWellFormed(fitted, c.points, c.title);
        if (c.curves) {
            EXPECT_EQ(fitted.size(), c.curves + 1) << c.title;
        } else {
            EXPECT_GE(fitted.size(), 3u) << c.title;
        }
        EXPECT_EQ(fitted.z(), 0u) << c.title;
        EXPECT_FALSE(fitted.finished()) << c.title;
        EXPECT_EQ(fitted.id(), path.id()) << c.title;
    }

    // Collinear points: the control points lie on the axis.
    Path line = fit_curve(stroke({Point(0, 0), Point(1, 0), Point(2, 0)}), 1);
    const Command& c = *(line.begin() + 1);
    EXPECT_EQ(c.x(), 2.0f);
    EXPECT_EQ(c.curve_spec().y1, 0.0f);
    EXPECT_EQ(c.curve_spec().y2, 0.0f);
    // Its box takes in the end points only.
    EXPECT_EQ(line.bbox(), BoundingBox(0, 0, 2, 0));
}

TEST(WhiteboardCurveFit, HairpinRestartsWithTheForwardTangent)
{
    std::vector<Point> d;
    for (int i = 0; i <= 6; ++i) {
        d.push_back(Point(float(i), 0));
    }
    for (int i = 6; i >= 0; --i) {
        d.push_back(Point(float(i), 2));
    }
    Path fitted = fit_curve(stroke(d), 0.01);
    ASSERT_GE(fitted.size(), 3u);
    // Every curve after the first leaves its start point along the next source segment.
    Point start(fitted.begin()->x(), fitted.begin()->y());
    bool first = true;
    for (auto it = fitted.begin() + 1; it != fitted.end(); ++it) {
        size_t at = indexOf(d, start.x(), start.y());
        ASSERT_LT(at + 1, d.size());
        if (!first) {
            Point forward = d[at + 1] - d[at];
            Point leaving = Point(it->curve_spec().x1, it->curve_spec().y1) - start;
            EXPECT_NEAR(forward.x() * leaving.y() - forward.y() * leaving.x(), 0, 1e-4);
            EXPECT_GT(forward.dot(leaving), 0);
        }
        first = false;
        start = Point(it->x(), it->y());
    }
}

TEST(WhiteboardCurveFit, SplitPoint)
{
    // A straight curve along the x axis: the two interior points lie at the same distance, and
    // the later one is the split.
    BezierCurve straight;
    straight[0] = Point(0, 0);
    straight[1] = Point(1, 0);
    straight[2] = Point(2, 0);
    straight[3] = Point(3, 0);
    const std::vector<Point> d = {Point(0, 0), Point(1, 1), Point(2, -1), Point(3, 0)};
    const std::vector<double> u = {0, 1.0 / 3, 2.0 / 3, 1};
    int split = -1;
    EXPECT_NEAR(curve_fit::max_fit_error(d, 0, 3, straight, u, split), 1.0, 1e-5);
    EXPECT_EQ(split, 2);

    // NaN distances: the split still lies strictly inside the range.
    const std::vector<Point> same(10, Point(1, 1));
    const std::vector<double> nan(3, NAN);
    EXPECT_EQ(curve_fit::max_fit_error(same, 7, 9, straight, nan, split), 0.0);
    EXPECT_EQ(split, 8);

    // A point on the curve is a fixed point of the Newton step.
    const Point onCurve = curve_fit::bezier_point(&straight[0], 3, 0.25);
    EXPECT_NEAR(onCurve.x(), 0.75, 1e-6);
    EXPECT_NEAR(curve_fit::newton_step(straight, onCurve, 0.25), 0.25, 1e-6);
    EXPECT_NEAR(curve_fit::newton_step(straight, Point(1.5f, 0), 0.25), 0.5, 1e-6);
}

TEST(WhiteboardCurveFit, PathsHoldingCurvesAreNotFittedAgain)
{
    Path path = stroke({Point(0, 0), Point(1, 0), Point(2, 0)});
    Command c;
    c.curveto(4, 4, Command::CurveSpec(), false);
    path.add_command(c);
    EXPECT_EQ(svg(fit_curve(path, 1)), svg(path));
}

} // namespace
