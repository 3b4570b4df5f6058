// A short non-recursive lock that waits by spinning: the platform's spin lock for records whose
// critical sections are a few loads and stores (media engine tables, free lists, rings).
//
// How to use:
// 1. PlatformSpinLock lock = PLATFORM_SPIN_LOCK_INIT; (or platform_spin_lock_init on a record
//    the caller zeroes itself: zero is the unlocked state).
// 2. platform_spin_lock / platform_spin_unlock around the critical section; never hold it across
//    a blocking call. platform_spin_try_lock takes it only when it is free.
// Any thread; the lock has no owner check.
#pragma once

#include <atomic>

struct PlatformSpinLock
{
    std::atomic<int> state;
};

#define PLATFORM_SPIN_LOCK_INIT {0}

inline void platform_spin_lock_init(PlatformSpinLock* lock)
{
    lock->state.store(0, std::memory_order_relaxed);
}

inline bool platform_spin_try_lock(PlatformSpinLock* lock)
{
    int expected = 0;
    return lock->state.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                               std::memory_order_relaxed);
}

inline void platform_spin_lock(PlatformSpinLock* lock)
{
    while (!platform_spin_try_lock(lock)) {
        // Wait on plain loads so the cache line is not bounced while the holder works.
        while (lock->state.load(std::memory_order_relaxed) != 0) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }
}

inline void platform_spin_unlock(PlatformSpinLock* lock)
{
    lock->state.store(0, std::memory_order_release);
}
