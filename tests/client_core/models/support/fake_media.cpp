#include "tests/client_core/models/support/fake_media.h"

#include "client_core/media/media_factory.h"
#include "common/text_utils/text_writer.h"
#include "tests/client_core/models/support/fake_media_session.h"
#include "tests/fakes/fake_media_services.h"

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

namespace {
// The media objects of the provided video sessions; each remembers the handle it was got for.
class FakeRxVideo : public ClientCore::Media::RxVideoInterface
{
public:
    void setDisplay(ClientCore::Media::RxVideoDisplay* display,
                    ClientCore::Media::BITMAPIFIER_FORMAT format) override
    {
        factory().recordMediaCall("display " + std::to_string(m_handle) +
                                  (display ? " on " : " off ") + std::to_string(format));
    }
    videosurface* getRxVideoSurface(unsigned long long, int, int) override
    {
        factory().recordMediaCall("surface " + std::to_string(m_handle));
        return nullptr;
    }
    void sendZvEvent(const ZvEvent*) override
    {
        factory().recordMediaCall("event " + std::to_string(m_handle));
    }
    void sendBackchannelMessage(const unsigned char*, int length) override
    {
        factory().recordMediaCall("backchannel " + std::to_string(m_handle) + " " +
                                  std::to_string(length));
    }
    unsigned long m_handle = 0;
};

class FakeRxWhiteboard : public ClientCore::Media::RxWhiteboardInterface
{
public:
    void renderWhiteboard(whiteboard::Renderer*, unsigned long long) override
    {
        factory().recordMediaCall("render " + std::to_string(m_handle));
    }
    unsigned long m_handle = 0;
};

class FakeTxWhiteboard : public ClientCore::Media::TxWhiteboardInterface
{
public:
    void sendAnnotation(whiteboard::PenEvent&, unsigned long long) override
    {
        factory().recordMediaCall("annotate " + std::to_string(m_handle));
    }
    unsigned long m_handle = 0;
};

FakeRxVideo g_rxVideo;
FakeRxWhiteboard g_rxWhiteboard;
FakeTxWhiteboard g_txWhiteboard;
} // namespace

std::vector<std::string> RecordingMediaFactory::mediaCalls()
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_mediaCalls;
}

void RecordingMediaFactory::clearMediaCalls()
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_mediaCalls.clear();
}

void RecordingMediaFactory::recordMediaCall(const std::string& call)
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_mediaCalls.push_back(call);
}

// Without provided objects no video session exists: every handle is unknown, and the lock is
// given back.
template <typename Object> Object* RecordingMediaFactory::get(Object* object, unsigned long handle)
{
    m_mediaMutex.lock();
    if (!m_provideObjects || handle == 0) {
        m_mediaMutex.unlock();
        return nullptr;
    }
    ++m_outstanding;
    object->m_handle = handle;
    return object;
}

ClientCore::Media::RxVideoInterface* RecordingMediaFactory::getRxVideo(unsigned long handle)
{
    return get(&g_rxVideo, handle);
}

ClientCore::Media::RxWhiteboardInterface*
RecordingMediaFactory::getRxWhiteboard(unsigned long handle)
{
    return get(&g_rxWhiteboard, handle);
}

ClientCore::Media::TxWhiteboardInterface*
RecordingMediaFactory::getTxWhiteboard(unsigned long handle)
{
    return get(&g_txWhiteboard, handle);
}

void RecordingMediaFactory::releaseMediaObject(ClientCore::Media::MediaInterface*)
{
    --m_outstanding;
    m_mediaMutex.unlock();
}

RecordingMediaStandIn& standIn()
{
    static RecordingMediaStandIn instance;
    return instance;
}

void RecordingMediaStandIn::setAudioEventHandler(ClientCore::Media::AudioEventHandler* handler)
{
    g_audio = handler;
}

void RecordingMediaStandIn::setVideoEventHandler(ClientCore::Media::VideoEventHandler* handler)
{
    g_video = handler;
}

void RecordingMediaStandIn::muteAudioSource(bool mute)
{
    factory().m_audioMuted = mute;
    if (ClientCore::Media::AudioEventHandler* handler = g_audio)
        handler->audioMuteChange(mute);
}

void RecordingMediaStandIn::muteVideo(bool mute)
{
    factory().m_videoMuted = mute;
    if (ClientCore::Media::VideoEventHandler* handler = g_video)
        handler->videoMuteChange(mute);
}

bool RecordingMediaStandIn::audioMuted()
{
    return factory().m_audioMuted;
}

bool RecordingMediaStandIn::videoMuted()
{
    return factory().m_videoMuted;
}

ClientCore::Media::MediaFactoryInterface* RecordingMediaStandIn::defaultMediaFactory()
{
    return &factory();
}

void RecordingMediaStandIn::configureScreenScraper(
    const ClientCore::Media::ScreenScraperConfiguration* configuration)
{
    recordScreenScraper(configuration);
}

void RecordingMediaStandIn::setActivityState(ClientCore::Media::MEDIA_ACTIVITY_STATE state)
{
    factory().recordMediaCall("setActivityState " + std::to_string(int(state)));
}

void RecordingMediaStandIn::sendMfDebug(const char* command)
{
    std::lock_guard<std::mutex> lock(fakemedia::state().m_mutex);
    fakemedia::state().m_mfDebug.push_back(command);
}

void RecordingMediaStandIn::writeDebug(TextWriter* writer)
{
    writer->stringCopyTerminated("fake media: idle\n");
}

} // namespace fakemodelmedia
