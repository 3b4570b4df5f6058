#include "protocols/ice/ice_transaction.h"

#include "common/logging/logging_interface.h"
#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_ntp/zv_md5.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_candidate_pair.h"
#include "protocols/ice/ice_channel.h"
#include "protocols/ice/ice_component.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace Ice {

namespace {

const uint32_t kTransactionFirstInterval = 50;
const uint32_t kTransportTcp = 0x06000000;
const uint32_t kTransportUdp = 0x11000000;

uint32_t requestedLifetime()
{
    const DebugConfiguration* debug = getDebugConfiguration();
    if (debugConfigurationSet() && debug != nullptr && debug->overrideFlag != 0)
        return debug->turnLifetime;
    return 600;
}

} // namespace

void transactionIdToString(char* buffer, unsigned size, const unsigned char id[16])
{
    static const char kHex[] = "0123456789abcdef";
    unsigned used = 0;
    for (unsigned i = 0; i < 16 && used + 2 < size; ++i) {
        buffer[used++] = kHex[id[i] >> 4];
        buffer[used++] = kHex[id[i] & 15];
    }
    if (size != 0)
        buffer[used] = 0;
}

bool longTermKey(unsigned char key[16], const char* username, unsigned usernameLength,
                 const unsigned char* realm, unsigned realmLength, const char* password,
                 unsigned passwordLength, bool msTurn)
{
    if (msTurn) {
        while (realmLength > 0 && realm[0] == '"') {
            ++realm;
            --realmLength;
        }
        while (realmLength > 0 && (realm[realmLength - 1] == '"' || realm[realmLength - 1] == 0))
            --realmLength;
        // A realm of nothing but quotes and NULs gives no key worth using.
        if (realmLength == 0)
            return false;
    }
    zv_md5_context_t md5;
    zv_MD5_Init(&md5);
    zv_MD5_Update(&md5, username, usernameLength);
    zv_MD5_Update(&md5, ":", 1);
    zv_MD5_Update(&md5, realm, realmLength);
    zv_MD5_Update(&md5, ":", 1);
    zv_MD5_Update(&md5, password, passwordLength);
    zv_MD5_Final(key, &md5);
    return true;
}

Transaction::Transaction(ComponentImplementation* component)
    : m_component(component), m_number(component->nextTransactionNumber()), m_componentLink(this),
      m_timedOutLink(this), m_destinationPort(0), m_localPort(0), m_tcpAllocation(false),
      m_tcpPeerPort(0), m_finished(false), m_timedOut(false), m_transmissions(0), m_lastSendCall(0),
      m_firstSendCall(0), m_lastTransmission(0), m_timer(nullptr),
      m_interval(kTransactionFirstInterval), m_keepalive(false), m_release(false),
      m_activeDestinationPort(0)
{
    ipAddressMakeInvalid(&m_destinationAddress);
    ipAddressMakeInvalid(&m_localAddress);
    ipAddressMakeInvalid(&m_tcpPeerAddress);
    ipAddressMakeInvalid(&m_activeDestinationAddress);
}

Transaction* Transaction::create(ComponentImplementation* component)
{
    ZvTimerSystem* timers = getTimerSystem();
    if (timers == nullptr)
        return nullptr;
    void* memory = getAllocator()->allocateDynamic(sizeof(Transaction), "Ice::Transaction");
    if (memory == nullptr)
        return nullptr;
    Transaction* transaction = new (memory) Transaction(component);
    transaction->m_timer = timers->createTimer();
    if (transaction->m_timer == nullptr) {
        transaction->~Transaction();
        getAllocator()->releaseDynamic(memory);
        return nullptr;
    }
    component->m_transactions.append(&transaction->m_componentLink);
    return transaction;
}

void Transaction::destroy()
{
    unsigned char id[16];
    m_message.getId(id);
    m_component->recordDestroyedTransactionId(id);
    // Once the timer is gone its callback cannot run any more, so the time-out list is final.
    m_timer->Destroy();
    for (LinkedListLink* link = m_component->m_pairs.first(); link != nullptr;
         link = link->next()) {
        CandidatePair* pair = ZV_LIST_ENTRY(link, CandidatePair, m_pairLink);
        if (pair->m_checkTransaction == this)
            pair->m_checkTransaction = nullptr;
    }
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    m_timedOutLink.unlink();
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
    m_componentLink.unlink();
    MemoryAllocator* allocator = getAllocator();
    this->~Transaction();
    allocator->releaseDynamic(this);
}

void Transaction::markRecentlyDestroyed()
{
    unsigned char id[16];
    m_message.getId(id);
    m_component->recordDestroyedTransactionId(id);
}

void Transaction::timeoutFn(void* argument)
{
    Transaction* transaction = static_cast<Transaction*>(argument);
    ComponentImplementation* component = transaction->m_component;
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    if (!transaction->m_timedOutLink.isLinked())
        component->m_timedOutTransactions.append(&transaction->m_timedOutLink);
    transaction->m_timedOut = true;
    if (component->agent() != nullptr)
        component->agent()->queueComponentTimeout(component);
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
}

void Transaction::setTimeout(uint64_t ms)
{
    setTimeoutFrom(zv_timer_now(), ms);
}

void Transaction::setTimeoutFrom(uint64_t start, uint64_t ms)
{
    m_timer->set(start + ms, timeoutFn, this);
}

void Transaction::setLocalAddress(const IpAddress* address, uint16_t port)
{
    m_localAddress = *address;
    m_localPort = port;
}

void Transaction::setTcpPeerAddress(const IpAddress* address, uint16_t port)
{
    m_tcpPeerAddress = *address;
    m_tcpPeerPort = port;
}

void Transaction::finaliseTransactionGeneration(const IpAddress* address, uint16_t port)
{
    m_destinationAddress = *address;
    m_destinationPort = port;
}

void Transaction::setActiveDestination(const IpAddress* address, uint16_t port)
{
    m_activeDestinationAddress = *address;
    m_activeDestinationPort = port;
}

bool Transaction::isTurnRequest() const
{
    if (m_message.getClass() != Stun::Request)
        return false;
    switch (m_message.getMethod()) {
    case Stun::Allocate:
    case Stun::Refresh:
    case Stun::IndicationSend:
    case Stun::CreatePermission:
    case Stun::ChannelBind:
        return true;
    default:
        return false;
    }
}

bool Transaction::isTurnserverRequest(const Allocation* allocation) const
{
    return isTurnRequest() && m_destinationPort == allocation->m_turnServerPort &&
           ipAddressesEqual(&m_destinationAddress, &allocation->m_turnServerAddress);
}

void Transaction::traceMessage(const char* format, ...) const
{
    char text[256];
    va_list args;
    va_start(args, format);
    zv_vsprintf(text, sizeof text, format, args);
    va_end(args);
    m_component->traceMessage("%s", text);
}

// ---- sending ----

bool Transaction::sendData()
{
    if (!ipAddressIsValid(&m_localAddress)) {
        if (LoggingInterface* logger = getLogger())
            logger->messageError("$RED$invalid address for transaction (%s %s)",
                                 m_message.getMethodString(),
                                 Stun::classToString(m_message.getClass()));
        return false;
    }
    const uint64_t now = zv_timer_now();
    ++m_transmissions;
    m_lastSendCall = now;
    if (m_firstSendCall == 0)
        m_firstSendCall = now;

    if (m_message.getClass() == Stun::Request && m_message.getMethod() == Stun::Binding) {
        // Rebuilt so that the SOFTWARE count and USE-CANDIDATE are current.
        CandidatePair* pair = m_component->findCandidatePair(this);
        if (pair != nullptr && !generateConnectivityCheck(pair, false)) {
            m_finished = true;
            setTimeoutFrom(now, m_interval);
            return false;
        }
    }
    Allocation* allocation = m_component->findAllocation(&m_localAddress, m_localPort);
    if (allocation == nullptr) {
        traceMessage("$BLUE$Transaction::sendData, allocation == NULL");
        return false;
    }
    const bool tcp = allocation->isTcpTransport();
    if (tcp && m_transmissions == 1) {
        // Over TCP the first call only schedules: the connection may still be opening.
        setTimeout(0);
        return true;
    }
    const uint16_t channelNumber = m_message.getChannel();
    Channel* channel = nullptr;
    if (channelNumber != 0) {
        channel = allocation->findChannelByNumber(channelNumber);
        if (channel == nullptr)
            m_finished = true;
        if (channel == nullptr || channel->m_bound == 0) {
            // Waits for the channel without doubling the interval.
            setTimeout(m_interval);
            return true;
        }
    }

    const bool turnRequest = isTurnRequest();
    const bool refreshMethod =
        m_message.getClass() == Stun::Request && m_message.getMethod() == Stun::Refresh;
    if (refreshMethod) {
        if (m_transmissions >= 5)
            m_finished = true;
    } else if (m_transmissions >= 9 && !m_finished) {
        if (m_message.getClass() == Stun::Request && m_message.getMethod() == Stun::Binding) {
            if (CandidatePair* pair = m_component->findCandidatePair(this)) {
                pair->setStateWrapped(Failed, __LINE__);
                if (m_keepalive) {
                    if (m_component->agent() != nullptr)
                        m_component->agent()->m_nominatedInformationValid = false;
                    pair->m_keepaliveFailureTimestamp = now;
                    m_component->refreshNominatedPair();
                }
            }
        } else {
            traceMessage("destroying %s %s transaction after 10 retransmits",
                         m_message.getMethodString(), Stun::classToString(m_message.getClass()));
        }
        if (turnRequest) {
            m_component->turnserverUnreachable();
            allocation->setState(Destroyed);
            if (m_component->agent() != nullptr)
                m_component->agent()->componentCandidateInformationGathered();
        }
        m_finished = true;
    }

    bool sent = false;
    if (tcp) {
        AllocationTcpState* state;
        if (m_message.m_tcpConnectionId != 0)
            state = allocation->findTcpStateById(m_message.m_tcpConnectionId);
        else if (m_tcpPeerPort != 0)
            state = allocation->findTcpStateByPeerAddress(&m_tcpPeerAddress, m_tcpPeerPort);
        else
            state = allocation->findOrCreateTcpState(&m_destinationAddress, m_destinationPort);
        if (allocation->m_activeDestinationConfirmed != 0) {
            m_finished = true;
        } else if (m_lastTransmission != 0) {
            // TCP delivers: nothing is sent twice.
        } else if (state == nullptr) {
            traceMessage("failed to find tcp state for remote address %#I:%u (peer %#I:%u, id:%u)",
                         &m_destinationAddress, unsigned(m_destinationPort), &m_tcpPeerAddress,
                         unsigned(m_tcpPeerPort), unsigned(m_message.m_tcpConnectionId));
        } else if (state->isClosed()) {
            m_finished = true;
        } else if (state->isConnected()) {
            unsigned length;
            const unsigned char* bytes = m_message.nonChannelData(&length);
            if (channel == nullptr)
                sent = m_component->sendTcpData(m_message.data(), m_message.size(), state->m_id,
                                                turnRequest);
            else if (allocation->isMsEdgeServer())
                sent = sendMessageInSendRequest(allocation, state->m_id, &channel->m_peerAddress,
                                                channel->m_peerPort);
            else
                sent = m_component->sendTcpData(bytes, length, state->m_id, false);
        }
    } else if (channel != nullptr && allocation->isMsEdgeServer()) {
        sent =
            sendMessageInSendRequest(allocation, 0, &channel->m_peerAddress, channel->m_peerPort);
    } else {
        sent = m_component->sendData(m_message.data(), m_message.size(), &m_localAddress,
                                     m_localPort, &m_destinationAddress, m_destinationPort);
    }

    if (sent) {
        if (m_message.getMethod() == Stun::Binding) {
            if (m_message.getClass() != Stun::Request)
                m_finished = true;
            else if (CandidatePair* pair = m_component->findCandidatePair(this))
                pair->m_checkSentTimestamp = now;
        }
        m_lastTransmission = now;
    }
    // The interval counts from the transmission, however long the send took.
    setTimeoutFrom(now, m_interval);
    if (!((turnRequest && m_transmissions > 4) || (m_keepalive && m_transmissions > 8)))
        m_interval = 2 * m_interval + 50;
    return sent;
}

bool Transaction::sendMessageInSendRequest(Allocation* allocation, uint32_t tcpConnectionId,
                                           const IpAddress* peer, uint16_t peerPort)
{
    if (allocation->m_realmLength == 0 || allocation->m_nonceLength == 0) {
        traceMessage("$RED$%s realm:%u nonce:%u", "sendMessageInSendRequest",
                     allocation->m_realmLength, allocation->m_nonceLength);
        return false;
    }
    if (!allocation->m_msSequenceKnown)
        return false;
    unsigned length;
    const unsigned char* inner = m_message.nonChannelData(&length);
    unsigned char data[Stun::MESSAGE_SIZE_MAX];
    unsigned dataLength = 0;
    if (tcpConnectionId != 0) {
        data[0] = uint8_t(length >> 8);
        data[1] = uint8_t(length);
        dataLength = 2;
    }
    if (dataLength + length > sizeof data)
        return false;
    memcpy(data + dataLength, inner, length);
    dataLength += length;

    Stun::Message* send = new (std::nothrow) Stun::Message;
    if (send == nullptr)
        return false;
    unsigned char id[16];
    Stun::generateTransactionId(id);
    send->configureForMsTurn();
    bool built =
        send->initialise(Stun::Request, Stun::Refresh, id, 0) &&
        send->addAttributeU32(Stun::MagicCookie, Stun::MS_TURN_MAGIC_COOKIE) &&
        send->addAttributeU32(Stun::MsVersion, 1) &&
        send->addAttributeMsSequenceNumber(allocation->m_msSequenceId,
                                           allocation->m_msSequenceNumber++) &&
        send->addAttributeBytes(
            Stun::Username,
            reinterpret_cast<const unsigned char*>(allocation->m_configuration.username),
            unsigned(allocation->m_configuration.usernameLength)) &&
        send->addAttributeAddress(Stun::DestinationAddress, peer, peerPort) &&
        send->addAttributeBytes(Stun::Data, data, dataLength) &&
        send->addAttributeBytes(Stun::Realm, allocation->m_realm, allocation->m_realmLength) &&
        send->addAttributeBytes(Stun::Nonce, allocation->m_nonce, allocation->m_nonceLength) &&
        generateMessageIntegrity(send, allocation);
    bool sent = false;
    if (built) {
        if (tcpConnectionId != 0)
            sent = m_component->sendTcpData(send->data(), send->size(), tcpConnectionId, true);
        else
            sent = m_component->sendData(send->data(), send->size(), &m_localAddress, m_localPort,
                                         &m_destinationAddress, m_destinationPort);
    }
    delete send;
    return sent;
}

// ---- building ----

bool Transaction::addSoftware()
{
    Agent* agent = m_component->agent();
    if (agent == nullptr || agent->m_configuration.softwareName[0] == 0)
        return true;
    return m_message.addAttributeString(Stun::Software, agent->m_configuration.softwareName);
}

bool Transaction::beginTurnMessage(Allocation* allocation, Stun::Class messageClass,
                                   Stun::Method method, const char* name)
{
    if (allocation->m_realmLength == 0 || allocation->m_nonceLength == 0) {
        traceMessage("$RED$%s realm:%u nonce:%u", name, allocation->m_realmLength,
                     allocation->m_nonceLength);
        return false;
    }
    unsigned char id[16];
    Stun::generateTransactionId(id);
    const bool ms = allocation->isMsEdgeServer();
    if (ms)
        m_message.configureForMsTurn();
    if (!m_message.initialise(messageClass, method, id, 0))
        return false;
    if (!ms)
        return true;
    if (!allocation->m_msSequenceKnown && method != Stun::Allocate)
        return false;
    return m_message.addAttributeU32(Stun::MagicCookie, Stun::MS_TURN_MAGIC_COOKIE) &&
           m_message.addAttributeU32(Stun::MsVersion, 1);
}

bool Transaction::addAttributeMsSequenceNumber(Allocation* allocation)
{
    if (!allocation->m_msSequenceKnown)
        return false;
    return m_message.addAttributeMsSequenceNumber(allocation->m_msSequenceId,
                                                  allocation->m_msSequenceNumber++);
}

bool Transaction::addAttributeRequestedAddressFamily(Allocation* allocation)
{
    return m_message.addAttributeRequestedAddressFamily(allocation->m_baseAddress.type ==
                                                        IpAddress::IP_ADDRESS_V4);
}

// USERNAME, REALM and NONCE: as text for an RFC server, as the bytes received for MS-TURN.
bool Transaction::addCredentials(Allocation* allocation, bool msForm)
{
    const ComponentHostCandidateConfiguration& c = allocation->m_configuration;
    if (!m_message.addAttributeBytes(Stun::Username,
                                     reinterpret_cast<const unsigned char*>(c.username),
                                     unsigned(c.usernameLength)))
        return false;
    if (msForm)
        return m_message.addAttributeBytes(Stun::Realm, allocation->m_realm,
                                           allocation->m_realmLength) &&
               m_message.addAttributeBytes(Stun::Nonce, allocation->m_nonce,
                                           allocation->m_nonceLength);
    return m_message.addAttributeString(Stun::Realm,
                                        reinterpret_cast<const char*>(allocation->m_realm)) &&
           m_message.addAttributeString(Stun::Nonce,
                                        reinterpret_cast<const char*>(allocation->m_nonce));
}

bool Transaction::generateMessageIntegrity(Stun::Message* message, Allocation* allocation)
{
    const ComponentHostCandidateConfiguration& c = allocation->m_configuration;
    if (allocation->m_realmLength == 0 || allocation->m_nonceLength == 0 || c.usernameLength == 0 ||
        c.passwordLength == 0)
        return false;
    const bool ms = allocation->isMsEdgeServer() && message->getMethod() != Stun::Binding;
    unsigned char key[16];
    bool made = longTermKey(key, c.username, unsigned(c.usernameLength), allocation->m_realm,
                            allocation->m_realmLength, c.password, unsigned(c.passwordLength), ms);
    if (made)
        made = ms ? message->addAttributeMessageIntegrityPaddingToMultipleOf64(key, sizeof key)
                  : message->addAttributeMessageIntegrity(key, sizeof key);
    memset(key, 0, sizeof key);
    if (made)
        message->finalise();
    return made;
}

bool Transaction::generateInitialTurnAllocationCreateMessage(Allocation* allocation)
{
    unsigned char id[16];
    Stun::generateTransactionId(id);
    if (!m_message.initialise(Stun::Request, Stun::Allocate, id, 0))
        return false;
    bool built;
    if (allocation->isMsEdgeServer()) {
        built = m_message.addAttributeU32(Stun::MagicCookie, Stun::MS_TURN_MAGIC_COOKIE) &&
                m_message.addAttributeU32(Stun::MsVersion, 1) &&
                m_message.addAttributeU32(Stun::RequestedTransport, kTransportUdp) &&
                m_message.addAttributeU32(Stun::Lifetime, requestedLifetime());
    } else {
        built = m_message.addAttributeU32(Stun::RequestedTransport, allocation->isTcpTransport()
                                                                        ? kTransportTcp
                                                                        : kTransportUdp) &&
                m_message.addAttributeU32(Stun::Lifetime, requestedLifetime()) && addSoftware() &&
                addAttributeRequestedAddressFamily(allocation);
    }
    if (built)
        m_message.finalise();
    return built;
}

bool Transaction::generateCredentialTurnAllocationCreateMessage(Allocation* allocation)
{
    static const char kName[] = "generateCredentialTurnAllocationCreateMessage";
    if (!beginTurnMessage(allocation, Stun::Request, Stun::Allocate, kName))
        return false;
    if (allocation->isMsEdgeServer())
        return addCredentials(allocation, true) && generateMessageIntegrity(&m_message, allocation);
    Agent* agent = m_component->agent();
    const bool tcp = allocation->isTcpTransport();
    bool token = false;
    bool built = true;
    if (m_component->isReservingComponent() && agent != nullptr &&
        agent->m_component_list.count() > 1) {
        built = m_message.addAttributeU8(Stun::EvenPort, 0x80);
    } else if (allocation->m_reservationTokenHeld) {
        built = m_message.addAttributeU64(Stun::ReservationToken, allocation->m_reservationToken);
        token = true;
    }
    built = built && addCredentials(allocation, false) && addSoftware();
    if (tcp)
        built = built && m_message.addAttributeU32(Stun::RequestedTransport, kTransportTcp);
    else
        built = built && m_message.addAttributeU32(Stun::RequestedTransport, kTransportUdp) &&
                m_message.addAttributeU32(Stun::Lifetime, requestedLifetime());
    if (!token)
        built = built && addAttributeRequestedAddressFamily(allocation);
    if (tcp || (agent != nullptr && agent->m_configuration.remoteTrust))
        built = built && m_message.addAttributeFlag(Stun::OrvikRemoteTrust);
    return built && generateMessageIntegrity(&m_message, allocation);
}

bool Transaction::generateRefreshTurnAllocationMessage(Allocation* allocation)
{
    static const char kName[] = "generateRefreshTurnAllocationMessage";
    if (!allocation->m_lifetimeKnown) {
        traceMessage("$RED$%s lifetime never set", kName);
        return false;
    }
    const bool ms = allocation->isMsEdgeServer();
    if (!beginTurnMessage(allocation, Stun::Request, ms ? Stun::Allocate : Stun::Refresh, kName))
        return false;
    const uint32_t lifetime = m_release ? 0 : requestedLifetime();
    bool built;
    if (ms)
        built = addAttributeMsSequenceNumber(allocation) && addCredentials(allocation, true) &&
                m_message.addAttributeU32(Stun::Lifetime, lifetime);
    else
        built = addCredentials(allocation, false) && addSoftware() &&
                m_message.addAttributeU32(Stun::Lifetime, lifetime);
    return built && generateMessageIntegrity(&m_message, allocation);
}

bool Transaction::generateDestroyTurnAllocationMessage(Allocation* allocation)
{
    m_release = true;
    return generateRefreshTurnAllocationMessage(allocation);
}

bool Transaction::generateSetActiveDestinationMessage(Allocation* allocation, const IpAddress* peer,
                                                      uint16_t peerPort)
{
    if (!beginTurnMessage(allocation, Stun::Request, Stun::IndicationSend,
                          "generateSetActiveDestinationMessage"))
        return false;
    setActiveDestination(peer, peerPort);
    return addAttributeMsSequenceNumber(allocation) && addCredentials(allocation, true) &&
           m_message.addAttributeAddress(Stun::DestinationAddress, peer, peerPort) &&
           generateMessageIntegrity(&m_message, allocation);
}

bool Transaction::generateSendRequest(Allocation* allocation, const unsigned char* data,
                                      unsigned length, const IpAddress* peer, uint16_t peerPort)
{
    if (!beginTurnMessage(allocation, Stun::Request, Stun::Refresh, "generateSendRequest"))
        return false;
    const ComponentHostCandidateConfiguration& c = allocation->m_configuration;
    return addAttributeMsSequenceNumber(allocation) &&
           m_message.addAttributeBytes(Stun::Username,
                                       reinterpret_cast<const unsigned char*>(c.username),
                                       unsigned(c.usernameLength)) &&
           m_message.addAttributeAddress(Stun::DestinationAddress, peer, peerPort) &&
           m_message.addAttributeBytes(Stun::Data, data, length) &&
           m_message.addAttributeBytes(Stun::Realm, allocation->m_realm,
                                       allocation->m_realmLength) &&
           m_message.addAttributeBytes(Stun::Nonce, allocation->m_nonce,
                                       allocation->m_nonceLength) &&
           generateMessageIntegrity(&m_message, allocation);
}

bool Transaction::generateChannelBindMessage(Allocation* allocation, uint16_t channel,
                                             const IpAddress* peer, uint16_t peerPort)
{
    if (!beginTurnMessage(allocation, Stun::Request, Stun::ChannelBind,
                          "generateChannelBindMessage"))
        return false;
    return m_message.addAttributeXorAddress(Stun::XorPeerAddress, peer, peerPort) &&
           m_message.addAttributeU32(Stun::ChannelNumber, uint32_t(channel) << 16) &&
           addCredentials(allocation, false) && addSoftware() &&
           generateMessageIntegrity(&m_message, allocation);
}

bool Transaction::generateCreatePermissionMessage(Allocation* allocation, const IpAddress* peer)
{
    if (!beginTurnMessage(allocation, Stun::Request, Stun::CreatePermission,
                          "generateCreatePermissionMessage"))
        return false;
    return m_message.addAttributeXorAddress(Stun::XorPeerAddress, peer, 0) &&
           addCredentials(allocation, false) && addSoftware() &&
           generateMessageIntegrity(&m_message, allocation);
}

bool Transaction::generateConnectionBindRequest(Allocation* allocation, uint32_t connectionId)
{
    if (!beginTurnMessage(allocation, Stun::Request, Stun::ConnectionBind,
                          "generateConnectionBindRequest"))
        return false;
    return m_message.addAttributeU32(Stun::ConnectionId, connectionId) &&
           addCredentials(allocation, false) && addSoftware() &&
           generateMessageIntegrity(&m_message, allocation);
}

bool Transaction::generateBindingIndicationKeepalive(uint16_t channel)
{
    unsigned char id[16];
    Stun::generateTransactionId(id);
    return m_message.initialise(Stun::Indication, Stun::Binding, id, channel) && addSoftware() &&
           m_message.addAttributeFingerprint();
}

// ---- the component's factory operations ----

namespace {

Transaction* abandonTransaction(ComponentImplementation* component, Transaction* transaction,
                                const char* name)
{
    if (LoggingInterface* logger = getLogger())
        logger->messageError("$RED$%s failed", name);
    (void)component;
    transaction->destroy();
    return nullptr;
}

// The four allocation requests: built now, sent by the allocation once it set the base.
Transaction* makeAllocationTransaction(ComponentImplementation* component, Allocation* allocation,
                                       bool (Transaction::*generate)(Allocation*), const char* name,
                                       const IpAddress* server, uint16_t port)
{
    Transaction* t = Transaction::create(component);
    if (t == nullptr)
        return nullptr;
    t->m_tcpAllocation = allocation->isTcpTransport();
    if (!(t->*generate)(allocation)) {
        if (LoggingInterface* logger = getLogger()) {
            if (generate == &Transaction::generateDestroyTurnAllocationMessage)
                logger->messageError("$RED$%s failed (state %s)", name,
                                     stateToString(allocation->state()));
            else
                logger->messageError("$RED$%s failed", name);
        }
        t->destroy();
        return nullptr;
    }
    t->finaliseTransactionGeneration(server, port);
    return t;
}

} // namespace

Transaction* ComponentImplementation::createInitialTurnAllocation(Allocation* allocation,
                                                                  const IpAddress* server,
                                                                  uint16_t port, bool)
{
    return makeAllocationTransaction(this, allocation,
                                     &Transaction::generateInitialTurnAllocationCreateMessage,
                                     "createInitialTurnAllocation", server, port);
}

Transaction* ComponentImplementation::createCredentialTurnAllocation(Allocation* allocation,
                                                                     const IpAddress* server,
                                                                     uint16_t port, bool)
{
    return makeAllocationTransaction(this, allocation,
                                     &Transaction::generateCredentialTurnAllocationCreateMessage,
                                     "createCredentialTurnAllocation", server, port);
}

Transaction* ComponentImplementation::createRefreshTurnAllocation(Allocation* allocation,
                                                                  const IpAddress* server,
                                                                  uint16_t port, bool)
{
    return makeAllocationTransaction(this, allocation,
                                     &Transaction::generateRefreshTurnAllocationMessage,
                                     "createRefreshTurnAllocation", server, port);
}

Transaction* ComponentImplementation::createDestroyTurnAllocation(Allocation* allocation,
                                                                  const IpAddress* server,
                                                                  uint16_t port, bool)
{
    return makeAllocationTransaction(this, allocation,
                                     &Transaction::generateDestroyTurnAllocationMessage,
                                     "createDestroyTurnAllocation", server, port);
}

Transaction* ComponentImplementation::createChannelBind(Channel* channel, const IpAddress* server,
                                                        uint16_t port)
{
    Allocation* allocation = channel->m_allocation;
    Transaction* t = Transaction::create(this);
    if (t == nullptr)
        return nullptr;
    if (!t->generateChannelBindMessage(allocation, channel->m_number, &channel->m_peerAddress,
                                       channel->m_peerPort))
        return abandonTransaction(this, t, "createChannelBind");
    t->finaliseTransactionGeneration(server, port);
    t->setLocalAddress(&allocation->m_baseAddress, allocation->m_basePort);
    t->sendData();
    return t;
}

Transaction* ComponentImplementation::createPermission(Channel* channel, const IpAddress* server,
                                                       uint16_t port)
{
    Allocation* allocation = channel->m_allocation;
    Transaction* t = Transaction::create(this);
    if (t == nullptr)
        return nullptr;
    if (!t->generateCreatePermissionMessage(allocation, &channel->m_peerAddress))
        return abandonTransaction(this, t, "createPermission");
    t->finaliseTransactionGeneration(server, port);
    t->setLocalAddress(&allocation->m_baseAddress, allocation->m_basePort);
    t->sendData();
    return t;
}

Transaction* ComponentImplementation::createSendRequest(Allocation* allocation,
                                                        const unsigned char* data, unsigned length,
                                                        const IpAddress* peer, uint16_t peerPort,
                                                        const IpAddress* server, uint16_t port)
{
    Transaction* t = Transaction::create(this);
    if (t == nullptr)
        return nullptr;
    t->m_tcpAllocation = allocation->isTcpTransport();
    if (!t->generateSendRequest(allocation, data, length, peer, peerPort))
        return abandonTransaction(this, t, "createSendRequest");
    t->finaliseTransactionGeneration(server, port);
    t->setLocalAddress(&allocation->m_baseAddress, allocation->m_basePort);
    t->sendData();
    return t;
}

Transaction* ComponentImplementation::createSetActiveDestination(Allocation* allocation,
                                                                 const IpAddress* peer,
                                                                 uint16_t peerPort,
                                                                 const IpAddress* server,
                                                                 uint16_t port)
{
    Transaction* t = Transaction::create(this);
    if (t == nullptr)
        return nullptr;
    t->m_tcpAllocation = allocation->isTcpTransport();
    if (!t->generateSetActiveDestinationMessage(allocation, peer, peerPort))
        return abandonTransaction(this, t, "createSetActiveDestination");
    t->finaliseTransactionGeneration(server, port);
    t->setLocalAddress(&allocation->m_baseAddress, allocation->m_basePort);
    t->sendData();
    return t;
}

Transaction* ComponentImplementation::createBindingIndicationKeepalive(const IpAddress* remote,
                                                                       uint16_t remotePort,
                                                                       Channel* channel)
{
    Transaction* t = Transaction::create(this);
    if (t == nullptr)
        return nullptr;
    if (!t->generateBindingIndicationKeepalive(channel != nullptr ? channel->m_number : 0))
        return abandonTransaction(this, t, "createBindingIndicationKeepalive");
    if (channel != nullptr)
        t->finaliseTransactionGeneration(&channel->m_allocation->m_turnServerAddress,
                                         channel->m_allocation->m_turnServerPort);
    else
        t->finaliseTransactionGeneration(remote, remotePort);
    return t;
}

Transaction* ComponentImplementation::createConnectionBindRequest(
    Allocation* allocation, const IpAddress* server, uint16_t port, uint32_t connectionId,
    const IpAddress* peer, uint16_t peerPort)
{
    Transaction* t = Transaction::create(this);
    if (t == nullptr)
        return nullptr;
    t->m_tcpAllocation = allocation->isTcpTransport();
    if (!t->generateConnectionBindRequest(allocation, connectionId))
        return abandonTransaction(this, t, "createConnectionBindRequest");
    t->finaliseTransactionGeneration(server, port);
    t->setLocalAddress(&allocation->m_baseAddress, allocation->m_basePort);
    t->setTcpPeerAddress(peer, peerPort);
    t->sendData();
    return t;
}

Transaction* ComponentImplementation::getTransactionByMessage(const Stun::Message* message) const
{
    unsigned char id[16];
    message->getId(id);
    for (LinkedListLink* link = m_transactions.first(); link != nullptr; link = link->next()) {
        Transaction* transaction = static_cast<OwnedLink<Transaction>*>(link)->m_owner;
        if (transaction->matchesId(id))
            return transaction;
    }
    return nullptr;
}

bool ComponentImplementation::isRecentlyDestroyedTransactionId(const unsigned char id[16]) const
{
    const unsigned used = m_recentTransactionCount < RECENT_TRANSACTIONS ? m_recentTransactionCount
                                                                         : RECENT_TRANSACTIONS;
    for (unsigned i = 0; i < used; ++i)
        if (memcmp(m_recentTransactionIds[i], id, 16) == 0)
            return true;
    return false;
}

void ComponentImplementation::recordDestroyedTransactionId(const unsigned char id[16])
{
    memcpy(m_recentTransactionIds[m_recentTransactionCount % RECENT_TRANSACTIONS], id, 16);
    ++m_recentTransactionCount;
}

} // namespace Ice
