// The component's gathering, message routing and time-out work.
#include "common/logging/logging_interface.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_candidate_pair.h"
#include "protocols/ice/ice_channel.h"
#include "protocols/ice/ice_component.h"
#include "protocols/ice/ice_transaction.h"
#include "protocols/ice/stun_message_helper.h"

#include <cstring>
#include <new>

namespace Ice {

namespace {

const unsigned kImplDnsResultsMax = 4;
const unsigned kImplCandidateInformationMax = 96;

bool implSameFamily(const IpAddress* a, const IpAddress* b)
{
    return a->type == b->type;
}

} // namespace

// ---- gathering ----

void ComponentImplementation::activate()
{
    if (m_configuration.turnServerName[0] == 0) {
        createAllocations();
        return;
    }
    if (ipAddressIsValid(&m_turnServerIpv4) || ipAddressIsValid(&m_turnServerIpv6)) {
        createAllocationsAfterTurnserverResolution(true);
        return;
    }
    traceMessage("$CYAN$activate component - hostname \"%s\"", m_configuration.turnServerName);
    IpAddress literal;
    if (ipAddressFromString(&literal, m_configuration.turnServerName,
                            strlen(m_configuration.turnServerName))) {
        if (literal.type == IpAddress::IP_ADDRESS_V6)
            m_turnServerIpv6 = literal;
        else
            m_turnServerIpv4 = literal;
        createAllocationsAfterTurnserverResolution(true);
        return;
    }
    if (!startDnsLookup()) {
        m_agent->notifyTurnserverDnsFailure();
        createAllocationsAfterTurnserverResolution(false);
    }
}

void ComponentImplementation::createAllocationsAfterTurnserverResolution(bool resolved)
{
    traceMessage("activate component %p", this);
    for (unsigned i = 0; i < m_configuration.hostCandidateCount; ++i) {
        ComponentHostCandidateConfiguration& c = m_configuration.hostCandidates[i];
        const IpAddress* server =
            c.localAddress.type == IpAddress::IP_ADDRESS_V6 ? &m_turnServerIpv6 : &m_turnServerIpv4;
        if (resolved && ipAddressIsValid(server))
            c.turnServerAddress = *server;
        else
            c.turnServerPort = 0;
    }
    createAllocations();
}

void ComponentImplementation::createAllocations()
{
    unsigned withTurn = 0;
    for (unsigned i = 0; i < m_configuration.hostCandidateCount; ++i) {
        const ComponentHostCandidateConfiguration& c = m_configuration.hostCandidates[i];
        if (findAllocation(&c.localAddress, c.localPort) != nullptr)
            continue;
        Allocation* allocation = createAllocation(&c);
        if (allocation == nullptr) {
            if (LoggingInterface* logger = getLogger())
                logger->messageError("failed to create allocation for base %I:%u", &c.localAddress,
                                     unsigned(c.localPort));
            continue;
        }
        // A server of the other family cannot serve this base.
        const bool usable = c.turnServerPort != 0 && ipAddressIsValid(&c.turnServerAddress) &&
                            implSameFamily(&c.turnServerAddress, &c.localAddress);
        if (usable && allocation->hasCredentials()) {
            ++withTurn;
            if (m_agent->m_configuration.useReservationToken && !m_reservingComponent) {
                allocation->setState(WaitingForReservationToken);
            } else if (allocation->isMsEdgeServer() &&
                       m_agent->m_configuration.followAlternateServer && !m_alternateServerLeader) {
                allocation->setState(WaitingForAlternateServer);
            } else if (!allocation->sendCreateMessage(false)) {
                traceMessage("failed to send create message for allocation %p", allocation);
            }
            continue;
        }
        if (usable)
            traceMessage("STUN binding requests to STUN server not yet supported");
        allocation->m_state = Destroyed;
    }
    if (withTurn != 0)
        return;
    m_agent->componentCandidateInformationGathered();
    refreshCandidatePairs();
}

void ComponentImplementation::handleDnsSuccess()
{
    IpAddress results[kImplDnsResultsMax];
    const unsigned count = dnsResults(results, kImplDnsResultsMax);
    const char* name = m_configuration.turnServerName;
    if (count == 0) {
        dnsTrace("resolution of \"%s\" for %s failed", name, "TURN server");
        handleDnsFailure();
        return;
    }
    dnsTrace("resolution of \"%s\" for %s succeeded; results: %u", name, "TURN server", count);
    for (unsigned i = 0; i < count; ++i) {
        IpAddress* slot =
            results[i].type == IpAddress::IP_ADDRESS_V6 ? &m_turnServerIpv6 : &m_turnServerIpv4;
        if (!ipAddressIsValid(slot))
            *slot = results[i];
    }
    createAllocationsAfterTurnserverResolution(true);
}

void ComponentImplementation::handleDnsFailure()
{
    m_agent->notifyTurnserverDnsFailure();
    if (LoggingInterface* logger = getLogger())
        logger->messageWarning("ICE: DNS failure for hostname \"%s\" - no results",
                               m_configuration.turnServerName);
    createAllocationsAfterTurnserverResolution(false);
}

void ComponentImplementation::turnserverUnreachable()
{
    m_turnserverUnreachableNotified = true;
    if (m_agent != nullptr)
        m_agent->notifyTurnserverUnreachable();
}

// ---- local candidates and pairs ----

unsigned ComponentImplementation::getExtendedLocalIceCandidates(ExtendedIceCandidate* candidates,
                                                                unsigned capacity)
{
    ComponentImplementation* other = m_agent != nullptr ? m_agent->otherComponent(this) : nullptr;
    unsigned count = 0;
    for (LinkedListLink* link = m_allocations.first(); link != nullptr && count < capacity;
         link = link->next()) {
        Allocation* allocation = ZV_LIST_ENTRY(link, Allocation, m_componentLink);
        struct Made
        {
            IceCandidate::CANDIDATE_TYPE type;
            const IpAddress* address;
            uint16_t port;
            const IpAddress* related;
            uint16_t relatedPort;
        } made[3];
        unsigned n = 0;
        IpAddress unspecified;
        ipAddressMakeUnspecified(&unspecified, IpAddress::IP_ADDRESS_V4);
        made[n++] = {IceCandidate::CANDIDATE_TYPE_HOST, &allocation->m_baseAddress,
                     allocation->m_basePort, &unspecified, 0};
        bool offerServer = other == nullptr;
        if (!offerServer) {
            Allocation* partner = other->findAllocation(&allocation->m_baseAddress, 0);
            offerServer = partner != nullptr && partner->m_mappedKnown && partner->m_relayedKnown;
        }
        if (offerServer) {
            if (allocation->m_mappedKnown &&
                (allocation->m_mappedPort != allocation->m_basePort ||
                 !ipAddressesEqual(&allocation->m_mappedAddress, &allocation->m_baseAddress)))
                made[n++] = {IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE,
                             &allocation->m_mappedAddress, allocation->m_mappedPort,
                             &allocation->m_baseAddress, allocation->m_basePort};
            if (allocation->m_relayedKnown)
                made[n++] = {IceCandidate::CANDIDATE_TYPE_RELAYED, &allocation->m_relayedAddress,
                             allocation->m_relayedPort, &allocation->m_mappedAddress,
                             allocation->m_mappedPort};
        }
        for (unsigned i = 0; i < n && count < capacity; ++i) {
            ExtendedIceCandidate& e = candidates[count++];
            memset(&e, 0, sizeof e);
            e.candidate.type = made[i].type;
            e.candidate.transport = allocation->m_configuration.transport;
            e.candidate.address = *made[i].address;
            e.candidate.port = made[i].port;
            e.candidate.relatedAddress = *made[i].related;
            e.candidate.relatedPort = made[i].relatedPort;
            CandidatePriorityParameters parameters = {made[i].type, allocation->m_configuration.vpn,
                                                      allocation->m_configuration.reducedPreference,
                                                      m_componentId};
            e.candidate.priority = calculateCandidatePriority(&parameters);
            computeFoundation(e.candidate.foundation, sizeof e.candidate.foundation, made[i].type,
                              allocation);
            e.vpn = allocation->m_configuration.vpn;
            e.reducedPreference = allocation->m_configuration.reducedPreference;
            e.baseAddress = allocation->m_baseAddress;
            e.basePort = allocation->m_basePort;
        }
    }
    return count;
}

void ComponentImplementation::refreshCandidatePairs()
{
    traceMessage("$CYAN$refreshCandidatePairs");
    ExtendedIceCandidate* local = new (std::nothrow) ExtendedIceCandidate[MAX_HOST_CANDIDATES];
    if (local == nullptr)
        return;
    const unsigned localCount = getExtendedLocalIceCandidates(local, MAX_HOST_CANDIDATES);
    for (unsigned i = 0; i < localCount; ++i) {
        for (unsigned j = 0; j < m_remoteCandidateCount; ++j) {
            const IceCandidate* remote = &m_remoteCandidates[j];
            if (!implSameFamily(&local[i].candidate.address, &remote->address) ||
                findCandidatePair(&local[i].candidate, remote) != nullptr)
                continue;
            Allocation* allocation = findAllocation(&local[i].baseAddress, local[i].basePort);
            if (allocation == nullptr) {
                traceMessage("$RED$allocation == NULL (%s:%u)", __FILE__, unsigned(__LINE__));
                continue;
            }
            Channel* channel = nullptr;
            if (local[i].candidate.type == IceCandidate::CANDIDATE_TYPE_RELAYED) {
                if (allocation->isTcpTransport() && !allocation->isMsEdgeServer())
                    continue;
                if (allocation->state() == Destroyed) {
                    traceMessage("allocation for relay candidate %#I:%u not active",
                                 &local[i].candidate.address, unsigned(local[i].candidate.port));
                    continue;
                }
                channel = allocation->findChannel(&remote->address, remote->port);
                if (channel == nullptr) {
                    channel = allocation->createChannel(&remote->address, remote->port);
                    if (channel != nullptr)
                        channel->bind();
                }
            }
            if (allocation->m_configuration.transport == IceCandidate::TRANSPORT_TCP_PASSIVE &&
                allocation->findTcpState(&remote->address, remote->port) == nullptr)
                continue;
            traceMessage("$GREEN$new candidate pair - %I:%u to %I:%u", &local[i].candidate.address,
                         unsigned(local[i].candidate.port), &remote->address,
                         unsigned(remote->port));
            CandidatePair* pair = createCandidatePair(&local[i], remote, __FILE__, __LINE__);
            if (pair == nullptr) {
                traceMessage("couldn't create candidate pair");
                continue;
            }
            if (channel != nullptr)
                pair->setChannelNumber(channel->m_number);
        }
    }
    delete[] local;
    if (!m_pairs.empty()) {
        traceMessage("$RED$state candidate checks - %u candidates", m_pairs.count());
        performChecks();
    }
}

// ---- received messages ----

// TURN answers count only when signed with the allocation's long-term key (a 401 or 438
// challenge cannot be) and, when they carry one, with a correct FINGERPRINT.
bool ComponentImplementation::turnAnswerVerifies(const Stun::Message* message,
                                                 const Allocation* allocation) const
{
    if (message->countAttribute(Stun::Fingerprint) != 0 && !message->verifyFingerprint())
        return false;
    if (message->getClass() == Stun::Error) {
        unsigned code;
        char reason[4];
        if (message->findAttributeError(&code, reason, sizeof reason) &&
            (code == 401 || code == 438))
            return true;
    }
    if (allocation == nullptr || allocation->m_realmLength == 0)
        return false;
    const ComponentHostCandidateConfiguration& c = allocation->m_configuration;
    const bool ms = allocation->isMsEdgeServer();
    unsigned char key[16];
    if (!longTermKey(key, c.username, unsigned(c.usernameLength), allocation->m_realm,
                     allocation->m_realmLength, c.password, unsigned(c.passwordLength), ms))
        return false;
    const bool verified = ms ? message->verifyMessageIntegrityPaddingToMultipleOf64(key, sizeof key)
                             : message->verifyMessageIntegrity(key, sizeof key);
    memset(key, 0, sizeof key);
    return verified;
}

void ComponentImplementation::handleValidatedMessage(const Stun::Message* message,
                                                     const IpAddress* local, uint16_t localPort,
                                                     const IpAddress* remote, uint16_t remotePort,
                                                     Channel* channel)
{
    checkAgentCanaries();
    if (message->getMethod() == Stun::MsIndicationData) {
        uint32_t cookie;
        Allocation* allocation = findAllocation(local, localPort);
        if (message->findAttributeU32(Stun::MagicCookie, &cookie) &&
            cookie == Stun::MS_TURN_MAGIC_COOKIE && allocation != nullptr &&
            allocation->isMsEdgeServer())
            handleDataIndication(message, local, localPort, remote, remotePort);
        return;
    }
    const unsigned method = message->getMethod();
    switch (message->getClass()) {
    case Stun::Request:
        traceMessage("handle STUN request %#I:%u %#I:%u %p method:%u", local, unsigned(localPort),
                     remote, unsigned(remotePort), message, method);
        if (method == Stun::Binding)
            handleStunBindingRequest(message, local, localPort, remote, remotePort, channel);
        return;
    case Stun::Indication:
        traceMessage("handle STUN indication %#I:%u %#I:%u %p method:%u", local,
                     unsigned(localPort), remote, unsigned(remotePort), message, method);
        if (method == Stun::ConnectionAttempt) {
            handleConnectionAttempt(message, local, localPort);
        } else if (method == Stun::IndicationData) {
            handleDataIndication(message, local, localPort, remote, remotePort);
        } else if (method == Stun::Binding) {
            if (m_owner != nullptr)
                m_owner->bindingReceived(message, local, localPort, remote, remotePort);
            m_lastKeepaliveReceived = zv_timer_now();
        } else {
            traceMessage("$RED$unknown indication received (method %u %s)", method,
                         message->getMethodString());
        }
        return;
    case Stun::Response:
        traceMessage("handle STUN response %#I:%u %#I:%u %p method:%u", local, unsigned(localPort),
                     remote, unsigned(remotePort), message, method);
        break;
    case Stun::Error:
        traceMessage("handle STUN error %#I:%u %#I:%u %p method:%u", local, unsigned(localPort),
                     remote, unsigned(remotePort), message, method);
        break;
    }
    handleResponse(message, local, localPort, remote, remotePort);
}

void ComponentImplementation::handleDataIndication(const Stun::Message* message,
                                                   const IpAddress* local, uint16_t localPort,
                                                   const IpAddress* remote, uint16_t remotePort)
{
    (void)remote;
    (void)remotePort;
    Allocation* allocation = findAllocation(local, localPort);
    if (allocation == nullptr)
        return;
    if (allocation->hasCredentials() && message->countAttribute(Stun::MessageIntegrity) != 0 &&
        !turnAnswerVerifies(message, allocation))
        return;
    if (message->countAttribute(Stun::Fingerprint) != 0 && !message->verifyFingerprint())
        return;
    IpAddress peer;
    uint16_t peerPort;
    const bool ms = allocation->isMsEdgeServer();
    const bool havePeer =
        ms ? message->findAttributeAddress(Stun::XorPeerAddress, &peer, &peerPort)
           : message->findAttributeXorAddress(Stun::XorPeerAddress, &peer, &peerPort);
    const unsigned char* data;
    uint16_t dataLength;
    if (!havePeer || !message->findAttribute(Stun::Data, &data, &dataLength))
        return;
    if (ms && allocation->isTcpTransport() && dataLength > 2 && data[1] + 2u == dataLength) {
        data += 2;
        dataLength = uint16_t(dataLength - 2);
    }
    Channel* channel = allocation->findChannel(&peer, peerPort);
    if (channel != nullptr) {
        Stun::Message* inner = new (std::nothrow) Stun::Message;
        if (inner != nullptr && inner->parse(data, dataLength)) {
            traceMessage("$GREEN$data indication message received [relay %I:%u] [remote %I:%u] "
                         "channel:0x%0X",
                         &allocation->m_relayedAddress, unsigned(allocation->m_relayedPort), &peer,
                         unsigned(peerPort), unsigned(channel->m_number));
            handleValidatedMessage(inner, local, localPort, &peer, peerPort, channel);
            delete inner;
            return;
        }
        delete inner;
    }
    if (m_owner != nullptr)
        m_owner->dataIndicationReceived(data, dataLength, &peer, peerPort);
}

void ComponentImplementation::handleResponse(const Stun::Message* message, const IpAddress* local,
                                             uint16_t localPort, const IpAddress* remote,
                                             uint16_t remotePort)
{
    Transaction* transaction = getTransactionByMessage(message);
    if (transaction == nullptr) {
        unsigned char id[16];
        message->getId(id);
        if (!isRecentlyDestroyedTransactionId(id)) {
            char text[33];
            transactionIdToString(text, sizeof text, id);
            traceMessage("unknown transaction id received for \"%s\"", text);
        }
        return;
    }
    const unsigned method = message->getMethod();
    Allocation* allocation = findAllocation(local, localPort);
    if (method != Stun::Binding && !turnAnswerVerifies(message, allocation)) {
        // Unsigned or forged: as if never received, so the request goes on retransmitting.
        traceMessage("$RED$dropping unverified %s answer", message->getMethodString());
        return;
    }
    switch (method) {
    case Stun::Binding:
        if (!handleStunBindingResponse(message, transaction, local, localPort, remote, remotePort))
            return;
        break;
    case Stun::Allocate:
        if (allocation != nullptr && allocation->m_createPending &&
            transaction->matchesId(allocation->m_createTransactionId)) {
            allocation->m_createPending = false;
            allocation->handleCreateResponse(message, transaction);
        }
        break;
    case Stun::Refresh:
        if (message->isMsTurnResponse()) {
            if (allocation != nullptr)
                allocation->handleSendRequestResponse(message, transaction);
        } else if (allocation != nullptr && allocation->m_refreshPending &&
                   transaction->matchesId(allocation->m_refreshTransactionId)) {
            allocation->m_refreshPending = false;
            allocation->handleRefreshResponse(message, transaction);
        }
        break;
    case Stun::IndicationSend:
        if (allocation != nullptr)
            allocation->handleSetActiveDestinationResponse(message, transaction, remote,
                                                           remotePort);
        break;
    case Stun::CreatePermission:
        if (allocation != nullptr)
            allocation->handleCreatePermissionResponse(message, transaction);
        break;
    case Stun::ChannelBind:
        if (allocation != nullptr)
            allocation->handleChannelBindResponse(message, transaction);
        break;
    case Stun::ConnectionBind:
        if (message->getClass() == Stun::Error) {
            unsigned code;
            char reason[128];
            if (message->findAttributeError(&code, reason, sizeof reason))
                traceMessage("connection bind request failed with error %u \"%s\"", code, reason);
            else
                traceMessage("$GREEN$no error code attribute (%s)", message->getMethodString());
        }
        break;
    default:
        break;
    }
    // The handler may have ended the transaction's component state but never the transaction.
    if (getTransactionByMessage(message) == transaction)
        transaction->destroy();
}

void ComponentImplementation::handleConnectionAttempt(const Stun::Message* message,
                                                      const IpAddress* local, uint16_t localPort)
{
    Allocation* allocation = findAllocation(local, localPort);
    IpAddress peer;
    uint16_t peerPort;
    uint32_t connectionId;
    if (allocation == nullptr ||
        !message->findAttributeXorAddress(Stun::XorPeerAddress, &peer, &peerPort) ||
        !message->findAttributeU32(Stun::ConnectionId, &connectionId))
        return;
    if (allocation->hasCredentials() &&
        ((message->countAttribute(Stun::MessageIntegrity) != 0 &&
          !turnAnswerVerifies(message, allocation)) ||
         (message->countAttribute(Stun::Fingerprint) != 0 && !message->verifyFingerprint())))
        return;
    traceMessage("connectionAttemptIndication for peer %#I:%u,  id %u", &peer, unsigned(peerPort),
                 connectionId);
    if (allocation->findTcpStateByPeerAddress(&peer, peerPort) != nullptr) {
        if (LoggingInterface* logger = getLogger())
            logger->messageWarning("duplicate connection attempt indication for %#I:%u. "
                                   "Ignoring...",
                                   &peer, unsigned(peerPort));
        return;
    }
    if (m_agent->m_configuration.lyncCompatibility &&
        allocation->findTcpStateByPeerAddress(&peer) != nullptr) {
        traceMessage("duplicate connection attempt indication for external connection to relay "
                     "from %#I",
                     &peer);
        return;
    }
    LoggingInterface* logger = getLogger();
    AllocationTcpState* state = allocation->createTcpStatePeer(
        &allocation->m_turnServerAddress, allocation->m_turnServerPort, &peer, peerPort);
    if (state == nullptr) {
        if (logger != nullptr)
            logger->messageError("failed to create TCP state for peer allocation %#I:%u", &peer,
                                 unsigned(peerPort));
        return;
    }
    if (createConnectionBindRequest(allocation, &allocation->m_turnServerAddress,
                                    allocation->m_turnServerPort, connectionId, &peer,
                                    peerPort) == nullptr) {
        if (logger != nullptr)
            logger->messageError("failed to create connection bind request for peer allocation "
                                 "%#I:%u",
                                 &peer, unsigned(peerPort));
        return;
    }
    Channel* channel = allocation->findChannel(&peer, peerPort);
    if (channel == nullptr) {
        channel = allocation->createChannel(&peer, peerPort);
        if (channel == nullptr) {
            if (logger != nullptr)
                logger->messageError("failed to create channel for connection bind request of "
                                     "peer %#I:%u",
                                     &peer, unsigned(peerPort));
            return;
        }
        channel->bind();
    }
}

// ---- time-out work ----

void ComponentImplementation::handleTimeout()
{
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    const bool dnsComplete = m_dnsLookupComplete;
    m_dnsLookupComplete = false;
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
    if (dnsComplete)
        handleDnsSuccess();
    for (;;) {
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        LinkedListLink* first = m_expiredAllocations.first();
        if (first != nullptr)
            first->unlink();
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
        if (first == nullptr)
            break;
        ZV_LIST_ENTRY(first, Allocation, m_expiredLink)->handleTimers();
    }
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    const bool checkDue = m_checkTimerFired;
    m_checkTimerFired = false;
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
    if (checkDue)
        performChecks();
    for (;;) {
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        LinkedListLink* first = m_timedOutTransactions.first();
        Transaction* transaction = nullptr;
        if (first != nullptr) {
            first->unlink();
            transaction = static_cast<OwnedLink<Transaction>*>(first)->m_owner;
            transaction->m_timedOut = false;
        }
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
        if (transaction == nullptr)
            break;
        if (transaction->m_finished)
            transaction->destroy();
        else
            transaction->sendData();
    }
}

// ---- disconnect and state reports ----

void ComponentImplementation::disconnect()
{
    for (LinkedListLink* link = m_allocations.first(); link != nullptr;) {
        Allocation* allocation = ZV_LIST_ENTRY(link, Allocation, m_componentLink);
        link = link->next();
        allocation->closeAllTcpConnections(nullptr);
        if (!allocation->sendDestroyMessage())
            traceMessage("$RED$failed to send destroy message for allocation %p", allocation);
    }
}

bool ComponentImplementation::disconnected() const
{
    for (LinkedListLink* link = m_allocations.first(); link != nullptr; link = link->next()) {
        const TurnAllocationState state = ZV_LIST_ENTRY(link, Allocation, m_componentLink)->state();
        if (state != Idle && state != Destroyed)
            return false;
    }
    return true;
}

bool ComponentImplementation::anyAllocationsFailedToGetRelayCandidates() const
{
    for (LinkedListLink* link = m_allocations.first(); link != nullptr; link = link->next()) {
        const TurnAllocationState state = ZV_LIST_ENTRY(link, Allocation, m_componentLink)->state();
        if (state >= WaitingForReservationToken && state <= CredentialTurnAllocationPending)
            return true;
    }
    return false;
}

unsigned ComponentImplementation::retrieveAllocationState(int* states, IpAddress* bases,
                                                          uint16_t* ports, unsigned capacity) const
{
    unsigned count = 0;
    for (LinkedListLink* link = m_allocations.first(); link != nullptr && count < capacity;
         link = link->next()) {
        const Allocation* allocation = ZV_LIST_ENTRY(link, Allocation, m_componentLink);
        if (allocation->m_configuration.turnServerPort == 0)
            continue;
        states[count] = allocation->state();
        bases[count] = allocation->m_baseAddress;
        ports[count] = allocation->m_basePort;
        ++count;
    }
    return count;
}

// ---- sending ----

bool ComponentImplementation::sendData(const unsigned char* bytes, unsigned length,
                                       const IpAddress* local, uint16_t localPort,
                                       const IpAddress* remote, uint16_t remotePort)
{
    if (m_owner == nullptr || (m_agent != nullptr && m_agent->m_disconnected))
        return true;
    return m_owner->sendData(bytes, length, local, localPort, remote, remotePort);
}

bool ComponentImplementation::sendTcpData(const unsigned char* bytes, unsigned length,
                                          uint32_t connectionId, bool turnRequest)
{
    if (m_owner == nullptr || (m_agent != nullptr && m_agent->m_disconnected))
        return true;
    return m_owner->sendTcpData(connectionId, bytes, length, turnRequest);
}

bool ComponentImplementation::setActiveDestinationForChannel(const IpAddress* base,
                                                             uint16_t basePort,
                                                             uint16_t channelNumber)
{
    LoggingInterface* logger = getLogger();
    Allocation* allocation = findAllocation(base, basePort);
    if (allocation == nullptr) {
        if (logger != nullptr)
            logger->messageError("could not find allocation for %I:%u setting active destination",
                                 base, unsigned(basePort));
        return false;
    }
    Channel* channel = allocation->findChannelByNumber(channelNumber);
    if (channel == nullptr) {
        if (logger != nullptr)
            logger->messageError("could not find channel 0x%04X (base %I:%u) setting active "
                                 "destination",
                                 unsigned(channelNumber), base, unsigned(basePort));
        return false;
    }
    if (createSetActiveDestination(allocation, &channel->m_peerAddress, channel->m_peerPort,
                                   &allocation->m_turnServerAddress,
                                   allocation->m_turnServerPort) == nullptr)
        return false;
    allocation->m_lastSetActiveDestinationSent = zv_timer_now();
    return true;
}

} // namespace Ice
