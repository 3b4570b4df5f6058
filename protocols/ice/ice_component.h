// Ice::ComponentImplementation: one ICE component of an agent (RTP 1 or RTCP 2). This is the
// component's core that candidate pairs and channels stand on: its allocations (one per host
// candidate configuration, in creation order), its candidate pair lists kept in priority order,
// candidate foundations, and pair creation with server-reflexive pruning.
//
// How to use:
// 1. ComponentImplementation::create(componentId) (the ICE runtime is initialised).
// 2. createAllocation(&hostConfiguration) per host candidate; setControlling(role).
// 3. createCandidatePair(&local, &remote, __FILE__, __LINE__) per candidate pair.
// 4. destroy() frees the pairs, the allocations and the component.
// Every operation runs under the agent's lock.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/ip_address/ip_address.h"
#include "common/session_description/session_description.h"

#include <cstdint>

namespace Ice {

class Allocation;
class CandidatePair;
struct ExtendedIceCandidate;

// One local socket to gather on, and the TURN server to allocate through from it.
struct ComponentHostCandidateConfiguration
{
    IpAddress localAddress;
    uint16_t localPort;
    bool vpn;
    bool reducedPreference;
    IceCandidate::TRANSPORT transport;
    IpAddress turnServerAddress;
    uint16_t turnServerPort; // 0: no TURN server
    char username[128];
    uint64_t usernameLength;
    char password[128];
    uint64_t passwordLength;
    bool msTurn; // the TURN server is an MS edge server
};

class ComponentImplementation
{
public:
    // Null when memory is short.
    static ComponentImplementation* create(uint32_t componentId);
    void destroy();

    uint32_t componentId() const { return m_componentId; }
    // The agent's role and transport setting, as the agent last gave them.
    bool isControlling() const { return m_controlling; }
    void setControlling(bool controlling) { m_controlling = controlling; }
    bool tcpTransport() const { return m_tcpTransport; }
    void setTcpTransport(bool on) { m_tcpTransport = on; }

    // Allocations: null when memory is short.
    Allocation* createAllocation(const ComponentHostCandidateConfiguration* configuration);
    // The allocation whose base equals address and port (port 0 matches any port).
    Allocation* findAllocation(const IpAddress* address, uint16_t port) const;

    // n = 1 + 4 × the allocation's position in the allocation list (the number of allocations
    // when it is not on it) + 0 host, 1 server reflexive, 2 relayed, 3 peer reflexive. Written
    // as decimal text into out when size is not 0.
    unsigned computeFoundation(char* out, unsigned size, IceCandidate::CANDIDATE_TYPE type,
                               const Allocation* allocation) const;

    // RFC 5245 5.7.3: a server-reflexive local candidate is paired through its base; when the
    // check list already holds that pair, the lower-priority one of the two goes. Returns the
    // pair that stands (possibly an existing one), or null when memory is short.
    CandidatePair* createCandidatePair(const ExtendedIceCandidate* local,
                                       const IceCandidate* remote, const char* file, unsigned line);
    // Puts `link`, one of the pair's own links, before the first pair of the list with a
    // strictly lower priority (after all of equal priority), or at the end.
    static void insertByPriority(IntrusiveList* list, CandidatePair* pair, LinkedListLink* link);

    // Logs the formatted text (up to 256 characters) on the ICE logger at info level.
    void traceMessage(const char* format, ...) const;

    IntrusiveList m_allocations;
    IntrusiveList m_pairs;
    IntrusiveList m_checkList;
    IntrusiveList m_triggeredChecks;
    IntrusiveList m_validList;

private:
    explicit ComponentImplementation(uint32_t componentId);
    ~ComponentImplementation() = default;

    uint32_t m_componentId;
    bool m_controlling;
    bool m_tcpTransport;
};

} // namespace Ice
