// The component, its transactions and its TURN allocations against coturn on loopback: host
// and relayed candidates over UDP, TCP and TLS, the 401 challenge, reservation tokens, stale
// nonces, refresh and re-bind arming, channels carrying data, RFC 6062 connections, release,
// and the retransmission schedules against a server that never answers.
#include "common/network_socket/network_socket.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_channel.h"
#include "protocols/ice/ice_component.h"
#include "protocols/ice/ice_transaction.h"
#include "tests/protocols/ice/ice_test_runtime.h"
#include "tests/protocols/ice/turn_test_peers.h"

#include <gtest/gtest.h>
#include <memory>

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

// An agent with its components, each on its own loopback owner; torn down in the right order.
struct Rig
{
    explicit Rig(const Ice::AgentConfiguration& configuration)
    {
        agent = Ice::Agent::createAgent(&configuration, &events);
    }
    ~Rig()
    {
        if (getenv("ZV_ICE_TRACE") != nullptr)
            for (const std::string& line : events.m_log)
                fprintf(stderr, "%s\n", line.c_str());
        for (auto& owner : owners)
            owner->stop();
        for (Ice::ComponentImplementation* component : components)
            component->deregister();
        if (agent != nullptr)
            agent->destroy();
    }
    // One UDP socket per host configuration; `hosts` get their base ports filled in.
    Ice::ComponentImplementation* add(uint16_t id,
                                      std::vector<Ice::ComponentHostCandidateConfiguration> hosts,
                                      const CoturnServer* server = nullptr,
                                      const char* turnServerName = "")
    {
        owners.push_back(std::make_unique<LoopbackOwner>(server));
        Ice::ComponentConfiguration* c = new Ice::ComponentConfiguration();
        snprintf(c->turnServerName, sizeof c->turnServerName, "%s", turnServerName);
        c->componentId = id;
        c->hostCandidateCount = unsigned(hosts.size());
        for (size_t i = 0; i < hosts.size(); ++i) {
            if (hosts[i].localPort == 0 && hosts[i].localAddress.type == IpAddress::IP_ADDRESS_V4)
                hosts[i].localPort = owners.back()->addUdpSocket();
            c->hostCandidates[i] = hosts[i];
        }
        Ice::ComponentImplementation* component = agent->registerComponent(c, owners.back().get());
        delete c;
        if (component != nullptr) {
            owners.back()->attach(component);
            components.push_back(component);
        }
        return component;
    }
    template <typename Fn> auto locked(Fn fn)
    {
        zv_mutex_lock(agent->m_mutex, __FILE__, __LINE__);
        auto result = fn();
        zv_mutex_unlock(agent->m_mutex, __FILE__, __LINE__);
        return result;
    }
    Ice::Allocation* firstAllocation(size_t component)
    {
        return ZV_LIST_ENTRY(components[component]->m_allocations.first(), Ice::Allocation,
                             m_componentLink);
    }
    Ice::TurnAllocationState state(size_t component)
    {
        return locked([&] { return firstAllocation(component)->state(); });
    }
    bool waitForState(size_t component, Ice::TurnAllocationState wanted, unsigned ms = 5000)
    {
        for (unsigned i = 0; i < ms; ++i) {
            if (state(component) == wanted)
                return true;
            zv_sleep(1);
        }
        return false;
    }
    std::vector<IceCandidate> local(size_t component)
    {
        IceCandidate candidates[32];
        unsigned n = components[component]->getLocalCandidates(candidates, 32);
        return std::vector<IceCandidate>(candidates, candidates + n);
    }

    AgentEvents events;
    Ice::Agent* agent = nullptr;
    std::vector<std::unique_ptr<LoopbackOwner>> owners;
    std::vector<Ice::ComponentImplementation*> components;
};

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
        unsigned count = 0;
        bool live = rig.locked([&] {
            if (!alive())
                return false;
            uint64_t expiry = 0;
            transaction->m_timer->getExpiryTime(&expiry);
            armed = expiry - transaction->m_lastSendCall;
            count = transaction->m_transmissions;
            transaction->m_timer->clear();
            return true;
        });
        if (!live)
            break;
        times.push_back(times.back() + armed);
        Ice::Transaction::timeoutFn(transaction);
        for (int i = 0; i < 2000; ++i) {
            bool moved =
                rig.locked([&] { return !alive() || transaction->m_transmissions != count; });
            if (moved)
                break;
            zv_sleep(1);
        }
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
            if (armed)
                EXPECT_NEAR(double(c.delay), double(expiry - now), 2.0) << c.lifetime;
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
    peer->setReceiveTimeout(2000);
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
    peer->setReceiveTimeout(2000);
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
    EXPECT_EQ(9u, silent.arrivals().size());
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

} // namespace
