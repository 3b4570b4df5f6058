#include "common/whiteboard/curve_fit.h"

#include <cassert>

namespace whiteboard {

namespace curve_fit {

namespace {

Point normalised(const Point& v)
{
    float len = static_cast<float>(v.norm());
    if (len == 0) {
        return v;
    }
    return Point(v.x() / len, v.y() / len);
}

Point scaled(const Point& v, double length)
{
    double len = v.norm();
    if (len == 0) {
        return v;
    }
    return Point(static_cast<float>(v.x() * length / len),
                 static_cast<float>(v.y() * length / len));
}

double b0(double t)
{
    return (1 - t) * (1 - t) * (1 - t);
}
double b1(double t)
{
    return 3 * t * (1 - t) * (1 - t);
}
double b2(double t)
{
    return 3 * t * t * (1 - t);
}
double b3(double t)
{
    return t * t * t;
}

void emit_curve(Path& result, const BezierCurve& curve)
{
    if (result.size() == 0) {
        result.add_command(Command(Command::MOVETO, curve[0].x(), curve[0].y(), false));
    }
    Command::CurveSpec spec;
    spec.x1 = curve[1].x();
    spec.y1 = curve[1].y();
    spec.x2 = curve[2].x();
    spec.y2 = curve[2].y();
    Command c;
    c.curveto(curve[3].x(), curve[3].y(), spec, false);
    result.add_command(c);
}

// The curve whose control points lie a third of the chord along each tangent.
BezierCurve third_curve(const Point& p0, const Point& p3, const Point& tHat1, const Point& tHat2,
                        double dist)
{
    BezierCurve curve;
    curve[0] = p0;
    curve[1] = p0 + scaled(tHat1, dist);
    curve[2] = p3 + scaled(tHat2, dist);
    curve[3] = p3;
    return curve;
}

std::vector<double> chord_lengths(const std::vector<Point>& d, int first, int last)
{
    std::vector<double> u(last - first + 1);
    u[0] = 0;
    for (int k = 1; k <= last - first; ++k) {
        u[k] = u[k - 1] + (d[first + k] - d[first + k - 1]).norm();
    }
    for (int k = 1; k <= last - first; ++k) {
        u[k] /= u[last - first];
    }
    return u;
}

BezierCurve generate_bezier(const std::vector<Point>& d, int first, int last,
                            const std::vector<double>& u, const Point& tHat1, const Point& tHat2)
{
    double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
    for (int k = 0; k <= last - first; ++k) {
        const double t = u[k];
        const Point a0 = scaled(tHat1, b1(t));
        const Point a1 = scaled(tHat2, b2(t));
        const Point tmp = d[first + k] -
                          (d[first] * b0(t) + d[first] * b1(t) + d[last] * b2(t) + d[last] * b3(t));
        c00 += a0.dot(a0);
        c01 += a0.dot(a1);
        c11 += a1.dot(a1);
        x0 += a0.dot(tmp);
        x1 += a1.dot(tmp);
    }
    const double det = c00 * c11 - c01 * c01;
    const double alphaL = det == 0 ? 0 : (c11 * x0 - x1 * c01) / det;
    const double alphaR = det == 0 ? 0 : (c00 * x1 - x0 * c01) / det;
    const double segLength = (d[last] - d[first]).norm();
    const double epsilon = 1.0e-6 * segLength;
    if (alphaL < epsilon || alphaR < epsilon) {
        return third_curve(d[first], d[last], tHat1, tHat2, segLength / 3);
    }
    BezierCurve curve;
    curve[0] = d[first];
    curve[1] = d[first] + scaled(tHat1, alphaL);
    curve[2] = d[last] + scaled(tHat2, alphaR);
    curve[3] = d[last];
    return curve;
}

std::vector<double> reparameterize(const std::vector<Point>& d, int first, int last,
                                   const std::vector<double>& u, const BezierCurve& curve)
{
    std::vector<double> next(u.size());
    for (int k = first; k <= last; ++k) {
        next[k - first] = newton_step(curve, d[k], u[k - first]);
    }
    return next;
}

int fit_segment(Path& result, const std::vector<Point>& d, int first, int last, const Point& tHat1,
                const Point& tHat2, double error)
{
    if (last - first == 1) {
        const double dist = (d[last] - d[first]).norm() / 3;
        emit_curve(result, third_curve(d[first], d[last], tHat1, tHat2, dist));
        return last;
    }
    std::vector<double> u = chord_lengths(d, first, last);
    BezierCurve curve = generate_bezier(d, first, last, u, tHat1, tHat2);
    int split = 0;
    double maxError = max_fit_error(d, first, last, curve, u, split);
    if (maxError < error) {
        emit_curve(result, curve);
        return last;
    }
    if (maxError < error * error) {
        for (int i = 0; i < 4; ++i) {
            u = reparameterize(d, first, last, u, curve);
            curve = generate_bezier(d, first, last, u, tHat1, tHat2);
            maxError = max_fit_error(d, first, last, curve, u, split);
            if (maxError < error) {
                emit_curve(result, curve);
                return last;
            }
        }
    }
    const Point tHatCenter =
        normalised(((d[split - 1] - d[split]) + (d[split] - d[split + 1])) * 0.5);
    return fit_segment(result, d, first, split, tHat1, tHatCenter, error);
}

} // namespace

std::vector<Point> path_to_points(const Path& source)
{
    std::vector<Point> points;
    points.reserve(source.size());
    double x = 0;
    double y = 0;
    for (const Command& c : source) {
        assert(c.type() == Command::MOVETO || c.type() == Command::LINETO);
        if (c.relative()) {
            x += c.x();
            y += c.y();
        } else {
            x = c.x();
            y = c.y();
        }
        points.push_back(Point(static_cast<float>(x), static_cast<float>(y)));
    }
    return points;
}

Point bezier_point(const Point* control, int degree, double t)
{
    Point v[4];
    for (int j = 0; j <= degree; ++j) {
        v[j] = control[j];
    }
    for (int level = 1; level <= degree; ++level) {
        for (int j = 0; j <= degree - level; ++j) {
            v[j] = Point(static_cast<float>((1 - t) * v[j].x() + t * v[j + 1].x()),
                         static_cast<float>((1 - t) * v[j].y() + t * v[j + 1].y()));
        }
    }
    return v[0];
}

double newton_step(const BezierCurve& q, const Point& p, double t)
{
    Point q0[4] = {q[0], q[1], q[2], q[3]};
    const Point qt = bezier_point(q0, 3, t);
    Point q1[3];
    for (int j = 0; j < 3; ++j) {
        q1[j] = (q0[j + 1] - q0[j]) * 3.0;
    }
    Point q2[2];
    for (int j = 0; j < 2; ++j) {
        q2[j] = (q1[j + 1] - q1[j]) * 2.0;
    }
    const Point q1t = bezier_point(q1, 2, t);
    const Point q2t = bezier_point(q2, 1, t);
    const float numerator = (qt - p).dot(q1t);
    const float denominator = q1t.dot(q1t) + (qt - p).dot(q2t);
    if (denominator == 0) {
        return t;
    }
    return t - static_cast<double>(numerator) / denominator;
}

double max_fit_error(const std::vector<Point>& d, int first, int last, const BezierCurve& curve,
                     const std::vector<double>& u, int& split)
{
    const Point control[4] = {curve[0], curve[1], curve[2], curve[3]};
    split = (last - first + 1) / 2;
    double maxDist = 0;
    for (int k = first + 1; k <= last - 1; ++k) {
        const float dist = (bezier_point(control, 3, u[k - first]) - d[k]).squaredNorm();
        if (dist >= maxDist) {
            maxDist = dist;
            split = k;
        }
    }
    // When every distance is NaN (all points of the range coincide) no point qualifies; keep the
    // split inside the range so the recursion always shrinks it.
    if (split <= first || split >= last) {
        split = first + (last - first) / 2;
    }
    return maxDist;
}

} // namespace curve_fit

Path fit_curve(const Path& source, double error)
{
    bool onlyLines = true;
    for (const Command& c : source) {
        if (c.type() != Command::MOVETO && c.type() != Command::LINETO) {
            onlyLines = false;
        }
    }
    // A path that already holds curves (commands appended by a peer) is not fitted again.
    if (source.size() <= 2 || !onlyLines) {
        return source;
    }
    const std::vector<Point> d = curve_fit::path_to_points(source);
    Path result(source.id(), source.attrs(), source.local(), 0);
    const int n = static_cast<int>(d.size());
    const Point tHat2 = curve_fit::normalised(d[n - 2] - d[n - 1]);
    int i = 0;
    while (i < n - 1) {
        const Point tHat1 = curve_fit::normalised(d[i + 1] - d[i]);
        i = curve_fit::fit_segment(result, d, i, n - 1, tHat1, tHat2, error);
    }
    return result;
}

} // namespace whiteboard
