#include "common/network_interface/network_interface.h"

#include <cstring>

bool interfaceStatusesEqual(const InterfaceStatus* a, const InterfaceStatus* b)
{
    return strcmp(a->name, b->name) == 0 && ipAddressesEqual(&a->address, &b->address) &&
           a->scopeId == b->scopeId && a->ownerFlag == b->ownerFlag && a->wired == b->wired &&
           a->wireless == b->wireless && a->vpn == b->vpn &&
           a->reducedPreference == b->reducedPreference;
}
