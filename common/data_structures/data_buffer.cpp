#include "common/data_structures/data_buffer.h"

#include <assert.h>

#include <cstring>

DataBuffer::DataBuffer(unsigned char* buffer, unsigned size, unsigned used)
    : m_buffer(buffer), m_size(size), m_used(used), m_seen(0), m_readPosition(0)
{
    if (used > size) {
        __assert_fail("dataSize <= buffer_size", __FILE__, __LINE__, __func__);
    }
}

void DataBuffer::reset()
{
    m_used = 0;
    m_seen = 0;
    m_readPosition = 0;
}

bool DataBuffer::reserve(unsigned n, unsigned char** at)
{
    // 64-bit sums: a huge n must neither wrap the seen count back to "not truncated" nor
    // make an oversized write look as if it fitted.
    const uint64_t seen = uint64_t(m_seen) + n;
    m_seen = seen > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seen);
    if (uint64_t(m_used) + n > m_size) {
        return false;
    }
    *at = m_buffer + m_used;
    m_used += n;
    return true;
}

bool DataBuffer::writeBigEndian(uint64_t value, unsigned n)
{
    unsigned char* at = nullptr;
    if (reserve(n, &at)) {
        for (unsigned i = n; i-- > 0; value >>= 8) {
            at[i] = static_cast<unsigned char>(value);
        }
    }
    return m_used >= m_seen;
}

bool DataBuffer::writeUint8(uint8_t value)
{
    return writeBigEndian(value, 1);
}

bool DataBuffer::writeUint16(uint16_t value)
{
    return writeBigEndian(value, 2);
}

bool DataBuffer::writeUint32(uint32_t value)
{
    return writeBigEndian(value, 4);
}

bool DataBuffer::writeUint64(uint64_t value)
{
    return writeBigEndian(value, 8);
}

bool DataBuffer::writeBytes(const unsigned char* data, unsigned n)
{
    unsigned char* at = nullptr;
    if (reserve(n, &at) && n > 0) {
        memcpy(at, data, n);
    }
    return m_used >= m_seen;
}

bool DataBuffer::writeData(const unsigned char* data, unsigned n)
{
    return writeBytes(data, n);
}

bool DataBuffer::writeSkip(unsigned n)
{
    unsigned char* at = nullptr;
    reserve(n, &at);
    return m_used >= m_seen;
}

bool DataBuffer::take(unsigned n, const unsigned char** at)
{
    if (uint64_t(m_readPosition) + n > m_used) {
        return false;
    }
    *at = m_buffer + m_readPosition;
    m_readPosition += n;
    return true;
}

template <typename T> bool DataBuffer::readBigEndian(T* value)
{
    const unsigned char* at = nullptr;
    if (!take(sizeof(T), &at)) {
        return false;
    }
    uint64_t v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) {
        v = (v << 8) | at[i];
    }
    *value = static_cast<T>(v);
    return true;
}

bool DataBuffer::readUint8(uint8_t* out)
{
    return readBigEndian(out);
}

bool DataBuffer::readUint16(uint16_t* out)
{
    return readBigEndian(out);
}

bool DataBuffer::readUint32(uint32_t* out)
{
    return readBigEndian(out);
}

bool DataBuffer::readUint64(uint64_t* out)
{
    return readBigEndian(out);
}

bool DataBuffer::readBytes(unsigned char** out, unsigned n)
{
    const unsigned char* at = nullptr;
    if (!take(n, &at)) {
        return false;
    }
    *out = const_cast<unsigned char*>(at);
    return true;
}

bool DataBuffer::readData(unsigned char* dst, unsigned n)
{
    const unsigned char* at = nullptr;
    if (!take(n, &at)) {
        return false;
    }
    if (n > 0) {
        memcpy(dst, at, n);
    }
    return true;
}

bool DataBuffer::readSkip(unsigned n)
{
    const unsigned char* at = nullptr;
    return take(n, &at);
}
