// The candidate servers of the fake client-core media side (see fake_media_services.h), in a
// file of their own: a program that links the real media side takes its candidate servers
// from there, and this member of the archive is then not pulled.
#include "tests/fakes/fake_media_services.h"

#include "common/ip_address/ip_address.h"

namespace ClientCore {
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
