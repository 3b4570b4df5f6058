// Watches the kernel's routing netlink groups for changes of the machine's IP configuration:
// addresses added or removed, routes of the main table, and links going up or down.
//
// How to use:
//   1. zv_netlink_monitor_create(loop, callback, user): the callback runs on the loop thread once
//      per burst of changes (changes less than ZV_NETLINK_COALESCE_MS apart are reported once).
//   2. zv_netlink_monitor_destroy from any thread but the callback itself; no callback runs
//      after it returns.
//   zv_netlink_parse is the reader of one netlink datagram, usable on its own.
#pragma once

#include <stddef.h>

#include "platform/event_loop/zv_event_loop.h"

// Constants

const unsigned ZV_NETLINK_COALESCE_MS = 50;

enum ZvNetlinkEventKind {
    ZV_NETLINK_EVENT_ADDRESS = 1, // an address was added or removed
    ZV_NETLINK_EVENT_ROUTE = 2,   // a unicast route of the main table was added or removed
    ZV_NETLINK_EVENT_LINK = 3,    // a link appeared, changed or went away
    ZV_NETLINK_EVENT_OVERRUN = 4, // the kernel dropped messages: anything may have changed
};

// Types

struct ZvNetlinkEvent
{
    ZvNetlinkEventKind kind;
    bool removed;
    int interfaceIndex;
    unsigned linkFlags; // IFF_* of a link event
};

struct ZvNetlinkMonitor;
typedef void (*ZvNetlinkChangeCallback)(void* user);

// Functions

// Reads the messages of one datagram into at most `capacity` events (further relevant ones are
// counted but not stored) and returns how many relevant messages it held; -1 when the datagram
// is malformed, in which case `events` is left untouched.
int zv_netlink_parse(const void* data, size_t length, ZvNetlinkEvent* events, unsigned capacity);

// Null when the netlink socket cannot be opened or bound.
ZvNetlinkMonitor* zv_netlink_monitor_create(ZvEventLoop* loop, ZvNetlinkChangeCallback callback,
                                            void* user);
void zv_netlink_monitor_destroy(ZvNetlinkMonitor* monitor);
