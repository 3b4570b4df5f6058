// UserPicture: one contact picture as bytes, either raw pixels (32-bit ARGB, one word per
// pixel, rows top to bottom, each row rowLength pixels long) or an encoded picture whose kind
// the creator names. Nothing in the core makes one today: the desktop draws the generated
// picture of UserPictureParameters instead.
#pragma once

#include "client_core/models/user_picture_parameters.h"

#include <cstdint>

namespace ClientCore {
namespace Models {

class UserPicture
{
public:
    enum PICTURE_TYPE : uint32_t {
        PICTURE_TYPE_RAW = 0,
        PICTURE_TYPE_PNG = 1,
        PICTURE_TYPE_JPEG = 2,
    };
    static const unsigned SQUARE_SIZE = 44;       // pixels of a square made from parameters
    static const unsigned SQUARE_ROW_LENGTH = 48; // pixels per row of its block

    // A raw square of the parameters' background colour; the last pixels of each row beyond
    // the width are left unset.
    explicit UserPicture(const UserPictureParameters* parameters);
    // A copy of length bytes of an encoded picture; no dimensions.
    UserPicture(PICTURE_TYPE type, unsigned char* bytes, unsigned long length);
    ~UserPicture();
    UserPicture(const UserPicture&) = delete;
    UserPicture& operator=(const UserPicture&) = delete;

    PICTURE_TYPE getType() const { return m_type; }
    // The block stays owned by the picture.
    void getData(unsigned char** data, unsigned long* length) const;
    void getMetaData(unsigned int* width, unsigned int* height, unsigned int* rowLength) const;

private:
    PICTURE_TYPE m_type;
    unsigned char* m_data; // C heap
    uint64_t m_dataLength;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_rowLength;
};

} // namespace Models
} // namespace ClientCore
