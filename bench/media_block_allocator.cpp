// The media block allocator against the system heap for the media engine's pattern: batches of
// short-lived records of mixed sizes allocated and freed, from one thread and from four.
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const unsigned kBatch = 64;

unsigned sizeOf(unsigned i)
{
    return 64 + (i * 97) % 1400; // packets and small frames
}

media_block_allocator* sharedAllocator()
{
    static media_block_allocator* allocator = [] {
        MemoryAllocatorProvider::initialise();
        return media_block_allocator_create(MemoryAllocatorProviderBasic::Create(16), "bench", 32,
                                            0);
    }();
    return allocator;
}

void BM_MediaBlockAllocFree(benchmark::State& state)
{
    media_block_allocator* allocator = sharedAllocator();
    void* blocks[kBatch];
    for (auto _ : state) {
        for (unsigned i = 0; i < kBatch; ++i) {
            blocks[i] = media_block_alloc(allocator, sizeOf(i));
        }
        benchmark::ClobberMemory();
        for (unsigned i = 0; i < kBatch; ++i) {
            media_block_free(allocator, blocks[i]);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
BENCHMARK(BM_MediaBlockAllocFree)->Threads(1)->Threads(4);

void BM_MallocFree(benchmark::State& state)
{
    void* blocks[kBatch];
    for (auto _ : state) {
        for (unsigned i = 0; i < kBatch; ++i) {
            blocks[i] = std::malloc(sizeOf(i));
        }
        benchmark::ClobberMemory();
        for (unsigned i = 0; i < kBatch; ++i) {
            std::free(blocks[i]);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
BENCHMARK(BM_MallocFree)->Threads(1)->Threads(4);

} // namespace

BENCHMARK_MAIN();
