// Sleep and wake of the machine, from the login manager's PrepareForSleep signal on the system
// D-Bus. While watching, the monitor holds a "delay" sleep inhibitor, so that the machine waits
// (up to the login manager's limit) until the client has prepared and allows the sleep.
//
// How to use:
//   1. zv_power_monitor_create(loop, callback, user, who): null when there is no system bus
//      (then nothing is reported). The bus is $DBUS_SYSTEM_BUS_ADDRESS or the standard one.
//   2. The callback runs on the loop thread with one of the ZV_POWER_MESSAGE_* values. After
//      ZV_POWER_MESSAGE_SYSTEM_WILL_SLEEP call zv_power_monitor_allow_sleep (the inhibitor is
//      released); on wake the inhibitor is taken again.
//   3. zv_power_monitor_destroy on the loop thread, or once the loop no longer runs.
#pragma once

#include "platform/event_loop/zv_event_loop.h"

// Constants

// The message codes of the client's power handling.
enum : unsigned {
    ZV_POWER_MESSAGE_CAN_SYSTEM_SLEEP = 0xE0000270,
    ZV_POWER_MESSAGE_SYSTEM_WILL_SLEEP = 0xE0000280,
    ZV_POWER_MESSAGE_SYSTEM_WILL_NOT_SLEEP = 0xE0000290,
    ZV_POWER_MESSAGE_SYSTEM_HAS_POWERED_ON = 0xE0000300,
    ZV_POWER_MESSAGE_SYSTEM_WILL_POWER_ON = 0xE0000320,
};

// Types

struct ZvPowerMonitor;
typedef void (*ZvPowerCallback)(unsigned message, void* user);

// Functions

ZvPowerMonitor* zv_power_monitor_create(ZvEventLoop* loop, ZvPowerCallback callback, void* user,
                                        const char* who);
void zv_power_monitor_allow_sleep(ZvPowerMonitor* monitor);
void zv_power_monitor_destroy(ZvPowerMonitor* monitor);
