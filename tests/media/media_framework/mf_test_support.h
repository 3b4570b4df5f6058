// Shared pieces of the media framework tests: the simulated media clock, a recording of what
// an instance sends its client, instance records without workers (whose scheduling steps a test
// drives one at a time) and a small object kind that counts what happens to it.
#pragma once

#include "media/media_framework/mf_internal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mftest {

struct StatusLine
{
    uint64_t instance;
    uint64_t object;
    mf_status_t kind;
    std::string text;
};

struct DataLine
{
    uint64_t instance;
    uint64_t object;
    std::string channel;
    std::vector<uint8_t> bytes;
};

// Everything the client callbacks received, for one process.
struct Recording
{
    std::mutex lock;
    std::vector<StatusLine> status;
    std::vector<DataLine> data;
};

Recording& recording();
void record_status(uint64_t instance, uint64_t object, mf_status_t kind, const char* text);
void record_data(uint64_t instance, uint64_t object, const char* channel, uint8_t* data,
                 unsigned length);
std::vector<StatusLine> status_lines(mf_status_t kind);
std::vector<StatusLine> status_lines_starting(mf_status_t kind, const char* prefix);
void clear_recording();

// The process's media environment on the simulated clock (once per process).
void use_simulated_clock();
media_clock* simulated_clock();
void advance_ms(unsigned ms);

// An instance record without workers or monitor: lists, objects, allocators and the simulated
// clock, reporting to the recording.
mf_global_context_t* bare_instance(unsigned workers = 1);

// A bare instance with a synchronize allocator and the blob store, for the global messages
// (one per process).
mf_global_context_t* control_instance();
// Parses and carries out a global message on the calling thread, as mf_control_internal does.
void send_global(mf_global_context_t* mf, const std::string& text,
                 const std::string& attachment = "");

// A started instance (once per process) on the simulated clock; waits for its "Register".
uint64_t started_instance();
// Lets simulated time run ms further on a started instance and waits until it has.
void run_instance_for(mf_global_context_t* mf, unsigned ms);
// Polls (real time, at most timeout_ms: by default generous, for a sanitizer build on a loaded
// machine) until the condition holds.
bool wait_until(const std::function<bool()>& condition, unsigned timeout_ms = 60000);

// The "counter" kind: counts messages, runs, periodic runs and data; periodic_run returns
// counter_periodic_interval.
struct CounterContext
{
    std::atomic<int> messages{0};
    std::atomic<int> runs{0};
    std::atomic<int> periodic_runs{0};
    std::atomic<int> packets{0};
    std::atomic<int> blocks{0};
    std::vector<uint64_t> due_times;
    std::string order; // 'm' message, 'p' packet, 'b' block, as handed to the kind
};
extern const mf_object_call_table_t counter_kind;
extern std::atomic<uint64_t> counter_periodic_interval;
void register_test_kinds();
CounterContext* counter_of(mf_object_t* object);

// Runs fn while holding the object's run state, as a worker does, so that no worker runs the
// object meanwhile; a worker that found it held left a request, turned into a new schedule as
// a worker's own release does.
void while_holding_run(mf_global_context_t* mf, mf_object_t* object,
                       const std::function<void()>& fn);

// Claims a slot and posts the create message (a bare instance's worker must still run it).
mf_object_t* create_object(mf_global_context_t* mf, uint64_t handle, const char* kind);
// Takes every entry of the instance's lists and runs it on the given worker record.
int run_all_entries(mf_global_context_t* mf, mf_worker_t* worker = nullptr);

} // namespace mftest
