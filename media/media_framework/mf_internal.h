// The inside of an instance: the instance record, the three process lists and their
// scheduling, the worker loop, the asynchronous (simulated-clock) mode, keepalives and the
// monitor, and the CPU-usage sampler and load management that set the throttle level.
//
// Scheduling: mf_schedule_object puts an object on the list of its priority and wakes a worker;
// a worker takes entries by compare-and-swap of their sequence numbers and runs an object only
// while it owns the object's run state, so one object never runs on two workers at once.
#pragma once

#include "media/media_common/media_environment/media_environment.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_object.h"
#include "media/media_framework/mf_tx_packet_pacing.h"
#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

struct PlatformSemaphore;

static const unsigned MF_PROCESS_LIST_LENGTH = 4096;
static const unsigned MF_FILTER_WORDS = MF_MAX_OBJECTS / 32;
static const int MF_NUM_SCHEDULE_REASONS = 8;
static const unsigned MF_REPORT_LENGTH = 16384;

enum mf_schedule_reason_t : unsigned {
    MF_SCHEDULE_RUN = 0,
    MF_SCHEDULE_PERIODIC = 1,
    MF_SCHEDULE_MESSAGE = 2,
    MF_SCHEDULE_DATA = 3,
    MF_SCHEDULE_RERUN = 5,
    MF_SCHEDULE_DEFERRED = 6,
    MF_SCHEDULE_SYNCHRONIZED = 7
};

enum mf_process_list_id_t { MF_LIST_HIGH = 0, MF_LIST_MEDIUM = 1, MF_LIST_LOW = 2 };

enum mf_activity_level_t { MF_ACTIVITY_SLEEP = 0, MF_ACTIVITY_IDLE = 1, MF_ACTIVITY_RUNNING = 2 };

struct mf_process_list_entry_t
{
    std::atomic<mf_object_t*> object;
    std::atomic<uint64_t> handle;
    std::atomic<uint32_t> sequence;
};

struct mf_process_list_t
{
    PlatformSpinLock lock;
    std::atomic<uint32_t> write;
    std::atomic<uint32_t> failed_adds;
    mf_process_list_entry_t entries[MF_PROCESS_LIST_LENGTH];
};

struct media_keepalive
{
    uint64_t last_poke;
    uint64_t last_failure_report;
    uint64_t timeout;
    PlatformSpinLock lock;
    std::atomic<bool> disabled;
    media_clock* clock;
};

struct mf_worker_t
{
    std::atomic<uint64_t> busy_time;
    std::atomic<uint32_t> messages_handled;
    std::atomic<uint32_t> object_passes;
    uint32_t consecutive_failures;
    media_keepalive keepalive;
    std::atomic<uint64_t> object_handle;
    std::atomic<const char*> object_type;
    std::atomic<const char*> state;
    bool worker0;
    std::atomic<uint32_t> loop_passes;
    PlatformSemaphore* semaphore;
    uint32_t read_position[3];
    uint32_t number;
};

struct mf_cpu_usage
{
    struct zv_cpu_info cpu_info;
    uint64_t last_system_time;
    uint64_t last_user_time;
    std::atomic<float> process_cpu_usage;
    std::atomic<float> measured_usage;
    std::atomic<float> total_cpu;
    std::atomic<float> available_cpu;
    std::atomic<float> available_cpu_filtered_low;
    uint32_t polls;
    uint64_t last_poll_time;
};

struct mf_load_management
{
    PlatformSpinLock lock;
    media_environment* environment;
    uint32_t reports;
    uint32_t overloaded_reports;
    uint64_t window_start;
    std::atomic<uint32_t> throttle_level;
    uint32_t calm_windows;
    uint32_t busy_score;
    bool just_changed;
};

struct mf_remote_stats_t
{
    std::atomic<int32_t> pipe_sink_objects;
    std::atomic<int32_t> pipe_source_objects;
    std::atomic<uint64_t> rx_poll_time;
    std::atomic<uint64_t> turbo_rx_poll_time;
    std::atomic<uint64_t> pipe_rx_poll_time;
    std::atomic<uint64_t> pipe_tx_time;
};

struct alignas(8) mf_global_context_t
{
    uint64_t handle;
    mf_status_callback_t status_callback;
    mf_data_callback_t data_callback;
    mf_object_t objects[MF_MAX_OBJECTS];
    std::atomic<uint32_t> periodic_run_filter[MF_FILTER_WORDS];
    std::atomic<uint32_t> rerun_filter[MF_FILTER_WORDS];
    PlatformSpinLock object_table_lock;
    uint32_t marker;
    mf_tx_packet_pacing tx_pacing;
    mf_process_list_t lists[3];
    PlatformSemaphore* wake_semaphore;
    std::atomic<int32_t> pending_wakes;
    media_clock* clock;
    MemoryAllocator* allocator;
    media_block_allocator* message_allocator;
    media_block_allocator* data_allocator;
    media_block_allocator* synchronize_allocator;
    media_block_allocator* general_allocator;
    media_block_allocator* small_allocator;
    rtp_context* rtp;
    audioframe_context* afc;
    zv_font_job_queue_t* font_queue;
    media_environment environment;
    mf_cpu_usage cpu_usage;
    mf_load_management load_management;
    std::atomic<bool> registered;
    std::atomic<bool> rx_emulator_enabled;
    std::atomic<simple_network_emulator*> rx_emulator;
    uint32_t worker_count;
    std::atomic<uint32_t> worker_start_counter;
    std::atomic<int32_t> awake_workers;
    // Workers looking at the lists for a moment before they sleep: while one does, a new entry
    // needs no wake-up.
    std::atomic<int32_t> spinning_workers;
    std::atomic<uint32_t> live_objects;
    PlatformSpinLock async_time_lock;
    uint64_t last_announced_async_time;
    std::atomic<uint64_t> last_5ms_pass;
    std::atomic<uint64_t> last_1s_pass;
    std::atomic<int32_t> periodic_pass_guard;
    uint64_t interval_5ms;
    std::atomic<uint32_t> main_loop_passes;
    std::atomic<uint32_t> schedule_counts[MF_NUM_SCHEDULE_REASONS];
    // Data and RTP packets dropped on full object data queues since the last general status.
    std::atomic<uint32_t> data_queue_drops;
    uint64_t handle_check_mask;
    uint64_t handle_check_bits;
    std::atomic<uint64_t> async_target;
    uint64_t async_step;
    bool synchronize_debug;
    std::atomic<int32_t> activity_level;
    mf_remote_stats_t remote_stats;
    // Worker 0's own bookkeeping of keepalive seconds and the general status.
    uint64_t keepalive_time;
    uint32_t keepalive_seconds;
    uint64_t last_general_status;
    uint64_t surface_count_threshold;
    uint64_t surface_memory_threshold;
    uint64_t gpu_memory_threshold;
    mf_worker_t workers[1]; // worker_count records
};

// ---------------------------------------------------------------------------------------------
// Scheduling and workers

void mf_schedule_object(mf_global_context_t* mf, mf_object_t* object, unsigned reason);
void mf_schedule_object_deferred(mf_global_context_t* mf, mf_object_t* object);
// Wakes a worker for a new list entry, unless one is watching the lists already.
void mf_wake_for_entry(mf_global_context_t* mf);
// Which list an object of that scheduling priority goes on.
mf_process_list_id_t mf_process_list_for_priority(uint8_t priority);
void mf_process_list_init(mf_process_list_t* list);
// Takes the next entry between *read and the list's write position; false when none is left.
bool mf_process_list_take(mf_process_list_t* list, uint32_t* read, mf_object_t** object,
                          uint64_t* handle);
// The order in which a worker tries the lists for a random draw r (0 to 7).
void mf_process_list_order(unsigned r, mf_process_list_id_t order[3]);
// Runs one object taken from a list (the run-state hand-over and the pass); worker may be null.
void mf_run_entry(mf_global_context_t* mf, mf_worker_t* worker, mf_object_t* object,
                  uint64_t handle, uint32_t throttle);
// The 5 ms pass (rerun and periodic-run filters) and, once a second, the 1 s pass.
void mf_periodic_passes(mf_global_context_t* mf);

void mf_thread(void* instance);
void mf_monitor_thread(void* instance);
// One round of the monitor's keepalive checks of every worker.
void mf_monitor_check_workers(mf_global_context_t* mf);
void mf_set_activity_level(mf_global_context_t* mf, int level);
void mf_asynchronous_step(mf_global_context_t* mf);
// Raises the simulated-time target (a lower one is ignored) and makes the first step.
void mf_asynchronous_run(mf_global_context_t* mf, uint64_t target_native);
void mf_timeout(mf_global_context_t* mf, mf_object_t* object);
mf_remote_stats_t* mf_get_remote_stats(mf_global_context_t* mf);

void media_keepalive_init(media_keepalive* keepalive, media_clock* clock, uint64_t timeout);
void media_keepalive_poke(media_keepalive* keepalive);
// 0 healthy or disabled, 1 failed (logged), 2 stale but reported within the time-out.
int media_keepalive_check(media_keepalive* keepalive);

// ---------------------------------------------------------------------------------------------
// Status texts built by the framework itself (worker 0)

void mf_send_register_status(mf_global_context_t* mf);
void mf_send_keepalive_status(mf_global_context_t* mf, bool general);
// Formats into a buffer of size characters and sends it as the given kind.
void mf_voutputf(mf_global_context_t* mf, uint64_t object, mf_status_t kind, unsigned size,
                 const char* format, va_list args);
void mf_send_status(mf_global_context_t* mf, uint64_t object, mf_status_t kind, const char* text);

// ---------------------------------------------------------------------------------------------
// CPU usage and load management

extern std::atomic<bool> mf_auto_throttle;
extern std::atomic<uint32_t> mf_fixed_throttle;

void mf_cpu_usage_init(mf_cpu_usage* usage);
void mf_cpu_usage_poll(mf_cpu_usage* usage);
void mf_cpu_usage_poll_linux(mf_cpu_usage* usage);
void mf_cpu_usage_poll_generic(mf_cpu_usage* usage);
// The filtered-low step alone: follows drops at once (halfway), recoveries by 2 %.
float mf_cpu_filter_low(float filtered, float available);
float mf_get_process_cpu_usage(mf_cpu_usage* usage);
float mf_get_available_cpu(mf_cpu_usage* usage);
float mf_get_available_cpu_filtered_low(mf_cpu_usage* usage);
float mf_get_total_cpu(mf_cpu_usage* usage);
float mf_get_process_cpu_usage(mf_global_context_t* mf);

void mf_load_management_init(mf_load_management* load, media_environment* env);
void mf_load_management_video_encoder_report_load(mf_load_management* load, uint32_t overload);
uint32_t mf_load_management_get_throttle(mf_load_management* load, bool evaluate);
uint32_t mf_load_management_get_report(mf_load_management* load, char* buffer, uint32_t size);
