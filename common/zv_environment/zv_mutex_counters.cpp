// The lock and unlock operation counters of ZvMutex: one count per thread, summed when read.
#include "common/zv_environment/zv_mutex.h"

#include "common/data_structures/intrusive_list.h"
#include "common/zv_environment/zv_native_mutex.h"

const ZvMutexOperationCounter zv_mutex_num_lock_operations = {ZvMutexCount_Lock};
const ZvMutexOperationCounter zv_mutex_num_unlock_operations = {ZvMutexCount_Unlock};

__thread ZvMutexThreadCounts zv_mutex_thread_counts;

namespace {

// Guards the list of listed threads and the total of ended threads. A plain static mutex: the
// counters are used before and after the environment's own locks exist.
ZvNativeMutexImplementation s_counts_mutex = {PTHREAD_MUTEX_INITIALIZER};
IntrusiveList s_listed_threads;
uint32_t s_ended_counts[2];

// Set once the thread's counts went to the total: later counts (destructors that run later in
// the thread's exit) are added to the total one by one.
__thread bool t_counts_ended;

// A listed thread's entry; its destructor moves the thread's counts to the total at thread end.
struct ListedCounts
{
    LinkedListLink m_link;
    ZvMutexThreadCounts* m_counts = nullptr;

    ~ListedCounts()
    {
        if (!m_counts)
            return;
        zv_native_mutex_lock(&s_counts_mutex);
        for (unsigned i = 0; i < 2; ++i)
            s_ended_counts[i] += m_counts->m_counts[i];
        m_link.unlink();
        m_counts->m_listed = false;
        t_counts_ended = true;
        zv_native_mutex_unlock(&s_counts_mutex);
    }
};

thread_local ListedCounts t_listed_counts;

} // namespace

void zv_mutex_count_unlisted(ZvMutexCount which)
{
    zv_native_mutex_lock(&s_counts_mutex);
    if (t_counts_ended) {
        s_ended_counts[which]++;
    } else {
        ZvMutexThreadCounts* counts = &zv_mutex_thread_counts;
        t_listed_counts.m_counts = counts;
        s_listed_threads.append(&t_listed_counts.m_link);
        counts->m_counts[which]++;
        counts->m_listed = true;
    }
    zv_native_mutex_unlock(&s_counts_mutex);
}

ZvMutexOperationCounter::operator uint32_t() const
{
    zv_native_mutex_lock(&s_counts_mutex);
    uint32_t sum = s_ended_counts[m_field];
    for (LinkedListLink* link = s_listed_threads.first(); link; link = link->next()) {
        ZvMutexThreadCounts* counts = ZV_LIST_ENTRY(link, ListedCounts, m_link)->m_counts;
        sum += __atomic_load_n(&counts->m_counts[m_field], __ATOMIC_RELAXED);
    }
    zv_native_mutex_unlock(&s_counts_mutex);
    return sum;
}
