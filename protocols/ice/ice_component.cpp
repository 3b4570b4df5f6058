#include "protocols/ice/ice_component.h"

#include "common/logging/logging_interface.h"
#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_candidate_pair.h"
#include "protocols/ice/ice_channel.h"
#include "protocols/ice/ice_transaction.h"
#include "protocols/ice/stun_message_helper.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <new>

namespace Ice {

namespace {

void componentError(const char* format, ...)
{
    LoggingInterface* logger = getLogger();
    if (logger == nullptr)
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    zv_vsprintf(text, sizeof text, format, args);
    va_end(args);
    logger->messageError("%s", text);
}

bool sameRemoteCandidate(const IceCandidate* a, const IceCandidate* b)
{
    return a->type == b->type && a->port == b->port && ipAddressesEqual(&a->address, &b->address);
}

} // namespace

ComponentImplementation::ComponentImplementation(Agent* agent, uint32_t componentId,
                                                 ComponentOwner* owner)
    : m_agent(agent), m_owner(owner), m_agentLink(this), m_pendingLink(this), m_configuration(),
      m_turnserverUnreachableNotified(false), m_relayFailureTime(0), m_nextTcpConnectionId(1),
      m_reservingComponent(false), m_alternateServerLeader(false), m_recentTransactionIds(),
      m_recentTransactionCount(0), m_transactionCounter(1), m_dnsLookupComplete(false),
      m_dnsHelper(nullptr), m_remoteCandidatesConfigured(false), m_selectedPair(nullptr),
      m_checkTimer(nullptr), m_checkTimerFired(false), m_remoteCandidates(),
      m_remoteCandidateCount(0), m_lastKeepaliveReceived(0), m_lastKeepaliveResponseReceived(0),
      m_componentId(componentId), m_controlling(false), m_tcpTransport(false)
{
    ipAddressMakeInvalid(&m_turnServerIpv4);
    ipAddressMakeInvalid(&m_turnServerIpv6);
}

ComponentImplementation* ComponentImplementation::create(uint32_t componentId)
{
    void* memory = getAllocator()->allocateDynamic(sizeof(ComponentImplementation),
                                                   "Ice::ComponentImplementation");
    return memory != nullptr ? new (memory) ComponentImplementation(nullptr, componentId, nullptr)
                             : nullptr;
}

ComponentImplementation*
ComponentImplementation::create(Agent* agent, const ComponentConfiguration* configuration,
                                ComponentOwner* owner)
{
    void* memory = getAllocator()->allocateDynamic(sizeof(ComponentImplementation),
                                                   "Ice::ComponentImplementation");
    if (memory == nullptr)
        return nullptr;
    ComponentImplementation* component =
        new (memory) ComponentImplementation(agent, configuration->componentId, owner);
    component->m_configuration = *configuration;
    component->m_configuration.turnServerName[sizeof configuration->turnServerName - 1] = 0;
    if (component->m_configuration.hostCandidateCount > MAX_HOST_CANDIDATES)
        component->m_configuration.hostCandidateCount = MAX_HOST_CANDIDATES;
    component->m_reservingComponent =
        agent->m_configuration.useReservationToken && configuration->componentId == 1;
    component->m_alternateServerLeader =
        agent->m_configuration.followAlternateServer && configuration->componentId == 1;
    if (ZvTimerSystem* timers = getTimerSystem())
        component->m_checkTimer = timers->createTimer();
    return component;
}

void ComponentImplementation::destroy()
{
    cancelDnsLookup();
    if (m_checkTimer != nullptr)
        m_checkTimer->Destroy();
    while (LinkedListLink* link = m_transactions.first())
        static_cast<OwnedLink<Transaction>*>(link)->m_owner->destroy();
    while (LinkedListLink* link = m_pairs.first())
        ZV_LIST_ENTRY(link, CandidatePair, m_pairLink)->destroy();
    while (LinkedListLink* link = m_allocations.first())
        ZV_LIST_ENTRY(link, Allocation, m_componentLink)->destroy();
    m_agentLink.unlink();
    if (ice_list_mutex != nullptr) {
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        m_pendingLink.unlink();
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
    }
    MemoryAllocator* allocator = getAllocator();
    this->~ComponentImplementation();
    allocator->releaseDynamic(this);
}

void ComponentImplementation::deregister()
{
    Agent* agent = m_agent;
    zv_mutex_lock(ice_mutex, __FILE__, __LINE__);
    zv_mutex_lock(agent->m_mutex, __FILE__, __LINE__);
    m_owner = nullptr;
    destroy();
    zv_mutex_unlock(agent->m_mutex, __FILE__, __LINE__);
    zv_mutex_unlock(ice_mutex, __FILE__, __LINE__);
}

void ComponentImplementation::lock() const
{
    if (m_agent != nullptr)
        zv_mutex_lock(m_agent->m_mutex, __FILE__, __LINE__);
}

void ComponentImplementation::unlock() const
{
    if (m_agent != nullptr)
        zv_mutex_unlock(m_agent->m_mutex, __FILE__, __LINE__);
}

bool ComponentImplementation::isControlling() const
{
    return m_agent != nullptr ? m_agent->m_controlling : m_controlling;
}

bool ComponentImplementation::tcpTransport() const
{
    return m_agent != nullptr ? m_agent->m_configuration.tcpTransport : m_tcpTransport;
}

// ---- the public operations ----

void ComponentImplementation::reconfigureHostCandidates(
    const ComponentHostConfiguration* configuration)
{
    lock();
    const unsigned count = configuration->hostCandidateCount < MAX_HOST_CANDIDATES
                               ? configuration->hostCandidateCount
                               : MAX_HOST_CANDIDATES;
    bool same = count == m_configuration.hostCandidateCount;
    for (unsigned i = 0; same && i < count; ++i) {
        const ComponentHostCandidateConfiguration& a = configuration->hostCandidates[i];
        const ComponentHostCandidateConfiguration& b = m_configuration.hostCandidates[i];
        same = a.localPort == b.localPort && ipAddressesEqual(&a.localAddress, &b.localAddress) &&
               a.vpn == b.vpn && a.reducedPreference == b.reducedPreference;
    }
    if (same) {
        unlock();
        return;
    }
    traceMessage("$GREEN$reconfiguring component %p", this);
    for (LinkedListLink* link = m_allocations.first(); link != nullptr;) {
        Allocation* allocation = ZV_LIST_ENTRY(link, Allocation, m_componentLink);
        link = link->next();
        bool kept = false;
        for (unsigned i = 0; i < count && !kept; ++i)
            kept = configuration->hostCandidates[i].localPort == allocation->m_basePort &&
                   ipAddressesEqual(&configuration->hostCandidates[i].localAddress,
                                    &allocation->m_baseAddress);
        if (!kept)
            allocation->destroy();
    }
    bool validDestroyed = false;
    for (LinkedListLink* link = m_pairs.first(); link != nullptr;) {
        CandidatePair* pair = ZV_LIST_ENTRY(link, CandidatePair, m_pairLink);
        link = link->next();
        if (findAllocation(&pair->m_baseAddress, pair->m_basePort) != nullptr)
            continue;
        validDestroyed = validDestroyed || pair->m_valid_link.isLinked();
        if (pair == m_selectedPair)
            m_selectedPair = nullptr;
        pair->destroy();
    }
    m_configuration.hostCandidateCount = count;
    for (unsigned i = 0; i < count; ++i)
        m_configuration.hostCandidates[i] = configuration->hostCandidates[i];
    createAllocations();
    refreshCandidatePairs();
    if (validDestroyed)
        refreshNominatedPair();
    unlock();
}

void ComponentImplementation::checkAgentCanaries() const
{
    if (m_agent == nullptr)
        return;
    ZV_ASSERT(m_agent->m_startCanary != 0xDEADBEEF && "m_agent->m_startCanary != 0xDEADBEEF");
    ZV_ASSERT(m_agent->m_endCanary != 0xDEADDEAD && "m_agent->m_endCanary != 0xDEADDEAD");
    ZV_ASSERT(m_agent->m_startCanary == 0x1234ABCD && "m_agent->m_startCanary == 0x1234ABCD");
    ZV_ASSERT(m_agent->m_endCanary == 0x1234ABCD && "m_agent->m_endCanary == 0x1234ABCD");
}

void ComponentImplementation::dataReceived(const unsigned char* bytes, unsigned length,
                                           const IpAddress* local, uint16_t localPort,
                                           const IpAddress* remote, uint16_t remotePort)
{
    lock();
    checkAgentCanaries();
    Stun::Message* message = new (std::nothrow) Stun::Message;
    if (message != nullptr && message->parse(bytes, length))
        handleValidatedMessage(message, local, localPort, remote, remotePort, nullptr);
    delete message;
    unlock();
}

void ComponentImplementation::channelDataReceived(const unsigned char* bytes, unsigned length,
                                                  const IpAddress* local, uint16_t localPort,
                                                  const IpAddress* remote, uint16_t remotePort,
                                                  uint16_t channelNumber)
{
    lock();
    checkAgentCanaries();
    Allocation* allocation = findAllocation(local, localPort);
    Channel* channel =
        allocation != nullptr ? allocation->findChannelByNumber(channelNumber) : nullptr;
    Stun::Message* message = channel != nullptr ? new (std::nothrow) Stun::Message : nullptr;
    if (message != nullptr && message->parse(bytes, length))
        handleValidatedMessage(message, local, localPort, remote, remotePort, channel);
    delete message;
    unlock();
}

bool ComponentImplementation::tcpIncomingConnection(const IpAddress* local, uint16_t localPort,
                                                    const IpAddress* remote, uint16_t remotePort,
                                                    uint32_t* connectionId)
{
    lock();
    Allocation* allocation = findAllocation(local, localPort);
    if (allocation == nullptr) {
        ComponentHostCandidateConfiguration configuration = {};
        configuration.localAddress = *local;
        configuration.localPort = localPort;
        configuration.transport = IceCandidate::TRANSPORT_TCP_PASSIVE;
        ipAddressMakeInvalid(&configuration.turnServerAddress);
        allocation = createAllocation(&configuration);
        if (allocation != nullptr)
            allocation->m_state = Destroyed;
    }
    bool made = allocation != nullptr &&
                allocation->createIncomingTcpState(remote, remotePort, connectionId) != nullptr;
    if (made)
        refreshCandidatePairs();
    unlock();
    return made;
}

void ComponentImplementation::tcpOutgoingConnectionStatus(uint32_t connectionId, bool connected)
{
    lock();
    if (AllocationTcpState* state = findTcpStateById(connectionId))
        state->outgoingConnectionStatus(connected);
    unlock();
}

void ComponentImplementation::tcpConnectionClosed(uint32_t connectionId)
{
    lock();
    if (AllocationTcpState* state = findTcpStateById(connectionId))
        state->connectionClosed();
    unlock();
}

void ComponentImplementation::tcpDataReceived(uint32_t connectionId, const IpAddress* local,
                                              uint16_t localPort, const unsigned char* bytes,
                                              unsigned length)
{
    lock();
    checkAgentCanaries();
    Allocation* allocation = findAllocation(local, localPort);
    AllocationTcpState* state =
        allocation != nullptr ? allocation->findTcpStateById(connectionId) : nullptr;
    if (allocation == nullptr)
        componentError("ICE: tcpDataReceived called for unknown allocation %I:%u", local,
                       unsigned(localPort));
    Stun::Message* message = state != nullptr ? new (std::nothrow) Stun::Message : nullptr;
    if (message != nullptr && message->parse(bytes, length)) {
        Channel* channel = nullptr;
        if (state->m_peerPort != 0) {
            channel = allocation->findChannel(&state->m_peerAddress, state->m_peerPort);
            traceMessage("tcp data received:%u %#I:%u channel:%p", length, &state->m_peerAddress,
                         unsigned(state->m_peerPort), channel);
        }
        message->m_tcpConnectionId = connectionId;
        handleValidatedMessage(message, local, localPort, &state->m_remoteAddress,
                               state->m_remotePort, channel);
    }
    delete message;
    unlock();
}

void ComponentImplementation::configureRemoteCandidates(const IceCandidate* candidates,
                                                        unsigned count)
{
    lock();
    ZV_ASSERT(m_agent->m_remote_agent_attributes_set && "m_agent->m_remote_agent_attributes_set");
    const unsigned n = count < MAX_REMOTE_CANDIDATES ? count : MAX_REMOTE_CANDIDATES;
    bool significant = n == 0 || n < m_remoteCandidateCount;
    if (!significant && m_remoteCandidateCount != 0) {
        bool anyKept = false;
        for (unsigned i = 0; i < n && !anyKept; ++i)
            for (unsigned j = 0; j < m_remoteCandidateCount && !anyKept; ++j)
                anyKept = candidates[i].transport == m_remoteCandidates[j].transport &&
                          sameRemoteCandidate(&candidates[i], &m_remoteCandidates[j]);
        significant = !anyKept;
    }
    traceMessage("$GREEN$configureRemoteCandidates significantChange : %u", unsigned(significant));
    if (significant) {
        m_agent->m_significantChangeTime = zv_timer_now();
        m_agent->m_nominatedInformationValid = false;
        m_agent->m_iceCompleteSignalled = false;
        if (n == 0)
            for (LinkedListLink* link = m_allocations.first(); link != nullptr; link = link->next())
                ZV_LIST_ENTRY(link, Allocation, m_componentLink)->destroyChannels();
    }
    const bool configuredBefore = m_remoteCandidatesConfigured;
    for (unsigned i = 0; i < n; ++i) {
        m_remoteCandidates[i] = candidates[i];
        traceMessage("$GREEN$component %u remote %u.  type:%u  %I:%u", m_componentId, i,
                     unsigned(candidates[i].type), &candidates[i].address,
                     unsigned(candidates[i].port));
    }
    m_remoteCandidateCount = n;
    for (LinkedListLink* link = m_pairs.first(); link != nullptr;) {
        CandidatePair* pair = ZV_LIST_ENTRY(link, CandidatePair, m_pairLink);
        link = link->next();
        bool destroy = significant;
        if (!destroy && configuredBefore &&
            pair->m_remote.type != IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE) {
            bool stored = false;
            for (unsigned i = 0; i < n && !stored; ++i)
                stored = sameRemoteCandidate(&pair->m_remote, &m_remoteCandidates[i]);
            destroy = !stored;
        }
        if (!destroy)
            continue;
        traceMessage("$RED$destroying pair:%p", pair);
        if (pair == m_selectedPair)
            m_selectedPair = nullptr;
        pair->destroy();
    }
    refreshCandidatePairs();
    m_remoteCandidatesConfigured = true;
    if (significant)
        refreshNominatedPair();
    unlock();
}

bool ComponentImplementation::bindRemoteAddress(const IpAddress* local, const IpAddress* remote,
                                                uint16_t remotePort)
{
    lock();
    Allocation* allocation = findAllocation(local, 0);
    bool bound = false;
    if (allocation != nullptr) {
        Channel* channel = allocation->findChannel(remote, remotePort);
        if (channel == nullptr) {
            channel = allocation->createChannel(remote, remotePort);
            if (channel != nullptr)
                channel->bind();
        }
        bound = channel != nullptr;
    }
    unlock();
    return bound;
}

unsigned
ComponentImplementation::enumerateBoundAddresses(const IpAddress* local,
                                                 ComponentBoundAddressVisitor* visitor) const
{
    lock();
    unsigned count = 0;
    if (Allocation* allocation = findAllocation(local, 0)) {
        for (LinkedListLink* link = allocation->m_channels.first(); link != nullptr;
             link = link->next()) {
            const Channel* channel = ZV_LIST_ENTRY(link, Channel, m_allocationLink);
            if (channel->m_bound == 0)
                continue;
            ++count;
            if (visitor != nullptr) {
                ComponentBoundAddress bound = {allocation->m_turnServerAddress,
                                               allocation->m_turnServerPort, channel->m_peerAddress,
                                               channel->m_peerPort, channel->m_number};
                visitor->boundAddress(&bound);
            }
        }
    }
    unlock();
    return count;
}

bool ComponentImplementation::getResolvedTurnserverAddress(IpAddress* address)
{
    lock();
    bool known = true;
    if (ipAddressIsValid(&m_turnServerIpv4))
        *address = m_turnServerIpv4;
    else if (ipAddressIsValid(&m_turnServerIpv6))
        *address = m_turnServerIpv6;
    else
        known = false;
    unlock();
    return known;
}

unsigned ComponentImplementation::getLocalCandidates(IceCandidate* candidates, unsigned capacity)
{
    lock();
    ExtendedIceCandidate* local = new (std::nothrow) ExtendedIceCandidate[MAX_HOST_CANDIDATES * 3];
    unsigned count = 0;
    if (local != nullptr) {
        const unsigned made = getExtendedLocalIceCandidates(local, MAX_HOST_CANDIDATES);
        for (; count < made && count < capacity; ++count)
            candidates[count] = local[count].candidate;
    }
    delete[] local;
    unlock();
    return count;
}

unsigned ComponentImplementation::getRemoteCandidates(IceCandidate* candidates, unsigned capacity)
{
    lock();
    unsigned count = 0;
    for (; count < m_remoteCandidateCount && count < capacity; ++count)
        candidates[count] = m_remoteCandidates[count];
    unlock();
    return count;
}

uint64_t ComponentImplementation::getLastKeepaliveReceivedTime()
{
    lock();
    const uint64_t last = m_lastKeepaliveReceived > m_lastKeepaliveResponseReceived
                              ? m_lastKeepaliveReceived
                              : m_lastKeepaliveResponseReceived;
    unlock();
    return last;
}

bool ComponentImplementation::setActiveDestination(const IpAddress* local, uint16_t localPort,
                                                   const IpAddress* peer, uint16_t peerPort)
{
    lock();
    bool made = false;
    Allocation* allocation = findAllocation(local, localPort);
    if (allocation == nullptr) {
        componentError("ICE: setActiveDestination function called for unknown allocation %I:%u",
                       local, unsigned(localPort));
    } else if (!allocation->isTcpTransport()) {
        componentError("ICE: setActiveDestination function should only be called for TCP "
                       "components");
    } else {
        made =
            createSetActiveDestination(allocation, peer, peerPort, &allocation->m_turnServerAddress,
                                       allocation->m_turnServerPort) != nullptr;
        if (made)
            allocation->m_lastSetActiveDestinationSent = zv_timer_now();
    }
    unlock();
    return made;
}

// ---- allocations, foundations and pairs ----

Allocation*
ComponentImplementation::createAllocation(const ComponentHostCandidateConfiguration* configuration)
{
    void* memory =
        getAllocator()->allocateDynamic(sizeof(Allocation), "ComponentImplmentation::Allocation");
    if (memory == nullptr)
        return nullptr;
    Allocation* allocation = new (memory) Allocation(this, configuration);
    m_allocations.append(&allocation->m_componentLink);
    if (!allocation->createTimers()) {
        allocation->destroy();
        return nullptr;
    }
    return allocation;
}

Allocation* ComponentImplementation::findAllocation(const IpAddress* address, uint16_t port) const
{
    for (LinkedListLink* link = m_allocations.first(); link != nullptr; link = link->next()) {
        Allocation* allocation = ZV_LIST_ENTRY(link, Allocation, m_componentLink);
        if (ipAddressesEqual(&allocation->m_baseAddress, address) &&
            (port == 0 || allocation->m_basePort == port))
            return allocation;
    }
    return nullptr;
}

AllocationTcpState* ComponentImplementation::findTcpStateById(uint32_t id) const
{
    for (LinkedListLink* link = m_allocations.first(); link != nullptr; link = link->next())
        if (AllocationTcpState* state =
                ZV_LIST_ENTRY(link, Allocation, m_componentLink)->findTcpStateById(id))
            return state;
    return nullptr;
}

unsigned ComponentImplementation::computeFoundation(char* out, unsigned size,
                                                    IceCandidate::CANDIDATE_TYPE type,
                                                    const Allocation* allocation) const
{
    unsigned position = 0;
    LinkedListLink* link = m_allocations.first();
    for (; link != nullptr; link = link->next(), ++position) {
        if (ZV_LIST_ENTRY(link, Allocation, m_componentLink) == allocation)
            break;
    }
    unsigned offset = 0;
    switch (type) {
    case IceCandidate::CANDIDATE_TYPE_HOST:
        offset = 0;
        break;
    case IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE:
        offset = 1;
        break;
    case IceCandidate::CANDIDATE_TYPE_RELAYED:
        offset = 2;
        break;
    case IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE:
        offset = 3;
        break;
    }
    unsigned n = 1 + 4 * position + offset;
    if (size != 0)
        zv_sprintf(out, size, "%u", n);
    return n;
}

void ComponentImplementation::insertByPriority(IntrusiveList* list, CandidatePair* pair,
                                               LinkedListLink* link)
{
    // Every link of the list sits at the same place in its pair as `link` does in `pair`.
    const ptrdiff_t offset = reinterpret_cast<char*>(link) - reinterpret_cast<char*>(pair);
    for (LinkedListLink* at = list->first(); at != nullptr; at = at->next()) {
        const CandidatePair* other =
            reinterpret_cast<const CandidatePair*>(reinterpret_cast<char*>(at) - offset);
        if (other->m_priority < pair->m_priority) {
            link->addBefore(at);
            return;
        }
    }
    list->append(link);
}

CandidatePair* ComponentImplementation::createCandidatePair(const ExtendedIceCandidate* local,
                                                            const IceCandidate* remote,
                                                            const char* file, unsigned line)
{
    void* memory = getAllocator()->allocateDynamic(sizeof(CandidatePair), "Ice::CandidatePair");
    if (memory == nullptr)
        return nullptr;
    CandidatePair* pair;
    if (local->candidate.type == IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE) {
        // A server-reflexive candidate is checked from its base (RFC 5245 5.7.3).
        ExtendedIceCandidate base = *local;
        base.candidate.address = local->candidate.relatedAddress;
        base.candidate.port = local->candidate.relatedPort;
        pair = new (memory) CandidatePair(this, &base, remote, file, line);
        for (LinkedListLink* at = m_checkList.first(); at != nullptr; at = at->next()) {
            CandidatePair* existing = ZV_LIST_ENTRY(at, CandidatePair, m_checkLink);
            if (!pair->equals(existing, false))
                continue;
            if (existing->m_priority < pair->m_priority) {
                pair->prunedOther(existing);
                if (existing == m_selectedPair)
                    m_selectedPair = nullptr;
                existing->destroy();
                break;
            }
            pair->destroy();
            return existing;
        }
        pair->m_local = *local;
    } else {
        pair = new (memory) CandidatePair(this, local, remote, file, line);
    }
    insertByPriority(&m_pairs, pair, &pair->m_pairLink);
    if (!pair->m_checkLink.isLinked())
        insertByPriority(&m_checkList, pair, &pair->m_checkLink);
    return pair;
}

CandidatePair* ComponentImplementation::findCandidatePair(const IceCandidate* local,
                                                          const IceCandidate* remote) const
{
    for (LinkedListLink* link = m_pairs.first(); link != nullptr; link = link->next()) {
        CandidatePair* pair = ZV_LIST_ENTRY(link, CandidatePair, m_pairLink);
        if (pair->equals(local, remote, true))
            return pair;
    }
    return nullptr;
}

CandidatePair* ComponentImplementation::findCandidatePair(const Transaction* transaction) const
{
    for (LinkedListLink* link = m_pairs.first(); link != nullptr; link = link->next()) {
        CandidatePair* pair = ZV_LIST_ENTRY(link, CandidatePair, m_pairLink);
        if (pair->m_checkTransaction == transaction)
            return pair;
    }
    return nullptr;
}

void ComponentImplementation::traceMessage(const char* format, ...) const
{
    char text[256];
    va_list args;
    va_start(args, format);
    zv_vsprintf(text, sizeof text, format, args);
    va_end(args);
    if (m_agent != nullptr) {
        m_agent->traceMessage("%s", text);
        return;
    }
    if (LoggingInterface* logger = getLogger())
        logger->messageInfo("%s", text);
}

} // namespace Ice
