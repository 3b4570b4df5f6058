// ZvMutex lock/unlock against a plain pthread mutex, uncontended and with 8 threads on one
// mutex, with mutex debugging off, on without lock-order checking, and on with it.
#include "common/zv_environment/zv_mutex.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"

#include <benchmark/benchmark.h>
#include <pthread.h>

namespace {

pthread_mutex_t g_pthread_mutex = PTHREAD_MUTEX_INITIALIZER;

ZvMutex* sharedMutex()
{
    static ZvMutex* mutex = [] {
        zv_environment_initialise_multithreading(MemoryAllocatorProviderBasic::Create(16));
        zv_environment_initialise_mutex_debug(true);
        return zv_mutex_create("benchMutex", __FILE__, __LINE__);
    }();
    return mutex;
}

// The switches are process-wide: they change only before the benchmark's threads start.
void debugOff(const benchmark::State&)
{
    sharedMutex();
    zv_environment_initialise_mutex_debug(false);
}

void debugOnWithoutOrderChecks(const benchmark::State&)
{
    sharedMutex();
    zv_environment_initialise_mutex_debug(true);
    zv_mutex_debug_deadlock_detection_set(false);
}

void debugOnWithOrderChecks(const benchmark::State&)
{
    sharedMutex();
    zv_environment_initialise_mutex_debug(true);
    zv_mutex_debug_deadlock_detection_set(true);
}

void BM_PthreadMutex(benchmark::State& state)
{
    for (auto _ : state) {
        pthread_mutex_lock(&g_pthread_mutex);
        benchmark::ClobberMemory();
        pthread_mutex_unlock(&g_pthread_mutex);
    }
}

void BM_ZvMutex(benchmark::State& state)
{
    ZvMutex* mutex = sharedMutex();
    for (auto _ : state) {
        zv_mutex_lock(mutex, __FILE__, __LINE__);
        benchmark::ClobberMemory();
        zv_mutex_unlock(mutex, __FILE__, __LINE__);
    }
}

BENCHMARK(BM_PthreadMutex)->Name("pthread_mutex/uncontended");
BENCHMARK(BM_ZvMutex)->Name("ZvMutex_debug_off/uncontended")->Setup(debugOff);
BENCHMARK(BM_ZvMutex)
    ->Name("ZvMutex_debug_on_no_order_check/uncontended")
    ->Setup(debugOnWithoutOrderChecks);
BENCHMARK(BM_ZvMutex)->Name("ZvMutex_order_check/uncontended")->Setup(debugOnWithOrderChecks);

BENCHMARK(BM_PthreadMutex)->Name("pthread_mutex/contended")->Threads(8)->UseRealTime();
BENCHMARK(BM_ZvMutex)
    ->Name("ZvMutex_debug_off/contended")
    ->Setup(debugOff)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_ZvMutex)
    ->Name("ZvMutex_debug_on_no_order_check/contended")
    ->Setup(debugOnWithoutOrderChecks)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_ZvMutex)
    ->Name("ZvMutex_order_check/contended")
    ->Setup(debugOnWithOrderChecks)
    ->Threads(8)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
