#include "common/whiteboard/geometry.h"

#include "common/whiteboard/command.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <tuple>

namespace whiteboard {

float& Point::operator[](int i)
{
    if (i == 0) {
        return m_x;
    }
    if (i == 1) {
        return m_y;
    }
    throw std::out_of_range("Point index must be 0 or 1.");
}

const float& Point::operator[](int i) const
{
    return const_cast<Point&>(*this)[i];
}

double Point::norm() const
{
    return std::sqrt(static_cast<double>(squaredNorm()));
}

float Point::squaredNorm() const
{
    return m_x * m_x + m_y * m_y;
}

void Point::normalize()
{
    double len = norm();
    if (len != 0) {
        *this /= len;
    }
}

float Point::dot(const Point& o) const
{
    return m_x * o.m_x + m_y * o.m_y;
}

Point Point::operator*(double f) const
{
    return Point(static_cast<float>(m_x * f), static_cast<float>(m_y * f));
}

Point Point::operator/(double f) const
{
    return Point(static_cast<float>(m_x / f), static_cast<float>(m_y / f));
}

Point& Point::operator+=(const Point& o)
{
    return *this = *this + o;
}

Point& Point::operator-=(const Point& o)
{
    return *this = *this - o;
}

Point& Point::operator*=(double f)
{
    return *this = *this * f;
}

Point& Point::operator/=(double f)
{
    return *this = *this / f;
}

bool Point::operator<(const Point& o) const
{
    if (m_x < o.m_x) {
        return true;
    }
    if (m_x > o.m_x) {
        return false;
    }
    return m_y < o.m_y;
}

Point operator*(double f, const Point& p)
{
    return p * f;
}

Point& BezierCurve::operator[](int i)
{
    if (i < 0 || i > 3) {
        throw std::out_of_range("BezierCurve index must be [0,3].");
    }
    return m_points[i];
}

const Point& BezierCurve::operator[](int i) const
{
    return const_cast<BezierCurve&>(*this)[i];
}

void BoundingBox::reset()
{
    min_x = min_y = FLT_MAX;
    max_x = max_y = -FLT_MAX;
}

void BoundingBox::extend(float x1, float y1, float x2, float y2)
{
    if (x1 < min_x) {
        min_x = x1;
    }
    if (y1 < min_y) {
        min_y = y1;
    }
    if (x2 > max_x) {
        max_x = x2;
    }
    if (y2 > max_y) {
        max_y = y2;
    }
}

void BoundingBox::extend_cmd(const Command& c)
{
    extend(c.x(), c.y());
    if (c.type() == Command::CURVETO) {
        const Command::CurveSpec& s = c.curve_spec();
        extend(s.x1, s.y1);
        extend(s.x2, s.y2);
    }
}

bool BoundingBox::intersects(const BoundingBox& o) const
{
    if (min_x > o.max_x || o.min_x > max_x) {
        return false;
    }
    if (min_y > o.max_y || o.min_y > max_y) {
        return false;
    }
    return true;
}

bool BoundingBox::operator==(const BoundingBox& o) const
{
    return min_x == o.min_x && min_y == o.min_y && max_x == o.max_x && max_y == o.max_y;
}

bool BoundingBox::operator<(const BoundingBox& o) const
{
    return std::tie(min_x, min_y, max_x, max_y) < std::tie(o.min_x, o.min_y, o.max_x, o.max_y);
}

} // namespace whiteboard
