#include "common/zv_environment/zv_thread.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_environment.h"
#include "platform/native_runtime/alternate_signal_stack.h"
#include "platform/native_runtime/monotonic_clock.h"

#include <pthread.h>

struct ZvThreadStartContext
{
    void (*m_fn)(void*);
    void* m_arg;
};

// There is no object runtime with autorelease pools here, so the thread body is the function
// call followed by the release of its start context. The thread has its own alternate signal
// stack while the function runs, so that the crash handler reports an overflow of its stack.
static void* thread_body(void* context)
{
    ZvThreadStartContext* start = static_cast<ZvThreadStartContext*>(context);
    PlatformAlternateSignalStack signalStack;
    platform_alternate_signal_stack_install(&signalStack);
    start->m_fn(start->m_arg);
    platform_alternate_signal_stack_remove(&signalStack);
    zv_environment_memory_allocator->releaseDynamic(start);
    return nullptr;
}

bool zv_thread_start(void (*fn)(void*), void* arg)
{
    return zv_native_thread_start(fn, arg);
}

bool zv_native_thread_start(void (*fn)(void*), void* arg)
{
    ZV_ASSERT(zv_environment_memory_allocator != nullptr);
    ZvThreadStartContext* start =
        static_cast<ZvThreadStartContext*>(zv_environment_memory_allocator->allocateDynamic(
            sizeof(ZvThreadStartContext), "ACTUAL_THREAD_CONTEXT"));
    if (!start)
        return false;
    start->m_fn = fn;
    start->m_arg = arg;
    // Threads are never joined, so they are made detached: their resources go when they end.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int err = pthread_create(&thread, &attributes, thread_body, start);
    pthread_attr_destroy(&attributes);
    if (err != 0) {
        zv_environment_memory_allocator->releaseDynamic(start);
        return false;
    }
    return true;
}

ZvNativeThreadId zv_native_thread_get_self()
{
    return ZvNativeThreadId(pthread_self());
}

void zv_sleep(unsigned milliseconds)
{
    uint32_t numerator;
    uint32_t denominator;
    platform_monotonic_clock_timebase(&numerator, &denominator);
    uint64_t ticks = uint64_t(milliseconds) * denominator * 1000000ull / numerator;
    platform_monotonic_clock_sleep_until(platform_monotonic_clock_ticks() + ticks);
}

void zv_yield() {}

// Kept out of line so that the call itself is what callers rely on; it has no fence.
__attribute__((noinline)) void zv_barrier() {}

unsigned long zv_thread_local_storage_key_create()
{
    pthread_key_t key;
    // The assertion's text is what a crash report shows; keep it as written.
    // clang-format off
    ZV_ASSERT(0==pthread_key_create(&key, 0));
    // clang-format on
    return key;
}

void zv_thread_local_storage_key_destroy(unsigned long key)
{
    // clang-format off
    ZV_ASSERT(0==pthread_key_delete(key));
    // clang-format on
}

bool zv_thread_local_storage_set_value(unsigned long key, void* value)
{
    return pthread_setspecific(pthread_key_t(key), value) == 0;
}

void* zv_thread_local_storage_get_value(unsigned long key)
{
    return pthread_getspecific(pthread_key_t(key));
}
