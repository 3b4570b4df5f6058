// The fast records of ZvMutex debugging: one per thread, for the lock a thread holds while it
// holds no other (see ZvMutexFastRecord).
#include "common/zv_environment/zv_mutex_private.h"

#include "common/zv_environment/zv_environment.h"

#include <algorithm>
#include <new>
#include <stdio.h>

IntrusiveList zv_environment_mutex_fast_records;
__thread uint32_t zv_mutex_thread_slow_records;
__thread ZvMutexFastRecord* zv_mutex_thread_fast_record;

namespace {

// Set once the thread's exit has passed its fast record: later locks take the slow way.
__thread bool t_fast_record_ended;

void fast_end();

struct FastRecordEnd
{
    ~FastRecordEnd() { fast_end(); }
};

thread_local FastRecordEnd t_fast_record_end;

bool read_record(const ZvMutexFastRecord* record, ZvMutexFastView* view)
{
    for (;;) {
        uint32_t before = __atomic_load_n(&record->m_sequence, __ATOMIC_ACQUIRE);
        if (before & 1) {
            sched_yield(); // the owner is between two stores
            continue;
        }
        view->m_mutex = __atomic_load_n(&record->m_mutex, __ATOMIC_RELAXED);
        view->m_file = __atomic_load_n(&record->m_file, __ATOMIC_RELAXED);
        view->m_line = __atomic_load_n(&record->m_line, __ATOMIC_RELAXED);
        view->m_lock_index = __atomic_load_n(&record->m_lock_index, __ATOMIC_RELAXED);
        view->m_state = __atomic_load_n(&record->m_state, __ATOMIC_RELAXED);
        view->m_thread = __atomic_load_n(&record->m_thread, __ATOMIC_RELAXED);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (__atomic_load_n(&record->m_sequence, __ATOMIC_RELAXED) == before)
            return view->m_mutex != nullptr;
    }
}

ZvMutexFastRecord* record_of_link(LinkedListLink* link)
{
    return ZV_LIST_ENTRY(link, ZvMutexFastRecord, m_link);
}

// At thread end a lock still held stays recorded, in the lists, as the slow way records it.
void fast_end()
{
    ZvMutexFastRecord* record = zv_mutex_thread_fast_record;
    t_fast_record_ended = true;
    if (!record)
        return;
    zv_native_mutex_lock(zv_environment_mutex_list_mutex);
    zv_mutex_fast_promote();
    record->m_link.unlink();
    zv_native_mutex_unlock(zv_environment_mutex_list_mutex);
    zv_mutex_thread_fast_record = nullptr;
    delete record;
}

} // namespace

ZvMutexFastRecord* zv_mutex_fast_record_make()
{
    if (t_fast_record_ended)
        return nullptr;
    static_cast<void>(&t_fast_record_end); // the first use arranges the record's end
    ZvMutexFastRecord* record = new (std::nothrow) ZvMutexFastRecord();
    if (!record)
        return nullptr;
    record->m_thread = zv_native_thread_get_self();
    zv_native_mutex_lock(zv_environment_mutex_list_mutex);
    zv_environment_mutex_fast_records.append(&record->m_link);
    zv_native_mutex_unlock(zv_environment_mutex_list_mutex);
    zv_mutex_thread_fast_record = record;
    return record;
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
    ZvMutexFastRecord* record = zv_mutex_thread_fast_record;
    if (!record)
        return;
    ZvMutex* mutex = zv_mutex_fast_mutex(record);
    if (!mutex)
        return;
    ZvMutexLocker* locker = ZvMutexLocker::Create(zv_environment_memory_allocator);
    if (!locker)
        return; // the lock stays on the fast record; it is promoted at the next occasion
    uint32_t state = zv_mutex_fast_state(record);
    locker->m_mutex = mutex;
    locker->m_file = record->m_file;
    locker->m_line = record->m_line;
    locker->m_thread = record->m_thread;
    locker->m_lock_index = record->m_lock_index;
    locker->m_try = state == ZvMutexFastState_Try;
    locker->m_granted = state == ZvMutexFastState_Granted || state == ZvMutexFastState_Unlocking;
    locker->m_unlocking = state == ZvMutexFastState_Unlocking;
    insert_by_index(&mutex->m_lockers, &locker->m_mutex_link, locker->m_lock_index,
                    [](LinkedListLink* l) { return ZV_LIST_ENTRY(l, ZvMutexLocker, m_mutex_link); });
    insert_by_index(&zv_environment_mutex_locker_list, &locker->m_global_link,
                    locker->m_lock_index,
                    [](LinkedListLink* l) { return ZV_LIST_ENTRY(l, ZvMutexLocker, m_global_link); });
    // The thread held nothing else when it took the fast way: this is its oldest record.
    ZvMutexThreadRecords* records = ZvMutexThreadRecords::Self();
    if (!records->m_ended)
        insert_by_index(&records->m_records, &locker->m_thread_link, locker->m_lock_index,
                        [](LinkedListLink* l) { return ZV_LIST_ENTRY(l, ZvMutexLocker, m_thread_link); });
    zv_mutex_count_under_list(&zv_mutex_num_locks_recorded);
    ++zv_mutex_thread_slow_records;
    zv_mutex_fast_clear(record);
}

std::vector<ZvMutexFastView> zv_mutex_fast_views()
{
    std::vector<ZvMutexFastView> views;
    for (LinkedListLink* link = zv_environment_mutex_fast_records.first(); link;
         link = link->next()) {
        ZvMutexFastView view;
        if (read_record(record_of_link(link), &view))
            views.push_back(view);
    }
    std::sort(views.begin(), views.end(), [](const ZvMutexFastView& a, const ZvMutexFastView& b) {
        return int32_t(a.m_lock_index - b.m_lock_index) < 0;
    });
    return views;
}

void zv_mutex_fast_detach(ZvMutex* mutex)
{
    for (LinkedListLink* link = zv_environment_mutex_fast_records.first(); link;
         link = link->next()) {
        ZvMutexFastRecord* record = record_of_link(link);
        ZvMutexFastView view;
        if (!read_record(record, &view) || view.m_mutex != mutex)
            continue;
        if (view.m_state == ZvMutexFastState_Unlocking) {
            if (zv_mutex_tracing(mutex))
                printf("%08X: mutex \"%s\" destroyed during unlock\n",
                       zv_mutex_thread_print(view.m_thread), mutex->m_name);
        } else {
            fprintf(stderr,
                    "mutex destroy when locked for \"%s\" (thread %08X, \"%s\", line %u)\n",
                    mutex->m_name, zv_mutex_thread_print(view.m_thread), mutex->m_file,
                    mutex->m_line);
            fprintf(stderr, "  %s \"%s\", line %u, thread %08X\n",
                    view.m_state == ZvMutexFastState_Granted ? "locked by" : "lock in progress at",
                    view.m_file, view.m_line, zv_mutex_thread_print(view.m_thread));
        }
        // Only a record still on this mutex is cleared: its owner may have moved on.
        ZvMutex* expected = mutex;
        __atomic_compare_exchange_n(&record->m_mutex, &expected, static_cast<ZvMutex*>(nullptr),
                                    false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
    }
}
