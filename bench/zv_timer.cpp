// Setting and cancelling 10,000 timers on one timer system, far ahead so that none fires: in
// ascending expiry order, in descending order and in random order. The same work in each row;
// only the order differs, so random against descending is the cost of finding a place among
// thousands of timers against the easiest place, the head.
#include "common/zv_timer/zv_timer.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

const int NUM_TIMERS = 10000;

void nothing(void*) {}

struct Timers
{
    ZvTimerSystem* system;
    std::vector<ZvTimer*> timers;
};

Timers& timers()
{
    static Timers t = [] {
        zv_environment_initialise_multithreading(MemoryAllocatorProviderBasic::Create(16));
        Timers made;
        made.system = ZvTimerSystem::Create(zv_environment_memory_allocator);
        for (int i = 0; i < NUM_TIMERS; ++i)
            made.timers.push_back(made.system->createTimer());
        return made;
    }();
    return t;
}

void setAndCancel(benchmark::State& state, std::vector<uint64_t> offsets)
{
    Timers& t = timers();
    for (auto _ : state) {
        // Far enough ahead that none fires during the run.
        uint64_t base = zv_timer_now() + 3600000;
        for (int i = 0; i < NUM_TIMERS; ++i)
            t.timers[i]->set(base + offsets[i], nothing, nullptr);
        for (ZvTimer* timer : t.timers)
            timer->clear();
    }
    state.SetItemsProcessed(state.iterations() * NUM_TIMERS);
}

std::vector<uint64_t> ascending()
{
    std::vector<uint64_t> offsets(NUM_TIMERS);
    for (int i = 0; i < NUM_TIMERS; ++i)
        offsets[i] = uint64_t(i);
    return offsets;
}

void BM_Ascending(benchmark::State& state)
{
    setAndCancel(state, ascending());
}

void BM_Descending(benchmark::State& state)
{
    std::vector<uint64_t> offsets = ascending();
    std::reverse(offsets.begin(), offsets.end());
    setAndCancel(state, offsets);
}

void BM_Random(benchmark::State& state)
{
    std::vector<uint64_t> offsets = ascending();
    std::shuffle(offsets.begin(), offsets.end(), std::mt19937(1));
    setAndCancel(state, offsets);
}

BENCHMARK(BM_Ascending)->Name("set_cancel_10000_timers/ascending")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Descending)->Name("set_cancel_10000_timers/descending")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random)->Name("set_cancel_10000_timers/random")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
