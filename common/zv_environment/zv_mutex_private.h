// The records of mutex debugging, shared by the files of the mutex module.
// Every method here runs with zv_environment_mutex_list_mutex held.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"

#include <vector>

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
    // The lock count's part of the unlock, while the native mutex is still held (the fast way
    // changes the count without the list mutex, holding the native mutex).
    void releaseCount();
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

// The one lock a thread holds while it holds no other, kept by the thread itself in its own
// thread-local record: taking and releasing it needs neither the list mutex nor a
// ZvMutexLocker, so an uncontended lock costs the native lock, the lock index and a few stores
// to the thread's own line. The thread's next lock (or its end, or a lock by a slow path) first
// turns the record into a ZvMutexLocker in the lists (promotion), so every check that looks at
// more than one lock sees the usual records. Readers elsewhere (enumeration, destruction,
// long-lock reports) hold the list mutex, under which a thread's record stays listed until the
// thread ends; only Destroy writes another thread's record, to detach it.
//
// What other threads can see of a fast lock is what they can see of a lock that takes the slow
// way, which makes its checks, its native try-lock and its unlock inside one pass through the
// list mutex: a waiting lock while it waits (the record is published as pending only when the
// native try-lock finds the mutex held), a held lock, and nothing of a failed try-lock or of an
// unlock in progress (the record is freed before the native unlock).
//
// The header word holds the record's state and its lock index, which moves on with every lock.
// The owner writes the fields only while the state is free and publishes them with the header;
// a change of state is then one store of the header. A reader takes the header, the fields and
// the header again, and keeps what it read when the two headers agree.
enum ZvMutexFastState {
    ZvMutexFastState_Closed = 0, // not listed yet, or passed by the thread's exit: slow way only
    ZvMutexFastState_Free = 1,
    ZvMutexFastState_Pending = 2,
    ZvMutexFastState_Granted = 3,
};
static const uint64_t kZvMutexFastStateMask = 3;
static const unsigned kZvMutexFastIndexShift = 32;

struct ZvMutexFastRecord
{
    uint64_t m_header; // lock index << kZvMutexFastIndexShift | ZvMutexFastState
    ZvMutex* m_mutex;  // null once Destroy detached the record
    const char* m_file;
    uint32_t m_line;
    ZvNativeThreadId m_thread;
};

// A consistent copy of a fast record.
struct ZvMutexFastView
{
    ZvMutex* m_mutex;
    const char* m_file;
    uint32_t m_line;
    uint32_t m_lock_index;
    uint32_t m_state;
    ZvNativeThreadId m_thread;
};

// The calling thread's fast record.
extern __thread ZvMutexFastRecord zv_mutex_thread_fast_record;

// List mutex held, calling thread: lists the thread's record (which opens the fast way) unless
// it is listed already or the thread's exit has passed it.
void zv_mutex_fast_record_list();

// Owner side.
inline uint64_t zv_mutex_fast_header(const ZvMutexFastRecord* record)
{
    return __atomic_load_n(&record->m_header, __ATOMIC_RELAXED);
}
inline uint32_t zv_mutex_fast_state(const ZvMutexFastRecord* record)
{
    return uint32_t(zv_mutex_fast_header(record) & kZvMutexFastStateMask);
}
// The mutex the record holds or waits for, or null.
inline ZvMutex* zv_mutex_fast_mutex(const ZvMutexFastRecord* record)
{
    if (zv_mutex_fast_state(record) < ZvMutexFastState_Pending)
        return nullptr;
    return __atomic_load_n(&record->m_mutex, __ATOMIC_RELAXED);
}
// The fields of a new lock, on a free record: no reader looks at them yet.
inline void zv_mutex_fast_fill(ZvMutexFastRecord* record, ZvMutex* mutex, const char* file,
                               unsigned line)
{
    // Orders the store that freed the record before the field stores below (see the header).
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(&record->m_mutex, mutex, __ATOMIC_RELAXED);
    __atomic_store_n(&record->m_file, file, __ATOMIC_RELAXED);
    __atomic_store_n(&record->m_line, line, __ATOMIC_RELAXED);
}
// Publishes the filled record with its lock index.
inline void zv_mutex_fast_publish(ZvMutexFastRecord* record, uint32_t lockIndex, uint32_t state)
{
    __atomic_store_n(&record->m_header, uint64_t(lockIndex) << kZvMutexFastIndexShift | state,
                     __ATOMIC_RELEASE);
}
inline void zv_mutex_fast_set_state(ZvMutexFastRecord* record, uint32_t state)
{
    __atomic_store_n(&record->m_header,
                     (zv_mutex_fast_header(record) & ~kZvMutexFastStateMask) | state,
                     __ATOMIC_RELEASE);
}
inline uint32_t zv_mutex_fast_lock_index(const ZvMutexFastRecord* record)
{
    return uint32_t(zv_mutex_fast_header(record) >> kZvMutexFastIndexShift);
}
// List mutex held, calling thread: moves the thread's fast record, if any, into the lists.
void zv_mutex_fast_promote();
// List mutex held: the fast records with a lock as they all were at one moment, by lock index.
std::vector<ZvMutexFastView> zv_mutex_fast_views();
// List mutex held: detaches every fast record on the mutex, reporting it as Destroy does.
void zv_mutex_fast_detach(ZvMutex* mutex);

// Records in the lists that the calling thread made and has not recycled itself: while there
// are none and its fast record is free, its next lock can take the fast way.
extern __thread uint32_t zv_mutex_thread_slow_records;

// The fields that the fast way changes without the list mutex.
inline uint32_t zv_mutex_lock_count(const ZvMutex* mutex)
{
    return __atomic_load_n(&mutex->m_lock_count, __ATOMIC_RELAXED);
}
inline void zv_mutex_set_lock_count(ZvMutex* mutex, uint32_t count)
{
    __atomic_store_n(&mutex->m_lock_count, count, __ATOMIC_RELAXED);
}
inline uint64_t zv_mutex_lock_time(const ZvMutex* mutex)
{
    return __atomic_load_n(&mutex->m_lock_time, __ATOMIC_RELAXED);
}
inline void zv_mutex_set_breadcrumb(ZvMutex* mutex, const char* file, unsigned line)
{
    __atomic_store_n(&mutex->m_breadcrumb_file, file, __ATOMIC_RELAXED);
    __atomic_store_n(&mutex->m_breadcrumb_line, line, __ATOMIC_RELAXED);
}
// Every debug unlock clears the breadcrumb; it is rarely set, and a store costs more than a look.
inline void zv_mutex_clear_breadcrumb(ZvMutex* mutex)
{
    if (__atomic_load_n(&mutex->m_breadcrumb_file, __ATOMIC_RELAXED) ||
        __atomic_load_n(&mutex->m_breadcrumb_line, __ATOMIC_RELAXED))
        zv_mutex_set_breadcrumb(mutex, nullptr, 0);
}
inline bool zv_mutex_tracing(const ZvMutex* mutex)
{
    return __atomic_load_n(&mutex->m_tracing, __ATOMIC_RELAXED) != 0;
}
// Holding the native mutex: one granted lock more.
inline void zv_mutex_count_granted(ZvMutex* mutex)
{
    uint32_t before = zv_mutex_lock_count(mutex);
    zv_mutex_set_lock_count(mutex, before + 1);
    if (before == 0)
        __atomic_store_n(&mutex->m_lock_time,
                         __atomic_load_n(&zv_environment_mutex_current_lock_time, __ATOMIC_RELAXED),
                         __ATOMIC_RELAXED);
}

// The signature check of every debug step; the report is out of line.
inline void zv_mutex_check_signatures(ZvMutex* mutex, const char* step, const char* file,
                                      unsigned line)
{
    if (__builtin_expect(mutex->m_start_signature != ZV_MUTEX_SIGNATURE ||
                             mutex->m_end_signature != ZV_MUTEX_SIGNATURE,
                         0))
        mutex->checkSignatures(step, file, line);
}
