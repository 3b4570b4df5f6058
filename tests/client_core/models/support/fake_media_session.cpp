#include "tests/client_core/models/support/fake_media_session.h"

#include <cstdio>

namespace fakemodelmedia {

namespace {
std::mutex g_requestsMutex;
std::vector<std::string> g_requests;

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

void FakeMediaSession::advertiseBackchannel(const ZvMediaMessagesV2::BackChannelStreamDetails& d)
{
    record("backchannel " + guidByte(&d.m_referredGuid) + (d.m_annotation ? " annotate" : " stop"));
}

void FakeMediaSession::requestMedia(const RequestedStream*, unsigned long*, unsigned count)
{
    record("request " + std::to_string(count));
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

} // namespace fakemodelmedia

namespace ClientCore {
namespace ZvControl {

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

} // namespace ZvControl
} // namespace ClientCore
