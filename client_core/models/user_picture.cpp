#include "client_core/models/user_picture.h"

#include <cstdlib>
#include <cstring>

namespace ClientCore {
namespace Models {

UserPicture::UserPicture(const UserPictureParameters* parameters)
    : m_type(PICTURE_TYPE_RAW), m_data(nullptr), m_dataLength(0), m_width(SQUARE_SIZE),
      m_height(SQUARE_SIZE), m_rowLength(SQUARE_ROW_LENGTH)
{
    const unsigned long length = 4ul * SQUARE_ROW_LENGTH * SQUARE_SIZE;
    m_data = static_cast<unsigned char*>(std::malloc(length));
    if (!m_data) {
        m_width = m_height = m_rowLength = 0;
        return;
    }
    m_dataLength = length;
    for (unsigned row = 0; row < SQUARE_SIZE; ++row) {
        unsigned char* line = m_data + 4ul * SQUARE_ROW_LENGTH * row;
        for (unsigned column = 0; column < SQUARE_SIZE; ++column)
            std::memcpy(line + 4 * column, &parameters->backgroundColour, 4);
    }
}

UserPicture::UserPicture(PICTURE_TYPE type, unsigned char* bytes, unsigned long length)
    : m_type(type), m_data(nullptr), m_dataLength(0), m_width(0), m_height(0), m_rowLength(0)
{
    // malloc(0) may give null; one byte keeps "no block" meaning "out of memory".
    m_data = static_cast<unsigned char*>(std::malloc(length ? length : 1));
    if (!m_data)
        return;
    if (length)
        std::memcpy(m_data, bytes, length);
    m_dataLength = length;
}

UserPicture::~UserPicture()
{
    std::free(m_data);
}

void UserPicture::getData(unsigned char** data, unsigned long* length) const
{
    *data = m_data;
    *length = static_cast<unsigned long>(m_dataLength);
}

void UserPicture::getMetaData(unsigned int* width, unsigned int* height,
                              unsigned int* rowLength) const
{
    *width = m_width;
    *height = m_height;
    *rowLength = m_rowLength;
}

} // namespace Models
} // namespace ClientCore
