// test-labels: threads
// The recycled event memory: blocks of every size made on one thread, filled, and freed on
// another (as events go from the receive thread to the UI thread) come back whole, and a freed
// block of a class is handed out again where the pool keeps blocks.
#include "client_core/models/event_block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using ClientCore::Models::eventBlockAllocate;
using ClientCore::Models::eventBlockRelease;

struct Block
{
    unsigned char* memory;
    size_t size;
};

unsigned char pattern(size_t size, size_t i)
{
    return static_cast<unsigned char>(size * 31 + i);
}

TEST(EventBlockPoolThreads, BlocksMadeOnOneThreadAndFreedOnAnotherComeBackWhole)
{
    // Sizes across every class boundary and beyond the largest class.
    std::vector<size_t> sizes;
    for (size_t size = 1; size <= 300; size += 7)
        sizes.push_back(size);
    sizes.push_back(16);
    sizes.push_back(256);
    sizes.push_back(257);

    std::mutex lock;
    std::vector<Block> handed;
    bool done = false;
    size_t checked = 0;
    size_t damaged = 0;
    std::thread receiver([&] {
        for (;;) {
            std::vector<Block> taken;
            {
                std::lock_guard<std::mutex> hold(lock);
                taken.swap(handed);
                if (taken.empty() && done)
                    return;
            }
            for (const Block& block : taken) {
                for (size_t i = 0; i < block.size; ++i)
                    damaged += block.memory[i] != pattern(block.size, i) ? 1 : 0;
                ++checked;
                eventBlockRelease(block.memory, block.size);
            }
            if (taken.empty())
                std::this_thread::yield();
        }
    });
    const int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        for (size_t size : sizes) {
            auto* memory = static_cast<unsigned char*>(eventBlockAllocate(size));
            ASSERT_NE(nullptr, memory);
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(memory) % alignof(std::max_align_t));
            for (size_t i = 0; i < size; ++i)
                memory[i] = pattern(size, i);
            std::lock_guard<std::mutex> hold(lock);
            handed.push_back({memory, size});
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    receiver.join();
    EXPECT_EQ(rounds * sizes.size(), checked);
    EXPECT_EQ(0u, damaged);
}

TEST(EventBlockPoolThreads, AFreedBlockOfAClassIsHandedOutAgain)
{
    void* first = eventBlockAllocate(40);
    eventBlockRelease(first, 40);
    void* second = eventBlockAllocate(48); // the same 16-byte class
#if defined(__SANITIZE_ADDRESS__)
    (void)first; // every block comes from the heap, where a freed one stays poisoned a while
#else
    EXPECT_EQ(first, second);
#endif
    eventBlockRelease(second, 48);
    eventBlockRelease(nullptr, 40); // nothing to free
}

} // namespace
