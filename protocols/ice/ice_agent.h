// Ice::Agent: the ICE agent of one RTP session. It holds what its one or two components share
// (credentials, role, tie-breaker, timers) and tells its owner when gathering is done, when TURN
// failed and when the agent has disconnected.
//
// How to use:
// 1. Ice::initialise(...) once; Agent::createAgent(&configuration, owner).
// 2. registerComponent(&componentConfiguration, componentOwner) for RTP (1) and RTCP (2).
// 3. activate(): the components gather; iceCandidateInformationGathered follows.
// 4. setRemoteAgentAttributes, then the components' configureRemoteCandidates.
// 5. disconnect(): TURN allocations are released; iceDisconnected follows.
// 6. Component::deregister() for each component, then destroy().
// Every public operation takes the agent's lock; owner callbacks are made with it held.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/ip_address/ip_address.h"
#include "common/session_description/session_description.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/ice_allocation.h"

#include <cstdint>

class TextWriter;
class ZvTimer;
struct ZvMutex;

namespace Ice {

class CandidatePair;
class ComponentImplementation;
class ComponentOwner;
struct ComponentConfiguration;

const unsigned MAX_COMPONENTS_PER_AGENT = 2;

enum DISCONNECT_REASON : uint32_t {
    DISCONNECT_REASON_RELEASED = 0,
    DISCONNECT_REASON_TIMEOUT = 1,
};

struct AgentConfiguration
{
    bool controlling;
    char softwareName[128]; // empty: no SOFTWARE attribute
    bool lyncCompatibility;
    bool useReservationToken;
    bool tcpTransport;
    bool followAlternateServer;
    bool remoteTrust;
    uint32_t candidateSetupTimeout;  // ms
    uint32_t iceCompleteSignalDelay; // ms
    char name[64];
};

struct AgentAttributes
{
    char ufrag[256];
    char password[256];
};

struct NominatedCandidate
{
    uint32_t componentId;
    IpAddress localAddress;
    uint16_t localPort;
    IpAddress destinationAddress;
    uint16_t destinationPort;
    bool viaChannel;
    uint16_t channelNumber;
    IpAddress peerAddress;
    uint16_t peerPort;
    bool tcp;
    uint32_t tcpConnectionId;
    uint32_t rttEstimate;
    uint32_t msBandwidth;
    IceCandidate localCandidate;
    IceCandidate remoteCandidate;
};

struct NominatedCandidateInformation
{
    bool controlling;
    uint16_t count;
    NominatedCandidate candidates[MAX_COMPONENTS_PER_AGENT];
};

const unsigned MAX_ALLOCATIONS_PER_COMPONENT_INFORMATION = 96;

struct ComponentCandidateInformation
{
    uint32_t componentId;
    uint32_t allocationCount;
    AllocationCandidates allocations[MAX_ALLOCATIONS_PER_COMPONENT_INFORMATION];
};

struct CandidateInformation
{
    uint16_t componentCount;
    ComponentCandidateInformation components[MAX_COMPONENTS_PER_AGENT];
};

class AgentOwner
{
public:
    virtual void iceDisconnected(DISCONNECT_REASON reason) = 0;
    virtual void iceCandidateInformationGathered(bool final) = 0;
    virtual void iceLogMessage(const char* text) = 0;
    virtual void iceComplete(const NominatedCandidateInformation* information) = 0;
    virtual void iceFailure(FAILURE_REASON reason) = 0;

protected:
    ~AgentOwner() = default;
};

class Agent : public TimeoutAgent
{
public:
    // Null when memory is short.
    static Agent* createAgent(const AgentConfiguration* configuration, AgentOwner* owner);
    // Null when two components are registered already or memory is short.
    ComponentImplementation* registerComponent(const ComponentConfiguration* configuration,
                                               ComponentOwner* owner);
    void activate();
    void getLocalAgentAttributes(AgentAttributes* attributes) const;
    void setRemoteAgentAttributes(const AgentAttributes* attributes);
    void setStunControlling(bool controlling);
    // False until gathering has been signalled. With two components, the reflexive and relayed
    // flags of an allocation stand only when the other component's allocation on the same base
    // has the same ones.
    bool getComponentInformation(CandidateInformation* information);
    // The state of the agent and its components as text, for diagnostics.
    void writeDebug(TextWriter* writer);
    // Releases every allocation; iceDisconnected follows, at the latest after 5000 ms.
    void disconnect();
    // The components must have been deregistered.
    void destroy();

    // Called by components, with m_mutex held.
    void componentCandidateInformationGathered();
    void componentAllocationDisconnected();
    // Chooses the nominated pair of each component, tells the owner (iceComplete) when the
    // choice changed and starts keeping the chosen pairs alive.
    void componentNominatedCandidate();
    void resetKeepaliveTimer();
    void notifyTurnserverUnreachable();
    void notifyTurnserverUnknownUsername();
    void notifyTurnserverHmacVerificationFailed();
    void notifyTurnserverDnsFailure();
    void notifyTurnserverAuthenticationFailure();
    void traceMessage(const char* format, ...);
    // The component of the agent other than `component`, or null.
    ComponentImplementation* otherComponent(const ComponentImplementation* component) const;

    // The time-out work of the ICE helper thread; takes m_mutex.
    void handleTimeout() override;
    // Timer callbacks: queue the agent and set the fired flag, on the timer thread.
    static void disconnectTimeoutFn(void* agent);
    static void candidateSetupTimeoutFn(void* agent);
    static void candidateKeepaliveTimeoutFn(void* agent);
    static void iceCompleteSignalTimeoutFn(void* agent);
    // Puts a component with timer work on the pending queue and the agent on the global
    // queue, then wakes the helper. The caller holds ice_list_mutex.
    void queueComponentTimeout(ComponentImplementation* component);

    uint32_t m_startCanary;
    ZvMutex* m_mutex;
    AgentOwner* m_owner;
    bool m_disconnected;
    uint64_t m_activationTime;
    uint64_t m_nominatedCandidateTime;
    uint64_t m_significantChangeTime;
    AgentConfiguration m_configuration;
    uint64_t m_tieBreaker;
    bool m_controlling;
    IntrusiveList m_component_list;
    IntrusiveList m_pendingComponents;
    bool m_candidateInformationSignalled;
    ZvTimer* m_disconnectTimer;
    bool m_disconnectTimerFired;
    ZvTimer* m_candidateSetupTimer;
    bool m_candidateSetupTimerFired;
    uint64_t m_candidateSetupTimerFiredTime;
    ZvTimer* m_keepaliveTimer;
    bool m_keepaliveTimerFired;
    ZvTimer* m_iceCompleteSignalTimer;
    bool m_iceCompleteSignalTimerFired;
    bool m_iceCompleteSignalTimerFiredForNomination;
    bool m_iceCompleteSignalTimerArmed;
    bool m_notifiedUnreachable;
    bool m_notifiedUnknownUsername;
    bool m_notifiedHmacVerificationFailed;
    bool m_notifiedDnsFailure;
    bool m_notifiedAuthenticationFailure;
    bool m_iceCompleteSignalled;
    bool m_nominatedInformationValid;
    NominatedCandidateInformation m_nominatedInformation;
    AgentAttributes m_localAttributes;
    AgentAttributes m_remoteAttributes;
    bool m_remote_agent_attributes_set;
    uint32_t m_endCanary;

private:
    Agent(const AgentConfiguration* configuration, AgentOwner* owner);
    ~Agent() = default;
    void notifyOnce(bool* flag, FAILURE_REASON reason);
    void handleCandidateSetupTimeout();
    void handleKeepaliveTimeout();
    bool fillNominatedCandidate(NominatedCandidate* entry, CandidatePair* pair);
    bool sameNomination(const NominatedCandidateInformation* information) const;
    void startKeepingAlive(CandidatePair* const* pairs, unsigned count);
    unsigned readAllocationStates(ComponentImplementation* component, const char* name, int* states,
                                  IpAddress* bases, unsigned capacity);
};

} // namespace Ice
