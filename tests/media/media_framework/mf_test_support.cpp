#include "tests/media/media_framework/mf_test_support.h"

#include "common/zv_environment/zv_environment.h"
#include "common/zv_environment/zv_thread.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_app_flag.h"
#include "media/media_framework/mf_blob.h"
#include "media/media_framework/mf_objects.h"
#include "platform/native_runtime/counting_semaphore.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace mftest {

std::atomic<uint64_t> counter_periodic_interval{9000};

namespace {

void counter_message(mf_global_context_t*, mf_object_t* object, const char*, unsigned,
                     mf_data_block_t*)
{
    counter_of(object)->messages++;
    counter_of(object)->order += 'm';
}

void counter_run(mf_global_context_t*, mf_object_t* object)
{
    counter_of(object)->runs++;
}

uint64_t counter_periodic(mf_global_context_t*, mf_object_t* object, uint64_t due)
{
    CounterContext* context = counter_of(object);
    context->periodic_runs++;
    context->due_times.push_back(due);
    return counter_periodic_interval.load();
}

void counter_rtp(mf_global_context_t*, mf_object_t* object, rtp_packet*, mf_object_t*)
{
    counter_of(object)->packets++;
    counter_of(object)->order += 'p';
}

void counter_data(mf_global_context_t*, mf_object_t* object, mf_data_block_t*, mf_object_t*)
{
    counter_of(object)->blocks++;
    counter_of(object)->order += 'b';
}

void counter_create(mf_global_context_t*, mf_object_t* object)
{
    object->context = new CounterContext;
}

void counter_destroy(mf_global_context_t*, mf_object_t* object)
{
    delete counter_of(object);
}

} // namespace

const mf_object_call_table_t counter_kind = {"counter",
                                             1,
                                             0,
                                             0,
                                             counter_message,
                                             counter_data,
                                             counter_rtp,
                                             counter_run,
                                             counter_periodic,
                                             nullptr,
                                             counter_create,
                                             counter_destroy,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             1};

void register_test_kinds()
{
    static bool done = [] { return mf_register_object(&counter_kind); }();
    (void)done;
}

CounterContext* counter_of(mf_object_t* object)
{
    return static_cast<CounterContext*>(object->context);
}

Recording& recording()
{
    static auto* r = new Recording; // workers may still report while the process exits
    return *r;
}

void record_status(uint64_t instance, uint64_t object, mf_status_t kind, const char* text)
{
    std::lock_guard<std::mutex> hold(recording().lock);
    recording().status.push_back({instance, object, kind, text});
}

void record_data(uint64_t instance, uint64_t object, const char* channel, uint8_t* data,
                 unsigned length)
{
    std::lock_guard<std::mutex> hold(recording().lock);
    recording().data.push_back(
        {instance, object, channel, std::vector<uint8_t>(data, data + length)});
}

std::vector<StatusLine> status_lines(mf_status_t kind)
{
    return status_lines_starting(kind, "");
}

std::vector<StatusLine> status_lines_starting(mf_status_t kind, const char* prefix)
{
    std::lock_guard<std::mutex> hold(recording().lock);
    std::vector<StatusLine> out;
    for (auto& line : recording().status) {
        if (line.kind == kind && line.text.rfind(prefix, 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

void clear_recording()
{
    std::lock_guard<std::mutex> hold(recording().lock);
    recording().status.clear();
    recording().data.clear();
}

void use_simulated_clock()
{
    static bool done = [] {
        zv_environment_initialise_multithreading(nullptr);
        zv_media_util_set_media_app();
        zv_media_environment_init(-1);
        return true;
    }();
    (void)done;
}

media_clock* simulated_clock()
{
    return get_default_media_clock();
}

void advance_ms(unsigned ms)
{
    media_clock_asynchronous_mode_advance(simulated_clock(), ms * 1000ull);
}

mf_global_context_t* bare_instance(unsigned workers)
{
    use_simulated_clock();
    register_test_kinds();
    size_t size = sizeof(mf_global_context_t) + (workers - 1) * sizeof(mf_worker_t);
    auto* mf = static_cast<mf_global_context_t*>(aligned_alloc(64, (size + 63) / 64 * 64));
    memset(static_cast<void*>(mf), 0, size);
    static auto* kept = new std::vector<mf_global_context_t*>; // instances live for the process
    kept->push_back(mf);
    zv_media_marker_init(&mf->marker);
    media_environment* env = zv_media_get_default_media_environment();
    mf->environment.allocator = env->allocator;
    mf->environment.default_block_allocator = env->default_block_allocator;
    mf->environment.clock = env->clock;
    mf->environment.rtp = get_default_rtp_context();
    static audioframe_context* afc = audioframe_init(nullptr, "test frames");
    mf->environment.afc = afc;
    mf->environment.cpu_info = env->cpu_info;
    mf->handle = 0xBEEF00FFull; // never a started instance's
    mf->status_callback = record_status;
    mf->data_callback = record_data;
    mf->clock = env->clock;
    mf->allocator = env->allocator;
    mf->rtp = mf->environment.rtp;
    mf->afc = mf->environment.afc;
    mf->general_allocator = env->default_block_allocator;
    mf->message_allocator = media_block_allocator_create(env->allocator, "test messages", 32, 0);
    mf->data_allocator = media_block_allocator_create(env->allocator, "test data", 8, 0);
    for (int i = 0; i < MF_MAX_OBJECTS; i++) {
        mf_object_initialise(mf, &mf->objects[i]);
        mf->objects[i].slot = uint16_t(i);
    }
    for (auto& list : mf->lists) {
        mf_process_list_init(&list);
    }
    mf->wake_semaphore = platform_semaphore_create(0);
    mf->worker_count = workers;
    uint64_t frequency = media_clock_native_clock_frequency(mf->clock);
    mf->interval_5ms = frequency / 200;
    mf->async_step = frequency / 500;
    mf_load_management_init(&mf->load_management, &mf->environment);
    mf_cpu_usage_init(&mf->cpu_usage);
    for (unsigned i = 0; i < workers; i++) {
        media_keepalive_init(&mf->workers[i].keepalive, mf->clock, 5 * frequency);
        mf->workers[i].number = i;
        mf->workers[i].worker0 = i == 0;
    }
    return mf;
}

mf_global_context_t* control_instance()
{
    static mf_global_context_t* mf = [] {
        mf_global_context_t* m = bare_instance();
        m->synchronize_allocator =
            media_block_allocator_create(m->allocator, "test synchronize", 4, 0);
        mf_blob_init();
        return m;
    }();
    return mf;
}

void send_global(mf_global_context_t* mf, const std::string& text, const std::string& attachment)
{
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    mf_global_message_t message;
    unsigned number =
        mf_process_global_message(mf, 0, &message, copy.data(), unsigned(text.size()));
    mf_global_execute(mf, number, &message, reinterpret_cast<const uint8_t*>(attachment.data()),
                      unsigned(attachment.size()));
}

uint64_t started_instance()
{
    static uint64_t handle = [] {
        use_simulated_clock();
        register_test_kinds();
        mf_init(zv_media_get_default_allocator(), record_status, record_data, "mf test");
        uint64_t h = 0;
        wait_until([&] {
            auto lines = status_lines_starting(MF_STATUS_REGISTER, "Register");
            if (!lines.empty()) {
                h = lines[0].instance;
            }
            return h != 0;
        });
        return h;
    }();
    return handle;
}

void run_instance_for(mf_global_context_t* mf, unsigned ms)
{
    uint64_t target = media_clock_native_clock_value(mf->clock) +
                      ms * media_clock_native_clock_frequency(mf->clock) / 1000;
    mf_asynchronous_run(mf, target);
    wait_until([&] { return media_clock_native_clock_value(mf->clock) >= target; }, 20000);
}

bool wait_until(const std::function<bool()>& condition, unsigned timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void while_holding_run(mf_global_context_t* mf, mf_object_t* object,
                       const std::function<void()>& fn)
{
    int32_t idle = MF_OBJECT_IDLE;
    while (!object->run.compare_exchange_weak(idle, MF_OBJECT_RUNNING, std::memory_order_acquire)) {
        idle = MF_OBJECT_IDLE;
        std::this_thread::yield();
    }
    fn();
    object->run.store(MF_OBJECT_IDLE, std::memory_order_release);
    int32_t requests = object->rerun_requests.load();
    while (requests > 0) {
        if (object->rerun_requests.compare_exchange_weak(requests, requests - 1)) {
            mf_schedule_object(mf, object, MF_SCHEDULE_RERUN);
            break;
        }
    }
}

mf_object_t* create_object(mf_global_context_t* mf, uint64_t handle, const char* kind)
{
    mf_object_t* object = mf_claim_object_slot(mf, handle);
    if (object != nullptr) {
        mf_object_post_message(mf, object, MF_MESSAGE_CREATE, kind, unsigned(strlen(kind)),
                               nullptr);
    }
    return object;
}

int run_all_entries(mf_global_context_t* mf, mf_worker_t* worker)
{
    mf_worker_t* w = worker != nullptr ? worker : &mf->workers[0];
    int runs = 0;
    for (int list = 0; list < 3; list++) {
        mf_object_t* object = nullptr;
        uint64_t handle = 0;
        while (mf_process_list_take(&mf->lists[list], &w->read_position[list], &object, &handle)) {
            mf_run_entry(mf, w, object, handle, 0);
            runs++;
        }
    }
    return runs;
}

} // namespace mftest
