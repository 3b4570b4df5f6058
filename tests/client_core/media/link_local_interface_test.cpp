// The media side on this machine's own interfaces: a link-local IPv6 address gets its TURN
// chooser's socket like every other address (it binds only with its interface's index).
// test-labels: threads
#include "client_core/media/client_core_media.h"
#include "client_core/media/client_core_network_interfaces.h"
#include "client_core/media/media_factory.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/network_interface/network_interface.h"
#include "common/network_socket/network_socket.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_random/zv_random.h"
#include "media/media_framework/media_framework.h"

#include <gtest/gtest.h>

#include <string>

using namespace ClientCore::Media;

TEST(LinkLocalInterface, GetsItsSocketOnThisMachine)
{
    zv_environment_initialise_multithreading(nullptr);
    ZvRandom::initialise();
    MemoryAllocator* allocator = MemoryAllocatorProviderBasic::Create(16);
    NetworkSocket::initialise(allocator, nullptr);
    mf_force_num_threads = 1;
    init(nullptr, 0, 0, allocator, nullptr, false);

    InterfaceStatus records[30] = {};
    const unsigned count = get_local_addresses(records, 30, nullptr, nullptr, nullptr);
    const InterfaceStatus* linkLocal = nullptr;
    for (unsigned i = 0; i < count && linkLocal == nullptr; ++i)
        if (ipAddressIsLinkLocal(&records[i].address))
            linkLocal = &records[i];
    if (linkLocal == nullptr)
        GTEST_SKIP() << "no interface of this machine has a link-local IPv6 address";

    reconfigureInterfaces(records, count, 0);
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    InterfaceEntry* entry = getClientCoreNetworkInterfaces()->findEntry(&linkLocal->address);
    const bool bound = entry != nullptr && entry->m_provider != nullptr &&
                       entry->m_provider->getSocket() != nullptr;
    IpAddress local;
    ipAddressMakeInvalid(&local);
    if (bound)
        entry->m_provider->getSocket()->getLocalAddress(&local);
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
    EXPECT_TRUE(bound) << linkLocal->name;
    EXPECT_TRUE(ipAddressesEqual(&linkLocal->address, &local));
    reconfigureInterfaces(nullptr, 0, 0);
}
