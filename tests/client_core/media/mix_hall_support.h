// What the tests against the test conferencing server's mix hall share: the real media factory
// with a spy on the sessions it makes, a UDP port where a sink leg or participant hands over
// plain RTP, and a private sound server whose microphone hears a tone.
#pragma once

#include "client_core/media/client_core_media_factory.h"
#include "client_core/media/client_core_media_rtp_session.h"
#include "client_core/media/client_core_media_video_streams.h"
#include "tests/client_core/media/media_devices_test_support.h"
#include "tests/client_core/media/rtp_session_test_network.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/test_support.h"
#include "tests/support/udp_rtp_sink.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace halltest {

using namespace ClientCore::Media;

// The media factory itself; it keeps the audio session it made last, so a test can switch the
// streams on as the stream negotiation would.
class HallFactory : public DefaultMediaFactory
{
public:
    AudioSessionInterface* createAudioSession(const AudioSessionCreateParameters* p,
                                              AudioEventHandler* handler, void* user) override
    {
        AudioSessionInterface* audio = DefaultMediaFactory::createAudioSession(p, handler, user);
        std::lock_guard<std::mutex> hold(m_mutex);
        m_audio = audio;
        return audio;
    }
    void deleteAudioSession(AudioSessionInterface* audio) override
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            if (m_audio == audio)
                m_audio = nullptr;
        }
        DefaultMediaFactory::deleteAudioSession(audio);
    }
    VideoSessionInterface* createVideoSession(const VideoSessionCreateParameters* p,
                                              VideoEventHandler* video,
                                              WhiteboardEventHandler* whiteboard,
                                              void* user) override
    {
        VideoSessionInterface* session =
            DefaultMediaFactory::createVideoSession(p, video, whiteboard, user);
        std::lock_guard<std::mutex> hold(m_mutex);
        m_video[p->m_extended ? 1 : 0] = session;
        return session;
    }
    // The main (0) or extended (1) video transmitter's encoder; switches the transmitter on
    // first when asked.
    uint64_t txVideoEncoder(int which, bool start = false)
    {
        VideoSessionInterface* video;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            video = m_video[which];
        }
        TxVideoInterface* tx = getTxVideo(video);
        uint64_t encoder = tx ? dynamic_cast<TxVideo*>(tx)->m_encoder : 0;
        if (tx && start)
            tx->sendMedia(true);
        releaseMediaObject(tx);
        return encoder;
    }
    // The SSRC the main (0) or extended (1) video transmitter sends with (0 when none).
    uint32_t txVideoSsrc(int which)
    {
        VideoSessionInterface* video;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            video = m_video[which];
        }
        TxVideoInterface* tx = getTxVideo(video);
        TxVideo* stream = dynamic_cast<TxVideo*>(tx);
        uint32_t ssrc = 0;
        // The getter holds mediaMutex until the release, as the session's writers do.
        if (stream)
            ssrc = stream->m_session->getSsrc(stream->m_encoderState);
        releaseMediaObject(tx);
        return ssrc;
    }
    // The main (0) or extended (1) video transmitter sends from this source (null: none)
    // instead of the camera, on the multiplex id, restarting with a new SSRC.
    void sendVideoFrom(int which, MediaSource* source, unsigned multiplexId)
    {
        VideoSessionInterface* video;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            video = m_video[which];
        }
        TxVideoInterface* tx = getTxVideo(video);
        if (TxVideo* stream = dynamic_cast<TxVideo*>(tx)) {
            stream->sendMedia(false);
            stream->m_source = source;
            if (source)
                stream->sendMediaWithMultiplexId(multiplexId);
        }
        releaseMediaObject(tx);
    }
    // Whether the audio transmitter took a codec from the answer.
    bool audioCanSend()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        TxAudioInterface* tx = getTxAudio(m_audio);
        bool can = tx && tx->canSend();
        releaseMediaObject(tx);
        return can;
    }
    // The main audio streams on multiplex identifier 1, as a server's stream request would.
    void startAudio()
    {
        AudioSessionInterface* audio;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            audio = m_audio;
        }
        ASSERT_NE(nullptr, audio);
        TxAudioInterface* tx = getTxAudio(audio);
        tx->sendMediaWithMultiplexId(1);
        releaseMediaObject(tx);
        RxAudioInterface* rx = getRxAudio(audio);
        rx->receiveMedia(1);
        releaseMediaObject(rx);
    }

private:
    std::mutex m_mutex;
    AudioSessionInterface* m_audio = nullptr;
    VideoSessionInterface* m_video[2] = {};
};

// A UDP port on the hall's address where a sink leg hands over the unprotected RTP.
class UdpSink : public zvtest::UdpRtpSink
{
public:
    UdpSink() : UdpRtpSink(rtptest::kFirstAddress) {}
};

// A private sound server with a 440 Hz tone on the sink whose monitor is the microphone, so the
// encoder hears sound; null (a failure added when it should have run) without pulseaudio.
inline zvtest::PulseDaemon* startTonePulse()
{
    if (!zvtest::haveProgram("pulseaudio") || !zvtest::haveProgram("pactl"))
        return nullptr;
    zvtest::PulseDaemon* pulse = new zvtest::PulseDaemon;
    std::string why;
    int status = 1;
    if (pulse->start(&why))
        pulse->tool("pactl load-module module-sine sink=zv_a frequency=440", &status);
    if (status != 0) {
        ADD_FAILURE() << why;
        delete pulse;
        return nullptr;
    }
    return pulse;
}

// The first complete device lists choose the default devices both ways: waits for them.
inline void waitForSoundDevices(zvtest::PulseDaemon* pulse)
{
    if (pulse && !mediadevicetest::waitFor([] {
            return mediadevicetest::listSinks().find("ZvSinkA") &&
                   mediadevicetest::listSources().find("Monitor of ZvSinkA");
        }))
        ADD_FAILURE() << "the sound server's devices were not listed";
}

} // namespace halltest
