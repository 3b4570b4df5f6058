// Media objects: the slots of an instance, the kinds' call tables, and each object's message
// and data queues.
//
// 1. At load, each kind registers its constant call table (mf_register_object).
// 2. A slot is claimed for a handle (mf_claim_object_slot: status creating), then a create
//    message naming the kind is posted; the worker that handles it builds the object (normal).
// 3. Any thread posts control messages (mf_object_post_message, blocks while the queue is full)
//    and data (mf_object_post_data, dropped while the queue is full; each drop is counted, and
//    reported as an error on the object's handle).
// 4. Destruction: status destroying, then a destroy message; the slot becomes free.
// The workers (mf_internal.h) call the kind's entries one worker at a time per object.
#pragma once

#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <cstdint>

struct mf_global_context_t;
struct mf_object_t;
struct rtp_packet;

static const int MF_MAX_OBJECTS = 4096;
static const int MF_MAX_KINDS = 32;
static const unsigned MF_MESSAGE_QUEUE_LENGTH = 128;
static const unsigned MF_DATA_QUEUE_LENGTH = 128;
static const unsigned MF_OBJECT_NAME_LENGTH = 32;

typedef uint64_t mf_object_handle_t;

enum mf_message_type_t : int32_t {
    MF_MESSAGE_CONTROL = 1,
    MF_MESSAGE_SYNCHRONIZE = 2,
    MF_MESSAGE_CREATE = 3,
    MF_MESSAGE_DESTROY = 4,
    MF_MESSAGE_START_CONFIGURATION = 5
};

enum mf_object_status_t : int32_t {
    MF_OBJECT_FREE = 0,
    MF_OBJECT_CREATING = 1,
    MF_OBJECT_NORMAL = 2,
    MF_OBJECT_POSTING_DATA = 3,
    MF_OBJECT_DESTROYING = 4
};

enum mf_object_run_t : int32_t { MF_OBJECT_IDLE = 0, MF_OBJECT_RUNNING = 1 };

struct mf_data_block_t
{
    uint8_t* data;
    uint32_t length;
    std::atomic<int32_t> references_held;
};

typedef void (*mf_process_message_fn)(mf_global_context_t* mf, mf_object_t* object,
                                      const char* text, unsigned length, mf_data_block_t* block);
typedef void (*mf_process_data_fn)(mf_global_context_t* mf, mf_object_t* object,
                                   mf_data_block_t* block, mf_object_t* self);
typedef void (*mf_process_rtp_fn)(mf_global_context_t* mf, mf_object_t* object, rtp_packet* packet,
                                  mf_object_t* self);
typedef void (*mf_run_fn)(mf_global_context_t* mf, mf_object_t* object);
// Returns the next interval in 90 kHz ticks (periodic_run: below 180000).
typedef uint64_t (*mf_periodic_fn)(mf_global_context_t* mf, mf_object_t* object, uint64_t due);
typedef void* (*mf_get_connection_fn)(mf_global_context_t* mf, mf_object_t* object, uint16_t index);

// One kind. Every entry but the name is optional.
struct mf_object_call_table_t
{
    const char* object_type;
    uint8_t priority;              // scheduling priority: above 6 high, 4-6 medium, else low
    uint8_t notify_after_run;      // 1: the consumers are notified after every run
    uint32_t default_run_interval; // 90 kHz ticks; the minimum notify interval
    mf_process_message_fn process_message;
    mf_process_data_fn process_data;
    mf_process_rtp_fn process_rtp;
    mf_run_fn run;
    mf_periodic_fn periodic_run;
    mf_periodic_fn periodic_tasks;
    mf_run_fn create;
    mf_run_fn destroy;
    mf_get_connection_fn audio_get_output;
    mf_get_connection_fn audio_get_input;
    mf_get_connection_fn video_get_output;
    mf_get_connection_fn video_get_input;
    uint32_t media_kind; // 1 video, 2 audio
};

struct mf_message_t
{
    uint32_t text_length;
    mf_message_type_t type;
    void* attachment; // control: data block; synchronize: its record; else null
    uint32_t size;    // text_length + 1
    char text[1];
};

struct mf_data_queue_t
{
    mf_data_block_t* blocks[MF_DATA_QUEUE_LENGTH];
    uint32_t marker;
    rtp_packet* packets[MF_DATA_QUEUE_LENGTH];
    // The object's message write position when each entry was queued: the messages posted
    // before an entry are handled before it.
    uint32_t message_marks[MF_DATA_QUEUE_LENGTH];
    std::atomic<uint32_t> write;
    std::atomic<uint32_t> read;
    // RTP packets dropped on a full queue since the last report (mf_object_process_data).
    std::atomic<uint32_t> rtp_dropped;
};

struct mf_notify_node_t
{
    mf_object_t* consumer;
    mf_notify_node_t* next;
};

struct mf_object_t
{
    uint64_t last_run;
    // Read by every worker's periodic pass while the running worker moves them on.
    std::atomic<uint64_t> last_periodic_run;
    std::atomic<uint64_t> run_interval;
    std::atomic<uint64_t> last_periodic_tasks;
    std::atomic<uint64_t> periodic_tasks_interval;
    uint64_t profile_start;
    std::atomic<uint64_t> busy_time;
    // Producers running on different workers notify the same consumer.
    std::atomic<uint64_t> last_notified_run;
    uint64_t min_notify_interval;
    mf_object_handle_t handle;
    std::atomic<mf_message_t*> messages[MF_MESSAGE_QUEUE_LENGTH];
    std::atomic<uint32_t> message_write;
    std::atomic<uint32_t> message_read;
    PlatformSpinLock message_lock;
    mf_object_call_table_t call_table;
    uint32_t rtp_packet_count;
    uint32_t last_rtp_timestamp;
    std::atomic<int32_t> status;
    std::atomic<int32_t> run;
    std::atomic<int32_t> deferred_runs;
    std::atomic<int32_t> rerun_requests;
    std::atomic<uint32_t> times_scheduled;
    std::atomic<uint32_t> passes;
    std::atomic<uint32_t> stale_entries;
    std::atomic<uint32_t> free_passes;
    std::atomic<uint32_t> synchronize_passes;
    uint16_t slot;
    uint16_t flags;
    std::atomic<uint8_t> priority; // read by schedulers on any thread
    int8_t throttle_priority;
    int8_t min_throttle_level;
    int8_t max_throttle_level;
    uint8_t current_throttle_level;
    bool synchronizing;
    bool discard_runs;
    bool synchronize_debug;
    std::atomic<bool> data_scheduled;
    mf_notify_node_t* notify;
    // Guards the notify list: edited on the workers while a device thread (a camera's delivery)
    // may walk it. Short walks and edits only; consumers' run-list locks are taken inside it.
    PlatformSpinLock notify_lock;
    void* context;
    mf_data_queue_t* data_queue;
    std::atomic<const char*> activity;
    mf_global_context_t* instance;
    char name[MF_OBJECT_NAME_LENGTH];
};

// False when 32 kinds are registered. Called before instances run.
bool mf_register_object(const mf_object_call_table_t* table);
// The registered kind of that name, or null.
const mf_object_call_table_t* mf_find_object_kind(const char* name);

void mf_object_initialise(mf_global_context_t* mf, mf_object_t* object);
// Copies the text; blocks while the queue holds 128 messages. A message other than destroy to
// an object being destroyed is dropped with an error status (its attachment released).
void mf_object_post_message(mf_global_context_t* mf, mf_object_t* object, mf_message_type_t type,
                            const char* text, unsigned length, void* attachment);
// Copies the bytes; dropped when the object is not normal or its queue is full. A drop on a full
// queue is counted in the instance's general status and reported on the object's handle: other
// data at once, RTP packets as a count after the worker's next pass over the queue.
void mf_object_post_data(mf_global_context_t* mf, mf_object_t* object, const uint8_t* data,
                         unsigned length, bool rtp);
void mf_object_notify(mf_global_context_t* mf, mf_object_t* object);
void mf_object_post_run(mf_global_context_t* mf, mf_object_t* object);
// The calls below run on the worker that owns the object.
// Both return false when the object was destroyed or waits at a synchronize record: nothing
// more of it may run in this pass.
bool mf_object_process_messages(mf_global_context_t* mf, mf_object_t* object, unsigned* count);
// Hands the queued data to the kind in the order it came with the messages: before an entry,
// the messages posted ahead of it are handled (keys given to a decoder before a packet arrived
// apply to that packet).
bool mf_object_process_data(mf_global_context_t* mf, mf_object_t* object, unsigned* count);
bool mf_object_perform_periodic_tasks(mf_global_context_t* mf, mf_object_t* object);
void mf_object_process_run(mf_global_context_t* mf, mf_object_t* object);
void mf_object_rerun_filter_setbit(mf_global_context_t* mf, mf_object_t* object, bool on);
void mf_object_error_dump(mf_object_t* object);

mf_object_t* mf_lookup_object(uint64_t instance, uint64_t handle);
mf_object_t* mf_find_object(mf_global_context_t* mf, uint64_t handle);
mf_object_t* mf_claim_object_slot(mf_global_context_t* mf, uint64_t handle);
const char* get_object_activity(mf_global_context_t* mf, uint64_t handle);
const char* get_object_type(mf_global_context_t* mf, uint64_t handle);
// Appends consumer to the producer's notify list unless it is already there; takes it off.
// The lists change on the workers while a device thread (a camera's delivery) may notify.
void mf_object_add_consumer(mf_global_context_t* mf, mf_object_t* producer, mf_object_t* consumer);
void mf_object_remove_consumer(mf_global_context_t* mf, mf_object_t* producer,
                               mf_object_t* consumer);

mf_data_block_t* mf_data_block_create(mf_global_context_t* mf, const uint8_t* data, unsigned length,
                                      const char* tag);
void mf_data_block_reference(mf_global_context_t* mf, mf_data_block_t* block);
void mf_data_block_destroy(mf_global_context_t* mf, mf_data_block_t* block);
