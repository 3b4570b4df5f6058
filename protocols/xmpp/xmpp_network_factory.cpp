#include "protocols/xmpp/xmpp_network.h"

namespace Xmpp {

// The socket transport of this platform is made here. Until it is part of the build, no
// connection object can be made without a transport factory of its own (tests pass an in-memory
// transport).
Network* Network::createNetwork(Common* common, MemoryAllocator* allocator)
{
    return nullptr;
}

} // namespace Xmpp
