#include "media/media_common/work_queue/work_queue.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_environment/zv_native_semaphore.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "platform/spin_lock/spin_lock.h"

#include <assert.h>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

const char* const kWorkQueueSource = "media/media_common/work_queue/work_queue";

#define WQ_ASSERT(condition, text)                                                                 \
    ((condition) ? (void)0 : __assert_fail(text, kWorkQueueSource, __LINE__, __func__))

const int MAX_DATA_LENGTH = WORK_QUEUE_MAX_DATA_LENGTH;
const int WORK_BLOCKS_PER_SUPERBLOCK = 8;
const int WAKE_PARKED_THRESHOLD = 8;
const int MAX_PARKED_BLOCKS = 1000;
const int NO_PROGRESS_REQUEUE_COUNT = 1000;
const unsigned long long IDLE_REQUEUE_US = 1000000;
const unsigned WAITER_SLEEP_MS = 10;

struct work_block
{
    work_block* next;
    work_function_t fn;
    uint32_t marker;
    uint8_t queued;
    uint8_t data_length;
    unsigned char data[MAX_DATA_LENGTH];
};

struct work_queue_state
{
    media_clock* clock;
    media_block_allocator* block_allocator;
    std::atomic<unsigned long long> last_requeue_us;
    PlatformSpinLock lock;
    int32_t queued;
    int32_t max_queued;
    // Changed under the lock; read without it by the wake-up test.
    std::atomic<int32_t> blocks_queued_for_retry;
    std::atomic<int32_t> waiters;
    ZvNativeSemaphoreImplementation* semaphore;
    // Read without the lock by waiters deciding whether to sleep.
    std::atomic<work_block*> head;
    work_block* tail;
    work_block* waiting_head;
    work_block* waiting_tail;
    std::atomic<int32_t> consecutive_no_progress;
};

zv_media_once g_workQueueOnce;
work_queue_state* g_workQueueState = nullptr;
uint32_t g_workQueueStateMarker = 0;

work_queue_state* get_wqs()
{
    WQ_ASSERT(g_workQueueState != nullptr, "global_state!=0");
    zv_media_marker_check(&g_workQueueStateMarker, "wq gs");
    return g_workQueueState;
}

void enqueue_work_block(work_queue_state* wqs, work_block* wb)
{
    WQ_ASSERT(wb->queued == 0, "wb->queued==false");
    dbgout("enqueue work block", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(wb)));
    wb->next = nullptr;
    platform_spin_lock(&wqs->lock);
    if (wqs->head.load(std::memory_order_relaxed) == nullptr) {
        wqs->head.store(wb, std::memory_order_release);
    } else {
        WQ_ASSERT(wqs->tail != nullptr, "wqs->tail!=0");
        wqs->tail->next = wb;
    }
    wqs->tail = wb;
    wqs->queued++;
    if (wqs->queued > wqs->max_queued) {
        wqs->max_queued = wqs->queued;
    }
    wb->queued = 1;
    platform_spin_unlock(&wqs->lock);
}

void enqueue_work_block_waiting(work_queue_state* wqs, work_block* wb)
{
    WQ_ASSERT(wb->queued == 0, "wb->queued==false");
    wb->next = nullptr;
    platform_spin_lock(&wqs->lock);
    int32_t parked = wqs->blocks_queued_for_retry.load(std::memory_order_relaxed);
    WQ_ASSERT(parked + 1 < MAX_PARKED_BLOCKS, "wqs->blocks_queued_for_retry<1000");
    wqs->blocks_queued_for_retry.store(parked + 1, std::memory_order_relaxed);
    if (wqs->waiting_head == nullptr) {
        wqs->waiting_head = wb;
    } else {
        WQ_ASSERT(wqs->waiting_tail != nullptr, "wqs->waiting_tail!=0");
        wqs->waiting_tail->next = wb;
    }
    wqs->waiting_tail = wb;
    wb->queued = 1;
    platform_spin_unlock(&wqs->lock);
}

void work_queue_requeue_waiting(work_queue_state* wqs)
{
    wqs->last_requeue_us.store(media_clock_microsecond(wqs->clock), std::memory_order_relaxed);
    // Every wake-up with a waiting thread comes here: an empty waiting list costs no lock.
    while (wqs->blocks_queued_for_retry.load(std::memory_order_acquire) > 0) {
        platform_spin_lock(&wqs->lock);
        work_block* wb = wqs->waiting_head;
        if (wb == nullptr) {
            platform_spin_unlock(&wqs->lock);
            return;
        }
        wqs->waiting_head = wb->next;
        if (wqs->waiting_head == nullptr) {
            wqs->waiting_tail = nullptr;
        }
        wqs->blocks_queued_for_retry.fetch_sub(1, std::memory_order_relaxed);
        wb->queued = 0;
        platform_spin_unlock(&wqs->lock);
        enqueue_work_block(wqs, wb);
    }
}

bool runQueueEmpty(work_queue_state* wqs)
{
    return wqs->head.load(std::memory_order_acquire) == nullptr;
}

// Orders the caller's earlier stores before its later loads. ThreadSanitizer does not take
// fences: there a read-modify-write of the waiter count does the same.
void storeLoadBarrier(work_queue_state* wqs)
{
#if defined(__SANITIZE_THREAD__)
    wqs->waiters.fetch_add(0, std::memory_order_seq_cst);
#else
    (void)wqs;
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

// The caller has just queued work or moved a waited-for counter; a waiter registers, then looks
// at the queue and its counter. Each side orders its store before its load (this barrier, the
// waiter's sequentially consistent register and looks): otherwise the waiter count could be read
// before the caller's store is seen, by a waiter that in turn missed that store, and the waiter
// would sleep out its whole timed wait.
void wakeWaiters(work_queue_state* wqs)
{
    storeLoadBarrier(wqs);
    if (wqs->waiters.load(std::memory_order_relaxed) <= 0 &&
        wqs->blocks_queued_for_retry.load(std::memory_order_relaxed) < WAKE_PARKED_THRESHOLD) {
        return;
    }
    dbgout("work queue wake waiters");
    work_queue_requeue_waiting(wqs);
    for (;;) {
        int32_t seen = wqs->waiters.fetch_sub(1, std::memory_order_acq_rel);
        if (seen <= 0) {
            wqs->waiters.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
        zv_native_semaphore_post(wqs->semaphore);
    }
}

// A waiter that finds work after registering takes itself off again, unless a wake-up already
// did (the count never goes below zero, so later waiters are still seen).
void unregisterWaiter(work_queue_state* wqs)
{
    int32_t seen = wqs->waiters.load(std::memory_order_acquire);
    while (seen > 0 &&
           !wqs->waiters.compare_exchange_weak(seen, seen - 1, std::memory_order_acq_rel)) {
    }
}

// True as soon as the run queue has a block or the counter reached the value; false after a
// few microseconds without either.
bool awaitWorkBriefly(work_queue_state* wqs, volatile int* counter, int value)
{
    for (unsigned i = 0; i < PLATFORM_SPIN_WATCH_ROUNDS; ++i) {
        if (!runQueueEmpty(wqs) || __atomic_load_n(counter, __ATOMIC_ACQUIRE) >= value) {
            return true;
        }
        platform_spin_wait_round(i);
    }
    return false;
}

} // namespace

void work_queue_init(media_environment* env)
{
    zv_media_once_run(&g_workQueueOnce, [env] {
        media_environment* e = env;
        ensure_media_environment(&e);
        void* memory = e->allocator->allocateDynamic(sizeof(work_queue_state), "work queue");
        WQ_ASSERT(memory != nullptr, "state!=0");
        std::memset(memory, 0, sizeof(work_queue_state));
        work_queue_state* wqs = new (memory) work_queue_state();
        wqs->clock = e->clock;
        wqs->block_allocator = media_block_allocator_create(e->allocator, "work block allocator",
                                                            WORK_BLOCKS_PER_SUPERBLOCK, 0);
        media_environment_register_block_allocator(nullptr, wqs->block_allocator);
        wqs->last_requeue_us.store(media_clock_microsecond(wqs->clock));
        platform_spin_lock_init(&wqs->lock);
        wqs->semaphore = zv_native_semaphore_create(0);
        WQ_ASSERT(wqs->semaphore != nullptr, "semaphore!=0");
        zv_media_marker_init(&g_workQueueStateMarker);
        g_workQueueState = wqs;
    });
}

void work_queue_submit(work_function_t fn, unsigned char* data, int data_length)
{
    work_queue_state* wqs = get_wqs();
    dbgout("work block submit");
    work_block* wb =
        static_cast<work_block*>(media_block_alloc(wqs->block_allocator, sizeof(work_block)));
    WQ_ASSERT(wb != nullptr, "wb!=0");
    WQ_ASSERT(data_length <= MAX_DATA_LENGTH, "data_length<=MAX_DATA_LENGTH");
    WQ_ASSERT(data_length >= 0, "data_length>=0");
    zv_media_marker_init(&wb->marker);
    wb->next = nullptr;
    wb->fn = fn;
    wb->queued = 0;
    wb->data_length = static_cast<uint8_t>(data_length);
    if (data_length > 0) {
        std::memcpy(wb->data, data, static_cast<size_t>(data_length));
    }
    enqueue_work_block(wqs, wb);
    wakeWaiters(wqs);
}

bool work_queue_execute_one()
{
    work_queue_state* wqs = get_wqs();
    dbgout("work queue execute one");
    if (runQueueEmpty(wqs)) {
        unsigned long long last = wqs->last_requeue_us.load(std::memory_order_relaxed);
        if (media_clock_microsecond(wqs->clock) - last > IDLE_REQUEUE_US) {
            work_queue_requeue_waiting(wqs);
        }
        return false;
    }
    platform_spin_lock(&wqs->lock);
    work_block* wb = wqs->head.load(std::memory_order_relaxed);
    if (wb == nullptr) {
        platform_spin_unlock(&wqs->lock);
        return false;
    }
    zv_media_marker_check(&wb->marker, "work block check 1");
    WQ_ASSERT(wb->queued == 1, "wb->queued==true");
    wb->queued = 0;
    wqs->head.store(wb->next, std::memory_order_release);
    if (wb->next == nullptr) {
        wqs->tail = nullptr;
    }
    // The count is of blocks on the run queue: a block that runs again is counted again when
    // it goes back.
    wqs->queued--;
    platform_spin_unlock(&wqs->lock);

    work_function_return_t ret = wb->fn(wb->data, wb->data_length);
    dbgout("work fun ret", static_cast<uint32_t>(ret));

    if (ret != WORK_FUNCTION_RETURN_NO_PROGRESS) {
        wakeWaiters(wqs);
        // Written only when it changes: every worker passes here after every job.
        if (wqs->consecutive_no_progress.load(std::memory_order_relaxed) != 0) {
            wqs->consecutive_no_progress.store(0, std::memory_order_relaxed);
        }
        switch (ret) {
        case WORK_FUNCTION_RETURN_FINISHED:
        case WORK_FUNCTION_RETURN_ABORTED:
            zv_media_marker_destroy(&wb->marker, "none");
            media_block_free(wqs->block_allocator, wb);
            return !runQueueEmpty(wqs);
        case WORK_FUNCTION_RETURN_WAITING:
            enqueue_work_block_waiting(wqs, wb);
            return true;
        default:
            break;
        }
    } else {
        int32_t before = wqs->consecutive_no_progress.fetch_add(1, std::memory_order_relaxed);
        if (before >= NO_PROGRESS_REQUEUE_COUNT) {
            work_queue_requeue_waiting(wqs);
            wqs->consecutive_no_progress.store(0, std::memory_order_relaxed);
        }
    }
    enqueue_work_block(wqs, wb);
    return true;
}

void work_queue_execute_all()
{
    while (work_queue_execute_one()) {
    }
}

bool work_queue_has_work()
{
    return !runQueueEmpty(get_wqs());
}

void work_queue_wake_waiters()
{
    wakeWaiters(get_wqs());
}

int work_queue_wait_until_greater_than(volatile int* counter, int value)
{
    work_queue_state* wqs = get_wqs();
    for (;;) {
        int now = __atomic_load_n(counter, __ATOMIC_ACQUIRE);
        if (now >= value) {
            return now;
        }
        if (work_queue_execute_one()) {
            continue;
        }
        // Jobs usually follow each other closely: watch the run queue for a moment before
        // sleeping, so that producers need not wake this thread for each of them.
        if (awaitWorkBriefly(wqs, counter, value)) {
            continue;
        }
        wqs->waiters.fetch_add(1, std::memory_order_seq_cst);
        if (__atomic_load_n(counter, __ATOMIC_SEQ_CST) >= value ||
            wqs->head.load(std::memory_order_seq_cst) != nullptr) {
            unregisterWaiter(wqs);
            continue;
        }
        zv_native_semaphore_timed_wait(wqs->semaphore, WAITER_SLEEP_MS);
        wakeWaiters(wqs);
    }
}
