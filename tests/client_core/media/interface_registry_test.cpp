// The network-interface registry in a network namespace of its own with two veth interfaces
// and a TURN server (coturn) on each address.
// test-labels: threads
#include "client_core/media/client_core_media.h"
#include "client_core/media/client_core_network_interfaces.h"
#include "client_core/media/media_factory.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/network_socket/network_socket.h"
#include "common/text_utils/text_writer.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_random/zv_random.h"
#include "media/media_framework/media_framework.h"
#include "protocols/ice/ice_component.h"
#include "protocols/zv_management_client_messages/turn_server_messages.h"
#include "tests/client_core/media/coturn_process.h"
#include "tests/support/test_netns.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace ClientCore::Media;

namespace {

class StringWriter : public TextWriter
{
public:
    void newText(const char* text, unsigned length) override { m_text.append(text, length); }
    std::string m_text;
};

InterfaceStatus record(const char* name, const char* address)
{
    InterfaceStatus s = InterfaceStatus();
    snprintf(s.name, sizeof s.name, "%s", name);
    ipAddressFromString(&s.address, address, strlen(address));
    s.wired = true;
    return s;
}

std::string debugText()
{
    StringWriter writer;
    writeTurnDebug(&writer);
    return writer.m_text;
}

struct Snapshot
{
    std::vector<std::string> names;
    std::vector<bool> choosers;
    std::vector<ClientCoreTurnChooserProvider*> providers;
    std::string current;
};

Snapshot snapshot()
{
    Snapshot s;
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    ClientCoreNetworkInterfaces* registry = getClientCoreNetworkInterfaces();
    for (InterfaceEntry* entry : registry->entries()) {
        s.names.push_back(entry->m_status.name);
        s.choosers.push_back(entry->m_chooser != nullptr);
        s.providers.push_back(entry->m_provider);
    }
    if (registry->currentEntry())
        s.current = registry->currentEntry()->m_status.name;
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
    return s;
}

bool waitFor(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

TEST(InterfaceRegistry, EntriesChoosersAndTurnServersPerInterface)
{
    zv_environment_initialise_multithreading(nullptr);
    ZvRandom::initialise();
    MemoryAllocator* allocator = MemoryAllocatorProviderBasic::Create(16);
    NetworkSocket::initialise(allocator, nullptr);
    mf_force_num_threads = 1;
    init(nullptr, 0, 0, allocator, nullptr, false);

    zvtest::TestNetns netns;
    if (!netns.ok() || !zvtest::haveProgram("turnserver"))
        GTEST_SKIP() << "no network namespaces or no turnserver here";
    ASSERT_TRUE(netns.ip("link set lo up"));
    ASSERT_TRUE(netns.ip("link add v1a type veth peer name v1b"));
    ASSERT_TRUE(netns.ip("link add v2a type veth peer name v2b"));
    ASSERT_TRUE(netns.ip("addr add 10.93.1.1/24 dev v1a"));
    ASSERT_TRUE(netns.ip("addr add 10.93.2.1/24 dev v2a"));
    for (const char* link : {"v1a", "v1b", "v2a", "v2b"})
        ASSERT_TRUE(netns.ip(std::string("link set ") + link + " up"));
    ASSERT_TRUE(netns.enter());
    zvtest::Coturn first, second;
    ASSERT_TRUE(first.start("10.93.1.1"));
    ASSERT_TRUE(second.start("10.93.2.1"));

    ZvManagementClientMessages::TurnServerResponse turn = {};
    turn.m_count = 2;
    snprintf(turn.m_servers[0].m_serverAddress, 100, "10.93.1.1");
    turn.m_servers[0].m_port = first.m_port;
    turn.m_servers[0].m_guid.bytes[0] = 1;
    snprintf(turn.m_servers[0].m_userName, 256, "zvuser");
    snprintf(turn.m_servers[1].m_serverAddress, 100, "10.93.2.1");
    turn.m_servers[1].m_port = second.m_port;
    turn.m_servers[1].m_guid.bytes[0] = 2;
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    storeTurnConfiguration(&turn);
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);

    InterfaceStatus list[3] = {record("lo", "127.0.0.1"), record("v1a", "10.93.1.1"),
                               record("v2a", "10.93.2.1")};
    reconfigureInterfaces(list, 3, 2);
    Snapshot s = snapshot();
    ASSERT_EQ(s.names, (std::vector<std::string>{"lo", "v1a", "v2a"}));
    EXPECT_EQ(s.choosers, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(s.current, "v2a");

    // Each interface finds a TURN server; loopback does no choosing.
    ASSERT_TRUE(waitFor([] {
        std::string text = debugText();
        return text.find("Local interface 10.93.1.1 best TURN server 10.93.") !=
                   std::string::npos &&
               text.find("Local interface 10.93.2.1 best TURN server 10.93.") != std::string::npos;
    })) << debugText();
    std::string text = debugText();
    EXPECT_NE(text.find("TURN server 10.93.1.1:" + std::to_string(first.m_port) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("Local interface 127.0.0.1 not doing TURN server choosing"),
              std::string::npos);

    // Credentials of a stored server; an unknown one is refused.
    Ice::ComponentHostCandidateConfiguration candidate = {};
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
    EXPECT_TRUE(fillInTurnServerDetails(&candidate, &turn.m_servers[0].m_guid));
    ZvGuid unknown = {};
    unknown.bytes[0] = 9;
    EXPECT_FALSE(fillInTurnServerDetails(&candidate, &unknown));
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
    EXPECT_EQ(std::string(candidate.username, candidate.usernameLength), "zvuser");

    // A renamed interface is added beside the old one; the address removed drops its entry
    // and the current interface falls back to the first.
    InterfaceStatus renamed[3] = {record("lo", "127.0.0.1"), record("v1x", "10.93.1.1")};
    reconfigureInterfaces(renamed, 2, 5);
    s = snapshot();
    EXPECT_EQ(s.names, (std::vector<std::string>{"lo", "v1a", "v1x"}));
    EXPECT_EQ(s.current, "lo");

    // A provider whose socket was closed is dropped and its interface comes back fresh.
    ClientCoreTurnChooserProvider* closed = s.providers[1];
    ASSERT_TRUE(waitFor([&] {
        zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
        bool receiving = closed->m_receiving;
        zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
        return receiving;
    }));
    // Not under mediaMutex: the shutdown waits for the socket's run loop, which may be waiting
    // for mediaMutex to hand a datagram to the chooser.
    closed->getSocket()->shutdown();
    InterfaceStatus again[2] = {record("lo", "127.0.0.1"), record("v1a", "10.93.1.1")};
    reconfigureInterfaces(again, 2, 1);
    s = snapshot();
    EXPECT_EQ(s.names, (std::vector<std::string>{"lo", "v1x", "v1a"}));
    EXPECT_NE(s.providers[2], closed);
    EXPECT_TRUE(s.choosers[2]);
    EXPECT_EQ(s.current, "v1a");

    // An empty list empties everything.
    reconfigureInterfaces(nullptr, 0, 0);
    s = snapshot();
    EXPECT_TRUE(s.names.empty());
    EXPECT_EQ(s.current, "");
    netns.leave();
}
