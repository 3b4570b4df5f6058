// Ice::Allocation: the TURN client state of one local base of a component (RFC 5766, RFC 6062
// over TCP, and the MS-TURN dialect of MS edge servers): the allocation on the server, its
// refresh and release, the channels towards peers with their re-binding every 100 s, the
// reservation token and alternate server handed between the two components of an agent, and
// the TCP connection states of a TURN-over-TCP allocation.
//
// Made by ComponentImplementation::createAllocation, freed by the component. A base without a
// TURN server still has one: it stays Destroyed and only serves as the base record. Every
// operation runs under the agent's lock; the two timer callbacks run on the timer thread and
// only queue the allocation.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/ip_address/ip_address.h"
#include "protocols/ice/ice_component.h"

#include <cstdint>

class ZvTimer;

namespace Stun {
class Message;
}

namespace Ice {

class Channel;
class Transaction;

enum TurnAllocationState {
    Idle = 0,
    WaitingForReservationToken = 1,
    WaitingForAlternateServer = 2,
    InitialTurnAllocationPending = 3,
    CredentialTurnAllocationPending = 4,
    RefreshTurnAllocationPending = 5,
    DestroyAllocationPending = 6,
    DestroyAllocationSent = 7,
    Destroyed = 8,
};

// "unknown" outside 0-8.
const char* stateToString(int state);

const unsigned TURN_VALUE_MAX = 512; // realm and nonce are kept only below this length

struct AllocationCandidates
{
    IpAddress baseAddress;
    uint16_t basePort;
    bool mapped;
    IpAddress mappedAddress;
    uint16_t mappedPort;
    bool relayed;
    IpAddress relayedAddress;
    uint16_t relayedPort;
};

// One TCP connection of an allocation: to the TURN server, or an RFC 6062 data connection
// for one peer behind the relay.
class AllocationTcpState
{
public:
    enum State { CONNECTING = 0, CONNECTED = 1, FAILED = 2, CLOSED = 3 };

    bool isConnected() const { return m_state == CONNECTED; }
    bool isClosed() const { return m_state == FAILED || m_state == CLOSED; }
    void connectionClosed();
    void outgoingConnectionStatus(bool ok);
    void resetIncomingMessageState() { m_received = 0; }
    void destroy();

    Allocation* m_allocation;
    LinkedListLink m_link;
    IpAddress m_remoteAddress;
    uint16_t m_remotePort;
    uint32_t m_id;
    IpAddress m_peerAddress;
    uint16_t m_peerPort; // 0: no peer
    bool m_peerDataConnection;
    State m_state;
    unsigned m_received;
};

class Allocation
{
public:
    Allocation(ComponentImplementation* component,
               const ComponentHostCandidateConfiguration* configuration);
    // Both timers; false when the timer system refuses.
    bool createTimers();
    // Destroys the channels, TCP states and timers, leaves the component's lists, frees.
    void destroy();

    // The agent asks for TCP and so does the configuration.
    bool isTcpTransport() const;
    bool isMsEdgeServer() const { return m_configuration.msTurn; }
    bool hasCredentials() const;
    void setState(TurnAllocationState state);
    TurnAllocationState state() const { return m_state; }

    // Start and the create exchange.
    bool sendCreateMessage(bool credentials);
    void handleCreateResponse(const Stun::Message* message, Transaction* transaction);
    void setReservationToken(uint64_t token, const unsigned char* realm, unsigned realmLength,
                             const unsigned char* nonce, unsigned nonceLength);
    void setAlternateServer(const IpAddress* address, uint16_t port);
    // Refresh and release.
    void refresh();
    void refreshTimer();
    void handleRefreshResponse(const Stun::Message* message, Transaction* transaction);
    bool sendDestroyMessage();
    // Channels.
    void refreshChannelPermissions();
    void handleChannelBindResponse(const Stun::Message* message, Transaction* transaction);
    void handleCreatePermissionResponse(const Stun::Message* message, Transaction* transaction);
    void handleSetActiveDestinationResponse(const Stun::Message* message, Transaction* transaction,
                                            const IpAddress* address, uint16_t port);
    void handleSendRequestResponse(const Stun::Message* message, Transaction* transaction);
    // The timers' work on the ICE time-out thread.
    void handleTimers();
    static void refreshTimerFn(void* allocation);
    static void permissionTimerFn(void* allocation);

    void getCandidates(AllocationCandidates* candidates) const;

    // Null when memory is short.
    Channel* createChannel(const IpAddress* peer, uint16_t port);
    Channel* findChannel(const IpAddress* peer, uint16_t port) const;
    Channel* findChannelByNumber(uint16_t number) const;
    Channel* findChannelByTransaction(const Transaction* transaction) const;
    void destroyChannels();
    // The requests that bind a channel; null when none could be made.
    const void* createChannelBindRequest(Channel* channel);
    const void* createMsSendRequest(Channel* channel);

    // TCP states.
    AllocationTcpState* createTcpStateCommon(const IpAddress* address, uint16_t port);
    AllocationTcpState* findOrCreateTcpState(const IpAddress* address, uint16_t port);
    AllocationTcpState* createTcpStatePeer(const IpAddress* address, uint16_t port,
                                           const IpAddress* peer, uint16_t peerPort);
    AllocationTcpState* createIncomingTcpState(const IpAddress* address, uint16_t port,
                                               uint32_t* id);
    AllocationTcpState* findTcpState(const IpAddress* address, uint16_t port) const;
    AllocationTcpState* findTcpStateById(uint32_t id) const;
    AllocationTcpState* findTcpStateByPeerAddress(const IpAddress* peer, uint16_t port) const;
    AllocationTcpState* findTcpStateByPeerAddress(const IpAddress* peer) const;
    void closeAllTcpConnections(AllocationTcpState* keep);

    ComponentImplementation* m_component;
    IpAddress m_baseAddress;
    uint16_t m_basePort;
    ComponentHostCandidateConfiguration m_configuration;
    LinkedListLink m_componentLink;
    LinkedListLink m_expiredLink; // guarded by ice_list_mutex
    IpAddress m_turnServerAddress;
    uint16_t m_turnServerPort;
    ZvTimer* m_refreshTimer;
    ZvTimer* m_permissionTimer;
    bool m_refreshDue;    // guarded by ice_list_mutex
    bool m_permissionDue; // guarded by ice_list_mutex
    IntrusiveList m_tcpStates;
    TurnAllocationState m_state;
    uint64_t m_firstCreateSent;
    uint64_t m_lastCreateResponse;
    uint64_t m_lastCreateErrorResponse;
    uint16_t m_lastCreateErrorCode;
    uint64_t m_staleNonceRetry;
    uint64_t m_lastRefreshSent;
    uint64_t m_lastRefreshResponse;
    uint64_t m_lastRefreshSuccess;
    uint64_t m_lastRefreshError;
    uint64_t m_activeDestinationConfirmed;
    uint64_t m_lastActiveDestinationError;
    uint64_t m_lastSetActiveDestinationSent;
    bool m_lifetimeKnown;
    uint32_t m_lifetime; // s
    bool m_reservationTokenHeld;
    uint64_t m_reservationToken;
    bool m_createPending;
    unsigned char m_createTransactionId[16];
    bool m_refreshPending;
    unsigned char m_refreshTransactionId[16];
    unsigned char m_realm[TURN_VALUE_MAX];
    unsigned m_realmLength;
    unsigned char m_nonce[TURN_VALUE_MAX];
    unsigned m_nonceLength;
    bool m_relayedKnown;
    IpAddress m_relayedAddress;
    uint16_t m_relayedPort;
    bool m_mappedKnown;
    IpAddress m_mappedAddress;
    uint16_t m_mappedPort;
    bool m_msSequenceKnown;
    unsigned char m_msSequenceId[20];
    uint32_t m_msSequenceNumber;
    bool m_bandwidthKnown;
    uint32_t m_bandwidth;
    IntrusiveList m_channels;
    uint16_t m_nextChannelNumber;

private:
    ~Allocation() = default;
    bool storeValue(const Stun::Message* message, uint32_t type, unsigned char* out,
                    unsigned* length, const char* name);
    void queueTimer(bool refresh);
};

} // namespace Ice
