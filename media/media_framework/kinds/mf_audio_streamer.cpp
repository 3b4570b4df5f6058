#include "media/media_framework/kinds/mf_audio_streamer.h"

#include "common/zv_environment/zv_thread.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/audio/audio_util/audio_util.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/include/audio_connection.h"
#include "media/audio/resampler/audioframe_resampler.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/kinds/mf_audio_support.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_blob.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const int STREAMER_NOISE_LENGTH = 16000;
const int STREAMER_MAX_RATE = 48000;
const int STREAMER_MAX_BLOCK = STREAMER_MAX_RATE / 100;

float g_noise[STREAMER_NOISE_LENGTH];
std::atomic<int> g_noise_making{0};
std::atomic<int> g_noise_ready{0};

#define ASTR_F(field) offsetof(mf_audio_streamer_message_t, field)
#define ASTR_PARAMS(list) list, uint16_t(sizeof(list) / sizeof(list[0]))

const mf_param_desc_t astr_noise_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, ASTR_F(enabled)),
    mf_param("volume", MF_FORM_U32, ASTR_F(volume)),
};
const mf_param_desc_t astr_play_params[] = {mf_param("handle", MF_FORM_U64, ASTR_F(handle))};
const mf_param_desc_t astr_trace_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, ASTR_F(enabled)),
};

const mf_message_desc_t astr_messages[] = {
    {"comfort_noise", MF_FIRST_LINE_NONE, 0, 0, ASTR_PARAMS(astr_noise_params)},
    {"blob_play", MF_FIRST_LINE_NONE, 0, 0, ASTR_PARAMS(astr_play_params)},
    {"trace", MF_FIRST_LINE_NONE, 0, 0, ASTR_PARAMS(astr_trace_params)},
};

mf_audio_streamer_context* astrContext(mf_object_t* object)
{
    return static_cast<mf_audio_streamer_context*>(object->context);
}

// The noise every streamer of the process shares, made by the first one that needs it.
void astrMakeNoise()
{
    int expected = 0;
    if (g_noise_making.compare_exchange_strong(expected, 1)) {
        const float scale = 3.0517578125e-05f;
        for (float& sample : g_noise) {
            float r1 = (float(zv_rand() & 0xffff) - 32767.0f) * scale;
            float r2 = (float(zv_rand() & 0xffff) - 32767.0f) * scale;
            float r3 = (float(zv_rand() & 0xffff) - 32767.0f) * scale;
            sample = (r1 + r2 + r3) * 0.6f;
        }
        zv_barrier();
        g_noise_ready.store(1);
    }
    while (g_noise_ready.load() == 0) {
        zv_sleep(1);
    }
}

void astrFinish(mf_audio_streamer_context* c)
{
    if (c->playing == 0) {
        return;
    }
    char text[MF_AUDIO_REPORT_SIZE];
    int n = snprintf(text, sizeof text, "AudioStreamerFinishedReport\nBlobHandle %llu",
                     (unsigned long long)c->playing);
    mf_audio_send_report(c->instance, c->owner->handle, text, unsigned(n), "AudioStreamerFinished");
    audioframe_resampler_destroy(c->resampler);
    c->resampler = nullptr;
    mf_blob_destroy(c->playing);
    c->samples = nullptr;
    c->sample_count = 0;
    c->position = 0;
    c->channels = 0;
    c->blob_rate = 0;
    c->blob_references = nullptr;
    c->playing = 0;
}

void astrStart(mf_audio_streamer_context* c)
{
    uint64_t handle = c->requested;
    if (!mf_blob_try_reference(handle)) {
        printf("audio_streamer: blob %d does not exist\n", int(uint32_t(handle)));
        c->requested = 0;
        return;
    }
    c->playing = handle;
    c->requested = 0;
    mf_blob* blob = mf_blob_lookup(handle);
    mf_blob* original = mf_blob_lookup_original(handle);
    bool audio = original != nullptr && (original->fmt == BLOB_FORMAT_AUDIO_PCM16 ||
                                         original->fmt == BLOB_FORMAT_AUDIO_WAV);
    if (!audio) {
        // An image (or anything else) is not played: the blob is let go with an error.
        mf_errorf(c->instance, c->owner->handle, "audio_streamer: blob %llu is not audio",
                  (unsigned long long)handle);
        mf_blob_destroy(handle);
        c->playing = 0;
        return;
    }
    int rate = int(original->audio.sample_rate);
    if (original->audio.sample_count == 0 || rate <= 0 || rate > STREAMER_MAX_RATE) {
        zv_media_logf(6, 2, "mf audio streamer cannot play blob\n");
        astrFinish(c);
        return;
    }
    c->samples = original->audio.samples;
    c->sample_count = original->audio.sample_count;
    c->channels = original->audio.channels;
    c->blob_rate = rate;
    c->position = 0;
    c->blob_references = &blob->reference_count;
    int needed = 48000;
    for (int candidate : {8000, 16000, 32000, 44100}) {
        if (candidate >= rate) {
            needed = candidate;
            break;
        }
    }
    if (c->output_rate < needed) {
        c->output_rate = needed;
        printf("mf_audio_streamer: change output sample rate to %dHz\n", needed);
    }
    c->resampler = audioframe_resampler_create(mf_get_media_environment(c->instance),
                                               "audio streamer resampler");
}

// Adds 10 ms of the playing blob onto the frame of n samples.
void astrMixBlob(mf_audio_streamer_context* c, float* frame, int n)
{
    float block[STREAMER_MAX_BLOCK];
    const int m = c->blob_rate / 100;
    const int64_t left = int64_t(c->sample_count) - int64_t(c->position);
    if (c->channels == 1) {
        int64_t take = left < m ? (left > 0 ? left : 0) : m;
        audio_copy_samples_s16_to_float(c->samples + c->position, block, unsigned(take));
        audio_util_zero_samples_float(block + take, unsigned(m - take));
        c->position += uint32_t(m);
    } else {
        int64_t pairs = left / 2 < m ? (left > 0 ? left / 2 : 0) : m;
        audio_copy_samples_stereo_s16_to_mono_float(c->samples + c->position, block,
                                                    unsigned(pairs));
        audio_util_zero_samples_float(block + pairs, unsigned(m - pairs));
        c->position += uint32_t(2 * m);
    }
    audioframe_resample_mix_out_10ms(c->resampler, block, c->blob_rate, frame, c->output_rate, 1);
    if (int64_t(c->position) > int64_t(c->sample_count) + 2 * n ||
        __atomic_load_n(c->blob_references, __ATOMIC_ACQUIRE) < 2) {
        astrFinish(c);
    }
}

uint64_t astrPeriodicRun(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    mf_audio_streamer_context* c = astrContext(object);
    if (audio_output_connected_to(&c->output) == nullptr) {
        return 900;
    }
    astrMakeNoise();
    if (c->requested != 0 && c->playing == 0) {
        astrStart(c);
    }
    platform_spin_lock(&c->output.lock);
    if (c->output.event != nullptr) {
        audio_connection_event event{AUDIO_CONNECTION_EVENT_SAMPLE_RATE, uint32_t(c->output_rate),
                                     1};
        c->output.event(c->output.consumer_owner, event);
    }
    platform_spin_unlock(&c->output.lock);
    const int n = c->output_rate / 100;
    float frame[STREAMER_MAX_BLOCK];
    // The noise is made on a full scale of 1.0 and the frames carry the 16-bit scale.
    const float gain =
        c->comfort_noise ? float(c->comfort_noise_volume) / 64000.0f * 32768.0f : 0.0f;
    if (c->noise_position + n > STREAMER_NOISE_LENGTH) {
        c->noise_position = 0;
    }
    for (int i = 0; i < n; i++) {
        frame[i] = g_noise[c->noise_position + i] * gain;
    }
    c->noise_position += n;
    if (c->playing != 0) {
        astrMixBlob(c, frame, n);
    }
    audioframe* f = audioframe_create_from_float(mf_get_audioframe_context(mf), frame, n, 1);
    if (f == nullptr) {
        return 900;
    }
    f->metadata.sample_rate = uint32_t(c->output_rate);
    audioframe_ensure_metadata_set(f, 3);
    platform_spin_lock(&c->output.lock);
    if (c->output.connected_to != nullptr && c->output.add_frame != nullptr) {
        c->output.add_frame(c->output.consumer_owner, f);
    }
    platform_spin_unlock(&c->output.lock);
    audioframe_destroy(f);
    return 900;
}

void astrProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                        unsigned length, mf_data_block_t*)
{
    mf_audio_streamer_context* c = astrContext(object);
    std::string copy(text, length);
    mf_audio_streamer_message_t m;
    unsigned number = mf_process_audio_streamer_message(mf, object->handle, &m, &copy[0], length);
    switch (number) {
    case MF_AUDIO_STREAMER_COMFORT_NOISE:
        c->comfort_noise = m.enabled == 1;
        c->comfort_noise_volume = m.volume;
        break;
    case MF_AUDIO_STREAMER_BLOB_PLAY:
        c->requested = m.handle;
        break;
    case MF_AUDIO_STREAMER_TRACE:
        break;
    default:
        mf_errorf(mf, object->handle, "Unrecognised audio streamer message.");
        break;
    }
}

void astrCreate(mf_global_context_t* mf, mf_object_t* object)
{
    auto* c = static_cast<mf_audio_streamer_context*>(
        mf_malloc(mf, sizeof(mf_audio_streamer_context), "mf_audio_streamer"));
    zv_media_assertf(c != nullptr, "audio_streamer!=0");
    memset(static_cast<void*>(c), 0, sizeof *c);
    c->owner = object;
    c->instance = mf;
    c->output_rate = 16000;
    c->comfort_noise = true;
    c->comfort_noise_volume = 128;
    audio_output_init(&c->output, c);
    object->context = c;
}

void astrDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_audio_streamer_context* c = astrContext(object);
    astrFinish(c);
    audio_output_destroy(&c->output);
    mf_free(mf, c);
    object->context = nullptr;
}

void* astrGetOutput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return &astrContext(object)->output;
}

} // namespace

const mf_receiver_desc_t mf_audio_streamer_receiver = {
    "audio_streamer", astr_messages, uint16_t(sizeof astr_messages / sizeof astr_messages[0]),
    uint32_t(sizeof(mf_audio_streamer_message_t))};

const mf_object_call_table_t mf_audio_streamer_call_table = {"audio_streamer",
                                                             8,
                                                             1,
                                                             900,
                                                             astrProcessMessage,
                                                             nullptr,
                                                             nullptr,
                                                             nullptr,
                                                             astrPeriodicRun,
                                                             nullptr,
                                                             astrCreate,
                                                             astrDestroy,
                                                             astrGetOutput,
                                                             nullptr,
                                                             nullptr,
                                                             nullptr,
                                                             2};

unsigned mf_process_audio_streamer_message(mf_global_context_t* mf, uint64_t object,
                                           mf_audio_streamer_message_t* record, char* text,
                                           unsigned length)
{
    return mf_parse_message(&mf_audio_streamer_receiver, mf, object, record, text, length, false);
}
