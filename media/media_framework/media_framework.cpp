// Instances: the instance table, start-up, handles, memory and the accessors that kinds use.
#include "media/media_framework/media_framework.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/mf_blob.h"
#include "media/media_framework/mf_debug.h"
#include "media/media_framework/mf_internal.h"
#include "media/media_framework/mf_remote.h"
#include "media/video/video_compose/zv_font.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/native_runtime/counting_semaphore.h"

#include <atomic>
#include <cstdio>
#include <cstring>

int mf_force_num_threads = 0;
unsigned long mf_configuration_group_key = 0;

namespace {

std::atomic<mf_global_context_t*> g_mfInstances[MAX_MEDIA_FRAMEWORK_INSTANCES];
std::atomic<int> g_mfKeepaliveExitLimit{0};
std::atomic<bool> g_mfKeyCreated{false};
const unsigned MF_INIT_TRACE_ENTRIES = 64;

void mf_check_marker(mf_global_context_t* mf, const char* tag)
{
    zv_media_marker_check(&mf->marker, tag);
}

// Allocators, clock, RTP and audio-frame contexts: the media application's own, or new ones on
// the caller's allocator.
void mf_init_services(mf_global_context_t* mf, MemoryAllocator* allocator)
{
    if (zv_is_media_app()) {
        media_environment* env = nullptr;
        ensure_media_environment(&env);
        mf->allocator = env->allocator;
        mf->general_allocator = env->default_block_allocator;
        mf->clock = env->clock;
        // The default environment may not have built its RTP and audio-frame contexts yet.
        mf->rtp = env->rtp != nullptr ? env->rtp : get_default_rtp_context();
        mf->afc =
            env->afc != nullptr ? env->afc : audioframe_init(allocator, "MF audioframe allocator");
    } else {
        mf->allocator = allocator;
        mf->general_allocator =
            media_block_allocator_create(allocator, "mf_general_block_allocator", 4, 0);
        mf->clock = media_clock_create(mf->general_allocator, mf->environment.cpu_info.mhz, 0);
        mf->rtp = rtp_init(allocator, mf->clock, "MF rtp context");
        mf->afc = audioframe_init(allocator, "MF audioframe allocator");
    }
    mf->message_allocator =
        media_block_allocator_create(allocator, "MF message_block_allocator", 32, 0);
    mf->data_allocator = media_block_allocator_create(allocator, "MF data_block_allocator", 8, 0);
    mf->synchronize_allocator =
        media_block_allocator_create(allocator, "MF synchronize_allocator", 4, 0);
    mf->small_allocator = media_block_allocator_create(allocator, "MF small_block_allocator", 4, 0);

    media_environment* env = &mf->environment;
    env->allocator = mf->allocator;
    env->default_block_allocator = mf->general_allocator;
    env->clock = mf->clock;
    env->rtp = mf->rtp;
    env->afc = mf->afc;
    zv_media_set_default_media_environment(env);
}

int mf_claim_instance_slot(mf_global_context_t* mf)
{
    for (int slot = 0; slot < MAX_MEDIA_FRAMEWORK_INSTANCES; slot++) {
        mf_global_context_t* expected = nullptr;
        if (g_mfInstances[slot].compare_exchange_strong(expected, mf)) {
            return slot;
        }
    }
    return -1;
}

} // namespace

void mf_set_debug_file_path(const char* path, const char* company)
{
    media_set_debug_file_path(path);
    media_set_company_name(company);
}

int mf_get_sequential_keepalive_failures_before_exit()
{
    return g_mfKeepaliveExitLimit.load(std::memory_order_relaxed);
}

void mf_set_sequential_keepalive_failures_before_exit(int failures)
{
    printf("mf: setting sequential_keepalive_failures_before_exit to %d\n", failures);
    g_mfKeepaliveExitLimit.store(failures, std::memory_order_relaxed);
}

void mf_init(MemoryAllocator* allocator, mf_status_callback_t status, mf_data_callback_t data,
             const char* tag)
{
    zv_debugout_thread_init("mf_init thing", allocator, MF_INIT_TRACE_ENTRIES);
    bool created = false;
    if (g_mfKeyCreated.compare_exchange_strong(created, true)) {
        mf_configuration_group_key = zv_thread_local_storage_key_create();
    }

    struct zv_cpu_info cpu;
    zv_cpu_info(&cpu);
    unsigned workers = mf_force_num_threads != 0 ? unsigned(mf_force_num_threads)
                                                 : unsigned(cpu.logical_processors);
    if (workers == 0) {
        workers = 1;
    }

    unsigned size = unsigned(sizeof(mf_global_context_t) + (workers - 1) * sizeof(mf_worker_t));
    auto* mf = static_cast<mf_global_context_t*>(allocator->allocateStatic(size, tag));
    if (mf == nullptr) {
        mf_catch_fire(status, "mf_init failed: memory allocation failed");
        return;
    }
    memset(static_cast<void*>(mf), 0, size);
    zv_media_assertf((reinterpret_cast<uintptr_t>(mf) & 7) == 0, "mf context alignment");
    zv_media_marker_init(&mf->marker);
    mf->environment.cpu_info = cpu;

    mf_init_services(mf, allocator);
    mf->font_queue = zv_font_thread_init(&mf->environment, 0);
    ipp_init(&mf->environment);
    videosurface_init(allocator, allocator);
    work_queue_init(&mf->environment);
    mf_blob_init();

    int slot = mf_claim_instance_slot(mf);
    if (slot < 0) {
        // A ninth instance: refused with a fire status rather than stopping the process.
        mf_catch_fire(status, "mf_init failed: no free instance slot");
        return;
    }
    // The host number of the remote arrangement: 0 unless this process is a slave.
    mf->handle = (MF_HANDLE_MAGIC << 16) | uint64_t(mf_remote_my_host()) << 8 | uint64_t(slot);
    mf->status_callback = status;
    mf->data_callback = data;

    uint64_t frequency = media_clock_native_clock_frequency(mf->clock);
    mf->async_step = frequency / 500;
    mf->interval_5ms = frequency / 200;

    for (int i = 0; i < MF_MAX_OBJECTS; i++) {
        mf_object_initialise(mf, &mf->objects[i]);
        mf->objects[i].slot = uint16_t(i);
        mf->objects[i].activity.store("never used");
    }
    for (auto& list : mf->lists) {
        mf_process_list_init(&list);
    }
    mf->wake_semaphore = platform_semaphore_create(0);
    mf->activity_level.store(MF_ACTIVITY_RUNNING);

    mf_tx_packet_pacing_init(&mf->tx_pacing, data, mf->handle, &mf->environment);
    mf_cpu_usage_init(&mf->cpu_usage);
    mf_load_management_init(&mf->load_management, &mf->environment);
    mf->worker_count = workers;
    uint64_t now = media_clock_native_clock_value(mf->clock);
    mf->last_5ms_pass.store(now);
    mf->last_1s_pass.store(now);
    mf->surface_count_threshold = 1024;
    mf->surface_memory_threshold = 536870912ull;
    mf->gpu_memory_threshold = 536870912ull;

    media_environment* env = &mf->environment;
    media_environment_register_block_allocator(env, mf->general_allocator);
    media_environment_register_block_allocator(env, mf->message_allocator);
    media_environment_register_block_allocator(env, mf->data_allocator);
    media_environment_register_block_allocator(env, mf->synchronize_allocator);
    media_environment_register_block_allocator(env, mf->small_allocator);
    media_environment_register_block_allocator(env, mf->rtp->packet_pool);
    media_environment_register_block_allocator(env, mf->afc->block_allocator);

    for (unsigned i = 0; i < workers; i++) {
        mf_worker_t* worker = &mf->workers[i];
        media_keepalive_init(&worker->keepalive, mf->clock, 5 * frequency);
        worker->state.store("just created");
        worker->semaphore = platform_semaphore_create(0);
    }
    for (unsigned i = 0; i < workers; i++) {
        if (!zv_thread_start(mf_thread, mf)) {
            mf_catch_fire(mf, 0, "mf_init failed: thread create failed");
            return;
        }
    }
    if (!zv_thread_start(mf_monitor_thread, mf)) {
        mf_catch_fire(mf, 0, "mf_init failed: monitor thread create failed");
    }
    mf_register_debug_commands();
    zv_media_logf(ZV_MEDIA_LOG_GENERAL, ZV_MEDIA_LOG_LEVEL_INFO, "mf_init() complete");
}

mf_global_context_t* mf_get_global_context(uint64_t instance)
{
    if ((instance >> 16) != MF_HANDLE_MAGIC) {
        do_zv_media_assertf(0, "mf_handle_decompose: bad handle 0x%08x%08x",
                            unsigned(instance >> 32), unsigned(instance));
    }
    unsigned slot = unsigned(instance & 0xFF);
    zv_media_assertf(slot < unsigned(MAX_MEDIA_FRAMEWORK_INSTANCES), "mf instance slot %u", slot);
    mf_global_context_t* mf = g_mfInstances[slot].load(std::memory_order_acquire);
    zv_media_assertf(mf != nullptr, "mf instance slot %u is empty", slot);
    return mf;
}

mf_global_context_t* mf_find_global_context(uint64_t instance)
{
    if ((instance >> 16) != MF_HANDLE_MAGIC || ((instance >> 8) & 0xFF) != mf_remote_my_host() ||
        (instance & 0xFF) >= uint64_t(MAX_MEDIA_FRAMEWORK_INSTANCES)) {
        return nullptr;
    }
    mf_global_context_t* mf = g_mfInstances[instance & 0xFF].load(std::memory_order_acquire);
    return mf != nullptr && mf->handle == instance ? mf : nullptr;
}

bool mf_check_handle(uint64_t instance)
{
    return mf_get_global_context(instance) != nullptr;
}

uint64_t mf_get_handle(mf_global_context_t* mf)
{
    mf_check_marker(mf, "none");
    return mf->handle;
}

void* mf_malloc(mf_global_context_t* mf, unsigned size, const char*)
{
    mf_check_marker(mf, "mf malloc");
    return media_block_alloc(mf->general_allocator, size);
}

void mf_free(mf_global_context_t* mf, void* p)
{
    mf_check_marker(mf, "mf free");
    if (p != nullptr) {
        media_block_free(mf->general_allocator, p);
    }
}

void* mf_message_malloc(mf_global_context_t* mf, unsigned size)
{
    return media_block_alloc(mf->message_allocator, size);
}

void mf_message_free(mf_global_context_t* mf, void* p)
{
    if (p != nullptr) {
        media_block_free(mf->message_allocator, p);
    }
}

void mf_sleep(mf_global_context_t* mf, unsigned milliseconds)
{
    media_clock_sleep(mf->clock, milliseconds);
}

float mf_get_available_cpu(mf_global_context_t* mf)
{
    return mf_get_available_cpu(&mf->cpu_usage);
}

float mf_get_available_cpu_filtered_low(mf_global_context_t* mf)
{
    return mf_get_available_cpu_filtered_low(&mf->cpu_usage);
}

float mf_get_total_cpu(mf_global_context_t* mf)
{
    return mf_get_total_cpu(&mf->cpu_usage);
}

float mf_get_process_cpu_usage(mf_global_context_t* mf)
{
    return mf_get_process_cpu_usage(&mf->cpu_usage);
}

MemoryAllocator* mf_get_memory_allocator(mf_global_context_t* mf)
{
    return mf->allocator;
}

rtp_context* mf_get_rtp_context(mf_global_context_t* mf)
{
    return mf->rtp;
}

audioframe_context* mf_get_audioframe_context(mf_global_context_t* mf)
{
    return mf->afc;
}

media_block_allocator* mf_get_media_block_allocator(mf_global_context_t* mf)
{
    return mf->general_allocator;
}

media_environment* mf_get_media_environment(mf_global_context_t* mf)
{
    return &mf->environment;
}

media_clock* mf_get_media_clock(mf_global_context_t* mf)
{
    return mf->clock;
}

zv_font_job_queue_t* mf_get_font_job_queue(mf_global_context_t* mf)
{
    return mf->font_queue;
}

uint32_t* get_object_periodic_run_filter(mf_global_context_t* mf)
{
    return reinterpret_cast<uint32_t*>(mf->periodic_run_filter);
}

uint32_t* get_object_rerun_filter(mf_global_context_t* mf)
{
    return reinterpret_cast<uint32_t*>(mf->rerun_filter);
}

unsigned long long mf_90khz_clock(mf_global_context_t* mf)
{
    return media_clock_90khz(mf->clock);
}

unsigned long long mf_90khz_clock(mf_object_t* object)
{
    return media_clock_90khz(object->instance->clock);
}

unsigned long long mf_millisecond_clock(mf_global_context_t* mf)
{
    return media_clock_millisecond(mf->clock);
}

unsigned long long mf_native_clock_value(mf_global_context_t* mf)
{
    return media_clock_native_clock_value(mf->clock);
}

unsigned long long mf_native_clock_frequency(mf_global_context_t* mf)
{
    return media_clock_native_clock_frequency(mf->clock);
}

unsigned long long mf_high_resolution_real_time_clock(mf_global_context_t* mf)
{
    return media_clock_high_resolution_real_time_clock(mf->clock);
}

unsigned long long mf_high_resolution_real_time_clock_frequency(mf_global_context_t* mf)
{
    return media_clock_high_resolution_real_time_clock_frequency(mf->clock);
}

mf_remote_stats_t* mf_get_remote_stats(mf_global_context_t* mf)
{
    return &mf->remote_stats;
}
