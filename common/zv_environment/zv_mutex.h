// ZvMutex: the named, non-recursive mutex of the protocol and client code, with lock-order
// deadlock detection. Every operation passes the caller's source file and line.
//
// 1. zv_mutex_create("m_eventsMutex", __FILE__, __LINE__) after the environment is set up
//    (zv_environment_initialise_multithreading); null when memory is short. The name is kept
//    by pointer: pass a string literal.
// 2. zv_mutex_lock / zv_mutex_trylock / zv_mutex_unlock (m, __FILE__, __LINE__) from any thread.
//    Never lock a mutex the calling thread already holds.
// 3. zv_mutex_destroy(m, __FILE__, __LINE__) once nobody holds it.
//
// With mutex debugging on (zv_environment_initialise_mutex_debug(true)), each mutex records who
// holds it and who waits for it, and standard error reports a recursive lock, an unlock by a
// thread that does not hold the mutex, and two mutexes nested in both orders (a potential
// deadlock, reported before the second lock blocks). Standard output reports unlocks out of
// lock order. Reports never stop the program; an unlock that is refused leaves the mutex locked
// and returns false.
#pragma once

#include <stdint.h>

struct ZvMutex;

enum ZvMutexStatus {
    ZvMutexStatus_Unknown = 0, // mutex debugging is off: nothing is known
    ZvMutexStatus_DefinitelyLocked = 1,
    ZvMutexStatus_DefinitelyNotLocked = 2,
};

ZvMutex* zv_mutex_create(const char* name, const char* file, unsigned line);
void zv_mutex_destroy(ZvMutex* mutex, const char* file, unsigned line);

// Always true.
bool zv_mutex_lock(ZvMutex* mutex, const char* file, unsigned line);
// Whether the lock was taken; false when the mutex is held, also by the calling thread.
bool zv_mutex_trylock(ZvMutex* mutex, const char* file, unsigned line);
// False (and the mutex stays locked) when debugging finds the caller does not hold it.
bool zv_mutex_unlock(ZvMutex* mutex, const char* file, unsigned line);

// Whether the calling thread holds the mutex, as far as mutex debugging knows.
ZvMutexStatus zv_mutex_get_status(ZvMutex* mutex);

// Diagnostics.

// Marks a place inside a locked section; every debug unlock clears it.
void zv_mutex_breadcrumb(ZvMutex* mutex, const char* file, unsigned line);
// Traces every operation on the mutex on standard output.
void zv_mutex_set_tracing(ZvMutex* mutex, bool on);
bool zv_mutex_debug_enabled();
bool zv_mutex_debug_deadlock_detection_query();
// Switching on needs mutex debugging (false otherwise, and nothing changes); switching off
// forgets every lock order learnt so far.
bool zv_mutex_debug_deadlock_detection_set(bool on);
// When true, a potential deadlock ends the process instead of being only reported.
void zv_mutex_debug_deadlock_detection_configure_behaviour(bool abortOnDeadlock);

typedef void (*ZvMutexLockEnumerateCallback)(void* user, void* mutex, const char* name,
                                             const char* creatorFile, unsigned creatorLine,
                                             const char* breadcrumbFile, unsigned breadcrumbLine,
                                             unsigned lockIndex, unsigned long thread, bool granted,
                                             uint64_t lockTime, const char* file, unsigned line);
// Calls back for every lock held or waited for, oldest first. The callback must not use
// any ZvMutex.
void zv_mutex_lock_enumerate(ZvMutexLockEnumerateCallback callback, void* user);

// The time stamped on mutexes as they become locked (any unit; callers supply it).
void zv_mutex_supply_current_time(uint64_t time);
// Prints the mutexes held since before `longLockLimit` (when not 0) on standard output; true
// when some mutex has been held since before `before`.
bool zv_mutex_any_locked_since(uint64_t before, uint64_t longLockLimit);

// Statistics, counted atomically; read by nobody in the program.
extern uint32_t zv_mutex_num_created;
extern uint32_t zv_mutex_num_destroyed;
extern uint32_t zv_mutex_num_lock_operations;
extern uint32_t zv_mutex_num_unlock_operations;
extern uint32_t zv_mutex_num_locks_recorded;
extern uint32_t zv_mutex_num_locks_unrecorded;
