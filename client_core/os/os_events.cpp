// The event thread: IP configuration changes (routing netlink, platform/netlink) and sleep and
// wake (the login manager on the system bus, platform/power), delivered one at a time.
#include "client_core/os/os.h"

#include <atomic>

#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_thread.h"
#include "platform/event_loop/zv_event_loop.h"
#include "platform/netlink/zv_netlink_monitor.h"
#include "platform/power/zv_power_monitor.h"

namespace ClientCore {
namespace Os {

namespace {

const unsigned long long kRunTurnMs = 60000;

std::atomic<InterfaceEventHandler*> s_interfaceHandler{nullptr};
std::atomic<PowerEventHandler*> s_powerHandler{nullptr};
std::atomic<bool> s_started{false};
ZvPowerMonitor* s_rootPort = nullptr; // event thread only
bool _threadKeepGoing = true;

void interfaceCallback(void*)
{
    zv_printf("Mac OS X: IPConfigChangedCallback\n");
    if (InterfaceEventHandler* handler = s_interfaceHandler.load())
        handler->interfacesChanged();
}

void powerCallback(unsigned message, void*)
{
    zv_printf("powercallback msg 0x%x\n", message);
    PowerEventHandler* handler = s_powerHandler.load();
    switch (message) {
    case ZV_POWER_MESSAGE_SYSTEM_WILL_SLEEP:
        if (handler)
            handler->willSleep();
        zv_power_monitor_allow_sleep(s_rootPort);
        break;
    case ZV_POWER_MESSAGE_SYSTEM_WILL_NOT_SLEEP:
    case ZV_POWER_MESSAGE_SYSTEM_HAS_POWERED_ON:
        if (handler)
            handler->didWake();
        break;
    case ZV_POWER_MESSAGE_SYSTEM_WILL_POWER_ON:
        zv_printf("Will power on\n");
        break;
    default:
        break;
    }
}

void eventThread(void*)
{
    zv_printf("Listening for IP configuration changes...\n");
    ZvEventLoop* loop = zv_event_loop_create();
    if (!loop)
        return;
    // Without a system bus there is no sleep notice to wait for: power is then not watched.
    s_rootPort = zv_power_monitor_create(loop, powerCallback, nullptr, appName);
    ZvNetlinkMonitor* interfaces = zv_netlink_monitor_create(loop, interfaceCallback, nullptr);
    if (!interfaces) {
        // Nothing can be watched; the thread ends quietly.
        zv_power_monitor_destroy(s_rootPort);
        s_rootPort = nullptr;
        zv_event_loop_destroy(loop);
        return;
    }
    while (_threadKeepGoing)
        zv_event_loop_run(loop, kRunTurnMs, false);
}

void startOnce()
{
    if (!s_started.exchange(true))
        zv_thread_start(eventThread, nullptr);
}

} // namespace

void listenForInterfaceChanges(InterfaceEventHandler* handler)
{
    s_interfaceHandler = handler;
    startOnce();
}

void listenForPowerChanges(PowerEventHandler* handler)
{
    s_powerHandler = handler;
    startOnce();
}

} // namespace Os
} // namespace ClientCore
