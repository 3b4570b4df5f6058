// The records of mutex debugging, shared by the files of the mutex module.
// Every method here runs with zv_environment_mutex_list_mutex held.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"

class MemoryAllocator;

static const uint32_t ZV_MUTEX_SIGNATURE = 0x1298F1C3;
static const uint32_t ZV_MUTEX_SIGNATURE_DESTROYED = 0x7412B09A;

struct ZvMutexLocker
{
    ZvMutex* m_mutex; // null once the mutex was destroyed during the unlock
    LinkedListLink m_mutex_link;
    LinkedListLink m_global_link; // in the global locker list while in use, else the free list
    LinkedListLink m_thread_link; // in its thread's ZvMutexThreadRecords while in use
    const char* m_file;
    uint32_t m_line;
    ZvNativeThreadId m_thread;
    uint32_t m_lock_index;
    uint8_t m_try;
    uint8_t m_granted;
    uint8_t m_unlocking;

    // Reuses an idle record or allocates one; null when memory is short.
    static ZvMutexLocker* Create(MemoryAllocator* allocator);
    // Detaches the record from its mutex and returns it to the free list.
    void recycle();
    bool completeUnlock(const char* file, unsigned line);
};

struct ZvMutexDeadlock
{
    LinkedListLink m_predecessor_link; // in the second mutex's predecessor list (owning)
    ZvMutex* m_first;
    LinkedListLink m_successor_link; // in the first mutex's successor list
    const char* m_first_file;
    uint32_t m_first_line;
    const char* m_second_file;
    uint32_t m_second_line;
};

// The records one thread made, oldest first, and the lock orders it found clean. The lock-order
// and out-of-order checks look only at the calling thread's own records: walking these instead
// of every record in the process keeps a lock's cost independent of what other threads hold.
// A pair (held, then locked) is clean once its check reported nothing and its order record
// exists; a clean pair is skipped until the order generation moves on (an order record made,
// records released), since only those changes can make its check report or record anything.
// Guarded by the list mutex like everything else here (Destroy detaches other threads' records).
struct ZvMutexThreadRecords
{
    static const unsigned kCleanPairs = 64; // a small direct-mapped cache

    IntrusiveList m_records;
    // Set once the thread's exit has destroyed this object: locks taken by the thread's later
    // exit steps are no longer linked here (the memory goes with the thread), and its checks
    // fall back to the global locker list.
    bool m_ended = false;
    uint32_t m_order_generation = 0;
    struct Pair
    {
        const ZvMutex* m_held;
        const ZvMutex* m_locked;
    } m_clean_pairs[kCleanPairs] = {};

    // The calling thread's records.
    static ZvMutexThreadRecords* Self();
    // At thread end: records left (a thread that ends holding a mutex) stay in the global lists
    // and the mutex's, as ever, but leave this list.
    ~ZvMutexThreadRecords();

    // The calling thread's record after `after` (its first for null), oldest first: from this
    // list while `after` is on it or the walk starts here, else from the global locker list
    // filtered by thread (a record made late in the thread's exit, or left by an ended thread).
    ZvMutexLocker* next(ZvMutexLocker* after, ZvNativeThreadId thread);

    bool isClean(const ZvMutex* held, const ZvMutex* locked);
    void rememberClean(const ZvMutex* held, const ZvMutex* locked);
};

// Process globals of mutex debugging, guarded by zv_environment_mutex_list_mutex.
extern IntrusiveList zv_environment_mutex_global_mutex_list;
extern IntrusiveList zv_environment_mutex_locker_list;
extern IntrusiveList zv_environment_mutex_locker_free_list;
extern uint32_t zv_environment_mutex_lock_index;
extern bool zv_environment_mutex_deadlock_detection_enabled;
extern bool zv_environment_mutex_deadlock_detection_assert;
extern uint64_t zv_environment_mutex_current_lock_time;
// Moves on whenever an order record is made or released (see ZvMutexThreadRecords).
extern uint32_t zv_environment_mutex_order_generation;

// Counts a statistic under the list mutex: the writers are serialised already, so a plain
// load and store serve where a locked instruction would cost as much as a lock.
inline void zv_mutex_count_under_list(uint32_t* counter)
{
    __atomic_store_n(counter, __atomic_load_n(counter, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
}

// Threads print as the low 32 bits of their identity.
inline unsigned zv_mutex_thread_print(ZvNativeThreadId thread)
{
    return unsigned(thread & 0xFFFFFFFFul);
}
