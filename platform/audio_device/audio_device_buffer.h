// The meeting point of an audio device and its user: the user registers an AudioTransport and
// tells the buffer the rates and channel counts it wants; the device delivers each captured
// 10 ms block through DeliverRecordedData and fetches each 10 ms playout block through
// RequestPlayoutData, which call the transport's RecordedDataIsAvailable and NeedMorePlayData.
//
// 1. The user: InitPlayout, InitRecording, Set{Recording,Playout}{SampleRate,Channels},
//    RegisterAudioCallback(transport) (each returns 0 on success); AudioDevicePulse's
//    AttachAudioBuffer joins the buffer to a device.
// 2. The device's stream thread calls DeliverRecordedData / RequestPlayoutData.
// 3. The setters may also be called from within the transport callbacks (the values are plain
//    atomics); the transport must outlive the device's streams.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The user's side of the device: runs on the device's stream thread.
class AudioTransport
{
public:
    virtual ~AudioTransport() = default;
    // One block of captured audio (interleaved 16-bit samples). totalDelayMS: playout plus
    // capture buffering; newMicLevel: a level the user wants (0 for no change).
    virtual int32_t RecordedDataIsAvailable(const void* audioSamples, size_t nSamples,
                                            size_t nBytesPerSample, size_t nChannels,
                                            uint32_t samplesPerSec, uint32_t totalDelayMS,
                                            int32_t clockDrift, uint32_t currentMicLevel,
                                            bool keyPressed, uint32_t& newMicLevel) = 0;
    // Fills audioSamples with nSamples sample frames; nSamplesOut says how many it wrote.
    virtual int32_t NeedMorePlayData(size_t nSamples, size_t nBytesPerSample, size_t nChannels,
                                     uint32_t samplesPerSec, void* audioSamples,
                                     size_t& nSamplesOut, int64_t* elapsed_time_ms,
                                     int64_t* ntp_time_ms) = 0;
};

class AudioDeviceBuffer
{
public:
    int32_t InitPlayout();
    int32_t InitRecording();
    int32_t SetRecordingSampleRate(uint32_t rate);
    int32_t SetPlayoutSampleRate(uint32_t rate);
    int32_t SetRecordingChannels(size_t channels);
    int32_t SetPlayoutChannels(size_t channels);
    int32_t RegisterAudioCallback(AudioTransport* transport);

    uint32_t RecordingSampleRate() const { return m_recordingRate.load(); }
    uint32_t PlayoutSampleRate() const { return m_playoutRate.load(); }
    size_t RecordingChannels() const { return m_recordingChannels.load(); }
    size_t PlayoutChannels() const { return m_playoutChannels.load(); }

    // Device side. frames: sample frames of channels interleaved samples.
    void DeliverRecordedData(const int16_t* samples, size_t frames, size_t channels, uint32_t rate,
                             uint32_t totalDelayMs, uint32_t micLevel);
    // Zeros when there is no transport or it fails.
    void RequestPlayoutData(int16_t* samples, size_t frames, size_t channels, uint32_t rate);

private:
    std::atomic<AudioTransport*> m_transport{nullptr};
    std::atomic<uint32_t> m_recordingRate{0};
    std::atomic<uint32_t> m_playoutRate{0};
    std::atomic<size_t> m_recordingChannels{1};
    std::atomic<size_t> m_playoutChannels{1};
};
