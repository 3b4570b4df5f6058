// The small value types of the ICE code: the candidate priority (RFC 5245 4.1.2 with the
// program's own type and local preferences), the local candidate as a component keeps it, and
// the candidate pair with its pair priority, states and list memberships.
//
// Pairs are made only by their component (ComponentImplementation::createCandidatePair, which
// prunes server-reflexive pairs and links the new pair into the component's lists) and live
// until the component destroys them. All of it runs under the agent's lock.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/ip_address/ip_address.h"
#include "common/session_description/session_description.h"

#include <cstdint>

namespace Ice {

class ComponentImplementation;

struct CandidatePriorityParameters
{
    IceCandidate::CANDIDATE_TYPE type;
    bool vpn;
    bool reducedPreference;
    uint32_t componentId;
};

uint32_t calculateCandidatePriority(const CandidatePriorityParameters* parameters);

struct ExtendedIceCandidate
{
    IceCandidate candidate;
    bool vpn;
    bool reducedPreference;
    // The allocation base the candidate belongs to.
    IpAddress baseAddress;
    uint16_t basePort;
};

enum CandidatePairState {
    Frozen = 0,
    Waiting = 1,
    InProgress = 2,
    Succeeded = 3,
    Failed = 4,
};

class CandidatePair
{
public:
    // Copies both candidates and the local base, computes the pair priority once (a later role
    // change does not recompute it) and records the creator's file and line.
    CandidatePair(ComponentImplementation* component, const ExtendedIceCandidate* local,
                  const IceCandidate* remote, const char* file, unsigned line);

    // RFC 5245 5.7.2 with G the controlling side's candidate priority and D the controlled
    // side's, plus the foundation number of the local candidate.
    uint64_t generatePairPriority() const;
    // Leaves every list and frees the pair through the ICE allocator.
    void destroy();
    // The line is the caller's and has no effect.
    void setStateWrapped(CandidatePairState state, unsigned line);
    void setTcpConnectionId(unsigned id) { m_tcpConnectionId = id; }
    void setChannelNumber(uint16_t channel);
    void prunedOther(const CandidatePair* other);
    // Equal ports and addresses of both sides; with `types`, equal candidate types too.
    bool equals(const CandidatePair* other, bool types) const;
    bool equals(const IceCandidate* local, const IceCandidate* remote, bool types) const;

    ComponentImplementation* m_component;
    ExtendedIceCandidate m_local;
    IceCandidate m_remote;
    uint32_t m_tcpConnectionId;
    LinkedListLink m_pairLink;  // the component's pair list
    LinkedListLink m_checkLink; // the check list or the triggered-check queue
    LinkedListLink m_valid_link;
    uint64_t m_priority;
    bool m_nominate;
    bool m_nominationConfirmed;
    bool m_nominationSent;
    CandidatePairState m_state;
    void* m_checkTransaction; // the outstanding check, owned by the transaction layer
    bool m_channel;
    uint16_t m_channelNumber;
    uint64_t m_keepaliveSentTimestamp;
    uint64_t m_keepaliveFailureTimestamp;
    uint64_t m_succeededTimestamp;
    uint64_t m_checkCreationAttemptTimestamp;
    uint64_t m_checkAttemptedTimestamp;
    uint64_t m_checkSentTimestamp;
    uint64_t m_lastCheckSuccessResponseTimestamp;
    uint64_t m_lastErrorResponseTimestamp;
    uint64_t m_rtt;
    bool m_googleIce;
    IpAddress m_baseAddress;
    uint16_t m_basePort;
    char m_creatorFile[128];
    unsigned m_creatorLine;
    bool m_prunedAndReplaced;
    ExtendedIceCandidate m_replacedLocal;
    IceCandidate m_replacedRemote;

private:
    ~CandidatePair() = default;
};

} // namespace Ice
