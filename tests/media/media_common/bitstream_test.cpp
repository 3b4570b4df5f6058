// The bit writer and reader: Exp-Golomb codes, alignment, flushing, removing bytes from the
// front, the limits of ue(v) reads and reading past the end of the data.
#include "media/media_common/bitstream/bitstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The first `bits` bits of the buffer as '0' and '1'.
std::string bitString(const unsigned char* buffer, int bits)
{
    std::string out;
    for (int i = 0; i < bits; ++i) {
        out += ((buffer[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    }
    return out;
}

struct GolombCase
{
    const char* title;
    bool is_signed;
    int value;
    std::string bits;
};

TEST(Bitstream, ExpGolombCodesMatchTheStandardTable)
{
    const std::string fifteen_zeros(15, '0');
    const GolombCase cases[] = {
        {"ue 0", false, 0, "1"},
        {"ue 1", false, 1, "010"},
        {"ue 2", false, 2, "011"},
        {"ue 3", false, 3, "00100"},
        {"ue 7", false, 7, "0001000"},
        {"ue 65534, a 31-bit code", false, 65534, fifteen_zeros + std::string(16, '1')},
        {"ue 65535, a 33-bit code", false, 65535,
         std::string(16, '0') + "1" + std::string(16, '0')},
        {"se 0", true, 0, "1"},
        {"se 1", true, 1, "010"},
        {"se -1", true, -1, "011"},
        {"se 2", true, 2, "00100"},
        {"se -2", true, -2, "00101"},
        {"se 32767, a 31-bit code", true, 32767, fifteen_zeros + std::string(15, '1') + "0"},
        {"se -32767, a 31-bit code", true, -32767, fifteen_zeros + std::string(16, '1')},
    };
    for (const GolombCase& c : cases) {
        SCOPED_TRACE(c.title);
        unsigned char buffer[16] = {};
        bs_wr w;
        bs_wr_init(&w, buffer, sizeof buffer);
        if (c.is_signed) {
            bs_wr_write_se(&w, c.value);
        } else {
            bs_wr_write_ue(&w, static_cast<unsigned>(c.value));
        }
        ASSERT_EQ(static_cast<int>(c.bits.size()), bs_wr_num_bits(&w));
        bs_wr_flush(&w);
        EXPECT_EQ(c.bits, bitString(buffer, bs_wr_num_bits(&w)));

        bs_rd r;
        bs_rd_init(&r, buffer, bs_wr_num_bits(&w));
        if (c.is_signed) {
            EXPECT_EQ(c.value, bs_rd_read_se(&r));
        } else {
            EXPECT_EQ(static_cast<unsigned>(c.value), bs_rd_read_ue(&r, 0xFFFFFFFFu));
        }
        EXPECT_EQ(0, bs_rd_bits_left(&r));
    }
}

TEST(Bitstream, AlignmentFlushAndRemovingBytes)
{
    unsigned char buffer[16] = {};
    bs_wr w;
    bs_wr_init(&w, buffer, sizeof buffer);
    bs_wr_write(&w, 0, 7);
    bs_wr_byte_align(&w, 1);
    EXPECT_EQ(8, bs_wr_num_bits(&w));
    bs_wr_write(&w, 0x5, 3);
    bs_wr_byte_align(&w, 0);
    bs_wr_flush(&w);
    EXPECT_EQ(0x01, buffer[0]);
    EXPECT_EQ(0xA0, buffer[1]);

    // 40 bits: one word stored, the last 8 bits pending until a flush puts them on top of the
    // next word; a flush is repeatable and writing goes on after it.
    std::fill(buffer, buffer + sizeof buffer, 0xEE);
    bs_wr_init(&w, buffer, sizeof buffer);
    bs_wr_write(&w, 0x01020304, 32);
    bs_wr_write(&w, 0xAB, 8);
    EXPECT_EQ(40, bs_wr_num_bits(&w));
    EXPECT_EQ(4, w.buf_used);
    EXPECT_EQ(0xEE, buffer[4]);
    bs_wr_flush(&w);
    bs_wr_flush(&w);
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4, 0xAB, 0, 0, 0}),
              std::vector<unsigned char>(buffer, buffer + 8));
    bs_wr_write(&w, 0xCD, 8);
    EXPECT_EQ(16 * 8, bs_wr_flush(&w));
    EXPECT_EQ(0xCD, buffer[5]);

    // A flush whose word would not fit stops the process (the buffers are the caller's own).
    EXPECT_DEATH(
        {
            unsigned char four[4];
            bs_wr small;
            bs_wr_init(&small, four, sizeof four);
            bs_wr_write(&small, 0x01020304, 32);
            bs_wr_flush(&small);
            bs_wr_write(&small, 1, 1);
            bs_wr_flush(&small);
        },
        "");

    // Removing more than the stored bytes takes the oldest pending bits.
    bs_wr_init(&w, buffer, sizeof buffer);
    bs_wr_write(&w, 0xDEADBEEF, 32);
    bs_wr_write(&w, 0xABCDE, 20);
    bs_wr_remove_bytes_from_start(&w, 6);
    EXPECT_EQ(4, bs_wr_num_bits(&w));
    bs_wr_write(&w, 0xF, 4);
    bs_wr_flush(&w);
    EXPECT_EQ(0xEF, buffer[0]);

    // Removing fewer keeps the rest in order.
    bs_wr_init(&w, buffer, sizeof buffer);
    bs_wr_write(&w, 0x11223344, 32);
    bs_wr_write(&w, 0x55667788, 32);
    bs_wr_write(&w, 0x9, 4);
    bs_wr_remove_bytes_from_start(&w, 2);
    EXPECT_EQ(6 * 8 + 4, bs_wr_num_bits(&w));
    bs_wr_flush(&w);
    EXPECT_EQ((std::vector<unsigned char>{0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x90}),
              std::vector<unsigned char>(buffer, buffer + 7));
}

TEST(Bitstream, ReaderLimitsAndEnd)
{
    // Code number 40 is 00000101001; max 31 gives 31 and the flag, which stays set.
    unsigned char code40[8] = {0x05, 0x20, 0, 0, 0, 0, 0, 0};
    bs_rd r;
    bs_rd_init(&r, code40, 64);
    bool error = false;
    EXPECT_EQ(31u, bs_rd_read_ue_with_error_check(&r, 31, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(11, bs_rd_bits_used(&r));
    unsigned char code0[8] = {0x80};
    bs_rd_init(&r, code0, 64);
    EXPECT_EQ(0u, bs_rd_read_ue_with_error_check(&r, 31, &error));
    EXPECT_TRUE(error); // never cleared
    bs_rd_init(&r, code40, 64);
    EXPECT_EQ(31u, bs_rd_read_ue(&r, 31));
    bs_rd_init(&r, code40, 64);
    error = false;
    EXPECT_EQ(40u, bs_rd_read_ue_with_error_check(&r, 40, &error));
    EXPECT_FALSE(error);

    // Alignment after 3 bits consumes 5 more.
    bs_rd_init(&r, code40, 64);
    bs_rd_read(&r, 3);
    bs_rd_align(&r, 8);
    EXPECT_EQ(8, bs_rd_bits_used(&r));
    EXPECT_EQ(0x20u, bs_rd_read(&r, 8));

    // An exactly sized heap buffer of 2 bytes: the reader never loads past it, reads zeros
    // beyond, and the bits left go negative.
    std::unique_ptr<unsigned char[]> two(new unsigned char[2]);
    two[0] = 0xA5;
    two[1] = 0x5A;
    bs_rd_init(&r, two.get(), 16);
    EXPECT_EQ(16, bs_rd_bits_left(&r));
    EXPECT_EQ(0xA55A0000u, bs_rd_read(&r, 32));
    EXPECT_EQ(-16, bs_rd_bits_left(&r));
    EXPECT_EQ(0u, bs_rd_read(&r, 32));
    EXPECT_EQ(0u, bs_rd_read(&r, 32));
    EXPECT_EQ(-80, bs_rd_bits_left(&r));

    // A prefix of 32 zero bits gives the limit and consumes only those bits.
    bs_rd_init(&r, two.get(), 16);
    bs_rd_read(&r, 16);
    bool long_code = false;
    EXPECT_EQ(77u, bs_rd_read_ue_with_error_check(&r, 77, &long_code));
    EXPECT_TRUE(long_code);
    EXPECT_EQ(48, bs_rd_bits_used(&r));
    EXPECT_EQ(9u, bs_rd_read_ue(&r, 9));

    // A 12-bit reader over one and a half bytes reads the half byte's neighbours as data.
    bs_rd_init(&r, two.get(), 12);
    EXPECT_EQ(0xA55u, bs_rd_read(&r, 12));
    EXPECT_EQ(0, bs_rd_bits_left(&r));
}

TEST(Bitstream, RandomFieldsRoundTrip)
{
    std::mt19937 random(52);
    struct Field
    {
        int kind; // 0 bits, 1 ue, 2 se
        int width;
        int64_t value;
    };
    std::vector<Field> fields;
    for (int i = 0; i < 3000; ++i) {
        int kind = static_cast<int>(random() % 3);
        int width = 1 + static_cast<int>(random() % 32);
        int64_t value = 0;
        if (kind == 0) {
            value = random() & (width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1));
        } else if (kind == 1) {
            value = random() % 70000;
        } else {
            value = static_cast<int>(random() % 70001) - 35000;
        }
        fields.push_back({kind, width, value});
    }
    std::vector<unsigned char> buffer(3000 * 8 + 8);
    bs_wr w;
    bs_wr_init(&w, buffer.data(), static_cast<int>(buffer.size()));
    for (const Field& f : fields) {
        if (f.kind == 0) {
            bs_wr_write(&w, static_cast<unsigned>(f.value), f.width);
        } else if (f.kind == 1) {
            bs_wr_write_ue(&w, static_cast<unsigned>(f.value));
        } else {
            bs_wr_write_se(&w, static_cast<int>(f.value));
        }
    }
    bs_wr_flush(&w);
    bs_rd r;
    bs_rd_init(&r, buffer.data(), bs_wr_num_bits(&w));
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        int64_t got = f.kind == 0   ? int64_t(bs_rd_read(&r, f.width))
                      : f.kind == 1 ? int64_t(bs_rd_read_ue(&r, 0xFFFFFFFFu))
                                    : int64_t(bs_rd_read_se(&r));
        ASSERT_EQ(f.value, got) << "field " << i;
    }
    EXPECT_EQ(0, bs_rd_bits_left(&r));
}

} // namespace
