#include "common/data_structures/data_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

TEST(DataBuffer, WriteThatDoesNotFitIsCountedNotPerformed)
{
    unsigned char bytes[5] = {9, 9, 9, 9, 9};
    DataBuffer buffer(bytes, sizeof bytes, 0);
    struct Step
    {
        const char* title;
        bool (*write)(DataBuffer&);
        bool result;
        unsigned used;
        unsigned seen;
    };
    const std::vector<Step> steps = {
        {"uint32 fits", [](DataBuffer& b) { return b.writeUint32(0x01020304); }, true, 4, 4},
        {"uint16 does not", [](DataBuffer& b) { return b.writeUint16(0xAAAA); }, false, 4, 6},
        {"uint8 fits, message already cut", [](DataBuffer& b) { return b.writeUint8(0x05); }, false,
         5, 7},
        {"empty write still false", [](DataBuffer& b) { return b.writeBytes(nullptr, 0); }, false,
         5, 7},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.title);
        EXPECT_EQ(s.write(buffer), s.result);
        EXPECT_EQ(buffer.getUsed(), s.used);
        EXPECT_EQ(buffer.getSeen(), s.seen);
        EXPECT_TRUE(buffer.getUsed() <= sizeof bytes);
    }
    EXPECT_TRUE(buffer.truncated());
    EXPECT_EQ(buffer.getFree(), 0u);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 5),
              (std::vector<unsigned char>{1, 2, 3, 4, 5}));

    buffer.reset();
    EXPECT_FALSE(buffer.truncated());
    EXPECT_EQ(buffer.getUsed() + buffer.getSeen() + buffer.getReadPosition(), 0u);
    EXPECT_TRUE(buffer.writeUint8(7));
}

TEST(DataBuffer, HugeSizesNeitherWrapNorWrite)
{
    unsigned char bytes[8] = {};
    DataBuffer buffer(bytes, sizeof bytes, 0);
    EXPECT_TRUE(buffer.writeUint8(1));
    EXPECT_FALSE(buffer.writeSkip(UINT_MAX));
    EXPECT_FALSE(buffer.writeBytes(bytes, UINT_MAX));
    EXPECT_EQ(buffer.getUsed(), 1u);
    EXPECT_EQ(buffer.getSeen(), UINT_MAX); // saturated, still truncated
    EXPECT_TRUE(buffer.truncated());

    DataBuffer reader(bytes, sizeof bytes, sizeof bytes);
    EXPECT_TRUE(reader.readSkip(2));
    unsigned char* at = nullptr;
    EXPECT_FALSE(reader.readBytes(&at, UINT_MAX));
    EXPECT_FALSE(reader.readSkip(UINT_MAX - 1));
    EXPECT_EQ(reader.getReadPosition(), 2u);
}

// One message holding every field kind, with its exact wire bytes.
void writeMessage(DataBuffer& out)
{
    const unsigned char raw[3] = {0xA1, 0xA2, 0xA3};
    out.writeUint8(0x81);
    out.writeUint16(0x0102);
    out.writeUint32(0x03040506);
    out.writeUint64(0x0708090A0B0C0D0EULL);
    out.writeBytes(raw, 2);
    out.writeSkip(1);
    out.writeData(raw + 2, 1);
}

const std::vector<unsigned char> MESSAGE_BYTES = {0x81, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                                  0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                                                  0x0E, 0xA1, 0xA2, 0xEE, 0xA3};

// Reads the message back; returns how many fields were read.
int readMessage(DataBuffer& in)
{
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    unsigned char* raw = nullptr;
    unsigned char last = 0;
    int fields = 0;
    const unsigned before = in.getReadPosition();
    if (!in.readUint8(&u8)) {
        return fields;
    }
    EXPECT_EQ(u8, 0x81);
    ++fields;
    if (!in.readUint16(&u16)) {
        return fields;
    }
    EXPECT_EQ(u16, 0x0102);
    ++fields;
    if (!in.readUint32(&u32)) {
        return fields;
    }
    EXPECT_EQ(u32, 0x03040506u);
    ++fields;
    if (!in.readUint64(&u64)) {
        return fields;
    }
    EXPECT_EQ(u64, 0x0708090A0B0C0D0EULL);
    ++fields;
    if (!in.readBytes(&raw, 2)) {
        return fields;
    }
    EXPECT_EQ(raw, in.getBuffer() + before + 15); // a pointer into the buffer, not a copy
    ++fields;
    if (!in.readSkip(1)) {
        return fields;
    }
    ++fields;
    if (!in.readData(&last, 1)) {
        return fields;
    }
    EXPECT_EQ(last, 0xA3);
    return ++fields;
}

TEST(DataBuffer, RoundTripBigEndian)
{
    std::vector<unsigned char> bytes(MESSAGE_BYTES.size(), 0xEE);
    DataBuffer out(bytes.data(), bytes.size(), 0);
    writeMessage(out);
    EXPECT_FALSE(out.truncated());
    EXPECT_EQ(out.getUsed(), MESSAGE_BYTES.size());
    EXPECT_EQ(bytes, MESSAGE_BYTES); // the skipped byte keeps its old content

    DataBuffer in(bytes.data(), bytes.size(), bytes.size());
    EXPECT_EQ(readMessage(in), 7);
    EXPECT_EQ(in.getReadPosition(), bytes.size());
}

TEST(DataBuffer, EveryTruncatedPrefix)
{
    // Field ends: a prefix shorter than a field's end stops the read at that field, with the
    // read position left at the field's start.
    const std::vector<unsigned> fieldEnds = {1, 3, 7, 15, 17, 18, 19};
    for (unsigned length = 0; length < MESSAGE_BYTES.size(); ++length) {
        SCOPED_TRACE(length);
        // Written into a buffer of that size: cut, and the seen count tells the full size.
        std::vector<unsigned char> small(length + 1);
        DataBuffer out(small.data(), length, 0);
        writeMessage(out);
        EXPECT_TRUE(out.truncated());
        EXPECT_EQ(out.getSeen(), MESSAGE_BYTES.size());
        EXPECT_LE(out.getUsed(), length);

        // Read from an exact-size copy, so that any over-read is caught.
        std::vector<unsigned char> prefix(MESSAGE_BYTES.begin(), MESSAGE_BYTES.begin() + length);
        DataBuffer in(prefix.data(), length, length);
        const int fields = readMessage(in);
        unsigned expectedFields = 0;
        while (fieldEnds[expectedFields] <= length) {
            ++expectedFields;
        }
        EXPECT_EQ(fields, static_cast<int>(expectedFields));
        EXPECT_EQ(in.getReadPosition(), expectedFields == 0 ? 0u : fieldEnds[expectedFields - 1]);
    }
}

TEST(DataBufferDeathTest, UsedAboveSizeEndsTheProcess)
{
    unsigned char bytes[4];
    EXPECT_DEATH(DataBuffer(bytes, 4, 5), "dataSize <= buffer_size");
}

} // namespace
