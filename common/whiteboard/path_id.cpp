#include "common/whiteboard/path_id.h"

#include <cstring>
#include <sstream>

namespace whiteboard {

bool PathID::operator==(const PathID& o) const
{
    return number == o.number && zv_guids_equal(&guid, &o.guid);
}

bool PathID::operator<(const PathID& o) const
{
    if (number != o.number) {
        return number < o.number;
    }
    return memcmp(guid.bytes, o.guid.bytes, sizeof(guid.bytes)) < 0;
}

bool PathID::from_string(const std::string& text, PathID& out)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    if (!zv_guid_from_string(&out.guid, text.substr(0, colon).c_str())) {
        return false;
    }
    std::istringstream is(text.substr(colon + 1));
    is.imbue(std::locale::classic());
    unsigned number = 0;
    if (!(is >> number)) {
        return false;
    }
    out.number = number;
    return true;
}

std::ostream& operator<<(std::ostream& os, const PathID& id)
{
    char text[ZV_GUID_STRING_SIZE];
    zv_guid_to_string(text, &id.guid);
    std::ostringstream number;
    number.imbue(std::locale::classic());
    number << id.number;
    return os << text << ':' << number.str();
}

} // namespace whiteboard
