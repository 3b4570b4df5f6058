// The audio half of the media side's device control: the audio devices the framework's
// "audio_io" object reports, the chosen microphone and playback device, muting, the audio
// effects, microphone level and mute reports for the settings UI, the codec tables, and the two
// audio streams of a call (RxAudio plays received audio on the one audio output, TxAudio encodes
// the microphone, chooses the send codec from the far end's offer and sends DTMF).
//
// How to use:
// 1. audioInit() once (init does it): the audio_io object asks for the device list; the first
//    complete list chooses the default device for microphone and playback.
// 2. The settings UI: setAudioDeviceEventHandler, enumerateAudioSources / Sinks, setAudioSource /
//    Sink with a device from getMediaDevice(handle); incrementMicLevelMonitorCount while it
//    shows the microphone level (setAudioLevelHandler receives it).
// 3. The factory makes the streams of an audio session (under mediaMutex).
// Locks: the device set, the choices, the flags and the handler pointers are kept under the
// devices lock (devicesLock(), recursive), taken inside mediaMutex when at all; handlers are
// called after it is released, except the "chosen" notice of a caller that holds a device.
#pragma once

#include "client_core/media/client_core_media_codec_configuration.h"
#include "client_core/media/client_core_media_streams.h"
#include "client_core/media/media_factory.h"
#include "common/session_description/media_codec.h"

#include <cstdint>
#include <mutex>

class TextWriter;

namespace ClientCore {
namespace Media {

class AudioSession;
class RtpSession;
struct ObjectState;

class MediaDeviceInterface
{
public:
    virtual ~MediaDeviceInterface() = default;
    virtual void getName(char* buffer, unsigned long size) const = 0;
    // The unique name (GUID); false when the device has none.
    virtual bool getDeviceName(char* buffer, unsigned long size) const = 0;
    virtual bool isDefaultDevice() const = 0;
    virtual unsigned getHandle() const = 0;
};

class MediaDeviceEnumerator
{
public:
    virtual ~MediaDeviceEnumerator() = default;
    virtual void source(MediaDeviceInterface* device, bool chosen) = 0;
};

// Called on the status thread (arrivals, removals, automatic choices) or on the caller's.
class AudioDeviceEventHandler
{
public:
    virtual ~AudioDeviceEventHandler() = default;
    virtual void newAudioSource(unsigned handle) = 0;
    virtual void audioSourceRemoved(unsigned handle) = 0;
    virtual void audioSourceChosen(unsigned handle) = 0;
    virtual void newAudioSink(unsigned handle) = 0;
    virtual void audioSinkRemoved(unsigned handle) = 0;
    virtual void audioSinkChosen(unsigned handle) = 0;
};

class AudioLevelHandler
{
public:
    virtual ~AudioLevelHandler() = default;
    virtual void audioDeviceMuted(bool muted) = 0;
    virtual void audioLevel(float level) = 0;
};

enum { DEVICE_TEXT_LENGTH = 128 };

// Copies a name or GUID from the system without its control characters (below 0x20), so that
// it cannot add lines to a framework command; at most size - 1 characters.
void copyDeviceText(char* out, unsigned long size, const char* in);

class AudioDevice : public MediaDeviceInterface
{
public:
    AudioDevice(const char* name, const char* guid);
    ~AudioDevice() override;
    void getName(char* buffer, unsigned long size) const override;
    bool getDeviceName(char* buffer, unsigned long size) const override;
    bool isDefaultDevice() const override { return false; }
    unsigned getHandle() const override { return m_handle; }

    char m_name[DEVICE_TEXT_LENGTH];
    char m_guid[DEVICE_TEXT_LENGTH];
    bool m_sink = false, m_previousSink = false;
    bool m_source = false, m_previousSource = false;
    bool m_seen = false;
    unsigned m_handle;
};

class DefaultAudioDevice : public MediaDeviceInterface
{
public:
    DefaultAudioDevice();
    ~DefaultAudioDevice() override;
    void getName(char* buffer, unsigned long size) const override;
    bool getDeviceName(char*, unsigned long) const override { return false; }
    bool isDefaultDevice() const override { return true; }
    unsigned getHandle() const override { return m_handle; }

    unsigned m_handle;
};

class RxAudio : public RxMedia, public RxAudioInterface
{
public:
    RxAudio(AudioSession* audioSession, RtpSession* session, const char* label,
            unsigned contentFlags);
    ~RxAudio() override;
    void receiveMedia() override;
    void receiveMedia(unsigned multiplexId) override;
    void stopReceiveMedia() override;
    void getStatistics(MediaStatistics* statistics) override { RxMedia::getStatistics(statistics); }
    void registerObjects() override;
    MEDIA_TYPE getMediaType() override { return MEDIA_TYPE_AUDIO; }
    void senderReport(const Rtcp::SenderReport* report) override;
    void generateCapabilities(unsigned* nextPayloadType, MediaDescription* description,
                              bool withFingerprint) const override;

    AudioSession* m_audioSession;

private:
    void joinOutput();
};

class TxAudio : public TxMedia, public TxAudioInterface
{
public:
    TxAudio(AudioSession* audioSession, RtpSession* session);
    ~TxAudio() override;
    void sendMedia(bool on) override { TxMedia::sendMedia(on); }
    void sendMediaWithMultiplexId(unsigned id) override { TxMedia::sendMediaWithMultiplexId(id); }
    void getStatistics(MediaStatistics* statistics) override { TxMedia::getStatistics(statistics); }
    void registerObjects() override;
    MEDIA_TYPE getMediaType() override { return MEDIA_TYPE_AUDIO; }
    void refreshSendMedia() override;
    void configureEncoders() override;
    void setRemoteMediaDescription(const MediaDescription*) override { configureEncoders(); }
    bool sendDtmf(const char* digits) override;
    bool canSend() const override { return m_canSend; }

    AudioSession* m_audioSession;
    bool m_started = false;
    MediaCodec::MEDIA_CODEC_CODEC m_configuredCodec = MediaCodec::MEDIA_CODEC_CODEC_UNKNOWN;
    uint32_t m_configuredClockRate = 0;
};

// Start-up (init).
void audioInit();

void setAudioSource(MediaDeviceInterface* device);
void setAudioSink(MediaDeviceInterface* device);
// The default device first, then every capture (playback) device; the count either way.
unsigned enumerateAudioSources(MediaDeviceEnumerator* enumerator);
unsigned enumerateAudioSinks(MediaDeviceEnumerator* enumerator);
void setAudioDeviceEventHandler(AudioDeviceEventHandler* handler);
// Switches the microphone level reports on (handler) or off (null).
void setAudioLevelHandler(AudioLevelHandler* handler);
void audioEchoStatus(bool echo);
void setAudioEchoCancellation(bool on);
void setAudioNoiseSuppression(bool on);
void setAudioAgc(bool on);
void setAudioMicGainBounder(bool on);
// index 0 to 3.
void setAudioTest(bool on, int index);
void configureAudioIoEffects();
void runAudioTest();
void incrementMicLevelMonitorCount();
void decrementMicLevelMonitorCount();
bool isAudioSource(uint64_t object);
void handleAudioSourceStatus(uint64_t object, const ObjectState* state);
void enumerateAudioCodecs(CodecVisitor* visitor);
// At most MAX_CODEC_CONFIGURATIONS rows are kept.
void setAudioCodecs(const CodecConfiguration* rows, unsigned count);
void writeAudioDebug(TextWriter* writer);

// The microphone as a transmit stream uses it (callers hold mediaMutex).
bool microphoneAddUser(uint64_t encoder, AudioEventHandler* callHandler);
bool microphoneRemoveUser(uint64_t encoder);

// The audio_io object's handle (0 before audioInit).
uint64_t audioIoObject();
// Held while device notices are delivered; the handler setters wait on it, so that a handler
// that was replaced is no longer called once its setter returns.
std::recursive_mutex& deviceNoticesLock();
// The capture or playback line of the debug text.
void writeAudioDeviceDebug(TextWriter* writer, bool capture);

} // namespace Media
} // namespace ClientCore
