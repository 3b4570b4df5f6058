#include "common/whiteboard/pen_attrs.h"

#include <cassert>
#include <cstdio>
#include <sstream>

namespace whiteboard {

namespace {

// Reads a whole unsigned number in the given base from the start of the text; trailing text is
// ignored, as stream extraction does.
bool readUnsigned(const std::string& text, std::ios_base& (*base)(std::ios_base&), unsigned& out)
{
    std::istringstream is(text);
    is.imbue(std::locale::classic());
    unsigned value = 0;
    if (!(is >> base >> value)) {
        return false;
    }
    out = value;
    return true;
}

} // namespace

void PenAttrs::set_colour(unsigned rgb, unsigned opacity)
{
    assert(rgb <= 0x00ffffff);
    assert(opacity <= 100);
    unsigned alpha = opacity * 255 / 100;
    colour_ = (alpha << 24) | rgb;
}

void PenAttrs::to_svg(std::ostream& os) const
{
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.precision(2);
    os << "stroke-width:" << width_ << ";stroke:" << svg_colour();
}

std::string PenAttrs::svg_colour() const
{
    char hex[8];
    snprintf(hex, sizeof(hex), "%06x", rgb());
    std::string out = std::string("#") + hex;
    if (a() != 255) {
        out += ":" + std::to_string(opacity());
    }
    return out;
}

bool PenAttrs::from_svg(const std::string& text)
{
    size_t start = 0;
    for (;;) {
        size_t end = text.find(';', start);
        std::string part = text.substr(start, end == std::string::npos ? end : end - start);
        bool ok = parse_one_attr(part);
        if (!ok || end == std::string::npos) {
            return ok;
        }
        start = end + 1;
    }
}

bool PenAttrs::parse_one_attr(const std::string& part)
{
    size_t colon = part.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string key = part.substr(0, colon);
    const std::string value = part.substr(colon + 1);
    if (key == "stroke-width") {
        std::istringstream is(value);
        is.imbue(std::locale::classic());
        float width = 0;
        if (!(is >> width)) {
            return false;
        }
        width_ = width;
        return true;
    }
    if (key == "stroke") {
        if (value.empty() || value[0] != '#') {
            return false;
        }
        const std::string colour = value.substr(1);
        size_t second = colour.find(':');
        unsigned rgb = 0;
        if (second == std::string::npos) {
            // Received text: a colour beyond 24 bits is refused rather than asserted on.
            if (!readUnsigned(colour, std::hex, rgb) || rgb > 0xFFFFFF) {
                return false;
            }
            colour_ = 0xFF000000 | rgb;
            return true;
        }
        unsigned opacity = 0;
        if (!readUnsigned(colour.substr(0, second), std::hex, rgb) ||
            !readUnsigned(colour.substr(second + 1), std::dec, opacity)) {
            return false;
        }
        if (rgb > 0xFFFFFF || opacity > 100) {
            return false;
        }
        set_colour(rgb, opacity);
        return true;
    }
    return false;
}

} // namespace whiteboard
