#include "protocols/ice/ice.h"

#include "common/logging/logging_interface.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_native_semaphore.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/stun_message_helper.h"

#include <cstdarg>
#include <new>

ZvMutex* ice_mutex = nullptr;
ZvMutex* ice_list_mutex = nullptr;

namespace {

MemoryAllocator* ice_allocator = nullptr;
LoggingInterface* ice_logger = nullptr;
ZvTimerSystem* ice_timer_system = nullptr;
Ice::IceThreadHelper* ice_thread_helper = nullptr;
bool ice_initialised = false;

// Guarded by ice_list_mutex.
IntrusiveList* ice_agent_list = nullptr;
IntrusiveList* ice_timeout_queue = nullptr;

Ice::DebugConfiguration ice_static_debug_configuration = {0, 0};
Ice::DebugConfiguration* ice_debug_configuration = &ice_static_debug_configuration;
bool ice_debug_configuration_set = false;
bool ice_dns_logging = false;

const char* const kIceFailureReasons[] = {
    "timeout",
    "timeout",
    "unknown username",
    "HMAC verification failed",
    "unauthorized - check credentials",
    "dns failure",
    "unknown",
};

} // namespace

void dnsTrace(const char* format, ...)
{
    if (!ice_dns_logging || ice_logger == nullptr)
        return;
    char text[256];
    unsigned used = zv_sprintf(text, sizeof text, "DNS trace: ");
    va_list args;
    va_start(args, format);
    zv_vsprintf(text + used, unsigned(sizeof text - used), format, args);
    va_end(args);
    ice_logger->messageInfo("%s", text);
}

namespace Ice {

IceThreadHelper::~IceThreadHelper() = default;

DefaultThreadHelper::DefaultThreadHelper() : m_semaphore(zv_native_semaphore_create(0))
{
    ZV_ASSERT(m_semaphore != nullptr);
    bool started = zv_thread_start(timeoutThread, this);
    ZV_ASSERT(started && "zv_thread_start(timeoutThread, this)");
}

void DefaultThreadHelper::notifyTimeout()
{
    zv_native_semaphore_post(m_semaphore);
}

void DefaultThreadHelper::timeoutThread(void* self)
{
    DefaultThreadHelper* helper = static_cast<DefaultThreadHelper*>(self);
    for (;;) {
        zv_native_semaphore_wait(helper->m_semaphore);
        runTimeoutFunction();
    }
}

void initialise(MemoryAllocator* allocator, LoggingInterface* logger, ZvTimerSystem* timers,
                IceThreadHelper* helper)
{
    ice_allocator = allocator;
    ice_logger = logger;
    if (timers == nullptr) {
        timers = ZvTimerSystem::Create(allocator);
        if (timers == nullptr && logger != nullptr)
            logger->messageError("$RED$Unable to create ICE timer system");
    }
    ice_timer_system = timers;
    // The lists live as long as the process, like the runtime.
    ice_agent_list = new IntrusiveList;
    ice_timeout_queue = new IntrusiveList;
    ice_mutex = zv_mutex_create("ice_mutex", __FILE__, __LINE__);
    ice_list_mutex = zv_mutex_create("ice_list_mutex", __FILE__, __LINE__);
    ZV_ASSERT(ice_mutex != nullptr && ice_list_mutex != nullptr);
    ice_debug_configuration = &ice_static_debug_configuration;
    Stun::Message::initialise();
    if (helper == nullptr)
        helper = new DefaultThreadHelper;
    ice_thread_helper = helper;
    ice_initialised = true;
}

bool isInitialised()
{
    return ice_initialised;
}

MemoryAllocator* getAllocator()
{
    return ice_allocator;
}

LoggingInterface* getLogger()
{
    return ice_logger;
}

ZvTimerSystem* getTimerSystem()
{
    return ice_timer_system;
}

IceThreadHelper* getThreadHelper()
{
    return ice_thread_helper;
}

const DebugConfiguration* getDebugConfiguration()
{
    return ice_debug_configuration;
}

bool debugConfigurationSet()
{
    return ice_debug_configuration_set;
}

bool dnsLoggingEnabled()
{
    return ice_dns_logging;
}

void addAgent(TimeoutAgent* agent)
{
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    ice_agent_list->append(&agent->m_agentListLink);
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
}

void removeAgent(TimeoutAgent* agent)
{
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    agent->m_timeoutLink.unlink();
    agent->m_agentListLink.unlink();
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
}

bool queueAgentTimeout(TimeoutAgent* agent)
{
    if (agent->m_timeoutLink.isLinked())
        return false;
    ice_timeout_queue->append(&agent->m_timeoutLink);
    return true;
}

void runTimeoutFunction()
{
    zv_mutex_lock(ice_mutex, __FILE__, __LINE__);
    for (;;) {
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        LinkedListLink* first = ice_timeout_queue->first();
        if (first != nullptr)
            first->unlink();
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
        if (first == nullptr)
            break;
        // Unlinked before its work runs: a timer firing meanwhile queues the agent anew and
        // this loop picks it up.
        static_cast<TimeoutAgent::Link*>(first)->m_owner->handleTimeout();
    }
    zv_mutex_unlock(ice_mutex, __FILE__, __LINE__);
}

void setIceDebugConfiguration(const DebugConfiguration* configuration)
{
    ice_static_debug_configuration = *configuration;
    ice_debug_configuration_set = true;
}

void enableDnsLogging(bool on)
{
    ice_dns_logging = on;
}

const char* failureReasonToString(FAILURE_REASON reason)
{
    return unsigned(reason) <= FAILURE_REASON_UNKNOWN ? kIceFailureReasons[reason] : "";
}

} // namespace Ice
