// The TURN server chooser against two coturn instances, a silent socket and a scripted
// responder: probe bursts, reachability, RTT smoothing, load figures, the best-server rules
// and reconfiguration.
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/stun_message_helper.h"
#include "protocols/ice/turn_chooser.h"
#include "protocols/ice/turn_chooser_impl.h"
#include "tests/protocols/ice/ice_test_runtime.h"
#include "tests/protocols/ice/turn_chooser_peers.h"
#include "tests/protocols/ice/turn_test_peers.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using zvtest::ChooserRig;
using zvtest::chooserSocket;
using zvtest::ipv4;
using zvtest::serverConfig;

// A scripted house server: answers the first `answers` Binding requests with the mapped address
// and, when asked, the load attributes.
class ScriptedResponder
{
public:
    ScriptedResponder(unsigned answers, bool load) : m_answers(answers), m_load(load)
    {
        m_fd = chooserSocket(&m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedResponder()
    {
        m_stopping = true;
        m_thread.join();
        close(m_fd);
    }
    unsigned short port() const { return m_port; }
    unsigned requests() const { return m_requests; }

private:
    void run()
    {
        while (!m_stopping) {
            pollfd ready = {m_fd, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0)
                continue;
            unsigned char buffer[2048];
            sockaddr_in from = {};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(m_fd, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            Stun::Message request;
            if (n <= 0 || !request.parse(buffer, unsigned(n)) ||
                request.getClass() != Stun::Request)
                continue;
            if (++m_requests > m_answers)
                continue;
            unsigned char id[16];
            request.getId(id);
            Stun::Message response;
            IpAddress mapped = ipv4("127.0.0.1");
            response.initialise(Stun::Response, Stun::Binding, id, 0);
            response.addAttributeXorAddress(Stun::XorMappedAddress, &mapped, ntohs(from.sin_port));
            if (m_load && request.findAttributeFlag(Stun::OrvikStats)) {
                response.addAttributeOrvikPercentage(123, "cur");
                response.addAttributeOrvikPercentage(456, "avg");
                response.addAttributeU32(Stun::OrvikNumAllocations, 7);
            }
            response.finalise();
            sendto(m_fd, response.data(), response.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   length);
        }
    }

    unsigned m_answers;
    bool m_load;
    int m_fd = -1;
    unsigned short m_port = 0;
    std::atomic<unsigned> m_requests{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

bool until(const std::function<bool()>& condition, unsigned ms)
{
    for (unsigned waited = 0; waited <= ms; waited += 5) {
        if (condition())
            return true;
        zv_sleep(5);
    }
    return false;
}

TEST(TurnChooserServers, CoturnReachableSilentSocketProbedInBursts)
{
    zvtest::CoturnServer first, second;
    if (!first.start() || !second.start())
        GTEST_SKIP() << "turnserver is not installed";
    zvtest::SilentServer silent;
    ChooserRig rig;
    const Ice::ServerConfiguration servers[] = {serverConfig(1, "127.0.0.1", first.m_port),
                                                serverConfig(2, "127.0.0.1", second.m_port),
                                                serverConfig(3, "127.0.0.1", silent.port())};
    rig.chooser->configure(servers, 3);
    for (uint8_t id = 1; id <= 2; ++id) {
        ASSERT_TRUE(until(
            [&] {
                std::vector<TurnChooserResult> r = rig.results(id);
                return r.size() == 1 && r[0].reachable && r[0].rttKnown;
            },
            3000))
            << "server " << unsigned(id);
        TurnChooserResult r = rig.results(id)[0];
        EXPECT_TRUE(r.mappedKnown);
        EXPECT_EQ(r.mappedPort, rig.provider->m_port);
    }
    // The silent socket gets one burst: ten probes, 50 ms apart.
    ASSERT_TRUE(until([&] { return silent.arrivals().size() >= 10; }, 3000));
    zv_sleep(200);
    const std::vector<uint64_t> arrivals = silent.arrivals();
    ASSERT_EQ(arrivals.size(), 10u);
    EXPECT_GE(arrivals.back() - arrivals.front(), 9u * 40);
    EXPECT_LE(arrivals.back() - arrivals.front(), 9u * 50 + 400);
    TurnChooserServerStatus status;
    ASSERT_EQ(rig.results(3, &status).size(), 1u);
    EXPECT_EQ(status, TURN_CHOOSER_SERVER_STATUS_RESULTS);
    EXPECT_FALSE(rig.results(3)[0].reachable);
    // The next burst comes 10 s after this one; the window closes 6 s after the first probe.
    rig.locked([&] {
        Turnserver* s = rig.server(3);
        uint64_t expiry = 0;
        EXPECT_TRUE(s->m_checkTimer->getExpiryTime(&expiry));
        EXPECT_NEAR(double(expiry), double(arrivals.front() + 10000), 300.0);
        Tct* burst = zv_list_owner<Tct>(s->m_transactions.first());
        EXPECT_TRUE(burst->m_timeoutTimer->getExpiryTime(&expiry));
        EXPECT_NEAR(double(expiry), double(arrivals.front() + 6000), 300.0);
        return 0;
    });
    ZvGuid best;
    TurnChooserResult result = {};
    ASSERT_TRUE(rig.chooser->getBestResult(&best, &result));
    EXPECT_NE(reinterpret_cast<unsigned char*>(&best)[0], 3);

    // Reconfiguring with the same list keeps every measurement; dropping a server destroys it.
    const uint32_t rtt = rig.results(1)[0].rtt;
    rig.chooser->configure(servers, 3);
    EXPECT_TRUE(rig.results(1)[0].rttKnown);
    EXPECT_EQ(rig.results(1)[0].rtt, rtt);
    TurnChooserStats before, after;
    TurnChooser::getStats(&before);
    rig.chooser->configure(servers, 2);
    TurnChooser::getStats(&after);
    EXPECT_EQ(after.serversDestroyed, before.serversDestroyed + 1);
    EXPECT_EQ(after.dnsStatesDestroyed, before.dnsStatesDestroyed + 1);
    rig.results(3, &status);
    EXPECT_EQ(status, TURN_CHOOSER_SERVER_STATUS_NOT_CONFIGURED);
}

TEST(TurnChooserServers, OneAnswerIsReachableUntilTheWindowCloses)
{
    ScriptedResponder once(1, true);
    ChooserRig rig;
    const Ice::ServerConfiguration servers[] = {serverConfig(1, "127.0.0.1", once.port(), true)};
    rig.chooser->configure(servers, 1);
    ASSERT_TRUE(until(
        [&] {
            std::vector<TurnChooserResult> r = rig.results(1);
            return r.size() == 1 && r[0].reachable;
        },
        3000));
    TurnChooserResult r = rig.results(1)[0];
    EXPECT_EQ(r.currentLoad, 123u);
    EXPECT_EQ(r.averageLoad, 456u);
    EXPECT_EQ(r.numAllocations, 7u);
    ASSERT_TRUE(until([&] { return once.requests() >= 10; }, 3000));
    // The window's end, without waiting the 6 s.
    rig.locked([&] {
        Tct* burst = zv_list_owner<Tct>(rig.server(1)->m_transactions.first());
        burst->m_timeoutTimer->clear();
        Tct::timeoutTimerFn(burst);
        return 0;
    });
    ASSERT_TRUE(until([&] { return !rig.results(1)[0].reachable; }, 2000));
}

TEST(TurnChooserServers, RttSmoothing)
{
    zvtest::SilentServer silent;
    ChooserRig rig;
    const Ice::ServerConfiguration servers[] = {serverConfig(1, "127.0.0.1", silent.port())};
    rig.chooser->configure(servers, 1);
    ASSERT_TRUE(until([&] { return rig.results(1).size() == 1; }, 2000));
    rig.locked([&] {
        Turnserver* s = rig.server(1);
        s->processRttEstimate(100);
        EXPECT_EQ(s->m_rtt, 100u);
        s->processRttEstimate(200);
        EXPECT_EQ(s->m_rtt, 110u);
        s->processRttEstimate(50);
        EXPECT_EQ(s->m_rtt, 104u);
        return 0;
    });
}

struct BestCase
{
    const char* title;
    bool rtt1;
    uint32_t rttValue1;
    uint32_t allocations1;
    bool rtt2;
    uint32_t rttValue2;
    uint32_t allocations2;
    bool msEdge1;
    int filter; // -1 none, 0 not MS edge, 1 MS edge
    uint8_t winner;
};

TEST(TurnChooserServers, BestResultRules)
{
    zvtest::SilentServer silent1, silent2;
    const uint32_t unknown = TURN_CHOOSER_UNKNOWN;
    const BestCase cases[] = {
        {"an RTT beats none", false, 0, 1, true, 90, unknown, false, -1, 2},
        {"the smaller RTT", true, 80, unknown, true, 50, unknown, false, -1, 2},
        {"allocations do not count beside RTTs", true, 50, 9, true, 60, 1, false, -1, 1},
        {"fewer allocations without RTTs", false, 0, 7, false, 0, 3, false, -1, 2},
        {"unknown allocations never win", false, 0, 7, false, 0, unknown, false, -1, 1},
        {"a tie keeps the earlier", true, 50, unknown, true, 50, unknown, false, -1, 1},
        {"MS edge only", true, 90, unknown, true, 10, unknown, true, 1, 1},
        {"no MS edge", true, 90, unknown, true, 10, unknown, true, 0, 2},
    };
    for (const BestCase& c : cases) {
        SCOPED_TRACE(c.title);
        ChooserRig rig;
        const Ice::ServerConfiguration servers[] = {
            serverConfig(1, "127.0.0.1", silent1.port(), false, c.msEdge1),
            serverConfig(2, "127.0.0.1", silent2.port())};
        rig.chooser->configure(servers, 2);
        ASSERT_TRUE(until(
            [&] { return rig.locked([&] { return rig.server(1) && rig.server(2); }); }, 2000));
        rig.locked([&] {
            Turnserver* s1 = rig.server(1);
            Turnserver* s2 = rig.server(2);
            s1->m_rttKnown = c.rtt1;
            s1->m_rtt = c.rttValue1;
            s1->m_numAllocations = c.allocations1;
            s2->m_rttKnown = c.rtt2;
            s2->m_rtt = c.rttValue2;
            s2->m_numAllocations = c.allocations2;
            s1->setReachable(true);
            s2->setReachable(true);
            return 0;
        });
        ZvGuid best;
        TurnChooserResult result = {};
        ASSERT_TRUE(c.filter < 0 ? rig.chooser->getBestResult(&best, &result)
                                 : rig.chooser->getBestResult(&best, &result, c.filter == 1));
        EXPECT_EQ(reinterpret_cast<unsigned char*>(&best)[0], c.winner);
    }
}

} // namespace
