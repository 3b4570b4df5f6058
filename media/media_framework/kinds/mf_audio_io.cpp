#include "media/media_framework/kinds/mf_audio_io.h"

#include "media/audio/audio_device/webrtc_io_wrapper.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_diagnostics/media_diagnostics.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/kinds/mf_audio_support.h"
#include "media/media_framework/media_framework.h"
#include "media/video/camera/hotswap.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct mf_audio_io_context
{
    mf_global_context_t* instance;
    mf_object_t* owner;
    audio_io* node;
    uint64_t handle;
    std::atomic<bool> devices_changed;
    bool devices_present;
    bool playback_on;
    bool capture_on;
    bool last_muted;
    bool diagnostics_enabled;
    bool report_level;
    float last_volume;
    hotswap* notification;
    int32_t cpu_tradeoff;
    uint32_t marker;
    uint32_t periodic_count;
    uint32_t grab_output_index;
    uint64_t last_enumeration_time;
    void* grab;
};

namespace {

const uint32_t AIO_MARKER = 0xb00b135;
const uint32_t AIO_DEAD = 0xdead1234;

#define AIO_F(field) offsetof(mf_audio_io_message_t, field)
#define AIO_P(field) offsetof(mf_audio_io_message_t, field##_present)
#define AIO_PARAMS(list) list, uint16_t(sizeof(list) / sizeof(list[0]))

const char* const aio_cpu_words[3] = {"low_cpu", "balanced", "high_cpu"};

const mf_param_desc_t aio_playback_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, AIO_F(enabled)),
};
const mf_param_desc_t aio_control_params[] = {
    mf_param_words("muted", mf_words_yes_no, 2, AIO_F(muted), AIO_P(muted)),
    mf_param("volume", MF_FORM_U32, AIO_F(volume)),
    mf_param_words("report_level", mf_words_yes_no, 2, AIO_F(report_level), AIO_P(report_level)),
};
const mf_param_desc_t aio_effects_params[] = {
    mf_param_words("echo_cancellation", mf_words_yes_no, 2, AIO_F(echo_cancellation)),
    mf_param_words("noise_suppression", mf_words_yes_no, 2, AIO_F(noise_suppression)),
    mf_param_words("agc", mf_words_yes_no, 2, AIO_F(agc)),
    mf_param_words("mic_gain_bounder", mf_words_yes_no, 2, AIO_F(mic_gain_bounder)),
    mf_param_words("test0", mf_words_yes_no, 2, AIO_F(test[0])),
    mf_param_words("test1", mf_words_yes_no, 2, AIO_F(test[1])),
    mf_param_words("test2", mf_words_yes_no, 2, AIO_F(test[2])),
    mf_param_words("test3", mf_words_yes_no, 2, AIO_F(test[3])),
};
const mf_param_desc_t aio_adjust_params[] = {
    mf_param("ecan_delay_adjust", MF_FORM_S32, AIO_F(ecan_delay_adjust), AIO_P(ecan_delay_adjust)),
    mf_param("set_pan", MF_FORM_S32, AIO_F(set_pan), AIO_P(set_pan)),
    mf_param_words("cpu_tradeoff", aio_cpu_words, 3, AIO_F(cpu_tradeoff), AIO_P(cpu_tradeoff)),
};
const mf_param_desc_t aio_grab_params[] = {
    mf_param("output_index", MF_FORM_U32, AIO_F(output_index)),
    mf_param_words("enabled", mf_words_yes_no, 2, AIO_F(enabled)),
};
const mf_param_desc_t aio_test_params[] = {
    mf_param_words("speaker_test", mf_words_yes_no, 2, AIO_F(speaker_test)),
    mf_param_words("microphone_test", mf_words_yes_no, 2, AIO_F(microphone_test)),
    mf_param_words("echo_delay_test", mf_words_yes_no, 2, AIO_F(echo_delay_test)),
};
const mf_param_desc_t aio_test_parameters_params[] = {
    mf_param("updown_interval", MF_FORM_U32, AIO_F(updown_interval), AIO_P(updown_interval)),
};

const mf_message_desc_t aio_messages[] = {
    {"playback_device", MF_FIRST_LINE_TEXT, AIO_F(argument), 0, nullptr, 0},
    {"playback_guid", MF_FIRST_LINE_TEXT, AIO_F(argument), 0, nullptr, 0},
    {"playback_device_off", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"capture_device", MF_FIRST_LINE_TEXT, AIO_F(argument), 0, nullptr, 0},
    {"capture_guid", MF_FIRST_LINE_TEXT, AIO_F(argument), 0, nullptr, 0},
    {"capture_device_off", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"enumerate_devices", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"write_playback", MF_FIRST_LINE_TEXT, AIO_F(argument), 0, AIO_PARAMS(aio_playback_params)},
    {"capture_device_control", MF_FIRST_LINE_NONE, 0, 0, AIO_PARAMS(aio_control_params)},
    {"effects", MF_FIRST_LINE_NONE, 0, 0, AIO_PARAMS(aio_effects_params)},
    {"adjust_parameters", MF_FIRST_LINE_NONE, 0, 0, AIO_PARAMS(aio_adjust_params)},
    {"diagnostics", MF_FIRST_LINE_NONE, 0, 0, AIO_PARAMS(aio_playback_params)},
    {"audio_grab", MF_FIRST_LINE_NONE, 0, 0, AIO_PARAMS(aio_grab_params)},
    {"test", MF_FIRST_LINE_NONE, 0, 0, AIO_PARAMS(aio_test_params)},
    {"test_parameters", MF_FIRST_LINE_NONE, 0, 0, AIO_PARAMS(aio_test_parameters_params)},
};

mf_audio_io_context* aioContext(mf_object_t* object)
{
    auto* c = static_cast<mf_audio_io_context*>(object->context);
    if (c->marker != AIO_MARKER) {
        printf("audio_io bad marker %x\n", c->marker);
    }
    zv_media_assertf(c->marker == AIO_MARKER, "context->marker==0xb00b135");
    return c;
}

void aioNotify(void* context, audio_io*)
{
    auto* c = static_cast<mf_audio_io_context*>(context);
    mf_object_notify(c->instance, c->owner);
}

void aioDevicesChanged(void* context)
{
    static_cast<mf_audio_io_context*>(context)->devices_changed.store(true);
}

void aioArm(mf_audio_io_context* c)
{
    if (c->notification == nullptr) {
        c->notification = hotswap_notify_create(c, aioDevicesChanged, false);
    }
}

void aioDisarmWhenOff(mf_audio_io_context* c)
{
    if (!c->playback_on && !c->capture_on && c->notification != nullptr) {
        hotswap_notify_destroy(c->notification);
        c->notification = nullptr;
    }
}

void aioEnumerate(mf_audio_io_context* c)
{
    if (c->node == nullptr) {
        return;
    }
    c->last_enumeration_time = mf_millisecond_clock(c->instance);
    int count = audio_io_enumerate_devices(c->node, nullptr, 0);
    std::vector<audio_device_t> devices(size_t(count > 0 ? count : 1));
    int found = audio_io_enumerate_devices(c->node, devices.data(), int(devices.size()));
    c->devices_present = found != 0;
    char text[MF_AUDIO_REPORT_SIZE];
    const unsigned size = sizeof text;
    unsigned total = 0;
    bool can_capture = false;
    bool can_play = false;
    if (found == 0) {
        total = zv_text_append(text, size, "AudioIODeviceEnumeration\nDevice 0/0\n");
        mf_send_report(c->instance, c->handle, text);
    }
    for (int i = 0; i < found; i++) {
        const audio_device_t& d = devices[size_t(i)];
        can_capture = can_capture || d.capture;
        can_play = can_play || d.playback;
        unsigned n =
            zv_text_append(text, size, "AudioIODeviceEnumeration\nDevice %d/%d\n", i, found);
        n += zv_text_append(text + n, size - n, "Name %s\nGuid %s\n", d.name, d.guid);
        n += zv_text_append(text + n, size - n, "Playback %d%s\n", d.playback ? 1 : 0,
                            d.playback && d.is_default ? "*" : "");
        n += zv_text_append(text + n, size - n, "Capture %d%s\n", d.capture ? 1 : 0,
                            d.capture && d.is_default ? "*" : "");
        total += n;
        mf_send_report(c->instance, c->handle, text);
    }
    if (total >= MF_AUDIO_REPORT_SIZE - 1) {
        mf_errorf(c->instance, 0, "mf report overflow %s", "AudioIODeviceEnumeration");
    }
    if (c->diagnostics_enabled) {
        media_diagnostic(c->handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_MICROPHONE,
                         can_capture ? 0 : 2, can_capture ? 500 : 10000, 0);
        media_diagnostic(c->handle, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_SPEAKER, can_play ? 0 : 2,
                         can_play ? 500 : 10000, 0);
    }
}

void aioApply(mf_audio_io_context* c, mf_object_t* object, unsigned number,
              const mf_audio_io_message_t& m)
{
    audio_io* node = c->node;
    const char* argument = m.argument != nullptr ? m.argument : "";
    char path[1024];
    switch (number) {
    case MF_AUDIO_IO_PLAYBACK_DEVICE:
    case MF_AUDIO_IO_PLAYBACK_GUID:
        object->activity.store(number == MF_AUDIO_IO_PLAYBACK_DEVICE
                                   ? "audio io set playback device"
                                   : "audio io set playback GUID");
        aioArm(c);
        if (number == MF_AUDIO_IO_PLAYBACK_DEVICE) {
            audio_io_set_playback_device(node, argument);
        } else {
            audio_io_set_playback_device_by_guid(node, argument);
        }
        c->playback_on = true;
        break;
    case MF_AUDIO_IO_PLAYBACK_DEVICE_OFF:
        object->activity.store("audio io set playback device off");
        audio_io_set_playback_device(node, nullptr);
        c->playback_on = false;
        aioDisarmWhenOff(c);
        break;
    case MF_AUDIO_IO_CAPTURE_DEVICE:
    case MF_AUDIO_IO_CAPTURE_GUID:
        object->activity.store(number == MF_AUDIO_IO_CAPTURE_DEVICE ? "audio io set capture device"
                                                                    : "audio io set capture GUID");
        aioArm(c);
        if (number == MF_AUDIO_IO_CAPTURE_DEVICE) {
            audio_io_set_capture_device(node, argument);
        } else {
            audio_io_set_capture_device_by_guid(node, argument);
        }
        c->capture_on = true;
        break;
    case MF_AUDIO_IO_CAPTURE_DEVICE_OFF:
        object->activity.store("audio io set capture device off");
        audio_io_set_capture_device(node, nullptr);
        c->capture_on = false;
        aioDisarmWhenOff(c);
        break;
    case MF_AUDIO_IO_ENUMERATE_DEVICES:
        object->activity.store("audio io enumerate");
        aioEnumerate(c);
        break;
    case MF_AUDIO_IO_WRITE_PLAYBACK:
        if (mf_audio_file_path(c->instance, c->handle, m.argument, path, int(sizeof path))) {
            audio_io_set_write_audio_output(node, m.enabled == 1, path);
        }
        break;
    case MF_AUDIO_IO_CAPTURE_DEVICE_CONTROL:
        object->activity.store("audio io capture control");
        if (m.muted_present) {
            audio_io_set_muted(node, m.muted == 1);
        }
        if (m.report_level_present) {
            c->report_level = m.report_level == 1;
        }
        break;
    case MF_AUDIO_IO_EFFECTS:
        object->activity.store("audio io effects");
        audio_io_set_effects(node, m.echo_cancellation == 1, m.noise_suppression == 1, m.agc == 1,
                             m.mic_gain_bounder == 1);
        break;
    case MF_AUDIO_IO_ADJUST_PARAMETERS:
        object->activity.store("audio io adjust parameters");
        if (m.cpu_tradeoff_present) {
            if (m.cpu_tradeoff >= 1 && m.cpu_tradeoff <= 3) {
                c->cpu_tradeoff = int32_t(m.cpu_tradeoff) - 2;
            }
            audio_io_set_cpu_tradeoff(node, c->cpu_tradeoff);
        }
        if (m.ecan_delay_adjust_present) {
            audio_io_set_ecan_delay_adjust(node, m.ecan_delay_adjust);
        }
        if (m.set_pan_present) {
            audio_io_set_pan(node, m.set_pan);
        }
        break;
    case MF_AUDIO_IO_DIAGNOSTICS:
        object->activity.store("audio io diagnostics");
        c->diagnostics_enabled = m.enabled == 1;
        audio_io_set_diagnostics_enabled(node, c->diagnostics_enabled, c->handle);
        break;
    case MF_AUDIO_IO_AUDIO_GRAB:
        object->activity.store("audio io audio grab");
        c->grab_output_index = m.output_index;
        if (m.enabled == 1) {
            if (c->grab == nullptr) {
                c->grab = audio_grab_create(mf_get_media_environment(c->instance));
            }
        } else if (c->grab != nullptr) {
            audio_grab_destroy(c->grab);
            c->grab = nullptr;
        }
        break;
    case MF_AUDIO_IO_TEST:
        object->activity.store("audio io test");
        audio_io_test(node);
        break;
    case MF_AUDIO_IO_TEST_PARAMETERS:
        object->activity.store("audio io test parameters");
        if (m.updown_interval_present) {
            audio_io_set_test_parameters(node, m.updown_interval);
        }
        break;
    default:
        mf_errorf(c->instance, c->handle, "Unrecognised audio I/O message.");
        break;
    }
}

void aioProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                       unsigned length, mf_data_block_t*)
{
    object->activity.store("audio io process message");
    mf_audio_io_context* c = aioContext(object);
    std::string copy(text, length);
    mf_audio_io_message_t m;
    unsigned number = mf_process_audio_io_message(mf, object->handle, &m, &copy[0], length);
    if (c->node == nullptr) {
        // Without a device layer the object stays and ignores what it is told.
        return;
    }
    aioApply(c, object, number, m);
    object->activity.store("audio io process message done");
}

uint64_t aioPeriodicRun(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    object->activity.store("audio io periodic run1");
    mf_audio_io_context* c = aioContext(object);
    if (c->node == nullptr) {
        return 4500;
    }
    c->periodic_count++;
    bool due = c->devices_changed.load() || (c->periodic_count % 32 == 0 && !c->devices_present);
    if (due && mf_millisecond_clock(mf) - c->last_enumeration_time > 500) {
        object->activity.store("audio io reenumerate");
        aioEnumerate(c);
        c->devices_changed.store(false);
    }
    audio_io_periodic_run(c->node);
    object->activity.store("audio io periodic report");
    if (c->periodic_count % 16 == 0) {
        float volume = 0;
        bool muted = false;
        if (audio_io_get_microphone_volume_and_mute(c->node, &volume, &muted) &&
            (volume != c->last_volume || std::isnan(volume) || muted != c->last_muted ||
             c->periodic_count % 64 == 0)) {
            mf_send_reportf(mf, c->handle, "AudioIOReport\nMicMuted %d\nMicVolume %d\n",
                            muted ? 1 : 0, int(volume * 100));
            c->last_volume = volume;
            c->last_muted = muted;
        }
    }
    if (c->report_level) {
        float current = 0, peak = 0, floor = 0;
        audio_io_get_mic_level(c->node, &current, &peak, &floor);
        if (c->last_muted) {
            current = peak = floor = -44.0f;
        }
        mf_send_reportf(mf, c->handle,
                        "MicrophoneLevel\nCurrLevel %4.1f\nPeakLevel %4.1f\n"
                        "FloorLevel %4.1f\n",
                        double(current), double(peak), double(floor));
    }
    object->activity.store("audio io periodic run ok");
    return 4500;
}

void aioCreate(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("audio io created 1");
    auto* c = static_cast<mf_audio_io_context*>(
        mf_malloc(mf, sizeof(mf_audio_io_context), "mf_audio_io"));
    zv_media_assertf(c != nullptr, "context!=0");
    memset(static_cast<void*>(c), 0, sizeof *c);
    c->instance = mf;
    c->owner = object;
    c->handle = object->handle;
    object->activity.store("audio io created 1b");
    c->node = audio_io_create(mf_get_media_environment(mf), aioNotify, c);
    if (c->node == nullptr) {
        // A machine without a sound server keeps its media engine.
        mf_errorf(mf, c->handle, "audio_io: no audio device layer");
    }
    object->context = c;
    c->marker = AIO_MARKER;
    object->activity.store("audio io created 2");
}

void aioDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("audio io destroy1");
    mf_audio_io_context* c = aioContext(object);
    if (c->node != nullptr) {
        audio_io_destroy(c->node);
    }
    if (c->notification != nullptr) {
        hotswap_notify_destroy(c->notification);
    }
    if (c->grab != nullptr) {
        audio_grab_destroy(c->grab);
    }
    c->marker = AIO_DEAD;
    mf_free(mf, c);
    object->context = nullptr;
    object->activity.store("audio io destroy2");
}

void* aioGetOutput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    mf_audio_io_context* c = aioContext(object);
    if (c->grab != nullptr && index == c->grab_output_index) {
        return audio_grab_get_output(c->grab);
    }
    return c->node != nullptr ? audio_io_get_output(c->node) : nullptr;
}

void* aioGetInput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    mf_audio_io_context* c = aioContext(object);
    // The node has MAX_AUDIO_INPUTS playback inputs; another index names none.
    if (c->node == nullptr || index >= MAX_AUDIO_INPUTS) {
        return nullptr;
    }
    return audio_io_get_input(c->node, index);
}

} // namespace

const mf_receiver_desc_t mf_audio_io_receiver = {
    "audio_io", aio_messages, uint16_t(sizeof aio_messages / sizeof aio_messages[0]),
    uint32_t(sizeof(mf_audio_io_message_t))};

const mf_object_call_table_t mf_audio_io_call_table = {"audio_io",
                                                       10,
                                                       1,
                                                       900,
                                                       aioProcessMessage,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr,
                                                       aioPeriodicRun,
                                                       nullptr,
                                                       aioCreate,
                                                       aioDestroy,
                                                       aioGetOutput,
                                                       aioGetInput,
                                                       nullptr,
                                                       nullptr,
                                                       2};

unsigned mf_process_audio_io_message(mf_global_context_t* mf, uint64_t object,
                                     mf_audio_io_message_t* record, char* text, unsigned length)
{
    return mf_parse_message(&mf_audio_io_receiver, mf, object, record, text, length, false);
}
