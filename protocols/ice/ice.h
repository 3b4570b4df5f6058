// The ICE runtime: what every ICE object of the process shares (allocator, logger, timer
// system, thread helper, the two process-wide locks, the list of all agents, the global time-out
// queue, the debug configuration), and the way time-driven work is done.
//
// ICE timers never do protocol work on the timer thread. A timer callback only:
// 1. takes ice_list_mutex;
// 2. queues its object on its owner's queue (ending with Ice::queueAgentTimeout for the agent);
// 3. sets the object's fired flag for that timer;
// 4. calls Ice::getThreadHelper()->notifyTimeout();
// 5. releases ice_list_mutex.
// The helper's thread then runs Ice::runTimeoutFunction, which does the work of every queued
// agent under ice_mutex, one agent at a time, in queuing order.
//
// Lock order: the client's media lock, ice_mutex, an agent's m_mutex, ice_list_mutex.
// ice_list_mutex is held only for queue operations, never while calling into ICE objects.
//
// Ice::initialise once at start-up, before any other ICE operation; nothing is torn down.
#pragma once

#include "common/data_structures/intrusive_list.h"

#include <cstdint>

class LoggingInterface;
class MemoryAllocator;
class ZvTimerSystem;
struct ZvMutex;
struct ZvNativeSemaphoreImplementation;

extern ZvMutex* ice_mutex;
extern ZvMutex* ice_list_mutex;

// When DNS tracing is on, logs "DNS trace: " and the formatted text (up to 256 characters) at
// info level.
void dnsTrace(const char* format, ...);

namespace Ice {

enum FAILURE_REASON : uint32_t {
    FAILURE_REASON_TIMEOUT = 0,
    FAILURE_REASON_TURNSERVER_UNREACHABLE = 1,
    FAILURE_REASON_UNKNOWN_USERNAME = 2,
    FAILURE_REASON_HMAC_VERIFICATION_FAILED = 3,
    FAILURE_REASON_AUTHENTICATION_FAILURE = 4,
    FAILURE_REASON_DNS_FAILURE = 5,
    FAILURE_REASON_UNKNOWN = 6,
};

struct DebugConfiguration
{
    uint32_t overrideFlag;
    uint32_t turnLifetime; // seconds
};

class IceThreadHelper
{
public:
    virtual ~IceThreadHelper();
    // Asks the helper's thread to run Ice::runTimeoutFunction soon. Called with ice_list_mutex
    // held; must not block.
    virtual void notifyTimeout() = 0;
};

// A counting semaphore and a thread that waits on it and runs the time-out work once per post.
// The thread runs until the process ends.
class DefaultThreadHelper : public IceThreadHelper
{
public:
    DefaultThreadHelper();
    void notifyTimeout() override;
    static void timeoutThread(void* self);

private:
    ZvNativeSemaphoreImplementation* m_semaphore;
};

// What the runtime knows of an agent: its link on the list of all agents, its link on the
// global time-out queue, and the work to run when it is taken off that queue (with ice_mutex
// held; the agent takes its own lock).
class TimeoutAgent
{
public:
    // A list link that knows its agent.
    struct Link : LinkedListLink
    {
        explicit Link(TimeoutAgent* owner) : m_owner(owner) {}
        TimeoutAgent* const m_owner;
    };

    TimeoutAgent() : m_agentListLink(this), m_timeoutLink(this) {}
    TimeoutAgent(const TimeoutAgent&) = delete;
    TimeoutAgent& operator=(const TimeoutAgent&) = delete;

    virtual void handleTimeout() = 0;

    Link m_agentListLink;
    Link m_timeoutLink;

protected:
    ~TimeoutAgent() = default;
};

// Without a timer system one is created (its failure is logged and the runtime goes on without
// one); without a helper a DefaultThreadHelper is created.
void initialise(MemoryAllocator* allocator, LoggingInterface* logger, ZvTimerSystem* timers,
                IceThreadHelper* helper);
bool isInitialised();

MemoryAllocator* getAllocator();
// May be null: ICE code then logs nothing.
LoggingInterface* getLogger();
// Null when none could be created.
ZvTimerSystem* getTimerSystem();
IceThreadHelper* getThreadHelper();
const DebugConfiguration* getDebugConfiguration();
bool debugConfigurationSet();
bool dnsLoggingEnabled();

// The list of all agents; each takes ice_list_mutex.
void addAgent(TimeoutAgent* agent);
// Also takes the agent off the time-out queue. Callers hold ice_mutex, so the time-out work is
// not running.
void removeAgent(TimeoutAgent* agent);
// Puts the agent at the tail of the global time-out queue unless it is on it already. The
// caller holds ice_list_mutex. True when the agent was queued by this call.
bool queueAgentTimeout(TimeoutAgent* agent);

// The time-out work; called by the thread helper's thread only.
void runTimeoutFunction();

void setIceDebugConfiguration(const DebugConfiguration* configuration);
void enableDnsLogging(bool on);
// "" for values above 6.
const char* failureReasonToString(FAILURE_REASON reason);

} // namespace Ice
