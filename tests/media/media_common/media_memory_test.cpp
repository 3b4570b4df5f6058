// test-labels: threads
#include "media/media_common/zv_media_util/media_memory.h"

#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_debugout/zv_debugout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Housekeeping time moves only when a test says so: one tick per millisecond.
std::atomic<uint64_t> g_now{1000000};
uint64_t fakeTicks()
{
    return g_now.load();
}
void advanceSeconds(double seconds)
{
    g_now += static_cast<uint64_t>(seconds * 1000);
}

MemoryAllocator* source()
{
    static MemoryAllocator* basic = [] {
        MemoryAllocatorProvider::initialise();
        return MemoryAllocatorProviderBasic::Create(16);
    }();
    return basic;
}

class MediaBlockAllocator : public testing::Test
{
protected:
    void SetUp() override { media_block_allocator_set_clock(fakeTicks, 1000); }
    void TearDown() override { media_block_allocator_set_clock(nullptr, 0); }

    // Gives every superblock back to the source and destroys the allocator; all blocks must
    // have been freed.
    static void release(media_block_allocator* allocator)
    {
        advanceSeconds(10);
        media_block_allocator_periodic_stuff(allocator);
        media_block_allocator_destroy(allocator);
    }

    media_block_allocator_stats stats(media_block_allocator* allocator)
    {
        media_block_allocator_stats s;
        media_block_allocator_get_stats(allocator, &s);
        return s;
    }
};

typedef MediaBlockAllocator MediaBlockAllocatorDeathTest;

// A source that remembers the tag of every allocation and counts what comes back.
class RecordingSource : public MemoryAllocator
{
public:
    void* allocateDynamic(unsigned size, const char* tag) override
    {
        tags.insert(tag);
        ++allocations;
        return std::malloc(size);
    }
    void releaseDynamic(void* block) override
    {
        ++releases;
        std::free(block);
    }
    void* allocateStatic(unsigned size, const char* tag) override
    {
        return allocateDynamic(size, tag);
    }
    unsigned getAlignment() override { return 16; }

    std::set<std::string> tags;
    unsigned allocations = 0;
    unsigned releases = 0;
};

// Media assertions print their reason on standard output; death tests read standard error.
void stdoutToStderr()
{
    std::fflush(stdout);
    dup2(2, 1);
}

} // namespace

TEST_F(MediaBlockAllocator, SizeClassesTwoPerPowerOfTwo)
{
    struct Case
    {
        unsigned size;
        uint64_t capacity;
    };
    const Case cases[] = {
        {1, 1},   {2, 3},       {3, 4},        {8, 12},        {11, 12},
        {12, 16}, {15, 16},     {16, 24},      {23, 24},       {24, 32},
        {31, 32}, {8191, 8192}, {8192, 12288}, {12287, 12288}, {0x5FFFFFFFu, 1610612736ull}};
    for (const Case& c : cases) {
        unsigned size_class = media_block_size_class(c.size);
        EXPECT_EQ(c.capacity, media_block_class_capacity(size_class)) << c.size;
        EXPECT_GE(media_block_class_capacity(size_class), c.size);
        EXPECT_LT(size_class, MEDIA_BLOCK_CLASS_COUNT);
    }
    EXPECT_EQ(media_block_size_class(12), media_block_size_class(15));
    EXPECT_EQ(media_block_size_class(12) + 1, media_block_size_class(16));
    EXPECT_EQ(62u, media_block_size_class(0x5FFFFFFFu));
}

TEST_F(MediaBlockAllocator, BlocksAreAlignedWritableAndCounted)
{
    media_block_allocator* allocator = media_block_allocator_create(source(), "aligned", 4, 0);
    EXPECT_STREQ("aligned", media_block_allocator_name(allocator));
    std::vector<std::pair<void*, unsigned>> blocks;
    uint64_t requested = 0;
    for (unsigned size : {0u, 1u, 12u, 63u, 64u, 65u, 200u, 1000u, 9000u, 70000u}) {
        void* block = media_block_alloc(allocator, size);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 64) << size;
        uint64_t capacity = media_block_class_capacity(media_block_size_class(size));
        std::memset(block, 0xA5, capacity); // the whole capacity belongs to the caller
        media_block_check(allocator, block);
        blocks.push_back({block, size});
        requested += size;
    }
    media_block_allocator_stats s = stats(allocator);
    EXPECT_EQ(10, s.blocks);
    EXPECT_EQ(10u, s.allocations);
    EXPECT_EQ(requested, s.requested_bytes);
    EXPECT_EQ(10, media_block_allocator_get_outstanding_allocations(allocator));

    media_block_free(allocator, blocks[9].first);
    media_block_free(allocator, nullptr);
    s = stats(allocator);
    EXPECT_EQ(requested - 70000u, s.requested_bytes);
    EXPECT_EQ(1u, s.frees);
    for (size_t i = 0; i < 9; ++i) {
        media_block_free(allocator, blocks[i].first);
    }
    EXPECT_EQ(0, media_block_allocator_get_outstanding_allocations(allocator));
    EXPECT_EQ(0u, stats(allocator).requested_bytes);
    release(allocator);
}

TEST_F(MediaBlockAllocator, FullSuperblocksReturnToTheHeadOfTheirClass)
{
    media_block_allocator* allocator = media_block_allocator_create(source(), "reuse", 4, 0);
    void* first[4];
    for (void*& block : first) {
        block = media_block_alloc(allocator, 100);
    }
    EXPECT_EQ(1, stats(allocator).superblocks);
    void* fifth = media_block_alloc(allocator, 100);
    EXPECT_EQ(2, stats(allocator).superblocks);

    media_block_free(allocator, first[2]);
    EXPECT_EQ(first[2], media_block_alloc(allocator, 100)); // the freed block comes back
    // Within a superblock the lowest free block is taken first.
    media_block_free(allocator, first[3]);
    media_block_free(allocator, first[1]);
    EXPECT_EQ(first[1], media_block_alloc(allocator, 100));
    EXPECT_EQ(first[3], media_block_alloc(allocator, 100));
    EXPECT_EQ(2, stats(allocator).superblocks);
    for (void* block : first) {
        media_block_free(allocator, block);
    }
    media_block_free(allocator, fifth);
    release(allocator);
}

TEST_F(MediaBlockAllocator, BigClassesStartWithSmallSuperblocks)
{
    media_block_allocator* allocator = media_block_allocator_create(source(), "big", 32, 0);
    std::vector<void*> blocks;
    std::vector<uint64_t> createdAfter;
    for (unsigned i = 1; i <= 64; ++i) {
        blocks.push_back(media_block_alloc(allocator, 8192));
        createdAfter.push_back(stats(allocator).superblocks_created);
    }
    // 1, 2, 4, 8, 16 and then 32 blocks per superblock.
    const unsigned newSuperblockAt[] = {1, 2, 4, 8, 16, 32, 64};
    for (unsigned k = 0; k < 7; ++k) {
        EXPECT_EQ(k + 1, createdAfter[newSuperblockAt[k] - 1]) << newSuperblockAt[k];
        if (newSuperblockAt[k] > 1) {
            EXPECT_EQ(k, createdAfter[newSuperblockAt[k] - 2]);
        }
    }
    for (void* block : blocks) {
        media_block_free(allocator, block);
    }
    release(allocator);
}

TEST_F(MediaBlockAllocator, HousekeepingReleasesSuperblocksFreeForMoreThanFourSeconds)
{
    media_block_allocator* allocator = media_block_allocator_create(source(), "release", 2, 0);
    void* a = media_block_alloc(allocator, 500);
    void* b = media_block_alloc(allocator, 5000);
    media_block_allocator_stats s = stats(allocator);
    EXPECT_EQ(2, s.superblocks);
    const uint64_t bothBytes = s.superblock_bytes;
    EXPECT_EQ(bothBytes, s.max_superblock_bytes);

    media_block_free(allocator, a);
    advanceSeconds(4.0);
    media_block_allocator_periodic_stuff(allocator);
    EXPECT_EQ(2, stats(allocator).superblocks); // free for exactly 4 s: kept

    advanceSeconds(1.0); // within the 2 s period of the last run: nothing happens
    media_block_allocator_periodic_stuff(allocator);
    EXPECT_EQ(2, stats(allocator).superblocks);

    advanceSeconds(1.0);
    media_block_allocator_periodic_stuff(allocator);
    s = stats(allocator);
    EXPECT_EQ(1, s.superblocks);
    EXPECT_LT(s.superblock_bytes, bothBytes);
    EXPECT_EQ(bothBytes, s.max_superblock_bytes);

    // A block in use keeps its superblock; integrity checks pass over healthy superblocks.
    for (int i = 0; i < 10; ++i) {
        advanceSeconds(2.5);
        media_block_allocator_periodic_stuff(allocator);
    }
    EXPECT_EQ(1, stats(allocator).superblocks);
    media_block_check(allocator, b);
    media_block_free(allocator, b);
    advanceSeconds(10);
    media_block_allocator_periodic_stuff(allocator);
    s = stats(allocator);
    EXPECT_EQ(0, s.superblocks);
    EXPECT_EQ(0u, s.superblock_bytes);
    EXPECT_EQ(2u, s.superblocks_created);
    media_block_allocator_destroy(allocator);
}

TEST_F(MediaBlockAllocator, EverySuperblockCarriesTheAllocatorsTag)
{
    RecordingSource recording;
    media_block_allocator* allocator =
        media_block_allocator_create(&recording, "video frames", 3, 0);
    std::vector<void*> blocks;
    for (unsigned size = 1; size < 300000; size = size * 3 + 1) {
        for (int i = 0; i < 4; ++i) {
            blocks.push_back(media_block_alloc(allocator, size));
        }
    }
    EXPECT_EQ(std::set<std::string>{"video frames"}, recording.tags);
    EXPECT_EQ(1u + stats(allocator).superblocks_created, recording.allocations);
    for (void* block : blocks) {
        media_block_free(allocator, block);
    }
    release(allocator);
    EXPECT_EQ(recording.allocations, recording.releases);
}

TEST_F(MediaBlockAllocator, SuperblockEventsGoToTheThreadsTraceRing)
{
    zv_debugout_thread_init("allocator test", source(), 64);
    ZvDebugoutState* ring = zv_debugout_get_state();
    ASSERT_NE(nullptr, ring);
    media_block_allocator* allocator = media_block_allocator_create(source(), "traced", 2, 0);
    uint32_t before = ring->counter;
    void* block = media_block_alloc(allocator, 100);
    ASSERT_EQ(before + 1, ring->counter);
    const ZvDebugoutEntry& entry = ring->entry[before & (ring->entries - 1)];
    EXPECT_STREQ("superblock create", entry.string);
    EXPECT_EQ(2u, entry.v0);             // blocks
    EXPECT_EQ(192u + 2 * 192, entry.v1); // bytes: 128 of capacity and a header per block
    media_block_free(allocator, block);
    release(allocator);
    EXPECT_STREQ("superblock releaseDynamic", ring->entry[(ring->counter - 1) & 63].string);
}

TEST_F(MediaBlockAllocator, ThreadsShareOneAllocator)
{
    media_block_allocator* allocator = media_block_allocator_create(source(), "threads", 8, 0);
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) {
        threads.emplace_back([allocator, t, &overlap] {
            std::vector<unsigned char*> held;
            for (unsigned i = 0; i < 2000; ++i) {
                unsigned size = 16 + (i * 37 + t * 11) % 300;
                unsigned char* block =
                    static_cast<unsigned char*>(media_block_alloc(allocator, size));
                std::memset(block, static_cast<int>(t), size);
                held.push_back(block);
                if (held.size() > 16) {
                    unsigned char* old = held[i % held.size()];
                    if (old[0] != t) {
                        overlap = true;
                    }
                    media_block_free(allocator, old);
                    held[i % held.size()] = held.back();
                    held.pop_back();
                }
            }
            for (unsigned char* block : held) {
                media_block_free(allocator, block);
            }
        });
    }
    // The figures read beside the workers: every snapshot is consistent in itself.
    std::atomic<bool> done{false};
    std::atomic<bool> inconsistent{false};
    std::thread reader([allocator, &done, &inconsistent] {
        while (!done) {
            media_block_allocator_stats s;
            media_block_allocator_get_stats(allocator, &s);
            if (uint64_t(s.blocks) + s.frees != s.allocations) {
                inconsistent = true;
            }
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    done = true;
    reader.join();
    EXPECT_FALSE(inconsistent.load());
    EXPECT_FALSE(overlap.load());
    media_block_allocator_stats s = stats(allocator);
    EXPECT_EQ(0, s.blocks);
    EXPECT_EQ(8000u, s.allocations);
    EXPECT_EQ(8000u, s.frees);
    EXPECT_EQ(0u, s.requested_bytes);
    release(allocator);
}

TEST_F(MediaBlockAllocatorDeathTest, CorruptionStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    media_block_allocator* allocator = media_block_allocator_create(source(), "death", 4, 0);
    media_block_allocator* other = media_block_allocator_create(source(), "other", 4, 0);

    EXPECT_DEATH(
        {
            stdoutToStderr();
            void* block = media_block_alloc(allocator, 40);
            media_block_free(allocator, block);
            media_block_free(allocator, block);
        },
        "zv_media_assert .*media_block_free: bad media block marker ded2");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            void* block = media_block_alloc(allocator, 40);
            media_block_free(other, block);
        },
        "media_block_free: media_block_free allocator mismatch");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            // 256 bytes of capacity; the next header's marker lies 28 to 31 bytes further.
            unsigned char* block = static_cast<unsigned char*>(media_block_alloc(allocator, 200));
            block[256 + 28] ^= 0xFF;
            media_block_free(allocator, block);
        },
        "bad end media block marker");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            unsigned char* block = static_cast<unsigned char*>(media_block_alloc(allocator, 200));
            block[256 + 29] ^= 0xFF;
            media_block_check(allocator, block);
        },
        "bad end media block marker");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            void* block = media_block_alloc(allocator, 40);
            media_block_free(allocator, block);
            media_block_check(allocator, block);
        },
        "media_block_check: bad media block marker ded2");
    EXPECT_DEATH(media_block_allocator_create(source(), "zero", 0, 0),
                 "\\(num_at_once>=1\\)&&\\(num_at_once<=32\\)");
    EXPECT_DEATH(media_block_allocator_create(source(), "many", 33, 0), "num_at_once");

    // A shorter overrun stays inside the next header's other fields and is not seen there.
    unsigned char* block = static_cast<unsigned char*>(media_block_alloc(allocator, 200));
    block[256 + 27] ^= 0xFF;
    media_block_check(allocator, block);
    block[256 + 27] ^= 0xFF;
    media_block_free(allocator, block);
    release(allocator);
    release(other);
}

namespace {

// A source that gives back, when it goes, what an allocator kept (a destroyed allocator keeps its
// superblocks), so leak checks see only what the allocator lost.
class KeepingSource : public MemoryAllocator
{
public:
    ~KeepingSource()
    {
        for (void* block : live) {
            std::free(block);
        }
    }
    void* allocateDynamic(unsigned size, const char*) override
    {
        void* block = std::malloc(size);
        live.insert(block);
        return block;
    }
    void releaseDynamic(void* block) override
    {
        live.erase(block);
        std::free(block);
    }
    void* allocateStatic(unsigned size, const char* tag) override
    {
        return allocateDynamic(size, tag);
    }
    unsigned getAlignment() override { return 16; }

    std::set<void*> live;
};

// Mixed sizes, a few of them above the sizes threads keep for themselves.
unsigned mixedSize(unsigned thread, unsigned i)
{
    return i % 50 == 0 ? 20000 : 16 + (i * 131 + thread * 7) % 3000;
}

} // namespace

// Threads keep freed blocks (and blocks taken ahead) for themselves; when they end, every block
// goes back to its superblock and every figure to the allocator, also for blocks one thread
// allocated and another freed.
TEST_F(MediaBlockAllocator, EndingThreadsGiveTheirBlocksAndFiguresBack)
{
    media_block_allocator* allocator = media_block_allocator_create(source(), "ending", 8, 0);
    const unsigned kThreads = 4;
    const unsigned kBlocks = 300;
    std::vector<std::vector<void*>> made(kThreads);
    uint64_t requested = 0;
    for (unsigned t = 0; t < kThreads; ++t) {
        std::thread maker([&, t] {
            for (unsigned i = 0; i < kBlocks; ++i) {
                made[t].push_back(media_block_alloc(allocator, mixedSize(t, i)));
            }
            // Half freed here, so the thread ends with freed blocks of its own in hand.
            for (unsigned i = 0; i < kBlocks; i += 2) {
                media_block_free(allocator, made[t][i]);
            }
        });
        maker.join();
        for (unsigned i = 1; i < kBlocks; i += 2) {
            requested += mixedSize(t, i);
        }
    }
    media_block_allocator_stats s = stats(allocator);
    EXPECT_EQ(int32_t(kThreads * kBlocks / 2), s.blocks);
    EXPECT_EQ(kThreads * kBlocks, s.allocations);
    EXPECT_EQ(kThreads * kBlocks / 2, s.frees);
    EXPECT_EQ(requested, s.requested_bytes);

    // The other half freed by other threads than their makers.
    std::vector<std::thread> freers;
    for (unsigned t = 0; t < kThreads; ++t) {
        freers.emplace_back([&, t] {
            const std::vector<void*>& blocks = made[(t + 1) % kThreads];
            for (unsigned i = 1; i < kBlocks; i += 2) {
                media_block_free(allocator, blocks[i]);
            }
        });
    }
    for (std::thread& thread : freers) {
        thread.join();
    }
    s = stats(allocator);
    EXPECT_EQ(0, s.blocks);
    EXPECT_EQ(0, media_block_allocator_get_outstanding_allocations(allocator));
    EXPECT_EQ(kThreads * kBlocks, s.allocations);
    EXPECT_EQ(kThreads * kBlocks, s.frees);
    EXPECT_EQ(0u, s.requested_bytes);
    // Nothing is held anywhere: every superblock is released.
    advanceSeconds(10);
    media_block_allocator_periodic_stuff(allocator);
    s = stats(allocator);
    EXPECT_EQ(0, s.superblocks);
    EXPECT_EQ(0u, s.superblock_bytes);
    media_block_allocator_destroy(allocator);
}

// A thread's own stock keeps at most 32 blocks and 32 KB of capacity of a class (2 blocks at
// least): everything else it frees goes back to the superblocks, which housekeeping on another
// thread then releases. One block per superblock, so each kept block keeps one superblock.
TEST_F(MediaBlockAllocator, AThreadKeepsABoundedStockOfEachClass)
{
    struct Case
    {
        unsigned size;
        int kept_at_most;
    };
    const Case cases[] = {{60, 32}, {1500, 21}, {8000, 4}};
    for (const Case& c : cases) {
        media_block_allocator* allocator = media_block_allocator_create(source(), "stock", 1, 0);
        std::vector<void*> blocks;
        for (int i = 0; i < 100; ++i) {
            blocks.push_back(media_block_alloc(allocator, c.size));
        }
        for (void* block : blocks) {
            media_block_free(allocator, block);
        }
        advanceSeconds(10);
        std::thread([&] { media_block_allocator_periodic_stuff(allocator); }).join();
        media_block_allocator_stats s = stats(allocator);
        EXPECT_LT(0, s.superblocks) << c.size; // this thread's stock keeps some
        EXPECT_GE(c.kept_at_most, s.superblocks) << c.size;
        EXPECT_EQ(0, s.blocks) << c.size;
        release(allocator);
    }
}

// A thread that is alive but idle keeps its freed blocks until its next call after a
// housekeeping run; then they go back and the next run releases their superblocks.
TEST_F(MediaBlockAllocator, LiveThreadsGiveBlocksBackAtTheirNextCallAfterHousekeeping)
{
    media_block_allocator* allocator = media_block_allocator_create(source(), "idle", 4, 0);
    std::mutex mutex;
    std::condition_variable changed;
    int step = 0; // 1: blocks freed; 2: go on; 3: called again
    std::thread worker([&] {
        void* big = media_block_alloc(allocator, 70000);
        std::vector<void*> blocks;
        for (unsigned i = 0; i < 40; ++i) {
            blocks.push_back(media_block_alloc(allocator, mixedSize(0, i + 1)));
        }
        for (void* block : blocks) {
            media_block_free(allocator, block);
        }
        std::unique_lock<std::mutex> lock(mutex);
        step = 1;
        changed.notify_all();
        changed.wait(lock, [&] { return step == 2; });
        media_block_free(allocator, big);
        step = 3;
        changed.notify_all();
        changed.wait(lock, [&] { return step == 4; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return step == 1; });
    }
    advanceSeconds(10);
    media_block_allocator_periodic_stuff(allocator);
    EXPECT_LT(1, stats(allocator).superblocks); // the worker's blocks keep theirs
    {
        std::unique_lock<std::mutex> lock(mutex);
        step = 2;
        changed.notify_all();
        changed.wait(lock, [&] { return step == 3; });
    }
    advanceSeconds(10);
    media_block_allocator_periodic_stuff(allocator);
    media_block_allocator_stats s = stats(allocator);
    EXPECT_EQ(0, s.superblocks);
    EXPECT_EQ(0, s.blocks);
    EXPECT_EQ(41u, s.frees);
    {
        std::lock_guard<std::mutex> lock(mutex);
        step = 4;
    }
    changed.notify_all();
    worker.join();
    media_block_allocator_destroy(allocator);
}

// An allocator destroyed while other threads keep blocks of it: those threads go on with other
// allocators and end without touching the destroyed one (address checks catch any access).
TEST_F(MediaBlockAllocator, DestroyedAllocatorsAreForgottenByTheThreadsThatUsedThem)
{
    KeepingSource keeping;
    media_block_allocator* first = media_block_allocator_create(&keeping, "first", 4, 0);
    std::mutex mutex;
    std::condition_variable changed;
    int step = 0;
    media_block_allocator* second = nullptr;
    std::thread worker([&] {
        media_block_free(first, media_block_alloc(first, 100));
        std::unique_lock<std::mutex> lock(mutex);
        step = 1;
        changed.notify_all();
        changed.wait(lock, [&] { return step == 2; });
        // The same record address may come back for the new allocator.
        for (int i = 0; i < 3; ++i) {
            media_block_free(second, media_block_alloc(second, 100));
        }
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return step == 1; });
        media_block_allocator_destroy(first);
        second = media_block_allocator_create(&keeping, "second", 4, 0);
        step = 2;
    }
    changed.notify_all();
    worker.join();
    media_block_allocator_stats s = stats(second);
    EXPECT_EQ(3u, s.allocations);
    EXPECT_EQ(3u, s.frees);
    EXPECT_EQ(0, s.blocks);
    release(second);
}
