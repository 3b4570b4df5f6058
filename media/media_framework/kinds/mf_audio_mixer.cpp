#include "media/media_framework/kinds/mf_audio_mixer.h"

#include "media/audio/audioframe/audioframe_convert.h"
#include "media/audio/mixer/mixer.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/kinds/mf_audio_support.h"
#include "media/media_framework/media_framework.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

const int32_t MIXER_POLL = 180; // 2 ms

#define AMIX_F(field) offsetof(mf_audio_mixer_message_t, field)
#define AMIX_P(field) offsetof(mf_audio_mixer_message_t, field##_present)
#define AMIX_PARAMS(list) list, uint16_t(sizeof(list) / sizeof(list[0]))

const char* const amix_type_words[6] = {"normal",    "tip_left", "tip_centre",
                                        "tip_right", "tip_aux",  "tip_single_screen_main"};

const mf_param_desc_t amix_configure_params[] = {
    mf_param("max_channels", MF_FORM_U32, AMIX_F(max_channels), AMIX_P(max_channels)),
};
const mf_param_desc_t amix_delay_params[] = {
    mf_param("index", MF_FORM_U32, AMIX_F(index)),
    mf_param("delay_ms", MF_FORM_U32, AMIX_F(delay_ms)),
};
const mf_param_desc_t amix_level_params[] = {
    mf_param("input_index", MF_FORM_U32, AMIX_F(input_index), AMIX_P(input_index)),
    mf_param("output_index", MF_FORM_U32, AMIX_F(output_index), AMIX_P(output_index)),
    mf_param("muted", MF_FORM_U32, AMIX_F(muted)),
};
const mf_param_desc_t amix_switching_params[] = {
    mf_param("min_switch_time", MF_FORM_U32, AMIX_F(min_switch_time), -1, 200),
    mf_param("sensitivity", MF_FORM_U32, AMIX_F(sensitivity), -1, 5),
};
const mf_param_desc_t amix_hint_params[] = {
    mf_param("input_index", MF_FORM_U32, AMIX_F(input_index), AMIX_P(input_index)),
    mf_param("output_index", MF_FORM_U32, AMIX_F(output_index), AMIX_P(output_index)),
    mf_param("comfort_noise", MF_FORM_FLAG, AMIX_F(comfort_noise)),
    mf_param("is_peer", MF_FORM_FLAG, AMIX_F(is_peer)),
    mf_param("exclude_from_loudest_speaker", MF_FORM_FLAG, AMIX_F(exclude_from_loudest_speaker)),
    mf_param_words("type", amix_type_words, 6, AMIX_F(type), AMIX_P(type)),
};
const mf_param_desc_t amix_trace_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, AMIX_F(enabled), AMIX_P(enabled)),
};

const mf_message_desc_t amix_messages[] = {
    {"configure", MF_FIRST_LINE_NONE, 0, 0, AMIX_PARAMS(amix_configure_params)},
    {"min_delay", MF_FIRST_LINE_NONE, 0, 0, AMIX_PARAMS(amix_delay_params)},
    {"audio_level", MF_FIRST_LINE_NONE, 0, 0, AMIX_PARAMS(amix_level_params)},
    {"voice_switching", MF_FIRST_LINE_NONE, 0, 0, AMIX_PARAMS(amix_switching_params)},
    {"usage_hint", MF_FIRST_LINE_NONE, 0, 0, AMIX_PARAMS(amix_hint_params)},
    {"trace", MF_FIRST_LINE_NONE, 0, 0, AMIX_PARAMS(amix_trace_params)},
    {"stats_reset", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
};

mf_audio_mixer_context* amixContext(mf_object_t* object)
{
    return static_cast<mf_audio_mixer_context*>(object->context);
}

void amixTrace(void* user, unsigned, const char* text)
{
    auto* c = static_cast<mf_audio_mixer_context*>(user);
    mf_tracef(c->instance, c->owner->handle, "%s", text);
}

void amixLoudest(void* user, int all_index, float all_volume, int local_index, float local_volume)
{
    auto* c = static_cast<mf_audio_mixer_context*>(user);
    char text[MF_AUDIO_REPORT_SIZE];
    const unsigned size = sizeof text;
    unsigned n = zv_text_append(text, size, "MixerLoudestSpeaker\n");
    if (local_index == all_index) {
        n += zv_text_append(text + n, size - n, "Index %d\n", all_index);
        n += zv_text_append(text + n, size - n, "Volume %d\n", int(all_volume * 100));
    } else {
        if (local_index >= 0) {
            n += zv_text_append(text + n, size - n, "LocalIndex %d\n", local_index);
            n += zv_text_append(text + n, size - n, "LocalVolume %d\n", int(local_volume * 100));
        }
        if (all_index >= 0) {
            n += zv_text_append(text + n, size - n, "AllIndex %d\n", all_index);
            n += zv_text_append(text + n, size - n, "AllVolume %d\n", int(all_volume * 100));
        }
    }
    mf_audio_send_report(c->instance, c->owner->handle, text, n, "MixerLoudestSpeaker");
}

typedef int (*amix_lines_fn)(mixer* m, void** cursor, char* buffer, int size);

// One report of the entries' lines under header, sent in as many pieces as the buffer needs.
void amixSendEntries(mf_audio_mixer_context* c, const char* header, amix_lines_fn lines,
                     const char* end)
{
    const unsigned size = MF_AUDIO_MIXER_REPORT_SIZE;
    std::string report(header);
    std::string chunk(size, '\0');
    void* cursor = nullptr;
    do {
        int n = lines(c->node, &cursor, &chunk[0], int(size));
        unsigned length = n < 0 ? 0 : unsigned(n) < size ? unsigned(n) : size - 1;
        std::string piece(chunk.data(), length);
        if (cursor == nullptr) {
            piece += end;
        }
        if (piece.empty()) {
            continue;
        }
        if (report.size() + piece.size() + 128 >= size && report.size() > strlen(header)) {
            mf_send_report(c->instance, c->owner->handle, report.c_str());
            report = header;
        }
        // A piece too long for one report even alone is cut to fit.
        if (report.size() + piece.size() + 128 >= size) {
            piece.resize(size - 128 - report.size());
        }
        report += piece;
    } while (cursor != nullptr);
    if (report.size() > strlen(header)) {
        mf_send_report(c->instance, c->owner->handle, report.c_str());
    }
}

void amixApply(mf_audio_mixer_context* c, unsigned number, const mf_audio_mixer_message_t& m)
{
    mixer* node = c->node;
    switch (number) {
    case MF_AUDIO_MIXER_CONFIGURE:
        if (m.max_channels_present) {
            mixer_set_max_channels(node, int(m.max_channels));
        }
        break;
    case MF_AUDIO_MIXER_MIN_DELAY:
        mixer_set_min_delay(node, int(m.index), m.delay_ms);
        break;
    case MF_AUDIO_MIXER_AUDIO_LEVEL:
        if (m.input_index_present) {
            mixer_set_input_muted(node, int(m.input_index), m.muted != 0);
        }
        if (m.output_index_present) {
            mixer_set_output_muted(node, int(m.output_index), m.muted != 0);
        }
        break;
    case MF_AUDIO_MIXER_VOICE_SWITCHING:
        mixer_set_switching(node, int(m.min_switch_time), float(m.sensitivity));
        break;
    case MF_AUDIO_MIXER_USAGE_HINT:
        if (m.input_index_present) {
            mixer_set_usage_hint(node, true, int(m.input_index), m.comfort_noise != 0,
                                 m.is_peer != 0, m.exclude_from_loudest_speaker != 0);
        }
        if (m.output_index_present) {
            mixer_set_usage_hint(node, false, int(m.output_index), m.comfort_noise != 0,
                                 m.is_peer != 0, m.exclude_from_loudest_speaker != 0);
        }
        if (m.type_present) {
            int subchannel = m.type >= 1 && m.type <= 6 ? m.type - 1 : 0;
            mixer_set_subchannel_hint(node, m.input_index_present != 0, int(m.input_index),
                                      audio_subchannel(subchannel));
        }
        break;
    case MF_AUDIO_MIXER_TRACE:
        if (m.enabled_present) {
            c->trace_on = m.enabled == 1;
        }
        mixer_set_trace(node, c->trace_on ? amixTrace : nullptr, c, unsigned(c->owner->handle));
        break;
    case MF_AUDIO_MIXER_STATS_RESET:
        mixer_stats_reset(node);
        break;
    default:
        mf_errorf(c->instance, c->owner->handle, "Unrecognised audio mixer message.");
        break;
    }
}

void amixProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                        unsigned length, mf_data_block_t*)
{
    object->activity.store("mixer process message");
    std::string copy(text, length);
    mf_audio_mixer_message_t m;
    unsigned number = mf_process_audio_mixer_message(mf, object->handle, &m, &copy[0], length);
    amixApply(amixContext(object), number, m);
    object->activity.store("mixer process message ok");
}

void amixCreate(mf_global_context_t* mf, mf_object_t* object)
{
    auto* c = static_cast<mf_audio_mixer_context*>(
        mf_malloc(mf, sizeof(mf_audio_mixer_context), "mf_mixer context"));
    zv_media_assertf(c != nullptr, "mc!=0");
    memset(static_cast<void*>(c), 0, sizeof *c);
    c->instance = mf;
    c->owner = object;
    c->frame_size = 20;
    c->node = mixer_create(mf_get_media_environment(mf), object->name);
    zv_media_assertf(c->node != nullptr, "mixer node");
    c->last_report_time = mf_millisecond_clock(mf);
    mixer_set_frame_size_ms(c->node, 20);
    mixer_set_new_loudest_callback(c->node, c, amixLoudest);
    object->context = c;
}

void amixDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_audio_mixer_context* c = amixContext(object);
    mixer_destroy(c->node);
    mf_free(mf, c);
    object->context = nullptr;
}

void* amixGetOutput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return mixer_get_output(amixContext(object)->node, index);
}

void* amixGetInput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return mixer_get_input(amixContext(object)->node, index);
}

uint64_t amixPeriodicRun(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    object->activity.store("mixer periodic run");
    mf_audio_mixer_context* c = amixContext(object);
    const int32_t frame = int32_t(c->frame_size) * 90;
    int32_t next;
    if (mixer_run(c->node, c->waited < frame / 4)) {
        next = frame - c->waited;
        if (next < 0) {
            next = 0;
        }
        c->waited = 0;
        mf_object_notify(mf, object);
    } else {
        c->waited += MIXER_POLL;
        next = MIXER_POLL;
    }
    next = next < MIXER_POLL ? MIXER_POLL : next > 9000 ? 9000 : next;
    object->activity.store("mixer periodic run ok");
    return uint64_t(next);
}

uint64_t amixPeriodicTasks(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    mf_audio_mixer_context* c = amixContext(object);
    const uint64_t now = mf_millisecond_clock(mf);
    if (now - c->last_report_time > 4500) {
        char header[256];
        snprintf(header, sizeof header, "MixerReport\nReportPeriod %d\nBypassMode %d\n",
                 int(now - c->last_report_time), mixer_get_bypass_mode(c->node) ? 1 : 0);
        amixSendEntries(c, header, mixer_get_input_report_string, "MixerReportEnd\n");
        c->last_report_time = now;
    }
    amixSendEntries(c, "MixerInputStatusReport\n", mixer_get_input_status_report_string,
                    "MixerInputStatusReportEnd\n");
    return 90000;
}

} // namespace

const mf_receiver_desc_t mf_audio_mixer_receiver = {
    "audio_mixer", amix_messages, uint16_t(sizeof amix_messages / sizeof amix_messages[0]),
    uint32_t(sizeof(mf_audio_mixer_message_t))};

const mf_object_call_table_t mf_audio_mixer_call_table = {"audio_mixer",
                                                          7,
                                                          1,
                                                          450,
                                                          amixProcessMessage,
                                                          nullptr,
                                                          nullptr,
                                                          nullptr,
                                                          amixPeriodicRun,
                                                          amixPeriodicTasks,
                                                          amixCreate,
                                                          amixDestroy,
                                                          amixGetOutput,
                                                          amixGetInput,
                                                          nullptr,
                                                          nullptr,
                                                          2};

unsigned mf_process_audio_mixer_message(mf_global_context_t* mf, uint64_t object,
                                        mf_audio_mixer_message_t* record, char* text,
                                        unsigned length)
{
    return mf_parse_message(&mf_audio_mixer_receiver, mf, object, record, text, length, false);
}
