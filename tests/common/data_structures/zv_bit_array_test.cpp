#include "common/data_structures/zv_bit_array.h"

#include "common/text_utils/text_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// The array's bytes plus guard bytes after them that must never change.
struct Fixture
{
    explicit Fixture(unsigned bits) : bytes((bits + 7) / 8 + 4, 0xA5), numBits(bits)
    {
        zv_bit_array_init(&ba, bytes.data(), bits);
    }
    bool guardsIntact() const
    {
        for (size_t i = (numBits + 7) / 8; i < bytes.size(); ++i) {
            if (bytes[i] != 0xA5) {
                return false;
            }
        }
        return true;
    }
    std::vector<unsigned char> bytes;
    unsigned numBits;
    zv_bit_array_t ba;
};

TEST(BitArray, AgreesWithAModelAtWordEdges)
{
    std::mt19937 random(7);
    for (unsigned bits : {1u, 7u, 8u, 9u, 10u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 200u}) {
        SCOPED_TRACE(bits);
        Fixture f(bits);
        EXPECT_EQ(f.bytes[(bits + 7) / 8 - 1], 0); // init cleared the last byte
        EXPECT_EQ(zv_bit_array_get_num_bits(&f.ba), bits);
        std::vector<bool> model(bits, false);
        testing::internal::CaptureStdout(); // out-of-range indices print; checked elsewhere
        for (int step = 0; step < 2000; ++step) {
            const unsigned i = random() % (bits + 3);
            const unsigned j = random() % (bits + 3);
            const bool inside = i < bits;
            switch (random() % 6) {
            case 0:
                zv_bit_array_set(&f.ba, i);
                if (inside) {
                    model[i] = true;
                }
                break;
            case 1:
                zv_bit_array_clear(&f.ba, i);
                if (inside) {
                    model[i] = false;
                }
                break;
            case 2:
                ASSERT_EQ(zv_bit_array_check(&f.ba, i), inside && model[i]);
                break;
            case 3:
                ASSERT_EQ(zv_bit_array_check_and_clear(&f.ba, i), inside && model[i]);
                if (inside) {
                    model[i] = false;
                }
                break;
            case 4: {
                bool any = false;
                for (unsigned k = i; k <= j && k < bits; ++k) {
                    any = any || model[k];
                }
                ASSERT_EQ(zv_bit_array_check_any(&f.ba, i, j), any) << i << ".." << j;
                break;
            }
            default:
                if (random() % 4 == 0) { // clearing ranges less often keeps bits around
                    zv_bit_array_clear_any(&f.ba, i, j);
                    for (unsigned k = i; k <= j && k < bits; ++k) {
                        model[k] = false;
                    }
                }
                break;
            }
            bool anyInModel = false;
            for (bool b : model) {
                anyInModel = anyInModel || b;
            }
            ASSERT_EQ(zv_bit_array_check_any(&f.ba), anyInModel);
            ASSERT_TRUE(f.guardsIntact());
        }
        testing::internal::GetCapturedStdout();
    }
}

TEST(BitArray, SpareBitsOfTheLastByteAreIgnored)
{
    Fixture f(10);
    f.bytes[1] = 0xFC; // only spare bits 10..15
    EXPECT_FALSE(zv_bit_array_check_any(&f.ba));
    EXPECT_FALSE(zv_bit_array_check_any(&f.ba, 3, 100));
    f.bytes[1] |= 0x02; // bit 9
    EXPECT_TRUE(zv_bit_array_check_any(&f.ba, 3, 100));
    EXPECT_FALSE(zv_bit_array_check_any(&f.ba, 3, 8));
    EXPECT_FALSE(zv_bit_array_check_any(&f.ba, 5, 4)); // empty range
    zv_bit_array_clear_all(&f.ba);
    EXPECT_EQ(f.bytes[1], 0);
    EXPECT_TRUE(f.guardsIntact());
}

TEST(BitArray, OutOfRangeIsReportedAndIgnored)
{
    struct Case
    {
        std::function<void(zv_bit_array_t*)> call;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {[](zv_bit_array_t* ba) { zv_bit_array_set(ba, 10); },
         "zv_bit_array: trying to set bit 10 in bit array length 10\n"},
        {[](zv_bit_array_t* ba) { zv_bit_array_clear(ba, 11); },
         "zv_bit_array: trying to clear bit 11 in bit array length 10\n"},
        {[](zv_bit_array_t* ba) { EXPECT_FALSE(zv_bit_array_check(ba, 4000000000u)); },
         "zv_bit_array: trying to check bit 4000000000 in bit array length 10\n"},
        {[](zv_bit_array_t* ba) { EXPECT_FALSE(zv_bit_array_check_and_clear(ba, 10)); },
         "zv_bit_array: trying to check and clear bit 10 in bit array length 10\n"},
        {[](zv_bit_array_t* ba) { EXPECT_FALSE(zv_bit_array_check_any(ba, 10, 20)); },
         "zv_bit_array: trying to check any bits starting at 10 in bit array length 10\n"},
        {[](zv_bit_array_t* ba) { zv_bit_array_clear_any(ba, 12, 1); },
         "zv_bit_array: trying to clear any bits starting at 12 in bit array length 10\n"},
    };
    for (const Case& c : cases) {
        Fixture f(10);
        zv_bit_array_set(&f.ba, 9);
        testing::internal::CaptureStdout();
        c.call(&f.ba);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(f.bytes[0], 0);
        EXPECT_EQ(f.bytes[1], 0x02);
        EXPECT_TRUE(f.guardsIntact());
    }
}

TEST(BitArray, PrintsBitZeroFirst)
{
    Fixture f(10);
    for (unsigned i : {0u, 3u, 9u}) {
        zv_bit_array_set(&f.ba, i);
    }
    testing::internal::CaptureStdout();
    zv_bit_array_print_bits(&f.ba);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1001000001\n");
    char text[8];
    TextBuffer<char> buffer(text, sizeof text);
    zv_bit_array_print_bits(&buffer, &f.ba);
    EXPECT_STREQ(text, "1001000");
    EXPECT_EQ(buffer.getRequestedLength(), 10u);
}

TEST(BitArrayDeathTest, NoBitsEndsTheProcess)
{
    unsigned char byte = 0;
    zv_bit_array_t ba;
    EXPECT_DEATH(zv_bit_array_init(&ba, &byte, 0), "num_bits");
    zv_bit_array_t empty = {&byte, 0};
    EXPECT_DEATH(zv_bit_array_check_any(&empty), "ba->num_bits");
}

} // namespace
