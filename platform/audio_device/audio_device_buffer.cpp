#include "platform/audio_device/audio_device_buffer.h"

#include <cstring>

int32_t AudioDeviceBuffer::InitPlayout()
{
    return 0;
}

int32_t AudioDeviceBuffer::InitRecording()
{
    return 0;
}

int32_t AudioDeviceBuffer::SetRecordingSampleRate(uint32_t rate)
{
    if (rate == 0) {
        return -1;
    }
    m_recordingRate = rate;
    return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutSampleRate(uint32_t rate)
{
    if (rate == 0) {
        return -1;
    }
    m_playoutRate = rate;
    return 0;
}

int32_t AudioDeviceBuffer::SetRecordingChannels(size_t channels)
{
    if (channels < 1 || channels > 2) {
        return -1;
    }
    m_recordingChannels = channels;
    return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutChannels(size_t channels)
{
    if (channels < 1 || channels > 2) {
        return -1;
    }
    m_playoutChannels = channels;
    return 0;
}

int32_t AudioDeviceBuffer::RegisterAudioCallback(AudioTransport* transport)
{
    m_transport = transport;
    return 0;
}

void AudioDeviceBuffer::DeliverRecordedData(const int16_t* samples, size_t frames, size_t channels,
                                            uint32_t rate, uint32_t totalDelayMs, uint32_t micLevel)
{
    AudioTransport* transport = m_transport.load();
    if (!transport) {
        return;
    }
    uint32_t newLevel = 0;
    transport->RecordedDataIsAvailable(samples, frames, sizeof(int16_t) * channels, channels, rate,
                                       totalDelayMs, 0, micLevel, false, newLevel);
}

void AudioDeviceBuffer::RequestPlayoutData(int16_t* samples, size_t frames, size_t channels,
                                           uint32_t rate)
{
    AudioTransport* transport = m_transport.load();
    size_t written = 0;
    int64_t elapsed = 0;
    int64_t ntp = 0;
    if (!transport || transport->NeedMorePlayData(frames, sizeof(int16_t) * channels, channels,
                                                  rate, samples, written, &elapsed, &ntp) != 0) {
        written = 0;
    }
    if (written < frames) {
        std::memset(samples + written * channels, 0,
                    (frames - written) * channels * sizeof(int16_t));
    }
}
