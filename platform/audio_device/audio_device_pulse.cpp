#include "platform/audio_device/audio_device_pulse.h"

#include "platform/audio_device/audio_device_buffer.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// What the server-list callbacks fill in.
struct PulseListQuery
{
    pa_threaded_mainloop* loop;
    std::string defaultSink;
    std::string defaultSource;
    std::vector<AudioDevicePulse::DeviceEntry> entries;
};

// What the single-device callbacks fill in.
struct PulseDeviceQuery
{
    pa_threaded_mainloop* loop;
    bool found = false;
    bool muted = false;
    uint32_t volume = 0;
    uint8_t channels = 0;
};

void pulseSignal(pa_threaded_mainloop* loop)
{
    pa_threaded_mainloop_signal(loop, 0);
}

void pulseContextState(pa_context*, void* user)
{
    pulseSignal(static_cast<pa_threaded_mainloop*>(user));
}

void pulseStreamState(pa_stream*, void* user)
{
    pulseSignal(static_cast<pa_threaded_mainloop*>(user));
}

void pulseServerInfo(pa_context*, const pa_server_info* info, void* user)
{
    auto* q = static_cast<PulseListQuery*>(user);
    if (info) {
        q->defaultSink = info->default_sink_name ? info->default_sink_name : "";
        q->defaultSource = info->default_source_name ? info->default_source_name : "";
    }
    pulseSignal(q->loop);
}

template <typename Info> void pulseListEntry(const Info* info, int eol, void* user)
{
    auto* q = static_cast<PulseListQuery*>(user);
    if (eol == 0 && info) {
        q->entries.push_back({info->name ? info->name : "",
                              info->description ? info->description : "", info->sample_spec.rate});
    }
    if (eol != 0) {
        pulseSignal(q->loop);
    }
}

void pulseSinkEntry(pa_context*, const pa_sink_info* info, int eol, void* user)
{
    pulseListEntry(info, eol, user);
}

void pulseSourceEntry(pa_context*, const pa_source_info* info, int eol, void* user)
{
    pulseListEntry(info, eol, user);
}

template <typename Info> void pulseDeviceEntry(const Info* info, int eol, void* user)
{
    auto* q = static_cast<PulseDeviceQuery*>(user);
    if (eol == 0 && info) {
        q->found = true;
        q->muted = info->mute != 0;
        q->volume = pa_cvolume_avg(&info->volume);
        q->channels = info->volume.channels;
    }
    if (eol != 0) {
        pulseSignal(q->loop);
    }
}

void pulseSinkDevice(pa_context*, const pa_sink_info* info, int eol, void* user)
{
    pulseDeviceEntry(info, eol, user);
}

void pulseSourceDevice(pa_context*, const pa_source_info* info, int eol, void* user)
{
    pulseDeviceEntry(info, eol, user);
}

void pulseSuccess(pa_context*, int, void* user)
{
    pulseSignal(static_cast<pa_threaded_mainloop*>(user));
}

// Waits, with the loop locked, until the operation is done; false when it could not start.
bool pulseWait(pa_threaded_mainloop* loop, pa_operation* op)
{
    if (!op) {
        return false;
    }
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(loop);
    }
    pa_operation_unref(op);
    return true;
}

size_t pulseBlockFrames(uint32_t rate)
{
    return rate / 100;
}

} // namespace

AudioDevicePulse::AudioDevicePulse() = default;

AudioDevicePulse::~AudioDevicePulse()
{
    StopPlayout();
    StopRecording();
    if (m_loop) {
        pa_threaded_mainloop_stop(m_loop);
    }
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_loop) {
        pa_threaded_mainloop_free(m_loop);
    }
}

void AudioDevicePulse::AttachAudioBuffer(AudioDeviceBuffer* buffer)
{
    m_buffer = buffer;
}

int32_t AudioDevicePulse::Init()
{
    if (m_context) {
        return 0;
    }
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        return -1;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "zv audio device");
    if (!m_context) {
        return -1;
    }
    pa_context_set_state_callback(m_context, pulseContextState, m_loop);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(m_loop) < 0) {
        pa_context_unref(m_context);
        m_context = nullptr;
        return -1;
    }
    pa_threaded_mainloop_lock(m_loop);
    pa_context_state_t state;
    while ((state = pa_context_get_state(m_context)) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(state)) {
        pa_threaded_mainloop_wait(m_loop);
    }
    pa_threaded_mainloop_unlock(m_loop);
    if (state != PA_CONTEXT_READY) {
        pa_threaded_mainloop_stop(m_loop);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
        return -1;
    }
    return 0;
}

int32_t AudioDevicePulse::SetAGC(bool enable)
{
    m_agc = enable;
    return 0;
}

int16_t AudioDevicePulse::readDeviceList(bool playout)
{
    if (!m_context) {
        return 0;
    }
    PulseListQuery q;
    q.loop = m_loop;
    pa_threaded_mainloop_lock(m_loop);
    bool ok = pulseWait(m_loop, pa_context_get_server_info(m_context, pulseServerInfo, &q));
    ok = ok &&
         pulseWait(m_loop, playout
                               ? pa_context_get_sink_info_list(m_context, pulseSinkEntry, &q)
                               : pa_context_get_source_info_list(m_context, pulseSourceEntry, &q));
    pa_threaded_mainloop_unlock(m_loop);
    if (!ok) {
        return 0;
    }
    // The default device leads the list.
    const std::string& def = playout ? q.defaultSink : q.defaultSource;
    auto it = std::find_if(q.entries.begin(), q.entries.end(),
                           [&def](const DeviceEntry& e) { return e.guid == def; });
    if (it != q.entries.end()) {
        std::rotate(q.entries.begin(), it, it + 1);
    }
    std::lock_guard<std::mutex> hold(m_listMutex);
    (playout ? m_sinks : m_sources) = q.entries;
    return static_cast<int16_t>(std::min<size_t>(q.entries.size(), 0x7fff));
}

int16_t AudioDevicePulse::PlayoutDevices()
{
    return readDeviceList(true);
}

int16_t AudioDevicePulse::RecordingDevices()
{
    return readDeviceList(false);
}

int32_t AudioDevicePulse::deviceName(bool playout, uint16_t index, char* name, char* guid)
{
    std::lock_guard<std::mutex> hold(m_listMutex);
    const std::vector<DeviceEntry>& list = playout ? m_sinks : m_sources;
    if (!name || index >= list.size()) {
        return -1;
    }
    std::snprintf(name, AUDIO_DEVICE_NAME_SIZE, "%s", list[index].name.c_str());
    if (guid) {
        std::snprintf(guid, AUDIO_DEVICE_NAME_SIZE, "%s", list[index].guid.c_str());
    }
    return 0;
}

int32_t AudioDevicePulse::PlayoutDeviceName(uint16_t index, char* name, char* guid)
{
    return deviceName(true, index, name, guid);
}

int32_t AudioDevicePulse::RecordingDeviceName(uint16_t index, char* name, char* guid)
{
    return deviceName(false, index, name, guid);
}

int32_t AudioDevicePulse::selectDevice(bool playout, uint16_t index)
{
    if ((playout ? m_playing : m_recording).load()) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(m_listMutex);
    const std::vector<DeviceEntry>& list = playout ? m_sinks : m_sources;
    if (index >= list.size()) {
        return -1;
    }
    Direction& d = playout ? m_play : m_record;
    d.device = list[index].guid;
    d.deviceRate = list[index].rate;
    d.initialised = false;
    return 0;
}

int32_t AudioDevicePulse::SetPlayoutDevice(uint16_t index)
{
    return selectDevice(true, index);
}

int32_t AudioDevicePulse::SetRecordingDevice(uint16_t index)
{
    return selectDevice(false, index);
}

int32_t AudioDevicePulse::setStereo(bool playout, bool enable)
{
    if ((playout ? m_playing : m_recording).load()) {
        return -1;
    }
    (playout ? m_play : m_record).stereo = enable;
    return 0;
}

int32_t AudioDevicePulse::SetStereoPlayout(bool enable)
{
    return setStereo(true, enable);
}

int32_t AudioDevicePulse::SetStereoRecording(bool enable)
{
    return setStereo(false, enable);
}

int32_t AudioDevicePulse::initStream(bool playout)
{
    Direction& d = playout ? m_play : m_record;
    if (!m_context || !m_buffer || d.device.empty()) {
        return -1;
    }
    if ((playout ? m_playing : m_recording).load()) {
        return 0;
    }
    // The stream runs at the device's own rate, as a sound card does: the buffer's rate is only
    // what its user starts with (the user follows the rate each block comes with), and a rate
    // the device does not have would have the server resample every block.
    const uint32_t wanted =
        playout ? m_buffer->PlayoutSampleRate() : m_buffer->RecordingSampleRate();
    d.rate = d.deviceRate ? d.deviceRate : wanted ? wanted : 48000;
    d.channels = d.stereo ? 2 : 1;
    d.initialised = true;
    return 0;
}

int32_t AudioDevicePulse::InitPlayout()
{
    return initStream(true);
}

int32_t AudioDevicePulse::InitRecording()
{
    return initStream(false);
}

int32_t AudioDevicePulse::startStream(bool playout)
{
    Direction& d = playout ? m_play : m_record;
    std::atomic<bool>& running = playout ? m_playing : m_recording;
    if (running) {
        return 0;
    }
    if (!d.initialised || !m_context) {
        return -1;
    }
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = d.rate;
    spec.channels = static_cast<uint8_t>(d.channels);
    const uint32_t blockBytes =
        static_cast<uint32_t>(pulseBlockFrames(d.rate) * d.channels * sizeof(int16_t));
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.tlength = playout ? 4 * blockBytes : static_cast<uint32_t>(-1);
    attr.minreq = playout ? blockBytes : static_cast<uint32_t>(-1);
    attr.fragsize = playout ? static_cast<uint32_t>(-1) : blockBytes;
    const pa_stream_flags_t flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);

    pa_threaded_mainloop_lock(m_loop);
    pa_stream* stream =
        pa_stream_new(m_context, playout ? "zv playout" : "zv capture", &spec, nullptr);
    if (!stream) {
        pa_threaded_mainloop_unlock(m_loop);
        return -1;
    }
    pa_stream_set_state_callback(stream, pulseStreamState, m_loop);
    d.pending.clear();
    d.stream = stream;
    int rc;
    if (playout) {
        pa_stream_set_write_callback(stream, streamWrite, this);
        rc = pa_stream_connect_playback(stream, d.device.c_str(), &attr, flags, nullptr, nullptr);
    } else {
        pa_stream_set_read_callback(stream, streamRead, this);
        rc = pa_stream_connect_record(stream, d.device.c_str(), &attr, flags);
    }
    pa_stream_state_t state = PA_STREAM_FAILED;
    if (rc == 0) {
        while ((state = pa_stream_get_state(stream)) != PA_STREAM_READY &&
               PA_STREAM_IS_GOOD(state)) {
            pa_threaded_mainloop_wait(m_loop);
        }
    }
    if (state != PA_STREAM_READY) {
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        d.stream = nullptr;
        pa_threaded_mainloop_unlock(m_loop);
        return -1;
    }
    running = true;
    pa_threaded_mainloop_unlock(m_loop);
    return 0;
}

int32_t AudioDevicePulse::StartPlayout()
{
    return startStream(true);
}

int32_t AudioDevicePulse::StartRecording()
{
    return startStream(false);
}

int32_t AudioDevicePulse::stopStream(bool playout)
{
    Direction& d = playout ? m_play : m_record;
    if (!m_loop) {
        return 0;
    }
    pa_threaded_mainloop_lock(m_loop);
    if (d.stream) {
        pa_stream_set_write_callback(d.stream, nullptr, nullptr);
        pa_stream_set_read_callback(d.stream, nullptr, nullptr);
        pa_stream_set_state_callback(d.stream, nullptr, nullptr);
        pa_stream_disconnect(d.stream);
        pa_stream_unref(d.stream);
        d.stream = nullptr;
    }
    d.initialised = false;
    (playout ? m_playing : m_recording) = false;
    pa_threaded_mainloop_unlock(m_loop);
    return 0;
}

int32_t AudioDevicePulse::StopPlayout()
{
    return stopStream(true);
}

int32_t AudioDevicePulse::StopRecording()
{
    return stopStream(false);
}

uint32_t AudioDevicePulse::streamLatencyMs(pa_stream* stream)
{
    pa_usec_t usec = 0;
    int negative = 0;
    if (!stream || pa_stream_get_latency(stream, &usec, &negative) != 0 || negative) {
        return 0;
    }
    return static_cast<uint32_t>(usec / 1000);
}

void AudioDevicePulse::streamWrite(pa_stream* stream, size_t bytes, void* user)
{
    auto* self = static_cast<AudioDevicePulse*>(user);
    Direction& d = self->m_play;
    const size_t frames = pulseBlockFrames(d.rate);
    const size_t blockBytes = frames * d.channels * sizeof(int16_t);
    std::vector<int16_t> block(frames * d.channels);
    // Whole blocks only: the server takes a little more than it asked for.
    for (size_t written = 0; written < bytes; written += blockBytes) {
        self->m_buffer->RequestPlayoutData(block.data(), frames, d.channels, d.rate);
        if (pa_stream_write(stream, block.data(), blockBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            return;
        }
    }
}

void AudioDevicePulse::streamRead(pa_stream* stream, size_t, void* user)
{
    auto* self = static_cast<AudioDevicePulse*>(user);
    Direction& d = self->m_record;
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
        if (bytes == 0) {
            break;
        }
        const size_t samples = bytes / sizeof(int16_t);
        if (data) {
            const auto* s = static_cast<const int16_t*>(data);
            d.pending.insert(d.pending.end(), s, s + samples);
        } else {
            d.pending.insert(d.pending.end(), samples, 0); // a hole in the stream
        }
        pa_stream_drop(stream);
    }
    const size_t frames = pulseBlockFrames(d.rate);
    const size_t blockSamples = frames * d.channels;
    size_t used = 0;
    if (d.pending.size() >= blockSamples) {
        uint32_t delay = self->streamLatencyMs(stream) + self->streamLatencyMs(self->m_play.stream);
        for (; d.pending.size() - used >= blockSamples; used += blockSamples) {
            self->m_buffer->DeliverRecordedData(d.pending.data() + used, frames, d.channels, d.rate,
                                                delay, self->m_micLevel.load());
        }
        d.pending.erase(d.pending.begin(), d.pending.begin() + static_cast<long>(used));
    }
}

bool AudioDevicePulse::queryDevice(bool playout, uint32_t* volume, bool* muted)
{
    const std::string& device = playout ? m_play.device : m_record.device;
    if (!m_context || device.empty()) {
        return false;
    }
    PulseDeviceQuery q;
    q.loop = m_loop;
    pa_threaded_mainloop_lock(m_loop);
    pulseWait(m_loop, playout ? pa_context_get_sink_info_by_name(m_context, device.c_str(),
                                                                 pulseSinkDevice, &q)
                              : pa_context_get_source_info_by_name(m_context, device.c_str(),
                                                                   pulseSourceDevice, &q));
    pa_threaded_mainloop_unlock(m_loop);
    if (q.found && volume) {
        *volume = q.volume;
    }
    if (q.found && muted) {
        *muted = q.muted;
    }
    return q.found;
}

int32_t AudioDevicePulse::SpeakerMute(bool& enabled)
{
    return queryDevice(true, nullptr, &enabled) ? 0 : -1;
}

int32_t AudioDevicePulse::SpeakerVolumeIsAvailable(bool& available)
{
    available = m_context && !m_play.device.empty();
    return 0;
}

int32_t AudioDevicePulse::SpeakerVolume(uint32_t& volume)
{
    return queryDevice(true, &volume, nullptr) ? 0 : -1;
}

int32_t AudioDevicePulse::MaxSpeakerVolume(uint32_t& maxVolume) const
{
    maxVolume = PA_VOLUME_NORM;
    return 0;
}

int32_t AudioDevicePulse::MicrophoneVolumeIsAvailable(bool& available)
{
    available = m_context && !m_record.device.empty();
    return 0;
}

int32_t AudioDevicePulse::MicrophoneVolume(uint32_t& volume)
{
    if (!queryDevice(false, &volume, nullptr)) {
        return -1;
    }
    m_micLevel = volume;
    return 0;
}

int32_t AudioDevicePulse::MaxMicrophoneVolume(uint32_t& maxVolume) const
{
    maxVolume = PA_VOLUME_NORM;
    return 0;
}

int32_t AudioDevicePulse::SetMicrophoneVolume(uint32_t volume)
{
    if (!m_context || m_record.device.empty()) {
        return -1;
    }
    pa_cvolume cv;
    pa_cvolume_set(&cv, static_cast<unsigned>(m_record.stereo ? 2 : 1),
                   std::min<uint32_t>(volume, PA_VOLUME_NORM));
    pa_threaded_mainloop_lock(m_loop);
    bool ok = pulseWait(m_loop, pa_context_set_source_volume_by_name(
                                    m_context, m_record.device.c_str(), &cv, pulseSuccess, m_loop));
    pa_threaded_mainloop_unlock(m_loop);
    return ok ? 0 : -1;
}

int32_t AudioDevicePulse::MicrophoneMute(bool& enabled)
{
    return queryDevice(false, nullptr, &enabled) ? 0 : -1;
}

int32_t AudioDevicePulse::SetMicrophoneMute(bool enable)
{
    if (!m_context || m_record.device.empty()) {
        return -1;
    }
    pa_threaded_mainloop_lock(m_loop);
    bool ok =
        pulseWait(m_loop, pa_context_set_source_mute_by_name(m_context, m_record.device.c_str(),
                                                             enable ? 1 : 0, pulseSuccess, m_loop));
    pa_threaded_mainloop_unlock(m_loop);
    return ok ? 0 : -1;
}
