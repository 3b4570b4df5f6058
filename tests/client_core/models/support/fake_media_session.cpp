#include "tests/client_core/models/support/fake_media_session.h"

#include "client_core/media/media_factory.h"

#include <cstdio>

namespace fakemodelmedia {

namespace {
std::mutex g_requestsMutex;
std::vector<std::string> g_requests;
std::vector<ClientCore::ZvControl::SipEndpointCreateResponseHandler*> g_createHandlers;
bool g_resourceRequestsSent = true;

void recordRequest(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_requestsMutex);
    g_requests.push_back(line);
}
} // namespace

std::string guidByte(const ZvGuid* guid)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%02x", guid->bytes[0]);
    return text;
}

std::vector<ClientCore::ZvControl::SipEndpointCreateResponseHandler*> takeCreateHandlers()
{
    std::lock_guard<std::mutex> lock(g_requestsMutex);
    std::vector<ClientCore::ZvControl::SipEndpointCreateResponseHandler*> handlers;
    handlers.swap(g_createHandlers);
    return handlers;
}

void setResourceRequestsSent(bool sent)
{
    std::lock_guard<std::mutex> lock(g_requestsMutex);
    g_resourceRequestsSent = sent;
}

bool resourceRequest(const std::string& line,
                     ClientCore::ZvControl::SipEndpointCreateResponseHandler* handler)
{
    std::lock_guard<std::mutex> lock(g_requestsMutex);
    g_requests.push_back(line);
    if (!g_resourceRequestsSent)
        return false;
    if (handler)
        g_createHandlers.push_back(handler);
    return true;
}

std::vector<std::string> connectionRequests()
{
    std::lock_guard<std::mutex> lock(g_requestsMutex);
    return g_requests;
}

void clearConnectionRequests()
{
    std::lock_guard<std::mutex> lock(g_requestsMutex);
    g_requests.clear();
}

void FakeMediaSession::record(const std::string& call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
}

std::vector<std::string> FakeMediaSession::calls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<FakeMediaSession::RequestedStream> FakeMediaSession::configured()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configured;
}

void FakeMediaSession::configure(const ClientCore::ZvControl::MediaSessionCreateParameters* p)
{
    record("configure " + std::to_string(p->m_transmitBandwidth) + " " +
           std::to_string(p->m_receiveBandwidth));
}

void FakeMediaSession::advertiseMedia(bool audio, bool video, bool presenting)
{
    record(std::string("advertise ") + (audio ? "a" : "-") + (video ? "v" : "-") +
           (presenting ? "p" : "-"));
}

bool FakeMediaSession::advertiseBackchannel(const ZvMediaMessagesV2::BackChannelStreamDetails& d)
{
    record("backchannel " + guidByte(&d.m_referredGuid) + (d.m_annotation ? " annotate" : " stop"));
    return m_backchannelAccepted;
}

void FakeMediaSession::requestMedia(const RequestedStream*, unsigned long* handles, unsigned count)
{
    record("request " + std::to_string(count));
    for (unsigned i = 0; handles && i < count; ++i)
        handles[i] = 0x100 + i;
}

namespace {
std::mutex g_sessionsMutex;
std::vector<std::unique_ptr<FakeMediaSession>> g_sessions;
std::vector<std::string> g_scraper;
} // namespace

std::vector<FakeMediaSession*> mediaSessions()
{
    std::lock_guard<std::mutex> lock(g_sessionsMutex);
    std::vector<FakeMediaSession*> sessions;
    for (const auto& session : g_sessions)
        sessions.push_back(session.get());
    return sessions;
}

void clearMediaSessions()
{
    std::lock_guard<std::mutex> lock(g_sessionsMutex);
    g_sessions.clear();
    g_scraper.clear();
}

std::vector<std::string> screenScraperConfigurations()
{
    std::lock_guard<std::mutex> lock(g_sessionsMutex);
    return g_scraper;
}

void FakeMediaSession::configureMedia(const RequestedStream* streams, unsigned count)
{
    record("configureMedia " + std::to_string(count));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_configured.assign(streams, streams + count);
}

void FakeMediaSession::destroy(bool notifyServer)
{
    record(notifyServer ? "destroy notify" : "destroy");
}

void recordScreenScraper(const ClientCore::Media::ScreenScraperConfiguration* configuration)
{
    std::string line;
    if (configuration->m_windowGiven)
        line = "window " + std::to_string(configuration->m_windowId);
    if (configuration->m_monitorGiven)
        line += (line.empty() ? "" : " ") + std::string("monitor ") +
                std::to_string(configuration->m_monitorId);
    std::lock_guard<std::mutex> lock(g_sessionsMutex);
    g_scraper.push_back(line);
}

} // namespace fakemodelmedia

namespace ClientCore {
namespace ZvControl {

MediaSessionInterface* createMediaSession(const MediaSessionCreateParameters*,
                                          const ZvGuid* activeGuid, Xmpp::CommonInterface*,
                                          const char* controlServer, DeviceListInterface*,
                                          MediaSessionEventHandler* handler,
                                          Media::MediaFactoryInterface*, void* context,
                                          unsigned protocolVersion)
{
    auto session = std::make_unique<fakemodelmedia::FakeMediaSession>();
    session->m_handler = handler;
    session->m_controlServer = controlServer ? controlServer : "";
    session->m_protocolVersion = protocolVersion;
    session->m_context = context;
    session->m_activeGuid = *activeGuid;
    // A call's session is named by the call's active GUID.
    session->m_guid = *activeGuid;
    std::lock_guard<std::mutex> lock(fakemodelmedia::g_sessionsMutex);
    fakemodelmedia::g_sessions.push_back(std::move(session));
    return fakemodelmedia::g_sessions.back().get();
}

bool connectMedia(const ZvGuid* source, const ZvGuid* target,
                  const ZvManagementClientMessages::ResourceConnectionParameters*,
                  ConnectMediaResponseHandler*, Xmpp::CommonInterface*, const char*)
{
    fakemodelmedia::recordRequest("connect " + fakemodelmedia::guidByte(source) + " " +
                                  fakemodelmedia::guidByte(target));
    return true;
}

bool disconnectMedia(const ZvGuid* connection, DisconnectMediaResponseHandler*,
                     Xmpp::CommonInterface*, const char*)
{
    fakemodelmedia::recordRequest("disconnect " + fakemodelmedia::guidByte(connection));
    return true;
}

bool configureConnection(const ZvGuid* connection,
                         const ZvManagementClientMessages::ResourceConnectionParameters*,
                         ConfigureConnectionResponseHandler*, Xmpp::CommonInterface*, const char*)
{
    fakemodelmedia::recordRequest("configure " + fakemodelmedia::guidByte(connection));
    return true;
}

bool sendResourceCreate(const ZvManagementClientMessages::ResourceCreateRequest* request,
                        SipEndpointCreateResponseHandler* handler, Xmpp::CommonInterface*,
                        const char*)
{
    return fakemodelmedia::resourceRequest(
        "create " + std::string(request->m_parameters.m_sip.m_uri) + " " +
            std::to_string(request->m_parameters.m_sip.m_numScreens),
        handler);
}

bool sendResourceModify(const ZvManagementClientMessages::ResourceModifyRequest* request,
                        SipEndpointCreateResponseHandler* handler, Xmpp::CommonInterface*,
                        const char*)
{
    return fakemodelmedia::resourceRequest(
        "modify " + fakemodelmedia::guidByte(&request->m_configuredGuid) + " " +
            request->m_parameters.m_sip.m_uri + " " +
            std::to_string(request->m_parameters.m_sip.m_numScreens),
        handler);
}

bool sendResourceDestroy(const ZvManagementClientMessages::ResourceDestroyRequest* request,
                         SipEndpointCreateResponseHandler* handler, Xmpp::CommonInterface*,
                         const char*)
{
    return fakemodelmedia::resourceRequest(
        "destroy " + fakemodelmedia::guidByte(&request->m_configuredGuid), handler);
}

} // namespace ZvControl
} // namespace ClientCore
