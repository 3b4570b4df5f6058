#include "protocols/ice/ice_allocation.h"

#include "common/logging/logging_interface.h"
#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_channel.h"
#include "protocols/ice/ice_transaction.h"
#include "protocols/ice/stun_message_helper.h"

#include <cstring>
#include <new>

namespace Ice {

namespace {

const char* const kAllocationStateNames[] = {
    "Idle",
    "WaitingForReservationToken",
    "WaitingForAlternateServer",
    "InitialTurnAllocationPending",
    "CredentialTurnAllocationPending",
    "RefreshTurnAllocationPending",
    "DestroyAllocationPending",
    "DestroyAllocationSent",
    "Destroyed",
};

const uint64_t kChannelRebindMs = 100000;

void allocationWarning(const char* text)
{
    if (LoggingInterface* logger = getLogger())
        logger->messageWarning("%s", text);
}

} // namespace

const char* stateToString(int state)
{
    return state >= 0 && state <= Destroyed ? kAllocationStateNames[state] : "unknown";
}

Allocation::Allocation(ComponentImplementation* component,
                       const ComponentHostCandidateConfiguration* configuration)
    : m_component(component), m_baseAddress(configuration->localAddress),
      m_basePort(configuration->localPort), m_configuration(*configuration),
      m_turnServerAddress(configuration->turnServerAddress),
      m_turnServerPort(configuration->turnServerPort), m_refreshTimer(nullptr),
      m_permissionTimer(nullptr), m_refreshDue(false), m_permissionDue(false), m_state(Idle),
      m_firstCreateSent(0), m_lastCreateResponse(0), m_lastCreateErrorResponse(0),
      m_lastCreateErrorCode(0), m_staleNonceRetry(0), m_lastRefreshSent(0),
      m_lastRefreshResponse(0), m_lastRefreshSuccess(0), m_lastRefreshError(0),
      m_activeDestinationConfirmed(0), m_lastActiveDestinationError(0),
      m_lastSetActiveDestinationSent(0), m_lifetimeKnown(false), m_lifetime(0),
      m_reservationTokenHeld(false), m_reservationToken(0), m_createPending(false),
      m_createTransactionId(), m_refreshPending(false), m_refreshTransactionId(), m_realm(),
      m_realmLength(0), m_nonce(), m_nonceLength(0), m_relayedKnown(false), m_relayedPort(0),
      m_mappedKnown(false), m_mappedPort(0), m_msSequenceKnown(false), m_msSequenceId(),
      m_msSequenceNumber(1), m_bandwidthKnown(false), m_bandwidth(0), m_nextChannelNumber(0x4000)
{
    ipAddressMakeInvalid(&m_relayedAddress);
    ipAddressMakeInvalid(&m_mappedAddress);
}

bool Allocation::createTimers()
{
    ZvTimerSystem* timers = getTimerSystem();
    if (timers == nullptr)
        return false;
    m_refreshTimer = timers->createTimer();
    m_permissionTimer = timers->createTimer();
    return m_refreshTimer != nullptr && m_permissionTimer != nullptr;
}

void Allocation::destroy()
{
    destroyChannels();
    while (LinkedListLink* link = m_tcpStates.first())
        ZV_LIST_ENTRY(link, AllocationTcpState, m_link)->destroy();
    if (m_refreshTimer != nullptr)
        m_refreshTimer->Destroy();
    if (m_permissionTimer != nullptr)
        m_permissionTimer->Destroy();
    if (ice_list_mutex != nullptr) {
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        m_expiredLink.unlink();
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
    }
    m_componentLink.unlink();
    MemoryAllocator* allocator = getAllocator();
    this->~Allocation();
    allocator->releaseDynamic(this);
}

bool Allocation::isTcpTransport() const
{
    return m_component->tcpTransport() && m_configuration.transport != IceCandidate::TRANSPORT_UDP;
}

bool Allocation::hasCredentials() const
{
    return m_configuration.usernameLength != 0 && m_configuration.passwordLength != 0;
}

void Allocation::setState(TurnAllocationState state)
{
    m_component->traceMessage("component_id %u allo:%p,  moving from turn state %s to %s",
                              m_component->componentId(), this, stateToString(m_state),
                              stateToString(state));
    m_state = state;
    if (state == RefreshTurnAllocationPending)
        refresh();
}

// ---- create ----

bool Allocation::sendCreateMessage(bool credentials)
{
    Transaction* transaction =
        credentials ? m_component->createCredentialTurnAllocation(
                          this, &m_turnServerAddress, m_turnServerPort, isMsEdgeServer())
                    : m_component->createInitialTurnAllocation(this, &m_turnServerAddress,
                                                               m_turnServerPort, isMsEdgeServer());
    if (transaction == nullptr) {
        m_component->traceMessage(credentials
                                      ? "$RED$unable to create credential turn allocate transaction"
                                      : "$RED$unable to create initial turn allocate transaction");
        return false;
    }
    m_state = credentials ? CredentialTurnAllocationPending : InitialTurnAllocationPending;
    transaction->getId(m_createTransactionId);
    m_createPending = true;
    transaction->setLocalAddress(&m_baseAddress, m_basePort);
    transaction->sendData();
    if (m_firstCreateSent == 0)
        m_firstCreateSent = zv_timer_now();
    return true;
}

// Copies REALM or NONCE; false (with its trace) when missing or too large.
bool Allocation::storeValue(const Stun::Message* message, uint32_t type, unsigned char* out,
                            unsigned* length, const char* name)
{
    const unsigned char* value;
    uint16_t valueLength;
    if (!message->findAttribute(type, &value, &valueLength)) {
        m_component->traceMessage("missing %s attribute in error response", name);
        return false;
    }
    if (valueLength >= TURN_VALUE_MAX) {
        m_component->traceMessage("%s attribute too large to process (max size %u)", name,
                                  TURN_VALUE_MAX);
        return false;
    }
    memcpy(out, value, valueLength);
    out[valueLength] = 0;
    *length = valueLength;
    return true;
}

void Allocation::handleCreateResponse(const Stun::Message* message, Transaction* transaction)
{
    (void)transaction;
    const uint64_t now = zv_timer_now();
    m_lastCreateResponse = now;
    if (m_state == RefreshTurnAllocationPending)
        return;
    const bool error = message->getClass() == Stun::Error;
    unsigned code = 0;
    char reason[128];
    reason[0] = 0;
    const bool hasCode = error && message->findAttributeError(&code, reason, sizeof reason);
    if (error && m_state != InitialTurnAllocationPending) {
        m_lastCreateErrorResponse = now;
        m_lastCreateErrorCode = uint16_t(code);
    }
    if (m_state != InitialTurnAllocationPending && m_state != CredentialTurnAllocationPending) {
        m_component->traceMessage(
            "$CYAN$Allocation create response received for allocation in state %s",
            stateToString(m_state));
        return;
    }
    Agent* agent = m_component->agent();

    if (!error) {
        const bool ms = message->isMsTurnResponse();
        bool relayed = message->findAttributeXorAddress(Stun::RelayedAddress, &m_relayedAddress,
                                                        &m_relayedPort);
        if (!relayed && ms) {
            relayed = message->findAttributeAddress(Stun::MappedAddress, &m_relayedAddress,
                                                    &m_relayedPort);
            const unsigned char* sequence;
            uint16_t sequenceLength;
            if (!message->findAttribute(Stun::MsSequenceNumber, &sequence, &sequenceLength)) {
                allocationWarning(
                    "no MS sequence number received in allocate response success message");
            } else if (sequenceLength != 24) {
                if (LoggingInterface* logger = getLogger())
                    logger->messageWarning(
                        "MS sequence number size mismatch - expected size 24, actual %u",
                        unsigned(sequenceLength));
            } else {
                memcpy(m_msSequenceId, sequence, 20);
                m_msSequenceKnown = true;
            }
            uint32_t bandwidth;
            if (message->findAttributeU32(Stun::Bandwidth, &bandwidth)) {
                m_bandwidth = bandwidth;
                m_bandwidthKnown = true;
            }
        }
        if (!relayed) {
            if (LoggingInterface* logger = getLogger())
                logger->messageError("$RED$no relay address in allocate response");
            // Pending with no timer would hang gathering: the allocation ends instead.
            setState(Destroyed);
            if (agent != nullptr)
                agent->componentCandidateInformationGathered();
            m_component->refreshCandidatePairs();
            return;
        }
        m_relayedKnown = true;
        m_component->traceMessage("$GREEN$relay address  = %I:%u", &m_relayedAddress,
                                  unsigned(m_relayedPort));
        m_mappedKnown = message->findAttributeXorAddress(Stun::XorMappedAddress, &m_mappedAddress,
                                                         &m_mappedPort) ||
                        (ms && message->findAttributeXorAddress(Stun::MsXorMappedAddress,
                                                                &m_mappedAddress, &m_mappedPort));
        if (m_mappedKnown)
            m_component->traceMessage("$GREEN$mapped address = %I:%u", &m_mappedAddress,
                                      unsigned(m_mappedPort));
        else
            allocationWarning("no server reflexive address in allocate response - continuing");
        uint64_t token;
        if (message->findAttributeU64(Stun::ReservationToken, &token)) {
            m_component->traceMessage("$GREEN$reservation_token %L064X", token);
            ComponentImplementation* other =
                agent != nullptr ? agent->otherComponent(m_component) : nullptr;
            Allocation* partner =
                other != nullptr ? other->findAllocation(&m_baseAddress, 0) : nullptr;
            if (partner != nullptr)
                partner->setReservationToken(token, m_realm, m_realmLength, m_nonce, m_nonceLength);
            else
                m_component->traceMessage("$RED$unable to find allocation for reservation token");
        }
        uint32_t lifetime = 0;
        message->findAttributeU32(Stun::Lifetime, &lifetime);
        m_lifetimeKnown = true;
        m_lifetime = lifetime;
        setState(RefreshTurnAllocationPending);
        if (agent != nullptr)
            agent->componentCandidateInformationGathered();
        m_component->refreshCandidatePairs();
        if (agent != nullptr)
            agent->resetKeepaliveTimer();
        return;
    }

    if (!hasCode) {
        m_component->traceMessage("can't find code in error response");
        return;
    }
    if (m_state == CredentialTurnAllocationPending) {
        switch (code) {
        case 401:
            if (agent != nullptr)
                agent->notifyTurnserverAuthenticationFailure();
            setState(Destroyed);
            if (agent != nullptr)
                agent->componentCandidateInformationGathered();
            break;
        case 431:
            if (agent != nullptr)
                agent->notifyTurnserverHmacVerificationFailed();
            break;
        case 436:
            if (agent != nullptr)
                agent->notifyTurnserverUnknownUsername();
            break;
        case 438:
            if (m_staleNonceRetry != 0)
                break;
            m_staleNonceRetry = now;
            if (!storeValue(message, Stun::Nonce, m_nonce, &m_nonceLength, "nonce")) {
                setState(Destroyed);
                break;
            }
            sendCreateMessage(true);
            break;
        case 440:
            setState(Destroyed);
            break;
        case 508:
            break;
        default:
            if (LoggingInterface* logger = getLogger()) {
                if (reason[0] != 0)
                    logger->messageWarning("Ice: error response %u creating TURN allocation \"%s\"",
                                           code, reason);
                else
                    logger->messageWarning("Ice: error response %u creating TURN allocation", code);
            }
            break;
        }
        return;
    }

    // InitialTurnAllocationPending: the challenge.
    if (code != 401)
        return;
    if (!storeValue(message, Stun::Realm, m_realm, &m_realmLength, "realm") ||
        !storeValue(message, Stun::Nonce, m_nonce, &m_nonceLength, "nonce"))
        return;
    if (agent != nullptr && agent->m_configuration.followAlternateServer && isMsEdgeServer() &&
        !isTcpTransport() && m_component->isAlternateServerLeader()) {
        IpAddress alternate;
        uint16_t alternatePort;
        bool switched = false;
        if (message->findAttributeAddress(Stun::AlternateServer, &alternate, &alternatePort) &&
            (alternatePort != m_turnServerPort ||
             !ipAddressesEqual(&alternate, &m_turnServerAddress))) {
            m_component->traceMessage(
                "component %u, allocation base %#I switching to alternate TURN address %#I:%u",
                m_component->componentId(), &m_baseAddress, &alternate, unsigned(alternatePort));
            m_turnServerAddress = alternate;
            m_turnServerPort = alternatePort;
            switched = true;
        }
        ComponentImplementation* other = agent->otherComponent(m_component);
        Allocation* partner = other != nullptr ? other->findAllocation(&m_baseAddress, 0) : nullptr;
        if (partner != nullptr)
            partner->setAlternateServer(&m_turnServerAddress, m_turnServerPort);
        else
            m_component->traceMessage(
                "$RED$unable to find allocation for alternate server configuration");
        sendCreateMessage(!switched);
        return;
    }
    sendCreateMessage(true);
}

void Allocation::setReservationToken(uint64_t token, const unsigned char* realm,
                                     unsigned realmLength, const unsigned char* nonce,
                                     unsigned nonceLength)
{
    if (m_state != WaitingForReservationToken) {
        m_component->traceMessage("$RED$configuring allocation with reservation token in state %s",
                                  stateToString(m_state));
        return;
    }
    if (realmLength >= TURN_VALUE_MAX || nonceLength >= TURN_VALUE_MAX)
        return;
    memcpy(m_realm, realm, realmLength);
    m_realm[realmLength] = 0;
    m_realmLength = realmLength;
    memcpy(m_nonce, nonce, nonceLength);
    m_nonce[nonceLength] = 0;
    m_nonceLength = nonceLength;
    m_reservationToken = token;
    m_reservationTokenHeld = true;
    sendCreateMessage(true);
}

void Allocation::setAlternateServer(const IpAddress* address, uint16_t port)
{
    if (m_state == WaitingForAlternateServer) {
        m_turnServerAddress = *address;
        m_turnServerPort = port;
        sendCreateMessage(false);
        return;
    }
    if (port == m_turnServerPort && ipAddressesEqual(address, &m_turnServerAddress))
        return;
    if (LoggingInterface* logger = getLogger())
        logger->messageInfo("trying to configure impl:%u allocation %#I with alternate server "
                            "(#%I:%u / %#I:%u) in state %s",
                            m_component->componentId(), &m_baseAddress, address, unsigned(port),
                            &m_turnServerAddress, unsigned(m_turnServerPort),
                            stateToString(m_state));
}

// ---- refresh and release ----

void Allocation::refresh()
{
    if (m_state == DestroyAllocationSent || m_state == Destroyed)
        return;
    Transaction* transaction = m_component->createRefreshTurnAllocation(
        this, &m_turnServerAddress, m_turnServerPort, isMsEdgeServer());
    if (transaction == nullptr) {
        m_component->traceMessage("$RED$unable to create refresh turn allocation transaction");
        if (m_refreshTimer != nullptr)
            m_refreshTimer->set(zv_timer_now() + 50, refreshTimerFn, this);
        return;
    }
    transaction->setLocalAddress(&m_baseAddress, m_basePort);
    transaction->getId(m_refreshTransactionId);
    m_refreshPending = true;
    transaction->sendData();
    m_lastRefreshSent = zv_timer_now();
    refreshTimer();
}

void Allocation::refreshTimer()
{
    if (!m_lifetimeKnown || m_state > DestroyAllocationPending || m_refreshTimer == nullptr)
        return;
    const uint32_t delay = m_lifetime > 60 ? m_lifetime - 60 : m_lifetime / 2;
    if (delay == 0)
        return;
    m_refreshTimer->set(zv_timer_now() + uint64_t(delay) * 1000, refreshTimerFn, this);
}

void Allocation::handleRefreshResponse(const Stun::Message* message, Transaction* transaction)
{
    (void)transaction;
    const uint64_t now = zv_timer_now();
    m_lastRefreshResponse = now;
    Agent* agent = m_component->agent();
    if (message->getClass() != Stun::Error) {
        uint32_t lifetime;
        if (!message->findAttributeU32(Stun::Lifetime, &lifetime)) {
            if (LoggingInterface* logger = getLogger())
                logger->messageInfo("no lifetime attribute in turn allocation refresh response");
            return;
        }
        m_lastRefreshSuccess = now;
        if (m_state == DestroyAllocationSent) {
            if (lifetime != 0) {
                m_component->traceMessage(
                    "$RED$non-zero lifetime (%u) received when in state\"%s\"", lifetime,
                    stateToString(m_state));
                return;
            }
            m_component->traceMessage("component %u allocation successfully destroyed",
                                      m_component->componentId());
            setState(Destroyed);
            if (agent != nullptr)
                agent->componentAllocationDisconnected();
        }
        refreshTimer();
        return;
    }
    m_lastRefreshError = now;
    unsigned code = 0;
    char reason[128];
    if (!message->findAttributeError(&code, reason, sizeof reason)) {
        m_component->traceMessage("$GREEN$no error code attribute (%s)",
                                  message->getMethodString());
        return;
    }
    if (code == 437) {
        if (m_state < DestroyAllocationPending) {
            if (LoggingInterface* logger = getLogger())
                logger->messageInfo("TURN 437 allocation mismatch in state %s",
                                    stateToString(m_state));
        } else if (m_state != Destroyed) {
            setState(Destroyed);
            if (agent != nullptr)
                agent->componentAllocationDisconnected();
        }
        return;
    }
    if (code == 438) {
        if (!storeValue(message, Stun::Nonce, m_nonce, &m_nonceLength, "nonce"))
            return;
        if (!m_lifetimeKnown)
            m_component->traceMessage("$RED$ %s m_lifetime not set", "handleRefreshResponse");
        if (m_state == DestroyAllocationSent) {
            // The release goes again with the new nonce.
            m_state = RefreshTurnAllocationPending;
            sendDestroyMessage();
        } else {
            refresh();
        }
        return;
    }
    m_component->traceMessage("$GREEN$unhandled error code %u (%s)", code, reason);
}

bool Allocation::sendDestroyMessage()
{
    m_component->traceMessage("$RED$disconnecting in state \"%s\"", stateToString(m_state));
    Agent* agent = m_component->agent();
    if (m_state == Idle || m_state == WaitingForReservationToken ||
        m_state == WaitingForAlternateServer || m_state == InitialTurnAllocationPending ||
        m_state == Destroyed) {
        if (agent != nullptr)
            agent->componentAllocationDisconnected();
        return true;
    }
    setState(DestroyAllocationPending);
    Transaction* transaction = m_component->createDestroyTurnAllocation(
        this, &m_turnServerAddress, m_turnServerPort, isMsEdgeServer());
    if (transaction == nullptr) {
        m_component->traceMessage("$RED$unable to create initial turn allocate transaction");
        return false;
    }
    transaction->setLocalAddress(&m_baseAddress, m_basePort);
    transaction->getId(m_refreshTransactionId);
    m_refreshPending = true;
    transaction->sendData();
    setState(DestroyAllocationSent);
    return true;
}

// ---- timers ----

void Allocation::queueTimer(bool refresh)
{
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    if (!m_expiredLink.isLinked())
        m_component->m_expiredAllocations.append(&m_expiredLink);
    if (refresh)
        m_refreshDue = true;
    else
        m_permissionDue = true;
    if (m_component->agent() != nullptr)
        m_component->agent()->queueComponentTimeout(m_component);
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
}

void Allocation::refreshTimerFn(void* allocation)
{
    static_cast<Allocation*>(allocation)->queueTimer(true);
}

void Allocation::permissionTimerFn(void* allocation)
{
    static_cast<Allocation*>(allocation)->queueTimer(false);
}

void Allocation::handleTimers()
{
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    const bool refreshDue = m_refreshDue;
    const bool permissionDue = m_permissionDue;
    m_refreshDue = m_permissionDue = false;
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
    if (refreshDue)
        refresh();
    if (permissionDue)
        refreshChannelPermissions();
}

// ---- channels ----

void Allocation::refreshChannelPermissions()
{
    if (isTcpTransport() && !isMsEdgeServer())
        return;
    const uint64_t now = zv_timer_now();
    uint64_t oldest = 0;
    for (LinkedListLink* link = m_channels.first(); link != nullptr; link = link->next()) {
        const Channel* channel = ZV_LIST_ENTRY(link, Channel, m_allocationLink);
        const uint64_t times[2] = {channel->m_lastConfirmed, channel->m_lastRebind};
        for (uint64_t t : times)
            if (t != 0 && (oldest == 0 || t < oldest))
                oldest = t;
    }
    // RFC 5766 11: a channel binding lasts 10 minutes and a permission 5; both are renewed
    // well before.
    if (oldest != 0 && now - oldest > kChannelRebindMs) {
        bool all = true;
        for (LinkedListLink* link = m_channels.first(); link != nullptr; link = link->next()) {
            Channel* channel = ZV_LIST_ENTRY(link, Channel, m_allocationLink);
            if (now - channel->m_lastConfirmed <= kChannelRebindMs ||
                now - channel->m_lastRebind <= kChannelRebindMs)
                continue;
            Transaction* transaction =
                m_component->createChannelBind(channel, &m_turnServerAddress, m_turnServerPort);
            if (transaction == nullptr) {
                all = false;
                continue;
            }
            unsigned char id[16];
            transaction->getId(id);
            channel->setTransactionId(id);
            channel->m_bindRequestSent = channel->m_lastRebind = now;
        }
        if (all)
            oldest = now;
    }
    if (oldest != 0 && m_permissionTimer != nullptr)
        m_permissionTimer->set(oldest + kChannelRebindMs, permissionTimerFn, this);
}

void Allocation::handleChannelBindResponse(const Stun::Message* message, Transaction* transaction)
{
    Channel* channel = findChannelByTransaction(transaction);
    if (channel == nullptr) {
        m_component->traceMessage("channel bind response for unknown channel - ignoring...");
        return;
    }
    channel->m_transactionPending = false;
    if (message->getClass() == Stun::Error) {
        unsigned code;
        char reason[128];
        if (!message->findAttributeError(&code, reason, sizeof reason))
            m_component->traceMessage("$GREEN$no error code attribute (%s)",
                                      message->getMethodString());
        else if (code != 400)
            m_component->traceMessage("$GREEN$unhandled error code %d (%s)", int(code), reason);
        return;
    }
    m_component->traceMessage("Channel Bind succeeded for remote transport %I:%u",
                              &channel->m_peerAddress, unsigned(channel->m_peerPort));
    const bool first = channel->m_bound == 0;
    channel->m_bound = channel->m_lastConfirmed = zv_timer_now();
    refreshChannelPermissions();
    if (first && m_component->owner() != nullptr)
        m_component->owner()->channelBound(&m_baseAddress, m_basePort, &channel->m_peerAddress,
                                           channel->m_peerPort, channel->m_number);
}

void Allocation::handleCreatePermissionResponse(const Stun::Message* message,
                                                Transaction* transaction)
{
    Channel* channel = findChannelByTransaction(transaction);
    if (channel == nullptr) {
        m_component->traceMessage("create permission response for unknown channel - ignoring...");
        return;
    }
    channel->m_transactionPending = false;
    if (message->getClass() == Stun::Error) {
        unsigned code;
        char reason[128];
        if (!message->findAttributeError(&code, reason, sizeof reason))
            m_component->traceMessage("no error code attribute in STUN error response (%s)",
                                      message->getMethodString());
        else
            m_component->traceMessage("unhandled STUN error code %d (%s) - ignoring...", int(code),
                                      reason);
        return;
    }
    m_component->traceMessage("create permission succeeded for remote transport %I:%u",
                              &channel->m_peerAddress, unsigned(channel->m_peerPort));
    channel->m_bound = channel->m_lastConfirmed = zv_timer_now();
    refreshChannelPermissions();
}

void Allocation::handleSetActiveDestinationResponse(const Stun::Message* message,
                                                    Transaction* transaction,
                                                    const IpAddress* address, uint16_t port)
{
    if (message->getClass() == Stun::Error) {
        unsigned code;
        char reason[128];
        if (!message->findAttributeError(&code, reason, sizeof reason))
            m_component->traceMessage("$GREEN$no error code attribute (%s)",
                                      message->getMethodString());
        else
            m_component->traceMessage("$GREEN$unhandled error code %u (%s)", code, reason);
        m_lastActiveDestinationError = zv_timer_now();
        return;
    }
    if (m_activeDestinationConfirmed == 0) {
        m_component->traceMessage("set active destination success - address %I:%u",
                                  &transaction->m_activeDestinationAddress,
                                  unsigned(transaction->m_activeDestinationPort));
        if (m_component->owner() != nullptr)
            m_component->owner()->activeDestinationSet(&m_baseAddress, m_basePort,
                                                       &transaction->m_activeDestinationAddress,
                                                       transaction->m_activeDestinationPort);
    }
    m_activeDestinationConfirmed = zv_timer_now();
    if (isTcpTransport()) {
        AllocationTcpState* keep = findTcpState(address, port);
        if (keep == nullptr)
            allocationWarning("set active destination success response for unknown TCP state");
        closeAllTcpConnections(keep);
    }
}

void Allocation::handleSendRequestResponse(const Stun::Message* message, Transaction* transaction)
{
    (void)message;
    (void)transaction;
    // The server's answer to a data-carrying Send request carries nothing to act on.
    m_component->traceMessage("send request response received");
}

void Allocation::getCandidates(AllocationCandidates* candidates) const
{
    candidates->baseAddress = m_baseAddress;
    candidates->basePort = m_basePort;
    candidates->mapped = m_mappedKnown;
    candidates->mappedAddress = m_mappedAddress;
    candidates->mappedPort = m_mappedPort;
    candidates->relayed = m_relayedKnown;
    candidates->relayedAddress = m_relayedAddress;
    candidates->relayedPort = m_relayedPort;
}

Channel* Allocation::createChannel(const IpAddress* peer, uint16_t port)
{
    void* memory = getAllocator()->allocateDynamic(sizeof(Channel), "Allocation::Channel");
    if (memory == nullptr)
        return nullptr;
    Channel* channel = new (memory) Channel(this, peer, port, m_nextChannelNumber++);
    m_channels.append(&channel->m_allocationLink);
    return channel;
}

Channel* Allocation::findChannel(const IpAddress* peer, uint16_t port) const
{
    return ZV_LIST_FIND(m_channels, Channel, m_allocationLink, [&](const Channel* channel) {
        return channel->m_peerPort == port && ipAddressesEqual(&channel->m_peerAddress, peer);
    });
}

Channel* Allocation::findChannelByNumber(uint16_t number) const
{
    return ZV_LIST_FIND(m_channels, Channel, m_allocationLink,
                        [&](const Channel* channel) { return channel->m_number == number; });
}

Channel* Allocation::findChannelByTransaction(const Transaction* transaction) const
{
    unsigned char id[16];
    transaction->getId(id);
    return ZV_LIST_FIND(m_channels, Channel, m_allocationLink, [&](const Channel* channel) {
        return channel->m_transactionPending && memcmp(channel->m_transactionId, id, 16) == 0;
    });
}

void Allocation::destroyChannels()
{
    while (LinkedListLink* link = m_channels.first())
        ZV_LIST_ENTRY(link, Channel, m_allocationLink)->destroy();
}

const void* Allocation::createChannelBindRequest(Channel* channel)
{
    Transaction* transaction =
        m_component->createChannelBind(channel, &m_turnServerAddress, m_turnServerPort);
    if (transaction != nullptr) {
        unsigned char id[16];
        transaction->getId(id);
        channel->setTransactionId(id);
    }
    return transaction;
}

const void* Allocation::createMsSendRequest(Channel* channel)
{
    return m_component->createSendRequest(this, nullptr, 0, &channel->m_peerAddress,
                                          channel->m_peerPort, &m_turnServerAddress,
                                          m_turnServerPort);
}

// ---- TCP states ----

AllocationTcpState* Allocation::createTcpStateCommon(const IpAddress* address, uint16_t port)
{
    void* memory =
        getAllocator()->allocateDynamic(sizeof(AllocationTcpState), "Ice::AllocationTcpState");
    if (memory == nullptr)
        return nullptr;
    AllocationTcpState* state = new (memory) AllocationTcpState;
    state->m_allocation = this;
    state->m_remoteAddress = *address;
    state->m_remotePort = port;
    state->m_id = m_component->tcpAllocateUniqueId();
    ipAddressMakeInvalid(&state->m_peerAddress);
    state->m_peerPort = 0;
    state->m_peerDataConnection = false;
    state->m_state = AllocationTcpState::CONNECTING;
    state->m_received = 0;
    m_tcpStates.append(&state->m_link);
    return state;
}

static AllocationTcpState* openTcpState(Allocation* allocation, AllocationTcpState* state)
{
    ComponentOwner* owner = allocation->m_component->owner();
    const bool toServer =
        state->m_remotePort == allocation->m_configuration.turnServerPort &&
        ipAddressesEqual(&state->m_remoteAddress, &allocation->m_configuration.turnServerAddress);
    if (owner == nullptr ||
        !owner->openTcpConnection(state->m_id, toServer, state->m_peerDataConnection,
                                  allocation->isMsEdgeServer(), &allocation->m_baseAddress,
                                  allocation->m_basePort, &state->m_remoteAddress,
                                  state->m_remotePort)) {
        state->destroy();
        return nullptr;
    }
    return state;
}

AllocationTcpState* Allocation::findOrCreateTcpState(const IpAddress* address, uint16_t port)
{
    if (AllocationTcpState* existing = findTcpState(address, port))
        return existing;
    AllocationTcpState* state = createTcpStateCommon(address, port);
    return state != nullptr ? openTcpState(this, state) : nullptr;
}

AllocationTcpState* Allocation::createTcpStatePeer(const IpAddress* address, uint16_t port,
                                                   const IpAddress* peer, uint16_t peerPort)
{
    AllocationTcpState* state = createTcpStateCommon(address, port);
    if (state == nullptr)
        return nullptr;
    state->m_peerDataConnection = true;
    state->m_peerAddress = *peer;
    state->m_peerPort = peerPort;
    return openTcpState(this, state);
}

AllocationTcpState* Allocation::createIncomingTcpState(const IpAddress* address, uint16_t port,
                                                       uint32_t* id)
{
    AllocationTcpState* state = createTcpStateCommon(address, port);
    if (state == nullptr)
        return nullptr;
    state->m_state = AllocationTcpState::CONNECTED;
    *id = state->m_id;
    return state;
}

AllocationTcpState* Allocation::findTcpState(const IpAddress* address, uint16_t port) const
{
    return ZV_LIST_FIND(m_tcpStates, AllocationTcpState, m_link,
                        [&](const AllocationTcpState* state) {
                            return !state->m_peerDataConnection && state->m_remotePort == port &&
                                   ipAddressesEqual(&state->m_remoteAddress, address);
                        });
}

AllocationTcpState* Allocation::findTcpStateById(uint32_t id) const
{
    return ZV_LIST_FIND(m_tcpStates, AllocationTcpState, m_link,
                        [&](const AllocationTcpState* state) { return state->m_id == id; });
}

AllocationTcpState* Allocation::findTcpStateByPeerAddress(const IpAddress* peer,
                                                          uint16_t port) const
{
    return ZV_LIST_FIND(m_tcpStates, AllocationTcpState, m_link,
                        [&](const AllocationTcpState* state) {
                            return state->m_peerPort != 0 && state->m_peerPort == port &&
                                   ipAddressesEqual(&state->m_peerAddress, peer);
                        });
}

AllocationTcpState* Allocation::findTcpStateByPeerAddress(const IpAddress* peer) const
{
    return ZV_LIST_FIND(
        m_tcpStates, AllocationTcpState, m_link, [&](const AllocationTcpState* state) {
            return state->m_peerPort != 0 && ipAddressesEqual(&state->m_peerAddress, peer);
        });
}

void Allocation::closeAllTcpConnections(AllocationTcpState* keep)
{
    for (LinkedListLink* link = m_tcpStates.first(); link != nullptr; link = link->next()) {
        AllocationTcpState* state = ZV_LIST_ENTRY(link, AllocationTcpState, m_link);
        if (state == keep)
            continue;
        if (m_component->owner() != nullptr)
            m_component->owner()->closeTcpConnection(state->m_id);
        state->connectionClosed();
    }
}

void AllocationTcpState::connectionClosed()
{
    m_allocation->m_component->traceMessage("marking tcp state %p (id:%u) as closed", this,
                                            unsigned(m_id));
    m_state = CLOSED;
}

void AllocationTcpState::outgoingConnectionStatus(bool ok)
{
    if (m_state != CONNECTING)
        return;
    if (ok) {
        m_state = CONNECTED;
        return;
    }
    m_state = FAILED;
    m_allocation->m_component->traceMessage("outgoing connection id %u failed (%I:%u)",
                                            unsigned(m_id), &m_remoteAddress,
                                            unsigned(m_remotePort));
}

void AllocationTcpState::destroy()
{
    m_link.unlink();
    MemoryAllocator* allocator = getAllocator();
    this->~AllocationTcpState();
    allocator->releaseDynamic(this);
}

} // namespace Ice
