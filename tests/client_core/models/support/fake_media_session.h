// A recording stand-in for the media sessions and the media-connection requests of the models'
// tests: connectMedia / disconnectMedia / configureConnection record one line each
// ("connect <source> <target>", "disconnect <connection>", "configure <connection>", GUIDs as
// their first byte in hex), and createMediaSession hands out a FakeMediaSession that records
// what the models ask of it.
#pragma once

#include "client_core/media/media_factory.h"
#include "client_core/media/media_session.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fakemodelmedia {

std::vector<std::string> connectionRequests();
void clearConnectionRequests();

class FakeMediaSession : public ClientCore::ZvControl::MediaSessionInterface
{
public:
    void getGuid(ZvGuid* guid) const override { *guid = m_guid; }
    void retry() override { record("retry"); }
    void configure(const ClientCore::ZvControl::MediaSessionCreateParameters* p) override;
    void setParticipationType(ClientCore::ZvControl::PARTICIPATION_TYPE) override {}
    void newExtendedVideoGuid() override { record("newPresentation"); }
    void advertiseMedia(bool audio, bool video, bool presenting) override;
    bool streamCurrentlyRequested(const ZvGuid*) override { return false; }
    // Records; returns m_backchannelAccepted.
    bool advertiseBackchannel(const ZvMediaMessagesV2::BackChannelStreamDetails& d) override;
    void streamsCurrentlyAdvertised(ClientCore::ZvControl::AdvertisedStreams* s) override
    {
        *s = ClientCore::ZvControl::AdvertisedStreams();
    }
    void requestMedia(const RequestedStream* streams, unsigned long* handles,
                      unsigned count) override;
    void configureMedia(const RequestedStream* streams, unsigned count) override;
    void disconnectAllMedia() override { record("disconnectAll"); }
    void sendDtmf(const char*) override {}
    bool sessionUnused() override { return false; }
    void destroy(bool notifyServer) override;
    void writeDebug(TextWriter*) override {}
    void getMediaStatistics(const ClientCore::ZvControl::MediaSessionStatistics&) const override {}

    std::vector<std::string> calls();
    // Requested streams of the last configureMedia.
    std::vector<RequestedStream> configured();

    ZvGuid m_guid = {};
    // Set by createMediaSession.
    ClientCore::ZvControl::MediaSessionEventHandler* m_handler = nullptr;
    ZvGuid m_activeGuid = {};
    std::string m_controlServer;
    unsigned m_protocolVersion = 0;
    void* m_context = nullptr;
    bool m_backchannelAccepted = true;

private:
    void record(const std::string& call);
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<RequestedStream> m_configured;
};

std::string guidByte(const ZvGuid* guid);

// The sessions createMediaSession made, oldest first (kept until cleared; destroy() only
// records).
std::vector<FakeMediaSession*> mediaSessions();
void clearMediaSessions();
// The resource requests of the SIP endpoints: "create <uri> <numScreens>", "modify <guid byte>
// <uri> <numScreens>", "destroy <guid byte>", in order (with the connection requests above).
// The answer objects of the creations not answered yet, oldest first; answering is the test's
// (each answer deletes its object).
std::vector<ClientCore::ZvControl::SipEndpointCreateResponseHandler*> takeCreateHandlers();
// Whether the next resource requests are sent (false: each returns false, handler unused).
void setResourceRequestsSent(bool sent);

// What configureScreenScraper was told: "window <id>" or "monitor <id>", in order.
std::vector<std::string> screenScraperConfigurations();
void recordScreenScraper(const ClientCore::Media::ScreenScraperConfiguration* configuration);

} // namespace fakemodelmedia
