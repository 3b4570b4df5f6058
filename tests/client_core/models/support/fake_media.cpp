#include "tests/client_core/models/support/fake_media.h"

namespace fakemodelmedia {

namespace {
std::atomic<ClientCore::Media::AudioEventHandler*> g_audio{nullptr};
std::atomic<ClientCore::Media::VideoEventHandler*> g_video{nullptr};
} // namespace

RecordingMediaFactory& factory()
{
    static RecordingMediaFactory instance;
    return instance;
}

ClientCore::Media::AudioEventHandler* audioHandler()
{
    return g_audio;
}

ClientCore::Media::VideoEventHandler* videoHandler()
{
    return g_video;
}

void RecordingMediaFactory::configureTurnServer(
    const ZvManagementClientMessages::TurnServerResponse* configuration)
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    std::string call = "configure";
    if (configuration->m_count > 0)
        call += std::string(" ") + configuration->m_servers[0].m_serverAddress + ":" +
                std::to_string(configuration->m_servers[0].m_port);
    m_turnCalls.push_back(call);
}

void RecordingMediaFactory::deconfigureTurnServer()
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_turnCalls.push_back("deconfigure");
}

std::vector<std::string> RecordingMediaFactory::turnCalls()
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_turnCalls;
}

// No video session exists in these tests: every handle is unknown, and the lock is given back.
ClientCore::Media::RxVideoInterface* RecordingMediaFactory::getRxVideo(unsigned long)
{
    m_mediaMutex.lock();
    m_mediaMutex.unlock();
    return nullptr;
}

ClientCore::Media::RxWhiteboard* RecordingMediaFactory::getRxWhiteboard(unsigned long)
{
    m_mediaMutex.lock();
    m_mediaMutex.unlock();
    return nullptr;
}

ClientCore::Media::TxWhiteboard* RecordingMediaFactory::getTxWhiteboard(unsigned long)
{
    m_mediaMutex.lock();
    m_mediaMutex.unlock();
    return nullptr;
}

void RecordingMediaFactory::releaseMediaObject(ClientCore::Media::MediaInterface*)
{
    --m_outstanding;
    m_mediaMutex.unlock();
}

} // namespace fakemodelmedia

namespace ClientCore {
namespace Media {

void setAudioEventHandler(AudioEventHandler* handler)
{
    fakemodelmedia::g_audio = handler;
}
void setVideoEventHandler(VideoEventHandler* handler)
{
    fakemodelmedia::g_video = handler;
}
void muteAudioSource(bool mute)
{
    fakemodelmedia::factory().m_audioMuted = mute;
    if (AudioEventHandler* handler = fakemodelmedia::g_audio)
        handler->audioMuteChange(mute);
}
void muteAudioSink(bool) {}
void muteVideo(bool mute)
{
    fakemodelmedia::factory().m_videoMuted = mute;
    if (VideoEventHandler* handler = fakemodelmedia::g_video)
        handler->videoMuteChange(mute);
}
bool audioMuted()
{
    return fakemodelmedia::factory().m_audioMuted;
}
bool videoMuted()
{
    return fakemodelmedia::factory().m_videoMuted;
}
MediaFactoryInterface* defaultMediaFactory()
{
    return &fakemodelmedia::factory();
}

} // namespace Media
} // namespace ClientCore
