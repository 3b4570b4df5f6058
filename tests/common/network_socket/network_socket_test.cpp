// test-labels: threads
// TCP and UDP sockets on loopback: connect, accept and send, datagram delivery on a run-loop
// thread, closing without losing queued data, and the tracked table of UDP port pairs.
#include "common/network_socket/network_socket.h"

#include "common/run_loop/apple_run_loop.h"
#include "platform/event_loop/zv_event_loop.h"
#include "tests/common/network_socket/socket_fixture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using zvtest::loopback;

class NetworkSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zvtest::socketLogger()->clear();
        NetworkSocket::getStats(&m_created, &m_destroyed);
    }
    // Every socket a test made is gone again when it ends.
    void TearDown() override
    {
        unsigned created = 0, destroyed = 0;
        NetworkSocket::getStats(&created, &destroyed);
        EXPECT_EQ(created - m_created, destroyed - m_destroyed);
    }
    unsigned m_created = 0, m_destroyed = 0;
};

// A listening TCP socket on an ephemeral loopback port.
NetworkSocketTcp* listenOnLoopback(unsigned short* port)
{
    IpAddress address = loopback();
    NetworkSocketTcp* listener = NetworkSocket::createTcp(0, &address);
    EXPECT_NE(nullptr, listener);
    EXPECT_TRUE(listener->listen(4));
    *port = listener->getPortNumber();
    return listener;
}

// A listener with one client connected and accepted.
bool connectedPair(NetworkSocketTcp** listener, NetworkSocketTcp** client,
                   NetworkSocketTcp** server)
{
    unsigned short port = 0;
    *listener = listenOnLoopback(&port);
    IpAddress address = loopback();
    *client = NetworkSocket::createTcp(0, &address);
    if (*client == nullptr || !(*client)->connect(&address, port))
        return false;
    *server = (*listener)->accept(nullptr, nullptr);
    return *server != nullptr;
}

std::vector<unsigned char> pattern(size_t size)
{
    std::vector<unsigned char> data(size);
    for (size_t i = 0; i < size; i++)
        data[i] = (unsigned char)(i * 7 + i / 251);
    return data;
}

TEST_F(NetworkSocketTest, TcpConnectAcceptAndSendWholeBuffers)
{
    unsigned short port = 0;
    NetworkSocketTcp* listener = listenOnLoopback(&port);
    IpAddress address = loopback();
    NetworkSocketTcp* client = NetworkSocket::createTcp(0, &address);
    ASSERT_NE(nullptr, client);

    auto early = zvtest::capture([&] {
        unsigned char byte = 1;
        EXPECT_EQ(-1, client->send(&byte, 1));
    });
    EXPECT_EQ("Socket not yet connected for send\n", early.out);

    ASSERT_TRUE(client->connect(&address, port));
    IpAddress peer;
    unsigned short peerPort = 0;
    NetworkSocketTcp* server = listener->accept(&peer, &peerPort);
    ASSERT_NE(nullptr, server);
    EXPECT_TRUE(ipAddressesEqual(&address, &peer));
    EXPECT_EQ(client->getPortNumber(), peerPort);

    // Sizes around the 1000-byte chunks each reach the peer whole.
    for (unsigned size : {0u, 1u, 999u, 1000u, 1001u, 2500u, 100000u}) {
        std::vector<unsigned char> data = pattern(size);
        EXPECT_EQ(int(size), client->send(data.data(), size)) << size;
        std::vector<unsigned char> got;
        while (got.size() < size) {
            unsigned char buffer[4096];
            int rc = server->receive(buffer, sizeof buffer);
            ASSERT_GT(rc, 0) << size;
            got.insert(got.end(), buffer, buffer + rc);
        }
        EXPECT_EQ(data, got) << size;
    }

    // The same peer again is allowed (the system refuses the second connect); another is not.
    IpAddress other = address;
    auto again = zvtest::capture([&] { EXPECT_FALSE(client->connect(&other, port + 1)); });
    EXPECT_EQ("Already connected\n", again.out);

    client->destroy();
    server->destroy();
    listener->destroy();
}

TEST_F(NetworkSocketTest, FactoriesAndConnectFailures)
{
    IpAddress address = loopback();
    unsigned short port = 0;
    NetworkSocketTcp* listener = listenOnLoopback(&port);

    struct Case
    {
        const char* title;
        std::function<NetworkSocket*()> make;
        std::string printed;
    };
    std::string portText = std::to_string(port);
    const Case cases[] = {
        {"TCP on a port in use", [&] { return NetworkSocket::createTcp(port, &address); },
         "bind() failed for TCP 127.0.0.1:" + portText + "\n"},
        {"TCP by host name",
         [&] { return NetworkSocket::createTcp(0, "localhost", IpAddress::IP_ADDRESS_V4); }, ""},
        {"UDP by host name",
         [&] { return NetworkSocket::createUdp(0, "localhost", IpAddress::IP_ADDRESS_V4); }, ""},
    };
    for (const Case& c : cases) {
        NetworkSocket* made = nullptr;
        auto output = zvtest::capture([&] { made = c.make(); });
        EXPECT_EQ(nullptr, made) << c.title;
        EXPECT_EQ(c.printed, output.out) << c.title;
    }

    // Nobody listens on the port of a socket that was just closed.
    NetworkSocketTcp* probe = NetworkSocket::createTcp(0, &address);
    unsigned short closedPort = probe->getPortNumber();
    probe->destroy();
    NetworkSocketTcp* client = NetworkSocket::createTcp(0, &address);
    auto refused = zvtest::capture([&] { EXPECT_FALSE(client->connect(&address, closedPort)); });
    EXPECT_EQ("Connect failed " + std::to_string(ECONNREFUSED) + "\n", refused.out);
    client->destroy();

    NetworkSocket::setErrorOutput(false);
    client = NetworkSocket::createTcp(0, &address);
    auto quiet = zvtest::capture([&] { EXPECT_FALSE(client->connect(&address, closedPort)); });
    EXPECT_EQ("", quiet.out);
    NetworkSocket::setErrorOutput(true);
    client->destroy();
    listener->destroy();
}

TEST_F(NetworkSocketTest, TcpCloseDeliversEverythingQueued)
{
    NetworkSocketTcp *listener = nullptr, *client = nullptr, *server = nullptr;
    ASSERT_TRUE(connectedPair(&listener, &client, &server));

    // More than the socket buffers hold: the writer blocks until the reader drains, then
    // destroys its socket at once. The reader must still see every byte, then the end.
    const size_t size = 4 << 20;
    std::vector<unsigned char> data = pattern(size);
    std::thread writer([&] {
        EXPECT_EQ(int(size), client->send(data.data(), unsigned(size)));
        client->destroy();
    });
    std::vector<unsigned char> got;
    got.reserve(size);
    unsigned char buffer[65536];
    int rc;
    while ((rc = server->receive(buffer, sizeof buffer)) > 0)
        got.insert(got.end(), buffer, buffer + rc);
    writer.join();
    EXPECT_EQ(0, rc);
    EXPECT_TRUE(data == got);
    server->destroy();
    listener->destroy();
}

TEST_F(NetworkSocketTest, UdpSendReceiveAndWait)
{
    for (auto type : {IpAddress::IP_ADDRESS_V4, IpAddress::IP_ADDRESS_V6}) {
        IpAddress address = loopback(type);
        NetworkSocketUdp* a = NetworkSocket::createUdp(0, &address);
        NetworkSocketUdp* b = NetworkSocket::createUdp(0, &address);
        NetworkSocketUdp* c = NetworkSocket::createUdp(0, &address);
        ASSERT_TRUE(a && b && c);
        EXPECT_EQ(a, a->getRealNetworkSocket());
        EXPECT_EQ(-1, a->getFd());
        EXPECT_EQ(-1, a->configureDontFragment(true));

        const unsigned char text[] = "datagram";
        EXPECT_EQ(int(sizeof text), a->sendTo(text, sizeof text, &address, c->getPortNumber(), 0));
        NetworkSocketUdp* sockets[] = {b, c};
        NetworkSocketUdp* ready[2] = {};
        EXPECT_EQ(1, NetworkSocketUdp::udpSocketSelect(sockets, 2, ready, 2));
        EXPECT_EQ(c, ready[0]);
        EXPECT_EQ(-1, NetworkSocketUdp::udpSocketSelect(sockets, 0, ready, 2));

        unsigned char buffer[64];
        IpAddress from;
        unsigned short fromPort = 0;
        EXPECT_EQ(int(sizeof text), c->receiveFrom(buffer, sizeof buffer, &from, &fromPort));
        EXPECT_EQ(0, memcmp(text, buffer, sizeof text));
        EXPECT_TRUE(ipAddressesEqual(&address, &from));
        EXPECT_EQ(a->getPortNumber(), fromPort);

        // A connected socket sends to its fixed destination.
        ASSERT_TRUE(b->connect(&address, c->getPortNumber()));
        EXPECT_EQ(3, b->send(text, 3));
        EXPECT_EQ(3, c->receive(buffer, sizeof buffer));
        a->destroy();
        b->destroy();
        c->destroy();
    }
}

TEST_F(NetworkSocketTest, UdpSendThatDoesNotGoWholeIsLogged)
{
    IpAddress address = loopback();
    NetworkSocketUdp* socket = NetworkSocket::createUdp(0, &address);
    std::vector<unsigned char> data(70000);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(5, socket->sendTo(data.data(), 5, &address, socket->getPortNumber(), 0));
    EXPECT_EQ(-1, socket->sendTo(data.data(), unsigned(data.size()), &address,
                                 socket->getPortNumber(), 0));
    std::string expected = "UDP send to 127.0.0.1:" + std::to_string(socket->getPortNumber()) +
                           " (from 127.0.0.1:" + std::to_string(socket->getPortNumber()) +
                           "), send_rc=-1/70000 (error " + std::to_string(EMSGSIZE) +
                           ", num_successes=3) - MTU -1";
    EXPECT_EQ(std::vector<std::string>{expected}, zvtest::socketLogger()->lines(LOG_LEVEL_INFO));
    socket->destroy();
}

struct Delivery
{
    ZvEventLoop* loop = nullptr;
    std::atomic<int> count{0};
    std::atomic<bool> offLoopThread{false};
    std::atomic<bool> orderBroken{false};
    NetworkSocketUdp* expectedSocket = nullptr;
    unsigned short expectedPort = 0;
};

void onDatagram(NetworkSocketUdp* socket, const IpAddress* from, unsigned short fromPort,
                const unsigned char* data, unsigned int length, void* user)
{
    Delivery* d = static_cast<Delivery*>(user);
    if (!zv_event_loop_is_loop_thread(d->loop))
        d->offLoopThread = true;
    int index = d->count.load();
    int sequence = 0;
    if (length != 1200 || socket != d->expectedSocket || fromPort != d->expectedPort ||
        !ipAddressIsLoopback(from))
        d->orderBroken = true;
    else
        memcpy(&sequence, data, sizeof sequence);
    if (sequence != index)
        d->orderBroken = true;
    d->count = index + 1;
}

TEST_F(NetworkSocketTest, UdpDeliversOnTheRunLoopThreadInOrder)
{
    AppleRunLoop runLoop;
    runLoop.start();
    IpAddress address = loopback();
    NetworkSocketUdp* sender = NetworkSocket::createUdp(0, &address);
    NetworkSocketUdp* receiver = NetworkSocket::createUdp(0, &address);
    Delivery d;
    d.loop = runLoop.getCFRunLoop();
    d.expectedSocket = receiver;
    d.expectedPort = sender->getPortNumber();
    EXPECT_TRUE(receiver->socketIsClosed());
    receiver->setAppleSocketCallback(onDatagram, &d, &runLoop);
    EXPECT_TRUE(receiver->callbackDefined());
    EXPECT_FALSE(receiver->socketIsClosed());

    // In batches the receive buffer holds, each drained before the next.
    const int total = 2000;
    unsigned char datagram[1200] = {};
    for (int i = 0; i < total; i++) {
        memcpy(datagram, &i, sizeof i);
        ASSERT_EQ(1200, sender->sendTo(datagram, sizeof datagram, &address,
                                       receiver->getPortNumber(), 0));
        if (i % 50 == 49) {
            ASSERT_TRUE(zvtest::eventually([&] { return d.count == i + 1; })) << d.count;
        }
    }
    EXPECT_FALSE(d.offLoopThread);
    EXPECT_FALSE(d.orderBroken);

    // Delivery off: the descriptor stays open and the datagram waits for a plain read.
    receiver->setAppleSocketCallback(nullptr, nullptr, nullptr);
    EXPECT_FALSE(receiver->callbackDefined());
    EXPECT_TRUE(receiver->socketIsClosed());
    ASSERT_EQ(3, sender->sendTo(datagram, 3, &address, receiver->getPortNumber(), 0));
    unsigned char buffer[16];
    EXPECT_EQ(3, receiver->receive(buffer, sizeof buffer));
    EXPECT_EQ(total, d.count);

    sender->destroy();
    receiver->destroy();
    runLoop.stop();
}

void destroyOnFirst(NetworkSocketUdp* socket, const IpAddress*, unsigned short,
                    const unsigned char*, unsigned int, void* user)
{
    socket->destroy();
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
}

TEST_F(NetworkSocketTest, UdpSocketMayBeDestroyedFromItsOwnCallback)
{
    AppleRunLoop runLoop;
    runLoop.start();
    IpAddress address = loopback();
    NetworkSocketUdp* sender = NetworkSocket::createUdp(0, &address);
    NetworkSocketUdp* receiver = NetworkSocket::createUdp(0, &address);
    std::atomic<int> calls{0};
    unsigned char datagram[8] = {};
    // Several queued before delivery starts: the delivery loop must stop once the socket is
    // gone. The socket belongs to the loop thread from the moment delivery is on.
    for (int i = 0; i < 5; i++)
        sender->sendTo(datagram, sizeof datagram, &address, receiver->getPortNumber(), 0);
    receiver->setAppleSocketCallback(destroyOnFirst, &calls, &runLoop);
    EXPECT_TRUE(zvtest::eventually([&] { return calls == 1; }));
    zv_sleep(20);
    EXPECT_EQ(1, calls);
    sender->destroy();
    runLoop.stop();
}

TEST_F(NetworkSocketTest, UdpCloseAfterSendingLosesNothing)
{
    IpAddress address = loopback();
    NetworkSocketUdp* receiver = NetworkSocket::createUdp(0, &address);
    ASSERT_TRUE(receiver->setReceiveBufferSize(1 << 20));
    NetworkSocketUdp* sender = NetworkSocket::createUdp(0, &address);
    unsigned char datagram[1200] = {};
    for (int i = 0; i < 100; i++) {
        datagram[0] = (unsigned char)i;
        ASSERT_EQ(1200, sender->sendTo(datagram, sizeof datagram, &address,
                                       receiver->getPortNumber(), 0));
    }
    sender->destroy();
    unsigned char buffer[2048];
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(1200, receiver->receive(buffer, sizeof buffer));
        EXPECT_EQ((unsigned char)i, buffer[0]);
    }
    receiver->destroy();
}

TEST_F(NetworkSocketTest, UdpPairOnEphemeralPortsIsEvenThenOdd)
{
    IpAddress address = loopback();
    for (int i = 0; i < 8; i++) {
        NetworkSocketUdp* first = nullptr;
        NetworkSocketUdp* second = nullptr;
        ASSERT_TRUE(NetworkSocket::createUdpPair(&first, &second, &address));
        EXPECT_EQ(0, first->getPortNumber() % 2);
        EXPECT_EQ(first->getPortNumber() + 1, second->getPortNumber());
        first->destroy();
        second->destroy();
    }
}

// Pairs drawn from a range until it is used up: their first ports in order.
std::vector<unsigned> drainRange(unsigned low, unsigned high, std::vector<NetworkSocketUdp*>* keep)
{
    IpAddress address = loopback();
    NetworkSocket::configureUdpPairTrackedRange(low, high, false);
    std::vector<unsigned> firsts;
    NetworkSocketUdp* first = nullptr;
    NetworkSocketUdp* second = nullptr;
    while (NetworkSocket::createUdpPairTracked(&first, &second, &address)) {
        EXPECT_EQ(first->getPortNumber() + 1, second->getPortNumber());
        firsts.push_back(first->getPortNumber());
        keep->push_back(first);
        keep->push_back(second);
    }
    return firsts;
}

void destroyAll(std::vector<NetworkSocketUdp*>* sockets)
{
    for (NetworkSocketUdp* socket : *sockets)
        socket->destroy();
    sockets->clear();
}

TEST_F(NetworkSocketTest, TrackedPairsComeFromTheConfiguredRange)
{
    // Above the kernel's ephemeral range, so that nothing else is handed these ports.
    struct Case
    {
        unsigned low, high;
        std::vector<unsigned> firsts;
    };
    const Case cases[] = {
        {61000, 61005, {61000, 61002, 61004}},
        {61000, 61004, {61000, 61002}}, // a candidate equal to the highest port is refused
        {61001, 61006, {61002, 61004}}, // an odd start rounds up
        {61010, 61010, {}},
        {61020, 61021, {61020}},
    };
    for (const Case& c : cases) {
        std::vector<NetworkSocketUdp*> sockets;
        EXPECT_EQ(c.firsts, drainRange(c.low, c.high, &sockets)) << c.low << "-" << c.high;
        destroyAll(&sockets);
    }
}

TEST_F(NetworkSocketTest, TrackedPortsAreReleasedOnDestroyAndBlockedPortsSkipped)
{
    std::vector<NetworkSocketUdp*> sockets;
    ASSERT_EQ((std::vector<unsigned>{61100, 61102}), drainRange(61100, 61104, &sockets));

    // Destroying the first pair gives its ports back: the next round reuses only them.
    sockets[0]->destroy();
    sockets[1]->destroy();
    sockets.erase(sockets.begin(), sockets.begin() + 2);
    std::vector<NetworkSocketUdp*> again;
    EXPECT_EQ(std::vector<unsigned>{61100}, drainRange(61100, 61104, &again));
    destroyAll(&again);
    destroyAll(&sockets);
    EXPECT_FALSE(NetworkSocketReleaseTrackedUdpPortNumber(61100));
    EXPECT_FALSE(NetworkSocketReleaseTrackedUdpPortNumber(70000));

    // A port held by someone else makes its pair fail; both stay marked and are skipped later.
    IpAddress address = loopback();
    NetworkSocketUdp* squatter = NetworkSocket::createUdp(61203, &address);
    ASSERT_NE(nullptr, squatter);
    std::vector<unsigned> firsts;
    auto output = zvtest::capture([&] { firsts = drainRange(61200, 61206, &sockets); });
    EXPECT_EQ((std::vector<unsigned>{61200, 61204}), firsts);
    EXPECT_EQ("bind() failed for UDP 127.0.0.1:61203\n", output.out);
    destroyAll(&sockets);
    squatter->destroy();
    output = zvtest::capture([&] { firsts = drainRange(61200, 61206, &sockets); });
    EXPECT_EQ((std::vector<unsigned>{61200, 61204}), firsts);
    destroyAll(&sockets);
    EXPECT_TRUE(NetworkSocketReleaseTrackedUdpPortNumber(61202));
    EXPECT_TRUE(NetworkSocketReleaseTrackedUdpPortNumber(61203));
}

TEST_F(NetworkSocketTest, TrackedRangeWrapsToItsLowEnd)
{
    IpAddress address = loopback();
    NetworkSocket::configureUdpPairTrackedRange(61300, 61306, false);
    std::vector<unsigned> firsts;
    for (int i = 0; i < 5; i++) {
        NetworkSocketUdp* first = nullptr;
        NetworkSocketUdp* second = nullptr;
        ASSERT_TRUE(NetworkSocket::createUdpPairTracked(&first, &second, &address));
        firsts.push_back(first->getPortNumber());
        first->destroy();
        second->destroy();
    }
    EXPECT_EQ((std::vector<unsigned>{61300, 61302, 61304, 61300, 61302}), firsts);

    // A random start stays on an even port inside the range.
    for (int i = 0; i < 20; i++) {
        NetworkSocket::configureUdpPairTrackedRange(61400, 61420, true);
        NetworkSocketUdp* first = nullptr;
        NetworkSocketUdp* second = nullptr;
        ASSERT_TRUE(NetworkSocket::createUdpPairTracked(&first, &second, &address));
        EXPECT_EQ(0, first->getPortNumber() % 2);
        EXPECT_GE(first->getPortNumber(), 61400);
        EXPECT_LT(first->getPortNumber(), 61420);
        first->destroy();
        second->destroy();
    }
    NetworkSocket::configureUdpPairTrackedRange(NETWORK_SOCKET_TRACKED_PORT_LOW_DEFAULT,
                                                NETWORK_SOCKET_TRACKED_PORT_HIGH_DEFAULT, false);
}

TEST_F(NetworkSocketTest, TcpReceiveTimeoutReportsATemporaryError)
{
    NetworkSocketTcp *listener = nullptr, *client = nullptr, *server = nullptr;
    ASSERT_TRUE(connectedPair(&listener, &client, &server));
    ASSERT_TRUE(server->setReceiveTimeout(50));
    unsigned char buffer[16];
    EXPECT_EQ(-1, server->receive(buffer, sizeof buffer));
    EXPECT_TRUE(NetworkSocket::lastErrorTemporary());
    EXPECT_EQ(0, server->setIPV4dscp(46));
    EXPECT_EQ(-1, server->getReceiveBufferSize()); // stream sockets keep the interface default
    client->destroy();
    server->destroy();
    listener->destroy();
}

} // namespace
