// test-labels: threads
// The local address list in a test network namespace (a veth pair named wlan0/en0, a tunnel),
// the local-address watcher starting a UDP service on a new address, and TCP and TLS services
// on loopback accepting real clients.
#include "common/network_interface/network_interface.h"
#include "common/network_socket/network_socket_tcp.h"
#include "common/network_socket/network_socket_tls.h"
#include "common/text_utils/text_writer.h"
#include "common/zv_ssl/ssl.h"
#include "tests/common/network_socket/socket_fixture.h"
#include "tests/common/zv_ssl/test_pki.h"
#include "tests/support/test_netns.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <string>
#include <vector>

namespace {

std::string addressText(const IpAddress& address)
{
    char text[64];
    unsigned long n = ipAddressToString(text, sizeof text, &address);
    return std::string(text, n);
}

const InterfaceStatus* findRecord(const std::vector<InterfaceStatus>& records, const char* name,
                                  const char* address)
{
    for (const InterfaceStatus& r : records)
        if (strcmp(r.name, name) == 0 && addressText(r.address) == address)
            return &r;
    return nullptr;
}

class RefusingOwner : public NetworkInterfaceOwner
{
public:
    bool listInterface(const char* name) override { return strcmp(name, "en0") != 0; }
    bool interfaceOwnerFlag(const char* name) override { return strcmp(name, "wlan0") == 0; }
};

class CollectingWriter : public TextWriter
{
public:
    void newText(const char* text, unsigned length) override { m_text.append(text, length); }
    std::string m_text;
};

TEST(NetworkInterfaceTest, ListsAddressesWithTheirKindsInANamespace)
{
    zvtest::TestNetns ns;
    if (!ns.ok())
        GTEST_SKIP() << "network namespaces need root";
    ASSERT_TRUE(ns.ip("link set lo up"));
    ASSERT_TRUE(ns.ip("link add wlan0 type veth peer name en0"));
    ASSERT_TRUE(ns.ip("addr add 10.1.0.1/24 dev wlan0"));
    ASSERT_TRUE(ns.ip("addr add 10.1.0.2/24 dev en0"));
    ASSERT_TRUE(ns.ip("-6 addr add 2001:db8::2/64 dev en0 nodad"));
    ASSERT_TRUE(ns.ip("-6 addr add fe80::1234/64 dev wlan0 nodad"));
    ASSERT_TRUE(ns.ip("link set wlan0 up"));
    ASSERT_TRUE(ns.ip("link set en0 up"));
    ASSERT_TRUE(ns.ip("tuntap add dev tun7 mode tun"));
    ASSERT_TRUE(ns.ip("addr add 10.2.0.1 peer 10.2.0.2 dev tun7"));
    ASSERT_TRUE(ns.enter());
    const unsigned wlanIndex = if_nametoindex("wlan0");

    std::vector<InterfaceStatus> records(30);
    unsigned firstIpv4 = 99;
    unsigned n = get_local_addresses(records.data(), 30, &firstIpv4, nullptr, nullptr);
    CollectingWriter debug;
    write_interface_debug(&debug);
    std::vector<InterfaceStatus> few(3);
    unsigned cut = get_local_addresses(few.data(), 3, nullptr, nullptr, nullptr);
    RefusingOwner owner;
    std::vector<InterfaceStatus> owned(30);
    unsigned ownedCount = get_local_addresses(owned.data(), 30, nullptr, &owner, nullptr);
    ns.leave();
    records.resize(n);
    owned.resize(ownedCount);

    struct Expected
    {
        const char* name;
        const char* address;
        bool wired;
        bool vpn;
    } expected[] = {
        {"lo", "127.0.0.1", true, false},    {"lo", "::1", true, false},
        {"wlan0", "10.1.0.1", false, false}, {"en0", "10.1.0.2", true, false},
        {"en0", "2001:db8::2", true, false}, {"wlan0", "fe80::1234", false, false},
        {"tun7", "10.2.0.1", true, true},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::string(e.name) + " " + e.address);
        const InterfaceStatus* r = findRecord(records, e.name, e.address);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(e.wired, r->wired);
        EXPECT_EQ(!e.wired, r->wireless);
        EXPECT_EQ(e.vpn, r->vpn);
        EXPECT_FALSE(r->ownerFlag);
        EXPECT_FALSE(r->reducedPreference);
        // Only a link-local address needs its interface to name a socket address.
        EXPECT_EQ(strcmp(e.address, "fe80::1234") == 0 ? wlanIndex : 0u, r->scopeId);
    }
    EXPECT_NE(0u, wlanIndex);
    EXPECT_TRUE(ipAddressIsLinkLocal(&findRecord(records, "wlan0", "fe80::1234")->address));
    // The first non-loopback IPv4 record.
    ASSERT_LT(firstIpv4, n);
    EXPECT_EQ(IpAddress::IP_ADDRESS_V4, records[firstIpv4].address.type);
    EXPECT_FALSE(ipAddressIsLoopback(&records[firstIpv4].address));
    for (unsigned i = 0; i < firstIpv4; ++i)
        EXPECT_TRUE(records[i].address.type != IpAddress::IP_ADDRESS_V4 ||
                    ipAddressIsLoopback(&records[i].address));
    // Capacity keeps the first records in system order.
    ASSERT_EQ(3u, cut);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_TRUE(interfaceStatusesEqual(&records[i], &few[i]));
    // The owner's refusal and flag (loopback is never asked).
    EXPECT_EQ(nullptr, findRecord(owned, "en0", "10.1.0.2"));
    ASSERT_NE(nullptr, findRecord(owned, "wlan0", "10.1.0.1"));
    EXPECT_TRUE(findRecord(owned, "wlan0", "10.1.0.1")->ownerFlag);
    EXPECT_NE(nullptr, findRecord(owned, "lo", "127.0.0.1"));
    EXPECT_NE(std::string::npos, debug.m_text.find("Adapter wlan0\n\tFlags: ")) << debug.m_text;
    EXPECT_NE(std::string::npos, debug.m_text.find("\t10.2.0.1\n\n")) << debug.m_text;
}

// The media side binds a socket to every listed address; a link-local one binds only with the
// index of its interface. Here on an interface of this machine, with a datagram to itself.
TEST(NetworkInterfaceTest, ALinkLocalAddressOfThisMachineBindsWithItsScope)
{
    zvtest::socketLogger();
    InterfaceStatus records[30];
    const unsigned n = get_local_addresses(records, 30, nullptr, nullptr, nullptr);
    const InterfaceStatus* linkLocal = nullptr;
    for (unsigned i = 0; i < n && linkLocal == nullptr; ++i)
        if (ipAddressIsLinkLocal(&records[i].address))
            linkLocal = &records[i];
    if (linkLocal == nullptr)
        GTEST_SKIP() << "no interface of this machine has a link-local IPv6 address";
    SCOPED_TRACE(std::string(linkLocal->name) + " " + addressText(linkLocal->address));
    EXPECT_EQ(if_nametoindex(linkLocal->name), linkLocal->scopeId);

    NetworkSocketUdp* socket = NetworkSocket::createUdp(0, &linkLocal->address, linkLocal->scopeId);
    ASSERT_NE(nullptr, socket);
    const unsigned short port = socket->getPortNumber();
    ASSERT_NE(0, port);
    socket->setReceiveTimeout(30000);
    EXPECT_EQ(5, socket->sendTo(reinterpret_cast<const unsigned char*>("hello"), 5,
                                &linkLocal->address, port, 0));
    unsigned char received[16];
    IpAddress from;
    unsigned short fromPort = 0;
    EXPECT_EQ(5, socket->receiveFrom(received, sizeof received, &from, &fromPort));
    EXPECT_TRUE(ipAddressesEqual(&linkLocal->address, &from));
    EXPECT_EQ(port, fromPort);
    socket->destroy();
}

TEST(NetworkInterfaceTest, WithoutIpv4TheFirstIpv4IndexIsZero)
{
    zvtest::TestNetns ns;
    if (!ns.ok())
        GTEST_SKIP() << "network namespaces need root";
    ASSERT_TRUE(ns.ip("link set lo up"));
    ASSERT_TRUE(ns.ip("link add v6a type veth peer name v6b"));
    ASSERT_TRUE(ns.ip("-6 addr add 2001:db8:6::1/64 dev v6a nodad"));
    ASSERT_TRUE(ns.ip("link set v6a up"));
    ASSERT_TRUE(ns.enter());
    InterfaceStatus records[30];
    unsigned firstIpv4 = 99;
    unsigned n = get_local_addresses(records, 30, &firstIpv4, nullptr, nullptr);
    ns.leave();
    EXPECT_GE(n, 2u);
    EXPECT_EQ(0u, firstIpv4);
}

std::atomic<int> udp_received{0};
std::atomic<int> tcp_accepted{0};
std::atomic<int> tls_accepted{0};

void udpReceived(void*, const unsigned char* data, unsigned length, const IpAddress*,
                 unsigned short)
{
    if (length == 5 && memcmp(data, "hello", 5) == 0)
        udp_received++;
}

bool tcpAccepted(void* userData, NetworkSocketTcp* socket, const IpAddress*, unsigned short)
{
    (userData != nullptr ? tls_accepted : tcp_accepted)++;
    socket->destroy();
    return true;
}

size_t countLines(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.find(text) != std::string::npos;
    return n;
}

TEST(NetworkInterfaceTest, WatcherLogsANewAddressAndRunsUdpServicesOnIt)
{
    zvtest::TestNetns ns;
    if (!ns.ok())
        GTEST_SKIP() << "network namespaces need root";
    zvtest::RecordingLogger* sockets = zvtest::socketLogger();
    (void)sockets;
    ASSERT_TRUE(ns.ip("link set lo up"));
    ASSERT_TRUE(ns.ip("link add v3a type veth peer name v3b"));
    ASSERT_TRUE(ns.ip("addr add 10.3.0.1/24 dev v3a"));
    ASSERT_TRUE(ns.ip("link set v3a up"));
    ASSERT_TRUE(ns.ip("link set v3b up"));
    ASSERT_TRUE(ns.enter());

    // The watcher's thread lives as long as the process, and so do the interface and its logger
    // (a static logger would be destroyed at exit while the threads still log).
    static zvtest::RecordingLogger& logger = *new zvtest::RecordingLogger;
    NetworkInterfaceParametersImplementation parameters;
    parameters.allocator = zvtest::environmentAllocator();
    parameters.logger = &logger;
    NetworkInterface* watcher = new NetworkInterface(&parameters);
    NetworkServiceUdpImplementation udp;
    udp.port = 3479;
    udp.receiveHandler = udpReceived;
    watcher->configureUdpServices(&udp, 1);
    ASSERT_TRUE(watcher->configureAddressLocal());

    EXPECT_TRUE(zvtest::eventually([&] {
        return countLines(logger.lines(LOG_LEVEL_INFO), "UDP server for 10.3.0.1:3479 now present");
    }));
    std::vector<std::string> lines = logger.lines(LOG_LEVEL_INFO);
    // Loopback, the new address and IPv6 ones (which get no services).
    EXPECT_EQ(1u, countLines(lines, " local IP addresses available:"));
    EXPECT_EQ(1u, countLines(lines, "  10.3.0.1"));
    EXPECT_EQ(1u, countLines(lines, "thread started for UDP 10.3.0.1:3479"));
    EXPECT_EQ(0u, countLines(lines, "thread started for UDP fe80"));
    IpAddress addresses[8];
    EXPECT_LE(2u, watcher->getLocalAddresses(addresses, 8));

    IpAddress to;
    ASSERT_TRUE(ipAddressFromString(&to, "10.3.0.1", 8));
    NetworkSocketUdp* client = NetworkSocket::createUdp(0, &to);
    ASSERT_NE(nullptr, client);
    EXPECT_TRUE(zvtest::eventually([&] {
        client->sendTo(reinterpret_cast<const unsigned char*>("hello"), 5, &to, 3479, 0);
        return udp_received.load() > 0;
    }));
    // Sending through the service from its own address.
    unsigned char answer[16];
    EXPECT_TRUE(watcher->sendDatagram(reinterpret_cast<const unsigned char*>("hello"), 5, &to,
                                      client->getPortNumber(), &to));
    IpAddress from;
    unsigned short fromPort = 0;
    EXPECT_EQ(5, client->receiveFrom(answer, sizeof answer, &from, &fromPort));
    EXPECT_EQ(3479, fromPort);
    client->destroy();
    ns.leave();
}

TEST(NetworkInterfaceTest, TcpAndTlsServicesAcceptClientsAndKeepTheirInstances)
{
    zvtest::RecordingLogger* sockets = zvtest::socketLogger();
    (void)sockets;
    Ssl::initialise(false, nullptr, false);
    zvtest::TempDir dir;
    zvtest::TestPki pki(dir.path());
    const zvtest::Minted& leaf =
        pki.mint("service", zvtest::LeafOptions{"127.0.0.1", {}, {"127.0.0.1"}});
    ASSERT_TRUE(Ssl::loadNewCertificateAndKey(leaf.certificatePath.c_str(), leaf.keyPath.c_str()));

    // Outlives the test with the services' threads.
    static zvtest::RecordingLogger& logger = *new zvtest::RecordingLogger;
    NetworkInterfaceParametersImplementation parameters;
    parameters.allocator = zvtest::environmentAllocator();
    parameters.logger = &logger;
    static NetworkInterface* services = new NetworkInterface(&parameters);

    unsigned short tcpPort = zvtest::freeTcpPort();
    unsigned short tlsPort = zvtest::freeTcpPort();
    NetworkServiceTcpImplementation tcp[2];
    tcp[0].port = tcpPort;
    tcp[0].acceptHandler = tcpAccepted;
    tcp[0].loopbackOnly = true;
    tcp[1].port = tlsPort;
    tcp[1].tls = true;
    tcp[1].acceptHandler = tcpAccepted;
    tcp[1].userData = &tls_accepted;
    services->configureTcpServices(tcp, 2);
    NetworkServiceUdpImplementation udp;
    udp.port = zvtest::freeUdpPort();
    udp.receiveHandler = udpReceived;
    services->configureUdpServices(&udp, 1);

    InterfaceStatus local = {};
    strcpy(local.name, "lo");
    local.address = zvtest::loopback();
    local.wired = true;
    InterfaceStatus ignoredV6 = local;
    ignoredV6.address = zvtest::loopback(IpAddress::IP_ADDRESS_V6);
    InterfaceStatus both[] = {local, ignoredV6};
    services->set_local_addresses(both, 2);
    ASSERT_TRUE(zvtest::waitForTcpPort(tcpPort, std::chrono::seconds(5)));
    ASSERT_TRUE(zvtest::waitForTcpPort(tlsPort, std::chrono::seconds(5)));
    EXPECT_TRUE(zvtest::eventually([] { return tcp_accepted.load() >= 1; }));

    // A TLS client completes its handshake with the service.
    std::string command =
        "echo | timeout 10 openssl s_client -connect 127.0.0.1:" + std::to_string(tlsPort) + " > " +
        dir.file("s_client.txt") + " 2>&1";
    // The exit status is not checked: the service closes each accepted socket at once, without
    // close_notify, and the client may read that before it sees the end of its input.
    (void)!system(command.c_str());
    EXPECT_TRUE(zvtest::eventually([] { return tls_accepted.load() >= 1; }));
    std::string transcript = zvtest::readFile(dir.file("s_client.txt"));
    EXPECT_NE(std::string::npos, transcript.find("CONNECTED")) << transcript;
    EXPECT_NE(std::string::npos, transcript.find("Cipher is")) << transcript;
    command = "timeout 10 openssl s_client -connect 127.0.0.1:" + std::to_string(tcpPort) +
              " < /dev/null > /dev/null 2>&1";
    (void)!system(command.c_str());
    EXPECT_TRUE(zvtest::eventually([] { return tcp_accepted.load() >= 2; }));

    // Configured again with equal settings, and the addresses given again: nothing restarts.
    services->configureUdpServices(&udp, 1);
    services->configureTcpServices(tcp, 2);
    services->set_local_addresses(both, 2);
    std::vector<std::string> lines = logger.lines(LOG_LEVEL_INFO);
    EXPECT_EQ(1u, countLines(lines, "thread started for UDP 127.0.0.1:"));
    EXPECT_EQ(1u, countLines(lines, "TLS server for 127.0.0.1:" + std::to_string(tlsPort)));
    EXPECT_GE(countLines(lines, "ignoring IPv6 address ::1 for TCP services"), 1u);

    // No addresses: the services stop and their ports close.
    services->set_local_addresses(nullptr, 0);
    EXPECT_TRUE(zvtest::eventually(
        [&] { return !zvtest::waitForTcpPort(tcpPort, std::chrono::milliseconds(1)); }));
}

} // namespace
