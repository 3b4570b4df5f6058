// DataBuffer: writes and reads messages of bytes in network byte order (big-endian) over a
// buffer that the caller owns.
//
// How to use, writing:
// 1. unsigned char bytes[548]; DataBuffer out(bytes, sizeof bytes, 0);
// 2. out.writeUint16(...); out.writeBytes(...); ... A write that does not fit is not performed
//    (all or nothing) but is still counted.
// 3. When the message is complete, out.truncated() says whether anything was left out and
//    out.getSeen() how many bytes the whole message needed; send getUsed() bytes otherwise.
// How to use, reading:
// 1. DataBuffer in(packet, packetLength, packetLength);
// 2. in.readUint16(&type) ... each read fails, changing nothing, when fewer bytes remain than
//    it asks for.
// A DataBuffer has no lock; one thread uses it at a time.
#pragma once

#include <cstdint>

class DataBuffer
{
public:
    // buffer holds size bytes, of which the first `used` are data to be read. A used length
    // above size ends the process.
    DataBuffer(unsigned char* buffer, unsigned size, unsigned used);

    // Forgets the data: used, seen and read position become 0.
    void reset();

    unsigned getFree() const { return m_size - m_used; }
    unsigned getUsed() const { return m_used; }
    // Bytes that writes asked for since construction or reset, written or not (saturates at
    // the largest unsigned value).
    unsigned getSeen() const { return m_seen; }
    bool truncated() const { return m_used < m_seen; }
    unsigned getReadPosition() const { return m_readPosition; }
    unsigned char* getBuffer() const { return m_buffer; }

    // Each write returns false from the first write that did not fit onwards.
    bool writeUint8(uint8_t value);
    bool writeUint16(uint16_t value);
    bool writeUint32(uint32_t value);
    bool writeUint64(uint64_t value);
    bool writeBytes(const unsigned char* data, unsigned n);
    bool writeData(const unsigned char* data, unsigned n);
    // Advances over n bytes without writing them (they keep their previous content).
    bool writeSkip(unsigned n);

    bool readUint8(uint8_t* out);
    bool readUint16(uint16_t* out);
    bool readUint32(uint32_t* out);
    bool readUint64(uint64_t* out);
    // Points *out into the buffer instead of copying.
    bool readBytes(unsigned char** out, unsigned n);
    bool readData(unsigned char* dst, unsigned n);
    bool readSkip(unsigned n);

private:
    // Counts n more bytes asked for; true (and the position to write at) when they fit.
    bool reserve(unsigned n, unsigned char** at);
    // True (and the position to read from, now passed) when n more bytes can be read.
    bool take(unsigned n, const unsigned char** at);
    bool writeBigEndian(uint64_t value, unsigned n);
    template <typename T> bool readBigEndian(T* value);

    unsigned char* m_buffer;
    uint32_t m_size;
    uint32_t m_used;
    uint32_t m_seen;
    uint32_t m_readPosition;
};
