// Ice::ComponentImplementation: one ICE component of an agent (RTP 1 or RTCP 2). It owns one
// TURN allocation per configured host candidate, makes the local candidates from them, keeps
// the peer's candidates and the candidate pairs, routes every STUN and TURN message that
// arrives for it, owns its transactions and runs its share of the time-out work. The ICE code
// owns no socket: the component's owner sends and receives.
//
// How to use:
// 1. Agent::registerComponent(&configuration, owner) makes it (ComponentImplementation::create
//    makes a bare one without an agent, for the value types' own use).
// 2. The agent's activate() gathers; the owner hands received STUN datagrams to dataReceived,
//    TURN ChannelData payloads to channelDataReceived and TCP events to the tcp... operations.
// 3. configureRemoteCandidates once the agent has the peer's credentials.
// 4. deregister() frees the component (destroy() for a bare one).
// Public operations take the agent's lock; the rest run under it.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/ip_address/ip_address.h"
#include "common/session_description/session_description.h"

#include <cstdint>

class ZvTimer;

namespace Stun {
class Message;
}

namespace Ice {

class Agent;
class Allocation;
class AllocationTcpState;
class CandidatePair;
class Channel;
class Transaction;
class ComponentImplementationDnsResolutionHelper;
struct AllocationCandidates;
struct ExtendedIceCandidate;

const unsigned MAX_HOST_CANDIDATES = 32;

// A list link that knows its element, for elements whose layout offsetof cannot be used on.
template <typename T> struct OwnedLink : LinkedListLink
{
    explicit OwnedLink(T* owner) : m_owner(owner) {}
    T* const m_owner;
};
const unsigned MAX_REMOTE_CANDIDATES = 32;
const unsigned RECENT_TRANSACTIONS = 10;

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

struct ComponentConfiguration
{
    char turnServerName[128]; // empty: each host candidate's own TURN server address
    uint16_t componentId;
    uint32_t hostCandidateCount;
    ComponentHostCandidateConfiguration hostCandidates[MAX_HOST_CANDIDATES];
};

struct ComponentHostConfiguration
{
    uint32_t hostCandidateCount;
    ComponentHostCandidateConfiguration hostCandidates[MAX_HOST_CANDIDATES];
};

struct ComponentBoundAddress
{
    IpAddress turnServerAddress;
    uint16_t turnServerPort;
    IpAddress peerAddress;
    uint16_t peerPort;
    uint16_t channelNumber;
};

class ComponentBoundAddressVisitor
{
public:
    virtual void boundAddress(const ComponentBoundAddress* address) = 0;

protected:
    ~ComponentBoundAddressVisitor() = default;
};

// The component's side towards the client: the datagrams and TCP connections. Every call is
// made with the agent's lock held.
class ComponentOwner
{
public:
    // True when all bytes went out.
    virtual bool sendData(const unsigned char* bytes, unsigned length, const IpAddress* local,
                          uint16_t localPort, const IpAddress* remote, uint16_t remotePort) = 0;
    // A Binding indication, or a Binding request carrying USE-CANDIDATE, arrived.
    virtual void bindingReceived(const Stun::Message* message, const IpAddress* local,
                                 uint16_t localPort, const IpAddress* remote,
                                 uint16_t remotePort) = 0;
    // The DATA of a TURN Data indication that is not a check through a known channel.
    virtual void dataIndicationReceived(const unsigned char* bytes, unsigned length,
                                        const IpAddress* peer, uint16_t peerPort) = 0;
    // Opens a TCP connection from the base to the remote side under the given id; the result
    // comes later through tcpOutgoingConnectionStatus.
    virtual bool openTcpConnection(uint32_t connectionId, bool remoteIsTurnServer,
                                   bool peerDataConnection, bool msTurn, const IpAddress* local,
                                   uint16_t localPort, const IpAddress* remote,
                                   uint16_t remotePort) = 0;
    virtual void closeTcpConnection(uint32_t connectionId) = 0;
    virtual bool sendTcpData(uint32_t connectionId, const unsigned char* bytes, unsigned length,
                             bool turnRequest) = 0;
    virtual void activeDestinationSet(const IpAddress* local, uint16_t localPort,
                                      const IpAddress* peer, uint16_t peerPort) = 0;
    virtual void channelBound(const IpAddress* local, uint16_t localPort, const IpAddress* peer,
                              uint16_t peerPort, uint16_t channelNumber) = 0;

protected:
    ~ComponentOwner() = default;
};

// What the client sees of a component.
class Component
{
public:
    virtual void deregister() = 0;
    virtual void reconfigureHostCandidates(const ComponentHostConfiguration* configuration) = 0;
    virtual void dataReceived(const unsigned char* bytes, unsigned length, const IpAddress* local,
                              uint16_t localPort, const IpAddress* remote, uint16_t remotePort) = 0;
    virtual void channelDataReceived(const unsigned char* bytes, unsigned length,
                                     const IpAddress* local, uint16_t localPort,
                                     const IpAddress* remote, uint16_t remotePort,
                                     uint16_t channel) = 0;
    virtual bool tcpIncomingConnection(const IpAddress* local, uint16_t localPort,
                                       const IpAddress* remote, uint16_t remotePort,
                                       uint32_t* connectionId) = 0;
    virtual void tcpOutgoingConnectionStatus(uint32_t connectionId, bool connected) = 0;
    virtual void tcpConnectionClosed(uint32_t connectionId) = 0;
    virtual void tcpDataReceived(uint32_t connectionId, const IpAddress* local, uint16_t localPort,
                                 const unsigned char* bytes, unsigned length) = 0;
    virtual void configureRemoteCandidates(const IceCandidate* candidates, unsigned count) = 0;
    virtual bool bindRemoteAddress(const IpAddress* local, const IpAddress* remote,
                                   uint16_t remotePort) = 0;
    virtual unsigned enumerateBoundAddresses(const IpAddress* local,
                                             ComponentBoundAddressVisitor* visitor) const = 0;
    virtual bool getResolvedTurnserverAddress(IpAddress* address) = 0;
    virtual unsigned getLocalCandidates(IceCandidate* candidates, unsigned capacity) = 0;
    virtual unsigned getRemoteCandidates(IceCandidate* candidates, unsigned capacity) = 0;
    virtual uint64_t getLastKeepaliveReceivedTime() = 0;
    virtual bool setActiveDestination(const IpAddress* local, uint16_t localPort,
                                      const IpAddress* peer, uint16_t peerPort) = 0;

protected:
    ~Component() = default;
};

class ComponentImplementation : public Component
{
public:
    // A bare component without an agent. Null when memory is short.
    static ComponentImplementation* create(uint32_t componentId);
    // Made by Agent::registerComponent. Null when memory is short.
    static ComponentImplementation*
    create(Agent* agent, const ComponentConfiguration* configuration, ComponentOwner* owner);
    // Frees the pairs, transactions, allocations and the component (no lock taken).
    void destroy();

    // Component.
    void deregister() override;
    void reconfigureHostCandidates(const ComponentHostConfiguration* configuration) override;
    void dataReceived(const unsigned char* bytes, unsigned length, const IpAddress* local,
                      uint16_t localPort, const IpAddress* remote, uint16_t remotePort) override;
    void channelDataReceived(const unsigned char* bytes, unsigned length, const IpAddress* local,
                             uint16_t localPort, const IpAddress* remote, uint16_t remotePort,
                             uint16_t channel) override;
    bool tcpIncomingConnection(const IpAddress* local, uint16_t localPort, const IpAddress* remote,
                               uint16_t remotePort, uint32_t* connectionId) override;
    void tcpOutgoingConnectionStatus(uint32_t connectionId, bool connected) override;
    void tcpConnectionClosed(uint32_t connectionId) override;
    void tcpDataReceived(uint32_t connectionId, const IpAddress* local, uint16_t localPort,
                         const unsigned char* bytes, unsigned length) override;
    void configureRemoteCandidates(const IceCandidate* candidates, unsigned count) override;
    bool bindRemoteAddress(const IpAddress* local, const IpAddress* remote,
                           uint16_t remotePort) override;
    unsigned enumerateBoundAddresses(const IpAddress* local,
                                     ComponentBoundAddressVisitor* visitor) const override;
    bool getResolvedTurnserverAddress(IpAddress* address) override;
    unsigned getLocalCandidates(IceCandidate* candidates, unsigned capacity) override;
    unsigned getRemoteCandidates(IceCandidate* candidates, unsigned capacity) override;
    uint64_t getLastKeepaliveReceivedTime() override;
    bool setActiveDestination(const IpAddress* local, uint16_t localPort, const IpAddress* peer,
                              uint16_t peerPort) override;

    uint32_t componentId() const { return m_componentId; }
    Agent* agent() const { return m_agent; }
    // The agent's role and transport setting (as last set on a bare component).
    bool isControlling() const;
    void setControlling(bool controlling) { m_controlling = controlling; }
    bool tcpTransport() const;
    void setTcpTransport(bool on) { m_tcpTransport = on; }

    // Gathering and the agent's operations.
    void activate();
    void disconnect();
    bool disconnected() const;
    bool anyAllocationsFailedToGetRelayCandidates() const;
    // Base address, port and state of each allocation with a TURN server port.
    unsigned retrieveAllocationState(int* states, IpAddress* bases, uint16_t* ports,
                                     unsigned capacity) const;
    void refreshCandidatePairs();
    void handleTimeout();
    void createAllocations();
    void createAllocationsAfterTurnserverResolution(bool resolved);
    void handleDnsSuccess();
    void handleDnsFailure();
    void turnserverUnreachable();

    // Allocations: null when memory is short.
    Allocation* createAllocation(const ComponentHostCandidateConfiguration* configuration);
    // The allocation whose base equals address and port (port 0 matches any port).
    Allocation* findAllocation(const IpAddress* address, uint16_t port) const;
    AllocationTcpState* findTcpStateById(uint32_t id) const;
    uint32_t tcpAllocateUniqueId() { return m_nextTcpConnectionId++; }
    bool isReservingComponent() const { return m_reservingComponent; }
    bool isAlternateServerLeader() const { return m_alternateServerLeader; }

    // n = 1 + 4 × the allocation's position in the allocation list (the number of allocations
    // when it is not on it) + 0 host, 1 server reflexive, 2 relayed, 3 peer reflexive. Written
    // as decimal text into out when size is not 0.
    unsigned computeFoundation(char* out, unsigned size, IceCandidate::CANDIDATE_TYPE type,
                               const Allocation* allocation) const;
    unsigned getExtendedLocalIceCandidates(ExtendedIceCandidate* candidates, unsigned capacity);

    // RFC 5245 5.7.3: a server-reflexive local candidate is paired through its base; when the
    // check list already holds that pair, the lower-priority one of the two goes. Returns the
    // pair that stands (possibly an existing one), or null when memory is short.
    CandidatePair* createCandidatePair(const ExtendedIceCandidate* local,
                                       const IceCandidate* remote, const char* file, unsigned line);
    CandidatePair* findCandidatePair(const IceCandidate* local, const IceCandidate* remote) const;
    CandidatePair* findCandidatePair(const Transaction* transaction) const;
    // Puts `link`, one of the pair's own links, before the first pair of the list with a
    // strictly lower priority (after all of equal priority), or at the end.
    static void insertByPriority(IntrusiveList* list, CandidatePair* pair, LinkedListLink* link);

    // Sending through the owner; success without sending when there is no owner or the agent
    // has disconnected.
    bool sendData(const unsigned char* bytes, unsigned length, const IpAddress* local,
                  uint16_t localPort, const IpAddress* remote, uint16_t remotePort);
    bool sendTcpData(const unsigned char* bytes, unsigned length, uint32_t connectionId,
                     bool turnRequest);
    ComponentOwner* owner() const { return m_owner; }
    bool setActiveDestinationForChannel(const IpAddress* base, uint16_t basePort,
                                        uint16_t channelNumber);

    // Transactions (the factory operations; each null on failure).
    Transaction* createInitialTurnAllocation(Allocation* allocation, const IpAddress* server,
                                             uint16_t port, bool msTurn);
    Transaction* createCredentialTurnAllocation(Allocation* allocation, const IpAddress* server,
                                                uint16_t port, bool msTurn);
    Transaction* createRefreshTurnAllocation(Allocation* allocation, const IpAddress* server,
                                             uint16_t port, bool msTurn);
    Transaction* createDestroyTurnAllocation(Allocation* allocation, const IpAddress* server,
                                             uint16_t port, bool msTurn);
    Transaction* createChannelBind(Channel* channel, const IpAddress* server, uint16_t port);
    Transaction* createPermission(Channel* channel, const IpAddress* server, uint16_t port);
    Transaction* createSendRequest(Allocation* allocation, const unsigned char* data,
                                   unsigned length, const IpAddress* peer, uint16_t peerPort,
                                   const IpAddress* server, uint16_t port);
    Transaction* createSetActiveDestination(Allocation* allocation, const IpAddress* peer,
                                            uint16_t peerPort, const IpAddress* server,
                                            uint16_t port);
    Transaction* createBindingIndicationKeepalive(const IpAddress* remote, uint16_t remotePort,
                                                  Channel* channel);
    Transaction* createConnectionBindRequest(Allocation* allocation, const IpAddress* server,
                                             uint16_t port, uint32_t connectionId,
                                             const IpAddress* peer, uint16_t peerPort);
    Transaction* getTransactionByMessage(const Stun::Message* message) const;
    bool isRecentlyDestroyedTransactionId(const unsigned char id[16]) const;
    void recordDestroyedTransactionId(const unsigned char id[16]);
    uint32_t nextTransactionNumber() { return m_transactionCounter++; }

    Transaction* createConnectivityCheck(CandidatePair* pair);
    Transaction* createConnectivityCheckResponse(const Stun::Message* request,
                                                 const IpAddress* local, uint16_t localPort,
                                                 const IpAddress* remote, uint16_t remotePort,
                                                 Channel* channel, CandidatePair* pair);

    // The connectivity checks (ice_component_impl_checks).
    void handleStunBindingRequest(const Stun::Message* message, const IpAddress* local,
                                  uint16_t localPort, const IpAddress* remote, uint16_t remotePort,
                                  Channel* channel);
    // True when the transaction may go, false to keep it retransmitting.
    bool handleStunBindingResponse(const Stun::Message* message, Transaction* transaction,
                                   const IpAddress* local, uint16_t localPort,
                                   const IpAddress* remote, uint16_t remotePort);
    // One new ordinary check per 20 ms, a queued triggered check first.
    void performChecks();
    bool performTriggeredCheck();
    void setCheckTimer();
    static void checkTimerFn(void* component);
    void ensureCandidateOnValidList(CandidatePair* pair);
    void refreshNominatedPair();
    // The TURN name look-up (ice_component_impl_dns): false when it could not start.
    bool startDnsLookup();
    void cancelDnsLookup();
    unsigned dnsResults(IpAddress* addresses, unsigned capacity);

    // Logs the formatted text (up to 256 characters) through the agent, or on the ICE logger
    // at info level for a bare component.
    void traceMessage(const char* format, ...) const;

    Agent* m_agent;
    ComponentOwner* m_owner;
    OwnedLink<ComponentImplementation> m_agentLink;
    OwnedLink<ComponentImplementation> m_pendingLink;
    ComponentConfiguration m_configuration;
    bool m_turnserverUnreachableNotified;
    IntrusiveList m_allocations;
    IntrusiveList m_expiredAllocations; // guarded by ice_list_mutex
    uint64_t m_relayFailureTime;
    uint32_t m_nextTcpConnectionId;
    bool m_reservingComponent;
    bool m_alternateServerLeader;
    IntrusiveList m_transactions;
    IntrusiveList m_timedOutTransactions; // guarded by ice_list_mutex
    unsigned char m_recentTransactionIds[RECENT_TRANSACTIONS][16];
    unsigned m_recentTransactionCount;
    uint32_t m_transactionCounter;
    bool m_dnsLookupComplete; // guarded by ice_list_mutex
    ComponentImplementationDnsResolutionHelper* m_dnsHelper;
    IpAddress m_turnServerIpv4;
    IpAddress m_turnServerIpv6;
    bool m_remoteCandidatesConfigured;
    IntrusiveList m_pairs;
    IntrusiveList m_checkList;
    IntrusiveList m_triggeredChecks;
    IntrusiveList m_validList;
    CandidatePair* m_selectedPair;
    ZvTimer* m_checkTimer;
    bool m_checkTimerFired;
    IceCandidate m_remoteCandidates[MAX_REMOTE_CANDIDATES];
    unsigned m_remoteCandidateCount;
    uint64_t m_lastKeepaliveReceived;
    uint64_t m_lastKeepaliveResponseReceived;

private:
    ComponentImplementation(Agent* agent, uint32_t componentId, ComponentOwner* owner);
    ~ComponentImplementation() = default;

    void lock() const;
    void unlock() const;
    void checkAgentCanaries() const;
    void handleValidatedMessage(const Stun::Message* message, const IpAddress* local,
                                uint16_t localPort, const IpAddress* remote, uint16_t remotePort,
                                Channel* channel);
    void handleDataIndication(const Stun::Message* message, const IpAddress* local,
                              uint16_t localPort, const IpAddress* remote, uint16_t remotePort);
    void handleResponse(const Stun::Message* message, const IpAddress* local, uint16_t localPort,
                        const IpAddress* remote, uint16_t remotePort);
    void handleConnectionAttempt(const Stun::Message* message, const IpAddress* local,
                                 uint16_t localPort);
    bool turnAnswerVerifies(const Stun::Message* message, const Allocation* allocation) const;

    uint32_t m_componentId;
    bool m_controlling;
    bool m_tcpTransport;
};

} // namespace Ice
