// ZvMutex lock/unlock against a plain pthread mutex, uncontended and with 8 threads on one
// mutex, with mutex debugging off, on without lock-order checking, and on with it; and one mutex
// nested in another while 16 other threads each hold one.
//
// Why the checked uncontended row stays above 2x pthread's time: every lock record takes the
// next value of one process-wide counter (zv_environment_mutex_lock_index), which orders the
// records that zv_mutex_lock_enumerate lists oldest first; that one locked add costs 5.5-6 ns
// here, more than pthread's whole lock and unlock. Everything else the checking keeps is
// thread-local. Reading the index without taking a value gives 2.3x, and dropping it would
// leave two single locks of different threads without an order. Checking off: 1.12x and 0.85x in
// two sweeps.
#include "common/zv_environment/zv_mutex.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

const int kHolders = 16;

// Threads that each hold a ZvMutex of their own while the nested rows run, as the threads of
// the program hold theirs: the lock-order check should not pay for what other threads hold.
class Holders
{
public:
    Holders()
    {
        for (int i = 0; i < kHolders; ++i)
            m_threads.emplace_back([this] { hold(); });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_holding == kHolders; });
    }
    ~Holders()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_release = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    void hold()
    {
        ZvMutex* mine = zv_mutex_create("holder", __FILE__, __LINE__);
        zv_mutex_lock(mine, __FILE__, __LINE__);
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_holding;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_release; });
        lock.unlock();
        zv_mutex_unlock(mine, __FILE__, __LINE__);
        zv_mutex_destroy(mine, __FILE__, __LINE__);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_holding = 0;
    bool m_release = false;
    std::vector<std::thread> m_threads;
};

pthread_mutex_t g_pthread_inner = PTHREAD_MUTEX_INITIALIZER;

void BM_PthreadMutexNested(benchmark::State& state)
{
    for (auto _ : state) {
        pthread_mutex_lock(&g_pthread_mutex);
        pthread_mutex_lock(&g_pthread_inner);
        benchmark::ClobberMemory();
        pthread_mutex_unlock(&g_pthread_inner);
        pthread_mutex_unlock(&g_pthread_mutex);
    }
}

// One mutex nested in another, the same order every time, while kHolders threads hold one each.
void BM_ZvMutexNested(benchmark::State& state)
{
    ZvMutex* outer = sharedMutex();
    static ZvMutex* inner = zv_mutex_create("benchInner", __FILE__, __LINE__);
    Holders holders;
    for (auto _ : state) {
        zv_mutex_lock(outer, __FILE__, __LINE__);
        zv_mutex_lock(inner, __FILE__, __LINE__);
        benchmark::ClobberMemory();
        zv_mutex_unlock(inner, __FILE__, __LINE__);
        zv_mutex_unlock(outer, __FILE__, __LINE__);
    }
}

BENCHMARK(BM_PthreadMutex)->Name("pthread_mutex/uncontended");
BENCHMARK(BM_ZvMutex)->Name("ZvMutex_debug_off/uncontended")->Setup(debugOff);
BENCHMARK(BM_ZvMutex)
    ->Name("ZvMutex_debug_on_no_order_check/uncontended")
    ->Setup(debugOnWithoutOrderChecks);
BENCHMARK(BM_ZvMutex)->Name("ZvMutex_order_check/uncontended")->Setup(debugOnWithOrderChecks);
BENCHMARK(BM_PthreadMutexNested)->Name("pthread_mutex/nested");
BENCHMARK(BM_ZvMutexNested)
    ->Name("ZvMutex_order_check/nested_while_16_threads_hold_one")
    ->Setup(debugOnWithOrderChecks);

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
