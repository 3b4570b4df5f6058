#include "common/whiteboard/command.h"

#include "common/include/cjsonpp/cjsonpp.h"

#include <cassert>
#include <cmath>
#include <sstream>
#include <utility>

namespace whiteboard {

Command::Command(Type type, float x, float y, bool relative)
    : type_(type), relative_(relative), x_(x), y_(y)
{
}

Command& Command::moveto(float x, float y, bool relative)
{
    *this = Command(MOVETO, x, y, relative);
    return *this;
}

Command& Command::lineto(float x, float y, bool relative)
{
    *this = Command(LINETO, x, y, relative);
    return *this;
}

Command& Command::curveto(float x, float y, const CurveSpec& spec, bool relative)
{
    *this = Command(CURVETO, x, y, relative);
    spec_ = spec;
    return *this;
}

const Command::CurveSpec& Command::curve_spec() const
{
    assert(type_ == CURVETO);
    return spec_;
}

int Command::weight() const
{
    switch (type_) {
    case MOVETO:
    case LINETO:
        return 3;
    case CURVETO:
        return 7;
    }
    assert(false);
    return 0;
}

void Command::adjust_position(float& px, float& py) const
{
    if (relative_) {
        px += x_;
        py += y_;
    } else {
        px = x_;
        py = y_;
    }
}

void Command::to_svg(std::ostream& os) const
{
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.precision(3);
    switch (type_) {
    case MOVETO:
        os << (relative_ ? "m " : "M ") << x_ << ' ' << y_;
        break;
    case LINETO:
        os << (relative_ ? "l " : "L ") << x_ << ' ' << y_;
        break;
    case CURVETO:
        os << (relative_ ? "c " : "C ") << spec_.x1 << ' ' << spec_.y1 << ' ' << spec_.x2 << ' '
           << spec_.y2 << ' ' << x_ << ' ' << y_;
        break;
    }
}

void Command::from_svg(std::istream& is)
{
    char letter = 0;
    if (!(is >> letter)) {
        is.setstate(std::ios::failbit);
        moveto(0, 0, false);
        return;
    }
    // A number that does not read leaves 0 and the failbit.
    float v[6] = {0, 0, 0, 0, 0, 0};
    switch (letter) {
    case 'C':
    case 'c': {
        is >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5];
        CurveSpec spec;
        spec.x1 = v[0];
        spec.y1 = v[1];
        spec.x2 = v[2];
        spec.y2 = v[3];
        curveto(v[4], v[5], spec, letter == 'c');
        break;
    }
    case 'L':
    case 'l':
        is >> v[0] >> v[1];
        lineto(v[0], v[1], letter == 'l');
        break;
    case 'M':
    case 'm':
        is >> v[0] >> v[1];
        moveto(v[0], v[1], letter == 'm');
        break;
    default:
        is.setstate(std::ios::failbit);
        moveto(0, 0, false);
        break;
    }
}

void Command::from_svg(const std::string& text)
{
    std::istringstream is(text);
    is.imbue(std::locale::classic());
    from_svg(is);
}

bool Command::line_intersects_region(float x0, float y0, float cx, float cy, float r,
                                     std::vector<Point>* hits) const
{
    const Point c(cx, cy);
    Point s0(x0, y0);
    Point s1(x_, y_);
    const Point a = s0 - c;
    const Point b = s1 - c;
    if ((a.x() >= r && b.x() >= r) || (a.x() <= -r && b.x() <= -r) || (a.y() >= r && b.y() >= r) ||
        (a.y() <= -r && b.y() <= -r)) {
        return false;
    }
    const Point d = b - a;
    const float dr2 = d.x() * d.x() + d.y() * d.y();
    const float D = a.x() * b.y() - b.x() * a.y();
    const float disc = r * r * dr2 - D * D;
    if (!(disc >= 0)) {
        return false;
    }
    if (!hits) {
        return true;
    }
    if (!(dr2 > 0)) {
        return true;
    }
    const float sgn = d.y() < 0 ? -1.0f : 1.0f;
    const float q = std::sqrt(disc);
    Point p1((D * d.y() + sgn * d.x() * q) / dr2 + cx,
             (-D * d.x() + std::fabs(d.y()) * q) / dr2 + cy);
    Point p2((D * d.y() - sgn * d.x() * q) / dr2 + cx,
             (-D * d.x() - std::fabs(d.y()) * q) / dr2 + cy);
    if (p2 < p1) {
        std::swap(p1, p2);
    }
    if (s1 < s0) {
        std::swap(s0, s1);
    }
    const bool outside0 = (s0 - c).norm() > r;
    const bool outside1 = (s1 - c).norm() > r;
    if (outside0 && outside1 && ((s0 < p1 && s1 < p1) || (p2 < s0 && p2 < s1))) {
        return false;
    }
    hits->push_back(p1);
    hits->push_back(p2);
    return true;
}

bool Command::intersects_region(float x0, float y0, float cx, float cy, float r,
                                std::vector<Point>* hits) const
{
    switch (type_) {
    case LINETO:
        return line_intersects_region(x0, y0, cx, cy, r, hits);
    case CURVETO: {
        // A received path can hold curves: test the segments of the control polygon, which
        // encloses the curve. Relative control points are offsets from the pen position.
        const float ox = relative_ ? x0 : 0;
        const float oy = relative_ ? y0 : 0;
        const Command legs[3] = {Command(LINETO, ox + spec_.x1, oy + spec_.y1, false),
                                 Command(LINETO, ox + spec_.x2, oy + spec_.y2, false),
                                 Command(LINETO, ox + x_, oy + y_, false)};
        float px = x0;
        float py = y0;
        bool any = false;
        for (const Command& leg : legs) {
            if (leg.line_intersects_region(px, py, cx, cy, r, hits)) {
                any = true;
            }
            px = leg.x_;
            py = leg.y_;
        }
        return any;
    }
    default:
        return false;
    }
}

CommandList::CommandList(const cjsonpp::JSONObject& object)
{
    from_svg(object.get("commands").asString());
}

void CommandList::from_svg(const std::string& text)
{
    assert(size() == 0);
    std::istringstream is(text);
    is.imbue(std::locale::classic());
    while (is.good()) {
        Command c;
        c.from_svg(is);
        // Reaching the end of the text while reading the last number still counts.
        if (is.fail()) {
            break;
        }
        add_command(c);
    }
}

void CommandList::to_svg(std::ostream& os) const
{
    bool first = true;
    for (const Command& c : m_commands) {
        if (!first) {
            os << ' ';
        }
        first = false;
        c.to_svg(os);
    }
}

} // namespace whiteboard
