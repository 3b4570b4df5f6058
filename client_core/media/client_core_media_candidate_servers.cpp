// The candidate servers of the server choice (media_services.h): a process-wide TURN chooser
// with two sockets of its own measures their round-trip times.
#include "client_core/media/client_core_media_ice.h"
#include "client_core/media/client_core_network_interfaces.h"
#include "client_core/media/media_services.h"
#include "common/network_socket/network_socket.h"
#include "common/text_utils/zv_printf.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace ClientCore {
namespace Media {

namespace {

struct CandidateServers
{
    std::mutex m_lock;
    Ice::ServerConfiguration m_servers[MAX_CANDIDATE_SERVERS];
    unsigned m_count = 0;
    std::multimap<std::string, ZvGuid> m_mixhalls;
    ServerChooserProvider* m_provider = nullptr;
    std::atomic<TurnChooser*> m_chooser{nullptr};
};

CandidateServers& candidates()
{
    static CandidateServers* s = new CandidateServers;
    return *s;
}

void onDatagram(NetworkSocketUdp*, const IpAddress*, unsigned short, const unsigned char* data,
                unsigned length, void*)
{
    if (TurnChooser* chooser = candidates().m_chooser)
        chooser->dataReceived(data, length);
}

void deadChicken(void*)
{
    if (TurnChooser* chooser = candidates().m_chooser)
        chooser->processChanges();
}

// The chooser, made on first use (callers hold the candidate lock).
TurnChooser* chooser()
{
    CandidateServers& c = candidates();
    if (c.m_chooser == nullptr) {
        c.m_provider = new ServerChooserProvider;
        TurnChooser* made = TurnChooser::create();
        if (made == nullptr)
            return nullptr;
        made->configureProvider(c.m_provider);
        c.m_chooser = made;
        AppleRunLoop* loop = getClientCoreNetworkInterfaces();
        if (c.m_provider->ipv4Socket())
            c.m_provider->ipv4Socket()->setAppleSocketCallback(onDatagram, nullptr, loop);
        if (c.m_provider->ipv6Socket())
            c.m_provider->ipv6Socket()->setAppleSocketCallback(onDatagram, nullptr, loop);
    }
    return c.m_chooser;
}

void configureAll()
{
    if (TurnChooser* c = chooser())
        c->configure(candidates().m_servers, candidates().m_count);
}

unsigned rttOf(const ZvGuid& id)
{
    TurnChooser* c = chooser();
    if (c == nullptr)
        return TURN_CHOOSER_UNKNOWN;
    TurnChooserResult results[8];
    unsigned count = 0;
    if (c->getResultsByGuid(&id, &count, results, 8) != TURN_CHOOSER_SERVER_STATUS_RESULTS)
        return TURN_CHOOSER_UNKNOWN;
    unsigned best = TURN_CHOOSER_UNKNOWN;
    for (unsigned i = 0; i < std::min(count, 8u); ++i)
        if (results[i].rttKnown)
            best = std::min(best, unsigned(results[i].rtt));
    return best;
}

} // namespace

ServerChooserProvider::ServerChooserProvider()
{
    IpAddress any;
    ipAddressMakeUnspecified(&any, IpAddress::IP_ADDRESS_V4);
    m_ipv4 = NetworkSocket::createUdp(0, &any);
    ipAddressMakeUnspecified(&any, IpAddress::IP_ADDRESS_V6);
    m_ipv6 = NetworkSocket::createUdp(0, &any);
}

ServerChooserProvider::~ServerChooserProvider()
{
    if (m_ipv4)
        m_ipv4->destroy();
    if (m_ipv6)
        m_ipv6->destroy();
}

bool ServerChooserProvider::TurnChooserProvider_sendData(const IpAddress* address, uint16_t port,
                                                         const unsigned char* bytes,
                                                         unsigned length)
{
    NetworkSocketUdp* socket = nullptr;
    if (address->type == IpAddress::IP_ADDRESS_V4)
        socket = m_ipv4;
    else if (address->type == IpAddress::IP_ADDRESS_V6)
        socket = m_ipv6;
    if (socket == nullptr)
        return false;
    return socket->sendTo(bytes, length, address, port, 0) == int(length);
}

void ServerChooserProvider::TurnChooserProvider_changesPending()
{
    getClientCoreNetworkInterfaces()->performFunction(deadChicken, nullptr);
}

void ServerChooserProvider::TurnChooserProvider_significantChange() {}

void clearCandidateServers()
{
    std::lock_guard<std::mutex> hold(candidates().m_lock);
    candidates().m_count = 0;
    candidates().m_mixhalls.clear();
    configureAll();
}

void addCandidateMixhall(const std::string& jid, const IpAddress& address, unsigned short port)
{
    std::lock_guard<std::mutex> hold(candidates().m_lock);
    CandidateServers& c = candidates();
    if (c.m_count >= MAX_CANDIDATE_SERVERS)
        return;
    Ice::ServerConfiguration& server = c.m_servers[c.m_count];
    memset(&server, 0, sizeof server);
    zv_guid_generate(&server.guid);
    zv_sprintf(server.hostName, sizeof server.hostName, "%I", &address);
    server.port = port;
    server.turn = 0;
    server.msEdge = 0;
    server.orvik = 1;
    ++c.m_count;
    c.m_mixhalls.emplace(jid, server.guid);
    configureAll();
}

void addCandidateTurnServer(const ZvGuid& id, const char* host, unsigned short port)
{
    std::lock_guard<std::mutex> hold(candidates().m_lock);
    CandidateServers& c = candidates();
    if (c.m_count >= MAX_CANDIDATE_SERVERS || host == nullptr)
        return;
    for (unsigned i = 0; i < c.m_count; ++i)
        if (memcmp(&c.m_servers[i].guid, &id, sizeof id) == 0)
            return;
    Ice::ServerConfiguration& server = c.m_servers[c.m_count];
    memset(&server, 0, sizeof server);
    server.guid = id;
    size_t length = std::min(strlen(host), sizeof server.hostName - 1);
    memcpy(server.hostName, host, length);
    server.port = port;
    server.turn = 1;
    server.msEdge = 0;
    server.orvik = 1;
    ++c.m_count;
    configureAll();
}

int getCandidateServerRTT(const ZvGuid& id)
{
    std::lock_guard<std::mutex> hold(candidates().m_lock);
    return int(rttOf(id));
}

int getCandidateServerRTT(const std::string& jid)
{
    std::lock_guard<std::mutex> hold(candidates().m_lock);
    unsigned best = TURN_CHOOSER_UNKNOWN;
    auto range = candidates().m_mixhalls.equal_range(jid);
    for (auto it = range.first; it != range.second; ++it)
        best = std::min(best, rttOf(it->second));
    return int(best);
}

} // namespace Media
} // namespace ClientCore
