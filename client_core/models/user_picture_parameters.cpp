#include "client_core/models/user_picture_parameters.h"

namespace ClientCore {
namespace Models {

const uint32_t PICTURE_COLOUR_TABLE[8] = {0x04C9EF, 0x30D557, 0xD541D8, 0xFF7133,
                                          0x00D6A2, 0xFFC300, 0xA866FF, 0xFF3D67};

uint32_t pictureColour(unsigned index)
{
    return 0xFF000000u | PICTURE_COLOUR_TABLE[index & 7];
}

} // namespace Models
} // namespace ClientCore
