// test-labels: threads
// The first H.264 memory requests of a process, made by two threads at once, build one
// allocator and one kernel table.
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/h264/h264_dsp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

TEST(H264MemoryThreads, TwoFirstRequestsShareOneAllocatorAndTable)
{
    std::atomic<int> ready{0};
    void* blocks[2] = {nullptr, nullptr};
    media_block_allocator* allocators[2] = {nullptr, nullptr};
    auto first_request = [&](int i) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        blocks[i] = h264_mem_calloc(64);
        allocators[i] = h264_mem_allocator();
    };
    std::thread a(first_request, 0);
    std::thread b(first_request, 1);
    a.join();
    b.join();
    ASSERT_NE(nullptr, blocks[0]);
    ASSERT_NE(nullptr, blocks[1]);
    EXPECT_EQ(allocators[0], allocators[1]);
    EXPECT_EQ(0, static_cast<unsigned char*>(blocks[1])[63]);

    int registered = 0;
    media_environment* env = zv_media_get_default_media_environment();
    for (int i = 0; i < env->num_registered_block_allocators; ++i) {
        registered += std::strcmp(media_block_allocator_name(env->registered_block_allocators[i]),
                                  "h264 block allocator") == 0;
    }
    EXPECT_EQ(1, registered);
    void* const* slots = reinterpret_cast<void* const*>(&h264_dispatch_table);
    for (size_t i = 0; i < sizeof(h264_dispatch_table) / sizeof(void*); ++i) {
        EXPECT_NE(nullptr, slots[i]) << "slot " << i;
    }
    h264_mem_free(blocks[0]);
    h264_mem_free(blocks[1]);
    h264_mem_free(nullptr);
}
