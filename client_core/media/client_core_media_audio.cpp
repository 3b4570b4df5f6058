// The audio devices, the microphone source and the process-wide audio functions.
#include "client_core/media/client_core_media_audio.h"

#include "client_core/media/client_core_media.h"
#include "client_core/media/client_core_media_commands.h"
#include "client_core/media/client_core_media_status_reports.h"
#include "client_core/media/media_stand_in.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_assert.h"

#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace ClientCore {
namespace Media {

namespace {

// Handler calls gathered under the devices lock and made once it is released.
class Notices
{
public:
    void add(std::function<void()> call) { m_calls.push_back(std::move(call)); }
    void run()
    {
        if (m_calls.empty())
            return;
        std::lock_guard<std::recursive_mutex> hold(deviceNoticesLock());
        for (auto& call : m_calls)
            call();
        m_calls.clear();
    }

private:
    std::vector<std::function<void()>> m_calls;
};

class MicrophoneSource;

// Under devicesLock() unless said otherwise.
struct AudioState
{
    uint64_t m_audioIo = 0; // set once by audioInit
    std::set<AudioDevice*> m_devices;
    DefaultAudioDevice* m_default = nullptr;
    MicrophoneSource* m_microphone = nullptr;
    MediaDeviceInterface* m_sink = nullptr;
    bool m_sinkMuted = false;
    AudioDeviceEventHandler* m_deviceHandler = nullptr;
    AudioLevelHandler* m_levelHandler = nullptr;
    bool m_effects[8] = {};
};

AudioState& audio()
{
    static AudioState* s = new AudioState; // outlives the status thread
    return *s;
}

const char* yesNo(bool on)
{
    return on ? "yes" : "no";
}

// "capture_guid" / "capture_device" (or the playback pair) for a device; the text sent, for the
// console line.
void sendDeviceCommand(MediaDeviceInterface* device, const char* guidCommand,
                       const char* nameCommand, char* sent, unsigned long size)
{
    char text[DEVICE_TEXT_LENGTH];
    char clean[DEVICE_TEXT_LENGTH];
    if (device->getDeviceName(text, sizeof text)) {
        copyDeviceText(clean, sizeof clean, text);
        sendMfCommand(getLocalHandle(), audio().m_audioIo, "%s %s\n", guidCommand, clean);
    } else {
        device->getName(text, sizeof text);
        copyDeviceText(clean, sizeof clean, text);
        sendMfCommand(getLocalHandle(), audio().m_audioIo, "%s %s\n", nameCommand, clean);
    }
    if (sent)
        copyDeviceText(sent, size, clean);
}

class MicrophoneSource : public MediaSource
{
public:
    explicit MicrophoneSource(uint64_t object) { m_source = object; }
    ~MicrophoneSource() override { m_source = 0; } // the audio_io object outlives it

    void start() override { refreshState(); }
    void stop() override { refreshState(); }

    void refreshState()
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        if ((m_levelMonitorCount != 0 || anyUsers()) && m_microphone != nullptr) {
            char text[DEVICE_TEXT_LENGTH];
            zv_printf(m_microphone->getDeviceName(text, sizeof text)
                          ? "Setting capture device to guid\n"
                          : "Setting capture device to device name\n");
            sendDeviceCommand(m_microphone, "capture_guid", "capture_device", nullptr, 0);
            m_captureOn = true;
        } else if (m_captureOn) {
            zv_printf("Setting capture device off\n");
            sendMfCommand(getLocalHandle(), m_source, "capture_device_off\n");
            m_captureOn = false;
        }
    }

    void mute(bool muted) override
    {
        Notices notices;
        {
            std::lock_guard<std::recursive_mutex> hold(devicesLock());
            sendMfCommand(getLocalHandle(), m_source, "capture_device_control\nmuted %s\n",
                          yesNo(muted));
            m_muted = muted;
            muteNotices(&notices, muted);
        }
        notices.run();
    }

    // Process handler, call handler and level handler, each when set.
    void muteNotices(Notices* notices, bool muted)
    {
        if (AudioEventHandler* h = m_processHandler)
            notices->add([h, muted] { h->audioMuteChange(muted); });
        if (AudioEventHandler* h = m_callHandler)
            notices->add([h, muted] { h->audioMuteChange(muted); });
        if (AudioLevelHandler* h = audio().m_levelHandler)
            notices->add([h, muted] { h->audioDeviceMuted(muted); });
    }

    void handleStatus(const ObjectState* state) override;

    void setMicrophone(MediaDeviceInterface* device, Notices* notices)
    {
        if (device == m_microphone)
            return;
        m_microphone = device;
        refreshState();
        if (AudioDeviceEventHandler* h = audio().m_deviceHandler) {
            unsigned handle = device ? device->getHandle() : MEDIA_DEVICE_HANDLE_INVALID;
            notices->add([h, handle] { h->audioSourceChosen(handle); });
        }
    }

    void echoStatus(bool echo, Notices* notices)
    {
        if (echo == m_echo)
            return;
        m_echo = echo;
        if (AudioEventHandler* h = m_processHandler)
            notices->add([h, echo] { h->audioEchoStatus(echo); });
    }

    MediaDeviceInterface* m_microphone = nullptr;
    AudioEventHandler* m_processHandler = nullptr;
    AudioEventHandler* m_callHandler = nullptr;
    bool m_muted = false;
    uint8_t m_volume = 0;
    bool m_echo = false;
    unsigned m_levelMonitorCount = 0;
    bool m_captureOn = false;
};

void chooseSink(MediaDeviceInterface* device, Notices* notices)
{
    AudioState& a = audio();
    if (device == a.m_sink)
        return;
    a.m_sink = device;
    if (!a.m_sinkMuted) {
        if (device)
            sendDeviceCommand(device, "playback_guid", "playback_device", nullptr, 0);
        else
            sendMfCommand(getLocalHandle(), a.m_audioIo, "playback_device_off\n");
    }
    if (device != nullptr) {
        if (AudioDeviceEventHandler* h = a.m_deviceHandler) {
            unsigned handle = device->getHandle();
            notices->add([h, handle] { h->audioSinkChosen(handle); });
        }
    }
}

void MicrophoneSource::handleStatus(const ObjectState* state)
{
    AudioState& a = audio();
    Notices notices;
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        AudioDeviceEventHandler* h = a.m_deviceHandler;
        const AudioDeviceEnumeration& e = state->m_audioDevices;
        if (e.m_firstSeen) {
            for (AudioDevice* d : a.m_devices) {
                d->m_previousSink = d->m_sink;
                d->m_previousSource = d->m_source;
                d->m_seen = false;
            }
        }
        for (unsigned i = 0; i < e.m_count && i < MAX_STATUS_AUDIO_DEVICES; ++i) {
            const StatusAudioDevice& entry = e.m_devices[i];
            char name[DEVICE_TEXT_LENGTH], guid[DEVICE_TEXT_LENGTH];
            copyDeviceText(name, sizeof name, entry.m_name);
            copyDeviceText(guid, sizeof guid, entry.m_guid);
            AudioDevice* device = nullptr;
            for (AudioDevice* d : a.m_devices)
                if (strcmp(d->m_name, name) == 0 && strcmp(d->m_guid, guid) == 0)
                    device = d;
            if (device == nullptr) {
                device = new AudioDevice(name, guid);
                if (device->m_handle == MEDIA_DEVICE_HANDLE_INVALID) {
                    zv_printf("Audio device %s skipped: the device table is full\n", name);
                    delete device;
                    continue;
                }
            }
            if (device->m_seen) {
                device->m_source = device->m_source || entry.m_capture != 0;
                device->m_sink = device->m_sink || entry.m_playback != 0;
            } else {
                device->m_source = entry.m_capture != 0;
                device->m_sink = entry.m_playback != 0;
                device->m_seen = true;
            }
            a.m_devices.insert(device);
        }
        if (e.m_lastSeen) {
            bool microphoneGone = false, sinkGone = false;
            for (auto it = a.m_devices.begin(); it != a.m_devices.end();) {
                AudioDevice* d = *it;
                unsigned handle = d->m_handle;
                if (!d->m_seen) {
                    if (h && d->m_previousSource)
                        notices.add([h, handle] { h->audioSourceRemoved(handle); });
                    if (h && d->m_previousSink)
                        notices.add([h, handle] { h->audioSinkRemoved(handle); });
                    microphoneGone = microphoneGone || d == m_microphone;
                    sinkGone = sinkGone || d == a.m_sink;
                    if (d == m_microphone)
                        m_microphone = nullptr;
                    if (d == a.m_sink)
                        a.m_sink = nullptr;
                    delete d;
                    it = a.m_devices.erase(it);
                    continue;
                }
                if (h && d->m_source && !d->m_previousSource)
                    notices.add([h, handle] { h->newAudioSource(handle); });
                if (h && !d->m_source && d->m_previousSource)
                    notices.add([h, handle] { h->audioSourceRemoved(handle); });
                if (h && d->m_sink && !d->m_previousSink)
                    notices.add([h, handle] { h->newAudioSink(handle); });
                if (h && !d->m_sink && d->m_previousSink)
                    notices.add([h, handle] { h->audioSinkRemoved(handle); });
                // A later enumeration compares with what this one found.
                d->m_previousSource = d->m_source;
                d->m_previousSink = d->m_sink;
                ++it;
            }
            if (microphoneGone || m_microphone == nullptr)
                setMicrophone(a.m_default, &notices);
            if (sinkGone || a.m_sink == nullptr)
                chooseSink(a.m_default, &notices);
        }
        if (state->m_audioIo.m_seen) {
            bool muted = state->m_audioIo.m_micMuted;
            if (muted != m_muted) {
                m_muted = muted;
                muteNotices(&notices, muted);
            }
            uint8_t volume = state->m_audioIo.m_micVolume;
            if (volume != m_volume) {
                m_volume = volume;
                if (AudioEventHandler* p = m_processHandler)
                    notices.add([p, volume] { p->audioVolumeChanged(volume); });
                if (AudioEventHandler* c = m_callHandler)
                    notices.add([c, volume] { c->audioVolumeChanged(volume); });
            }
        }
        if (state->m_microphoneLevel.m_seen) {
            if (AudioLevelHandler* l = a.m_levelHandler) {
                float level = float(state->m_microphoneLevel.m_current);
                notices.add([l, level] { l->audioLevel(level); });
            }
        }
    }
    notices.run();
}

MicrophoneSource* microphone()
{
    return audio().m_microphone;
}

unsigned enumerateDevices(MediaDeviceEnumerator* enumerator, bool sinks)
{
    AudioState& a = audio();
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    MediaDeviceInterface* chosen =
        sinks ? a.m_sink : (a.m_microphone ? a.m_microphone->m_microphone : nullptr);
    unsigned count = 0;
    if (a.m_default) {
        if (enumerator)
            enumerator->source(a.m_default, chosen == a.m_default);
        ++count;
    }
    for (AudioDevice* d : a.m_devices) {
        if (!(sinks ? d->m_sink : d->m_source))
            continue;
        if (enumerator)
            enumerator->source(d, chosen == d);
        ++count;
    }
    return count;
}

void setEffect(unsigned index, bool on)
{
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        audio().m_effects[index] = on;
    }
    configureAudioIoEffects();
}

void echoFromDiagnostics(bool echo)
{
    audioEchoStatus(echo);
}

// Once a handler is replaced no notice made with the old one is still running.
void awaitNotices()
{
    std::lock_guard<std::recursive_mutex> hold(deviceNoticesLock());
}

} // namespace

std::recursive_mutex& deviceNoticesLock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex; // outlives every thread
    return *lock;
}

void copyDeviceText(char* out, unsigned long size, const char* in)
{
    if (size == 0)
        return;
    unsigned long n = 0;
    for (; *in && n + 1 < size; ++in)
        if (static_cast<unsigned char>(*in) >= 0x20)
            out[n++] = *in;
    out[n] = 0;
}

// Devices.

AudioDevice::AudioDevice(const char* name, const char* guid)
{
    copyDeviceText(m_name, sizeof m_name, name);
    copyDeviceText(m_guid, sizeof m_guid, guid);
    m_handle = allocateMediaDeviceHandle(this);
}

AudioDevice::~AudioDevice()
{
    releaseMediaDeviceHandle(m_handle);
}

void AudioDevice::getName(char* buffer, unsigned long size) const
{
    zv_sprintf(buffer, unsigned(size), "%s", m_name);
}

bool AudioDevice::getDeviceName(char* buffer, unsigned long size) const
{
    zv_sprintf(buffer, unsigned(size), "%s", m_guid);
    return m_guid[0] != 0;
}

DefaultAudioDevice::DefaultAudioDevice() : m_handle(allocateMediaDeviceHandle(this)) {}

DefaultAudioDevice::~DefaultAudioDevice()
{
    releaseMediaDeviceHandle(m_handle);
}

void DefaultAudioDevice::getName(char* buffer, unsigned long size) const
{
    zv_sprintf(buffer, unsigned(size), "default");
}

// Process-wide functions.

void audioInit()
{
    AudioState& a = audio();
    uint64_t object = createMfObject(getLocalHandle(), "audio_io");
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        a.m_audioIo = object;
        a.m_microphone = new MicrophoneSource(object);
        a.m_default = new DefaultAudioDevice();
    }
    setAudioSourceRoute(isAudioSource, handleAudioSourceStatus, echoFromDiagnostics);
    sendMfCommand(getLocalHandle(), object, "enumerate_devices\n");
}

uint64_t audioIoObject()
{
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    return audio().m_audioIo;
}

void setAudioSource(MediaDeviceInterface* device)
{
    Notices notices;
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        if (microphone())
            microphone()->setMicrophone(device, &notices);
    }
    notices.run();
}

void setAudioSink(MediaDeviceInterface* device)
{
    Notices notices;
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        chooseSink(device, &notices);
    }
    notices.run();
}

unsigned enumerateAudioSources(MediaDeviceEnumerator* enumerator)
{
    return enumerateDevices(enumerator, false);
}

unsigned enumerateAudioSinks(MediaDeviceEnumerator* enumerator)
{
    return enumerateDevices(enumerator, true);
}

void setAudioDeviceEventHandler(AudioDeviceEventHandler* handler)
{
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        audio().m_deviceHandler = handler;
    }
    awaitNotices();
}

void setAudioLevelHandler(AudioLevelHandler* handler)
{
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        sendMfCommand(getLocalHandle(), audio().m_audioIo,
                      "capture_device_control\nreport_level %s\n", yesNo(handler != nullptr));
        audio().m_levelHandler = handler;
    }
    awaitNotices();
}

void setAudioEventHandler(AudioEventHandler* handler)
{
    if (MediaStandIn* standIn = mediaStandIn())
        return standIn->setAudioEventHandler(handler);
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        if (microphone())
            microphone()->m_processHandler = handler;
    }
    awaitNotices();
}

void audioEchoStatus(bool echo)
{
    Notices notices;
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        if (microphone())
            microphone()->echoStatus(echo, &notices);
    }
    notices.run();
}

void muteAudioSource(bool mute)
{
    if (MediaStandIn* standIn = mediaStandIn())
        return standIn->muteAudioSource(mute);
    if (microphone())
        microphone()->mute(mute);
}

void muteAudioSink(bool muted)
{
    if (MediaStandIn* standIn = mediaStandIn())
        return standIn->muteAudioSink(muted);
    AudioState& a = audio();
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    if (muted) {
        sendMfCommand(getLocalHandle(), a.m_audioIo, "playback_device_off");
    } else if (a.m_sink) {
        char sent[DEVICE_TEXT_LENGTH];
        sendDeviceCommand(a.m_sink, "playback_guid", "playback_device", sent, sizeof sent);
        zv_printf("Muted audio device %s\n", sent);
    }
    a.m_sinkMuted = muted;
}

bool audioMuted()
{
    if (MediaStandIn* standIn = mediaStandIn())
        return standIn->audioMuted();
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    return microphone() ? microphone()->m_muted : false;
}

void setAudioEchoCancellation(bool on)
{
    setEffect(0, on);
}

void setAudioNoiseSuppression(bool on)
{
    setEffect(1, on);
}

void setAudioAgc(bool on)
{
    setEffect(2, on);
}

void setAudioMicGainBounder(bool on)
{
    setEffect(3, on);
}

void setAudioTest(bool on, int index)
{
    if (index >= 0 && index < 4)
        setEffect(4 + unsigned(index), on);
}

void configureAudioIoEffects()
{
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    const bool* e = audio().m_effects;
    sendMfCommand(getLocalHandle(), audio().m_audioIo,
                  "effects\necho_cancellation %s\nnoise_suppression %s\nagc %s\n"
                  "mic_gain_bounder %s\ntest0 %s\ntest1 %s\ntest2 %s\ntest3 %s\n",
                  yesNo(e[0]), yesNo(e[1]), yesNo(e[2]), yesNo(e[3]), yesNo(e[4]), yesNo(e[5]),
                  yesNo(e[6]), yesNo(e[7]));
}

void runAudioTest()
{
    sendMfCommand(getLocalHandle(), audioIoObject(),
                  "test\nspeaker_test yes\nmicrophone_test yes\necho_delay_test yes");
}

void incrementMicLevelMonitorCount()
{
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    MicrophoneSource* m = microphone();
    if (m && m->m_levelMonitorCount++ == 0)
        m->start();
}

void decrementMicLevelMonitorCount()
{
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    MicrophoneSource* m = microphone();
    if (m == nullptr)
        return;
    ZV_ASSERT(m->m_levelMonitorCount != 0);
    if (--m->m_levelMonitorCount == 0)
        m->stop();
}

bool isAudioSource(uint64_t object)
{
    uint64_t audioIo = audioIoObject();
    return audioIo != 0 && object == audioIo;
}

void handleAudioSourceStatus(uint64_t object, const ObjectState* state)
{
    if (isAudioSource(object) && microphone())
        microphone()->handleStatus(state);
}

bool microphoneAddUser(uint64_t encoder, AudioEventHandler* callHandler)
{
    bool added = false;
    bool muted = false;
    uint8_t volume = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        MicrophoneSource* m = microphone();
        added = m && m->addUser(encoder);
        if (added) {
            m->m_callHandler = callHandler;
            muted = m->m_muted;
            volume = m->m_volume;
        }
    }
    // The new user's handler learns the current state outside the notices lock: the caller may
    // hold the media lock (a stream switched on through the factory), and the status thread holds
    // the notices lock while it calls the models, which take their events lock and then the media
    // lock. The call handler is the session's change queue, which takes no lock of ours.
    if (added && callHandler) {
        callHandler->audioMuteChange(muted);
        callHandler->audioVolumeChanged(volume);
    }
    return added;
}

bool microphoneRemoveUser(uint64_t encoder)
{
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    MicrophoneSource* m = microphone();
    bool removed = m && m->removeUser(encoder);
    if (removed)
        m->m_callHandler = nullptr;
    return removed;
}

void writeAudioDeviceDebug(TextWriter* writer, bool capture)
{
    std::lock_guard<std::recursive_mutex> hold(devicesLock());
    MediaDeviceInterface* device =
        capture ? (microphone() ? microphone()->m_microphone : nullptr) : audio().m_sink;
    char name[DEVICE_TEXT_LENGTH] = "none";
    if (device)
        device->getName(name, sizeof name);
    writer->printf("Audio %s device: %s\n", capture ? "capture" : "playback", name);
}

} // namespace Media
} // namespace ClientCore
