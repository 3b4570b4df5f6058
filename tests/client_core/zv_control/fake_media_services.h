// A stand-in for the client-core media side in the control client's tests: the candidate
// servers the control client hands over are recorded, and round-trip times are what the test
// sets for them (-1 for a candidate that was never handed over); the media request handlers
// count the requests they get and answer each with an empty result. Include in one file per
// test program.
#pragma once

#include "client_core/zv_control/media_services.h"
#include "protocols/xmpp/xmpp_common_interface.h"

#include <atomic>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fakemedia {

struct State
{
    std::mutex m_mutex;
    std::map<std::string, int> m_mixhallRtt; // set by the test
    std::map<std::string, int> m_turnRtt;    // by GUID text
    std::vector<std::string> m_mixhalls;     // handed over: "jid address:port"
    std::vector<std::string> m_turnServers;  // handed over: "guid host:port"
    int m_clears = 0;
    std::atomic<int> m_mediaRequests{0}; // taken by the media handlers, both versions
    std::atomic<int> m_mediaHandlers{0}; // alive
};

inline State& state()
{
    static State s;
    return s;
}

inline std::string guidText(const ZvGuid& id)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x", id.bytes[0], id.bytes[1], id.bytes[2],
                  id.bytes[15]);
    return text;
}

inline void reset()
{
    std::lock_guard<std::mutex> lock(state().m_mutex);
    state().m_mixhallRtt.clear();
    state().m_turnRtt.clear();
    state().m_mixhalls.clear();
    state().m_turnServers.clear();
    state().m_clears = 0;
}

inline bool handedOver(const std::vector<std::string>& list, const std::string& key)
{
    for (const std::string& entry : list)
        if (entry.compare(0, key.size() + 1, key + " ") == 0)
            return true;
    return false;
}

} // namespace fakemedia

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

} // namespace Media
} // namespace ClientCore
