#include "protocols/ice/ice_candidate_pair.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/ice_component.h"

#include <cstring>

namespace Ice {

uint32_t calculateCandidatePriority(const CandidatePriorityParameters* parameters)
{
    uint32_t type = 0;
    switch (parameters->type) {
    case IceCandidate::CANDIDATE_TYPE_HOST:
        type = parameters->vpn ? 0 : 126;
        break;
    case IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE:
        type = 100;
        break;
    case IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE:
        type = 110;
        break;
    case IceCandidate::CANDIDATE_TYPE_RELAYED:
        type = 20;
        break;
    }
    uint32_t local = parameters->vpn ? 10000 : parameters->reducedPreference ? 20000 : 65535;
    return ((type << 24) | (local << 8)) + (256 - parameters->componentId);
}

CandidatePair::CandidatePair(ComponentImplementation* component, const ExtendedIceCandidate* local,
                             const IceCandidate* remote, const char* file, unsigned line)
    : m_component(component), m_local(*local), m_remote(*remote), m_tcpConnectionId(0),
      m_priority(0), m_nominate(false), m_nominationConfirmed(false), m_nominationSent(false),
      m_state(Frozen), m_checkTransaction(nullptr), m_channel(false), m_channelNumber(0),
      m_keepaliveSentTimestamp(0), m_keepaliveFailureTimestamp(0), m_succeededTimestamp(0),
      m_checkCreationAttemptTimestamp(0), m_checkAttemptedTimestamp(0), m_checkSentTimestamp(0),
      m_lastCheckSuccessResponseTimestamp(0), m_lastErrorResponseTimestamp(0), m_rtt(0),
      m_googleIce(false), m_baseAddress(local->baseAddress), m_basePort(local->basePort),
      m_creatorFile(), m_creatorLine(line), m_prunedAndReplaced(false), m_replacedLocal(),
      m_replacedRemote()
{
    if (file != nullptr) {
        strncpy(m_creatorFile, file, sizeof m_creatorFile - 1);
    }
    m_priority = generatePairPriority();
}

uint64_t CandidatePair::generatePairPriority() const
{
    uint64_t g = m_remote.priority;
    uint64_t d = m_local.candidate.priority;
    if (m_component->isControlling()) {
        g = m_local.candidate.priority;
        d = m_remote.priority;
    }
    uint64_t low = g < d ? g : d;
    uint64_t high = g < d ? d : g;
    uint64_t rfc = (low << 32) + 2 * high + (g > d ? 1 : 0);
    const Allocation* allocation = m_component->findAllocation(&m_baseAddress, m_basePort);
    return rfc + m_component->computeFoundation(nullptr, 0, m_local.candidate.type, allocation);
}

void CandidatePair::destroy()
{
    m_valid_link.unlink();
    m_checkLink.unlink();
    m_pairLink.unlink();
    MemoryAllocator* allocator = getAllocator();
    this->~CandidatePair();
    allocator->releaseDynamic(this);
}

void CandidatePair::setStateWrapped(CandidatePairState state, unsigned line)
{
    m_state = state;
    switch (state) {
    case Frozen:
    case Waiting:
        m_valid_link.unlink();
        break;
    case InProgress:
        m_checkLink.unlink();
        m_valid_link.unlink();
        break;
    case Succeeded:
        m_succeededTimestamp = zv_timer_now();
        m_keepaliveFailureTimestamp = 0;
        break;
    case Failed:
        m_succeededTimestamp = 0;
        m_checkLink.unlink();
        m_checkTransaction = nullptr;
        m_valid_link.unlink();
        break;
    }
}

void CandidatePair::setChannelNumber(uint16_t channel)
{
    m_channel = true;
    m_channelNumber = channel;
}

void CandidatePair::prunedOther(const CandidatePair* other)
{
    m_prunedAndReplaced = true;
    m_replacedLocal = other->m_local;
    m_replacedRemote = other->m_remote;
}

bool CandidatePair::equals(const CandidatePair* other, bool types) const
{
    return equals(&other->m_local.candidate, &other->m_remote, types);
}

bool CandidatePair::equals(const IceCandidate* local, const IceCandidate* remote, bool types) const
{
    if (m_local.candidate.port != local->port || m_remote.port != remote->port ||
        !ipAddressesEqual(&m_local.candidate.address, &local->address) ||
        !ipAddressesEqual(&m_remote.address, &remote->address))
        return false;
    return !types || (m_local.candidate.type == local->type && m_remote.type == remote->type);
}

} // namespace Ice
