// What the generated picture of a contact shows (initials or a telephone symbol on a coloured
// disc), and the table of eight background colours that contacts and meetrooms share. The
// contact computes its parameters (Contact::generateUserPictureParameters, updateUserPicture);
// the desktop layer draws them.
#pragma once

#include <cstdint>

namespace ClientCore {
namespace Models {

// The background colours as 0xRRGGBB; pictureColour adds the alpha.
extern const uint32_t PICTURE_COLOUR_TABLE[8];
// The table entry of the low three bits of index, opaque (0xFF alpha).
uint32_t pictureColour(unsigned index);

struct UserPictureParameters
{
    char initials[16];         // NUL-terminated UTF-8
    bool phoneIcon;            // a telephone symbol instead of the initials
    uint32_t backgroundColour; // ARGB, always opaque
    uint32_t textColour;       // ARGB, always opaque white
};

} // namespace Models
} // namespace ClientCore
