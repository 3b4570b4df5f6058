#include "protocols/xmpp/xmpp_network.h"

#include "protocols/xmpp/xmpp_linux_network.h"

namespace Xmpp {

// The socket transport of this platform.
Network* Network::createNetwork(Common* common, MemoryAllocator* allocator)
{
    return LinuxNetwork::create(common, allocator);
}

} // namespace Xmpp
