// Whiteboard geometry: the point, the cubic Bezier curve and the bounding box that carry every
// coordinate of the whiteboard document. Coordinates are floats in the units of the pen events;
// nothing here scales, clamps or rounds them. All three are plain copyable values.
#pragma once

namespace whiteboard {

class Command;

class Point
{
public:
    Point() = default;
    Point(float x, float y) : m_x(x), m_y(y) {}

    float x() const { return m_x; }
    float y() const { return m_y; }

    // 0 is x, 1 is y; any other index throws std::out_of_range.
    float& operator[](int i);
    const float& operator[](int i) const;

    double norm() const;
    float squaredNorm() const;
    // Divides by the length; a point of length 0 stays as it is.
    void normalize();
    float dot(const Point& o) const;

    Point operator+(const Point& o) const { return Point(m_x + o.m_x, m_y + o.m_y); }
    Point operator-(const Point& o) const { return Point(m_x - o.m_x, m_y - o.m_y); }
    Point operator*(double f) const;
    Point operator/(double f) const;
    Point& operator+=(const Point& o);
    Point& operator-=(const Point& o);
    Point& operator*=(double f);
    Point& operator/=(double f);

    // By x, then by y when the x values compare neither less nor greater.
    bool operator<(const Point& o) const;

private:
    float m_x = 0;
    float m_y = 0;
};

Point operator*(double f, const Point& p);

// One cubic curve: 0 the start point, 1 and 2 the control points, 3 the end point.
class BezierCurve
{
public:
    // Any index outside 0 to 3 throws std::out_of_range.
    Point& operator[](int i);
    const Point& operator[](int i) const;

private:
    Point m_points[4];
};

// An axis-aligned box. The empty box has its minima at the largest float and its maxima at the
// lowest, so the first extend gives the point's own box whatever its sign.
class BoundingBox
{
public:
    BoundingBox() { reset(); }
    BoundingBox(float min_x, float min_y, float max_x, float max_y)
        : min_x(min_x), min_y(min_y), max_x(max_x), max_y(max_y)
    {
    }

    void reset();
    void extend(float x, float y) { extend(x, y, x, y); }
    // Each field is decided on its own; a NaN never changes a field.
    void extend(float x1, float y1, float x2, float y2);
    // Grows the box by a command's stored end point and, for a curve, its control points.
    void extend_cmd(const Command& c);
    // Boxes that share an edge or a corner intersect.
    bool intersects(const BoundingBox& o) const;

    bool operator==(const BoundingBox& o) const;
    bool operator<(const BoundingBox& o) const;

    float min_x;
    float min_y;
    float max_x;
    float max_y;
};

} // namespace whiteboard
