// The component, its transactions and its TURN allocations against coturn on loopback: host
// and relayed candidates over UDP, TCP and TLS, the 401 challenge, reservation tokens, stale
// nonces, refresh and re-bind arming, channels carrying data, RFC 6062 connections, release,
// and the retransmission schedules against a server that never answers.
#include "common/network_socket/network_socket.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_candidate_pair.h"
#include "protocols/ice/ice_channel.h"
#include "protocols/ice/ice_component.h"
#include "protocols/ice/ice_transaction.h"
#include "tests/protocols/ice/ice_test_runtime.h"
#include "tests/protocols/ice/turn_test_peers.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using zvtest::AgentEvents;
using zvtest::CoturnServer;
using zvtest::ipv4;
using zvtest::LoopbackOwner;

Ice::AgentConfiguration agentConfiguration()
{
    Ice::AgentConfiguration c = {};
    c.controlling = true;
    snprintf(c.softwareName, sizeof c.softwareName, "Zavelin");
    c.followAlternateServer = true;
    c.candidateSetupTimeout = 3000;
    return c;
}

using Rig = zvtest::AgentRig;

// Drives a transaction by firing its timer by hand: returns the time of every transmission
// (from the intervals it armed) and, as the last entry, the time it was destroyed at.
std::vector<uint64_t> driveSchedule(Rig& rig, Ice::ComponentImplementation* component,
                                    Ice::Transaction* transaction)
{
    std::vector<uint64_t> times = {0};
    auto alive = [&] {
        for (LinkedListLink* l = component->m_transactions.first(); l; l = l->next())
            if (static_cast<Ice::OwnedLink<Ice::Transaction>*>(l)->m_owner == transaction)
                return true;
        return false;
    };
    for (int step = 0; step < 20; ++step) {
        uint64_t armed = 0;
        bool live = rig.locked([&] {
            if (!alive())
                return false;
            uint64_t expiry = 0;
            transaction->m_timer->getExpiryTime(&expiry);
            armed = expiry - transaction->m_lastSendCall;
            transaction->m_timer->clear();
            return true;
        });
        if (!live)
            break;
        times.push_back(times.back() + armed);
        // What the time-out work does, done here under the lock so no real expiry slips in.
        const bool gone = rig.locked([&] {
            if (transaction->m_finished) {
                transaction->destroy();
                return true;
            }
            transaction->sendData();
            return false;
        });
        if (gone)
            break;
    }
    return times;
}

// Armed intervals are read back to the millisecond; allow the clock's own step.
void expectTimes(const std::vector<uint64_t>& expected, const std::vector<uint64_t>& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(double(expected[i]), double(actual[i]), 2.0 + double(i)) << "entry " << i;
}

class IceTurnTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zvtest::iceRuntime();
        s_server = new CoturnServer;
        s_running = s_server->start();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_running)
            GTEST_SKIP() << "turnserver did not start";
    }
    Ice::ComponentHostCandidateConfiguration
    turn(IceCandidate::TRANSPORT transport = IceCandidate::TRANSPORT_UDP, unsigned short port = 0,
         const std::string& password = "")
    {
        return zvtest::hostConfiguration(0, s_server, port != 0 ? port : s_server->m_port,
                                         password.empty() ? s_server->m_password : password,
                                         transport);
    }

    static CoturnServer* s_server;
    static bool s_running;
};

CoturnServer* IceTurnTest::s_server = nullptr;
bool IceTurnTest::s_running = false;

TEST_F(IceTurnTest, RtpAndRtcpGatherRelayedCandidatesRefreshAndRelease)
{
    Rig rig(agentConfiguration());
    ASSERT_TRUE(rig.add(1, {turn()}) && rig.add(2, {turn()}));
    rig.agent->activate();
    ASSERT_TRUE(rig.events.waitFor([&] {
        return !rig.events.m_gathered.empty() && rig.events.m_gathered.back();
    })) << s_server->log();
    ASSERT_TRUE(rig.waitForState(0, Ice::RefreshTurnAllocationPending));
    ASSERT_TRUE(rig.waitForState(1, Ice::RefreshTurnAllocationPending));
    // The unauthenticated Allocate met the challenge (its realm and nonce are kept), the
    // credentialled one succeeded.
    rig.locked([&] {
        Ice::Allocation* a = rig.firstAllocation(0);
        EXPECT_EQ("zv.test", std::string(reinterpret_cast<char*>(a->m_realm), a->m_realmLength));
        EXPECT_NE(0u, a->m_nonceLength);
        return 0;
    });
    EXPECT_TRUE(rig.events.m_failures.empty());

    for (size_t c = 0; c < 2; ++c) {
        std::vector<IceCandidate> local = rig.local(c);
        // On loopback the mapped address is the base: no server-reflexive candidate.
        ASSERT_EQ(2u, local.size());
        EXPECT_EQ(IceCandidate::CANDIDATE_TYPE_HOST, local[0].type);
        EXPECT_STREQ("1", local[0].foundation);
        EXPECT_EQ(IceCandidate::CANDIDATE_TYPE_RELAYED, local[1].type);
        EXPECT_STREQ("3", local[1].foundation);
        EXPECT_TRUE(ipAddressesEqual(&local[1].address, &local[0].address));
        EXPECT_NE(0, local[1].port);
    }

    // The refresh goes at once and is then armed for lifetime - 60 s; the lifetime rule as a
    // table on the same allocation.
    Ice::Allocation* allocation = rig.firstAllocation(0);
    ASSERT_TRUE(zvtest::eventually(
        [&] { return rig.locked([&] { return allocation->m_lastRefreshSuccess != 0; }); }));
    struct Case
    {
        uint32_t lifetime;
        uint64_t delay; // 0: nothing armed
    } cases[] = {{600, 540000}, {50, 25000}, {61, 1000}, {1, 0}};
    rig.locked([&] {
        EXPECT_EQ(600u, allocation->m_lifetime);
        for (const Case& c : cases) {
            allocation->m_refreshTimer->clear();
            allocation->m_lifetime = c.lifetime;
            const uint64_t now = zv_timer_now();
            allocation->refreshTimer();
            uint64_t expiry = 0;
            const bool armed = allocation->m_refreshTimer->getExpiryTime(&expiry);
            EXPECT_EQ(c.delay != 0, armed) << c.lifetime;
            if (armed) {
                EXPECT_NEAR(double(c.delay), double(expiry - now), 2.0) << c.lifetime;
            }
        }
        allocation->m_lifetime = 600;
        allocation->refreshTimer();
        return 0;
    });

    // Release: LIFETIME 0 answered, every allocation Destroyed, the agent reports it.
    rig.agent->disconnect();
    ASSERT_TRUE(rig.events.waitFor([&] { return !rig.events.m_disconnects.empty(); }));
    EXPECT_EQ(Ice::DISCONNECT_REASON_RELEASED, rig.events.m_disconnects[0]);
    EXPECT_EQ(Ice::Destroyed, rig.state(0));
    EXPECT_EQ(Ice::Destroyed, rig.state(1));
    EXPECT_TRUE(rig.events.logContains("allocation successfully destroyed"));
}

TEST_F(IceTurnTest, ReservationTokenGivesRtcpThePortAfterRtp)
{
    Ice::AgentConfiguration configuration = agentConfiguration();
    configuration.useReservationToken = true;
    Rig rig(configuration);
    ASSERT_TRUE(rig.add(1, {turn()}) && rig.add(2, {turn()}));
    rig.agent->activate();
    EXPECT_TRUE(rig.components[0]->isReservingComponent());
    ASSERT_TRUE(rig.waitForState(1, Ice::RefreshTurnAllocationPending)) << s_server->log();
    rig.locked([&] {
        Ice::Allocation* rtp = rig.firstAllocation(0);
        Ice::Allocation* rtcp = rig.firstAllocation(1);
        EXPECT_EQ(0, rtp->m_relayedPort % 2);
        EXPECT_EQ(rtp->m_relayedPort + 1, rtcp->m_relayedPort);
        EXPECT_TRUE(rtcp->m_reservationTokenHeld);
        return 0;
    });
}

TEST_F(IceTurnTest, WrongPasswordFailsOnceAndDestroys)
{
    Rig rig(agentConfiguration());
    ASSERT_TRUE(rig.add(1, {turn(IceCandidate::TRANSPORT_UDP, 0, "not-the-password")}));
    rig.agent->activate();
    ASSERT_TRUE(rig.waitForState(0, Ice::Destroyed)) << s_server->log();
    ASSERT_TRUE(rig.events.waitFor([&] { return !rig.events.m_gathered.empty(); }));
    zv_sleep(100);
    std::lock_guard<std::mutex> lock(rig.events.m_mutex);
    ASSERT_EQ(1u, rig.events.m_failures.size());
    EXPECT_EQ(Ice::FAILURE_REASON_AUTHENTICATION_FAILURE, rig.events.m_failures[0]);
    EXPECT_TRUE(rig.events.m_gathered.back());
    // The password never reaches a trace.
    for (const std::string& line : rig.events.m_log)
        EXPECT_EQ(std::string::npos, line.find("not-the-password")) << line;
}

TEST_F(IceTurnTest, StaleNonceOnRefreshIsAnsweredWithTheNewNonce)
{
    CoturnServer stale;
    ASSERT_TRUE(stale.start(1));
    Rig rig(agentConfiguration());
    auto host = zvtest::hostConfiguration(0, &stale, stale.m_port, stale.m_password);
    ASSERT_TRUE(rig.add(1, {host}, &stale));
    rig.agent->activate();
    ASSERT_TRUE(rig.waitForState(0, Ice::RefreshTurnAllocationPending)) << stale.log();
    Ice::Allocation* allocation = rig.firstAllocation(0);
    ASSERT_TRUE(zvtest::eventually(
        [&] { return rig.locked([&] { return allocation->m_lastRefreshSuccess != 0; }); }));
    std::string nonce = rig.locked([&] {
        return std::string(reinterpret_cast<char*>(allocation->m_nonce), allocation->m_nonceLength);
    });
    zv_sleep(2100); // the nonce goes stale after a second
    rig.locked([&] {
        allocation->m_lastRefreshSuccess = 0;
        allocation->refresh();
        return 0;
    });
    ASSERT_TRUE(zvtest::eventually([&] {
        return rig.locked([&] { return allocation->m_lastRefreshSuccess != 0; });
    })) << stale.log();
    rig.locked([&] {
        EXPECT_NE(0u, allocation->m_lastRefreshError);
        EXPECT_GE(allocation->m_lastRefreshSuccess, allocation->m_lastRefreshError);
        EXPECT_NE(nonce, std::string(reinterpret_cast<char*>(allocation->m_nonce),
                                     allocation->m_nonceLength));
        return 0;
    });
    EXPECT_EQ(Ice::RefreshTurnAllocationPending, rig.state(0));
}

TEST_F(IceTurnTest, ChannelCarriesDataBothWaysAndRebindsAfter100Seconds)
{
    Rig rig(agentConfiguration());
    ASSERT_TRUE(rig.add(1, {turn()}));
    rig.agent->activate();
    ASSERT_TRUE(rig.waitForState(0, Ice::RefreshTurnAllocationPending));
    IpAddress loopback = ipv4("127.0.0.1");
    NetworkSocketUdp* peer = NetworkSocket::createUdp(0, &loopback);
    ASSERT_NE(nullptr, peer);
    // A receive returns once the bytes are there; the bound is for a loaded machine.
    peer->setReceiveTimeout(60000);
    const unsigned short basePort = rig.locked([&] { return rig.firstAllocation(0)->m_basePort; });
    ASSERT_TRUE(rig.components[0]->bindRemoteAddress(&loopback, &loopback, peer->getPortNumber()));
    ASSERT_TRUE(zvtest::eventually([&] { return rig.owners[0]->m_channelsBound == 1u; }))
        << s_server->log();

    // Client to peer through channel 0x4000.
    std::string frame = std::string("\x40\x00\x00\x0a", 4) + "hello-peer" + std::string(2, '\0');
    ASSERT_TRUE(rig.owners[0]->sendFrom(basePort, frame, &loopback, s_server->m_port));
    unsigned char buffer[256];
    IpAddress from;
    unsigned short fromPort = 0;
    int got = peer->receiveFrom(buffer, sizeof buffer, &from, &fromPort);
    ASSERT_EQ(10, got);
    EXPECT_EQ("hello-peer", std::string(reinterpret_cast<char*>(buffer), 10));
    const unsigned short relayedPort =
        rig.locked([&] { return rig.firstAllocation(0)->m_relayedPort; });
    EXPECT_EQ(relayedPort, fromPort);
    // Peer to client: ChannelData of the same channel.
    std::string answer = "hello-client";
    ASSERT_EQ(int(answer.size()),
              peer->sendTo(reinterpret_cast<const unsigned char*>(answer.data()),
                           unsigned(answer.size()), &loopback, relayedPort, 0));
    ASSERT_TRUE(zvtest::eventually([&] {
        for (const zvtest::SeenData& seen : rig.owners[0]->received())
            if (seen.channel == 0x4000 && seen.bytes == answer)
                return true;
        return false;
    }));
    peer->destroy();

    rig.locked([&] {
        Ice::Allocation* allocation = rig.firstAllocation(0);
        Ice::Channel* channel = allocation->findChannelByNumber(0x4000);
        EXPECT_NE(nullptr, channel);
        if (channel == nullptr)
            return 0;
        uint64_t expiry = 0;
        EXPECT_TRUE(allocation->m_permissionTimer->getExpiryTime(&expiry));
        EXPECT_EQ(channel->m_lastConfirmed + 100000, expiry);
        // A confirmation 100 s old is renewed on the armed expiry.
        const uint64_t now = zv_timer_now();
        channel->m_lastConfirmed = channel->m_lastRebind = now - 100001;
        allocation->refreshChannelPermissions();
        EXPECT_TRUE(channel->m_transactionPending);
        EXPECT_GE(channel->m_lastRebind, now);
        EXPECT_TRUE(allocation->m_permissionTimer->getExpiryTime(&expiry));
        EXPECT_NEAR(double(channel->m_lastRebind + 100000), double(expiry), 2.0);
        return 0;
    });
    ASSERT_TRUE(zvtest::eventually([&] {
        return rig.locked([&] {
            return !rig.firstAllocation(0)->findChannelByNumber(0x4000)->m_transactionPending;
        });
    }));
}

TEST_F(IceTurnTest, TcpAndTlsAllocationsGatherRelayedCandidatesAndSendOnce)
{
    struct Case
    {
        const char* title;
        bool tls;
    } cases[] = {{"TCP", false}, {"TLS", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Ice::AgentConfiguration configuration = agentConfiguration();
        configuration.tcpTransport = true;
        Rig rig(configuration);
        ASSERT_TRUE(rig.add(
            1, {turn(IceCandidate::TRANSPORT_TCP, c.tls ? s_server->m_tlsPort : s_server->m_port)},
            s_server));
        rig.agent->activate();
        ASSERT_TRUE(rig.waitForState(0, Ice::RefreshTurnAllocationPending)) << s_server->log();
        ASSERT_TRUE(zvtest::eventually([&] {
            return rig.locked([&] { return rig.firstAllocation(0)->m_lastRefreshSuccess != 0; });
        }));
        // The connection's own port differs from the nominal base: server reflexive too.
        std::vector<IceCandidate> local = rig.local(0);
        ASSERT_EQ(3u, local.size());
        EXPECT_EQ(IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE, local[1].type);
        EXPECT_EQ(IceCandidate::CANDIDATE_TYPE_RELAYED, local[2].type);
        EXPECT_EQ(IceCandidate::TRANSPORT_TCP, local[2].transport);
        zv_sleep(300);
        // Initial and credentialled Allocate and the first refresh, each written once.
        EXPECT_EQ(3u, rig.owners[0]->m_tcpSends.load());
    }
}

TEST_F(IceTurnTest, TcpPeerConnectionThroughTheRelay)
{
    Ice::AgentConfiguration configuration = agentConfiguration();
    configuration.tcpTransport = true;
    Rig rig(configuration);
    ASSERT_TRUE(rig.add(1, {turn(IceCandidate::TRANSPORT_TCP)}, s_server));
    rig.agent->activate();
    ASSERT_TRUE(rig.waitForState(0, Ice::RefreshTurnAllocationPending)) << s_server->log();
    IpAddress loopback = ipv4("127.0.0.1");
    // The peer must be permitted first: the factory's CreatePermission.
    rig.locked([&] {
        Ice::Allocation* allocation = rig.firstAllocation(0);
        Ice::Channel* channel = allocation->createChannel(&loopback, 0);
        Ice::Transaction* t = rig.components[0]->createPermission(
            channel, &allocation->m_turnServerAddress, allocation->m_turnServerPort);
        EXPECT_NE(nullptr, t);
        unsigned char id[16];
        t->getId(id);
        channel->setTransactionId(id);
        return 0;
    });
    ASSERT_TRUE(zvtest::eventually([&] {
        return rig.locked(
            [&] { return rig.firstAllocation(0)->findChannel(&loopback, 0)->m_bound != 0; });
    })) << s_server->log();
    const unsigned short relayedPort =
        rig.locked([&] { return rig.firstAllocation(0)->m_relayedPort; });
    NetworkSocketTcp* peer = NetworkSocket::createTcp(0, &loopback);
    ASSERT_NE(nullptr, peer);
    ASSERT_TRUE(peer->connect(&loopback, relayedPort));
    // ConnectionAttempt: a data connection is opened and bound, then carries bytes both ways.
    ASSERT_TRUE(zvtest::eventually([&] { return rig.owners[0]->peerConnectionId() != 0; }));
    zv_sleep(200);
    const std::string fromPeer = "bytes-from-peer";
    ASSERT_EQ(int(fromPeer.size()),
              peer->send(reinterpret_cast<const unsigned char*>(fromPeer.data()),
                         unsigned(fromPeer.size())));
    ASSERT_TRUE(zvtest::eventually([&] {
        std::string all;
        for (const zvtest::SeenData& seen : rig.owners[0]->connectionData())
            all += seen.bytes;
        return all == fromPeer;
    })) << s_server->log();
    ASSERT_TRUE(rig.owners[0]->sendOnConnection(rig.owners[0]->peerConnectionId(), "to-peer"));
    // A receive returns once the bytes are there; the bound is for a loaded machine.
    peer->setReceiveTimeout(60000);
    unsigned char buffer[64];
    int got = peer->receive(buffer, sizeof buffer);
    ASSERT_EQ(7, got);
    EXPECT_EQ("to-peer", std::string(reinterpret_cast<char*>(buffer), 7));
    peer->destroy();
    EXPECT_TRUE(rig.events.logContains("connectionAttemptIndication for peer"));
}

TEST_F(IceTurnTest, RefreshToASilentServerGivesUpAfterFive)
{
    Rig rig(agentConfiguration());
    ASSERT_TRUE(rig.add(1, {turn()}));
    rig.agent->activate();
    ASSERT_TRUE(rig.waitForState(0, Ice::RefreshTurnAllocationPending));
    Ice::Allocation* allocation = rig.firstAllocation(0);
    ASSERT_TRUE(zvtest::eventually(
        [&] { return rig.locked([&] { return allocation->m_lastRefreshSuccess != 0; }); }));
    zvtest::SilentServer silent;
    Ice::Transaction* refresh = rig.locked([&] {
        allocation->m_turnServerPort = silent.port();
        allocation->refresh();
        return static_cast<Ice::OwnedLink<Ice::Transaction>*>(
                   rig.components[0]->m_transactions.last())
            ->m_owner;
    });
    std::vector<uint64_t> times = driveSchedule(rig, rig.components[0], refresh);
    expectTimes({0, 50, 200, 550, 1300, 2850}, times);
    EXPECT_TRUE(zvtest::eventually([&] { return silent.arrivals().size() == 5u; }))
        << silent.arrivals().size();
    EXPECT_EQ(Ice::RefreshTurnAllocationPending, rig.state(0));
    EXPECT_TRUE(rig.events.m_failures.empty());
}

class IceTransactionScheduleTest : public testing::Test
{
protected:
    void SetUp() override { zvtest::iceRuntime(); }
};

TEST_F(IceTransactionScheduleTest, SilentAllocateIsSentNineTimesThenUnreachable)
{
    zvtest::SilentServer silent;
    Rig rig(agentConfiguration());
    auto host = zvtest::hostConfiguration(0, nullptr, silent.port(), "secret");
    snprintf(host.username, sizeof host.username, "user");
    host.usernameLength = 4;
    ASSERT_TRUE(rig.add(1, {host}));
    rig.agent->activate();
    Ice::Transaction* allocate = rig.locked([&] {
        return static_cast<Ice::OwnedLink<Ice::Transaction>*>(
                   rig.components[0]->m_transactions.first())
            ->m_owner;
    });
    std::vector<uint64_t> times = driveSchedule(rig, rig.components[0], allocate);
    expectTimes({0, 50, 200, 550, 1300, 2850, 4400, 5950, 7500, 9050}, times);
    EXPECT_TRUE(zvtest::eventually([&] { return silent.arrivals().size() == 9u; }));
    EXPECT_EQ(Ice::Destroyed, rig.state(0));
    std::lock_guard<std::mutex> lock(rig.events.m_mutex);
    ASSERT_EQ(1u, rig.events.m_failures.size());
    EXPECT_EQ(Ice::FAILURE_REASON_TURNSERVER_UNREACHABLE, rig.events.m_failures[0]);
}

TEST_F(IceTransactionScheduleTest, ScheduleOfEveryKind)
{
    zvtest::SilentServer silent;
    Rig rig(agentConfiguration());
    auto host = zvtest::hostConfiguration(0, nullptr, 0, "secret");
    snprintf(host.username, sizeof host.username, "user");
    host.usernameLength = 4;
    ASSERT_TRUE(rig.add(1, {host}));
    rig.agent->activate();
    IpAddress loopback = ipv4("127.0.0.1");
    // Credentials as a 401 would have left them, towards the silent server.
    Ice::Allocation* allocation = rig.locked([&] {
        Ice::Allocation* a = rig.firstAllocation(0);
        a->m_turnServerAddress = loopback;
        a->m_turnServerPort = silent.port();
        memcpy(a->m_realm, "realm", 6);
        a->m_realmLength = 5;
        memcpy(a->m_nonce, "nonce", 6);
        a->m_nonceLength = 5;
        a->m_lifetimeKnown = true;
        a->m_lifetime = 600;
        return a;
    });
    const std::vector<uint64_t> turnTimes = {0, 50, 200, 550, 1300, 2850, 4400, 5950, 7500, 9050};
    struct Case
    {
        const char* title;
        std::function<Ice::Transaction*(Ice::Channel*)> make;
        std::vector<uint64_t> times;
        size_t transmissions;
    } cases[] = {
        {"Refresh",
         [&](Ice::Channel*) {
             Ice::Transaction* t = rig.components[0]->createRefreshTurnAllocation(
                 allocation, &loopback, silent.port(), false);
             t->setLocalAddress(&allocation->m_baseAddress, allocation->m_basePort);
             t->sendData();
             return t;
         },
         {0, 50, 200, 550, 1300, 2850},
         5},
        {"ChannelBind",
         [&](Ice::Channel* channel) {
             return rig.components[0]->createChannelBind(channel, &loopback, silent.port());
         },
         turnTimes, 9},
        {"CreatePermission",
         [&](Ice::Channel* channel) {
             return rig.components[0]->createPermission(channel, &loopback, silent.port());
         },
         turnTimes, 9},
        {"ConnectionBind",
         [&](Ice::Channel* channel) {
             return rig.components[0]->createConnectionBindRequest(
                 allocation, &loopback, silent.port(), 7, &channel->m_peerAddress, 9);
         },
         {0, 50, 200, 550, 1300, 2850, 6000, 12350, 25100, 50650},
         9},
        {"Binding indication",
         [&](Ice::Channel*) {
             Ice::Transaction* t = rig.components[0]->createBindingIndicationKeepalive(
                 &loopback, silent.port(), nullptr);
             t->setLocalAddress(&allocation->m_baseAddress, allocation->m_basePort);
             t->sendData();
             return t;
         },
         {0, 50},
         1},
    };
    size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Ice::Transaction* t = rig.locked([&] {
            Ice::Channel* channel = allocation->createChannel(&loopback, 4000);
            return c.make(channel);
        });
        ASSERT_NE(nullptr, t);
        expectTimes(c.times, driveSchedule(rig, rig.components[0], t));
        EXPECT_TRUE(zvtest::eventually(
            [&] { return silent.arrivals().size() == before + c.transmissions; }));
        before = silent.arrivals().size();
    }
    EXPECT_EQ(Ice::Destroyed, rig.state(0));
}

// ---- scripted TURN responders ----

// A UDP responder on loopback answering each request with the bytes `answer` gives (nothing
// when it returns an empty string); records what it was sent.
class ScriptedResponder
{
public:
    using Answer = std::function<std::string(const Stun::Message& request)>;
    explicit ScriptedResponder(Answer answer) : m_answer(std::move(answer))
    {
        zvtest::initialiseSockets();
        IpAddress loopback = ipv4("127.0.0.1");
        m_socket = NetworkSocket::createUdp(0, &loopback);
        m_thread = std::thread([this] {
            while (!m_stopping) {
                unsigned char buffer[4096];
                IpAddress from;
                unsigned short fromPort = 0;
                int rc = m_socket->receiveFrom(buffer, sizeof buffer, &from, &fromPort);
                if (rc <= 0)
                    continue;
                Stun::Message request;
                if (!request.parse(buffer, unsigned(rc)))
                    continue;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_requests.push_back(std::string(reinterpret_cast<char*>(buffer), size_t(rc)));
                }
                std::string reply = m_answer(request);
                if (!reply.empty())
                    m_socket->sendTo(reinterpret_cast<const unsigned char*>(reply.data()),
                                     unsigned(reply.size()), &from, fromPort, 0);
            }
        });
    }
    ~ScriptedResponder()
    {
        m_stopping = true;
        // A byte to itself ends the blocking receive.
        IpAddress loopback = ipv4("127.0.0.1");
        const unsigned char byte = 0;
        m_socket->sendTo(&byte, 1, &loopback, port(), 0);
        m_thread.join();
        m_socket->destroy();
    }
    unsigned short port() const { return m_socket->getPortNumber(); }
    // The first copy of each transaction, in order: a retransmission (the agent took the answer
    // late, or none came) is not a new request.
    std::vector<std::string> transactions()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> first;
        std::set<std::string> ids;
        for (const std::string& request : m_requests)
            if (ids.insert(request.substr(4, 16)).second)
                first.push_back(request);
        return first;
    }

private:
    Answer m_answer;
    NetworkSocketUdp* m_socket = nullptr;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

std::string bytesOf(const Stun::Message& m)
{
    return std::string(reinterpret_cast<const char*>(m.data()), m.size());
}

// A 401 carrying realm and nonce (and an alternate server when given).
std::string challenge(const Stun::Message& request, const char* realm, bool ms,
                      const unsigned short* alternatePort)
{
    unsigned char id[16];
    request.getId(id);
    Stun::Message answer;
    if (ms)
        answer.configureForMsTurn();
    answer.initialise(Stun::Error, Stun::Allocate, id, 0);
    if (ms)
        answer.addAttributeU32(Stun::MagicCookie, Stun::MS_TURN_MAGIC_COOKIE);
    answer.addAttributeError(401);
    answer.addAttributeBytes(Stun::Realm, reinterpret_cast<const unsigned char*>(realm),
                             unsigned(strlen(realm)));
    answer.addAttributeBytes(Stun::Nonce,
                             reinterpret_cast<const unsigned char*>("0123456789abcdef"), 16);
    if (alternatePort != nullptr) {
        IpAddress loopback = ipv4("127.0.0.1");
        answer.addAttributeAddress(Stun::AlternateServer, &loopback, *alternatePort);
    }
    answer.finalise();
    return bytesOf(answer);
}

class IceScriptedTurnTest : public testing::Test
{
protected:
    void SetUp() override { zvtest::iceRuntime(); }
};

TEST_F(IceScriptedTurnTest, AnswersThatDoNotVerifyAreDropped)
{
    std::atomic<bool> signRight{false};
    const char* realm = "zv.forge";
    ScriptedResponder server([&](const Stun::Message& request) -> std::string {
        if (request.getMethod() != Stun::Allocate)
            return "";
        if (request.countAttribute(Stun::MessageIntegrity) == 0)
            return challenge(request, realm, false, nullptr);
        unsigned char id[16];
        request.getId(id);
        Stun::Message answer;
        answer.initialise(Stun::Response, Stun::Allocate, id, 0);
        IpAddress relay = ipv4("127.0.0.1");
        answer.addAttributeXorAddress(Stun::RelayedAddress, &relay, 40000);
        answer.addAttributeXorAddress(Stun::XorMappedAddress, &relay, 40001);
        answer.addAttributeU32(Stun::Lifetime, 600);
        unsigned char key[16];
        Ice::longTermKey(key, "user", 4, reinterpret_cast<const unsigned char*>(realm),
                         unsigned(strlen(realm)), signRight ? "secret" : "guess", signRight ? 6 : 5,
                         false);
        answer.addAttributeMessageIntegrity(key, 16);
        answer.addAttributeFingerprint();
        return bytesOf(answer);
    });
    Rig rig(agentConfiguration());
    auto host = zvtest::hostConfiguration(0, nullptr, server.port(), "secret");
    snprintf(host.username, sizeof host.username, "user");
    host.usernameLength = 4;
    ASSERT_TRUE(rig.add(1, {host}));
    rig.agent->activate();
    ASSERT_TRUE(rig.waitForState(0, Ice::CredentialTurnAllocationPending));
    ASSERT_TRUE(zvtest::eventually([&] { return rig.events.logContains("dropping unverified"); }));
    zv_sleep(100);
    EXPECT_EQ(Ice::CredentialTurnAllocationPending, rig.state(0));
    signRight = true;
    // The retransmission meets a signed answer.
    ASSERT_TRUE(rig.waitForState(0, Ice::RefreshTurnAllocationPending));
    EXPECT_EQ(40000, rig.locked([&] { return rig.firstAllocation(0)->m_relayedPort; }));
}

TEST_F(IceScriptedTurnTest, SuccessWithoutRelayedAddressEndsTheAllocation)
{
    const char* realm = "zv.norelay";
    ScriptedResponder server([&](const Stun::Message& request) -> std::string {
        if (request.getMethod() != Stun::Allocate)
            return "";
        if (request.countAttribute(Stun::MessageIntegrity) == 0)
            return challenge(request, realm, false, nullptr);
        unsigned char id[16];
        request.getId(id);
        Stun::Message answer;
        answer.initialise(Stun::Response, Stun::Allocate, id, 0);
        IpAddress mapped = ipv4("127.0.0.1");
        answer.addAttributeXorAddress(Stun::XorMappedAddress, &mapped, 40001);
        answer.addAttributeU32(Stun::Lifetime, 600);
        unsigned char key[16];
        Ice::longTermKey(key, "user", 4, reinterpret_cast<const unsigned char*>(realm),
                         unsigned(strlen(realm)), "secret", 6, false);
        answer.addAttributeMessageIntegrity(key, 16);
        answer.addAttributeFingerprint();
        return bytesOf(answer);
    });
    Rig rig(agentConfiguration());
    auto host = zvtest::hostConfiguration(0, nullptr, server.port(), "secret");
    snprintf(host.username, sizeof host.username, "user");
    host.usernameLength = 4;
    ASSERT_TRUE(rig.add(1, {host}));
    rig.agent->activate();
    // Destroyed instead of pending with no timer, and gathering is told at once.
    ASSERT_TRUE(rig.waitForState(0, Ice::Destroyed));
    ASSERT_TRUE(rig.events.waitFor([&] { return !rig.events.m_gathered.empty(); }, 1000));
    EXPECT_TRUE(rig.events.m_gathered.back());
    EXPECT_EQ(1u, rig.local(0).size());
}

TEST_F(IceScriptedTurnTest, MsTurnAlternateServerSequenceNumbersAndBandwidth)
{
    const char* realm = "\"zv-ms.test\"";
    std::mutex seenMutex;
    // The sequence number of each refresh transaction; the refreshes go unanswered, so the
    // agent sends each again until it gives up, with the same transaction and number.
    std::vector<uint32_t> sequences;
    std::set<std::string> refreshes;
    ScriptedResponder second([&](const Stun::Message& request) -> std::string {
        if (request.getMethod() != Stun::Allocate)
            return "";
        unsigned char id[16];
        request.getId(id);
        const unsigned char* sequence;
        uint16_t sequenceLength;
        if (request.findAttribute(Stun::MsSequenceNumber, &sequence, &sequenceLength) &&
            sequenceLength == 24) {
            std::lock_guard<std::mutex> lock(seenMutex);
            if (refreshes.insert(std::string(reinterpret_cast<char*>(id), sizeof id)).second)
                sequences.push_back(uint32_t(sequence[20] << 24 | sequence[21] << 16 |
                                             sequence[22] << 8 | sequence[23]));
            return "";
        }
        if (request.countAttribute(Stun::MessageIntegrity) == 0)
            return challenge(request, realm, true, nullptr);
        Stun::Message answer;
        answer.configureForMsTurn();
        answer.initialise(Stun::Response, Stun::Allocate, id, 0);
        answer.addAttributeU32(Stun::MagicCookie, Stun::MS_TURN_MAGIC_COOKIE);
        IpAddress relay = ipv4("127.0.0.1");
        answer.addAttributeAddress(Stun::MappedAddress, &relay, 41000);
        answer.addAttributeXorAddress(Stun::MsXorMappedAddress, &relay, 41001);
        unsigned char sequenceId[20];
        memset(sequenceId, 0x5A, sizeof sequenceId);
        answer.addAttributeMsSequenceNumber(sequenceId, 0);
        answer.addAttributeU32(Stun::Lifetime, 600);
        answer.addAttributeU32(Stun::Bandwidth, 2000);
        unsigned char key[16];
        Ice::longTermKey(key, "user", 4, reinterpret_cast<const unsigned char*>(realm),
                         unsigned(strlen(realm)), "secret", 6, true);
        answer.addAttributeMessageIntegrityPaddingToMultipleOf64(key, 16);
        answer.finalise();
        return bytesOf(answer);
    });
    const unsigned short secondPort = second.port();
    ScriptedResponder first([&](const Stun::Message& request) -> std::string {
        return request.getMethod() == Stun::Allocate ? challenge(request, realm, true, &secondPort)
                                                     : std::string();
    });
    Rig rig(agentConfiguration());
    for (uint16_t id = 1; id <= 2; ++id) {
        auto host = zvtest::hostConfiguration(0, nullptr, first.port(), "secret");
        snprintf(host.username, sizeof host.username, "user");
        host.usernameLength = 4;
        host.msTurn = true;
        ASSERT_TRUE(rig.add(id, {host}));
    }
    rig.agent->activate();
    // The follower waits for the leader's alternate server; by the time this thread looks, the
    // agent's thread may have taken it further along that way (on a loaded machine as far as
    // the second server's challenge or its answer). That it never asked the first server is
    // checked below from the first server's transactions.
    Ice::TurnAllocationState early = rig.state(1);
    EXPECT_TRUE(
        early == Ice::WaitingForAlternateServer || early == Ice::InitialTurnAllocationPending ||
        early == Ice::CredentialTurnAllocationPending || early == Ice::RefreshTurnAllocationPending)
        << Ice::stateToString(early);
    for (size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        ASSERT_TRUE(rig.waitForState(c, Ice::RefreshTurnAllocationPending));
        rig.locked([&] {
            Ice::Allocation* a = rig.firstAllocation(c);
            EXPECT_EQ(secondPort, a->m_turnServerPort);
            EXPECT_EQ(41000, a->m_relayedPort);
            EXPECT_TRUE(a->m_msSequenceKnown);
            EXPECT_TRUE(a->m_bandwidthKnown);
            EXPECT_EQ(2000u, a->m_bandwidth);
            return 0;
        });
    }
    // The server in use never got a request with the first server's... only the leader asked it.
    EXPECT_EQ(1u, first.transactions().size());
    // Each allocation's refresh carries its sequence number, counted from 1.
    ASSERT_TRUE(zvtest::eventually([&] {
        std::lock_guard<std::mutex> lock(seenMutex);
        return sequences.size() == 2;
    }));
    rig.locked([&] {
        rig.firstAllocation(0)->refresh();
        return 0;
    });
    ASSERT_TRUE(zvtest::eventually([&] {
        std::lock_guard<std::mutex> lock(seenMutex);
        return sequences.size() == 3;
    }));
    std::lock_guard<std::mutex> lock(seenMutex);
    EXPECT_EQ(1u, sequences[0]);
    EXPECT_EQ(1u, sequences[1]);
    EXPECT_EQ(2u, sequences[2]);
}

// ---- component tables (no server needed) ----

class IceComponentTest : public testing::Test
{
protected:
    void SetUp() override { zvtest::iceRuntime(); }
    static Ice::ComponentHostCandidateConfiguration plain(const char* address = "127.0.0.1",
                                                          unsigned short port = 0)
    {
        Ice::ComponentHostCandidateConfiguration c = {};
        c.localAddress = address[0] == ':' ? IpAddress() : ipv4(address);
        if (address[0] == ':')
            ipAddressFromString(&c.localAddress, address, strlen(address));
        c.localPort = port;
        ipAddressMakeInvalid(&c.turnServerAddress);
        return c;
    }
};

TEST_F(IceComponentTest, WithoutCredentialsHostOnlyAndGatheringAtOnce)
{
    Rig rig(agentConfiguration());
    auto withServer = plain();
    withServer.turnServerAddress = ipv4("127.0.0.1");
    withServer.turnServerPort = 3478;
    ASSERT_TRUE(rig.add(1, {plain(), withServer}));
    rig.agent->activate();
    {
        std::lock_guard<std::mutex> lock(rig.events.m_mutex);
        ASSERT_EQ(1u, rig.events.m_gathered.size());
        EXPECT_TRUE(rig.events.m_gathered[0]);
    }
    EXPECT_EQ(0u, rig.owners[0]->sentCount());
    EXPECT_TRUE(rig.events.logContains("STUN binding requests to STUN server not yet supported"));
    std::vector<IceCandidate> local = rig.local(0);
    ASSERT_EQ(2u, local.size());
    EXPECT_STREQ("1", local[0].foundation);
    EXPECT_STREQ("5", local[1].foundation); // the second allocation's host
    EXPECT_EQ(0x7EFFFFFFu, local[0].priority);
}

TEST_F(IceComponentTest, ReflexiveAndRelayedWaitForTheOtherComponent)
{
    Rig rig(agentConfiguration());
    ASSERT_TRUE(rig.add(1, {plain()}) && rig.add(2, {plain()}));
    rig.agent->activate();
    auto types = [&](size_t c) {
        std::string out;
        for (const IceCandidate& candidate : rig.local(c))
            out += "hsprX"[candidate.type == IceCandidate::CANDIDATE_TYPE_HOST               ? 0
                           : candidate.type == IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE ? 1
                           : candidate.type == IceCandidate::CANDIDATE_TYPE_RELAYED          ? 3
                                                                                             : 2];
        return out;
    };
    auto give = [&](size_t c, const char* mapped, unsigned short mappedPort) {
        rig.locked([&] {
            Ice::Allocation* a = rig.firstAllocation(c);
            a->m_mappedKnown = a->m_relayedKnown = true;
            a->m_mappedAddress = ipv4(mapped);
            a->m_mappedPort = mappedPort;
            a->m_relayedAddress = ipv4("192.0.2.7");
            a->m_relayedPort = 50000;
            return 0;
        });
    };
    give(0, "198.51.100.1", 6000);
    EXPECT_EQ("h", types(0)); // the RTCP allocation has nothing yet
    give(1, "198.51.100.1", 6001);
    EXPECT_EQ("hsr", types(0));
    EXPECT_EQ("hsr", types(1));
    std::vector<IceCandidate> local = rig.local(0);
    EXPECT_STREQ("2", local[1].foundation);
    EXPECT_STREQ("3", local[2].foundation);
    // A mapped address equal to the base (no NAT) is no candidate of its own.
    const unsigned short basePort = rig.locked([&] { return rig.firstAllocation(0)->m_basePort; });
    give(0, "127.0.0.1", basePort);
    EXPECT_EQ("hr", types(0));
}

TEST_F(IceComponentTest, Ipv6LiteralTurnNameServesOnlyIpv6Bases)
{
    Rig rig(agentConfiguration());
    auto v4 = plain();
    v4.turnServerPort = 3478;
    auto v6 = plain("::1", 7000);
    v6.turnServerPort = 3478;
    ASSERT_TRUE(rig.add(1, {v4, v6}, nullptr, "::1"));
    rig.agent->activate();
    IpAddress resolved;
    ASSERT_TRUE(rig.components[0]->getResolvedTurnserverAddress(&resolved));
    EXPECT_EQ(IpAddress::IP_ADDRESS_V6, resolved.type);
    rig.locked([&] {
        const Ice::ComponentConfiguration& c = rig.components[0]->m_configuration;
        EXPECT_EQ(0, c.hostCandidates[0].turnServerPort);
        EXPECT_EQ(3478, c.hostCandidates[1].turnServerPort);
        EXPECT_TRUE(ipAddressesEqual(&resolved, &c.hostCandidates[1].turnServerAddress));
        return 0;
    });
}

TEST_F(IceComponentTest, RemoteCandidateLists)
{
    Rig rig(agentConfiguration());
    ASSERT_TRUE(rig.add(1, {plain()}));
    rig.agent->activate();
    Ice::AgentAttributes remote = {};
    snprintf(remote.ufrag, sizeof remote.ufrag, "peer");
    snprintf(remote.password, sizeof remote.password, "peer-password-0123456789");
    rig.agent->setRemoteAgentAttributes(&remote);
    auto candidate = [](const char* address, unsigned short port) {
        IceCandidate c = {};
        c.type = IceCandidate::CANDIDATE_TYPE_HOST;
        c.address = ipv4(address);
        c.port = port;
        c.priority = 1000;
        ipAddressMakeInvalid(&c.relatedAddress);
        return c;
    };
    const IceCandidate r1 = candidate("127.0.0.2", 1000), r2 = candidate("127.0.0.3", 1000),
                       r3 = candidate("127.0.0.4", 1000), r4 = candidate("127.0.0.5", 1000);
    Ice::ComponentImplementation* component = rig.components[0];
    auto pairTo = [&](const IceCandidate& r) {
        return rig.locked([&] {
            for (LinkedListLink* l = component->m_pairs.first(); l; l = l->next()) {
                Ice::CandidatePair* p = ZV_LIST_ENTRY(l, Ice::CandidatePair, m_pairLink);
                if (p->m_remote.port == r.port &&
                    ipAddressesEqual(&p->m_remote.address, &r.address))
                    return p;
            }
            return static_cast<Ice::CandidatePair*>(nullptr);
        });
    };
    auto pairs = [&] { return rig.locked([&] { return component->m_pairs.count(); }); };
    auto changed = [&] { return rig.locked([&] { return rig.agent->m_significantChangeTime; }); };

    IceCandidate list[3] = {r1, r2, r3};
    component->configureRemoteCandidates(list, 2);
    EXPECT_EQ(2u, pairs());
    EXPECT_EQ(0u, changed()); // the first list is no change
    Ice::CandidatePair* first = pairTo(r1);
    zv_sleep(2);
    component->configureRemoteCandidates(list, 2); // the same again
    EXPECT_EQ(first, pairTo(r1));
    EXPECT_EQ(0u, changed());
    component->configureRemoteCandidates(list, 3); // one added
    EXPECT_EQ(3u, pairs());
    EXPECT_EQ(first, pairTo(r1));
    // A learned peer-reflexive pair survives a list without it.
    IceCandidate learned = candidate("127.0.0.9", 9);
    learned.type = IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE;
    rig.locked([&] {
        Ice::ExtendedIceCandidate local[32];
        component->getExtendedLocalIceCandidates(local, 32);
        return component->createCandidatePair(&local[0], &learned, __FILE__, __LINE__);
    });
    // One replaced (a shorter list would be a significant change).
    IceCandidate dropFirst[3] = {r2, r3, r4};
    component->configureRemoteCandidates(dropFirst, 3);
    EXPECT_EQ(nullptr, pairTo(r1));
    EXPECT_NE(nullptr, pairTo(r4));
    EXPECT_NE(nullptr, pairTo(r2));
    EXPECT_NE(nullptr, pairTo(learned));
    EXPECT_EQ(0u, changed());
    // An empty list is significant: every pair and channel goes.
    rig.locked([&] {
        IpAddress peer = ipv4("127.0.0.3");
        return rig.firstAllocation(0)->createChannel(&peer, 1000);
    });
    component->configureRemoteCandidates(nullptr, 0);
    EXPECT_EQ(0u, pairs());
    EXPECT_NE(0u, changed());
    EXPECT_EQ(0u, rig.locked([&] { return rig.firstAllocation(0)->m_channels.count(); }));
}

TEST_F(IceComponentTest, HostReconfigurationKeepsUnchangedAllocations)
{
    Rig rig(agentConfiguration());
    ASSERT_TRUE(rig.add(1, {plain(), plain()}));
    rig.agent->activate();
    Ice::ComponentImplementation* component = rig.components[0];
    Ice::ComponentHostConfiguration* hosts = new Ice::ComponentHostConfiguration();
    Ice::Allocation* kept = rig.locked([&] {
        hosts->hostCandidateCount = 2;
        hosts->hostCandidates[0] = component->m_configuration.hostCandidates[0];
        hosts->hostCandidates[1] = plain();
        return rig.firstAllocation(0);
    });
    hosts->hostCandidates[1].localPort = rig.owners[0]->addUdpSocket();
    const unsigned short dropped =
        rig.locked([&] { return component->m_configuration.hostCandidates[1].localPort; });
    component->reconfigureHostCandidates(hosts);
    IpAddress loopback = ipv4("127.0.0.1");
    rig.locked([&] {
        EXPECT_EQ(kept, rig.firstAllocation(0));
        EXPECT_EQ(nullptr, component->findAllocation(&loopback, dropped));
        EXPECT_NE(nullptr,
                  component->findAllocation(&loopback, hosts->hostCandidates[1].localPort));
        EXPECT_EQ(2u, component->m_allocations.count());
        return 0;
    });
    delete hosts;
}

TEST_F(IceComponentTest, TransactionAnswersAndUnboundChannels)
{
    Rig rig(agentConfiguration());
    ASSERT_TRUE(rig.add(1, {plain()}));
    rig.agent->activate();
    Ice::ComponentImplementation* component = rig.components[0];
    IpAddress loopback = ipv4("127.0.0.1");
    const unsigned short basePort = rig.locked([&] { return rig.firstAllocation(0)->m_basePort; });
    unsigned char destroyedId[16];
    rig.locked([&] {
        Ice::Transaction* t = component->createBindingIndicationKeepalive(&loopback, 9, nullptr);
        t->getId(destroyedId);
        t->destroy();
        return 0;
    });
    auto answer = [&](const unsigned char* id) {
        Stun::Message m;
        m.initialise(Stun::Response, Stun::Allocate, id, 0);
        m.finalise();
        component->dataReceived(m.data(), m.size(), &loopback, basePort, &loopback, 9);
    };
    answer(destroyedId);
    EXPECT_FALSE(rig.events.logContains("unknown transaction id"));
    unsigned char unknownId[16];
    Stun::generateTransactionId(unknownId);
    answer(unknownId);
    char hex[33];
    Ice::transactionIdToString(hex, sizeof hex, unknownId);
    EXPECT_TRUE(
        rig.events.logContains(std::string("unknown transaction id received for \"") + hex));

    // Through a channel not yet bound nothing goes, and the interval does not double.
    rig.locked([&] {
        Ice::Channel* channel = rig.firstAllocation(0)->createChannel(&loopback, 9);
        Ice::Transaction* t = component->createBindingIndicationKeepalive(nullptr, 0, channel);
        t->setLocalAddress(&loopback, basePort);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(t->sendData());
            uint64_t expiry = 0;
            EXPECT_TRUE(t->m_timer->getExpiryTime(&expiry));
            EXPECT_NEAR(50.0, double(expiry - t->m_lastSendCall), 1.0);
        }
        EXPECT_EQ(3u, t->m_transmissions);
        EXPECT_EQ(0u, t->m_lastTransmission);
        return 0;
    });
    EXPECT_EQ(0u, rig.owners[0]->sentCount());
}

} // namespace
