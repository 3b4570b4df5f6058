// The generated picture of a meetroom (and of a meetroom's call): the first letter of the name,
// upper-cased, on one of the eight shared background colours chosen from the name's bytes.
#pragma once

#include <cstdint>

namespace ClientCore {
namespace Models {

struct MeetRoomPictureParameters
{
    char initials[8];          // NUL-terminated UTF-8
    uint32_t backgroundColour; // ARGB
    uint32_t textColour;       // ARGB
};

// An empty or null name gives no initials on 0xFF02BBCC.
MeetRoomPictureParameters meetRoomPictureParameters(const char* name);

} // namespace Models
} // namespace ClientCore
