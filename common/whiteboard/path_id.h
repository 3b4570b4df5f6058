// Whiteboard path identity: the author's GUID and a running number. Its text form is the GUID in
// the lower-case 36-character form, a colon and the number in decimal, for example
// "0f8fad5b-d9cb-469f-a165-70867728950e:12".
#pragma once

#include "common/zv_random/zv_guid.h"

#include <ostream>
#include <string>

namespace whiteboard {

struct PathID
{
    ZvGuid guid = {};
    unsigned number = 0;

    bool operator==(const PathID& o) const;
    bool operator!=(const PathID& o) const { return !(*this == o); }
    // By number first, then by the GUID's bytes compared as unsigned bytes.
    bool operator<(const PathID& o) const;

    // Parses the text form; trailing text after the number's digits is ignored. On false, out
    // may be partly written.
    static bool from_string(const std::string& text, PathID& out);
};

std::ostream& operator<<(std::ostream& os, const PathID& id);

} // namespace whiteboard
