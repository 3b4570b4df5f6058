// A short non-recursive lock that waits by spinning, then by yielding: the platform's spin lock
// for records whose critical sections are a few loads and stores (media engine tables, rings).
//
// How to use:
// 1. PlatformSpinLock lock = PLATFORM_SPIN_LOCK_INIT; (or platform_spin_lock_init on a record
//    the caller zeroes itself: zero is the unlocked state).
// 2. platform_spin_lock / platform_spin_unlock around the critical section; never hold it across
//    a blocking call. platform_spin_try_lock takes it only when it is free.
// Any thread; the lock has no owner check.
#pragma once

#include <sched.h>

#include <atomic>

struct PlatformSpinLock
{
    std::atomic<int> state;
};

#define PLATFORM_SPIN_LOCK_INIT                                                                    \
    {                                                                                              \
        0                                                                                          \
    }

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

// Pauses a waiter spins before it gives up the processor between looks: a few microseconds,
// many times any critical section, so a waiter yields only when the holder is not running.
const unsigned PLATFORM_SPIN_LOCK_SPINS = 128;

// One round of a wait that watches memory: a pause for the first PLATFORM_SPIN_LOCK_SPINS rounds,
// then the processor given up between looks. With more threads than cores, the thread that is
// waited for may be one that is not running: a waiter that keeps pausing would hold its core
// from it for whole time slices.
inline void platform_spin_wait_round(unsigned round)
{
    if (round < PLATFORM_SPIN_LOCK_SPINS) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    } else {
        sched_yield();
    }
}

// Rounds a thread with nothing to do watches for work before it sleeps: the pauses, then four
// looks between yields. Each yield is a system call: an idle watcher that kept yielding would
// burn more processor time than it saves.
const unsigned PLATFORM_SPIN_WATCH_ROUNDS = PLATFORM_SPIN_LOCK_SPINS + 4;

inline void platform_spin_lock(PlatformSpinLock* lock)
{
    unsigned spins = 0;
    while (!platform_spin_try_lock(lock)) {
        // Wait on plain loads so the cache line is not bounced while the holder works.
        while (lock->state.load(std::memory_order_relaxed) != 0) {
            platform_spin_wait_round(spins);
            spins += spins < PLATFORM_SPIN_LOCK_SPINS ? 1 : 0;
        }
    }
}

inline void platform_spin_unlock(PlatformSpinLock* lock)
{
    lock->state.store(0, std::memory_order_release);
}
