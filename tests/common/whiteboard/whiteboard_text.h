// The texts of whiteboard values, for comparing in tests.
#pragma once

#include "common/whiteboard/command.h"
#include "common/whiteboard/path.h"
#include "common/whiteboard/pen_attrs.h"

#include <sstream>
#include <string>

namespace whiteboard {
namespace test {

template <class T> std::string svg(const T& value)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    value.to_svg(os);
    return os.str();
}

inline std::string svg(const Path& path)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    path.commands_to_svg(os);
    return os.str();
}

} // namespace test
} // namespace whiteboard
