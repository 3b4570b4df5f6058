#include "client_core/xmpp/client_factory.h"

#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "protocols/xmpp/xmpp_client.h"

#include <mutex>

namespace ClientCore {
namespace Xmpp {

namespace {
const unsigned CLIENT_IQ_POOL_SIZE = 3000;
} // namespace

::Xmpp::ClientInterface* createClient(::Xmpp::CommonEventHandler* handler)
{
    // One allocator for the process, never released: clients made from it may live to the end.
    static std::once_flag once;
    static MemoryAllocatorProviderBasic* allocator = nullptr;
    std::call_once(once, [] { allocator = MemoryAllocatorProviderBasic::Create(16); });
    if (!allocator)
        return nullptr;
    return ::Xmpp::createClient(handler, allocator, CLIENT_IQ_POOL_SIZE);
}

} // namespace Xmpp
} // namespace ClientCore
