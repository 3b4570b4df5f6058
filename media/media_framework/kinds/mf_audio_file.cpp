#include "media/media_framework/kinds/mf_audio_file.h"

#include "media/audio/audio_util/audio_util.h"
#include "media/audio/wav_file/zv_wav_file.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_framework/kinds/mf_audio_support.h"
#include "media/media_framework/media_framework.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

struct mf_audio_file_context
{
    wav_writer* writer;
    wav_reader* reader;
    mf_object_t* owner;
    std::atomic<uint32_t> played;
    std::atomic<uint8_t> finished;
    mf_global_context_t* instance;
};

namespace {

#define AFILE_F(field) offsetof(mf_audio_file_message_t, field)
#define AFILE_P(field) offsetof(mf_audio_file_message_t, field##_present)
#define AFILE_PARAMS(list) list, uint16_t(sizeof(list) / sizeof(list[0]))

const mf_param_desc_t afile_adjust_params[] = {
    mf_param("volume_db", MF_FORM_S32, AFILE_F(volume_db), AFILE_P(volume_db)),
    mf_param("mute", MF_FORM_FLAG, AFILE_F(mute)),
};
const mf_param_desc_t afile_input_params[] = {
    mf_param_words("loop", mf_words_yes_no, 2, AFILE_F(loop), AFILE_P(loop)),
};

const mf_message_desc_t afile_messages[] = {
    {"output", MF_FIRST_LINE_TEXT, AFILE_F(argument), 0, nullptr, 0},
    {"output_adjust", MF_FIRST_LINE_NONE, 0, 0, AFILE_PARAMS(afile_adjust_params)},
    {"input", MF_FIRST_LINE_TEXT, AFILE_F(argument), 0, AFILE_PARAMS(afile_input_params)},
};

mf_audio_file_context* afileContext(mf_object_t* object)
{
    return static_cast<mf_audio_file_context*>(object->context);
}

void afileProgress(void* context, unsigned played, bool finished)
{
    auto* c = static_cast<mf_audio_file_context*>(context);
    mf_object_notify(c->instance, c->owner);
    c->played.store(played);
    if (finished) {
        c->finished.store(1);
    }
}

// A node replaced while connected hands its connections to its successor: destroying a
// connected node would stop the process.
void afileNewWriter(mf_audio_file_context* c, const char* path)
{
    audio_output* producer = audio_input_connected_to(wav_writer_get_input(c->writer));
    if (producer != nullptr) {
        audio_disconnect(producer);
    }
    wav_writer_destroy(c->writer);
    c->writer = wav_writer_create(path);
    if (producer != nullptr) {
        audio_connect(producer, wav_writer_get_input(c->writer));
    }
}

void afileNewReader(mf_audio_file_context* c, const char* path, const mf_audio_file_message_t& m)
{
    audio_input* consumers[WAV_READER_MAX_OUTPUTS] = {};
    if (c->reader != nullptr) {
        for (unsigned i = 0; i < WAV_READER_MAX_OUTPUTS; i++) {
            audio_output* out = wav_reader_get_output(c->reader, uint16_t(i));
            consumers[i] = audio_output_connected_to(out);
            if (consumers[i] != nullptr) {
                audio_disconnect(out);
            }
        }
        wav_reader_destroy(c->reader);
    }
    c->played.store(0);
    c->reader = wav_reader_create(mf_get_media_environment(c->instance), path, afileProgress, c,
                                  nullptr, nullptr);
    if (c->reader == nullptr) {
        mf_errorf(c->instance, c->owner->handle, "audio_file: cannot play %s", path);
        return;
    }
    // The reader loops unless told otherwise; a file named without "loop yes" plays once.
    wav_reader_set_loop(c->reader, m.loop_present && m.loop == 1);
    for (unsigned i = 0; i < WAV_READER_MAX_OUTPUTS; i++) {
        if (consumers[i] != nullptr) {
            audio_connect(wav_reader_get_output(c->reader, uint16_t(i)), consumers[i]);
        }
    }
}

void afileProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                         unsigned length, mf_data_block_t*)
{
    mf_audio_file_context* c = afileContext(object);
    std::string copy(text, length);
    mf_audio_file_message_t m;
    unsigned number = mf_process_audio_file_message(mf, object->handle, &m, &copy[0], length);
    char path[1024];
    switch (number) {
    case MF_AUDIO_FILE_OUTPUT:
        if (mf_audio_file_path(mf, object->handle, m.argument, path, int(sizeof path))) {
            afileNewWriter(c, path[0] != 0 ? path : nullptr);
        }
        break;
    case MF_AUDIO_FILE_OUTPUT_ADJUST:
        if (c->reader != nullptr && m.volume_db_present) {
            wav_reader_adjust_volume(c->reader, dB_to_linear_gain_amplitude(float(m.volume_db)));
        }
        if (c->reader != nullptr && m.mute) {
            wav_reader_adjust_volume(c->reader, 0.0f);
        }
        break;
    case MF_AUDIO_FILE_INPUT:
        if (mf_audio_file_path(mf, object->handle, m.argument, path, int(sizeof path))) {
            afileNewReader(c, path, m);
        }
        break;
    default:
        mf_errorf(mf, object->handle, "Unrecognised audio file message.");
        break;
    }
}

void afileCreate(mf_global_context_t* mf, mf_object_t* object)
{
    auto* c = static_cast<mf_audio_file_context*>(
        mf_malloc(mf, sizeof(mf_audio_file_context), "mf_audio_file"));
    zv_media_assertf(c != nullptr, "audio_file!=0");
    memset(static_cast<void*>(c), 0, sizeof *c);
    c->owner = object;
    c->instance = mf;
    c->writer = wav_writer_create(nullptr);
    object->context = c;
}

void afileDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_audio_file_context* c = afileContext(object);
    wav_writer_destroy(c->writer);
    wav_reader_destroy(c->reader);
    mf_free(mf, c);
    object->context = nullptr;
}

void* afileGetOutput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    mf_audio_file_context* c = afileContext(object);
    // The reader has two outputs; another index names none.
    if (c->reader == nullptr || index >= WAV_READER_MAX_OUTPUTS) {
        return nullptr;
    }
    return wav_reader_get_output(c->reader, index);
}

void* afileGetInput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    mf_audio_file_context* c = afileContext(object);
    return c->writer != nullptr ? wav_writer_get_input(c->writer) : nullptr;
}

uint64_t afilePeriodicRun(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    mf_audio_file_context* c = afileContext(object);
    if (c->finished.exchange(0) != 0) {
        mf_send_reportf(mf, object->handle, "AudioFileFinishedReport\nDuration %u\n",
                        c->played.load());
    }
    return 1800;
}

} // namespace

const mf_receiver_desc_t mf_audio_file_receiver = {
    "audio_file", afile_messages, uint16_t(sizeof afile_messages / sizeof afile_messages[0]),
    uint32_t(sizeof(mf_audio_file_message_t))};

const mf_object_call_table_t mf_audio_file_call_table = {"audio_file",
                                                         8,
                                                         1,
                                                         900,
                                                         afileProcessMessage,
                                                         nullptr,
                                                         nullptr,
                                                         nullptr,
                                                         afilePeriodicRun,
                                                         nullptr,
                                                         afileCreate,
                                                         afileDestroy,
                                                         afileGetOutput,
                                                         afileGetInput,
                                                         nullptr,
                                                         nullptr,
                                                         2};

unsigned mf_process_audio_file_message(mf_global_context_t* mf, uint64_t object,
                                       mf_audio_file_message_t* record, char* text, unsigned length)
{
    return mf_parse_message(&mf_audio_file_receiver, mf, object, record, text, length, false);
}
