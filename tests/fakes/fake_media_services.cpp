// The client-core media side as the control client's tests see it: see fake_media_services.h.
#include "tests/fakes/fake_media_services.h"

#include "client_core/media/media_factory.h"
#include "client_core/media/media_session.h"
#include "common/ip_address/ip_address.h"
#include "common/text_utils/text_writer.h"

namespace ClientCore {

namespace ZvControl {
void mediaSessionsInit(bool, bool, DisplayManager*) {}

struct MediaMessageHandler::State
{
    Xmpp::CommonInterface* m_client;
};
struct MediaMessageV2Handler::State
{
    Xmpp::CommonInterface* m_client;
};

namespace {
void answerMediaRequest(Xmpp::CommonInterface* client)
{
    const char *from = nullptr, *to = nullptr, *id = nullptr;
    unsigned long fromLength = 0, toLength = 0, idLength = 0;
    client->getCurrentIq(&from, &fromLength, &to, &toLength, nullptr, &id, &idLength);
    ++fakemedia::state().m_mediaRequests;
    client->sendIq(to, toLength, from, fromLength, id, idLength, Xmpp::IQ_TYPE_RESULT, "", 0,
                   nullptr, nullptr);
}
} // namespace

MediaMessageHandler::MediaMessageHandler(Xmpp::CommonInterface* client) : m_state(new State{client})
{
    ++fakemedia::state().m_mediaHandlers;
}
MediaMessageHandler::~MediaMessageHandler()
{
    --fakemedia::state().m_mediaHandlers;
    delete m_state;
}
void MediaMessageHandler::requestReceived() {}
void MediaMessageHandler::elementStart(const char*, unsigned long, const char*, unsigned long,
                                       const ElementAttribute*, unsigned int)
{
}
void MediaMessageHandler::bodyData(const char*, unsigned long) {}
void MediaMessageHandler::elementEnd(const char*, unsigned long, const char*, unsigned long) {}
void MediaMessageHandler::payloadComplete()
{
    answerMediaRequest(m_state->m_client);
}
void MediaMessageHandler::payloadAborted() {}

MediaMessageV2Handler::MediaMessageV2Handler(Xmpp::CommonInterface* client)
    : m_state(new State{client})
{
    ++fakemedia::state().m_mediaHandlers;
}
MediaMessageV2Handler::~MediaMessageV2Handler()
{
    --fakemedia::state().m_mediaHandlers;
    delete m_state;
}
void MediaMessageV2Handler::requestReceived() {}
void MediaMessageV2Handler::elementStart(const char*, unsigned long, const char*, unsigned long,
                                         const ElementAttribute*, unsigned int)
{
}
void MediaMessageV2Handler::bodyData(const char*, unsigned long) {}
void MediaMessageV2Handler::elementEnd(const char*, unsigned long, const char*, unsigned long) {}
void MediaMessageV2Handler::payloadComplete()
{
    answerMediaRequest(m_state->m_client);
}
void MediaMessageV2Handler::payloadAborted() {}
} // namespace ZvControl

namespace Media {

void clearCandidateServers()
{
    std::lock_guard<std::mutex> lock(fakemedia::state().m_mutex);
    fakemedia::state().m_mixhalls.clear();
    fakemedia::state().m_turnServers.clear();
    ++fakemedia::state().m_clears;
}

void addCandidateMixhall(const std::string& jid, const IpAddress& address, unsigned short port)
{
    char text[64] = "";
    ipAddressToString(text, sizeof(text), &address);
    std::lock_guard<std::mutex> lock(fakemedia::state().m_mutex);
    fakemedia::state().m_mixhalls.push_back(jid + " " + text + ":" + std::to_string(port));
}

void addCandidateTurnServer(const ZvGuid& id, const char* host, unsigned short port)
{
    std::lock_guard<std::mutex> lock(fakemedia::state().m_mutex);
    fakemedia::state().m_turnServers.push_back(fakemedia::guidText(id) + " " + host + ":" +
                                               std::to_string(port));
}

int getCandidateServerRTT(const ZvGuid& id)
{
    std::lock_guard<std::mutex> lock(fakemedia::state().m_mutex);
    const std::string key = fakemedia::guidText(id);
    auto it = fakemedia::state().m_turnRtt.find(key);
    if (it == fakemedia::state().m_turnRtt.end() ||
        !fakemedia::handedOver(fakemedia::state().m_turnServers, key))
        return -1;
    return it->second;
}

int getCandidateServerRTT(const std::string& jid)
{
    std::lock_guard<std::mutex> lock(fakemedia::state().m_mutex);
    auto it = fakemedia::state().m_mixhallRtt.find(jid);
    if (it == fakemedia::state().m_mixhallRtt.end() ||
        !fakemedia::handedOver(fakemedia::state().m_mixhalls, jid))
        return -1;
    return it->second;
}

// The debug operations: a fixed text each; commands are recorded.
void writeDebug(TextWriter* writer)
{
    writer->stringCopyTerminated("fake media: idle\n");
}

void sendMfDebug(const char* command)
{
    std::lock_guard<std::mutex> lock(fakemedia::state().m_mutex);
    fakemedia::state().m_mfDebug.push_back(command);
}

} // namespace Media

namespace ZvControl {

void writeMediaSessionsDebug(TextWriter* writer)
{
    writer->stringCopyTerminated("fake media sessions: none\n");
}

} // namespace ZvControl
} // namespace ClientCore
