// The device side of audio_io: creation and destruction, the setters, the device thread with
// device selection, restarts and the status text. The processing side (transport callbacks and
// speech processing) is in webrtc_io_processing.cpp.
#include "media/audio/audio_device/webrtc_io_wrapper.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_thread.h"
#include "media/audio/audio_resync_fifo/audio_resync_fifo.h"
#include "media/audio/delay_estimator/delay_estimator.h"
#include "media/audio/include/audio_assert.h"
#include "media/audio/resampler/audioframe_resampler.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_diagnostics/media_diagnostics.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "platform/audio_device/audio_device_pulse.h"
#include "platform/native_runtime/counting_semaphore.h"
#include "platform/native_runtime/thread_name.h"
#include "platform/webrtc_apm/webrtc_apm.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

const unsigned IO_BRINGUP_WAIT_MS = 5000;
const unsigned IO_ROUND_MS = 500;
const uint64_t IO_STALL_US = 5000000;
const unsigned IO_DIAGNOSTIC_HOLD_MS = 600000;
const unsigned IO_DIAGNOSTIC_MS = 5000;
const char* const IO_NULL_DEVICE = "[null]";
const char* const IO_UNSET_DEVICE = "[unset]";
const char* const IO_DEFAULT_DEVICE = "default";

struct zv_media_microlog* ioSpkLog;
struct zv_media_microlog* ioMicLog;
struct zv_media_microlog* ioInternalLog;
struct zv_media_microlog* ioAudioLog;
std::once_flag ioLogsOnce;

void ioMakeLogs(media_environment* env)
{
    std::call_once(ioLogsOnce, [env] {
        ioSpkLog = zv_media_microlog_create("webrtc_spk", env);
        ioMicLog = zv_media_microlog_create("webrtc_mic", env);
        ioInternalLog = zv_media_microlog_create("webrtc_internal", env);
        ioAudioLog = zv_media_microlog_create("webrtc audio", env);
        zv_media_microlog_print_to_console(ioSpkLog, true);
        zv_media_microlog_print_to_console(ioMicLog, true);
        zv_media_microlog_print_to_console(ioInternalLog, false);
        zv_media_microlog_print_to_console(ioAudioLog, true);
        zv_media_debug_attach_microlog(ZV_MEDIA_DEBUG_SLOT_SPEAKER, ioSpkLog);
        zv_media_debug_attach_microlog(ZV_MEDIA_DEBUG_SLOT_MICROPHONE, ioMicLog);
        zv_media_debug_attach_microlog(ZV_MEDIA_DEBUG_SLOT_WEBRTC, ioInternalLog);
        zv_media_debug_attach_microlog(ZV_MEDIA_DEBUG_SLOT_AUDIO_IO, ioAudioLog);
        zv_media_microlog(ioSpkLog, "Speaker microlog start\n");
        zv_media_microlog(ioMicLog, "Mic microlog start\n");
        zv_media_microlog(ioInternalLog, "WebRTC internal\n");
        zv_media_microlog(ioAudioLog, "Audio IO microlog start\n");
    });
}

void ioLogTo(struct zv_media_microlog* log, const char* format, va_list args)
{
    char line[ZV_MEDIA_MICROLOG_LINE_SIZE];
    std::vsnprintf(line, sizeof line, format, args);
    zv_media_microlog(log, "%s", line);
}

uint64_t ioNowUs(audio_io* io)
{
    return media_clock_microsecond(io->clock);
}

AudioDevicePulse* ioDevice(audio_io* io)
{
    return io->device.load(std::memory_order_acquire);
}

void ioDiagnostic(audio_io* io, media_diagnostic_message_type type, unsigned severity,
                  unsigned value, unsigned lifetime_ms)
{
    if (io->diagnostics_enabled) {
        media_diagnostic(io->diagnostics_object_id, type, severity, value, lifetime_ms);
    }
}

void ioCopyName(char* dst, const char* src)
{
    std::snprintf(dst, AUDIO_IO_NAME_SIZE, "%s", src ? src : "");
}

bool ioIsDefault(const char* name)
{
    return std::strcmp(name, IO_DEFAULT_DEVICE) == 0;
}

// Device 0's names are the system's defaults.
void ioRefreshDefaults(audio_io* io)
{
    char name[AUDIO_IO_NAME_SIZE] = "";
    char guid[AUDIO_IO_NAME_SIZE] = "";
    if (ioDevice(io)->PlayoutDevices() > 0 && ioDevice(io)->PlayoutDeviceName(0, name, guid) == 0 &&
        std::strcmp(name, io->spk.default_name) != 0) {
        ioCopyName(io->spk.default_name, name);
        io->spk.default_changed = true;
    }
    if (ioDevice(io)->RecordingDevices() > 0 &&
        ioDevice(io)->RecordingDeviceName(0, name, guid) == 0 &&
        std::strcmp(name, io->mic.default_name) != 0) {
        ioCopyName(io->mic.default_name, name);
        io->mic.default_changed = true;
    }
}

void ioReadMicVolumeRange(audio_io* io)
{
    bool available = false;
    uint32_t max = 0;
    io->mic_volume_attempts++;
    if (ioDevice(io)->MicrophoneVolumeIsAvailable(available) == 0 && available &&
        ioDevice(io)->MaxMicrophoneVolume(max) == 0 && max > 0) {
        io->mic_volume_max = max;
        io->mic_volume_range_known = true;
        io->reinit_flags |= AUDIO_IO_REINIT_MIC_RANGE;
        audio_io_log_mic("got mic volume range %u->%u (%u attempts)\n", 0u, max,
                         io->mic_volume_attempts);
    }
}

void ioStopCapture(audio_io* io)
{
    ioDevice(io)->StopRecording();
    platform_spin_lock(&io->selection_lock);
    io->mic.running = false;
    platform_spin_unlock(&io->selection_lock);
}

void ioStopPlayback(audio_io* io)
{
    ioDevice(io)->StopPlayout();
    platform_spin_lock(&io->selection_lock);
    io->spk.running = false;
    platform_spin_unlock(&io->selection_lock);
}

// Finds the device whose name (or GUID) matches; -1 when there is none. index 0 is the default.
int ioFindDevice(audio_io* io, bool playout, const char* wanted, bool by_guid)
{
    int count = playout ? ioDevice(io)->PlayoutDevices() : ioDevice(io)->RecordingDevices();
    for (int i = 0; i < count; ++i) {
        char name[AUDIO_IO_NAME_SIZE] = "";
        char guid[AUDIO_IO_NAME_SIZE] = "";
        int rc = playout ? ioDevice(io)->PlayoutDeviceName(static_cast<uint16_t>(i), name, guid)
                         : ioDevice(io)->RecordingDeviceName(static_cast<uint16_t>(i), name, guid);
        if (playout) {
            audio_io_log_spk("..check %d/%d : %s [%s]\n", i, count, name, guid);
        }
        if (rc == 0 && std::strcmp(by_guid ? guid : name, wanted) == 0) {
            return i;
        }
    }
    return -1;
}

void ioCaptureFailed(audio_io* io, const char* state, unsigned detail)
{
    ioCopyName(io->mic.state, state);
    ioDiagnostic(io, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_INIT_FAILED, 3, detail,
                 IO_DIAGNOSTIC_MS);
}

void ioPlaybackFailed(audio_io* io, const char* state, unsigned detail)
{
    ioCopyName(io->spk.state, state);
    ioDiagnostic(io, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_SPEAKER_INIT_FAILED, 3, detail,
                 IO_DIAGNOSTIC_MS);
}

void ioOpenCapture(audio_io* io, int index)
{
    char text[AUDIO_IO_NAME_SIZE];
    if (ioDevice(io)->SetStereoRecording(io->stereo_devices) != 0) {
        audio_io_log_mic("SetStereoCapture failed\n");
    }
    if (io->buffer->SetRecordingChannels(io->stereo_devices ? 2 : 1) != 0) {
        audio_io_log_mic("SetRecordingChannels failed\n");
    }
    int rc = ioDevice(io)->SetRecordingDevice(static_cast<uint16_t>(index));
    if (rc != 0) {
        audio_io_log_mic("setrecordingdevice failed (%d)\n", rc);
        audio_io_log_mic("set capture device to index %d failed\n", index);
        std::snprintf(text, sizeof text, "SetRecordingDevice failed (%d)", rc);
        ioCaptureFailed(io, text, 4);
        return;
    }
    rc = ioDevice(io)->InitRecording();
    if (rc != 0) {
        audio_io_log_mic("InitRecording failed (%d)\n", rc);
        std::snprintf(text, sizeof text, "InitRecording failed (%d)", rc);
        ioCaptureFailed(io, text, 3);
        return;
    }
    rc = ioDevice(io)->StartRecording();
    if (rc != 0) {
        audio_io_log_mic("StartRecording failed (%d)\n", rc);
        std::snprintf(text, sizeof text, "StartRecording failed (%d)", rc);
        ioCaptureFailed(io, text, 2);
        return;
    }
    char name[AUDIO_IO_NAME_SIZE] = "";
    ioDevice(io)->RecordingDeviceName(static_cast<uint16_t>(index), name, nullptr);
    audio_io_log_mic("StartRecording OK [%s]\n", name);
    ioCopyName(io->mic.device_name, name);
    ioCopyName(io->mic.state, name);
    uint64_t now = ioNowUs(io);
    io->mic.last_samples_us = now;
    io->mic.restart_us = now;
    io->mic.blocks_since_restart = 0;
    platform_spin_lock(&io->selection_lock);
    io->mic.running = true;
    platform_spin_unlock(&io->selection_lock);
    io->reinit_flags |= AUDIO_IO_REINIT_RECORDING_STARTED;

    platform_spin_lock(&io->processing_lock);
    io->mic_volume_range_known = false;
    io->mic_volume_attempts = 0;
    io->level_current = io->level_smoothed = io->level_peak = io->level_floor = -44.0f;
    audio_volume_init(&io->meter_raw, "raw");
    audio_volume_init(&io->meter_pre_agc, "pre_agc");
    audio_volume_init(&io->meter_post_agc, "post_agc");
    int fixed = 0;
    if (zv_configfile_get_int_parameter("mic_fixedgain", &fixed) && fixed > 0) {
        io->mic_fixed_gain = static_cast<float>(fixed) / 256.0f;
        io->mic_fixed_gain_db = 20.0f * std::log10(io->mic_fixed_gain);
    }
    // This capture device's own path adds a known echo delay.
    io->extra_echo_delay_ms = std::strstr(name, "HELVANTO") ? 40 : 0;
    platform_spin_unlock(&io->processing_lock);
    ioReadMicVolumeRange(io);
}

void ioOpenPlayback(audio_io* io, int index)
{
    char text[AUDIO_IO_NAME_SIZE];
    if (ioDevice(io)->SetStereoPlayout(io->stereo_devices) != 0) {
        audio_io_log_spk("SetStereoPlayout failed\n");
    }
    if (io->buffer->SetPlayoutChannels(io->stereo_devices ? 2 : 1) != 0) {
        audio_io_log_spk("SetPlayoutChannels failed\n");
    }
    int rc = ioDevice(io)->SetPlayoutDevice(static_cast<uint16_t>(index));
    if (rc != 0) {
        audio_io_log_spk("setplayoutdevice failed (%d)\n", rc);
        std::snprintf(text, sizeof text, "SetPlayoutDevice failed (%d)", rc);
        ioPlaybackFailed(io, text, 4);
        return;
    }
    rc = ioDevice(io)->InitPlayout();
    if (rc != 0) {
        audio_io_log_spk("InitPlayout failed (%d)\n", rc);
        std::snprintf(text, sizeof text, "InitPlayout failed (%d)", rc);
        ioPlaybackFailed(io, text, 3);
        return;
    }
    rc = ioDevice(io)->StartPlayout();
    if (rc != 0) {
        audio_io_log_spk("StartPlayout failed (%d)\n", rc);
        std::snprintf(text, sizeof text, "StartPlayout failed (%d)", rc);
        ioPlaybackFailed(io, text, 2);
        return;
    }
    char name[AUDIO_IO_NAME_SIZE] = "";
    ioDevice(io)->PlayoutDeviceName(static_cast<uint16_t>(index), name, nullptr);
    audio_io_log_spk("StartPlayout ok [%s]\n", name);
    ioCopyName(io->spk.device_name, name);
    ioCopyName(io->spk.state, name);
    uint64_t now = ioNowUs(io);
    io->spk.last_samples_us = now;
    io->spk.restart_us = now;
    io->spk.blocks_since_restart = 0;
    io->spk.frames = 0;
    io->mic.frames = 0;
    platform_spin_lock(&io->processing_lock);
    io->speaker_gain = 6.0f;
    io->play_callbacks = 0;
    io->play_short_runs = 0;
    platform_spin_unlock(&io->processing_lock);
    platform_spin_lock(&io->selection_lock);
    io->spk.running = true;
    platform_spin_unlock(&io->selection_lock);
    io->reinit_flags |= AUDIO_IO_REINIT_PLAYOUT_STARTED;
}

// Selects by name or GUID: empty means off ("[null]"), "[unset]" changes nothing, "default"
// follows the system default. The same running device is left alone.
void ioSelect(audio_io* io, bool playout, const char* wanted_in, bool by_guid, bool retry)
{
    audio_io_side* side = playout ? &io->spk : &io->mic;
    const char* wanted = (!wanted_in || !*wanted_in) ? IO_NULL_DEVICE : wanted_in;
    if (std::strcmp(wanted, IO_UNSET_DEVICE) == 0) {
        return;
    }
    if (playout) {
        audio_io_log_spk("set_playback_device %s\n", wanted);
    }
    bool same = std::strcmp(wanted, side->current) == 0 && by_guid == side->current_by_guid;
    if (!retry && side->running && same && !(ioIsDefault(wanted) && side->default_changed)) {
        return;
    }
    if (side->running) {
        if (playout) {
            if (by_guid) {
                audio_io_log_spk("Stop playback device [guid]\n");
            } else {
                audio_io_log_spk("Stop playback device [%s->%s]\n", side->current, wanted);
            }
            ioStopPlayback(io);
        } else {
            if (by_guid) {
                audio_io_log_mic("Stop capture device [guid]\n");
            } else {
                audio_io_log_mic("Stop capture device [%s->%s]\n", side->current, wanted);
            }
            ioStopCapture(io);
        }
    }
    ioCopyName(side->current, wanted);
    side->current_by_guid = by_guid;
    side->follow_default = ioIsDefault(wanted);
    side->default_changed = false;
    if (std::strcmp(wanted, IO_NULL_DEVICE) == 0) {
        side->tried = false;
        ioCopyName(side->state, "Stopped");
        if (playout) {
            audio_io_log_spk("Playback device set to [null]\n");
        } else {
            audio_io_log_mic("Capture device set to [null]\n");
        }
        return;
    }
    side->tried = true;
    int index = side->follow_default ? 0 : ioFindDevice(io, playout, wanted, by_guid);
    if (side->follow_default &&
        (playout ? ioDevice(io)->PlayoutDevices() : ioDevice(io)->RecordingDevices()) <= 0) {
        index = -1;
    }
    if (index < 0) {
        if (playout) {
            audio_io_log_spk("could not find playback device %s\n", wanted);
            ioPlaybackFailed(io, "Device not found", 1);
        } else {
            audio_io_log_mic("could not find capture device %s\n", wanted);
            ioCaptureFailed(io, "Device not found", 1);
        }
        return;
    }
    if (playout) {
        ioOpenPlayback(io, index);
    } else {
        ioOpenCapture(io, index);
    }
}

// One side's share of a device-thread round: a pending request, the default, or a retry.
void ioMaintainSide(audio_io* io, bool playout)
{
    audio_io_side* side = playout ? &io->spk : &io->mic;
    char wanted[AUDIO_IO_NAME_SIZE];
    platform_spin_lock(&io->selection_lock);
    bool pending = side->pending;
    bool by_guid = side->by_guid;
    ioCopyName(wanted, side->requested);
    side->pending = false;
    bool muted = io->muted;
    platform_spin_unlock(&io->selection_lock);

    if (pending) {
        if (playout) {
            audio_io_log_spk("webrtc_audio_io: pending playout %s %d\n", wanted, by_guid ? 1 : 0);
        } else {
            audio_io_log_mic("webrtc_audio_io: pending capture %s %d\n", wanted, by_guid ? 1 : 0);
        }
        ioSelect(io, playout, wanted, by_guid, false);
    } else if (side->follow_default && (side->default_changed || !side->running)) {
        ioSelect(io, playout, IO_DEFAULT_DEVICE, false, true);
    } else if (!side->running && side->tried && (playout || !muted)) {
        if (playout) {
            audio_io_log_spk("retry speaker init\n");
        } else {
            audio_io_log_mic("retry mic init\n");
        }
        char current[AUDIO_IO_NAME_SIZE];
        ioCopyName(current, side->current);
        ioSelect(io, playout, current, side->current_by_guid, true);
    }
}

// A side that delivered nothing for more than 5 s is stopped (and reopened next round).
void ioCheckStall(audio_io* io, bool playout)
{
    audio_io_side* side = playout ? &io->spk : &io->mic;
    const media_diagnostic_message_type type =
        playout ? MEDIA_DIAGNOSTIC_MESSAGE_TYPE_SPEAKER_STOPPED
                : MEDIA_DIAGNOSTIC_MESSAGE_TYPE_MICROPHONE_STOPPED;
    if (side->diagnostic_raised && side->blocks_since_restart > 10) {
        ioDiagnostic(io, type, 0, 0, 0);
        side->diagnostic_raised = false;
    }
    if (!side->running) {
        return;
    }
    uint64_t now = ioNowUs(io);
    uint64_t last = side->last_samples_us;
    if (now <= last || now - last <= IO_STALL_US) {
        return;
    }
    side->restarts++;
    int since = static_cast<int>(now - last);
    if (playout) {
        audio_io_log_spk("restart speaker; last samples %d us; %u since restart\n", since,
                         side->blocks_since_restart.load());
        ioStopPlayback(io);
    } else {
        audio_io_log_mic("restart microphone; last samples %d us; %u since restart\n", since,
                         side->blocks_since_restart.load());
        ioStopCapture(io);
    }
    side->blocks_since_restart = 0;
    ioDiagnostic(io, type, 3, side->restarts, IO_DIAGNOSTIC_HOLD_MS);
    side->diagnostic_raised = io->diagnostics_enabled;
}

void ioReadMicVolume(audio_io* io)
{
    if (!io->mic.running || !io->mic_volume_range_known) {
        return;
    }
    uint32_t volume = 0;
    bool muted = false;
    bool ok = ioDevice(io)->MicrophoneVolume(volume) == 0;
    ok = ioDevice(io)->MicrophoneMute(muted) == 0 && ok;
    platform_spin_lock(&io->selection_lock);
    if (ok) {
        io->mic_volume = static_cast<float>(volume) / static_cast<float>(io->mic_volume_max);
        io->mic_muted_read = muted;
    }
    io->mic_volume_known = ok;
    platform_spin_unlock(&io->selection_lock);
}

void ioStatusRound(audio_io* io)
{
    if (io->fifos[0]) {
        float concealed = audio_reync_fifo_get_concealed_fraction(io->fifos[0]);
        unsigned thousandths = static_cast<unsigned>(concealed * 1000.0f);
        io->concealed_high_rounds = thousandths >= 990 ? io->concealed_high_rounds + 1 : 0;
        ioDiagnostic(io, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_AUDIO_STOPPED,
                     io->concealed_high_rounds > 4 ? 2 : 0, thousandths, IO_DIAGNOSTIC_MS);
        unsigned loss = thousandths < 100 ? 0 : thousandths < 200 ? 1 : thousandths < 400 ? 2 : 3;
        ioDiagnostic(io, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_AUDIO_LOSS, loss, thousandths,
                     IO_DIAGNOSTIC_MS);
    }
    if (io->spk.running) {
        bool muted = false;
        uint32_t volume = 0;
        uint32_t max = 0;
        if (ioDevice(io)->SpeakerMute(muted) == 0) {
            io->spk_muted = muted;
        }
        if (ioDevice(io)->SpeakerVolume(volume) == 0 && ioDevice(io)->MaxSpeakerVolume(max) == 0) {
            io->spk_volume = volume;
            io->spk_volume_max = max;
        }
        if (io->spk_muted) {
            ioDiagnostic(io, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_SPEAKER_MUTED, 2, 1, IO_DIAGNOSTIC_MS);
        }
        if (max > 0 && static_cast<float>(volume) / static_cast<float>(max) < 0.1f) {
            ioDiagnostic(io, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_SPEAKER_LOW_VOLUME, 2, volume,
                         IO_DIAGNOSTIC_MS);
        }
    }
    char text[ZV_MEDIA_DEBUG_SLOT_TEXT_SIZE];
    audio_io_get_status_text(io, text, sizeof text);
    // The playout callback counts into these statistics under the processing lock; the status
    // text may also be asked for on another thread.
    char playout[AUDIO_IO_FIFO_TEXT_SIZE];
    platform_spin_lock(&io->processing_lock);
    std::memcpy(playout, io->playout_fifo_text, sizeof playout);
    io->playout_fifo_text[0] = 0;
    for (int i = 0; i < MAX_AUDIO_INPUTS; ++i) {
        if (io->fifos[i]) {
            audio_resync_fifo_stats_reset(io->fifos[i], false);
        }
    }
    platform_spin_unlock(&io->processing_lock);
    if (playout[0] && io->spk.running) {
        zv_printf("audio_io playout %s\n", playout);
    }
}

void ioDeviceThread(void* arg)
{
    auto* io = static_cast<audio_io*>(arg);
    platform_thread_set_name("audio_io_webrtc_device_thread");
    io->attempts++;
    audio_io_log("webrtc_audio_io_attempt_device_create [attempt %d %d TO %d]\n",
                 static_cast<int>(io->attempts), static_cast<int>(io->rounds),
                 static_cast<int>(IO_BRINGUP_WAIT_MS));
    auto* device = new AudioDevicePulse();
    device->AttachAudioBuffer(io->buffer);
    int rc = device->Init();
    if (rc != 0) {
        audio_io_log("webrtc_audio_io_attempt_device_create: device init err %d\n", rc);
        delete device;
        io->device_released = true;
        platform_semaphore_post(io->bringup_done);
        io->thread_running = false; // the last touch of io
        return;
    }
    rc = device->SetAGC(true);
    if (rc != 0) {
        audio_io_log("webrtc_audio_io_attempt_device_create: SetAGC err %d\n", rc);
    }
    io->refresh_defaults = true;
    io->reinit_flags |= AUDIO_IO_REINIT_DEVICE_CREATED;
    io->device_released = false;
    io->device.store(device, std::memory_order_release);
    audio_io_log("webrtc_audio_io_attempt_device_create: OK; device=%p\n",
                 static_cast<void*>(device));
    platform_semaphore_post(io->bringup_done);

    while (!io->stop) {
        io->rounds++;
        if (io->refresh_defaults) {
            ioRefreshDefaults(io);
            io->refresh_defaults = false;
        }
        if (io->mic.running && !io->mic_volume_range_known) {
            ioReadMicVolumeRange(io);
        }
        if (io->rounds % 8 == 0) {
            ioStatusRound(io);
        }
        ioCheckStall(io, false);
        ioCheckStall(io, true);
        if (io->stereo_changed) {
            io->stereo_changed = false;
            audio_io_log("reinit devices - stop");
            ioStopCapture(io);
            ioStopPlayback(io);
        }
        ioMaintainSide(io, false);
        ioMaintainSide(io, true);
        ioReadMicVolume(io);
        platform_semaphore_timed_wait(io->wake, IO_ROUND_MS);
        // Every round looks at the defaults: a changed default is followed at once.
        io->refresh_defaults = true;
    }

    audio_io_log("destroy device thread");
    if (device->Playing()) {
        device->StopPlayout();
    }
    if (device->Recording()) {
        device->StopRecording();
    }
    io->device = nullptr;
    delete device;
    audio_io_log("device thread exiting");
    io->device_released = true;
    io->thread_running = false; // the last touch of io
}

// Starts the device thread and waits for its report; one bring-up at a time.
void ioBringUp(audio_io* io)
{
    if (!platform_spin_try_lock(&io->selection_lock)) {
        audio_io_log("webrtc_audio_io_create_device return-locked\n");
        return;
    }
    if (io->thread_running || io->device) {
        platform_spin_unlock(&io->selection_lock);
        return;
    }
    io->thread_running = true;
    platform_spin_unlock(&io->selection_lock);
    if (!zv_native_thread_start(ioDeviceThread, io)) {
        io->thread_running = false;
        return;
    }
    platform_semaphore_timed_wait(io->bringup_done, IO_BRINGUP_WAIT_MS);
    audio_io_log("webrtc_audio_io_attempt_device_create: %p\n", static_cast<void*>(ioDevice(io)));
    ioDiagnostic(io, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_AUDIO_DEVICE_FAILED, io->device ? 0 : 3,
                 io->device ? 4 : 3, IO_DIAGNOSTIC_MS);
}

void ioRequest(audio_io* io, bool playout, const char* name, bool by_guid)
{
    audio_io_side* side = playout ? &io->spk : &io->mic;
    platform_spin_lock(&io->selection_lock);
    ioCopyName(side->requested, name);
    side->pending = true;
    side->by_guid = by_guid;
    platform_spin_unlock(&io->selection_lock);
    if (io->wake) {
        platform_semaphore_post(io->wake);
    }
}

void ioCheck(audio_io* io)
{
    zv_media_marker_check(&io->marker, "audio_io");
}

int ioAppend(char* buffer, int size, int used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

int ioAppend(char* buffer, int size, int used, const char* format, ...)
{
    if (used >= size - 1) {
        return used;
    }
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer + used, static_cast<size_t>(size - used), format, args);
    va_end(args);
    return n < 0 ? used : std::min(size - 1, used + n);
}

} // namespace

void audio_io_log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ioLogTo(ioAudioLog, format, args);
    va_end(args);
}

void audio_io_log_mic(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ioLogTo(ioMicLog, format, args);
    va_end(args);
}

void audio_io_log_spk(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ioLogTo(ioSpkLog, format, args);
    va_end(args);
}

audio_io* audio_io_create(media_environment* env, audio_io_callback_fn callback, void* user)
{
    ensure_media_environment(&env);
    ioMakeLogs(env);
    void* block = media_block_alloc(env->default_block_allocator, sizeof(audio_io));
    if (!block) {
        return nullptr;
    }
    std::memset(block, 0, sizeof(audio_io));
    auto* io = new (block) audio_io();
    zv_media_marker_init(&io->marker);
    io->env = env;
    io->clock = env->clock;
    io->callback = callback;
    io->user = user;
    io->recording_rate = io->playback_rate = AUDIO_IO_DEVICE_RATE;
    io->recording_channels = io->playback_channels = 1;
    io->aec_device_rate = AUDIO_IO_DEVICE_RATE;
    int rate = 32000;
    zv_configfile_get_int_parameter("audio_io_sample_rate", &rate);
    io->processing_rate = (rate == 16000 || rate == 48000) ? static_cast<uint32_t>(rate) : 32000;
    io->stereo_devices = true;
    io->aec_on = io->ns_on = io->agc_on = true;
    io->hpf_on = true;
    zv_configfile_get_bool_parameter("mic_high_pass_filter", &io->hpf_on);
    io->ns_policy = 1;
    io->agc_target_level = 6;
    io->aec_skewmode = io->aec_metricsmode = io->aec_delay_correction = true;
    zv_configfile_get_int_parameter("aec_delay", &io->aec_delay_ms);
    zv_configfile_get_int_parameter("pan", &io->pan);
    io->mic_fixed_gain_db = -5.0f;
    io->mic_fixed_gain = std::pow(10.0f, io->mic_fixed_gain_db / 20.0f);
    io->speaker_gain = 6.0f;
    io->speaker_gain_on = true;
    io->level_current = io->level_smoothed = io->level_peak = io->level_floor = -44.0f;
    io->mic_volume_max = 100;
    io->mic_level = 50;
    ioCopyName(io->mic.current, IO_UNSET_DEVICE);
    ioCopyName(io->spk.current, IO_UNSET_DEVICE);
    ioCopyName(io->mic.state, "Stopped");
    ioCopyName(io->spk.state, "Stopped");
    audio_volume_init(&io->meter_raw, "raw");
    audio_volume_init(&io->meter_pre_agc, "pre_agc");
    audio_volume_init(&io->meter_post_agc, "post_agc");
    io->device_released = true;

    for (int i = 0; i < MAX_AUDIO_INPUTS; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "webrtcio_input_%d", i);
        io->fifos[i] = audio_resync_fifo_create(env, io->processing_rate, name);
        audio_resync_fifo_set_clip_limiting(io->fifos[i], true, 32767.0f);
    }
    audio_output_init(&io->ao, io);
    io->spk_resampler = audioframe_resampler_create(env, "webrtc spk resampler");
    io->de = delay_estimator_create(env->default_block_allocator);
    io->wake = platform_semaphore_create(0);
    io->bringup_done = platform_semaphore_create(0);

    io->buffer = new AudioDeviceBuffer();
    io->transport = new my_audiotransport(io);
    ZV_AUDIO_ASSERT(io->buffer->InitPlayout() == 0, "InitPlayout");
    ZV_AUDIO_ASSERT(io->buffer->InitRecording() == 0, "InitRecording");
    ZV_AUDIO_ASSERT(io->buffer->SetRecordingSampleRate(io->recording_rate) == 0,
                    "SetRecordingSampleRate");
    ZV_AUDIO_ASSERT(io->buffer->SetPlayoutSampleRate(io->playback_rate) == 0,
                    "SetPlayoutSampleRate");
    ZV_AUDIO_ASSERT(io->buffer->SetRecordingChannels(io->recording_channels) == 0,
                    "SetRecordingChannels");
    ZV_AUDIO_ASSERT(io->buffer->SetPlayoutChannels(io->playback_channels) == 0,
                    "SetPlayoutChannels");
    ZV_AUDIO_ASSERT(io->buffer->RegisterAudioCallback(io->transport) == 0, "RegisterAudioCallback");
    ioBringUp(io);
    return io;
}

void audio_io_destroy(audio_io* io)
{
    if (!io) {
        return;
    }
    ioCheck(io);
    io->stop = true;
    platform_semaphore_post(io->wake);
    // The device goes first (its streams call into io); then the thread must be gone before the
    // block is freed, however long it takes past the usual second.
    for (int i = 0; i < 100 && !io->device_released; ++i) {
        zv_sleep(10);
    }
    while (io->thread_running) {
        zv_sleep(10);
    }
    platform_spin_lock(&io->processing_lock);
    audio_io_free_audio_processing(io);
    platform_spin_unlock(&io->processing_lock);
    for (int i = 0; i < MAX_AUDIO_INPUTS; ++i) {
        audio_resync_fifo_destroy(io->fifos[i]);
    }
    ZV_AUDIO_ASSERT(!audio_output_connected_to(&io->ao), "output still connected");
    audio_output_destroy(&io->ao);
    audioframe_resampler_destroy(io->spk_resampler);
    delete io->transport;
    delete io->buffer;
    delay_estimator_destroy(io->de);
    platform_semaphore_destroy(io->wake);
    platform_semaphore_destroy(io->bringup_done);
    zv_media_marker_destroy(&io->marker, "audio_io");
    media_block_allocator* allocator = io->env->default_block_allocator;
    io->~audio_io();
    media_block_free(allocator, io);
}

audio_input* audio_io_get_input(audio_io* io, int index)
{
    ZV_AUDIO_ASSERT((index >= 0) && (index < MAX_AUDIO_INPUTS),
                    "(index>=0)&&(index<MAX_AUDIO_INPUTS)");
    return audio_resync_fifo_get_input(io->fifos[index]);
}

audio_output* audio_io_get_output(audio_io* io)
{
    return &io->ao;
}

int audio_io_enumerate_devices(audio_io* io, audio_device_t* devices, int max)
{
    AudioDevicePulse* device = io->device;
    if (!device) {
        ioDiagnostic(io, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_SPEAKER, 3, 0, IO_DIAGNOSTIC_MS);
        ioDiagnostic(io, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NO_MICROPHONE, 3, 0, IO_DIAGNOSTIC_MS);
        return 0;
    }
    int play = device->PlayoutDevices();
    int record = device->RecordingDevices();
    audio_io_log("enumerate devices %d play %d record\n", play, record);
    if (max == 0) {
        return play + record;
    }
    int written = 0;
    for (int side = 0; side < 2; ++side) {
        const bool playout = side == 0;
        const int count = playout ? play : record;
        for (int i = 0; i < count && written < max; ++i) {
            audio_device_t* d = &devices[written];
            std::memset(d, 0, sizeof *d);
            int rc = playout
                         ? device->PlayoutDeviceName(static_cast<uint16_t>(i), d->name, d->guid)
                         : device->RecordingDeviceName(static_cast<uint16_t>(i), d->name, d->guid);
            if (rc != 0) {
                continue;
            }
            d->rate = 16000;
            d->playback = playout;
            d->capture = !playout;
            d->is_default = i == 0;
            written++;
        }
    }
    return written;
}

void audio_io_set_muted(audio_io* io, bool muted)
{
    AudioDevicePulse* device = io->device;
    if (device && device->SetMicrophoneMute(muted) == 0) {
        platform_spin_lock(&io->selection_lock);
        io->muted = muted;
        platform_spin_unlock(&io->selection_lock);
    } else if (!device) {
        io->muted = muted;
    }
    platform_semaphore_post(io->wake);
    // The capture callback sets the echo status under the processing lock.
    platform_spin_lock(&io->processing_lock);
    const bool echo = io->echo_status != 0;
    platform_spin_unlock(&io->processing_lock);
    if (!muted && echo) {
        zv_printf("webrtc_audio_io_wrapper: might be echo when unmuted; reiniting AEC");
        io->reinit_flags |= AUDIO_IO_REINIT_UNMUTE_ECHO;
    }
}

void audio_io_set_effects(audio_io* io, bool aec, bool ns, bool agc, bool)
{
    // The sound server's callbacks read the switches under the processing lock, once per block.
    platform_spin_lock(&io->processing_lock);
    if (aec && !io->aec_on) {
        io->reinit_flags |= AUDIO_IO_REINIT_AEC_ON;
    }
    io->aec_on = aec;
    io->ns_on = ns;
    io->agc_on = agc;
    platform_spin_unlock(&io->processing_lock);
    if (AudioDevicePulse* device = ioDevice(io)) {
        device->SetAGC(agc);
    }
}

void audio_io_set_test_effects(audio_io* io, bool speaker_gain, bool b)
{
    io->speaker_gain_on = speaker_gain;
    io->test_effect_b = b;
}

void audio_io_set_diagnostics_enabled(audio_io* io, bool enabled, uint64_t object_id)
{
    io->diagnostics_enabled = enabled;
    io->diagnostics_object_id = object_id;
}

void audio_io_set_ecan_delay_adjust(audio_io* io, int ms)
{
    io->aec_delay_ms = ms;
}

void audio_io_set_pan(audio_io* io, int pan)
{
    io->pan = pan;
}

void audio_io_set_write_audio_output(audio_io* io, bool enabled, const char* path_prefix)
{
    io->write_audio_output = enabled;
    ioCopyName(io->write_prefix, path_prefix);
}

void audio_io_set_microphone_volume(audio_io* io, float value)
{
    AudioDevicePulse* device = io->device;
    if (!device || !io->mic.running || !io->mic_volume_range_known) {
        return;
    }
    value = std::max(0.0f, std::min(1.0f, value));
    device->SetMicrophoneVolume(
        static_cast<uint32_t>(static_cast<float>(io->mic_volume_max) * value));
}

bool audio_io_get_microphone_volume_and_mute(audio_io* io, float* volume, bool* muted)
{
    platform_spin_lock(&io->selection_lock);
    bool known = io->mic_volume_known;
    if (known) {
        *volume = io->mic_volume;
        *muted = io->mic_muted_read;
    }
    platform_spin_unlock(&io->selection_lock);
    return known;
}

void audio_io_get_mic_level(audio_io* io, float* level, float* peak, float* floor)
{
    // The capture path moves the meters on under the processing lock.
    platform_spin_lock(&io->processing_lock);
    *level = io->level_smoothed;
    *peak = io->level_peak;
    *floor = io->level_floor;
    platform_spin_unlock(&io->processing_lock);
}

void audio_io_set_capture_device(audio_io* io, const char* name)
{
    ioRequest(io, false, name, false);
}

void audio_io_set_capture_device_by_guid(audio_io* io, const char* guid)
{
    ioRequest(io, false, guid, true);
}

void audio_io_set_playback_device(audio_io* io, const char* name)
{
    ioRequest(io, true, name, false);
}

void audio_io_set_playback_device_by_guid(audio_io* io, const char* guid)
{
    ioRequest(io, true, guid, true);
}

void audio_io_set_test_parameters(audio_io* io, unsigned period)
{
    for (int i = 0; i < MAX_AUDIO_INPUTS; ++i) {
        audio_resync_fifo_set_test_parameters(io->fifos[i], period);
    }
}

void audio_io_set_cpu_tradeoff(audio_io* io, int tradeoff)
{
    if (tradeoff == io->cpu_tradeoff) {
        return;
    }
    // Read when the callbacks make the processing objects again, under the processing lock.
    platform_spin_lock(&io->processing_lock);
    io->cpu_tradeoff = tradeoff;
    platform_spin_unlock(&io->processing_lock);
    io->reinit_flags |= AUDIO_IO_REINIT_CPU_TRADEOFF;
    bool stereo = tradeoff >= 0;
    if (stereo != io->stereo_devices) {
        io->stereo_devices = stereo;
        io->stereo_changed = true;
        platform_semaphore_post(io->wake);
    }
}

void audio_io_test(audio_io* io)
{
    platform_spin_lock(&io->processing_lock);
    delay_estimator_test(io->de);
    platform_spin_unlock(&io->processing_lock);
}

void audio_io_periodic_run(audio_io* io)
{
    if (!io->device) {
        ioBringUp(io);
    }
}

int audio_io_get_status_text(audio_io* io, char* buffer, int size)
{
    if (!buffer || size <= 0) {
        return 0;
    }
    buffer[0] = '\0';
    int n = 0;
    n = ioAppend(buffer, size, n, "AUD: using WAVE I/O %d ISR: %d CNT: %u/%u ster %d\n", 0, 0,
                 io->mic.frames.load(), io->spk.frames.load(), io->stereo_devices ? 1 : 0);
    n = ioAppend(buffer, size, n, "AUD: dev %p enum %u/%u/%u \n", static_cast<void*>(ioDevice(io)),
                 io->attempts, io->rounds, io->mic.restarts + io->spk.restarts);
    zv_media_debug(ZV_MEDIA_DEBUG_SLOT_AUDIO_IO, buffer);
    zv_media_debug(ZV_MEDIA_DEBUG_SLOT_WEBRTC, buffer);
    // From here on the text reads what the sound server's callbacks write under the processing
    // lock: the speaker gain, the resync buffers' statistics, the meters and the AEC state.
    platform_spin_lock(&io->processing_lock);
    int spk_start = n;
    n = ioAppend(buffer, size, n, "SPK: cfg %s (G %d R %d)\n", io->spk.current,
                 io->spk.current_by_guid ? 1 : 0, static_cast<int>(io->spk.restarts));
    n = ioAppend(buffer, size, n, "SPK: def %s\n", io->spk.default_name);
    n = ioAppend(buffer, size, n, "SPK: sel %s\n", io->spk.state);
    n = ioAppend(buffer, size, n, "SPK: sample rate %d channels %d pan %d gain %f\n",
                 static_cast<int>(io->playback_rate), static_cast<int>(io->playback_channels),
                 io->pan, static_cast<double>(io->speaker_gain));
    n = ioAppend(buffer, size, n, "SPK: frames %d / %d dropped_lock %d\n",
                 static_cast<int>(io->spk.frames.load()),
                 static_cast<int>(io->spk.blocks_since_restart.load()),
                 static_cast<int>(io->spk.dropped_lock.load()));
    float lost = io->fifos[0] ? audio_reync_fifo_get_concealed_fraction(io->fifos[0]) : 0.0f;
    n = ioAppend(buffer, size, n, "SPK: lostframes %f\n", static_cast<double>(lost));
    for (int i = 0; i < MAX_AUDIO_INPUTS; ++i) {
        if (io->fifos[i] && n < size - 1) {
            int start = n;
            // The fill's lowest, average and highest since the last status text.
            audio_resync_fifo_get_stats(io->fifos[i]);
            n += audio_resync_fifo_get_stats_string(io->fifos[i], buffer + n, size - n);
            n = std::min(n, size - 1);
            if (i == 0) {
                // With the device's total delay (playout and capture), which the echo
                // canceller is given.
                std::snprintf(io->playout_fifo_text, sizeof io->playout_fifo_text,
                              "%.*stotal delay %.0f ms", n - start, buffer + start,
                              static_cast<double>(io->total_delay_smoothed));
            }
        }
    }
    n = ioAppend(buffer, size, n, "SPK: muted %d\n", io->spk_muted ? 1 : 0);
    n = ioAppend(buffer, size, n, "SPK: vol %d / %d = %f\n", static_cast<int>(io->spk_volume),
                 static_cast<int>(io->spk_volume_max),
                 io->spk_volume_max ? static_cast<double>(io->spk_volume) / io->spk_volume_max
                                    : 0.0);
    n = ioAppend(buffer, size, n, "MIC: cfg %s (G %d R %d)\n", io->mic.current,
                 io->mic.current_by_guid ? 1 : 0, static_cast<int>(io->mic.restarts));
    n = ioAppend(buffer, size, n, "MIC: def %s\n", io->mic.default_name);
    n = ioAppend(buffer, size, n, "MIC: sel %s\n", io->mic.state);
    n = ioAppend(buffer, size, n, "MIC: sample rate %d channels %d\n",
                 static_cast<int>(io->recording_rate), static_cast<int>(io->recording_channels));
    n = ioAppend(buffer, size, n, "MIC: frames %u / %u dropped_lock %d\n", io->mic.frames.load(),
                 io->mic.blocks_since_restart.load(),
                 static_cast<int>(io->mic.dropped_lock.load()));
    n = ioAppend(buffer, size, n, "MIC: output samples dropped %d\n",
                 static_cast<int>(io->output_samples_dropped.load()));
    n = ioAppend(buffer, size, n, "MIC: vol raw %d pre AGC %d post %d\n",
                 static_cast<int>(io->meter_raw.last_rms),
                 static_cast<int>(io->meter_pre_agc.last_rms),
                 static_cast<int>(io->meter_post_agc.last_rms));
    n = ioAppend(buffer, size, n, "MIC: measured level curr=%d peak=%d\n",
                 static_cast<int>(io->level_smoothed), static_cast<int>(io->level_peak));
    n = ioAppend(buffer, size, n, "MIC: fixed gain %f dB\n",
                 static_cast<double>(io->mic_fixed_gain_db));
    n = ioAppend(buffer, size, n, "MIC: muted %d\n", io->muted ? 1 : 0);
    n = ioAppend(buffer, size, n, "MIC: vol %f\n", static_cast<double>(io->mic_volume));
    n = ioAppend(buffer, size, n, "AEC: enabled %d\n", io->aec_on ? 1 : 0);
    n = ioAppend(buffer, size, n, "AEC: strong %d\n", io->aec_strong ? 1 : 0);
    n = ioAppend(buffer, size, n, "AEC: skewmode %d\n", io->aec_skewmode ? 1 : 0);
    n = ioAppend(buffer, size, n, "AEC: metricsmode %d\n", io->aec_metricsmode ? 1 : 0);
    n = ioAppend(buffer, size, n, "AEC: totaldelayMs %f extra %f debug %d\n",
                 static_cast<double>(io->total_delay_smoothed),
                 static_cast<double>(io->extra_echo_delay_ms), io->aec_delay_ms);
    n = ioAppend(buffer, size, n, "AEC: micf %d spkf %d delta %d\n",
                 static_cast<int>(io->mic.frames.load()), static_cast<int>(io->spk.frames.load()),
                 static_cast<int>(io->mic.frames.load()) - static_cast<int>(io->spk.frames.load()));
    n = ioAppend(buffer, size, n, "AEC: mightBeEcho %d\n", io->echo_status);
    AecMetrics m{};
    int median = 0, stddev = 0;
    float poor = 0.0f;
    if (io->aec) {
        WebRtcAec_GetMetrics(io->aec, &m);
        WebRtcAec_GetDelayMetrics(io->aec, &median, &stddev, &poor);
    }
    const AecLevel* levels[4] = {&m.rerl, &m.erl, &m.erle, &m.aNlp};
    const char* names[4] = {"rerl", "erl", "erle", "aNlp"};
    for (int i = 0; i < 4; ++i) {
        n = ioAppend(buffer, size, n, "AEC: %s %d/%d/%d/%d\n", names[i], levels[i]->instant,
                     levels[i]->average, levels[i]->max, levels[i]->min);
    }
    n = ioAppend(buffer, size, n, "AEC: delay %d %d FP %f\n", median, stddev,
                 static_cast<double>(poor));
    if (io->de && n < size - 1) {
        n += delay_estimator_get_debug_string(io->de, buffer + n, size - n);
    }
    zv_media_debug(ZV_MEDIA_DEBUG_SLOT_ECHO_CANCELLATION, buffer + spk_start);
    int ns_start = n;
    float speech = io->ns ? WebRtcNs_prior_speech_probability(io->ns) : 0.0f;
    n = ioAppend(buffer, size, n, "NS: policy %d speech prob %f\n", io->ns_policy,
                 static_cast<double>(speech));
    n = ioAppend(buffer, size, n, "AGC: target level %d\n", io->agc_target_level);
    platform_spin_unlock(&io->processing_lock);
    zv_media_debug(ZV_MEDIA_DEBUG_SLOT_NOISE_SUPPRESSION, buffer + ns_start);
    return n;
}

void* audio_grab_create(media_environment*)
{
    return nullptr;
}

void audio_grab_destroy(void*) {}

audio_output* audio_grab_get_output(void*)
{
    return nullptr;
}
