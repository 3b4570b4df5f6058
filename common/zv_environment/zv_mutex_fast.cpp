// The fast records of ZvMutex debugging: one per thread, for the lock a thread holds while it
// holds no other (see ZvMutexFastRecord).
#include "common/zv_environment/zv_mutex_private.h"

#include "common/zv_environment/zv_environment.h"

#include <algorithm>
#include <sched.h>
#include <stdio.h>

__thread uint32_t zv_mutex_thread_slow_records;
__thread ZvMutexFastRecord zv_mutex_thread_fast_record;

namespace {

// Every listed thread's record; guarded by the list mutex.
IntrusiveList s_listed_records;

// Set once the thread's exit has passed its fast record: later locks take the slow way.
__thread bool t_fast_record_ended;

// A listed thread's entry. At thread end a lock still held stays recorded, in the lists, as
// the slow way records it, and the record leaves the list before its memory goes.
struct ListedRecord
{
    LinkedListLink m_link;
    ZvMutexFastRecord* m_record = nullptr;

    ~ListedRecord()
    {
        if (!m_record)
            return;
        zv_native_mutex_lock(zv_environment_mutex_list_mutex);
        zv_mutex_fast_promote();
        zv_mutex_fast_set_state(m_record, ZvMutexFastState_Closed);
        m_link.unlink();
        t_fast_record_ended = true;
        zv_native_mutex_unlock(zv_environment_mutex_list_mutex);
    }
};

thread_local ListedRecord t_listed_record;

ZvMutexFastRecord* record_of_link(LinkedListLink* link)
{
    return ZV_LIST_ENTRY(link, ListedRecord, m_link)->m_record;
}

// A consistent copy of the record when it holds or waits for a lock. Never waits for the owner.
// `header` receives the header the copy goes with.
bool read_record(const ZvMutexFastRecord* record, ZvMutexFastView* view, uint64_t* header)
{
    for (;;) {
        uint64_t before = __atomic_load_n(&record->m_header, __ATOMIC_ACQUIRE);
        *header = before;
        view->m_state = uint32_t(before & kZvMutexFastStateMask);
        if (view->m_state < ZvMutexFastState_Pending)
            return false;
        view->m_mutex = __atomic_load_n(&record->m_mutex, __ATOMIC_RELAXED);
        view->m_file = __atomic_load_n(&record->m_file, __ATOMIC_RELAXED);
        view->m_line = __atomic_load_n(&record->m_line, __ATOMIC_RELAXED);
        view->m_lock_index = uint32_t(before >> kZvMutexFastIndexShift);
        view->m_thread = __atomic_load_n(&record->m_thread, __ATOMIC_RELAXED);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (__atomic_load_n(&record->m_header, __ATOMIC_RELAXED) == before)
            return view->m_mutex != nullptr;
    }
}

} // namespace

void zv_mutex_fast_record_list()
{
    ZvMutexFastRecord* record = &zv_mutex_thread_fast_record;
    if (t_fast_record_ended || zv_mutex_fast_state(record) != ZvMutexFastState_Closed)
        return;
    // The owner's own fields are written before the record is listed, under the list mutex.
    record->m_thread = zv_native_thread_get_self();
    t_listed_record.m_record = record;
    s_listed_records.append(&t_listed_record.m_link);
    zv_mutex_fast_set_state(record, ZvMutexFastState_Free);
}

// Inserts the link into the list in lock-index order: a promoted record can be older than
// records other threads added meanwhile. `locker` gives the record of a link of the list.
template <typename LockerOf>
static void insert_by_index(IntrusiveList* list, LinkedListLink* link, uint32_t index,
                            LockerOf locker)
{
    LinkedListLink* before = nullptr;
    for (LinkedListLink* other = list->last(); other; other = other->previous()) {
        if (int32_t(locker(other)->m_lock_index - index) < 0)
            break;
        before = other;
    }
    if (before)
        link->addBefore(before);
    else
        list->append(link);
}

void zv_mutex_fast_promote()
{
    ZvMutexFastRecord* record = &zv_mutex_thread_fast_record;
    // The owner is between two operations: its record is free, held, or detached by Destroy.
    if (zv_mutex_fast_state(record) != ZvMutexFastState_Granted)
        return;
    ZvMutex* mutex = __atomic_load_n(&record->m_mutex, __ATOMIC_RELAXED);
    if (!mutex) {
        zv_mutex_fast_set_state(record, ZvMutexFastState_Free);
        return;
    }
    ZvMutexLocker* locker = ZvMutexLocker::Create(zv_environment_memory_allocator);
    if (!locker)
        return; // the lock stays on the fast record; it is promoted at the next occasion
    locker->m_mutex = mutex;
    locker->m_file = record->m_file;
    locker->m_line = record->m_line;
    locker->m_thread = record->m_thread;
    locker->m_lock_index = zv_mutex_fast_lock_index(record);
    locker->m_try = false;
    locker->m_granted = true;
    locker->m_unlocking = false;
    insert_by_index(
        &mutex->m_lockers, &locker->m_mutex_link, locker->m_lock_index,
        [](LinkedListLink* l) { return ZV_LIST_ENTRY(l, ZvMutexLocker, m_mutex_link); });
    insert_by_index(
        &zv_environment_mutex_locker_list, &locker->m_global_link, locker->m_lock_index,
        [](LinkedListLink* l) { return ZV_LIST_ENTRY(l, ZvMutexLocker, m_global_link); });
    // The thread held nothing else when it took the fast way: this is its oldest record.
    ZvMutexThreadRecords* records = ZvMutexThreadRecords::Self();
    if (!records->m_ended)
        insert_by_index(
            &records->m_records, &locker->m_thread_link, locker->m_lock_index,
            [](LinkedListLink* l) { return ZV_LIST_ENTRY(l, ZvMutexLocker, m_thread_link); });
    zv_mutex_count_under_list(&zv_mutex_num_locks_recorded);
    ++zv_mutex_thread_slow_records;
    zv_mutex_fast_set_state(record, ZvMutexFastState_Free);
}

std::vector<ZvMutexFastView> zv_mutex_fast_views()
{
    // Records change while they are read, one after another. When a second pass finds every
    // header as the first pass read it, no record changed between the two passes, and the
    // copies are a picture of one moment (a header never comes back to an earlier value: each
    // lock has its own index). A listing that overlapped a change is made again.
    std::vector<ZvMutexFastView> views;
    std::vector<uint64_t> headers;
    for (;;) {
        views.clear();
        headers.clear();
        for (LinkedListLink* link = s_listed_records.first(); link; link = link->next()) {
            ZvMutexFastView view;
            uint64_t header;
            if (read_record(record_of_link(link), &view, &header))
                views.push_back(view);
            headers.push_back(header);
        }
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        size_t i = 0;
        LinkedListLink* link = s_listed_records.first();
        for (; link; link = link->next(), ++i) {
            if (__atomic_load_n(&record_of_link(link)->m_header, __ATOMIC_RELAXED) != headers[i])
                break;
        }
        if (!link)
            break;
        sched_yield();
    }
    std::sort(views.begin(), views.end(), [](const ZvMutexFastView& a, const ZvMutexFastView& b) {
        return int32_t(a.m_lock_index - b.m_lock_index) < 0;
    });
    return views;
}

void zv_mutex_fast_detach(ZvMutex* mutex)
{
    for (LinkedListLink* link = s_listed_records.first(); link; link = link->next()) {
        ZvMutexFastRecord* record = record_of_link(link);
        ZvMutexFastView view;
        uint64_t header;
        if (!read_record(record, &view, &header) || view.m_mutex != mutex)
            continue;
        fprintf(stderr, "mutex destroy when locked for \"%s\" (thread %08X, \"%s\", line %u)\n",
                mutex->m_name, zv_mutex_thread_print(view.m_thread), mutex->m_file, mutex->m_line);
        fprintf(stderr, "  %s \"%s\", line %u, thread %08X\n",
                view.m_state == ZvMutexFastState_Granted ? "locked by" : "lock in progress at",
                view.m_file, view.m_line, zv_mutex_thread_print(view.m_thread));
        // Only a record still on this mutex is cleared: its owner may have moved on.
        ZvMutex* expected = mutex;
        __atomic_compare_exchange_n(&record->m_mutex, &expected, static_cast<ZvMutex*>(nullptr),
                                    false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
    }
}
