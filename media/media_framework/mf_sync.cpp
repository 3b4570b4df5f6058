// Rendezvous in the objects' queues, the connect and disconnect operations carried out at them,
// consumer lists and configuration groups.
#include "media/media_framework/mf_sync.h"

#include "common/zv_media_log/zv_media_log.h"
#include "media/audio/include/audio_connection.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_framework/mf_internal.h"
#include "media/media_framework/mf_objects.h"
#include "media/video/video_compose/zv_font.h"
#include "media/video/video_connection/video_connection.h"

#include <cstring>
#include <new>

namespace {

struct mf_configuration_group_t
{
    mf_global_context_t* instance;
    uint64_t handles[MF_MAX_LIST_HANDLES];
    unsigned count;
};

thread_local mf_configuration_group_t* t_mfConfigurationGroup = nullptr;

bool mf_kind_has(const mf_object_t* object, mf_get_connection_fn entry)
{
    return object != nullptr && entry != nullptr;
}

void mf_sync_connect_audio(mf_global_context_t* mf, mf_object_t* self, mf_synchronize_t* r)
{
    mf_object_t* p = r->producer;
    mf_object_t* c = r->consumer;
    if (!mf_kind_has(p, p->call_table.audio_get_output) ||
        !mf_kind_has(c, c->call_table.audio_get_input)) {
        return;
    }
    mf_object_add_consumer(mf, p, c);
    auto* output =
        static_cast<audio_output*>(p->call_table.audio_get_output(mf, p, r->producer_index));
    if (output == nullptr) {
        mf_errorf(mf, self->handle, "No audio output (index %u).", unsigned(r->producer_index));
    }
    auto* input =
        static_cast<audio_input*>(c->call_table.audio_get_input(mf, c, r->consumer_index));
    if (input == nullptr) {
        mf_errorf(mf, self->handle, "No audio input (index %u).", unsigned(r->consumer_index));
    }
    if (output == nullptr || input == nullptr) {
        return;
    }
    if (audio_output_connected_to(output) != nullptr ||
        audio_input_connected_to(input) != nullptr) {
        mf_errorf(mf, self->handle, "Audio output or input already connected: connect ignored.");
        return;
    }
    audio_connect(output, input);
}

void mf_sync_disconnect_audio(mf_global_context_t* mf, mf_object_t* self, mf_synchronize_t* r)
{
    mf_object_t* p = r->producer;
    mf_object_t* c = r->consumer;
    if (!mf_kind_has(p, p->call_table.audio_get_output) ||
        !mf_kind_has(c, c->call_table.audio_get_input)) {
        return;
    }
    mf_object_remove_consumer(mf, p, c);
    auto* output =
        static_cast<audio_output*>(p->call_table.audio_get_output(mf, p, r->producer_index));
    if (output == nullptr) {
        if (!r->speculative) {
            mf_errorf(mf, self->handle, "Disconnect sync: no audio output.");
        }
        return;
    }
    audio_input* input = audio_output_connected_to(output);
    if (input == nullptr || audio_input_connected_to(input) != output) {
        if (!r->speculative) {
            mf_errorf(mf, self->handle, "Audio output not connected: disconnect ignored.");
        }
        return;
    }
    audio_disconnect(output);
}

void mf_sync_connect_video(mf_global_context_t* mf, mf_object_t* self, mf_synchronize_t* r,
                           bool connect)
{
    mf_object_t* p = r->producer;
    mf_object_t* c = r->consumer;
    if (!mf_kind_has(p, p->call_table.video_get_output) ||
        !mf_kind_has(c, c->call_table.video_get_input)) {
        return;
    }
    if (!connect) {
        mf_object_remove_consumer(mf, p, c);
        auto* output =
            static_cast<video_output*>(p->call_table.video_get_output(mf, p, r->producer_index));
        if (output == nullptr) {
            if (!r->speculative) {
                mf_errorf(mf, self->handle, "No video output.");
            }
            return;
        }
        video_input* input = output->connected_to;
        if (input == nullptr || input->connected_to != output) {
            if (!r->speculative) {
                mf_errorf(mf, self->handle, "Video output not connected: disconnect ignored.");
            }
            return;
        }
        video_disconnect(output);
        return;
    }
    mf_object_add_consumer(mf, p, c);
    auto* output =
        static_cast<video_output*>(p->call_table.video_get_output(mf, p, r->producer_index));
    if (output == nullptr) {
        mf_errorf(mf, self->handle, "No video output.");
    }
    auto* input =
        static_cast<video_input*>(c->call_table.video_get_input(mf, c, r->consumer_index));
    if (input == nullptr) {
        mf_errorf(mf, self->handle, "No video input.");
    }
    if (output == nullptr || input == nullptr) {
        return;
    }
    if (output->connected_to != nullptr || input->connected_to != nullptr) {
        mf_errorf(mf, self->handle, "Video output or input already connected: connect ignored.");
        return;
    }
    video_connect(output, input);
    if (self->synchronize_debug) {
        zv_media_logf(3, 3, "ds video connect %L64u %p %p\n", p->handle, static_cast<void*>(output),
                      static_cast<void*>(input));
    }
}

bool mf_sync_operate(mf_global_context_t* mf, mf_object_t* self, mf_synchronize_t* r)
{
    switch (r->type) {
    case MF_SYNCHRONIZE_CONNECT:
    case MF_SYNCHRONIZE_DISCONNECT:
        if (self->synchronize_debug) {
            zv_media_logf(3, 3, "connecting %L64u %L64u->%L64u\n", self->handle,
                          r->producer->handle, r->consumer->handle);
        }
        if (r->type == MF_SYNCHRONIZE_CONNECT) {
            mf_sync_connect_audio(mf, self, r);
            mf_sync_connect_video(mf, self, r, true);
        } else {
            mf_sync_disconnect_audio(mf, self, r);
            mf_sync_connect_video(mf, self, r, false);
        }
        return true;
    case MF_SYNCHRONIZE_DESTROY_FONT:
        return zv_font_destroy(mf_get_font_job_queue(mf), r->font_index);
    default:
        return true;
    }
}

bool mf_sync_wants_deferred_run(const mf_synchronize_t* r)
{
    return r->type == MF_SYNCHRONIZE_PLAIN || r->type == MF_SYNCHRONIZE_DESTROY_FONT ||
           r->type == MF_SYNCHRONIZE_END_CONFIGURATION;
}

bool mf_sync_wait(mf_global_context_t* mf, mf_object_t* object, mf_synchronize_t* r)
{
    object->synchronizing = true;
    if (mf_sync_wants_deferred_run(r)) {
        mf_schedule_object_deferred(mf, object);
    }
    object->synchronize_passes.fetch_add(1);
    return false;
}

} // namespace

mf_synchronize_t* mf_synchronize_alloc(mf_global_context_t* mf)
{
    void* memory = media_block_alloc(mf->synchronize_allocator, sizeof(mf_synchronize_t));
    zv_media_assertf(memory != nullptr, "mf synchronize allocator exhausted");
    memset(memory, 0, sizeof(mf_synchronize_t));
    return new (memory) mf_synchronize_t();
}

void mf_synchronize_free(mf_global_context_t* mf, mf_synchronize_t* record)
{
    record->~mf_synchronize_t();
    media_block_free(mf->synchronize_allocator, record);
}

void mf_synchronize_post(mf_global_context_t* mf, mf_synchronize_t* record,
                         mf_object_t* const* objects, unsigned count)
{
    record->in_count.store(int32_t(count) + 1);
    record->out_count.store(int32_t(count));
    for (unsigned i = 0; i < count; i++) {
        mf_object_post_message(mf, objects[i], MF_MESSAGE_SYNCHRONIZE, "", 0, record);
    }
}

bool mf_object_synchronize(mf_global_context_t* mf, mf_object_t* object, mf_synchronize_t* r)
{
    if (r->type == MF_SYNCHRONIZE_END_CONFIGURATION) {
        object->discard_runs = false;
    }
    if (object->synchronize_debug) {
        zv_media_logf(3, 3, "synchronizing object %L64u (%d %d)\n", object->handle,
                      int(r->in_count.load()), int(r->out_count.load()));
    }
    if (!object->synchronizing) {
        int32_t before = r->in_count.fetch_sub(1);
        if (before != 2) {
            return mf_sync_wait(mf, object, r);
        }
        if (!mf_sync_operate(mf, object, r)) {
            // The font is still in use: this object arrives again on its next deferred run and
            // tries again; everyone else keeps waiting.
            r->in_count.fetch_add(1);
            mf_schedule_object_deferred(mf, object);
            object->synchronize_passes.fetch_add(1);
            return false;
        }
        r->in_count.fetch_sub(1);
        if (r->type == MF_SYNCHRONIZE_CONNECT || r->type == MF_SYNCHRONIZE_DISCONNECT) {
            if (r->producer != object) {
                mf_schedule_object(mf, r->producer, MF_SCHEDULE_SYNCHRONIZED);
            }
            if (r->consumer != object && r->consumer != r->producer) {
                mf_schedule_object(mf, r->consumer, MF_SCHEDULE_SYNCHRONIZED);
            }
        }
    } else {
        if (r->in_count.load() != 0) {
            return mf_sync_wait(mf, object, r);
        }
    }
    object->synchronizing = false;
    object->synchronize_passes.store(0);
    if (r->out_count.fetch_sub(1) == 1) {
        mf_synchronize_free(mf, r);
    }
    return true;
}

void mf_start_configuration(mf_global_context_t* mf, const uint64_t* handles, unsigned count)
{
    if (t_mfConfigurationGroup != nullptr) {
        mf_errorf(mf, 0, "start_configuration while a configuration is open ignored.");
        return;
    }
    auto* group = static_cast<mf_configuration_group_t*>(
        mf_malloc(mf, sizeof(mf_configuration_group_t), "mf configuration group"));
    memset(group, 0, sizeof *group);
    group->instance = mf;
    for (unsigned i = 0; i < count && i < MF_MAX_LIST_HANDLES && handles[i] != 0; i++) {
        mf_object_t* object = mf_find_object(mf, handles[i]);
        if (object != nullptr && object->status.load() == MF_OBJECT_DESTROYING) {
            object = nullptr;
        }
        bool listed = false;
        for (unsigned j = 0; j < group->count; j++) {
            listed = listed || group->handles[j] == handles[i];
        }
        if (object == nullptr || listed) {
            continue;
        }
        group->handles[group->count++] = handles[i];
        mf_object_post_message(mf, object, MF_MESSAGE_START_CONFIGURATION, "", 0, nullptr);
    }
    t_mfConfigurationGroup = group;
}

void mf_end_configuration(mf_global_context_t* mf)
{
    mf_configuration_group_t* group = t_mfConfigurationGroup;
    if (group == nullptr || group->instance != mf) {
        mf_errorf(mf, 0, "end_configuration without an open configuration ignored.");
        return;
    }
    t_mfConfigurationGroup = nullptr;
    mf_object_t* objects[MF_MAX_LIST_HANDLES];
    unsigned found = 0;
    for (unsigned i = 0; i < group->count; i++) {
        mf_object_t* object = mf_find_object(mf, group->handles[i]);
        if (object != nullptr && object->status.load() != MF_OBJECT_DESTROYING) {
            objects[found++] = object;
        }
    }
    if (found > 0) {
        mf_synchronize_t* record = mf_synchronize_alloc(mf);
        record->type = MF_SYNCHRONIZE_END_CONFIGURATION;
        mf_synchronize_post(mf, record, objects, found);
    }
    mf_free(mf, group);
}
