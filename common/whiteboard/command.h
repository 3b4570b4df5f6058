// Whiteboard path commands: move to, line to and cubic curve to, in absolute or relative
// coordinates, and ordered lists of them. Both convert to and from SVG path text, which is how
// strokes travel inside the whiteboard messages: a letter ("M", "L", "C"; lower case when
// relative) and its numbers in fixed-point notation with 3 decimals, joined by single spaces,
// for example "M 10.000 20.000 L 12.500 20.000".
#pragma once

#include "common/whiteboard/geometry.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace cjsonpp {
class JSONObject;
}

namespace whiteboard {

class Command
{
public:
    enum Type {
        MOVETO = 0,
        LINETO = 1,
        CURVETO = 2,
    };

    // The two control points of a CURVETO.
    struct CurveSpec
    {
        float x1 = 0;
        float y1 = 0;
        float x2 = 0;
        float y2 = 0;
    };

    Command() = default;
    Command(Type type, float x, float y, bool relative);

    Command& moveto(float x, float y, bool relative);
    Command& lineto(float x, float y, bool relative);
    Command& curveto(float x, float y, const CurveSpec& spec, bool relative);

    Type type() const { return type_; }
    bool relative() const { return relative_; }
    float x() const { return x_; }
    float y() const { return y_; }
    // Only for a CURVETO.
    const CurveSpec& curve_spec() const;
    // 3 for a move or a line, 7 for a curve.
    int weight() const;

    // Advances a pen position over this command.
    void adjust_position(float& px, float& py) const;

    // Leaves the stream in fixed notation with precision 3.
    void to_svg(std::ostream& os) const;
    // Reads one command; sets the failbit (and becomes an absolute MOVETO to (0, 0)) for an
    // unknown letter or the end of the text, and sets it too for a number that does not read.
    void from_svg(std::istream& is);
    void from_svg(const std::string& text);

    // Whether the segment from (x0, y0) to this command's end point touches the circle of
    // radius r around (cx, cy). With hits, the two crossings of the whole line are appended.
    bool line_intersects_region(float x0, float y0, float cx, float cy, float r,
                                std::vector<Point>* hits) const;
    // A line tests its segment; a curve tests the three segments of its control polygon; a move
    // never intersects.
    bool intersects_region(float x0, float y0, float cx, float cy, float r,
                           std::vector<Point>* hits) const;

private:
    Type type_ = MOVETO;
    bool relative_ = false;
    float x_ = 0;
    float y_ = 0;
    CurveSpec spec_;
};

class CommandList
{
public:
    typedef std::vector<Command>::iterator iterator;
    typedef std::vector<Command>::const_iterator const_iterator;

    CommandList() = default;
    // The commands of the object's string member "commands". A missing member throws
    // cjsonpp::JSONChildElementDoesNotExistError, a member of another kind
    // cjsonpp::JSONTypeMismatchError.
    explicit CommandList(const cjsonpp::JSONObject& object);

    // Appends the commands of the text up to the first one that does not read; the list must be
    // empty.
    void from_svg(const std::string& text);
    void to_svg(std::ostream& os) const;

    size_t size() const { return m_commands.size(); }
    iterator begin() { return m_commands.begin(); }
    iterator end() { return m_commands.end(); }
    const_iterator begin() const { return m_commands.begin(); }
    const_iterator end() const { return m_commands.end(); }
    void clear() { m_commands.clear(); }

    void add_command(const Command& c) { m_commands.push_back(c); }
    iterator insert(iterator pos, const Command& c) { return m_commands.insert(pos, c); }
    iterator erase(const iterator& pos) { return m_commands.erase(pos); }

    // The list as an appendable target: std::copy(a, b, std::back_inserter(list.back_inserter())).
    CommandList& back_inserter() { return *this; }

    // For std::back_insert_iterator.
    typedef Command value_type;
    typedef const Command& const_reference;
    void push_back(const Command& c) { add_command(c); }

private:
    std::vector<Command> m_commands;
};

} // namespace whiteboard
