// Native (non-debug) mutexes, condition variables and interruptible waits: thin wrappers over
// POSIX threads. Failures of the platform other than "busy" are broken invariants: they print
// the error number on standard output and end the process through an assertion.
//
// Each handle is created by its _create function (null when the system refuses) and freed by
// its _destroy function; every other operation may be called from any thread.
#pragma once

#include <pthread.h>

// Visible so that lock and unlock compile to the bare calls in the callers.
struct ZvNativeMutexImplementation
{
    pthread_mutex_t m_mutex;
};
struct ZvNativeCondImplementation;
struct ZvNativeInterruptibleWaitImplementation;

// A plain, non-recursive mutex; the argument is ignored.
ZvNativeMutexImplementation* zv_native_mutex_create(bool recursive);
bool zv_native_mutex_destroy(ZvNativeMutexImplementation* mutex);
inline bool zv_native_mutex_lock(ZvNativeMutexImplementation* mutex);
// True when the lock was taken; false when it is held, by another thread or the caller.
inline bool zv_native_mutex_trylock(ZvNativeMutexImplementation* mutex);
inline bool zv_native_mutex_unlock(ZvNativeMutexImplementation* mutex);

ZvNativeCondImplementation* zv_native_cond_create();
bool zv_native_cond_destroy(ZvNativeCondImplementation* cond);
// The caller holds `mutex`; it is released while waiting and held again on return.
bool zv_native_cond_wait(ZvNativeCondImplementation* cond, ZvNativeMutexImplementation* mutex);
bool zv_native_cond_signal(ZvNativeCondImplementation* cond);
bool zv_native_cond_broadcast(ZvNativeCondImplementation* cond);

// A wait with a time limit that another thread can cut short.
ZvNativeInterruptibleWaitImplementation* zv_native_interruptible_wait_create();
bool zv_native_interruptible_wait_destroy(ZvNativeInterruptibleWaitImplementation* wait);
// The caller holds `mutex`. Returns on interrupt, time-out or spurious wake-up, with the mutex
// held again; callers re-examine their state.
void zv_native_interruptible_wait_wait(ZvNativeInterruptibleWaitImplementation* wait,
                                       unsigned milliseconds, ZvNativeMutexImplementation* mutex);
// Wakes one waiter.
void zv_native_interruptible_wait_interrupt(ZvNativeInterruptibleWaitImplementation* wait);

// The failure ends of the inline operations: they report the error number and end the process
// (a try-lock refused as busy only returns false).
[[noreturn]] void zv_native_mutex_lock_failed(int err);
bool zv_native_mutex_trylock_failed(int err);
[[noreturn]] void zv_native_mutex_unlock_failed(int err);

inline bool zv_native_mutex_lock(ZvNativeMutexImplementation* mutex)
{
    int err = pthread_mutex_lock(&mutex->m_mutex);
    if (__builtin_expect(err != 0, 0))
        zv_native_mutex_lock_failed(err);
    return true;
}

inline bool zv_native_mutex_trylock(ZvNativeMutexImplementation* mutex)
{
    int err = pthread_mutex_trylock(&mutex->m_mutex);
    if (__builtin_expect(err == 0, 1))
        return true;
    return zv_native_mutex_trylock_failed(err);
}

inline bool zv_native_mutex_unlock(ZvNativeMutexImplementation* mutex)
{
    int err = pthread_mutex_unlock(&mutex->m_mutex);
    if (__builtin_expect(err != 0, 0))
        zv_native_mutex_unlock_failed(err);
    return true;
}
