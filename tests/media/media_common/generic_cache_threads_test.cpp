// test-labels: threads
#include "media/media_common/include/zv_generic_cache.h"

#include "media/media_common/media_environment/media_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_created{0};
std::atomic<int> g_destroyedBlocks{0};

void countDestroy(void* data)
{
    int value = 0;
    std::memcpy(&value, data, sizeof value);
    EXPECT_EQ(0x5eed, value);
    g_destroyedBlocks++;
}

TEST(GenericCacheThreads, LookupsAndAddsFromFourThreads)
{
    zv_media_environment_init(-1);
    // A small budget keeps evictions going alongside the lookups and adds.
    generic_cache* cache = generic_cache_create("threads", 3, 2, 20 * 96, 50);
    std::atomic<bool> stop{false};
    std::thread maintenance([&] {
        while (!stop) {
            generic_cache_periodic_tasks(cache, 10);
            generic_cache_output_stats(cache);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> threads;
    std::atomic<int> wrongData{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                int k = (i * 31 + t * 7) % 97;
                std::string key = "key " + std::to_string(k);
                unsigned hash = static_cast<unsigned>(k % 13); // plenty of equal hashes
                generic_cache_block* found =
                    generic_cache_lookup(cache, hash, reinterpret_cast<unsigned char*>(&key[0]),
                                         static_cast<int>(key.size()));
                if (found) {
                    if (found->key_length != static_cast<int>(key.size()) ||
                        std::memcmp(found->key, key.data(), key.size()) != 0) {
                        wrongData++;
                    }
                    generic_cache_destroy_block(found);
                    continue;
                }
                int value = 0x5eed;
                generic_cache_block* block = generic_cache_create_block(
                    reinterpret_cast<unsigned char*>(&key[0]), static_cast<int>(key.size()),
                    reinterpret_cast<unsigned char*>(&value), sizeof value, countDestroy, 0);
                g_created++;
                generic_cache_add(cache, block, hash);
                generic_cache_destroy_block(block);
                if (i % 5000 == 0) {
                    generic_cache_flush(cache);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    stop = true;
    maintenance.join();
    generic_cache_destroy(cache);
    EXPECT_EQ(0, wrongData.load());
    EXPECT_EQ(g_created.load(), g_destroyedBlocks.load()) << "every block freed exactly once";
}

} // namespace
