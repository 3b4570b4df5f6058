// A stand-in for the client-core media side in the control client's and the models' tests: the
// candidate servers the control client hands over are recorded, and round-trip times are what the
// test sets for them (-1 for a candidate that was never handed over); the debug operations write a
// fixed text and media framework commands are recorded (fake_candidate_servers.cpp and
// fake_media_debug.cpp, the
// library zv_fake_media_services).
#pragma once

#include "client_core/media/media_services.h"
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
    std::vector<std::string> m_mfDebug; // media framework commands, in order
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
