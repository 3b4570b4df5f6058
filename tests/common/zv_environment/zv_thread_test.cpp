// test-labels: threads
#include "common/zv_environment/zv_environment.h"

#include "platform/crash_dump/exception_handler.h"
#include "platform/native_runtime/alternate_signal_stack.h"
#include "tests/common/zv_environment/runtime_fixture.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <dirent.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

uint64_t nowMs()
{
    return zv_native_clock_value() * 1000 / zv_native_clock_frequency();
}

struct ThreadProbe
{
    ZvNativeThreadId thread = 0;
    ZvNativeSemaphoreImplementation* done = nullptr;
};

void recordThread(void* arg)
{
    ThreadProbe* probe = static_cast<ThreadProbe*>(arg);
    probe->thread = zv_native_thread_get_self();
    zv_native_semaphore_post(probe->done);
}

uint64_t dynamicBalance()
{
    MemoryAllocatorProviderStats stats;
    zvtest::environmentAllocator()->getStats(&stats, nullptr);
    return stats.dynamicAllocations.count - stats.dynamicReleases.count;
}

TEST(Threads, StartedThreadRunsItsFunctionAndReleasesItsContext)
{
    zvtest::environmentAllocator();
    uint64_t balanceBefore = dynamicBalance();
    ThreadProbe probe;
    probe.done = zv_native_semaphore_create(0);
    ASSERT_TRUE(zv_thread_start(recordThread, &probe));
    zv_native_semaphore_wait(probe.done);
    EXPECT_NE(probe.thread, zv_native_thread_get_self());
    EXPECT_NE(probe.thread, 0u);
    // The start context goes back to the environment allocator once the function returned.
    EXPECT_TRUE(zvtest::eventually([&] { return dynamicBalance() == balanceBefore; }));
    zv_native_semaphore_destroy(probe.done);
}

// ThreadSanitizer takes a stack overflow itself and ends the process with a report of its own.
#if !defined(__SANITIZE_THREAD__)
// Keeps a page of stack alive per level: it ends only when the thread's stack does.
int exhaustStack(int depth)
{
    volatile char page[4096];
    page[depth % sizeof(page)] = static_cast<char>(depth);
    return depth < (1 << 28) ? exhaustStack(depth + 1) + page[0] : page[0];
}

void overflowStack(void*)
{
    exhaustStack(0);
}
#endif

struct SignalStackProbe
{
    stack_t stack;
    ZvNativeSemaphoreImplementation* done;
};

void recordSignalStack(void* arg)
{
    SignalStackProbe* probe = static_cast<SignalStackProbe*>(arg);
    sigaltstack(nullptr, &probe->stack);
    zv_native_semaphore_post(probe->done);
}

// A thread started here runs on its own alternate signal stack, big enough for the crash
// handler, so the crash handler armed on another thread still writes its dump when the thread
// overflows its stack.
TEST(Threads, StackOverflowOnAStartedThreadLeavesACrashDump)
{
    zvtest::environmentAllocator();
    SignalStackProbe probe = {};
    probe.done = zv_native_semaphore_create(0);
    stack_t own = {};
    sigaltstack(nullptr, &own);
    ASSERT_TRUE(zv_thread_start(recordSignalStack, &probe));
    zv_native_semaphore_wait(probe.done);
    zv_native_semaphore_destroy(probe.done);
    EXPECT_FALSE(probe.stack.ss_flags & SS_DISABLE);
    EXPECT_GE(probe.stack.ss_size, PLATFORM_ALTERNATE_SIGNAL_STACK_SIZE);
    EXPECT_NE(probe.stack.ss_sp, own.ss_sp);

#if !defined(__SANITIZE_THREAD__)
    zvtest::TempDir dir;
    int status = zvtest::runInChild([&] {
        Platform::ExceptionHandler handler(dir.path().c_str(), nullptr, nullptr, nullptr, true);
        if (!zv_thread_start(overflowStack, nullptr))
            _exit(3);
        sleep(60); // the crash ends the process long before
        _exit(4);
    });
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 1))
        << "status " << status;
    std::vector<std::string> dumps;
    DIR* folder = opendir(dir.path().c_str());
    while (dirent* entry = folder ? readdir(folder) : nullptr) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0)
            dumps.push_back(name);
    }
    if (folder)
        closedir(folder);
    ASSERT_EQ(1u, dumps.size());
    std::string dump = zvtest::readFile(dir.file(dumps[0]));
    EXPECT_NE(std::string::npos, dump.find("Reason: signal 11 SIGSEGV")) << dump.substr(0, 200);
    std::smatch ids;
    ASSERT_TRUE(
        std::regex_search(dump, ids, std::regex("\nProcess: ([0-9]+)\nThread: ([0-9]+)\n")));
    EXPECT_NE(ids[1], ids[2]) << "the worker's own dump";
#endif
}

struct TlsProbe
{
    unsigned long key;
    void* seenBefore;
    void* seenAfter;
    ZvNativeSemaphoreImplementation* done;
};

void useThreadLocal(void* arg)
{
    TlsProbe* probe = static_cast<TlsProbe*>(arg);
    probe->seenBefore = zv_thread_local_storage_get_value(probe->key);
    zv_thread_local_storage_set_value(probe->key, probe);
    probe->seenAfter = zv_thread_local_storage_get_value(probe->key);
    zv_native_semaphore_post(probe->done);
}

TEST(Threads, ThreadLocalValuesArePerThread)
{
    zvtest::environmentAllocator();
    unsigned long key = zv_thread_local_storage_key_create();
    int mine = 0;
    EXPECT_EQ(zv_thread_local_storage_get_value(key), nullptr);
    EXPECT_TRUE(zv_thread_local_storage_set_value(key, &mine));
    TlsProbe probe{key, &mine, nullptr, zv_native_semaphore_create(0)};
    ASSERT_TRUE(zv_thread_start(useThreadLocal, &probe));
    zv_native_semaphore_wait(probe.done);
    EXPECT_EQ(probe.seenBefore, nullptr);
    EXPECT_EQ(probe.seenAfter, &probe);
    EXPECT_EQ(zv_thread_local_storage_get_value(key), &mine);
    zv_native_semaphore_destroy(probe.done);
    zv_thread_local_storage_key_destroy(key);
}

struct Holder
{
    ZvNativeMutexImplementation* mutex;
    ZvNativeSemaphoreImplementation* locked;
    ZvNativeSemaphoreImplementation* release;
};

void holdMutex(void* arg)
{
    Holder* holder = static_cast<Holder*>(arg);
    zv_native_mutex_lock(holder->mutex);
    zv_native_semaphore_post(holder->locked);
    zv_native_semaphore_wait(holder->release);
    zv_native_mutex_unlock(holder->mutex);
    zv_native_semaphore_post(holder->locked);
}

TEST(NativeMutex, TryLockIsRefusedWhileHeldByAnyone)
{
    zvtest::environmentAllocator();
    ZvNativeMutexImplementation* mutex = zv_native_mutex_create(false);
    ASSERT_NE(mutex, nullptr);

    EXPECT_TRUE(zv_native_mutex_trylock(mutex));
    EXPECT_FALSE(zv_native_mutex_trylock(mutex)) << "held by the caller";
    EXPECT_TRUE(zv_native_mutex_unlock(mutex));

    Holder holder{mutex, zv_native_semaphore_create(0), zv_native_semaphore_create(0)};
    ASSERT_TRUE(zv_thread_start(holdMutex, &holder));
    zv_native_semaphore_wait(holder.locked);
    EXPECT_FALSE(zv_native_mutex_trylock(mutex)) << "held by another thread";
    zv_native_semaphore_post(holder.release);
    zv_native_semaphore_wait(holder.locked);
    EXPECT_TRUE(zv_native_mutex_trylock(mutex));
    EXPECT_TRUE(zv_native_mutex_unlock(mutex));

    EXPECT_TRUE(zv_native_mutex_destroy(mutex));
    zv_native_semaphore_destroy(holder.locked);
    zv_native_semaphore_destroy(holder.release);
}

struct Poster
{
    ZvNativeSemaphoreImplementation* semaphore;
    unsigned delayMs;
};

void postLater(void* arg)
{
    Poster* poster = static_cast<Poster*>(arg);
    zv_sleep(poster->delayMs);
    zv_native_semaphore_post(poster->semaphore);
}

TEST(NativeSemaphore, TimedWaitsEndOnPostOrAtTheirLimit)
{
    zvtest::environmentAllocator();
    ZvNativeSemaphoreImplementation* semaphore = zv_native_semaphore_create(1);
    ASSERT_NE(semaphore, nullptr);

    uint64_t start = nowMs();
    EXPECT_TRUE(zv_native_semaphore_timed_wait(semaphore, 0)) << "initial count";
    EXPECT_FALSE(zv_native_semaphore_timed_wait(semaphore, 0)) << "count 0, no limit";
    EXPECT_LT(nowMs() - start, 50u);

    start = nowMs();
    EXPECT_FALSE(zv_native_semaphore_timed_wait(semaphore, 30));
    uint64_t waited = nowMs() - start;
    EXPECT_GE(waited, 30u);
    EXPECT_LT(waited, 1000u);

    // A post from another thread ends a long wait early.
    Poster poster{semaphore, 10};
    start = nowMs();
    ASSERT_TRUE(zv_thread_start(postLater, &poster));
    EXPECT_TRUE(zv_native_semaphore_timed_wait(semaphore, 5000));
    EXPECT_LT(nowMs() - start, 2000u);

    zv_native_semaphore_post(semaphore);
    zv_native_semaphore_post(semaphore);
    zv_native_semaphore_wait(semaphore);
    zv_native_semaphore_wait(semaphore);
    EXPECT_FALSE(zv_native_semaphore_timed_wait(semaphore, 0)) << "each post counts once";
    zv_native_semaphore_destroy(semaphore);
}

struct Interrupter
{
    ZvNativeMutexImplementation* mutex;
    ZvNativeInterruptibleWaitImplementation* wait;
    bool flag;
};

void interruptLater(void* arg)
{
    Interrupter* interrupter = static_cast<Interrupter*>(arg);
    zv_sleep(10);
    zv_native_mutex_lock(interrupter->mutex);
    interrupter->flag = true;
    zv_native_interruptible_wait_interrupt(interrupter->wait);
    zv_native_mutex_unlock(interrupter->mutex);
}

TEST(NativeInterruptibleWait, EndsOnInterruptOrTimeOutWithTheMutexHeld)
{
    zvtest::environmentAllocator();
    Interrupter interrupter{zv_native_mutex_create(false), zv_native_interruptible_wait_create(),
                            false};
    zv_native_mutex_lock(interrupter.mutex);
    uint64_t start = nowMs();
    zv_native_interruptible_wait_wait(interrupter.wait, 20, interrupter.mutex);
    EXPECT_GE(nowMs() - start, 20u);
    EXPECT_FALSE(zv_native_mutex_trylock(interrupter.mutex)) << "held again after the wait";

    ASSERT_TRUE(zv_thread_start(interruptLater, &interrupter));
    start = nowMs();
    // Callers re-examine their state: spurious wake-ups are allowed.
    while (!interrupter.flag && nowMs() - start < 5000)
        zv_native_interruptible_wait_wait(interrupter.wait, 5000, interrupter.mutex);
    EXPECT_TRUE(interrupter.flag);
    EXPECT_LT(nowMs() - start, 2000u);
    zv_native_mutex_unlock(interrupter.mutex);

    zv_sleep(1); // let the interrupter leave the mutex before it goes
    zv_native_mutex_lock(interrupter.mutex);
    zv_native_mutex_unlock(interrupter.mutex);
    zv_native_interruptible_wait_destroy(interrupter.wait);
    zv_native_mutex_destroy(interrupter.mutex);
}

struct CondProbe
{
    ZvNativeMutexImplementation* mutex;
    ZvNativeCondImplementation* cond;
    int ready;
    int woken;
};

void waitOnCond(void* arg)
{
    CondProbe* probe = static_cast<CondProbe*>(arg);
    zv_native_mutex_lock(probe->mutex);
    probe->ready++;
    zv_native_cond_broadcast(probe->cond);
    while (probe->ready > 0)
        zv_native_cond_wait(probe->cond, probe->mutex);
    probe->woken++;
    zv_native_cond_signal(probe->cond);
    zv_native_mutex_unlock(probe->mutex);
}

TEST(NativeCond, BroadcastWakesEveryWaiter)
{
    zvtest::environmentAllocator();
    CondProbe probe{zv_native_mutex_create(false), zv_native_cond_create(), 0, 0};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(zv_thread_start(waitOnCond, &probe));
    zv_native_mutex_lock(probe.mutex);
    while (probe.ready < 3)
        zv_native_cond_wait(probe.cond, probe.mutex);
    probe.ready = 0;
    zv_native_cond_broadcast(probe.cond);
    while (probe.woken < 3)
        zv_native_cond_wait(probe.cond, probe.mutex);
    zv_native_mutex_unlock(probe.mutex);
    EXPECT_EQ(probe.woken, 3);
    zv_sleep(1); // the last waiter may still be unlocking
    zv_native_mutex_lock(probe.mutex);
    zv_native_mutex_unlock(probe.mutex);
    zv_native_cond_destroy(probe.cond);
    zv_native_mutex_destroy(probe.mutex);
}

} // namespace
