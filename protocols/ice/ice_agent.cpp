#include "protocols/ice/ice_agent.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_component.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace Ice {

namespace {

const uint32_t kAgentCanaryAlive = 0x1234ABCD;
const uint64_t kAgentDisconnectTimeoutMs = 5000;
const uint64_t kAgentKeepaliveMs = 5000;
const unsigned kAgentStatesMax = 32;

// The ice-char set of RFC 5245 15.1.
const char kIceChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";

void randomIceString(char* out, unsigned length)
{
    for (unsigned i = 0; i < length; ++i)
        out[i] = kIceChars[ZvRandom::generateU8() & 63];
    out[length] = 0;
}

ComponentImplementation* componentOf(LinkedListLink* link)
{
    return link != nullptr ? static_cast<OwnedLink<ComponentImplementation>*>(link)->m_owner
                           : nullptr;
}

} // namespace

Agent::Agent(const AgentConfiguration* configuration, AgentOwner* owner)
    : m_startCanary(kAgentCanaryAlive), m_mutex(nullptr), m_owner(owner), m_disconnected(false),
      m_activationTime(0), m_nominatedCandidateTime(0), m_significantChangeTime(0),
      m_configuration(*configuration), m_tieBreaker(ZvRandom::generateU64()),
      m_controlling(configuration->controlling), m_candidateInformationSignalled(false),
      m_disconnectTimer(nullptr), m_disconnectTimerFired(false), m_candidateSetupTimer(nullptr),
      m_candidateSetupTimerFired(false), m_candidateSetupTimerFiredTime(0),
      m_keepaliveTimer(nullptr), m_keepaliveTimerFired(false), m_iceCompleteSignalTimer(nullptr),
      m_iceCompleteSignalTimerFired(false), m_iceCompleteSignalTimerFiredForNomination(false),
      m_iceCompleteSignalTimerArmed(false), m_notifiedUnreachable(false),
      m_notifiedUnknownUsername(false), m_notifiedHmacVerificationFailed(false),
      m_notifiedDnsFailure(false), m_notifiedAuthenticationFailure(false),
      m_iceCompleteSignalled(false), m_nominatedInformationValid(false), m_nominatedInformation(),
      m_localAttributes(), m_remoteAttributes(), m_remote_agent_attributes_set(false),
      m_endCanary(kAgentCanaryAlive)
{
    m_configuration.softwareName[sizeof m_configuration.softwareName - 1] = 0;
    m_configuration.name[sizeof m_configuration.name - 1] = 0;
    randomIceString(m_localAttributes.ufrag, 4);
    randomIceString(m_localAttributes.password, 22);
}

Agent* Agent::createAgent(const AgentConfiguration* configuration, AgentOwner* owner)
{
    MemoryAllocator* allocator = getAllocator();
    ZvTimerSystem* timers = getTimerSystem();
    if (allocator == nullptr || timers == nullptr)
        return nullptr;
    void* memory = allocator->allocateDynamic(sizeof(Agent), "Ice::Agent");
    if (memory == nullptr)
        return nullptr;
    Agent* agent = new (memory) Agent(configuration, owner);
    agent->m_mutex = zv_mutex_create("agent->m_mutex", __FILE__, __LINE__);
    agent->m_disconnectTimer = timers->createTimer();
    agent->m_candidateSetupTimer = timers->createTimer();
    agent->m_keepaliveTimer = timers->createTimer();
    agent->m_iceCompleteSignalTimer = timers->createTimer();
    if (agent->m_mutex == nullptr || agent->m_disconnectTimer == nullptr ||
        agent->m_candidateSetupTimer == nullptr || agent->m_keepaliveTimer == nullptr ||
        agent->m_iceCompleteSignalTimer == nullptr) {
        ZvTimer* made[] = {agent->m_disconnectTimer, agent->m_candidateSetupTimer,
                           agent->m_keepaliveTimer, agent->m_iceCompleteSignalTimer};
        for (ZvTimer* timer : made)
            if (timer != nullptr)
                timer->Destroy();
        if (agent->m_mutex != nullptr)
            zv_mutex_destroy(agent->m_mutex, __FILE__, __LINE__);
        agent->~Agent();
        allocator->releaseDynamic(memory);
        return nullptr;
    }
    addAgent(agent);
    // The password stays out of every trace.
    agent->traceMessage("ufrag:\"%s\"", agent->m_localAttributes.ufrag);
    if (agent->m_configuration.lyncCompatibility)
        agent->traceMessage("ICE agent running in Lync compatibility mode");
    return agent;
}

ComponentImplementation* Agent::registerComponent(const ComponentConfiguration* configuration,
                                                  ComponentOwner* owner)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    ComponentImplementation* component = nullptr;
    if (m_component_list.count() >= MAX_COMPONENTS_PER_AGENT) {
        traceMessage("trying to register more than %u components to agent",
                     MAX_COMPONENTS_PER_AGENT);
    } else {
        component = ComponentImplementation::create(this, configuration, owner);
        if (component != nullptr)
            m_component_list.append(&component->m_agentLink);
    }
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    return component;
}

void Agent::activate()
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    m_activationTime = zv_timer_now();
    // Armed before the components start: one without TURN reports its candidates from within
    // activate(), and that report must clear the timer. Armed after it, the timer fired 3 s into
    // every call, reported the same candidates again, and the owner sent the server the same
    // offer a second time.
    m_candidateSetupTimer->set(m_activationTime + m_configuration.candidateSetupTimeout,
                               candidateSetupTimeoutFn, this);
    for (LinkedListLink* link = m_component_list.first(); link != nullptr; link = link->next())
        componentOf(link)->activate();
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

void Agent::getLocalAgentAttributes(AgentAttributes* attributes) const
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    *attributes = m_localAttributes;
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

void Agent::setRemoteAgentAttributes(const AgentAttributes* attributes)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    m_remoteAttributes = *attributes;
    m_remoteAttributes.ufrag[sizeof m_remoteAttributes.ufrag - 1] = 0;
    m_remoteAttributes.password[sizeof m_remoteAttributes.password - 1] = 0;
    m_remote_agent_attributes_set = true;
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

void Agent::setStunControlling(bool controlling)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    m_controlling = controlling;
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

void Agent::disconnect()
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    m_disconnectTimer->set(zv_timer_now() + kAgentDisconnectTimeoutMs, disconnectTimeoutFn, this);
    for (LinkedListLink* link = m_component_list.first(); link != nullptr; link = link->next())
        componentOf(link)->disconnect();
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

void Agent::destroy()
{
    zv_mutex_lock(ice_mutex, __FILE__, __LINE__);
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    if (m_component_list.count() != 0)
        traceMessage("$RED$%u components remaining on agent destroy", m_component_list.count());
    m_disconnectTimer->Destroy();
    m_candidateSetupTimer->Destroy();
    m_keepaliveTimer->Destroy();
    m_iceCompleteSignalTimer->Destroy();
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    removeAgent(this);
    m_startCanary = 0xDEADBEEF;
    m_endCanary = 0xDEADDEAD;
    zv_mutex_destroy(m_mutex, __FILE__, __LINE__);
    MemoryAllocator* allocator = getAllocator();
    this->~Agent();
    allocator->releaseDynamic(this);
    zv_mutex_unlock(ice_mutex, __FILE__, __LINE__);
}

ComponentImplementation* Agent::otherComponent(const ComponentImplementation* component) const
{
    for (LinkedListLink* link = m_component_list.first(); link != nullptr; link = link->next())
        if (componentOf(link) != component)
            return componentOf(link);
    return nullptr;
}

// ---- notices from components ----

void Agent::notifyOnce(bool* flag, FAILURE_REASON reason)
{
    if (*flag)
        return;
    *flag = true;
    m_owner->iceFailure(reason);
}

void Agent::notifyTurnserverUnreachable()
{
    notifyOnce(&m_notifiedUnreachable, FAILURE_REASON_TURNSERVER_UNREACHABLE);
}

void Agent::notifyTurnserverUnknownUsername()
{
    notifyOnce(&m_notifiedUnknownUsername, FAILURE_REASON_UNKNOWN_USERNAME);
}

void Agent::notifyTurnserverHmacVerificationFailed()
{
    notifyOnce(&m_notifiedHmacVerificationFailed, FAILURE_REASON_HMAC_VERIFICATION_FAILED);
}

void Agent::notifyTurnserverDnsFailure()
{
    notifyOnce(&m_notifiedDnsFailure, FAILURE_REASON_DNS_FAILURE);
}

void Agent::notifyTurnserverAuthenticationFailure()
{
    notifyOnce(&m_notifiedAuthenticationFailure, FAILURE_REASON_AUTHENTICATION_FAILURE);
}

void Agent::resetKeepaliveTimer()
{
    m_keepaliveTimer->set(zv_timer_now() + kAgentKeepaliveMs, candidateKeepaliveTimeoutFn, this);
}

void Agent::traceMessage(const char* format, ...)
{
    char text[256];
    unsigned used = m_configuration.name[0] != 0
                        ? zv_sprintf(text, sizeof text, "agent '%s': ", m_configuration.name)
                        : zv_sprintf(text, sizeof text, "agent %p: ", this);
    if (used >= sizeof text)
        used = sizeof text - 1;
    va_list args;
    va_start(args, format);
    zv_vsprintf(text + used, unsigned(sizeof text - used), format, args);
    va_end(args);
    m_owner->iceLogMessage(text);
}

unsigned Agent::readAllocationStates(ComponentImplementation* component, const char* name,
                                     int* states, IpAddress* bases, unsigned capacity)
{
    uint16_t ports[kAgentStatesMax];
    unsigned count = component->retrieveAllocationState(states, bases, ports, capacity);
    traceMessage("agent:%p %s allocation num states %u", this, name, count);
    for (unsigned i = 0; i < count; ++i)
        traceMessage("agent:%p %s allocation:%u state:%u %s", this, name, i, unsigned(states[i]),
                     stateToString(states[i]));
    return count;
}

void Agent::componentCandidateInformationGathered()
{
    ComponentImplementation* a = componentOf(m_component_list.first());
    if (a == nullptr)
        return;
    traceMessage("agent:%p start of componentCandidateInformationGathered", this);
    int statesA[kAgentStatesMax];
    IpAddress basesA[kAgentStatesMax];
    const unsigned countA = readAllocationStates(a, "componentA", statesA, basesA, kAgentStatesMax);
    if (countA == 0)
        m_candidateInformationSignalled = true;
    bool allFinished = true;
    for (unsigned i = 0; i < countA; ++i)
        if (statesA[i] < RefreshTurnAllocationPending)
            allFinished = false;
    bool matched = true;
    ComponentImplementation* b = otherComponent(a);
    if (b != nullptr) {
        traceMessage("agent:%p componentB %p", this, b);
        int statesB[kAgentStatesMax];
        IpAddress basesB[kAgentStatesMax];
        const unsigned countB =
            readAllocationStates(b, "componentB", statesB, basesB, kAgentStatesMax);
        matched = false;
        for (unsigned j = 0; j < countB; ++j) {
            if (statesB[j] < RefreshTurnAllocationPending) {
                allFinished = false;
                continue;
            }
            for (unsigned i = 0; i < countA; ++i)
                if (statesA[i] >= RefreshTurnAllocationPending &&
                    ipAddressesEqual(&basesA[i], &basesB[j]))
                    matched = true;
        }
    }
    const bool final =
        allFinished || a->m_relayFailureTime != 0 || (b != nullptr && b->m_relayFailureTime != 0);
    traceMessage("agent:%p end of componentCandidateInformationGathered final:%u", this,
                 unsigned(final));
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    const bool setupFired = m_candidateSetupTimerFiredTime != 0 || m_candidateSetupTimerFired;
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
    if (m_candidateInformationSignalled || matched || setupFired) {
        m_candidateInformationSignalled = true;
        m_candidateSetupTimer->clear();
        m_owner->iceCandidateInformationGathered(final);
    }
}

void Agent::componentAllocationDisconnected()
{
    if (m_disconnected)
        return;
    for (LinkedListLink* link = m_component_list.first(); link != nullptr; link = link->next())
        if (!componentOf(link)->disconnected())
            return;
    m_disconnected = true;
    m_owner->iceDisconnected(DISCONNECT_REASON_RELEASED);
    m_disconnectTimer->clear();
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    m_disconnectTimerFired = false;
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
}

// ---- time-out work ----

void Agent::queueComponentTimeout(ComponentImplementation* component)
{
    if (!component->m_pendingLink.isLinked())
        m_pendingComponents.append(&component->m_pendingLink);
    queueAgentTimeout(this);
    getThreadHelper()->notifyTimeout();
}

namespace {

void agentTimerFired(Agent* agent, bool Agent::*flag)
{
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    agent->*flag = true;
    queueAgentTimeout(agent);
    getThreadHelper()->notifyTimeout();
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
}

} // namespace

void Agent::disconnectTimeoutFn(void* agent)
{
    agentTimerFired(static_cast<Agent*>(agent), &Agent::m_disconnectTimerFired);
}

void Agent::candidateSetupTimeoutFn(void* agent)
{
    agentTimerFired(static_cast<Agent*>(agent), &Agent::m_candidateSetupTimerFired);
}

void Agent::candidateKeepaliveTimeoutFn(void* agent)
{
    agentTimerFired(static_cast<Agent*>(agent), &Agent::m_keepaliveTimerFired);
}

void Agent::iceCompleteSignalTimeoutFn(void* agent)
{
    agentTimerFired(static_cast<Agent*>(agent), &Agent::m_iceCompleteSignalTimerFired);
}

void Agent::handleCandidateSetupTimeout()
{
    if (m_candidateSetupTimerFiredTime == 0)
        m_candidateSetupTimerFiredTime = zv_timer_now();
    bool anyFailed = false;
    for (LinkedListLink* link = m_component_list.first(); link != nullptr; link = link->next())
        if (componentOf(link)->anyAllocationsFailedToGetRelayCandidates())
            anyFailed = true;
    if (anyFailed)
        m_owner->iceFailure(FAILURE_REASON_TIMEOUT);
    for (LinkedListLink* link = m_component_list.first(); link != nullptr; link = link->next()) {
        ComponentImplementation* component = componentOf(link);
        if (!component->anyAllocationsFailedToGetRelayCandidates())
            continue;
        component->m_relayFailureTime = zv_timer_now();
        componentCandidateInformationGathered();
        component->refreshCandidatePairs();
    }
    componentCandidateInformationGathered();
}

void Agent::handleTimeout()
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    const bool disconnectFired = m_disconnectTimerFired;
    const bool setupFired = m_candidateSetupTimerFired;
    const bool keepaliveFired = m_keepaliveTimerFired;
    const bool completeFired = m_iceCompleteSignalTimerFired;
    m_disconnectTimerFired = m_keepaliveTimerFired = m_iceCompleteSignalTimerFired = false;
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);

    if (disconnectFired && !m_disconnected) {
        m_disconnected = true;
        m_owner->iceDisconnected(DISCONNECT_REASON_TIMEOUT);
    }
    if (setupFired) {
        handleCandidateSetupTimeout();
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        m_candidateSetupTimerFired = false;
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
    }
    if (keepaliveFired)
        handleKeepaliveTimeout();
    if (completeFired) {
        m_iceCompleteSignalTimerFiredForNomination = true;
        m_iceCompleteSignalTimerArmed = false;
        componentNominatedCandidate();
    }

    for (;;) {
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        LinkedListLink* first = m_pendingComponents.first();
        if (first != nullptr)
            first->unlink();
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
        if (first == nullptr)
            break;
        static_cast<OwnedLink<ComponentImplementation>*>(first)->m_owner->handleTimeout();
    }
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

} // namespace Ice
