// test-labels: threads
#include "common/zv_random/zv_random.h"

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The generator's step, written out from Marsaglia's definition.
struct Reference
{
    uint32_t z;
    uint32_t w;
    uint32_t next()
    {
        z = 36969u * (z & 0xFFFFu) + (z >> 16);
        w = 18000u * (w & 0xFFFFu) + (w >> 16);
        return (z << 16) + w;
    }
};

} // namespace

TEST(ZvRandom, GivesTheMultiplyWithCarrySequence)
{
    ZvRandom::setState(1, 1, 255);
    EXPECT_EQ(ZvRandom::generateU32(), 2422818384u);

    ZvRandom::setState(0x12345678u, 0x9ABCDEF0u, 255);
    Reference reference = {0x12345678u, 0x9ABCDEF0u};
    EXPECT_EQ(ZvRandom::generateU32(), reference.next());
    uint64_t high = reference.next();
    EXPECT_EQ(ZvRandom::generateU64(), high << 32 | reference.next());
    EXPECT_EQ(ZvRandom::generateU16(), uint16_t(reference.next()));
    EXPECT_EQ(ZvRandom::generateU8(), uint8_t(reference.next()));
    unsigned char bytes[5];
    ZvRandom::generateBytes(bytes, sizeof(bytes));
    for (unsigned char b : bytes) {
        EXPECT_EQ(b, uint8_t(reference.next()));
    }
}

TEST(ZvRandom, ReseedsWhenTheCounterRunsOut)
{
    // With a counter of 2 the second output is still from the old seeds, the third is not.
    ZvRandom::setState(1, 1, 2);
    Reference reference = {1, 1};
    EXPECT_EQ(ZvRandom::generateU32(), reference.next());
    EXPECT_EQ(ZvRandom::generateU32(), reference.next());
    uint32_t reseeded = ZvRandom::generateU32();
    EXPECT_NE(reseeded, reference.next());
}

TEST(ZvRandom, SharedByThreadsWithoutLosingSteps)
{
    // 160 outputs stay within the 255 before the next reseed, so the threads together must
    // take exactly the first 160 outputs of the sequence, each once.
    const uint32_t start = 0xC0FFEEu;
    const int threads = 4;
    const int perThread = 40;
    ZvRandom::setState(start, start, 255);
    std::vector<std::vector<uint32_t>> taken(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&taken, t] {
            for (int i = 0; i < perThread; ++i) {
                taken[t].push_back(ZvRandom::generateU32());
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::multiset<uint32_t> got;
    for (const auto& list : taken) {
        got.insert(list.begin(), list.end());
    }
    Reference reference = {start, start};
    std::multiset<uint32_t> expected;
    for (int i = 0; i < threads * perThread; ++i) {
        expected.insert(reference.next());
    }
    EXPECT_EQ(got, expected);
}

TEST(ZvRandom, SeedsFromTheKernel)
{
    ZvRandom::initialise();
    std::set<uint32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        seen.insert(ZvRandom::generateU32());
    }
    EXPECT_GT(seen.size(), 990u);
}

TEST(ZvRandomDeathTest, RefusesToRunUnseeded)
{
    ZvRandom::setState(0, 5, 10);
    EXPECT_DEATH(ZvRandom::generateU32(), "seedOne != 0");
    ZvRandom::setState(5, 0, 10);
    EXPECT_DEATH(ZvRandom::generateU32(), "seedTwo != 0");
    ZvRandom::initialise();
}
