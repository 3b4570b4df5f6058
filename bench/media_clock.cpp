// Reading the media clock's microseconds against a bare CLOCK_MONOTONIC read, on one and on
// four threads at once. The media clock reads the counter, compares it with its stored value and
// hands that out; it refreshes the stored value at most every half millisecond, so its cost
// should stay close to the raw read whatever the number of readers.
#include "media/media_common/media_clock/media_clock.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <benchmark/benchmark.h>
#include <time.h>

namespace {

media_clock* realTimeClock()
{
    static media_clock* clock = [] {
        MemoryAllocatorProvider::initialise();
        zv_environment_initialise_multithreading(nullptr);
        media_block_allocator* blocks = media_block_allocator_create(
            MemoryAllocatorProviderBasic::Create(16), "media clock bench", 4, 0);
        return media_clock_create(blocks, 2000, 0);
    }();
    return clock;
}

void BM_ClockGettimeMonotonic(benchmark::State& state)
{
    for (auto _ : state) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        benchmark::DoNotOptimize(now);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MediaClockMicrosecond(benchmark::State& state)
{
    media_clock* clock = realTimeClock();
    for (auto _ : state) {
        benchmark::DoNotOptimize(media_clock_microsecond(clock));
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ClockGettimeMonotonic)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_MediaClockMicrosecond)->Threads(1)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
