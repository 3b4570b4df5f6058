// What the client core's media side offers the ICE and network-interface code below it. The
// client-core media side implements these (test programs link a fake).
#pragma once

struct InterfaceStatus;

// True when the names are equal (case-sensitively), the addresses are equal and all five flags
// are equal: the local-address watcher's test for a change.
bool interfaceStatusesEqual(const InterfaceStatus* a, const InterfaceStatus* b);
