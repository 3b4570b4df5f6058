// The instance's global messages.

#include "media/media_framework/mf_objects.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/rtp/rtp_to_pcap.h"
#include "media/media_common/zv_media_util/media_debug_file_name.h"
#include "media/media_framework/mf_blob.h"
#include "media/media_framework/mf_debug.h"
#include "media/media_framework/mf_internal.h"
#include "media/media_framework/mf_sync.h"
#include "media/video/docv/docv.h"
#include "media/video/video_compose/zv_font.h"
#include "media/video/videosurface/videosurface.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------
// The global messages' table.

#define MF_G(field) offsetof(mf_global_message_t, field)

const mf_param_desc_t mf_create_params[] = {
    mf_param("handle", MF_FORM_U64, MF_G(create.handle)),
    mf_param("priority", MF_FORM_S32, MF_G(create.priority), MF_G(create.priority_present)),
    mf_param("min_throttle_level", MF_FORM_S32, MF_G(create.min_throttle_level),
             MF_G(create.min_throttle_level_present)),
    mf_param("max_throttle_level", MF_FORM_S32, MF_G(create.max_throttle_level),
             MF_G(create.max_throttle_level_present), 6),
};
const mf_param_desc_t mf_handle_params[] = {mf_param("handle", MF_FORM_U64, MF_G(handle))};
const mf_param_desc_t mf_handles_params[] = {
    mf_param_list("handles", MF_G(handles.handles), MF_MAX_LIST_HANDLES,
                  MF_G(handles.handles_count)),
};
const mf_param_desc_t mf_checking_params[] = {
    mf_param("mask", MF_FORM_X64, MF_G(checking.mask)),
    mf_param("bits", MF_FORM_X64, MF_G(checking.bits)),
};
const mf_param_desc_t mf_connect_params[] = {
    mf_param("producer_handle", MF_FORM_U64, MF_G(connect.producer_handle)),
    mf_param("producer_index", MF_FORM_U16, MF_G(connect.producer_index)),
    mf_param("consumer_handle", MF_FORM_U64, MF_G(connect.consumer_handle)),
    mf_param("consumer_index", MF_FORM_U16, MF_G(connect.consumer_index)),
    mf_param("speculative", MF_FORM_FLAG, MF_G(connect.speculative)),
};
const mf_param_desc_t mf_load_font_params[] = {
    mf_param("font_index", MF_FORM_U8, MF_G(text.font_index)),
};
const mf_param_desc_t mf_destroy_font_params[] = {
    mf_param("font_index", MF_FORM_U8, MF_G(handles.font_index)),
    mf_param_list("handles", MF_G(handles.handles), MF_MAX_LIST_HANDLES,
                  MF_G(handles.handles_count)),
};
const char* const mf_blob_formats[] = {"image_argb", "image_png", "audio_pcm16", "audio_wav"};
const mf_param_desc_t mf_blob_upload_params[] = {
    mf_param("handle", MF_FORM_U64, MF_G(blob.handle)),
    mf_param_words("format", mf_blob_formats, 4, MF_G(blob.format)),
    mf_param("image_width", MF_FORM_U32, MF_G(blob.image_width), MF_G(blob.image_width_present)),
    mf_param("image_height", MF_FORM_U32, MF_G(blob.image_height), MF_G(blob.image_height_present)),
    mf_param("image_stride", MF_FORM_U32, MF_G(blob.image_stride), MF_G(blob.image_stride_present)),
    mf_param("audio_sample_rate", MF_FORM_U32, MF_G(blob.audio_sample_rate),
             MF_G(blob.audio_sample_rate_present)),
    mf_param("audio_num_channels", MF_FORM_U32, MF_G(blob.audio_num_channels),
             MF_G(blob.audio_num_channels_present)),
};
const mf_param_desc_t mf_blob_copy_params[] = {
    mf_param("source_handle", MF_FORM_U64, MF_G(blob.source_handle)),
    mf_param("dest_handle", MF_FORM_U64, MF_G(blob.dest_handle)),
};
const char* const mf_activity_states[] = {"sleep", "idle", "running"};
const mf_param_desc_t mf_set_activity_params[] = {
    mf_param_words("state", mf_activity_states, 3, MF_G(setting.state)),
};
const mf_param_desc_t mf_recording_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, MF_G(setting.enabled)),
};
const mf_param_desc_t mf_asynchronous_run_params[] = {
    mf_param("target_time", MF_FORM_U64, MF_G(setting.target_time)),
};
const mf_param_desc_t mf_extra_debug_params[] = {
    mf_param_words("synchronize_debug", mf_words_on_off, 2, MF_G(setting.synchronize_debug),
                   MF_G(setting.synchronize_debug_present)),
};

#define MF_PARAMS(p) p, uint16_t(sizeof(p) / sizeof(p[0]))

const mf_message_desc_t mf_global_messages[] = {
    {"create", MF_FIRST_LINE_WORD_AND_TEXT, MF_G(create.kind), MF_G(create.name),
     MF_PARAMS(mf_create_params)},
    {"destroy", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_handle_params)},
    {"synchronize", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_handles_params)},
    {"object_handle_checking", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_checking_params)},
    {"connect", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_connect_params)},
    {"disconnect", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_connect_params)},
    {"load_font", MF_FIRST_LINE_TEXT, MF_G(text.text), 0, MF_PARAMS(mf_load_font_params)},
    {"destroy_font", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_destroy_font_params)},
    {"start_configuration", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_handles_params)},
    {"end_configuration", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"blob_upload", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_blob_upload_params)},
    {"blob_copy", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_blob_copy_params)},
    {"blob_destroy", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_handle_params)},
    {"blob_download", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_handle_params)},
    {"debug", MF_FIRST_LINE_TEXT, MF_G(text.text), 0, nullptr, 0},
    {"set_activity", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_set_activity_params)},
    {"recording", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_recording_params)},
    {"recording_filename", MF_FIRST_LINE_TEXT, MF_G(text.text), 0, nullptr, 0},
    {"key_value_restore", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"asynchronous_run", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_asynchronous_run_params)},
    {"extra_debug", MF_FIRST_LINE_NONE, 0, 0, MF_PARAMS(mf_extra_debug_params)},
};

bool mf_handle_passes(mf_global_context_t* mf, uint64_t handle, const char* what)
{
    if ((handle & mf->handle_check_mask) == mf->handle_check_bits) {
        return true;
    }
    mf_errorf(mf, 0, "mf %s handle check failed %llu %llu %llu", what, (unsigned long long)handle,
              (unsigned long long)mf->handle_check_mask, (unsigned long long)mf->handle_check_bits);
    return false;
}

int8_t mf_clamp_byte(int32_t value)
{
    return int8_t(value < INT8_MIN ? INT8_MIN : value > INT8_MAX ? INT8_MAX : value);
}

void mf_global_create(mf_global_context_t* mf, const mf_global_create_t& m)
{
    if (!mf_handle_passes(mf, m.handle, "create")) {
        return;
    }
    const char* kind = m.kind != nullptr ? m.kind : "";
    mf_object_t* object = nullptr;
    for (unsigned attempt = 1; (object = mf_claim_object_slot(mf, m.handle)) == nullptr;
         attempt++) {
        mf_sleep(mf, 1);
        if (attempt % 2000 == 0) {
            printf("##### MF_TIMEOUT_ASSERT %s %s %d\n", "global create", __FILE__, __LINE__);
            mf_timeout(mf, nullptr);
        }
    }
    object->throttle_priority = m.priority_present ? mf_clamp_byte(m.priority) : 0;
    object->min_throttle_level =
        m.min_throttle_level_present ? mf_clamp_byte(m.min_throttle_level) : 0;
    object->max_throttle_level =
        m.max_throttle_level_present ? mf_clamp_byte(m.max_throttle_level) : 6;
    object->synchronize_debug = mf->synchronize_debug;
    if (m.name != nullptr && m.name[0] != 0) {
        snprintf(object->name, sizeof object->name, "%s", m.name);
    } else {
        snprintf(object->name, sizeof object->name, "%s_%llx", kind, (unsigned long long)m.handle);
    }
    mf_object_post_message(mf, object, MF_MESSAGE_CREATE, kind, unsigned(strlen(kind)), nullptr);
}

void mf_global_destroy(mf_global_context_t* mf, uint64_t handle)
{
    if (!mf_handle_passes(mf, handle, "destroy")) {
        return;
    }
    for (unsigned attempt = 1;; attempt++) {
        mf_object_t* found = nullptr;
        bool busy = false;
        platform_spin_lock(&mf->object_table_lock);
        for (auto& object : mf->objects) {
            int32_t status = object.status.load();
            if (object.handle != handle || status == MF_OBJECT_FREE) {
                continue;
            }
            if (status == MF_OBJECT_POSTING_DATA) {
                busy = true;
            } else if ((status == MF_OBJECT_CREATING || status == MF_OBJECT_NORMAL) &&
                       object.status.compare_exchange_strong(status, MF_OBJECT_DESTROYING)) {
                found = &object;
            } else if (status == MF_OBJECT_POSTING_DATA) {
                busy = true;
            }
            if (found != nullptr || busy) {
                break;
            }
        }
        platform_spin_unlock(&mf->object_table_lock);
        if (found != nullptr) {
            mf_object_post_message(mf, found, MF_MESSAGE_DESTROY, "", 0, nullptr);
            return;
        }
        if (!busy) {
            // Nothing live under the handle (or its destruction is already under way).
            mf_errorf(mf, 0, "Destroy of unknown object handle %llx ignored.",
                      (unsigned long long)handle);
            return;
        }
        mf_sleep(mf, 1);
        if (attempt % 1000 == 0) {
            printf("##### MF_TIMEOUT_ASSERT %s %s %d\n", "get object to free", __FILE__, __LINE__);
            mf_timeout(mf, nullptr);
        }
    }
}

// A live object of the handle that can still take part in a rendezvous: one being destroyed
// would drop the record and leave the others waiting for ever.
mf_object_t* mf_find_participant(mf_global_context_t* mf, uint64_t handle)
{
    mf_object_t* object = mf_find_object(mf, handle);
    if (object != nullptr && object->status.load() == MF_OBJECT_DESTROYING) {
        return nullptr;
    }
    return object;
}

// The live objects of a handle list up to its first 0, each once.
unsigned mf_find_listed_objects(mf_global_context_t* mf, const mf_global_handles_t& list,
                                mf_object_t** objects, bool debug)
{
    unsigned found = 0;
    for (unsigned i = 0; i < list.handles_count && list.handles[i] != 0; i++) {
        mf_object_t* object = mf_find_participant(mf, list.handles[i]);
        if (debug) {
            zv_media_logf(3, 3, "sync debug handle %d / %L64u\n", int(i), list.handles[i]);
            if (object == nullptr) {
                zv_media_logf(3, 3, "sync debug NULL object for handle %L64u\n", list.handles[i]);
            }
        }
        bool listed = false;
        for (unsigned j = 0; j < found; j++) {
            listed = listed || objects[j] == object;
        }
        if (object != nullptr && !listed) {
            objects[found++] = object;
        }
    }
    return found;
}

void mf_global_synchronize(mf_global_context_t* mf, const mf_global_handles_t& list)
{
    mf_object_t* objects[MF_MAX_LIST_HANDLES];
    unsigned found = mf_find_listed_objects(mf, list, objects, mf->synchronize_debug);
    if (found == 0) {
        return;
    }
    mf_synchronize_t* record = mf_synchronize_alloc(mf);
    record->type = MF_SYNCHRONIZE_PLAIN;
    mf_synchronize_post(mf, record, objects, found);
}

void mf_global_connect(mf_global_context_t* mf, const mf_global_connect_t& m, bool connect)
{
    if (connect && (!mf_handle_passes(mf, m.producer_handle, "connect producer") ||
                    !mf_handle_passes(mf, m.consumer_handle, "connect consumer"))) {
        return;
    }
    mf_object_t* producer = mf_find_participant(mf, m.producer_handle);
    mf_object_t* consumer = mf_find_participant(mf, m.consumer_handle);
    if (producer == nullptr || consumer == nullptr) {
        mf_errorf(
            mf, 0, "%s of unknown object handle %llx ignored.", connect ? "Connect" : "Disconnect",
            (unsigned long long)(producer == nullptr ? m.producer_handle : m.consumer_handle));
        return;
    }
    mf_synchronize_t* record = mf_synchronize_alloc(mf);
    record->type = connect ? MF_SYNCHRONIZE_CONNECT : MF_SYNCHRONIZE_DISCONNECT;
    record->producer = producer;
    record->consumer = consumer;
    record->producer_index = m.producer_index;
    record->consumer_index = m.consumer_index;
    record->speculative = m.speculative;
    mf_object_t* objects[2] = {producer, consumer};
    mf_synchronize_post(mf, record, objects, producer == consumer ? 1 : 2);
}

void mf_global_destroy_font(mf_global_context_t* mf, const mf_global_handles_t& list)
{
    mf_object_t* objects[MF_MAX_LIST_HANDLES];
    unsigned found = mf_find_listed_objects(mf, list, objects, false);
    if (found > 0) {
        mf_synchronize_t* record = mf_synchronize_alloc(mf);
        record->type = MF_SYNCHRONIZE_DESTROY_FONT;
        record->font_index = list.font_index;
        mf_synchronize_post(mf, record, objects, found);
        return;
    }
    while (!zv_font_destroy(mf_get_font_job_queue(mf), list.font_index)) {
        mf_sleep(mf, 1);
    }
}

void mf_global_blob_upload(mf_global_context_t* mf, const mf_global_blob_t& m,
                           const uint8_t* attachment, unsigned length)
{
    if (attachment == nullptr || length == 0) {
        mf_errorf(mf, m.handle, "Mf blob upload with no data");
        return;
    }
    switch (m.format) {
    case 2: {
        videosurface* picture = png_decode(mf_get_media_environment(mf), attachment, int(length));
        if (picture == nullptr) {
            mf_errorf(mf, m.handle, "Mf blob PNG decode [%d bytes] failed", int(length));
            return;
        }
        if (picture->fmt == VIDEOSURFACE_PIXEL_FORMAT_RGB32 && picture->rgb32 != nullptr) {
            int stride = picture->stride_rgb;
            mf_blob_create(m.handle, reinterpret_cast<const uint8_t*>(picture->rgb32),
                           uint32_t(picture->height) * uint32_t(stride) * 4,
                           BLOB_FORMAT_IMAGE_ARGB);
            mf_blob_set_argb_data(m.handle, picture->width, picture->height, stride);
        }
        videosurface_destroy(picture);
        return;
    }
    case 1:
        if (!m.image_width_present || !m.image_height_present || !m.image_stride_present) {
            mf_errorf(mf, m.handle, "Mf blob upload image_argb without its size ignored.");
            return;
        }
        mf_blob_create(m.handle, attachment, length, BLOB_FORMAT_IMAGE_ARGB);
        if (!mf_blob_set_argb_data(m.handle, int(m.image_width), int(m.image_height),
                                   int(m.image_stride))) {
            // A picture that does not fit its data leaves no blob behind.
            mf_blob* blob = mf_blob_lookup(m.handle);
            if (blob != nullptr && blob->fmt == BLOB_FORMAT_IMAGE_ARGB &&
                blob->image.surf == nullptr) {
                mf_blob_destroy(m.handle);
            }
            mf_errorf(mf, m.handle, "Mf blob image_argb %ux%u stride %u does not fit %u bytes",
                      m.image_width, m.image_height, m.image_stride, length);
        }
        return;
    case 3:
        if (!m.audio_sample_rate_present || !m.audio_num_channels_present) {
            mf_errorf(mf, m.handle, "Mf blob upload audio_pcm16 without its rate ignored.");
            return;
        }
        mf_blob_create(m.handle, attachment, length, BLOB_FORMAT_AUDIO_PCM16);
        mf_blob_set_pcm16_data(m.handle, int(m.audio_sample_rate), int(m.audio_num_channels));
        return;
    case 4:
        mf_blob_create(m.handle, attachment, length, BLOB_FORMAT_AUDIO_WAV);
        mf_blob_set_wav_data(m.handle);
        return;
    default:
        mf_blob_create(m.handle, attachment, length, BLOB_FORMAT_NONE);
        return;
    }
}

void mf_global_blob_download(mf_global_context_t* mf, uint64_t handle)
{
    if (!mf_blob_try_reference(handle)) {
        return;
    }
    mf_blob* blob = mf_blob_lookup(handle);
    if (blob != nullptr && mf->data_callback != nullptr) {
        char channel[64];
        snprintf(channel, sizeof channel, "Blob %llx", (unsigned long long)handle);
        mf->data_callback(mf->handle, 0, channel, blob->data, blob->data_size);
    }
    mf_blob_destroy(handle);
}

void mf_global_recording_filename(mf_global_context_t* mf, const char* name)
{
    char path[1024];
    if (!media_debug_file_name(name, path, int(sizeof path))) {
        mf_errorf(mf, 0,
                  "Recording file name refused: a plain name in the debug folder is needed.");
        return;
    }
    rtp_to_pcap_set_filename(path);
}

} // namespace

const mf_receiver_desc_t mf_global_receiver = {
    "global", mf_global_messages,
    uint16_t(sizeof mf_global_messages / sizeof mf_global_messages[0]),
    uint32_t(sizeof(mf_global_message_t))};

unsigned mf_process_global_message(mf_global_context_t* mf, uint64_t object,
                                   mf_global_message_t* record, char* text, unsigned length)
{
    return mf_parse_message(&mf_global_receiver, mf, object, record, text, length, false);
}

void mf_global_execute(mf_global_context_t* mf, unsigned number, mf_global_message_t* message,
                       const uint8_t* attachment, unsigned attachment_length)
{
    switch (number) {
    case MF_GLOBAL_CREATE:
        mf_global_create(mf, message->create);
        break;
    case MF_GLOBAL_DESTROY:
        mf_global_destroy(mf, message->handle);
        break;
    case MF_GLOBAL_SYNCHRONIZE:
        mf_global_synchronize(mf, message->handles);
        break;
    case MF_GLOBAL_OBJECT_HANDLE_CHECKING:
        mf->handle_check_mask = message->checking.mask;
        mf->handle_check_bits = message->checking.bits;
        break;
    case MF_GLOBAL_CONNECT:
    case MF_GLOBAL_DISCONNECT:
        mf_global_connect(mf, message->connect, number == MF_GLOBAL_CONNECT);
        break;
    case MF_GLOBAL_LOAD_FONT: {
        const char* file = message->text.text != nullptr ? message->text.text : "";
        while (!zv_font_load(mf_get_font_job_queue(mf), message->text.font_index, file)) {
            mf_sleep(mf, 1);
        }
        break;
    }
    case MF_GLOBAL_DESTROY_FONT:
        mf_global_destroy_font(mf, message->handles);
        break;
    case MF_GLOBAL_START_CONFIGURATION:
        mf_start_configuration(mf, message->handles.handles, message->handles.handles_count);
        break;
    case MF_GLOBAL_END_CONFIGURATION:
        mf_end_configuration(mf);
        break;
    case MF_GLOBAL_BLOB_UPLOAD:
        mf_global_blob_upload(mf, message->blob, attachment, attachment_length);
        break;
    case MF_GLOBAL_BLOB_COPY:
        mf_blob_copy(message->blob.source_handle, message->blob.dest_handle);
        break;
    case MF_GLOBAL_BLOB_DESTROY:
        mf_blob_destroy(message->handle);
        break;
    case MF_GLOBAL_BLOB_DOWNLOAD:
        mf_global_blob_download(mf, message->handle);
        break;
    case MF_GLOBAL_DEBUG:
        mf_debug(mf->handle, message->text.text, mf_dump_debug_lines);
        break;
    case MF_GLOBAL_SET_ACTIVITY:
        if (message->setting.state < 1 || message->setting.state > 3) {
            mf_errorf(mf, 0, "set_activity without a known state ignored.");
            break;
        }
        mf_set_activity_level(mf, int(message->setting.state) - 1);
        break;
    case MF_GLOBAL_RECORDING:
        debug_new_rtp_write_pcap = message->setting.enabled == 1;
        break;
    case MF_GLOBAL_RECORDING_FILENAME:
        mf_global_recording_filename(mf, message->text.text);
        break;
    case MF_GLOBAL_ASYNCHRONOUS_RUN:
        mf_asynchronous_run(mf, message->setting.target_time);
        break;
    case MF_GLOBAL_EXTRA_DEBUG:
        if (message->setting.synchronize_debug_present) {
            mf->synchronize_debug = message->setting.synchronize_debug == 1;
        }
        break;
    default: // unrecognised, or key_value_restore
        mf_errorf(mf, 0, "Unknown global message.");
        break;
    }
}
