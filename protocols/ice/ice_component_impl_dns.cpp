// The TURN server name look-up of a component: not built yet, so a name that is not a literal
// address cannot be looked up and the agent reports a DNS failure.
#include "protocols/ice/ice_component.h"

namespace Ice {

bool ComponentImplementation::startDnsLookup()
{
    return false;
}

void ComponentImplementation::cancelDnsLookup() {}

unsigned ComponentImplementation::dnsResults(IpAddress* addresses, unsigned capacity)
{
    (void)addresses;
    (void)capacity;
    return 0;
}

} // namespace Ice
