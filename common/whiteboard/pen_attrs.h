// Whiteboard pen attributes: width, colour with opacity, drawing mode and behaviour flags. They
// travel as an SVG style text, for example "stroke-width:2.50;stroke:#ff0000:49", where the
// number after the second colon is the opacity in percent (absent when fully opaque).
#pragma once

#include <ostream>
#include <string>

namespace whiteboard {

class PenAttrs
{
public:
    enum Mode {
        // Each new point appends a line segment.
        FREEHAND = 0,
        // The path is one segment from the first point to the latest.
        LINE = 1,
    };

    PenAttrs() = default;

    float width() const { return width_; }
    void set_width(float width) { width_ = width; }
    Mode mode() const { return mode_; }
    void set_mode(Mode mode) { mode_ = mode; }
    bool live() const { return live_; }
    void set_live(bool live) { live_ = live; }
    void set_simplify(bool simplify) { simplify_ = simplify; }
    void set_always_simplify(bool always) { always_simplify_ = always; }
    // Only freehand strokes are simplified.
    bool simplify() const { return mode_ == FREEHAND && (simplify_ || always_simplify_); }
    bool always_simplify() const { return mode_ == FREEHAND && always_simplify_; }

    // Alpha in bits 31-24, then red, green, blue.
    unsigned colour() const { return colour_; }
    void set_colour(unsigned argb) { colour_ = argb; }
    // rgb at most 0xFFFFFF, opacity in percent at most 100.
    void set_colour(unsigned rgb, unsigned opacity);
    unsigned rgb() const { return colour_ & 0xFFFFFF; }
    unsigned opacity() const { return a() * 100 / 255; }
    unsigned a() const { return colour_ >> 24; }
    unsigned r() const { return (colour_ >> 16) & 0xFF; }
    unsigned g() const { return (colour_ >> 8) & 0xFF; }
    unsigned b() const { return colour_ & 0xFF; }

    // Leaves the stream in fixed notation with precision 2.
    void to_svg(std::ostream& os) const;
    // "#rrggbb", with ":opacity" unless fully opaque.
    std::string svg_colour() const;
    // True when every ";"-separated part was understood; parts understood before a failing one
    // stay applied.
    bool from_svg(const std::string& text);
    // One "key:value" part: "stroke-width" or "stroke".
    bool parse_one_attr(const std::string& part);

private:
    float width_ = 1.0f;
    Mode mode_ = FREEHAND;
    bool simplify_ = false;
    bool always_simplify_ = false;
    bool live_ = false;
    unsigned colour_ = 0xFF000000;
};

} // namespace whiteboard
