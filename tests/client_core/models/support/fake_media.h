// The recording stand-in for the client-core media side in the models' tests: TURN
// configurations handed over, mute states the test sets, the audio and video notification
// receivers, and the media-object gets, which hold a real mutex until the object is released
// (unreleased gets are counted).
#pragma once

#include "client_core/media/media_factory.h"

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

RecordingMediaFactory& factory();
ClientCore::Media::AudioEventHandler* audioHandler();
ClientCore::Media::VideoEventHandler* videoHandler();

} // namespace fakemodelmedia
