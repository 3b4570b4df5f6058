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

#include "common/data_structures/intrusive_list.h"
#include "common/zv_environment/zv_native_mutex.h"
#include "common/zv_environment/zv_thread.h"

#include <stdint.h>

class MemoryAllocator;
struct ZvMutexLocker;

// The layout is visible only so that lock and unlock with debugging off compile inline to the
// native call; nothing outside the mutex module touches the fields. The debug methods run with
// zv_environment_mutex_list_mutex held.
struct ZvMutex
{
    uint32_t m_start_signature;
    ZvNativeMutexImplementation* m_native;
    const char* m_name;
    const char* m_file;
    uint32_t m_line;
    LinkedListLink m_global_link;
    IntrusiveList m_lockers;      // ZvMutexLocker records, oldest first
    IntrusiveList m_predecessors; // ZvMutexDeadlock: this mutex was locked while m_first was held
    IntrusiveList m_successors;   // ZvMutexDeadlock records naming this mutex as m_first
    uint8_t m_exempt;
    uint8_t m_tracing;
    const char* m_breadcrumb_file;
    uint32_t m_breadcrumb_line;
    uint32_t m_lock_count;
    uint64_t m_lock_time;
    uint32_t m_end_signature;

    static ZvMutex* Create(MemoryAllocator* allocator, const char* name, const char* file,
                           unsigned line);
    void Destroy(MemoryAllocator* allocator);

    // Reports a damaged record; `step` is "pre-lock", "post-lock", "pre-unlock" or "post-unlock".
    void checkSignatures(const char* step, const char* file, unsigned line);
    void preLock(const char* file, unsigned line, bool tryLock);
    void postLock(const char* file, unsigned line, bool granted);
    ZvMutexLocker* preUnlock(const char* file, unsigned line);
    void detectDeadlocks(ZvNativeThreadId thread, const char* file, unsigned line);
    // Whether the record (first, then this) exists afterwards.
    bool ensureDeadlockRecord(ZvMutex* first, const char* firstFile, unsigned firstLine,
                              const char* file, unsigned line);
    void releaseDeadlockRecords(MemoryAllocator* allocator);
    // The calling thread's newest record on this mutex, or null.
    ZvMutexLocker* findLock(ZvNativeThreadId thread);
};

enum ZvMutexStatus {
    ZvMutexStatus_Unknown = 0, // mutex debugging is off: nothing is known
    ZvMutexStatus_DefinitelyLocked = 1,
    ZvMutexStatus_DefinitelyNotLocked = 2,
};

ZvMutex* zv_mutex_create(const char* name, const char* file, unsigned line);
void zv_mutex_destroy(ZvMutex* mutex, const char* file, unsigned line);

// Always true.
inline bool zv_mutex_lock(ZvMutex* mutex, const char* file, unsigned line);
// Whether the lock was taken; false when the mutex is held, also by the calling thread.
inline bool zv_mutex_trylock(ZvMutex* mutex, const char* file, unsigned line);
// False (and the mutex stays locked) when debugging finds the caller does not hold it.
inline bool zv_mutex_unlock(ZvMutex* mutex, const char* file, unsigned line);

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
extern uint32_t zv_mutex_num_locks_recorded;
extern uint32_t zv_mutex_num_locks_unrecorded;

// Lock operations (every lock and try-lock) and unlock operations (every unlock and every failed
// try-lock) are counted per thread and summed when read: counting is then a store to a line that
// only the counting thread writes (a locked add on a line every thread writes would cost as much
// as the rest of an uncontended lock, and with many threads make every lock contend for one more
// cache line), and a read still sees every operation that returned before it. Reads as a number:
//   uint32_t unlocks = zv_mutex_num_unlock_operations;
struct ZvMutexOperationCounter
{
    uint32_t m_field; // which field of ZvMutexThreadCounts this counter sums
    operator uint32_t() const;
};
extern const ZvMutexOperationCounter zv_mutex_num_lock_operations;
extern const ZvMutexOperationCounter zv_mutex_num_unlock_operations;

// The calling thread's counts. A thread is listed (its counts are in the sums) from its first
// count until it ends; the counts of ended threads are kept in one total.
struct ZvMutexThreadCounts
{
    uint32_t m_counts[2]; // lock operations, unlock operations
    bool m_listed;
};
enum ZvMutexCount {
    ZvMutexCount_Lock = 0,
    ZvMutexCount_Unlock = 1,
};
extern __thread ZvMutexThreadCounts zv_mutex_thread_counts;
extern bool zv_environment_mutex_debug;

// Out of line: the thread's first count (which lists it), a count after the thread's end, and
// the operations with debugging on.
void zv_mutex_count_unlisted(ZvMutexCount which);
bool zv_mutex_lock_debug(ZvMutex* mutex, const char* file, unsigned line);
bool zv_mutex_trylock_debug(ZvMutex* mutex, const char* file, unsigned line);
bool zv_mutex_unlock_debug(ZvMutex* mutex, const char* file, unsigned line);

inline void zv_mutex_count(ZvMutexCount which)
{
    ZvMutexThreadCounts* counts = &zv_mutex_thread_counts;
    if (__builtin_expect(!counts->m_listed, 0)) {
        zv_mutex_count_unlisted(which);
        return;
    }
    uint32_t* count = &counts->m_counts[which];
    __atomic_store_n(count, __atomic_load_n(count, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
}

inline bool zv_mutex_lock(ZvMutex* mutex, const char* file, unsigned line)
{
    if (__builtin_expect(zv_environment_mutex_debug, 0))
        return zv_mutex_lock_debug(mutex, file, line);
    zv_mutex_count(ZvMutexCount_Lock);
    return zv_native_mutex_lock(mutex->m_native);
}

inline bool zv_mutex_trylock(ZvMutex* mutex, const char* file, unsigned line)
{
    if (__builtin_expect(zv_environment_mutex_debug, 0))
        return zv_mutex_trylock_debug(mutex, file, line);
    zv_mutex_count(ZvMutexCount_Lock);
    bool taken = zv_native_mutex_trylock(mutex->m_native);
    if (!taken)
        zv_mutex_count(ZvMutexCount_Unlock);
    return taken;
}

inline bool zv_mutex_unlock(ZvMutex* mutex, const char* file, unsigned line)
{
    if (__builtin_expect(zv_environment_mutex_debug, 0))
        return zv_mutex_unlock_debug(mutex, file, line);
    zv_mutex_count(ZvMutexCount_Unlock);
    return zv_native_mutex_unlock(mutex->m_native);
}
