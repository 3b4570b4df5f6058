// The recording stand-in for the client-core media side in the models' tests: TURN
// configurations handed over, mute states the test sets, the audio and video notification
// receivers, and the media-object gets, which hold a real mutex until the object is released
// (unreleased gets are counted).
#pragma once

#include "client_core/media/media_factory.h"
#include "client_core/media/media_stand_in.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace fakemodelmedia {

class RecordingMediaFactory : public ClientCore::Media::MediaFactoryInterface
{
public:
    void configureTurnServer(
        const ZvManagementClientMessages::TurnServerResponse* configuration) override;
    void deconfigureTurnServer() override;
    bool audioMuted() override { return m_audioMuted; }
    bool videoMuted() override { return m_videoMuted; }
    ClientCore::Media::RxVideoInterface* getRxVideo(unsigned long handle) override;
    ClientCore::Media::RxWhiteboardInterface* getRxWhiteboard(unsigned long handle) override;
    ClientCore::Media::TxWhiteboardInterface* getTxWhiteboard(unsigned long handle) override;
    void releaseMediaObject(ClientCore::Media::MediaInterface* object) override;

    // "configure <first server address>:<port>" or "deconfigure", in order.
    std::vector<std::string> turnCalls();
    int outstandingGets() const { return m_outstanding; }

    // With objects provided, every handle but 0 names a video session whose received video
    // and whiteboards record what they are asked ("display <handle> on|off <format>",
    // "surface <handle>", "render <handle>", "annotate <handle>", "event <handle>",
    // "backchannel <handle> <length>"); the media lock is held from a get to its release.
    void provideObjects(bool provide) { m_provideObjects = provide; }
    std::vector<std::string> mediaCalls();
    void clearMediaCalls();
    void recordMediaCall(const std::string& call);

    std::atomic<bool> m_audioMuted{false};
    std::atomic<bool> m_videoMuted{false};

private:
    template <typename Object> Object* get(Object* object, unsigned long handle);

    std::atomic<bool> m_provideObjects{false};
    std::vector<std::string> m_mediaCalls;
    std::mutex m_recordMutex;
    std::vector<std::string> m_turnCalls;
    std::mutex m_mediaMutex; // held from a successful get to its release
    std::atomic<int> m_outstanding{0};
};

// The media side's services over the recording factory: mute states kept in the factory (and
// told to the receivers), the activity state recorded as a media call ("setActivityState <n>"),
// the screen grabber's configurations and the framework commands recorded, a fixed debug text,
// interface changes counted. The entry points of a program without the media side call it
// (fake_media_entry_points.cpp); the desktop's test programs install it as the media side's
// stand-in.
class RecordingMediaStandIn : public ClientCore::Media::MediaStandIn
{
public:
    ClientCore::Media::MediaFactoryInterface* defaultMediaFactory() override;
    void setAudioEventHandler(ClientCore::Media::AudioEventHandler* handler) override;
    void setVideoEventHandler(ClientCore::Media::VideoEventHandler* handler) override;
    void muteAudioSource(bool mute) override;
    void muteAudioSink(bool) override {}
    void muteVideo(bool mute) override;
    bool audioMuted() override;
    bool videoMuted() override;
    void configureScreenScraper(
        const ClientCore::Media::ScreenScraperConfiguration* configuration) override;
    void setActivityState(ClientCore::Media::MEDIA_ACTIVITY_STATE state) override;
    void sendMfDebug(const char* command) override;
    void writeDebug(TextWriter* writer) override;
    void reconfigureInterfaces(const InterfaceStatus*, unsigned, unsigned) override
    {
        ++m_interfaceReconfigurations;
    }

    int m_interfaceReconfigurations = 0;
};

RecordingMediaFactory& factory();
RecordingMediaStandIn& standIn();
ClientCore::Media::AudioEventHandler* audioHandler();
ClientCore::Media::VideoEventHandler* videoHandler();

} // namespace fakemodelmedia
