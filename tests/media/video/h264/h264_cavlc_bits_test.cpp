// The CAVLC slice data's bit reader against the general reader (bs_rd) it stands in for: the
// same values and the same count of bits left for every field kind, on random data, through the
// end of the data and past it, and handed back and forth between the two at any bit.
#include "media/video/h264/h264_cavlc_bits.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Data of `bytes` random bytes, runs of zero bytes among them (long ue(v) prefixes), followed
// by the 8 zero bytes the reader needs and then bytes that must never be read.
std::vector<unsigned char> randomData(std::mt19937* rng, int bytes)
{
    std::vector<unsigned char> data(static_cast<size_t>(bytes) + 8 + 16, 0);
    for (int i = 0; i < bytes; ++i) {
        data[static_cast<size_t>(i)] = static_cast<unsigned char>((*rng)() % 7 == 0 ? 0 : (*rng)());
    }
    for (size_t i = static_cast<size_t>(bytes) + 8; i < data.size(); ++i) {
        data[i] = 0xA5;
    }
    return data;
}

TEST(H264CavlcBits, ReadsAsTheGeneralReaderThroughAndPastTheEnd)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        int bytes = 1 + static_cast<int>(rng() % 40);
        std::vector<unsigned char> data = randomData(&rng, bytes);
        // A length that ends inside the last byte reads that byte whole, as bs_rd does.
        int length_bits = 8 * bytes - static_cast<int>(rng() % 8);
        bs_rd plain;
        bs_rd_init(&plain, data.data(), length_bits);
        // Start anywhere in the first bytes, by way of a bs_rd at that bit.
        int start = static_cast<int>(rng() % 20);
        for (int i = 0; i < start; ++i) {
            bs_rd_read(&plain, 1);
        }
        h264_cavlc_bits fast = h264_cavlc_bits_from(&plain);
        ASSERT_EQ(bs_rd_bits_left(&plain), h264_cavlc_bits_left(&fast));
        // Until well past the end: the missing bits read as zero on both sides.
        while (bs_rd_bits_left(&plain) > -200) {
            SCOPED_TRACE(testing::Message()
                         << "round " << round << " at " << bs_rd_bits_used(&plain));
            switch (rng() % 4) {
            case 0: {
                int n = 1 + static_cast<int>(rng() % 32);
                ASSERT_EQ(bs_rd_read(&plain, n), h264_cavlc_bits_read(&fast, n)) << n << " bits";
                break;
            }
            case 1: {
                unsigned max = rng() % 2 ? 0xFFFFFFFFu : static_cast<unsigned>(rng() % 64);
                bool plain_bad = false;
                bool fast_bad = false;
                ASSERT_EQ(bs_rd_read_ue_with_error_check(&plain, max, &plain_bad),
                          h264_cavlc_bits_ue(&fast, max, &fast_bad))
                    << "ue max " << max;
                ASSERT_EQ(plain_bad, fast_bad) << "ue max " << max;
                break;
            }
            case 2:
                ASSERT_EQ(bs_rd_read_se(&plain), h264_cavlc_bits_se(&fast)) << "se";
                break;
            default: {
                // Handed to a bs_rd and back, as at the end and start of a slice's data.
                bs_rd handed;
                h264_cavlc_bits_to(&fast, &handed);
                ASSERT_EQ(bs_rd_bits_left(&plain), bs_rd_bits_left(&handed));
                ASSERT_EQ(bs_rd_read(&plain, 17), bs_rd_read(&handed, 17));
                fast = h264_cavlc_bits_from(&handed);
                break;
            }
            }
            ASSERT_EQ(bs_rd_bits_left(&plain), h264_cavlc_bits_left(&fast));
        }
    }
}

// Prefixes of 28 zeros and more leave the cache: every length up to the 32 zeros that give the
// maximum, right at the end of the data too.
TEST(H264CavlcBits, LongExpGolombPrefixes)
{
    for (int zeros = 26; zeros <= 34; ++zeros) {
        for (int tail = 0; tail < 2; ++tail) {
            SCOPED_TRACE(testing::Message() << zeros << " zeros, tail " << tail);
            // zeros, a one, then the suffix 0101... and (tail) nothing after the code.
            std::vector<unsigned char> data(16 + 8, 0);
            int bit = zeros;
            auto set = [&](int at) { data[static_cast<size_t>(at / 8)] |= 0x80 >> (at % 8); };
            set(bit++);
            for (int i = 0; i < zeros && bit < 128; ++i, ++bit) {
                if (i % 2) {
                    set(bit);
                }
            }
            int length_bits = tail ? bit : 128;
            bs_rd plain;
            bs_rd_init(&plain, data.data(), length_bits);
            h264_cavlc_bits fast = h264_cavlc_bits_from(&plain);
            bool plain_bad = false;
            bool fast_bad = false;
            EXPECT_EQ(bs_rd_read_ue_with_error_check(&plain, 0xFFFFFFFFu, &plain_bad),
                      h264_cavlc_bits_ue(&fast, 0xFFFFFFFFu, &fast_bad));
            EXPECT_EQ(plain_bad, fast_bad);
            EXPECT_EQ(bs_rd_bits_left(&plain), h264_cavlc_bits_left(&fast));
        }
    }
}

} // namespace
