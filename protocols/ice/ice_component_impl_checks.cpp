// The component's connectivity checks (RFC 5245 7): not built yet. Until they are, Binding
// requests go unanswered and Binding responses are not acted on.
#include "protocols/ice/ice_component.h"

namespace Ice {

void ComponentImplementation::handleStunBindingRequest(const Stun::Message* message,
                                                       const IpAddress* local, uint16_t localPort,
                                                       const IpAddress* remote, uint16_t remotePort,
                                                       Channel* channel)
{
    (void)message;
    (void)local;
    (void)localPort;
    (void)remote;
    (void)remotePort;
    (void)channel;
}

bool ComponentImplementation::handleStunBindingResponse(const Stun::Message* message,
                                                        Transaction* transaction,
                                                        const IpAddress* local, uint16_t localPort,
                                                        const IpAddress* remote,
                                                        uint16_t remotePort)
{
    (void)message;
    (void)transaction;
    (void)local;
    (void)localPort;
    (void)remote;
    (void)remotePort;
    return true;
}

void ComponentImplementation::performChecks() {}

void ComponentImplementation::refreshNominatedPair() {}

} // namespace Ice
