// The candidate servers of the server choice measured against two TURN servers (coturn on
// loopback), a socket that never answers and a name that does not resolve.
// test-labels: threads
#include "client_core/media/client_core_media.h"
#include "client_core/media/media_factory.h"
#include "client_core/media/media_services.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/network_socket/network_socket.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "media/media_framework/media_framework.h"
#include "tests/client_core/media/coturn_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace ClientCore::Media;

namespace {

// A coturn that answers STUN binding requests on one address and a free port.
struct StunServer : zvtest::Coturn
{
    bool start(const std::string& address) { return Coturn::start(address) && waitReady(); }
};

bool waitFor(const std::function<bool()>& condition, int seconds = 20)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

ZvGuid guidOf(uint8_t n)
{
    ZvGuid guid;
    memset(&guid, 0, sizeof guid);
    guid.bytes[0] = n;
    guid.bytes[15] = 0x5a;
    return guid;
}

IpAddress loopback()
{
    IpAddress address;
    ipAddressFromString(&address, "127.0.0.1", 9);
    return address;
}

} // namespace

TEST(CandidateServers, RoundTripTimesOfTurnServersAndMixHalls)
{
    zv_environment_initialise_multithreading(nullptr);
    ZvRandom::initialise();
    MemoryAllocator* allocator = MemoryAllocatorProviderBasic::Create(16);
    NetworkSocket::initialise(allocator, nullptr);
    mf_force_num_threads = 1;
    init(nullptr, 0, 0, allocator, nullptr, false);

    StunServer first, second;
    if (!first.start("127.0.0.1") || !second.start("127.0.0.1"))
        GTEST_SKIP() << "turnserver is not installed";
    IpAddress local = loopback();
    NetworkSocketUdp* silent = NetworkSocket::createUdp(0, &local);
    ASSERT_NE(silent, nullptr);

    clearCandidateServers();
    addCandidateTurnServer(guidOf(1), "127.0.0.1", first.m_port);
    addCandidateTurnServer(guidOf(2), "127.0.0.1", second.m_port);
    addCandidateTurnServer(guidOf(2), "127.0.0.1", silent->getPortNumber()); // same id: ignored
    addCandidateTurnServer(guidOf(3), "127.0.0.1", silent->getPortNumber());
    addCandidateTurnServer(guidOf(4), "no-such-host.invalid", 3478);
    addCandidateMixhall("hall@zv.test", local, first.m_port);
    addCandidateMixhall("hall@zv.test", local, second.m_port);
    addCandidateMixhall("quiet@zv.test", local, silent->getPortNumber());
    // Fill the table to 32 entries; the 33rd (a live server) is never measured.
    for (uint8_t i = 0; i < 25; ++i)
        addCandidateTurnServer(guidOf(uint8_t(100 + i)), "127.0.0.1", silent->getPortNumber());
    addCandidateTurnServer(guidOf(200), "127.0.0.1", first.m_port);

    ASSERT_TRUE(waitFor([] {
        return getCandidateServerRTT(guidOf(1)) >= 0 && getCandidateServerRTT(guidOf(2)) >= 0 &&
               getCandidateServerRTT(std::string("hall@zv.test")) >= 0;
    }));
    EXPECT_EQ(getCandidateServerRTT(guidOf(3)), -1);
    EXPECT_EQ(getCandidateServerRTT(guidOf(4)), -1);
    EXPECT_EQ(getCandidateServerRTT(guidOf(200)), -1);
    EXPECT_EQ(getCandidateServerRTT(std::string("quiet@zv.test")), -1);
    EXPECT_EQ(getCandidateServerRTT(std::string("nobody@zv.test")), -1);
    // Only the first of two entries with one id is kept: the server answers under it.
    EXPECT_LT(getCandidateServerRTT(guidOf(2)), 5000);

    // Cleared: every server is unknown again.
    clearCandidateServers();
    EXPECT_EQ(getCandidateServerRTT(guidOf(1)), -1);
    EXPECT_EQ(getCandidateServerRTT(std::string("hall@zv.test")), -1);
    silent->destroy();
}
