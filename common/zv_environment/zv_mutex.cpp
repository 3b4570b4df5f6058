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
uint32_t zv_mutex_num_locks_recorded = 0;
uint32_t zv_mutex_num_locks_unrecorded = 0;

static void count(uint32_t* counter)
{
    __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED);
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

// The fast way: the calling thread holds no other lock (nothing to check against), its record
// is listed and free, and the mutex is not traced. See ZvMutexFastRecord.
static inline bool fast_way_open(const ZvMutexFastRecord* record, const ZvMutex* mutex)
{
    return zv_mutex_thread_slow_records == 0 &&
           zv_mutex_fast_state(record) == ZvMutexFastState_Free && !zv_mutex_tracing(mutex);
}

static uint32_t next_lock_index()
{
    return __atomic_fetch_add(&zv_environment_mutex_lock_index, 1, __ATOMIC_RELAXED);
}

// The slow ways take the list mutex for their checks and records. The list mutex is a leaf
// lock: never held while waiting for a ZvMutex. A native try-lock cannot wait, so a free mutex
// is taken inside the same pass through the list mutex as its checks; only a held one makes the
// thread let go, wait and come back for the record.
static bool __attribute__((noinline)) lock_slow(ZvMutex* mutex, const char* file, unsigned line)
{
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
    zv_mutex_fast_record_list();
    unlock_list();
    return true;
}

static bool __attribute__((noinline)) trylock_slow(ZvMutex* mutex, const char* file, unsigned line)
{
    lock_list();
    zv_mutex_fast_promote();
    mutex->checkSignatures("pre-lock", file, line);
    mutex->preLock(file, line, true);
    bool taken = zv_native_mutex_trylock(mutex->m_native);
    mutex->checkSignatures("post-lock", file, line);
    mutex->postLock(file, line, taken);
    zv_mutex_fast_record_list();
    unlock_list();
    if (!taken)
        zv_mutex_count(ZvMutexCount_Unlock);
    return taken;
}

static bool __attribute__((noinline)) unlock_slow(ZvMutex* mutex, const char* file, unsigned line)
{
    lock_list();
    zv_mutex_fast_promote();
    mutex->checkSignatures("pre-unlock", file, line);
    ZvMutexLocker* locker = mutex->preUnlock(file, line);
    if (!locker) {
        unlock_list();
        fprintf(stderr, "mutex unlock failure at %s:%u\n", file, line);
        return false;
    }
    zv_mutex_clear_breadcrumb(mutex);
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

// The fast way once the native lock or try-lock took the mutex. The record holds the mutex, file
// and line: nothing needs to live across the native call.
static inline void fast_granted(ZvMutexFastRecord* record)
{
    ZvMutex* mutex = __atomic_load_n(&record->m_mutex, __ATOMIC_RELAXED);
    zv_mutex_check_signatures(mutex, "post-lock", record->m_file, record->m_line);
    zv_mutex_count_granted(mutex);
}

bool zv_mutex_lock_debug(ZvMutex* mutex, const char* file, unsigned line)
{
    zv_mutex_count(ZvMutexCount_Lock);
    ZvMutexFastRecord* record = &zv_mutex_thread_fast_record;
    if (__builtin_expect(!fast_way_open(record, mutex), 0))
        return lock_slow(mutex, file, line);
    // Published before the native lock, so that a wait shows as a lock in progress. (A native
    // try-lock first would tell a free mutex from a held one, but costs more than the store.)
    zv_mutex_fast_fill(record, mutex, file, line);
    zv_mutex_fast_publish(record, next_lock_index(), ZvMutexFastState_Pending);
    zv_mutex_check_signatures(mutex, "pre-lock", file, line);
    zv_native_mutex_lock(mutex->m_native);
    fast_granted(record);
    zv_mutex_fast_set_state(record, ZvMutexFastState_Granted);
    return true;
}

bool zv_mutex_trylock_debug(ZvMutex* mutex, const char* file, unsigned line)
{
    zv_mutex_count(ZvMutexCount_Lock);
    ZvMutexFastRecord* record = &zv_mutex_thread_fast_record;
    if (!fast_way_open(record, mutex))
        return trylock_slow(mutex, file, line);
    zv_mutex_fast_fill(record, mutex, file, line);
    zv_mutex_check_signatures(mutex, "pre-lock", file, line);
    if (zv_native_mutex_trylock(mutex->m_native)) {
        fast_granted(record);
        zv_mutex_fast_publish(record, next_lock_index(), ZvMutexFastState_Granted);
        return true;
    }
    // As on the slow way, a failed try-lock takes a lock index and leaves no record.
    next_lock_index();
    mutex = __atomic_load_n(&record->m_mutex, __ATOMIC_RELAXED);
    zv_mutex_check_signatures(mutex, "post-lock", record->m_file, record->m_line);
    zv_mutex_count(ZvMutexCount_Unlock);
    return false;
}

bool zv_mutex_unlock_debug(ZvMutex* mutex, const char* file, unsigned line)
{
    zv_mutex_count(ZvMutexCount_Unlock);
    ZvMutexFastRecord* record = &zv_mutex_thread_fast_record;
    if (__builtin_expect(zv_mutex_fast_state(record) != ZvMutexFastState_Granted ||
                             __atomic_load_n(&record->m_mutex, __ATOMIC_RELAXED) != mutex ||
                             zv_mutex_tracing(mutex),
                         0))
        return unlock_slow(mutex, file, line);
    // The only lock the thread holds: nothing can be out of order. The record is freed before
    // the native unlock, and nothing of the mutex is touched after it, when another thread may
    // take and destroy the mutex.
    zv_mutex_check_signatures(mutex, "pre-unlock", file, line);
    zv_mutex_clear_breadcrumb(mutex);
    uint32_t count = zv_mutex_lock_count(mutex);
    if (__builtin_expect(count > 0, 1))
        zv_mutex_set_lock_count(mutex, count - 1);
    else
        fprintf(stderr, "suspicious mutex completeUnlock - 0 lock count\n");
    zv_mutex_fast_set_state(record, ZvMutexFastState_Free);
    zv_mutex_check_signatures(mutex, "post-unlock", file, line);
    return zv_native_mutex_unlock(mutex->m_native);
}

ZvMutexStatus zv_mutex_get_status(ZvMutex* mutex)
{
    if (!zv_environment_mutex_debug)
        return ZvMutexStatus_Unknown;
    if (zv_mutex_fast_mutex(&zv_mutex_thread_fast_record) == mutex)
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
