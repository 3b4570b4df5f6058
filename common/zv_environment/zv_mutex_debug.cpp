// The debug steps of ZvMutex: the lock records, recursion and out-of-order checks, and the
// lock-order (potential deadlock) check. Every function runs with the list mutex held.
#include "common/zv_environment/zv_mutex_private.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_environment.h"

#include <new>
#include <stdio.h>

IntrusiveList zv_environment_mutex_global_mutex_list;
IntrusiveList zv_environment_mutex_locker_list;
IntrusiveList zv_environment_mutex_locker_free_list;
uint32_t zv_environment_mutex_lock_index = 1;
bool zv_environment_mutex_deadlock_detection_enabled = true;
bool zv_environment_mutex_deadlock_detection_assert = false;
uint64_t zv_environment_mutex_current_lock_time = 0;
uint32_t zv_environment_mutex_order_generation = 0;

static ZvMutexLocker* locker_of_mutex_link(LinkedListLink* link)
{
    return ZV_LIST_ENTRY(link, ZvMutexLocker, m_mutex_link);
}

static ZvMutexLocker* locker_of_global_link(LinkedListLink* link)
{
    return ZV_LIST_ENTRY(link, ZvMutexLocker, m_global_link);
}

static ZvMutexLocker* locker_of_thread_link(LinkedListLink* link)
{
    return ZV_LIST_ENTRY(link, ZvMutexLocker, m_thread_link);
}

static ZvMutexDeadlock* deadlock_of_predecessor_link(LinkedListLink* link)
{
    return ZV_LIST_ENTRY(link, ZvMutexDeadlock, m_predecessor_link);
}

void ZvMutex::checkSignatures(const char* step, const char* file, unsigned line)
{
    // Four times a lock and unlock: the thread is looked up only for a report.
    if (__builtin_expect(
            m_start_signature == ZV_MUTEX_SIGNATURE && m_end_signature == ZV_MUTEX_SIGNATURE, 1))
        return;
    unsigned thread = zv_mutex_thread_print(zv_native_thread_get_self());
    if (m_start_signature != ZV_MUTEX_SIGNATURE)
        fprintf(stderr,
                "mutex %s with invalid start signature %08X (thread %08X, \"%s\", line %u)\n", step,
                m_start_signature, thread, file, line);
    if (m_end_signature != ZV_MUTEX_SIGNATURE)
        fprintf(stderr, "mutex %s with invalid end signature %08X (thread %08X, \"%s\", line %u)\n",
                step, m_end_signature, thread, file, line);
}

ZvMutexLocker* ZvMutex::findLock(ZvNativeThreadId thread)
{
    for (LinkedListLink* link = m_lockers.last(); link; link = link->previous()) {
        ZvMutexLocker* locker = locker_of_mutex_link(link);
        if (locker->m_thread == thread)
            return locker;
    }
    return nullptr;
}

ZvMutexThreadRecords* ZvMutexThreadRecords::Self()
{
    static thread_local ZvMutexThreadRecords records;
    return &records;
}

ZvMutexThreadRecords::~ZvMutexThreadRecords()
{
    if (!zv_environment_mutex_list_mutex)
        return; // no record was ever made
    zv_native_mutex_lock(zv_environment_mutex_list_mutex);
    while (LinkedListLink* link = m_records.first())
        link->unlink();
    m_ended = true;
    zv_native_mutex_unlock(zv_environment_mutex_list_mutex);
}

ZvMutexLocker* ZvMutexThreadRecords::next(ZvMutexLocker* after, ZvNativeThreadId thread)
{
    bool here = after ? after->m_thread_link.list() == &m_records : !m_ended;
    if (here) {
        LinkedListLink* link = after ? after->m_thread_link.next() : m_records.first();
        return link ? locker_of_thread_link(link) : nullptr;
    }
    LinkedListLink* link =
        after ? after->m_global_link.next() : zv_environment_mutex_locker_list.first();
    for (; link; link = link->next()) {
        ZvMutexLocker* locker = locker_of_global_link(link);
        if (locker->m_thread == thread)
            return locker;
    }
    return nullptr;
}

static unsigned clean_pair_slot(const ZvMutex* held, const ZvMutex* locked)
{
    uintptr_t key =
        (reinterpret_cast<uintptr_t>(held) >> 4) * 31 + (reinterpret_cast<uintptr_t>(locked) >> 4);
    return unsigned(key ^ (key >> 7)) % ZvMutexThreadRecords::kCleanPairs;
}

bool ZvMutexThreadRecords::isClean(const ZvMutex* held, const ZvMutex* locked)
{
    if (m_order_generation != zv_environment_mutex_order_generation)
        return false;
    const Pair& pair = m_clean_pairs[clean_pair_slot(held, locked)];
    return pair.m_held == held && pair.m_locked == locked;
}

void ZvMutexThreadRecords::rememberClean(const ZvMutex* held, const ZvMutex* locked)
{
    if (m_order_generation != zv_environment_mutex_order_generation) {
        for (Pair& pair : m_clean_pairs)
            pair = Pair{};
        m_order_generation = zv_environment_mutex_order_generation;
    }
    m_clean_pairs[clean_pair_slot(held, locked)] = Pair{held, locked};
}

ZvMutexLocker* ZvMutexLocker::Create(MemoryAllocator* allocator)
{
    // After warm-up every record comes from the free list, so a lock allocates nothing.
    LinkedListLink* idle = zv_environment_mutex_locker_free_list.first();
    if (idle) {
        idle->unlink();
        return locker_of_global_link(idle);
    }
    void* memory = allocator->allocateDynamic(sizeof(ZvMutexLocker), "ZvMutexLocker");
    if (!memory)
        return nullptr;
    return new (memory) ZvMutexLocker();
}

void ZvMutexLocker::recycle()
{
    m_mutex_link.unlink();
    m_thread_link.unlink();
    m_mutex = nullptr;
    zv_environment_mutex_locker_free_list.append(&m_global_link);
    zv_mutex_count_under_list(&zv_mutex_num_locks_unrecorded);
}

void ZvMutex::preLock(const char* file, unsigned line, bool tryLock)
{
    ZvNativeThreadId thread = zv_native_thread_get_self();
    ZvMutexLocker* held = findLock(thread);
    if (held) {
        fprintf(stderr, "recursive mutex lock of \"%s\" (\"%s\", line %u)\n", m_name, m_file,
                m_line);
        fprintf(stderr, "  first = \"%s\" line %u\n", held->m_file, held->m_line);
        fprintf(stderr, "  second = \"%s\" line %u\n", file, line);
    }
    if (m_tracing)
        printf("%08X: mutex %s of \"%s\" attempted at %s:%u\n", zv_mutex_thread_print(thread),
               tryLock ? "trylock" : "lock", m_name, file, line);

    ZvMutexThreadRecords* records = ZvMutexThreadRecords::Self();
    ZvMutexLocker* locker = ZvMutexLocker::Create(zv_environment_memory_allocator);
    if (locker) {
        locker->m_mutex = this;
        locker->m_file = file;
        locker->m_line = line;
        locker->m_thread = thread;
        locker->m_lock_index =
            __atomic_fetch_add(&zv_environment_mutex_lock_index, 1, __ATOMIC_RELAXED);
        locker->m_try = tryLock;
        locker->m_granted = false;
        locker->m_unlocking = false;
        m_lockers.append(&locker->m_mutex_link);
        zv_environment_mutex_locker_list.append(&locker->m_global_link);
        if (!records->m_ended)
            records->m_records.append(&locker->m_thread_link);
        zv_mutex_count_under_list(&zv_mutex_num_locks_recorded);
        ++zv_mutex_thread_slow_records;
    }

    if (zv_environment_mutex_deadlock_detection_enabled)
        detectDeadlocks(thread, file, line);
}

// Each lock this thread holds, oldest first, against the mutex it is about to lock. The thread's
// own records are exactly the records of the global locker list that are this thread's, in the
// same order.
void ZvMutex::detectDeadlocks(ZvNativeThreadId thread, const char* file, unsigned line)
{
    ZvMutexThreadRecords* records = ZvMutexThreadRecords::Self();
    for (ZvMutexLocker* held = records->next(nullptr, thread); held;
         held = records->next(held, thread)) {
        ZvMutex* other = held->m_mutex;
        if (!held->m_granted || !other || other == this || records->isClean(other, this))
            continue;
        // Was this mutex ever held while `other` was locked? Then the two orders conflict.
        unsigned num_potential_deadlocks_detected = 0;
        for (LinkedListLink* d = other->m_predecessors.first(); d; d = d->next()) {
            ZvMutexDeadlock* order = deadlock_of_predecessor_link(d);
            if (order->m_first != this || m_exempt || other->m_exempt)
                continue;
            fprintf(stderr, "potential mutex deadlock detected at %s:%u:\n", file, line);
            fprintf(stderr, "  earlier lock at %s:%u\n", held->m_file, held->m_line);
            fprintf(stderr, "  conflicts with:\n");
            fprintf(stderr, "  %s locked at %s:%u\n", m_name, order->m_first_file,
                    order->m_first_line);
            fprintf(stderr, "  %s locked at %s:%u\n", other->m_name, order->m_second_file,
                    order->m_second_line);
            ++num_potential_deadlocks_detected;
        }
        if (num_potential_deadlocks_detected > 0 && zv_environment_mutex_deadlock_detection_assert)
            ZV_ASSERT(num_potential_deadlocks_detected == 0);
        bool recorded = ensureDeadlockRecord(other, held->m_file, held->m_line, file, line);
        if (num_potential_deadlocks_detected == 0 && recorded)
            records->rememberClean(other, this);
    }
}

bool ZvMutex::ensureDeadlockRecord(ZvMutex* first, const char* firstFile, unsigned firstLine,
                                   const char* file, unsigned line)
{
    // The first occurrence of an order is the reference: later nestings keep its sites.
    for (LinkedListLink* d = m_predecessors.first(); d; d = d->next()) {
        if (deadlock_of_predecessor_link(d)->m_first == first)
            return true;
    }
    void* memory = zv_environment_memory_allocator->allocateDynamic(sizeof(ZvMutexDeadlock),
                                                                    "ZvMutexDeadlock");
    if (!memory)
        return false;
    ZvMutexDeadlock* order = new (memory) ZvMutexDeadlock();
    order->m_first = first;
    order->m_first_file = firstFile;
    order->m_first_line = firstLine;
    order->m_second_file = file;
    order->m_second_line = line;
    m_predecessors.append(&order->m_predecessor_link);
    first->m_successors.append(&order->m_successor_link);
    zv_environment_mutex_order_generation++;
    return true;
}

void ZvMutex::releaseDeadlockRecords(MemoryAllocator* allocator)
{
    if (!m_predecessors.empty() || !m_successors.empty())
        zv_environment_mutex_order_generation++;
    while (LinkedListLink* link = m_predecessors.first()) {
        ZvMutexDeadlock* order = deadlock_of_predecessor_link(link);
        order->m_predecessor_link.unlink();
        order->m_successor_link.unlink();
        order->~ZvMutexDeadlock();
        allocator->releaseDynamic(order);
    }
    while (LinkedListLink* link = m_successors.first()) {
        ZvMutexDeadlock* order = ZV_LIST_ENTRY(link, ZvMutexDeadlock, m_successor_link);
        order->m_predecessor_link.unlink();
        order->m_successor_link.unlink();
        order->~ZvMutexDeadlock();
        allocator->releaseDynamic(order);
    }
}

void ZvMutex::postLock(const char* file, unsigned line, bool granted)
{
    // The lock count changes only while the native mutex is held (here when granted), which
    // orders its changes against those of the fast way.
    ZvNativeThreadId thread = zv_native_thread_get_self();
    ZvMutexLocker* locker = findLock(thread);
    if (!locker) {
        fprintf(stderr, "unknown mutex lock\n");
        if (granted)
            zv_mutex_count_granted(this);
    } else if (locker->m_granted) {
        if (granted) {
            fprintf(stderr, "mutex debug lock invalid - already locked\n");
            zv_mutex_count_granted(this);
        } else if (m_tracing) {
            printf("%08X: mutex lock of \"%s\" not granted to %s:%u\n",
                   zv_mutex_thread_print(thread), m_name, file, line);
        }
    } else if (granted) {
        if (m_tracing)
            printf("%08X: mutex lock of \"%s\" acquired by %s:%u\n", zv_mutex_thread_print(thread),
                   m_name, file, line);
        locker->m_try = false;
        locker->m_granted = true;
        zv_mutex_count_granted(this);
    } else if (locker->m_try) {
        locker->recycle();
        --zv_mutex_thread_slow_records;
    } else {
        fprintf(stderr, "mutex debug lock invalid - unlocked, but lock not granted\n");
    }
}

ZvMutexLocker* ZvMutex::preUnlock(const char* file, unsigned line)
{
    ZvNativeThreadId thread = zv_native_thread_get_self();
    ZvMutexLocker* locker = findLock(thread);
    if (!locker) {
        fprintf(stderr, "unknown mutex preUnlock at %s:%u\n", file, line);
        return nullptr;
    }
    if (locker->m_try) {
        fprintf(stderr, "mutex debug preUnlock invalid - trylock() in progress\n");
        return nullptr;
    }
    if (!locker->m_granted) {
        fprintf(stderr, "mutex debug preUnlock invalid - not locked\n");
        return nullptr;
    }
    if (locker->m_unlocking) {
        fprintf(stderr, "mutex debug preUnlock invalid - unlock already in progress\n");
        return nullptr;
    }
    if (m_tracing)
        printf("%08X: mutex \"%s\" unlock started at %s:%u\n", zv_mutex_thread_print(thread),
               m_name, file, line);
    if (!m_exempt) {
        // Locks taken after this one and still held: this unlock breaks the nesting. Each mutex
        // so reported stays out of lock-order reports from then on.
        ZvMutexThreadRecords* records = ZvMutexThreadRecords::Self();
        for (ZvMutexLocker* later = records->next(locker, thread); later;
             later = records->next(later, thread)) {
            if (!later->m_mutex || later->m_mutex->m_exempt)
                continue;
            printf("mutex \"%s\" unlock at %s:%u; not most recent lock\n", m_name, file, line);
            printf("  also have \"%s\" at %s:%u\n", later->m_mutex->m_name, later->m_file,
                   later->m_line);
            later->m_mutex->m_exempt = true;
        }
    }
    locker->m_unlocking = true;
    return locker;
}

void ZvMutexLocker::releaseCount()
{
    if (!m_mutex)
        return;
    uint32_t count = zv_mutex_lock_count(m_mutex);
    if (count > 0)
        zv_mutex_set_lock_count(m_mutex, count - 1);
    else
        fprintf(stderr, "suspicious mutex completeUnlock - 0 lock count\n");
}

bool ZvMutexLocker::completeUnlock(const char* file, unsigned line)
{
    if (!m_granted) {
        fprintf(stderr, "invalid mutex completeUnlock - not locked\n");
        return false;
    }
    if (!m_unlocking) {
        fprintf(stderr, "invalid mutex completeUnlock - not unlocking\n");
        return false;
    }
    if (m_mutex && m_mutex->m_tracing)
        printf("%08X: mutex \"%s\" unlock complete at %s:%u\n", zv_mutex_thread_print(m_thread),
               m_mutex->m_name, file, line);
    recycle();
    --zv_mutex_thread_slow_records;
    return true;
}
