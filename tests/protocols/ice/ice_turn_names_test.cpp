// TURN server host names: the component looks the name up through the process's resolver. The
// test runs in a fresh child process with a private mount namespace whose /etc/resolv.conf
// names a dnsmasq started here, so the resolver asks it and nothing else.
#include "common/dns_resolver/dns_resolver.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_component.h"
#include "tests/protocols/ice/ice_test_runtime.h"
#include "tests/protocols/ice/turn_chooser_peers.h"
#include "tests/protocols/ice/turn_test_peers.h"

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using zvtest::AgentRig;

// The name server listens on port 53 of a loopback address of this process's own: another
// run of the test beside this one (another test run on the machine) has another, and its
// resolver never reaches our server or we its.
std::string nameServerAddress()
{
    const unsigned pid = unsigned(getpid());
    return "127.57." + std::to_string((pid >> 8) & 0xff) + "." + std::to_string(pid % 254 + 1);
}

// How long the name server, the TURN server and the agent may take on a loaded machine; the
// waits end as soon as what they wait for has come.
const unsigned kLookupWaitMs = 60000;

// Gathering ends once every candidate is in; its set-up time-out, which would end it with what
// has come so far, is no shorter than the waits.
Ice::AgentConfiguration namesConfiguration()
{
    Ice::AgentConfiguration c = {};
    c.controlling = true;
    snprintf(c.softwareName, sizeof c.softwareName, "Zavelin");
    c.candidateSetupTimeout = kLookupWaitMs;
    return c;
}

// Polls a condition every 10 ms until it holds or the lookup wait has passed.
bool within(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLookupWaitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        zv_sleep(10);
    }
    return true;
}

// Our dnsmasq listens (one that could not bind has ended).
bool dnsmasqListening(zvtest::ChildProcess& dnsmasq, const std::string& nameServer)
{
    const bool listening = within([&] {
        if (!dnsmasq.running())
            return true;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        inet_pton(AF_INET, nameServer.c_str(), &address.sin_addr);
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return up;
    });
    return listening && dnsmasq.running();
}

bool hasType(const std::vector<IceCandidate>& candidates, IceCandidate::CANDIDATE_TYPE type)
{
    for (const IceCandidate& c : candidates)
        if (c.type == type)
            return true;
    return false;
}

// Exit status 0 when every expectation held; runs in the child.
int resolveTurnNames()
{
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 2;
    zvtest::TempDir dir;
    const std::string nameServer = nameServerAddress();
    dir.write("resolv.conf", "nameserver " + nameServer + "\n");
    dir.write("hosts", "127.0.0.1 turn.zvtest\n"
                       "127.0.1.1 many.zvtest\n127.0.1.2 many.zvtest\n127.0.1.3 many.zvtest\n"
                       "127.0.1.4 many.zvtest\n127.0.1.5 many.zvtest\n127.0.1.6 many.zvtest\n");
    if (mount(dir.file("resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        return 3;
    zvtest::ChildProcess dnsmasq;
    if (!dnsmasq.start({"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null",
                        "--pid-file=", "--user=root", "--no-resolv", "--no-hosts", "--no-negcache",
                        "--bind-interfaces", "--listen-address=" + nameServer, "--port=53",
                        "--local=/zvtest/", "--addn-hosts=" + dir.file("hosts"),
                        "--log-facility=-"},
                       dir.file("dnsmasq.log")) ||
        !dnsmasqListening(dnsmasq, nameServer))
        return 4;
    zvtest::CoturnServer turn;
    if (!turn.start())
        return 5;
    zvtest::iceRuntime();
    Dns::startResolver(nullptr);

    // The name of the TURN server: the allocation goes to the address it resolves to.
    {
        AgentRig rig(namesConfiguration());
        Ice::ComponentImplementation* component =
            rig.add(1, {zvtest::hostConfiguration(0, &turn, turn.m_port, turn.m_password)}, &turn,
                    "turn.zvtest");
        rig.agent->activate();
        EXPECT_TRUE(rig.events.waitFor([&] { return !rig.events.m_gathered.empty(); }));
        EXPECT_TRUE(hasType(rig.local(0), IceCandidate::CANDIDATE_TYPE_RELAYED));
        IpAddress resolved = {};
        const IpAddress loopback = zvtest::ipv4("127.0.0.1");
        if (component->getResolvedTurnserverAddress(&resolved))
            EXPECT_TRUE(ipAddressesEqual(&resolved, &loopback));
        else
            ADD_FAILURE() << "the TURN server's name was not resolved";
        EXPECT_TRUE(rig.events.m_failures.empty());
    }
    // A name nobody knows: one DNS failure, and gathering goes on with host candidates.
    {
        AgentRig rig(namesConfiguration());
        rig.add(1, {zvtest::hostConfiguration(0, &turn, turn.m_port, turn.m_password)}, &turn,
                "missing.zvtest");
        rig.agent->activate();
        EXPECT_TRUE(rig.events.waitFor([&] { return !rig.events.m_gathered.empty(); }));
        EXPECT_TRUE(rig.events.waitFor([&] { return !rig.events.m_failures.empty(); }));
        zv_sleep(100); // no second failure follows
        EXPECT_EQ(rig.events.m_failures,
                  std::vector<Ice::FAILURE_REASON>{Ice::FAILURE_REASON_DNS_FAILURE});
        const std::vector<IceCandidate> local = rig.local(0);
        EXPECT_EQ(local.size(), 1u);
        EXPECT_TRUE(hasType(local, IceCandidate::CANDIDATE_TYPE_HOST));
    }
    // Six addresses: the first four are kept.
    {
        AgentRig rig(namesConfiguration());
        Ice::ComponentImplementation* component =
            rig.add(1, {zvtest::hostConfiguration(0, nullptr, 0, "")}, nullptr, "many.zvtest");
        rig.agent->activate();
        IpAddress results[8];
        unsigned count = 0;
        EXPECT_TRUE(within(
            [&] { return rig.locked([&] { return component->dnsResults(results, 8); }) > 0; }));
        zv_sleep(100); // no more than the first answer's addresses come
        count = rig.locked([&] { return component->dnsResults(results, 8); });
        EXPECT_EQ(count, 4u);
    }
    // The chooser: a name and a literal address, each giving its servers.
    {
        zvtest::ChooserRig rig;
        const Ice::ServerConfiguration servers[] = {
            zvtest::serverConfig(1, "turn.zvtest", turn.m_port),
            zvtest::serverConfig(2, "127.0.0.1", turn.m_port),
            zvtest::serverConfig(3, "many.zvtest", turn.m_port)};
        rig.chooser->configure(servers, 3);
        for (uint8_t id = 1; id <= 2; ++id) {
            EXPECT_TRUE(within([&] {
                std::vector<TurnChooserResult> r = rig.results(id);
                return r.size() == 1 && r[0].reachable;
            })) << "server "
                << unsigned(id);
        }
        TurnChooserServerStatus status = TURN_CHOOSER_SERVER_STATUS_LOOKUP_RUNNING;
        within([&] {
            rig.results(3, &status);
            return TurnChooser::isFinalStatus(status);
        });
        EXPECT_EQ(status, TURN_CHOOSER_SERVER_STATUS_RESULTS);
        EXPECT_EQ(rig.results(3).size(), 4u);
    }
    return ::testing::Test::HasFailure() ? 1 : 0;
}

TEST(IceTurnNames, ResolvedThroughTheSystemResolver)
{
    if (!zvtest::haveProgram("dnsmasq") || !zvtest::haveProgram("turnserver"))
        GTEST_SKIP() << "dnsmasq or turnserver is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(resolveTurnNames()), ::testing::ExitedWithCode(0), "");
}

} // namespace
