#include "common/zv_environment/zv_mutex.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_environment/zv_mutex_private.h"

#include <new>
#include <stdio.h>
#include <vector>

uint32_t zv_mutex_num_created = 0;
uint32_t zv_mutex_num_destroyed = 0;
uint32_t zv_mutex_num_lock_operations = 0;
uint32_t zv_mutex_num_unlock_operations = 0;
uint32_t zv_mutex_num_locks_recorded = 0;
uint32_t zv_mutex_num_locks_unrecorded = 0;

static void count(uint32_t* counter)
{
    __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED);
}

__thread ZvMutexThreadCounts zv_mutex_thread_counts;

namespace {

const uint32_t kCountBatch = 256;

// Set once the thread's batches were given back: operations after that (destructors that run
// later in the thread's exit) are counted one by one.
__thread bool t_counts_returned;

// Gives back the unused part of the thread's batches when the thread ends.
struct ThreadCountsReturn
{
    ~ThreadCountsReturn()
    {
        ZvMutexThreadCounts* counts = &zv_mutex_thread_counts;
        // Counters with nothing to give back are not written: a thread that only ever counted
        // locks in batches leaves the unlock counter to those who read it.
        if (counts->m_locks_left)
            __atomic_fetch_sub(&zv_mutex_num_lock_operations, counts->m_locks_left,
                               __ATOMIC_RELAXED);
        if (counts->m_unlocks_left)
            __atomic_fetch_sub(&zv_mutex_num_unlock_operations, counts->m_unlocks_left,
                               __ATOMIC_RELAXED);
        counts->m_locks_left = 0;
        counts->m_unlocks_left = 0;
        t_counts_returned = true;
    }
};

thread_local ThreadCountsReturn t_counts_return;

} // namespace

void zv_mutex_count_batch(uint32_t* left, uint32_t* counter)
{
    if (t_counts_returned) {
        count(counter);
        return;
    }
    // The first use arranges the give-back at thread end.
    static_cast<void>(&t_counts_return);
    __atomic_fetch_add(counter, kCountBatch, __ATOMIC_RELAXED);
    *left = kCountBatch - 1;
}

// With debugging on, locks are counted in per-thread batches as on the plain path (a locked add
// on a line every thread writes costs as much as the rest of a lock that takes the fast way);
// unlocks are counted one by one, so that a failed try-lock shows as soon as it returns.
static void count_debug_lock()
{
    zv_mutex_count_plain(&zv_mutex_thread_counts.m_locks_left, &zv_mutex_num_lock_operations);
}

static void lock_list()
{
    zv_native_mutex_lock(zv_environment_mutex_list_mutex);
}

static void unlock_list()
{
    zv_native_mutex_unlock(zv_environment_mutex_list_mutex);
}

ZvMutex* ZvMutex::Create(MemoryAllocator* allocator, const char* name, const char* file,
                         unsigned line)
{
    ZV_ASSERT(allocator != nullptr); // the environment is set up before any mutex is made
    void* memory = allocator->allocateDynamic(sizeof(ZvMutex), "ZvMutex");
    if (!memory)
        return nullptr;
    ZvMutex* mutex = new (memory) ZvMutex();
    mutex->m_start_signature = ZV_MUTEX_SIGNATURE;
    mutex->m_name = name;
    mutex->m_file = file;
    mutex->m_line = line;
    mutex->m_exempt = false;
    mutex->m_tracing = false;
    mutex->m_breadcrumb_file = nullptr;
    mutex->m_breadcrumb_line = 0;
    mutex->m_lock_count = 0;
    mutex->m_lock_time = 0;
    mutex->m_end_signature = ZV_MUTEX_SIGNATURE;
    mutex->m_native = zv_native_mutex_create(false);
    if (!mutex->m_native) {
        mutex->m_start_signature = ZV_MUTEX_SIGNATURE_DESTROYED;
        mutex->m_end_signature = ZV_MUTEX_SIGNATURE_DESTROYED;
        mutex->~ZvMutex();
        allocator->releaseDynamic(mutex);
        return nullptr;
    }
    lock_list();
    zv_environment_mutex_global_mutex_list.append(&mutex->m_global_link);
    unlock_list();
    count(&zv_mutex_num_created);
    return mutex;
}

void ZvMutex::Destroy(MemoryAllocator* allocator)
{
    lock_list();
    while (LinkedListLink* link = m_lockers.first()) {
        ZvMutexLocker* locker = ZV_LIST_ENTRY(link, ZvMutexLocker, m_mutex_link);
        if (locker->m_unlocking) {
            // Its unlock is finishing on another thread: leave the record to it, detached.
            if (m_tracing)
                printf("%08X: mutex \"%s\" destroyed during unlock\n",
                       zv_mutex_thread_print(locker->m_thread), m_name);
            locker->m_mutex_link.unlink();
            locker->m_mutex = nullptr;
            continue;
        }
        fprintf(stderr, "mutex destroy when locked for \"%s\" (thread %08X, \"%s\", line %u)\n",
                m_name, zv_mutex_thread_print(locker->m_thread), m_file, m_line);
        fprintf(stderr, "  %s \"%s\", line %u, thread %08X\n",
                locker->m_granted ? "locked by" : "lock in progress at", locker->m_file,
                locker->m_line, zv_mutex_thread_print(locker->m_thread));
        if (locker->m_thread == zv_native_thread_get_self())
            --zv_mutex_thread_slow_records;
        locker->recycle();
    }
    zv_mutex_fast_detach(this);
    releaseDeadlockRecords(zv_environment_memory_allocator);
    m_global_link.unlink();
    unlock_list();

    zv_native_mutex_destroy(m_native);
    m_start_signature = ZV_MUTEX_SIGNATURE_DESTROYED;
    m_end_signature = ZV_MUTEX_SIGNATURE_DESTROYED;
    this->~ZvMutex();
    allocator->releaseDynamic(this);
    count(&zv_mutex_num_destroyed);
}

ZvMutex* zv_mutex_create(const char* name, const char* file, unsigned line)
{
    return ZvMutex::Create(zv_environment_memory_allocator, name, file, line);
}

void zv_mutex_destroy(ZvMutex* mutex, const char* file, unsigned line)
{
    mutex->Destroy(zv_environment_memory_allocator);
}

// The fast way: the calling thread holds no other lock (nothing to check against), the mutex is
// not traced, and the thread's fast record is free. See ZvMutexFastRecord.
static inline ZvMutexFastRecord* fast_record_for(ZvMutex* mutex)
{
    if (zv_mutex_thread_slow_records != 0 || zv_mutex_tracing(mutex))
        return nullptr;
    ZvMutexFastRecord* record = zv_mutex_fast_record_self();
    if (!record || zv_mutex_fast_mutex(record))
        return nullptr;
    return record;
}

static inline bool fast_lock(ZvMutexFastRecord* record, ZvMutex* mutex, const char* file,
                      unsigned line, bool tryLock)
{
    uint32_t index = __atomic_fetch_add(&zv_environment_mutex_lock_index, 1, __ATOMIC_RELAXED);
    zv_mutex_fast_set(record, mutex, file, line, index,
                      tryLock ? ZvMutexFastState_Try : ZvMutexFastState_Pending);
    zv_mutex_check_signatures(mutex, "pre-lock", file, line);
    bool taken = tryLock ? zv_native_mutex_trylock(mutex->m_native)
                         : zv_native_mutex_lock(mutex->m_native);
    zv_mutex_check_signatures(mutex, "post-lock", file, line);
    if (!taken) {
        zv_mutex_fast_clear(record);
        return false;
    }
    zv_mutex_count_granted(mutex);
    zv_mutex_fast_set_state(record, ZvMutexFastState_Granted);
    return true;
}

// The list mutex is a leaf lock: never held while waiting for a ZvMutex. A native try-lock
// cannot wait, so a free mutex is taken inside the same pass through the list mutex as its
// checks; only a held one makes the thread let go, wait and come back for the record.
bool zv_mutex_lock_debug(ZvMutex* mutex, const char* file, unsigned line)
{
    count_debug_lock();
    if (ZvMutexFastRecord* record = fast_record_for(mutex))
        return fast_lock(record, mutex, file, line, false);
    lock_list();
    zv_mutex_fast_promote();
    mutex->checkSignatures("pre-lock", file, line);
    mutex->preLock(file, line, false);
    if (!zv_native_mutex_trylock(mutex->m_native)) {
        unlock_list();
        zv_native_mutex_lock(mutex->m_native);
        lock_list();
    }
    mutex->checkSignatures("post-lock", file, line);
    mutex->postLock(file, line, true);
    unlock_list();
    return true;
}

bool zv_mutex_trylock_debug(ZvMutex* mutex, const char* file, unsigned line)
{
    count_debug_lock();
    if (ZvMutexFastRecord* record = fast_record_for(mutex)) {
        bool taken = fast_lock(record, mutex, file, line, true);
        if (!taken)
            count(&zv_mutex_num_unlock_operations);
        return taken;
    }
    lock_list();
    zv_mutex_fast_promote();
    mutex->checkSignatures("pre-lock", file, line);
    mutex->preLock(file, line, true);
    bool taken = zv_native_mutex_trylock(mutex->m_native);
    mutex->checkSignatures("post-lock", file, line);
    mutex->postLock(file, line, taken);
    unlock_list();
    if (!taken)
        count(&zv_mutex_num_unlock_operations);
    return taken;
}

bool zv_mutex_unlock_debug(ZvMutex* mutex, const char* file, unsigned line)
{
    count(&zv_mutex_num_unlock_operations);
    ZvMutexFastRecord* record = zv_mutex_fast_record_existing();
    if (record && zv_mutex_fast_mutex(record) == mutex &&
        zv_mutex_fast_state(record) == ZvMutexFastState_Granted && !zv_mutex_tracing(mutex)) {
        // The only lock the thread holds: nothing can be out of order. Nothing of the mutex is
        // touched after the native unlock, when another thread may take and destroy it.
        zv_mutex_check_signatures(mutex, "pre-unlock", file, line);
        zv_mutex_fast_set_state(record, ZvMutexFastState_Unlocking);
        zv_mutex_set_breadcrumb(mutex, nullptr, 0);
        uint32_t count = zv_mutex_lock_count(mutex);
        if (count > 0)
            zv_mutex_set_lock_count(mutex, count - 1);
        else
            fprintf(stderr, "suspicious mutex completeUnlock - 0 lock count\n");
        zv_mutex_check_signatures(mutex, "post-unlock", file, line);
        zv_native_mutex_unlock(mutex->m_native);
        zv_mutex_fast_clear(record);
        return true;
    }
    lock_list();
    zv_mutex_fast_promote();
    mutex->checkSignatures("pre-unlock", file, line);
    ZvMutexLocker* locker = mutex->preUnlock(file, line);
    if (!locker) {
        unlock_list();
        fprintf(stderr, "mutex unlock failure at %s:%u\n", file, line);
        return false;
    }
    zv_mutex_set_breadcrumb(mutex, nullptr, 0);
    locker->releaseCount();
    // A native unlock never waits either. Under the list mutex nobody can destroy the mutex
    // between the unlock and the record's completion.
    zv_native_mutex_unlock(mutex->m_native);
    mutex->checkSignatures("post-unlock", file, line);
    bool completed = locker->completeUnlock(file, line);
    unlock_list();
    if (!completed) {
        fprintf(stderr, "mutex unlock failure at %s:%u\n", file, line);
        return false;
    }
    return true;
}

ZvMutexStatus zv_mutex_get_status(ZvMutex* mutex)
{
    if (!zv_environment_mutex_debug)
        return ZvMutexStatus_Unknown;
    ZvMutexFastRecord* record = zv_mutex_fast_record_existing();
    if (record && zv_mutex_fast_mutex(record) == mutex)
        return ZvMutexStatus_DefinitelyLocked;
    lock_list();
    bool held = mutex->findLock(zv_native_thread_get_self()) != nullptr;
    unlock_list();
    return held ? ZvMutexStatus_DefinitelyLocked : ZvMutexStatus_DefinitelyNotLocked;
}

void zv_mutex_breadcrumb(ZvMutex* mutex, const char* file, unsigned line)
{
    lock_list();
    zv_mutex_set_breadcrumb(mutex, file, line);
    unlock_list();
}

void zv_mutex_set_tracing(ZvMutex* mutex, bool on)
{
    lock_list();
    __atomic_store_n(&mutex->m_tracing, uint8_t(on), __ATOMIC_RELAXED);
    unlock_list();
}

bool zv_mutex_debug_enabled()
{
    return zv_environment_mutex_debug;
}

bool zv_mutex_debug_deadlock_detection_query()
{
    lock_list();
    bool enabled = zv_environment_mutex_deadlock_detection_enabled;
    unlock_list();
    return enabled;
}

bool zv_mutex_debug_deadlock_detection_set(bool on)
{
    lock_list();
    bool changed = true;
    if (on) {
        changed = zv_environment_mutex_debug;
        if (changed)
            zv_environment_mutex_deadlock_detection_enabled = true;
    } else {
        for (LinkedListLink* link = zv_environment_mutex_global_mutex_list.first(); link;
             link = link->next())
            ZV_LIST_ENTRY(link, ZvMutex, m_global_link)
                ->releaseDeadlockRecords(zv_environment_memory_allocator);
        zv_environment_mutex_deadlock_detection_enabled = false;
    }
    unlock_list();
    return changed;
}

void zv_mutex_debug_deadlock_detection_configure_behaviour(bool abortOnDeadlock)
{
    lock_list();
    zv_environment_mutex_deadlock_detection_assert = abortOnDeadlock;
    unlock_list();
}

static void enumerate_one(ZvMutexLockEnumerateCallback callback, void* user, ZvMutex* mutex,
                          uint32_t lockIndex, ZvNativeThreadId thread, bool granted,
                          const char* file, unsigned line)
{
    callback(user, mutex, mutex ? mutex->m_name : nullptr, mutex ? mutex->m_file : nullptr,
             mutex ? mutex->m_line : 0,
             mutex ? __atomic_load_n(&mutex->m_breadcrumb_file, __ATOMIC_RELAXED) : nullptr,
             mutex ? __atomic_load_n(&mutex->m_breadcrumb_line, __ATOMIC_RELAXED) : 0, lockIndex,
             thread, granted, mutex ? zv_mutex_lock_time(mutex) : 0, file, line);
}

// The records of the lists and the fast records, merged in lock-index order.
void zv_mutex_lock_enumerate(ZvMutexLockEnumerateCallback callback, void* user)
{
    lock_list();
    std::vector<ZvMutexFastView> fast = zv_mutex_fast_views();
    size_t next = 0;
    for (LinkedListLink* link = zv_environment_mutex_locker_list.first(); link;
         link = link->next()) {
        ZvMutexLocker* locker = ZV_LIST_ENTRY(link, ZvMutexLocker, m_global_link);
        for (; next < fast.size() && int32_t(fast[next].m_lock_index - locker->m_lock_index) < 0;
             ++next) {
            const ZvMutexFastView& view = fast[next];
            enumerate_one(callback, user, view.m_mutex, view.m_lock_index, view.m_thread,
                          view.m_state >= ZvMutexFastState_Granted, view.m_file, view.m_line);
        }
        enumerate_one(callback, user, locker->m_mutex, locker->m_lock_index, locker->m_thread,
                      locker->m_granted, locker->m_file, locker->m_line);
    }
    for (; next < fast.size(); ++next) {
        const ZvMutexFastView& view = fast[next];
        enumerate_one(callback, user, view.m_mutex, view.m_lock_index, view.m_thread,
                      view.m_state >= ZvMutexFastState_Granted, view.m_file, view.m_line);
    }
    unlock_list();
}

void zv_mutex_supply_current_time(uint64_t time)
{
    __atomic_store_n(&zv_environment_mutex_current_lock_time, time, __ATOMIC_RELAXED);
}

bool zv_mutex_any_locked_since(uint64_t before, uint64_t longLockLimit)
{
    lock_list();
    std::vector<ZvMutexFastView> fast = zv_mutex_fast_views();
    bool anyHeld = false;
    uint64_t oldest = 0;
    for (LinkedListLink* link = zv_environment_mutex_global_mutex_list.first(); link;
         link = link->next()) {
        ZvMutex* mutex = ZV_LIST_ENTRY(link, ZvMutex, m_global_link);
        if (zv_mutex_lock_count(mutex) == 0)
            continue;
        uint64_t lockTime = zv_mutex_lock_time(mutex);
        // The oldest record of the mutex, in the lists or a thread's fast record.
        LinkedListLink* first = mutex->m_lockers.first();
        ZvMutexLocker* holder = first ? ZV_LIST_ENTRY(first, ZvMutexLocker, m_mutex_link) : nullptr;
        const char* holderFile = holder ? holder->m_file : nullptr;
        unsigned holderLine = holder ? holder->m_line : 0;
        for (const ZvMutexFastView& view : fast) {
            if (view.m_mutex == mutex &&
                (!holder || int32_t(view.m_lock_index - holder->m_lock_index) < 0)) {
                holderFile = view.m_file;
                holderLine = view.m_line;
                break;
            }
        }
        if (longLockLimit != 0 && lockTime < longLockLimit && holderFile)
            printf("mutex \"%s\" long lock by %s:%u\n", mutex->m_name, holderFile, holderLine);
        if (!anyHeld || lockTime < oldest)
            oldest = lockTime;
        anyHeld = true;
    }
    unlock_list();
    return anyHeld && oldest < before;
}
