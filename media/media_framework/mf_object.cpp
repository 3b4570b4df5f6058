// Media objects: kind registry, slots, message and data queues, and the per-object steps a
// worker runs (data, messages, periodic tasks, run).
#include "media/media_framework/mf_object.h"

#include "common/zv_debugout/zv_debugout.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_framework/mf_internal.h"
#include "media/media_framework/mf_sync.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <sched.h>

namespace {

const mf_object_call_table_t* g_mfKinds[MF_MAX_KINDS];
std::atomic<int> g_mfKindCount{0};
const unsigned MF_POST_TIMEOUT_ATTEMPTS = 1001;
const unsigned MF_POST_TRACE_FROM = 196;
const unsigned MF_POST_YIELD_ROUNDS = 64;
const uint64_t MF_MAX_RUN_INTERVAL = 180000;

// Whether a queue at these positions takes one more message.
bool mf_message_queue_has_room(uint32_t write, uint32_t read)
{
    return write - read + 1 <= MF_MESSAGE_QUEUE_LENGTH;
}

// True once the object's message queue has room. The workers draining a full queue usually make
// room within microseconds: the poster hands them the processor for a moment before it sleeps a
// whole millisecond, which with every poster asleep would leave the processors idle. The
// asynchronous mode keeps its sleeps on the instance clock.
bool mf_object_await_message_room(mf_global_context_t* mf, mf_object_t* object)
{
    if (media_clock_asynchronous_mode(mf->clock)) {
        return false;
    }
    for (unsigned i = 0; i < MF_POST_YIELD_ROUNDS; i++) {
        sched_yield();
        uint32_t read = object->message_read.load(std::memory_order_acquire);
        if (mf_message_queue_has_room(object->message_write.load(std::memory_order_relaxed),
                                      read)) {
            return true;
        }
    }
    return false;
}

unsigned mf_object_first_slot(uint64_t handle)
{
    return unsigned((handle ^ (handle >> 32)) % MF_MAX_OBJECTS);
}

void mf_object_release_attachment(mf_global_context_t* mf, mf_message_t* message)
{
    if (message->type == MF_MESSAGE_CONTROL && message->attachment != nullptr) {
        mf_data_block_destroy(mf, static_cast<mf_data_block_t*>(message->attachment));
    }
    message->attachment = nullptr;
}

void mf_object_create(mf_global_context_t* mf, mf_object_t* object, const char* kind)
{
    uint64_t now = media_clock_90khz(mf->clock);
    object->instance = mf;
    object->last_run = now;
    object->last_periodic_run = now;
    object->last_periodic_tasks = now;
    object->last_notified_run = now;
    object->run_interval = 0;
    object->periodic_tasks_interval = 0;
    object->profile_start = media_clock_native_clock_value(mf->clock);
    object->busy_time.store(0);
    object->context = nullptr;
    object->notify = nullptr;
    platform_spin_lock_init(&object->notify_lock);
    object->rtp_packet_count = 0;
    object->last_rtp_timestamp = 0;
    object->times_scheduled.store(0);
    object->passes.store(0);
    object->stale_entries.store(0);
    object->free_passes.store(0);
    object->synchronize_passes.store(0);
    object->activity.store("created");
    object->min_notify_interval = 0;

    const mf_object_call_table_t* table = mf_find_object_kind(kind);
    if (table != nullptr) {
        object->call_table = *table;
        object->min_notify_interval = table->default_run_interval;
        object->priority = table->priority;
        object->flags = uint16_t(table->media_kind);
        if (table->process_data != nullptr || table->process_rtp != nullptr) {
            auto* queue = static_cast<mf_data_queue_t*>(
                mf_malloc(mf, sizeof(mf_data_queue_t), "mf_data_queue"));
            memset(static_cast<void*>(queue), 0, sizeof *queue);
            zv_media_marker_init(&queue->marker);
            object->data_queue = queue;
        }
        mf->periodic_run_filter[object->slot / 32].fetch_and(~(1u << (object->slot % 32)));
        if (table->periodic_run != nullptr) {
            mf->periodic_run_filter[object->slot / 32].fetch_or(1u << (object->slot % 32));
        }
    } else {
        mf_errorf(mf, object->handle, "Unrecognised object type %s.", kind);
        memset(&object->call_table, 0, sizeof object->call_table);
        object->call_table.object_type = "";
    }
    if (object->call_table.create != nullptr) {
        object->call_table.create(mf, object);
    }
    // A destroy may already have marked the object; its destroy message follows.
    int32_t creating = MF_OBJECT_CREATING;
    bool changed = object->status.compare_exchange_strong(creating, MF_OBJECT_NORMAL);
    zv_media_assertf(changed || creating == MF_OBJECT_DESTROYING, "mf object create: status %d",
                     creating);
}

// One error for the RTP packets dropped on the full queue since the last one: an object that
// falls behind for a while gives a line per pass over its queue, not one per packet.
void reportDroppedRtp(mf_global_context_t* mf, mf_object_t* object, mf_data_queue_t* queue)
{
    uint32_t dropped = queue->rtp_dropped.exchange(0);
    if (dropped != 0) {
        mf_errorf(mf, object->handle, "Mf object %s dropped %u RTP packets as data queue full\n",
                  object->call_table.object_type, dropped);
    }
}

void mf_object_destroy_data_queue(mf_global_context_t* mf, mf_object_t* object)
{
    mf_data_queue_t* queue = object->data_queue;
    if (queue == nullptr) {
        return;
    }
    zv_media_marker_check(&queue->marker, "none");
    reportDroppedRtp(mf, object, queue);
    for (uint32_t p = queue->read.load(); p != queue->write.load(); p++) {
        unsigned i = p % MF_DATA_QUEUE_LENGTH;
        if (queue->packets[i] != nullptr) {
            rtp_packet_destroy(queue->packets[i]);
            queue->packets[i] = nullptr;
        }
        if (queue->blocks[i] != nullptr) {
            mf_data_block_destroy(mf, queue->blocks[i]);
            queue->blocks[i] = nullptr;
        }
    }
    object->data_queue = nullptr;
    mf_free(mf, queue);
}

void mf_object_destroy(mf_global_context_t* mf, mf_object_t* object)
{
    if (object->call_table.destroy != nullptr) {
        object->call_table.destroy(mf, object);
        object->context = nullptr;
    }
    zv_media_assertf(object->context == nullptr, "mf object destroy: kind context left");
    zv_media_assertf(object->notify == nullptr && !object->synchronizing,
                     "mf object destroy: consumers or synchronizing");
    object->call_table.process_message = nullptr;
    object->call_table.process_data = nullptr;
    object->call_table.process_rtp = nullptr;
    object->call_table.run = nullptr;
    object->call_table.create = nullptr;
    object->call_table.destroy = nullptr;
    mf->periodic_run_filter[object->slot / 32].fetch_and(~(1u << (object->slot % 32)));
    mf_object_destroy_data_queue(mf, object);

    platform_spin_lock(&object->message_lock);
    uint32_t read = object->message_read.load();
    uint32_t write = object->message_write.load();
    zv_media_assertf(write - read <= 1, "mf object destroy: %u messages left", write - read);
    for (uint32_t p = read; p != write; p++) {
        mf_message_t* message = object->messages[p % MF_MESSAGE_QUEUE_LENGTH].exchange(nullptr);
        mf_message_free(mf, message);
    }
    object->message_read.store(0);
    object->message_write.store(0);
    platform_spin_unlock(&object->message_lock);
    object->name[0] = 0;
    object->priority = 0;
    object->throttle_priority = 0;
    object->deferred_runs.store(0);
    object->rerun_requests.store(0);
    object->activity.store("destroyed");
    int32_t destroying = MF_OBJECT_DESTROYING;
    bool changed = object->status.compare_exchange_strong(destroying, MF_OBJECT_FREE);
    zv_media_assertf(changed, "mf object destroy: status %d", destroying);
}

} // namespace

bool mf_register_object(const mf_object_call_table_t* table)
{
    int n = g_mfKindCount.load();
    if (n >= MF_MAX_KINDS) {
        return false;
    }
    g_mfKinds[n] = table;
    g_mfKindCount.store(n + 1, std::memory_order_release);
    return true;
}

const mf_object_call_table_t* mf_find_object_kind(const char* name)
{
    int n = g_mfKindCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; i++) {
        if (strcmp(g_mfKinds[i]->object_type, name) == 0) {
            return g_mfKinds[i];
        }
    }
    return nullptr;
}

void mf_object_initialise(mf_global_context_t*, mf_object_t* object)
{
    object->handle = 0;
    for (auto& message : object->messages) {
        message.store(nullptr);
    }
    object->message_write.store(0);
    object->message_read.store(0);
    platform_spin_lock_init(&object->message_lock);
    memset(&object->call_table, 0, sizeof object->call_table);
    object->call_table.object_type = "";
    object->status.store(MF_OBJECT_FREE);
    object->run.store(MF_OBJECT_IDLE);
    object->priority = 0;
    object->throttle_priority = 0;
    object->flags = 0;
    object->deferred_runs.store(0);
    object->rerun_requests.store(0);
    object->name[0] = 0;
    object->data_queue = nullptr;
    object->context = nullptr;
    object->notify = nullptr;
}

void mf_object_post_message(mf_global_context_t* mf, mf_object_t* object, mf_message_type_t type,
                            const char* text, unsigned length, void* attachment)
{
    zv_media_assertf(object != nullptr && object->status.load() != MF_OBJECT_FREE,
                     "mf post message to a free object");
    if (type != MF_MESSAGE_DESTROY && object->status.load() == MF_OBJECT_DESTROYING) {
        // Destruction has begun: the message has nobody left to handle it.
        mf_errorf(mf, object->handle, "Message to an object being destroyed dropped.");
        if (type == MF_MESSAGE_CONTROL && attachment != nullptr) {
            mf_data_block_destroy(mf, static_cast<mf_data_block_t*>(attachment));
        }
        return;
    }
    for (unsigned attempt = 0;; attempt++) {
        platform_spin_lock(&object->message_lock);
        uint32_t write = object->message_write.load();
        uint32_t read = object->message_read.load();
        if (mf_message_queue_has_room(write, read)) {
            auto* message = static_cast<mf_message_t*>(
                mf_message_malloc(mf, unsigned(sizeof(mf_message_t)) + length));
            message->text_length = length;
            message->type = type;
            message->attachment = attachment;
            message->size = length + 1;
            if (length > 0) {
                memcpy(message->text, text, length);
            }
            message->text[length] = 0;
            mf_message_t* previous =
                object->messages[write % MF_MESSAGE_QUEUE_LENGTH].exchange(message);
            zv_media_assertf(previous == nullptr, "mf message slot not empty");
            object->message_write.store(write + 1, std::memory_order_release);
            platform_spin_unlock(&object->message_lock);
            mf_schedule_object(mf, object, MF_SCHEDULE_MESSAGE);
            return;
        }
        platform_spin_unlock(&object->message_lock);
        if (attempt >= MF_POST_TRACE_FROM) {
            dbgout("mf post wait", write, read, object->slot, attempt);
        }
        if (attempt == MF_POST_TIMEOUT_ATTEMPTS) {
            printf("##### MF_TIMEOUT_ASSERT %s %s %d\n", "post message", __FILE__, __LINE__);
            mf_timeout(mf, object);
            mf_sleep(mf, 1);
            mf_schedule_object(mf, object, MF_SCHEDULE_MESSAGE);
            attempt = 0;
            continue;
        }
        if (!mf_object_await_message_room(mf, object)) {
            mf_sleep(mf, 1);
        }
        if (attempt % 4 == 0) {
            mf_schedule_object(mf, object, MF_SCHEDULE_MESSAGE);
        }
    }
}

void mf_object_post_data(mf_global_context_t* mf, mf_object_t* object, const uint8_t* data,
                         unsigned length, bool rtp)
{
    int32_t normal = MF_OBJECT_NORMAL;
    if (!object->status.compare_exchange_strong(normal, MF_OBJECT_POSTING_DATA)) {
        return;
    }
    mf_data_queue_t* queue = object->data_queue;
    bool schedule = false;
    if (queue == nullptr) {
        mf_errorf(mf, object->handle, "No data queue in %s.\n", object->call_table.object_type);
    } else {
        zv_media_marker_check(&queue->marker, "none");
        uint32_t write = queue->write.load();
        if (write - queue->read.load(std::memory_order_acquire) < MF_DATA_QUEUE_LENGTH) {
            unsigned i = write % MF_DATA_QUEUE_LENGTH;
            queue->message_marks[i] = object->message_write.load(std::memory_order_acquire);
            if (rtp) {
                rtp_packet* packet =
                    rtp_packet_create_copy(mf->rtp, data, int(length), "MF RTP packet", false);
                uint32_t before = object->rtp_packet_count++;
                bool changed = packet->timestamp != object->last_rtp_timestamp;
                object->last_rtp_timestamp = packet->timestamp;
                schedule = changed || before % 4 == 0 || (packet->flags & RTP_PACKET_MARKER);
                queue->packets[i] = packet;
            } else {
                queue->blocks[i] = mf_data_block_create(mf, data, length, "media data");
                schedule = true;
            }
            queue->write.store(write + 1, std::memory_order_release);
        } else {
            mf->data_queue_drops.fetch_add(1, std::memory_order_relaxed);
            if (rtp) {
                // The worker that empties the queue reports the count: a receiver falling
                // behind loses packets in bursts.
                queue->rtp_dropped.fetch_add(1, std::memory_order_relaxed);
            } else {
                mf_errorf(mf, object->handle, "Mf object %s dropped data as data queue full\n",
                          object->call_table.object_type);
            }
        }
    }
    int32_t posting = MF_OBJECT_POSTING_DATA;
    bool changed = object->status.compare_exchange_strong(posting, MF_OBJECT_NORMAL);
    zv_media_assertf(changed, "mf post data: status %d", posting);
    if (schedule) {
        mf_schedule_object(mf, object, MF_SCHEDULE_DATA);
    }
}

void mf_object_notify(mf_global_context_t* mf, mf_object_t* object)
{
    uint64_t now = media_clock_90khz(mf->clock);
    platform_spin_lock(&object->notify_lock);
    for (mf_notify_node_t* node = object->notify; node != nullptr; node = node->next) {
        mf_object_t* consumer = node->consumer;
        if (consumer->call_table.run == nullptr) {
            continue;
        }
        // One notifier claims each interval: the others see its time and leave the run to it.
        uint64_t last = consumer->last_notified_run.load(std::memory_order_relaxed);
        if (consumer->min_notify_interval < now - last &&
            consumer->last_notified_run.compare_exchange_strong(last, now,
                                                                std::memory_order_relaxed)) {
            mf_schedule_object(mf, consumer, MF_SCHEDULE_RUN);
        }
    }
    platform_spin_unlock(&object->notify_lock);
}

void mf_object_post_run(mf_global_context_t* mf, mf_object_t* object)
{
    mf_schedule_object(mf, object, MF_SCHEDULE_RUN);
}

namespace {

// Handles the messages from the read position up to `until`.
bool processMessagesUntil(mf_global_context_t* mf, mf_object_t* object, unsigned* count,
                          uint32_t until)
{
    for (uint32_t p = object->message_read.load(); p != until; p++) {
        unsigned i = p % MF_MESSAGE_QUEUE_LENGTH;
        mf_message_t* message = object->messages[i].load(std::memory_order_acquire);
        switch (message->type) {
        case MF_MESSAGE_CONTROL:
            if (object->call_table.process_message != nullptr) {
                object->call_table.process_message(
                    mf, object, message->text, message->text_length,
                    static_cast<mf_data_block_t*>(message->attachment));
            }
            mf_object_release_attachment(mf, message);
            break;
        case MF_MESSAGE_CREATE:
            mf_object_create(mf, object, message->text);
            break;
        case MF_MESSAGE_DESTROY:
            mf_object_destroy(mf, object);
            *count += 1;
            return false;
        case MF_MESSAGE_START_CONFIGURATION:
            object->discard_runs = true;
            break;
        case MF_MESSAGE_SYNCHRONIZE:
            if (!mf_object_synchronize(mf, object,
                                       static_cast<mf_synchronize_t*>(message->attachment))) {
                return false; // waits at the record for the others
            }
            break;
        default:
            mf_catch_fire(mf, object->handle, "");
            return false;
        }
        object->messages[i].store(nullptr);
        mf_message_free(mf, message);
        object->message_read.store(p + 1, std::memory_order_release);
        *count += 1;
    }
    int32_t status = object->status.load();
    return status != MF_OBJECT_CREATING && status != MF_OBJECT_DESTROYING;
}

} // namespace

bool mf_object_process_messages(mf_global_context_t* mf, mf_object_t* object, unsigned* count)
{
    return processMessagesUntil(mf, object, count,
                                object->message_write.load(std::memory_order_acquire));
}

bool mf_object_process_data(mf_global_context_t* mf, mf_object_t* object, unsigned* count)
{
    mf_data_queue_t* queue = object->data_queue;
    if (queue == nullptr) {
        return true;
    }
    zv_media_marker_check(&queue->marker, "none");
    uint32_t write = queue->write.load(std::memory_order_acquire);
    for (uint32_t p = queue->read.load(); p != write; p++) {
        unsigned i = p % MF_DATA_QUEUE_LENGTH;
        rtp_packet* packet = queue->packets[i];
        mf_data_block_t* block = queue->blocks[i];
        zv_media_assertf((packet == nullptr) != (block == nullptr), "mf data queue entry");
        uint32_t mark = queue->message_marks[i];
        if (int32_t(mark - object->message_read.load()) > 0 &&
            !processMessagesUntil(mf, object, count, mark)) {
            return false; // the rest waits, or went with the object
        }
        queue->packets[i] = nullptr;
        queue->blocks[i] = nullptr;
        if (packet != nullptr) {
            zv_media_assertf(object->call_table.process_rtp != nullptr, "mf no process_rtp");
            object->call_table.process_rtp(mf, object, packet, object);
            rtp_packet_destroy(packet);
        } else {
            zv_media_assertf(object->call_table.process_data != nullptr, "mf no process_data");
            object->call_table.process_data(mf, object, block, object);
            mf_data_block_destroy(mf, block);
        }
        queue->read.store(p + 1, std::memory_order_release);
    }
    reportDroppedRtp(mf, object, queue);
    return true;
}

bool mf_object_perform_periodic_tasks(mf_global_context_t* mf, mf_object_t* object)
{
    // One reading for the due times and the profile: a pass runs on every schedule of the
    // object, most of them with nothing due.
    uint64_t native = media_clock_native_clock_value(mf->clock);
    uint64_t now = media_clock_native_to_90khz(mf->clock, native);
    bool ran = false;
    if (object->call_table.periodic_run != nullptr &&
        now - object->last_periodic_run >= object->run_interval) {
        object->last_periodic_run += object->run_interval;
        uint64_t next = object->call_table.periodic_run(mf, object, object->last_periodic_run);
        zv_media_assertf(next < MF_MAX_RUN_INTERVAL, "mf periodic_run interval %L64u", next);
        object->run_interval = next;
        uint64_t done = media_clock_native_clock_value(mf->clock);
        object->busy_time.fetch_add(done - native);
        native = done;
        mf_object_notify(mf, object);
        ran = true;
    }
    if (object->call_table.periodic_tasks != nullptr &&
        now - object->last_periodic_tasks >= object->periodic_tasks_interval) {
        object->last_periodic_tasks += object->periodic_tasks_interval;
        object->periodic_tasks_interval =
            object->call_table.periodic_tasks(mf, object, object->last_periodic_tasks);
    }
    uint64_t elapsed = native - object->profile_start;
    if (elapsed >= 5 * media_clock_native_clock_frequency(mf->clock)) {
        uint64_t busy = object->busy_time.exchange(0);
        uint64_t share = busy * 10000 / elapsed;
        mf_infof(mf, object->handle, "Profile\nUtilization %u.%02u\n", unsigned(share / 100),
                 unsigned(share % 100));
        object->profile_start = native;
    }
    return ran;
}

void mf_object_process_run(mf_global_context_t* mf, mf_object_t* object)
{
    if (object->discard_runs || object->call_table.run == nullptr) {
        return;
    }
    uint64_t start = media_clock_native_clock_value(mf->clock);
    object->last_run = media_clock_native_to_90khz(mf->clock, start);
    object->call_table.run(mf, object);
    object->busy_time.fetch_add(media_clock_native_clock_value(mf->clock) - start);
    if (object->call_table.notify_after_run) {
        mf_object_notify(mf, object);
    }
}

void mf_object_rerun_filter_setbit(mf_global_context_t* mf, mf_object_t* object, bool on)
{
    uint32_t bit = 1u << (object->slot % 32);
    if (on) {
        mf->rerun_filter[object->slot / 32].fetch_or(bit);
    } else {
        mf->rerun_filter[object->slot / 32].fetch_and(~bit);
    }
}

void mf_object_error_dump(mf_object_t* object)
{
    if (object == nullptr) {
        return;
    }
    long long since = object->instance != nullptr
                          ? (long long)(mf_90khz_clock(object->instance) - object->last_run)
                          : 0;
    printf("Obj type %s status %d handle %d synchronizing %d tdelta %d\n",
           object->call_table.object_type, object->status.load(), int(uint32_t(object->handle)),
           int(object->synchronizing), int(since));
}

mf_object_t* mf_lookup_object(uint64_t instance, uint64_t handle)
{
    return mf_find_object(mf_get_global_context(instance), handle);
}

mf_object_t* mf_find_object(mf_global_context_t* mf, uint64_t handle)
{
    mf_object_t* found = nullptr;
    platform_spin_lock(&mf->object_table_lock);
    unsigned first = mf_object_first_slot(handle);
    for (unsigned n = 0; n < unsigned(MF_MAX_OBJECTS); n++) {
        mf_object_t* object = &mf->objects[(first + n) % MF_MAX_OBJECTS];
        if (object->handle == handle && object->status.load() != MF_OBJECT_FREE) {
            found = object;
            break;
        }
    }
    platform_spin_unlock(&mf->object_table_lock);
    return found;
}

mf_object_t* mf_claim_object_slot(mf_global_context_t* mf, uint64_t handle)
{
    mf_object_t* claimed = nullptr;
    platform_spin_lock(&mf->object_table_lock);
    unsigned first = mf_object_first_slot(handle);
    for (unsigned n = 0; n < unsigned(MF_MAX_OBJECTS); n++) {
        mf_object_t* object = &mf->objects[(first + n) % MF_MAX_OBJECTS];
        int32_t free_status = MF_OBJECT_FREE;
        if (object->status.compare_exchange_strong(free_status, MF_OBJECT_CREATING)) {
            object->handle = handle;
            object->instance = mf;
            object->activity.store("creating");
            object->throttle_priority = 0;
            object->min_throttle_level = 0;
            object->max_throttle_level = 6;
            object->synchronize_debug = mf->synchronize_debug;
            object->synchronizing = false;
            object->discard_runs = false;
            object->name[0] = 0;
            claimed = object;
            break;
        }
    }
    platform_spin_unlock(&mf->object_table_lock);
    return claimed;
}

const char* get_object_activity(mf_global_context_t* mf, uint64_t handle)
{
    for (auto& object : mf->objects) {
        if (object.handle == handle) {
            return object.activity.load();
        }
    }
    return nullptr;
}

const char* get_object_type(mf_global_context_t* mf, uint64_t handle)
{
    for (auto& object : mf->objects) {
        if (object.handle == handle) {
            return object.call_table.object_type;
        }
    }
    return nullptr;
}

void mf_object_add_consumer(mf_global_context_t* mf, mf_object_t* producer, mf_object_t* consumer)
{
    auto* node =
        static_cast<mf_notify_node_t*>(mf_malloc(mf, sizeof(mf_notify_node_t), "mf_notify"));
    node->consumer = consumer;
    node->next = nullptr;
    platform_spin_lock(&producer->notify_lock);
    mf_notify_node_t** link = &producer->notify;
    for (; *link != nullptr; link = &(*link)->next) {
        if ((*link)->consumer == consumer) {
            break;
        }
    }
    bool present = *link != nullptr;
    if (!present) {
        *link = node;
    }
    platform_spin_unlock(&producer->notify_lock);
    if (present) {
        mf_free(mf, node);
    }
}

void mf_object_remove_consumer(mf_global_context_t* mf, mf_object_t* producer,
                               mf_object_t* consumer)
{
    mf_notify_node_t* removed = nullptr;
    platform_spin_lock(&producer->notify_lock);
    for (mf_notify_node_t** link = &producer->notify; *link != nullptr; link = &(*link)->next) {
        if ((*link)->consumer == consumer) {
            removed = *link;
            *link = removed->next;
            break;
        }
    }
    platform_spin_unlock(&producer->notify_lock);
    if (removed != nullptr) {
        mf_free(mf, removed);
    }
}

mf_data_block_t* mf_data_block_create(mf_global_context_t* mf, const uint8_t* data, unsigned length,
                                      const char*)
{
    auto* block = static_cast<mf_data_block_t*>(
        media_block_alloc(mf->data_allocator, unsigned(sizeof(mf_data_block_t)) + length));
    block->data = reinterpret_cast<uint8_t*>(block + 1);
    block->length = length;
    block->references_held.store(1);
    if (length > 0) {
        memcpy(block->data, data, length);
    }
    return block;
}

void mf_data_block_reference(mf_global_context_t*, mf_data_block_t* block)
{
    block->references_held.fetch_add(1);
}

void mf_data_block_destroy(mf_global_context_t* mf, mf_data_block_t* block)
{
    int32_t before = block->references_held.fetch_sub(1);
    zv_media_assertf(before > 0, "mf data block released with no reference");
    if (before == 1) {
        media_block_free(mf->data_allocator, block);
    }
}

void mf_trace(void* instance, uint64_t object, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    mf_voutputf(static_cast<mf_global_context_t*>(instance), object, MF_STATUS_TRACE,
                MF_REPORT_LENGTH, format, args);
    va_end(args);
}
