#include "media/media_common/include/zv_generic_cache.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// How often each block's data was destroyed, by the id at the start of its data.
std::map<int, int> g_destroyed;

struct Payload
{
    int id;
    char text[12];
};

void destroyPayload(void* data)
{
    Payload payload;
    std::memcpy(&payload, data, sizeof payload);
    g_destroyed[payload.id]++;
}

generic_cache_block* makeBlock(const std::string& key, int id, const char* text = "")
{
    Payload payload = {};
    payload.id = id;
    std::strncpy(payload.text, text, sizeof payload.text - 1);
    return generic_cache_create_block(
        reinterpret_cast<unsigned char*>(const_cast<char*>(key.data())),
        static_cast<int>(key.size()), reinterpret_cast<unsigned char*>(&payload), sizeof payload,
        destroyPayload, 0);
}

// Adds a block and drops the caller's reference: the cache holds the only one.
void addOnly(generic_cache* cache, const std::string& key, int id, unsigned hash)
{
    generic_cache_block* block = makeBlock(key, id);
    generic_cache_add(cache, block, hash);
    generic_cache_destroy_block(block);
}

// The id of the cached block of key, or -1.
int find(generic_cache* cache, const std::string& key, unsigned hash)
{
    generic_cache_block* block = generic_cache_lookup(
        cache, hash, reinterpret_cast<unsigned char*>(const_cast<char*>(key.data())),
        static_cast<int>(key.size()));
    if (!block) {
        return -1;
    }
    Payload payload;
    std::memcpy(&payload, block->data, sizeof payload);
    generic_cache_destroy_block(block);
    return payload.id;
}

void advanceMs(unsigned ms)
{
    media_clock_asynchronous_mode_advance(get_default_media_clock(), ms * 1000ull);
}

class GenericCache : public testing::Test
{
protected:
    void SetUp() override
    {
        zv_media_environment_init(-1);
        ASSERT_TRUE(media_clock_asynchronous_mode(get_default_media_clock()));
        g_destroyed.clear();
    }
};

const unsigned long long BIG_BUDGET = 1 << 30;
const unsigned LONG_AGE_MS = 1000000;

TEST_F(GenericCache, OneWaySlotsReplaceTheirEntryOnEveryAdd)
{
    generic_cache* cache = generic_cache_create("one way", 2, 0, BIG_BUDGET, LONG_AGE_MS);
    addOnly(cache, "first", 1, 1);
    addOnly(cache, "second", 2, 5); // slot 1 as well
    EXPECT_EQ(1, g_destroyed[1]) << "the replaced block died with the cache's reference";
    EXPECT_EQ(-1, find(cache, "first", 1));
    EXPECT_EQ(2, find(cache, "second", 5));
    addOnly(cache, "third", 3, 2); // slot 2: a slot of its own
    EXPECT_EQ(2, find(cache, "second", 5));
    EXPECT_EQ(2u, cache->used.load());
    EXPECT_EQ(2u * (64 + 16 + 16), cache->bytes_allocated.load());
    generic_cache_destroy(cache);
    EXPECT_EQ(1, g_destroyed[2]);
    EXPECT_EQ(1, g_destroyed[3]);
}

TEST_F(GenericCache, EqualHashesAreToldApartByTheirKeys)
{
    generic_cache* cache = generic_cache_create("equal hashes", 0, 1, BIG_BUDGET, LONG_AGE_MS);
    const unsigned hash = 0x1234;
    addOnly(cache, "alpha", 1, hash);
    addOnly(cache, "beta", 2, hash);
    EXPECT_EQ(2u, cache->used.load());
    EXPECT_EQ(2, find(cache, "beta", hash));
    EXPECT_EQ(1u, cache->collisions.load()) << "alpha was probed first";
    EXPECT_EQ(1, find(cache, "alpha", hash));
    EXPECT_EQ(-1, find(cache, "gamma", hash));
    EXPECT_EQ(3u, cache->collisions.load());
    EXPECT_EQ(2u, cache->hits.load());
    EXPECT_EQ(3u, cache->lookups.load());

    generic_cache_output_stats(cache);
    EXPECT_EQ(0u, cache->lookups.load());
    EXPECT_EQ(0u, cache->hits.load());
    EXPECT_EQ(0u, cache->collisions.load());
    EXPECT_EQ(2u, cache->used.load()) << "entries held are not statistics";
    generic_cache_destroy(cache);
}

TEST_F(GenericCache, AddingACachedKeyKeepsTheOldBlock)
{
    generic_cache* cache = generic_cache_create("keep", 3, 2, BIG_BUDGET, LONG_AGE_MS);
    addOnly(cache, "key", 1, 77);
    generic_cache_block* newer = makeBlock("key", 2);
    generic_cache_add(cache, newer, 77);
    EXPECT_EQ(1, newer->reference_count.load()) << "the cache took no reference";
    EXPECT_EQ(1u, cache->used.load());
    EXPECT_EQ(1, find(cache, "key", 77));
    generic_cache_destroy_block(newer);
    EXPECT_EQ(1, g_destroyed[2]);
    EXPECT_EQ(0, g_destroyed[1]);

    generic_cache_enable(cache, 0);
    EXPECT_EQ(-1, find(cache, "key", 77)) << "disabled";
    addOnly(cache, "other", 3, 78);
    EXPECT_EQ(1, g_destroyed[3]) << "a disabled cache takes nothing";
    generic_cache_enable(cache, 1);
    EXPECT_EQ(1, find(cache, "key", 77));
    generic_cache_destroy(cache);
}

TEST_F(GenericCache, OverBudgetLookupsEvictTheOldestEntryOfTheNextSlot)
{
    // Two slots of two ways; each block counts 96 bytes, the budget holds two.
    generic_cache* cache = generic_cache_create("budget", 1, 1, 200, LONG_AGE_MS);
    addOnly(cache, "s0 old", 1, 0);
    advanceMs(10);
    addOnly(cache, "s1 old", 2, 1);
    advanceMs(10);
    addOnly(cache, "s0 new", 3, 2);
    advanceMs(10);
    addOnly(cache, "s1 new", 4, 3);
    EXPECT_EQ(4u * 96, cache->bytes_allocated.load());

    EXPECT_EQ(-1, find(cache, "missing", 9));
    EXPECT_EQ(1, g_destroyed[1]) << "slot 0's least recently used entry, though fresh";
    EXPECT_EQ(0, g_destroyed[2]);
    EXPECT_EQ(-1, find(cache, "missing", 9));
    EXPECT_EQ(1, g_destroyed[2]) << "then slot 1's";
    EXPECT_EQ(2u * 96, cache->bytes_allocated.load());
    EXPECT_EQ(3, find(cache, "s0 new", 2)) << "within the budget nothing more goes";
    EXPECT_EQ(4, find(cache, "s1 new", 3));
    EXPECT_EQ(2u, cache->stale_deleted.load());
    generic_cache_destroy(cache);
}

TEST_F(GenericCache, PeriodicTasksDeleteOnlyEntriesOlderThanTheMaximumAge)
{
    const unsigned maxAge = 1000;
    generic_cache* cache = generic_cache_create("ages", 2, 2, BIG_BUDGET, maxAge);
    for (int id = 0; id < 12; ++id) {
        addOnly(cache, "key " + std::to_string(id), id, static_cast<unsigned>(id * 7));
    }
    generic_cache_periodic_tasks(cache, 100);
    for (int step = 0; step < 10; ++step) {
        advanceMs(100);
        generic_cache_periodic_tasks(cache, 100);
    }
    EXPECT_EQ(12u, cache->used.load()) << "exactly the maximum age is not older";

    EXPECT_EQ(5, find(cache, "key 5", 35));
    advanceMs(1);
    for (int step = 0; step < 4; ++step) {
        advanceMs(100);
        generic_cache_periodic_tasks(cache, 100);
    }
    EXPECT_EQ(1u, cache->used.load());
    EXPECT_EQ(5, find(cache, "key 5", 35));
    EXPECT_EQ(11u, cache->stale_deleted.load());

    generic_cache_flush(cache);
    EXPECT_EQ(0u, cache->used.load());
    EXPECT_EQ(0u, cache->bytes_allocated.load());
    generic_cache_destroy(cache);
    for (int id = 0; id < 12; ++id) {
        EXPECT_EQ(1, g_destroyed[id]) << id;
    }
}

TEST_F(GenericCache, DestroyFreesEveryBlockOnce)
{
    generic_cache* cache = generic_cache_create("destroy", 3, 1, BIG_BUDGET, LONG_AGE_MS);
    const int blocks = 40; // more than the 16 entries: replacements happen too
    for (int id = 0; id < blocks; ++id) {
        generic_cache_block* block = makeBlock("k" + std::to_string(id), id);
        generic_cache_add(cache, block, static_cast<unsigned>(id * 2654435761u));
        generic_cache_add(cache, block, static_cast<unsigned>(id * 2654435761u));
        generic_cache_destroy_block(block);
    }
    for (int id = 0; id < blocks; id += 3) {
        find(cache, "k" + std::to_string(id), static_cast<unsigned>(id * 2654435761u));
    }
    generic_cache_destroy(cache);
    for (int id = 0; id < blocks; ++id) {
        EXPECT_EQ(1, g_destroyed[id]) << id;
    }
}

} // namespace
