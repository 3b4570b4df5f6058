// Process lists, scheduling, the worker loop, the asynchronous mode, keepalives and the monitor.
#include "media/media_framework/mf_internal.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/misc/zv_display_debug.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/mf_remote.h"
#include "media/video/video_compose/zv_font.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/native_runtime/counting_semaphore.h"

#include <cstdio>

namespace {

const uint32_t MF_SEQUENCE_HELD = 2048;
const uint32_t MF_SEQUENCE_TAKEN = 4096;
const unsigned MF_SCHEDULE_MAX_TRIES = 1000;
const unsigned MF_WORKER_TRACE_ENTRIES = 64;
const char* const MF_WORKER_TRACE_NAMES[32] = {
    "mf_thread 0",  "mf_thread 1",  "mf_thread 2",  "mf_thread 3",  "mf_thread 4",  "mf_thread 5",
    "mf_thread 6",  "mf_thread 7",  "mf_thread 8",  "mf_thread 9",  "mf_thread 10", "mf_thread 11",
    "mf_thread 12", "mf_thread 13", "mf_thread 14", "mf_thread 15", "mf_thread 16", "mf_thread 17",
    "mf_thread 18", "mf_thread 19", "mf_thread 20", "mf_thread 21", "mf_thread 22", "mf_thread 23",
    "mf_thread 24", "mf_thread 25", "mf_thread 26", "mf_thread 27", "mf_thread 28", "mf_thread 29",
    "mf_thread 30", "mf_thread 31"};

// Orders the caller's earlier stores before its later loads. ThreadSanitizer does not take
// fences: there a read-modify-write of the spinner count does the same.
void mf_store_load_barrier(mf_global_context_t* mf)
{
#if defined(__SANITIZE_THREAD__)
    mf->spinning_workers.fetch_add(0, std::memory_order_seq_cst);
#else
    (void)mf;
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

// A worker running an object keeps the first schedule that run makes for itself: it wakes
// nobody for it, and takes the entry at once when it has nothing else left (a consumer
// notified by its producer then runs on the producer's worker without a wake-up in between).
// Set by the worker around each object run while the instance runs outside the asynchronous
// mode; null elsewhere.
thread_local mf_global_context_t* t_mfKeepScheduleFor = nullptr;
thread_local bool t_mfKeptSchedule = false;

void mf_wake_one(mf_global_context_t* mf)
{
    int32_t pending = mf->pending_wakes.load();
    while (pending < int32_t(mf->worker_count)) {
        if (mf->pending_wakes.compare_exchange_weak(pending, pending + 1)) {
            platform_semaphore_post(mf->wake_semaphore);
            return;
        }
    }
}

// Busy accounting: the hook gives up the processor after each 40 ms of work.
struct mf_busy_account
{
    uint64_t mark;
    uint64_t account;
};

void mf_busy_accounting(mf_global_context_t* mf, mf_busy_account* busy, bool counts, uint64_t now)
{
    if (counts) {
        busy->account += now - busy->mark;
    }
    busy->mark = now;
    uint64_t limit = media_clock_native_clock_frequency(mf->clock) / 25;
    if (busy->account > limit) {
        zv_yield();
        busy->account -= limit;
    }
}

void mf_rerun_pass(mf_global_context_t* mf)
{
    for (unsigned word = 0; word < MF_FILTER_WORDS; word++) {
        uint32_t bits = mf->rerun_filter[word].load();
        for (int bit = 31; bit >= 0 && bits != 0; bit--) {
            if ((bits & (1u << bit)) == 0) {
                continue;
            }
            bits &= ~(1u << bit);
            mf->rerun_filter[word].fetch_and(~(1u << bit));
            mf_object_t* object = &mf->objects[word * 32 + unsigned(bit)];
            if (object->status.load() == MF_OBJECT_FREE) {
                continue;
            }
            int32_t deferred = object->deferred_runs.load();
            while (deferred > 0 &&
                   !object->deferred_runs.compare_exchange_weak(deferred, deferred - 1)) {
            }
            if (deferred > 0) {
                mf_schedule_object(mf, object, MF_SCHEDULE_DEFERRED);
                if (object->deferred_runs.load() > 0) {
                    mf_object_rerun_filter_setbit(mf, object, true);
                }
            }
        }
    }
}

void mf_periodic_run_pass(mf_global_context_t* mf)
{
    uint64_t now = media_clock_90khz(mf->clock);
    for (unsigned word = 0; word < MF_FILTER_WORDS; word++) {
        uint32_t bits = mf->periodic_run_filter[word].load();
        for (int bit = 31; bit >= 0 && bits != 0; bit--) {
            if ((bits & (1u << bit)) == 0) {
                continue;
            }
            bits &= ~(1u << bit);
            mf_object_t* object = &mf->objects[word * 32 + unsigned(bit)];
            if (object->status.load() != MF_OBJECT_FREE &&
                object->call_table.periodic_run != nullptr &&
                now - object->last_periodic_run >= object->run_interval) {
                mf_schedule_object(mf, object, MF_SCHEDULE_PERIODIC);
            }
        }
    }
}

void mf_one_second_pass(mf_global_context_t* mf)
{
    rtp_periodic_stuff(mf->rtp);
    videosurface_periodic_stuff();
    audioframe_periodic_stuff(mf->afc);
    zv_font_cache_periodic_tasks();
    zv_display_debug_periodic_tasks();
    uint64_t now = media_clock_90khz(mf->clock);
    uint32_t live = 0;
    for (auto& object : mf->objects) {
        int32_t status = object.status.load();
        if (status == MF_OBJECT_FREE) {
            continue;
        }
        live++;
        // An object being created or destroyed has its call table written on its worker: only
        // a created one (its status set after the table) is looked at.
        if (status != MF_OBJECT_NORMAL && status != MF_OBJECT_POSTING_DATA) {
            continue;
        }
        if (object.call_table.periodic_tasks != nullptr &&
            now - object.last_periodic_tasks >= object.periodic_tasks_interval) {
            mf_schedule_object(mf, &object, MF_SCHEDULE_PERIODIC);
        }
    }
    mf->live_objects.store(live);
}

// True while any of the worker's read positions is below the pass's target for its list.
bool mf_targets_left(const mf_worker_t* worker, const uint32_t targets[3])
{
    return int32_t(worker->read_position[0] - targets[0]) < 0 ||
           int32_t(worker->read_position[1] - targets[1]) < 0 ||
           int32_t(worker->read_position[2] - targets[2]) < 0;
}

void mf_worker_pass(mf_global_context_t* mf, mf_worker_t* worker, bool first_pass,
                    uint32_t targets[3], bool* another_pass, mf_busy_account* busy,
                    bool asynchronous)
{
    uint32_t throttle = mf_load_management_get_throttle(&mf->load_management, worker->worker0);
    media_keepalive_poke(&worker->keepalive);
    worker->state.store("periodic things");
    mf_periodic_passes(mf);
    if (first_pass) {
        for (int i = 0; i < 3; i++) {
            targets[i] = mf->lists[i].write.load(std::memory_order_acquire);
        }
    }
    worker->state.store("run objects");
    uint64_t start = media_clock_native_clock_value(mf->clock);
    uint64_t high_start = media_clock_high_resolution_real_time_clock(mf->clock);
    uint64_t frequency = media_clock_native_clock_frequency(mf->clock);
    *another_pass = false;
    while (mf_targets_left(worker, targets)) {
        mf_process_list_id_t order[3];
        mf_process_list_order(zv_rand() % 8, order);
        mf_object_t* object = nullptr;
        uint64_t handle = 0;
        bool found = false;
        for (int i = 0; i < 3 && !found; i++) {
            found = mf_process_list_take(&mf->lists[order[i]], &worker->read_position[order[i]],
                                         &object, &handle);
        }
        if (found) {
            bool keep = !asynchronous &&
                        mf->activity_level.load(std::memory_order_relaxed) == MF_ACTIVITY_RUNNING;
            t_mfKeepScheduleFor = keep ? mf : nullptr;
            t_mfKeptSchedule = false;
            mf_run_entry(mf, worker, object, handle, throttle);
            t_mfKeepScheduleFor = nullptr;
            // Entries still ahead in this pass come first here: the kept one needs a worker.
            if (t_mfKeptSchedule && mf_targets_left(worker, targets)) {
                mf_wake_for_entry(mf);
            }
            t_mfKeptSchedule = false;
        }
        // An empty work queue is looked at once more when the pass ends.
        if (work_queue_has_work()) {
            work_queue_execute_all();
        }
        // One reading serves the busy account and the pass's time budget.
        uint64_t now = media_clock_native_clock_value(mf->clock);
        if (!asynchronous) {
            mf_busy_accounting(mf, busy, true, now);
        }
        if ((now - start) * 25 > frequency) {
            *another_pass = !worker->worker0;
            break;
        }
    }
    worker->busy_time.fetch_add(media_clock_high_resolution_real_time_clock(mf->clock) -
                                high_start);
    worker->state.store("packet pacing");
    mf_tx_packet_pacing_run(&mf->tx_pacing);
    worker->state.store("work queue execute");
    work_queue_execute_all();
}

void mf_worker0_duties(mf_global_context_t* mf, mf_worker_t* worker)
{
    uint64_t frequency = media_clock_native_clock_frequency(mf->clock);
    uint64_t now = media_clock_native_clock_value(mf->clock);
    // Catching up runs one keepalive second per loop.
    if (now - mf->keepalive_time >= frequency) {
        worker->state.store("thread0 keepalive stuff");
        bool general = mf->keepalive_seconds % 5 == 0;
        mf_send_keepalive_status(mf, general);
        mf->keepalive_seconds++;
        mf->keepalive_time += frequency;
    }
}

// True when a list has entries this worker has not looked at yet.
bool mf_entries_waiting(mf_global_context_t* mf, const mf_worker_t* worker)
{
    for (int i = 0; i < 3; i++) {
        if (mf->lists[i].write.load(std::memory_order_acquire) != worker->read_position[i]) {
            return true;
        }
    }
    return false;
}

// Before sleeping, a worker looks at the lists: entries found there are taken without a wait.
// While running, up to half the workers watch the lists for a moment, and a schedule that finds
// one watching wakes nobody (mf_schedule_object): a burst of messages then costs no wake-up per
// entry. The watcher orders its leaving before its last look, the scheduler its entry before
// its look at the watchers, so one of the two always sees the other.
bool mf_await_entries_briefly(mf_global_context_t* mf, mf_worker_t* worker)
{
    if (mf_entries_waiting(mf, worker)) {
        return true;
    }
    if (mf->activity_level.load(std::memory_order_relaxed) != MF_ACTIVITY_RUNNING) {
        return false;
    }
    int32_t limit = int32_t(mf->worker_count / 2) > 1 ? int32_t(mf->worker_count / 2) : 1;
    if (mf->spinning_workers.fetch_add(1, std::memory_order_relaxed) >= limit) {
        mf->spinning_workers.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    bool found = false;
    for (unsigned i = 0; i < PLATFORM_SPIN_WATCH_ROUNDS && !found; i++) {
        platform_spin_wait_round(i);
        found = mf_entries_waiting(mf, worker);
    }
    mf->spinning_workers.fetch_sub(1, std::memory_order_seq_cst);
    mf_store_load_barrier(mf);
    return found || mf_entries_waiting(mf, worker);
}

void mf_wait_for_wake(mf_global_context_t* mf, mf_worker_t* worker)
{
    unsigned limit = 1000;
    if (worker->worker0) {
        int level = mf->activity_level.load();
        limit = level == MF_ACTIVITY_RUNNING ? 5 : level == MF_ACTIVITY_IDLE ? 50 : 500;
    }
    mf->awake_workers.fetch_sub(1);
    platform_semaphore_timed_wait(mf->wake_semaphore, limit);
    mf->awake_workers.fetch_add(1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Process lists

mf_process_list_id_t mf_process_list_for_priority(uint8_t priority)
{
    if (priority > 6) {
        return MF_LIST_HIGH;
    }
    return priority >= 4 ? MF_LIST_MEDIUM : MF_LIST_LOW;
}

void mf_process_list_init(mf_process_list_t* list)
{
    platform_spin_lock_init(&list->lock);
    list->write.store(0);
    list->failed_adds.store(0);
    for (uint32_t i = 0; i < MF_PROCESS_LIST_LENGTH; i++) {
        list->entries[i].object.store(nullptr);
        list->entries[i].handle.store(0);
        list->entries[i].sequence.store(i);
    }
}

void mf_process_list_order(unsigned r, mf_process_list_id_t order[3])
{
    if (r == 1) {
        order[0] = MF_LIST_MEDIUM, order[1] = MF_LIST_LOW, order[2] = MF_LIST_HIGH;
    } else if (r == 2) {
        order[0] = MF_LIST_LOW, order[1] = MF_LIST_HIGH, order[2] = MF_LIST_HIGH;
    } else {
        order[0] = MF_LIST_HIGH, order[1] = MF_LIST_MEDIUM, order[2] = MF_LIST_LOW;
    }
}

bool mf_process_list_take(mf_process_list_t* list, uint32_t* read, mf_object_t** object,
                          uint64_t* handle)
{
    uint32_t write = list->write.load(std::memory_order_acquire);
    while (*read != write) {
        uint32_t position = (*read)++;
        mf_process_list_entry_t* entry = &list->entries[position % MF_PROCESS_LIST_LENGTH];
        mf_object_t* candidate = entry->object.load(std::memory_order_relaxed);
        uint64_t candidate_handle = entry->handle.load(std::memory_order_relaxed);
        uint32_t expected = position + MF_SEQUENCE_HELD;
        // Most entries a worker passes were taken by another worker: a plain look first keeps
        // the locked exchange, and the cache line's ownership, for entries still held.
        if (entry->sequence.load(std::memory_order_relaxed) != expected) {
            continue;
        }
        if (entry->sequence.compare_exchange_strong(expected, position + MF_SEQUENCE_TAKEN,
                                                    std::memory_order_acq_rel)) {
            *object = candidate;
            *handle = candidate_handle;
            return true;
        }
    }
    return false;
}

void mf_schedule_object(mf_global_context_t* mf, mf_object_t* object, unsigned reason)
{
    if (reason == MF_SCHEDULE_DATA && object->data_scheduled.exchange(true)) {
        return;
    }
    mf_process_list_t* list =
        &mf->lists[mf_process_list_for_priority(object->priority.load(std::memory_order_relaxed))];
    platform_spin_lock(&list->lock);
    mf->schedule_counts[reason % MF_NUM_SCHEDULE_REASONS].fetch_add(1, std::memory_order_relaxed);
    for (unsigned tries = 0;; tries++) {
        zv_media_assertf(tries <= MF_SCHEDULE_MAX_TRIES, "mf_schedule_object: list stuck");
        uint32_t position = list->write.load(std::memory_order_relaxed);
        mf_process_list_entry_t* entry = &list->entries[position % MF_PROCESS_LIST_LENGTH];
        // Only schedulers, one at a time under the lock, move a free slot on, and takers touch
        // only held slots: the claim and the advance need no locked exchange.
        uint32_t expected = entry->sequence.load(std::memory_order_acquire);
        if (expected == position) {
            entry->sequence.store(position + MF_SEQUENCE_HELD, std::memory_order_relaxed);
            entry->object.store(object, std::memory_order_relaxed);
            entry->handle.store(object->handle, std::memory_order_relaxed);
            object->times_scheduled.fetch_add(1, std::memory_order_relaxed);
            zv_media_assertf(list->write.load(std::memory_order_relaxed) == position,
                             "mf_schedule_object: write moved");
            // Publishes the entry: takers read object and handle after seeing the new write.
            list->write.store(position + 1, std::memory_order_release);
            break;
        }
        if (int32_t(expected - position) < 0) {
            // The slot still holds an entry from a lap earlier: the list is full.
            platform_spin_unlock(&list->lock);
            list->failed_adds.fetch_add(1);
            mf_schedule_object_deferred(mf, object);
            return;
        }
    }
    platform_spin_unlock(&list->lock);
    if (t_mfKeepScheduleFor == mf && !t_mfKeptSchedule) {
        t_mfKeptSchedule = true;
        return;
    }
    mf_wake_for_entry(mf);
}

void mf_wake_for_entry(mf_global_context_t* mf)
{
    mf_store_load_barrier(mf);
    if (mf->spinning_workers.load(std::memory_order_relaxed) > 0) {
        return; // a watching worker takes the entry
    }
    mf_wake_one(mf);
}

void mf_schedule_object_deferred(mf_global_context_t* mf, mf_object_t* object)
{
    object->deferred_runs.fetch_add(1);
    mf_object_rerun_filter_setbit(mf, object, true);
}

void mf_run_entry(mf_global_context_t* mf, mf_worker_t* worker, mf_object_t* object,
                  uint64_t handle, uint32_t throttle)
{
    object->data_scheduled.store(false);
    object->rerun_requests.fetch_add(1);
    int32_t idle = MF_OBJECT_IDLE;
    if (!object->run.compare_exchange_strong(idle, MF_OBJECT_RUNNING, std::memory_order_acquire)) {
        // The owner turns the request left behind into a new schedule.
        return;
    }
    // Takes the request back, unless the last owner already turned it into a schedule (it let
    // go between our request and our win): that entry runs the object once more. Taking it back
    // regardless left the count below 0, and the next worker to find the object running had
    // its request swallowed: a run lost, with messages waiting until something else came.
    int32_t own = object->rerun_requests.load();
    while (own > 0 && !object->rerun_requests.compare_exchange_weak(own, own - 1)) {
    }
    int32_t status = object->status.load();
    if (status == MF_OBJECT_FREE) {
        object->free_passes.fetch_add(1, std::memory_order_relaxed);
    } else if (handle != object->handle) {
        object->stale_entries.fetch_add(1, std::memory_order_relaxed);
    } else {
        int level = object->throttle_priority + int(throttle);
        if (level > object->max_throttle_level) {
            level = object->max_throttle_level;
        }
        if (level < object->min_throttle_level) {
            level = object->min_throttle_level;
        }
        object->current_throttle_level = uint8_t(level);
        object->passes.fetch_add(1, std::memory_order_relaxed);
        if (worker != nullptr) {
            worker->object_handle.store(handle, std::memory_order_relaxed);
            worker->object_type.store(object->call_table.object_type, std::memory_order_relaxed);
            worker->object_passes.fetch_add(1, std::memory_order_relaxed);
            worker->state.store("process data", std::memory_order_relaxed);
        }
        unsigned count = 0;
        bool going = status == MF_OBJECT_CREATING || status == MF_OBJECT_DESTROYING ||
                     mf_object_process_data(mf, object, &count);
        if (worker != nullptr) {
            worker->state.store("process messages", std::memory_order_relaxed);
        }
        if (going && mf_object_process_messages(mf, object, &count)) {
            if (worker != nullptr) {
                worker->state.store("periodic tasks", std::memory_order_relaxed);
            }
            mf_object_perform_periodic_tasks(mf, object);
            if (worker != nullptr) {
                worker->state.store("process run", std::memory_order_relaxed);
            }
            mf_object_process_run(mf, object);
        }
        if (worker != nullptr) {
            worker->messages_handled.fetch_add(count, std::memory_order_relaxed);
            worker->object_handle.store(0, std::memory_order_relaxed);
            worker->object_type.store(nullptr, std::memory_order_relaxed);
        }
    }
    int32_t running = MF_OBJECT_RUNNING;
    bool released =
        object->run.compare_exchange_strong(running, MF_OBJECT_IDLE, std::memory_order_release);
    zv_media_assertf(released, "mf object run state lost");
    int32_t requests = object->rerun_requests.load();
    while (requests > 0) {
        if (object->rerun_requests.compare_exchange_weak(requests, requests - 1)) {
            mf_schedule_object(mf, object, MF_SCHEDULE_RERUN);
            break;
        }
    }
}

void mf_periodic_passes(mf_global_context_t* mf)
{
    uint64_t now = media_clock_native_clock_value(mf->clock);
    if (now - mf->last_5ms_pass.load() < mf->interval_5ms) {
        return;
    }
    int32_t free_guard = 0;
    if (!mf->periodic_pass_guard.compare_exchange_strong(free_guard, 1)) {
        return;
    }
    mf_rerun_pass(mf);
    mf_periodic_run_pass(mf);
    mf->last_5ms_pass.store(now);
    if (now - mf->last_1s_pass.load() > media_clock_native_clock_frequency(mf->clock)) {
        mf_one_second_pass(mf);
        mf->last_1s_pass.store(now);
    }
    mf->periodic_pass_guard.store(0);
}

// ---------------------------------------------------------------------------------------------
// Workers

void mf_thread(void* instance)
{
    auto* mf = static_cast<mf_global_context_t*>(instance);
    uint32_t n = mf->worker_start_counter.fetch_add(1);
    mf_worker_t* worker = &mf->workers[n];
    worker->number = n;
    worker->worker0 = n == 0;
    zv_debugout_thread_init(MF_WORKER_TRACE_NAMES[n % 32], mf->allocator, MF_WORKER_TRACE_ENTRIES);
    worker->state.store("init");
    uint64_t frequency = media_clock_native_clock_frequency(mf->clock);
    if (worker->worker0) {
        // Nine keepalives in the first loops (the general status with the first and the sixth),
        // then one a second.
        uint64_t now = media_clock_native_clock_value(mf->clock);
        mf->keepalive_time = now - 9 * frequency;
        mf->last_general_status = now;
        mf_send_register_status(mf);
    }
    bool asynchronous = media_clock_asynchronous_mode(mf->clock);
    mf->awake_workers.fetch_add(1);
    mf_busy_account busy = {media_clock_native_clock_value(mf->clock), 0};

    while (!mf_is_down()) {
        media_keepalive_poke(&worker->keepalive);
        worker->state.store("sem wait");
        if (!asynchronous) {
            mf_busy_accounting(mf, &busy, true, media_clock_native_clock_value(mf->clock));
        }
        while (!worker->worker0 && mf->activity_level.load() != MF_ACTIVITY_RUNNING) {
            worker->keepalive.disabled.store(true);
            printf("thread sleep\n");
            platform_semaphore_wait(worker->semaphore);
            printf("thread awake\n");
            media_keepalive_poke(&worker->keepalive);
            worker->keepalive.disabled.store(false);
            if (mf->activity_level.load() != MF_ACTIVITY_RUNNING) {
                break; // one loop per wake while not running
            }
        }
        if (asynchronous && mf->pending_wakes.load() == 0 && mf->awake_workers.load() == 1) {
            if (mf->registered.load()) {
                platform_spin_lock(&mf->async_time_lock);
                uint64_t now = media_clock_native_clock_value(mf->clock);
                bool announce =
                    mf->last_announced_async_time == 0 || now > mf->last_announced_async_time;
                if (announce) {
                    mf->last_announced_async_time = now;
                }
                platform_spin_unlock(&mf->async_time_lock);
                if (announce) {
                    char text[64];
                    snprintf(text, sizeof text, "AsyncTime\nNow %llu", (unsigned long long)now);
                    mf_send_status(mf, 0, MF_STATUS_ASYNC_TIME, text);
                }
            }
            mf_asynchronous_step(mf);
        }
        // The asynchronous mode keeps its order of steps and wakes: it never skips the wait.
        bool waited = asynchronous || !mf_await_entries_briefly(mf, worker);
        if (waited) {
            mf_wait_for_wake(mf, worker);
        }
        if (!asynchronous) {
            mf_busy_accounting(mf, &busy, false, media_clock_native_clock_value(mf->clock));
        }
        worker->state.store("message check");
        worker->loop_passes.fetch_add(1, std::memory_order_relaxed);
        mf->main_loop_passes.fetch_add(1, std::memory_order_relaxed);
        // A worker that found entries without waiting took no wake-up from the semaphore.
        int32_t pending = waited ? mf->pending_wakes.load() : 0;
        while (pending > 0 && !mf->pending_wakes.compare_exchange_weak(pending, pending - 1)) {
        }
        uint32_t targets[3];
        bool another = false;
        bool first = true;
        do {
            mf_worker_pass(mf, worker, first, targets, &another, &busy, asynchronous);
            first = false;
        } while (another);
        worker->state.store("end stuff");
        if (worker->worker0) {
            mf_worker0_duties(mf, worker);
        }
    }
    worker->state.store("down!!");
    mf_send_status(mf, 0, MF_STATUS_FIRE, ":-(");
}

void mf_set_activity_level(mf_global_context_t* mf, int level)
{
    printf("****** MF set powerstate %d\n", level);
    for (unsigned i = 0; i < mf->worker_count; i++) {
        printf("thread %d runs %d\n", int(i), int(mf->workers[i].loop_passes.exchange(0)));
    }
    mf->activity_level.store(level);
    if (level != MF_ACTIVITY_SLEEP) {
        for (unsigned i = 0; i < mf->worker_count; i++) {
            media_keepalive_poke(&mf->workers[i].keepalive);
            platform_semaphore_post(mf->workers[i].semaphore);
        }
    }
}

void mf_asynchronous_step(mf_global_context_t* mf)
{
    if (media_clock_native_clock_value(mf->clock) > mf->async_target.load()) {
        return;
    }
    media_clock_asynchronous_mode_advance(mf->clock, mf->async_step);
    mf->pending_wakes.fetch_add(1);
    platform_semaphore_post(mf->wake_semaphore);
}

void mf_asynchronous_run(mf_global_context_t* mf, uint64_t target_native)
{
    uint64_t current = mf->async_target.load();
    while (target_native >= current) {
        if (mf->async_target.compare_exchange_weak(current, target_native)) {
            mf_asynchronous_step(mf);
            return;
        }
    }
}

void mf_timeout(mf_global_context_t* mf, mf_object_t* object)
{
    // A long wait goes to the remote log, where the master's operator sees the slaves' lines too.
    if (object == nullptr) {
        mf_remote_log("mf_timeout no object");
        return;
    }
    // The house formatter's 64-bit conversion, then the remote log's own cut to 256 bytes.
    char text[256];
    zv_sprintf(text, sizeof text, "mf_timeout obj %s handle %L64u status %d since run %d",
               object->call_table.object_type, (unsigned long long)object->handle,
               object->status.load(), int(mf_90khz_clock(mf) - object->last_run));
    mf_remote_log("%s", text);
}

// ---------------------------------------------------------------------------------------------
// Keepalives and the monitor

void media_keepalive_init(media_keepalive* keepalive, media_clock* clock, uint64_t timeout)
{
    keepalive->clock = clock;
    keepalive->timeout = timeout;
    keepalive->last_poke = media_clock_native_clock_value(clock);
    keepalive->last_failure_report = 0;
    platform_spin_lock_init(&keepalive->lock);
    keepalive->disabled.store(false);
}

void media_keepalive_poke(media_keepalive* keepalive)
{
    uint64_t now = media_clock_native_clock_value(keepalive->clock);
    platform_spin_lock(&keepalive->lock);
    keepalive->last_poke = now;
    keepalive->last_failure_report = now;
    platform_spin_unlock(&keepalive->lock);
}

int media_keepalive_check(media_keepalive* keepalive)
{
    if (keepalive->disabled.load()) {
        return 0;
    }
    uint64_t now = media_clock_native_clock_value(keepalive->clock);
    platform_spin_lock(&keepalive->lock);
    uint64_t poke = keepalive->last_poke;
    uint64_t report = keepalive->last_failure_report;
    int result = 0;
    if (now - poke >= keepalive->timeout) {
        result = 2;
        if (now - report >= keepalive->timeout) {
            keepalive->last_failure_report = now;
            result = 1;
        }
    }
    platform_spin_unlock(&keepalive->lock);
    if (result == 1) {
        zv_media_logf(ZV_MEDIA_LOG_MF, ZV_MEDIA_LOG_LEVEL_WARNING,
                      "Media keepalive check failed (%L64d %L64d %L64d %L64d %L64d)\n",
                      (long long)now, (long long)poke, (long long)(now - poke), (long long)report,
                      (long long)(now - report));
    }
    return result;
}

void mf_monitor_check_workers(mf_global_context_t* mf)
{
    for (unsigned i = 0; i < mf->worker_count; i++) {
        mf_worker_t* worker = &mf->workers[i];
        int result = media_keepalive_check(&worker->keepalive);
        if (result == 1) {
            worker->consecutive_failures++;
            char text[512];
            unsigned used = zv_text_append(text, sizeof text, "MF Thread %d", int(i));
            uint64_t handle = worker->object_handle.load();
            const char* type = worker->object_type.load();
            if (type != nullptr) {
                used += zv_text_append(text + used, unsigned(sizeof text) - used, " in %s %L64u",
                                       type, (unsigned long long)handle);
            }
            const char* state = worker->state.load();
            if (state != nullptr) {
                used += zv_text_append(text + used, unsigned(sizeof text) - used, " '%s'", state);
            }
            const char* activity = get_object_activity(mf, handle);
            const char* kind = get_object_type(mf, handle);
            zv_text_append(text + used, unsigned(sizeof text) - used, " 'obj act: %s typ: %s' ",
                           activity ? activity : "null", kind ? kind : "null");
            zv_media_logf(ZV_MEDIA_LOG_MF, ZV_MEDIA_LOG_LEVEL_ERROR,
                          "MediaFramework keepalive failed (thread %d)", int(i));
            zv_media_logf(ZV_MEDIA_LOG_MF, ZV_MEDIA_LOG_LEVEL_ERROR, "%s", text);
            int limit = mf_get_sequential_keepalive_failures_before_exit();
            if (limit != 0 && worker->consecutive_failures >= unsigned(limit)) {
                zv_media_logf(ZV_MEDIA_LOG_MF, ZV_MEDIA_LOG_LEVEL_ERROR,
                              "MediaFramework exiting due to %d sequential keepalive check "
                              "failures in thread %d",
                              int(worker->consecutive_failures), int(i));
                do_zv_media_assertf(0,
                                    "MediaFramework exiting due to %d sequential keepalive check "
                                    "failures in thread %d",
                                    int(worker->consecutive_failures), int(i));
            }
        } else if (result == 0 && worker->consecutive_failures > 0) {
            zv_media_logf(ZV_MEDIA_LOG_MF, ZV_MEDIA_LOG_LEVEL_ERROR,
                          "MediaFramework saw %d keepalive failures but now ok (thread %d)",
                          int(worker->consecutive_failures), int(i));
            worker->consecutive_failures = 0;
        }
    }
}

void mf_monitor_thread(void* instance)
{
    auto* mf = static_cast<mf_global_context_t*>(instance);
    zv_debugout_thread_init("mf_monitor_thread", mf->allocator, MF_WORKER_TRACE_ENTRIES);
    uint64_t previous = 0;
    for (;;) {
        uint64_t now = media_clock_native_clock_value(mf->clock);
        if (now < previous) {
            zv_media_logf(ZV_MEDIA_LOG_GENERAL, ZV_MEDIA_LOG_LEVEL_ERROR,
                          "Time has gone backwards %L64u->%L64u", (unsigned long long)previous,
                          (unsigned long long)now);
        }
        previous = now;
        mf_cpu_usage_poll(&mf->cpu_usage);
        mf_monitor_check_workers(mf);
        media_block_allocator_periodic_stuff(mf->message_allocator);
        media_block_allocator_periodic_stuff(mf->data_allocator);
        media_block_allocator_periodic_stuff(mf->general_allocator);
        media_block_allocator_periodic_stuff(mf->synchronize_allocator);
        media_block_allocator_periodic_stuff(mf->small_allocator);
        media_environment_periodic_stuff(zv_media_get_default_media_environment());
        media_clock_sleep(mf->clock, 2000);
    }
}
