#include "client_core/models/meetroom_picture_parameters.h"

#include "client_core/models/user_picture_parameters.h"
#include "common/text_utils/zv_utf8.h"

#include <cstring>

namespace ClientCore {
namespace Models {

MeetRoomPictureParameters meetRoomPictureParameters(const char* name)
{
    MeetRoomPictureParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    parameters.backgroundColour = 0xFF02BBCC;
    parameters.textColour = 0xFFFFFFFF;
    if (!name || !name[0])
        return parameters;
    // The bytes as signed 8-bit values, summed and folded to three bits.
    int32_t sum = 0;
    for (const char* p = name; *p; ++p)
        sum += static_cast<int8_t>(*p);
    const uint32_t bits = static_cast<uint32_t>(sum);
    const uint32_t folded = (bits ^ (bits >> 8) ^ (bits >> 16) ^ (bits >> 24)) & 0xFF;
    parameters.backgroundColour = pictureColour(folded & 7);
    const unsigned length = static_cast<unsigned>(std::strlen(name));
    unsigned status = 0;
    unsigned char character[4];
    const unsigned size =
        zv_get_utf8_character(character, sizeof(character),
                              reinterpret_cast<const unsigned char*>(name), length, 0, &status);
    if (status != 0 || size == 0)
        return parameters;
    zv_utf8_to_upper(reinterpret_cast<unsigned char*>(parameters.initials),
                     sizeof(parameters.initials) - 1, character, size, &status);
    return parameters;
}

} // namespace Models
} // namespace ClientCore
