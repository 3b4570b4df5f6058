// Ice::Transaction: one outgoing STUN or TURN message of a component with its retransmission
// state (RFC 5389 7.2.1 with the program's own schedule). The component's create... operations
// make, fill and (for most kinds) send it; a timer expiry only queues it, and the ICE time-out
// thread later has the component send it again or destroy it. Responses are matched by
// identifier in the component, handed to their allocation and the transaction is destroyed.
//
// Schedules (ms from the first transmission): Refresh-method requests 0, 50, 200, 550, 1300 and
// destroyed at 2850; other TURN requests 0 ... 1300, then every 1550 up to 7500, destroyed at
// 9050 (the allocation is then given up); checks and ConnectionBind doubling up to 25100;
// Binding responses and indications once. Over TCP a message is transmitted once.
// Everything runs under the agent's lock; timeoutFn runs on the timer thread.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/ip_address/ip_address.h"
#include "protocols/ice/ice_component.h"
#include "protocols/ice/stun_message_helper.h"

#include <cstdint>

class ZvTimer;

namespace Ice {

class Allocation;
class CandidatePair;
class Channel;
class ComponentImplementation;

class Transaction
{
public:
    // Null when memory or a timer is short.
    static Transaction* create(ComponentImplementation* component);
    // Records the identifier as recently destroyed, stops the timer, leaves the lists, frees.
    void destroy();

    // Sends (or, by the schedule, defers or gives up); false when nothing could go out.
    bool sendData();
    static void timeoutFn(void* transaction);
    void setTimeout(uint64_t ms);
    void setTimeoutFrom(uint64_t start, uint64_t ms);
    void markRecentlyDestroyed();
    void markAsKeepaliveRequest() { m_keepalive = true; }
    void getId(unsigned char id[16]) const { m_message.getId(id); }
    bool matchesId(const unsigned char id[16]) const { return m_message.matchesId(id); }
    void setLocalAddress(const IpAddress* address, uint16_t port);
    void setTcpPeerAddress(const IpAddress* address, uint16_t port);
    void finaliseTransactionGeneration(const IpAddress* address, uint16_t port);
    void setActiveDestination(const IpAddress* address, uint16_t port);
    bool isTurnserverRequest(const Allocation* allocation) const;
    bool isTurnRequest() const;
    void traceMessage(const char* format, ...) const;

    // The message generators; false when the message cannot be built.
    bool generateInitialTurnAllocationCreateMessage(Allocation* allocation);
    bool generateCredentialTurnAllocationCreateMessage(Allocation* allocation);
    bool generateRefreshTurnAllocationMessage(Allocation* allocation);
    bool generateDestroyTurnAllocationMessage(Allocation* allocation);
    bool generateSetActiveDestinationMessage(Allocation* allocation, const IpAddress* peer,
                                             uint16_t peerPort);
    bool generateSendRequest(Allocation* allocation, const unsigned char* data, unsigned length,
                             const IpAddress* peer, uint16_t peerPort);
    bool generateChannelBindMessage(Allocation* allocation, uint16_t channel, const IpAddress* peer,
                                    uint16_t peerPort);
    bool generateCreatePermissionMessage(Allocation* allocation, const IpAddress* peer);
    bool generateConnectionBindRequest(Allocation* allocation, uint32_t connectionId);
    bool generateBindingIndicationKeepalive(uint16_t channel);
    // A pair's check; a resend keeps the identifier and counts up the SOFTWARE number.
    bool generateConnectivityCheck(CandidatePair* pair, bool newIdentifier);
    // The answer to a peer's check from `address`, or a 487 when the peer must yield.
    bool generateConnectivityCheckResponse(const Stun::Message* request, const IpAddress* address,
                                           uint16_t port, Channel* channel, CandidatePair* pair);
    // Long-term credential integrity (RFC 5389 15.4; the Microsoft form for MS-TURN).
    bool generateMessageIntegrity(Stun::Message* message, Allocation* allocation);
    bool addAttributeMsSequenceNumber(Allocation* allocation);
    bool addAttributeRequestedAddressFamily(Allocation* allocation);
    bool sendMessageInSendRequest(Allocation* allocation, uint32_t tcpConnectionId,
                                  const IpAddress* peer, uint16_t peerPort);

    ComponentImplementation* m_component;
    uint32_t m_number;
    OwnedLink<Transaction> m_componentLink;
    OwnedLink<Transaction> m_timedOutLink; // guarded by ice_list_mutex
    IpAddress m_destinationAddress;
    uint16_t m_destinationPort;
    IpAddress m_localAddress;
    uint16_t m_localPort;
    bool m_tcpAllocation;
    IpAddress m_tcpPeerAddress;
    uint16_t m_tcpPeerPort;
    Stun::Message m_message;
    bool m_finished;
    bool m_timedOut; // guarded by ice_list_mutex
    uint8_t m_transmissions;
    uint64_t m_lastSendCall;
    uint64_t m_firstSendCall;
    uint64_t m_lastTransmission;
    ZvTimer* m_timer;
    uint32_t m_interval;
    bool m_keepalive;
    bool m_release;
    IpAddress m_activeDestinationAddress;
    uint16_t m_activeDestinationPort;

private:
    explicit Transaction(ComponentImplementation* component);
    ~Transaction() = default;
    bool beginTurnMessage(Allocation* allocation, Stun::Class messageClass, Stun::Method method,
                          const char* name);
    bool addSoftware();
    bool addCredentials(Allocation* allocation, bool msForm);
};

// 32 lower-case hex digits.
void transactionIdToString(char* buffer, unsigned size, const unsigned char id[16]);

// The long-term key: MD5 of user name ":" realm ":" password (RFC 5389 15.4). For MS-TURN the
// realm loses its leading quotes and trailing quotes and NULs first. False when the realm
// strips to nothing.
bool longTermKey(unsigned char key[16], const char* username, unsigned usernameLength,
                 const unsigned char* realm, unsigned realmLength, const char* password,
                 unsigned passwordLength, bool msTurn);

} // namespace Ice
