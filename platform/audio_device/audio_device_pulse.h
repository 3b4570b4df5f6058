// The computer's speakers and microphones through the PulseAudio sound server: device lists,
// selection, 16-bit playout and capture streams in 10 ms blocks, volumes and mutes. Devices are
// the server's sinks (playout) and sources (capture, monitors of sinks included); a device's GUID
// is its server name, its name the server's description; index 0 is always the server's default
// device, the others follow in the server's order.
//
// 1. AudioDevicePulse device; AttachAudioBuffer(&buffer); Init() (connects to the server named by
//    PULSE_SERVER, else the user's; 0 on success).
// 2. PlayoutDevices()/RecordingDevices() read the lists afresh; *DeviceName(index) names an entry
//    of the last list read.
// 3. SetPlayoutDevice(index), SetStereoPlayout, InitPlayout, StartPlayout (the recording side
//    alike); StopPlayout/StopRecording. The stream runs at the device's own rate (the buffer's
//    rate only for a device that names none) and the buffer's channel count, and calls the
//    buffer every 10 ms from the server connection's thread with that rate.
// 4. Destroying the device stops its streams and closes the connection.
// Any thread may call the operations, except the buffer's callbacks (which run on the
// connection's thread and must not call back into the device). Failures return -1.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class AudioDeviceBuffer;
struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

static const int AUDIO_DEVICE_NAME_SIZE = 128;

class AudioDevicePulse
{
public:
    AudioDevicePulse();
    ~AudioDevicePulse();
    AudioDevicePulse(const AudioDevicePulse&) = delete;
    AudioDevicePulse& operator=(const AudioDevicePulse&) = delete;

    void AttachAudioBuffer(AudioDeviceBuffer* buffer);
    int32_t Init();
    int32_t SetAGC(bool enable);

    int16_t PlayoutDevices();
    int16_t RecordingDevices();
    // name and guid: AUDIO_DEVICE_NAME_SIZE bytes each (guid may be null).
    int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid);
    int32_t RecordingDeviceName(uint16_t index, char* name, char* guid);
    int32_t SetPlayoutDevice(uint16_t index);
    int32_t SetRecordingDevice(uint16_t index);
    int32_t SetStereoPlayout(bool enable);
    int32_t SetStereoRecording(bool enable);

    int32_t InitPlayout();
    int32_t InitRecording();
    int32_t StartPlayout();
    int32_t StartRecording();
    int32_t StopPlayout();
    int32_t StopRecording();
    bool Playing() const { return m_playing.load(); }
    bool Recording() const { return m_recording.load(); }

    int32_t SpeakerMute(bool& enabled);
    int32_t SpeakerVolumeIsAvailable(bool& available);
    int32_t SpeakerVolume(uint32_t& volume);
    int32_t MaxSpeakerVolume(uint32_t& maxVolume) const;
    int32_t MicrophoneVolumeIsAvailable(bool& available);
    int32_t MicrophoneVolume(uint32_t& volume);
    int32_t MaxMicrophoneVolume(uint32_t& maxVolume) const;
    int32_t SetMicrophoneVolume(uint32_t volume);
    int32_t MicrophoneMute(bool& enabled);
    int32_t SetMicrophoneMute(bool enable);

    struct DeviceEntry
    {
        std::string guid;
        std::string name;
        uint32_t rate = 0; // the server's rate for the device
    };
    struct Direction
    {
        pa_stream* stream = nullptr;
        std::string device;      // GUID of the selected device
        uint32_t deviceRate = 0; // its rate when selected
        bool stereo = false;
        bool initialised = false;
        uint32_t rate = 0;
        size_t channels = 1;
        std::vector<int16_t> pending; // capture: samples short of a whole block
    };

private:
    int16_t readDeviceList(bool playout);
    int32_t deviceName(bool playout, uint16_t index, char* name, char* guid);
    int32_t selectDevice(bool playout, uint16_t index);
    int32_t setStereo(bool playout, bool enable);
    int32_t initStream(bool playout);
    int32_t startStream(bool playout);
    int32_t stopStream(bool playout);
    static void streamWrite(pa_stream* stream, size_t bytes, void* user);
    static void streamRead(pa_stream* stream, size_t bytes, void* user);
    uint32_t streamLatencyMs(pa_stream* stream);
    // Volume and mute of the selected device; false when it cannot be read.
    bool queryDevice(bool playout, uint32_t* volume, bool* muted);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    AudioDeviceBuffer* m_buffer = nullptr;
    std::mutex m_listMutex; // the lists read last, for the name getters
    std::vector<DeviceEntry> m_sinks;
    std::vector<DeviceEntry> m_sources;
    Direction m_play;
    Direction m_record;
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_recording{false};
    std::atomic<uint32_t> m_micLevel{0};
    bool m_agc = false;
};
