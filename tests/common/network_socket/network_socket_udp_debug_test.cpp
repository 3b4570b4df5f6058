// test-labels: threads
// The UDP impairment wrapper: the drop decision on a fixed clock, loss statistics over 10,000
// datagrams through a real loopback socket, the transmit delay queue, and impaired delivery on
// a run-loop thread.
#include "common/network_socket/network_socket_udp_debug.h"

#include "common/run_loop/apple_run_loop.h"
#include "common/zv_timer/zv_timer.h"
#include "tests/common/network_socket/socket_fixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using zvtest::loopback;

NetworkSocketUdpDebugOptions noImpairment()
{
    NetworkSocketUdpDebugOptions options;
    memset(&options, 0, sizeof options);
    return options;
}

TEST(UdpDropDecision, BurstAndSizeComeBeforeEverythingElse)
{
    struct Case
    {
        const char* title;
        uint32_t burst;
        uint16_t mtu;
        std::vector<unsigned> lengths;
        std::vector<bool> dropped;
    };
    const Case cases[] = {
        {"no impairment", 0, 0, {1, 1500, 65507}, {false, false, false}},
        {"burst of three", 3, 0, {10, 10, 10, 10, 10}, {true, true, true, false, false}},
        {"size limit", 0, 1200, {1200, 1201, 1199, 4000}, {false, true, false, true}},
        {"burst, then size", 1, 1200, {100, 1300, 100}, {true, true, false}},
    };
    for (const Case& c : cases) {
        NetworkSocketUdpDebugOptions options = noImpairment();
        options.dropBurst = c.burst;
        options.mtu = c.mtu;
        std::vector<bool> dropped;
        for (unsigned length : c.lengths)
            dropped.push_back(network_socket_udp_debug_drop(&options, length, 1000));
        EXPECT_EQ(c.dropped, dropped) << c.title;
    }
}

TEST(UdpDropDecision, PipeRefillsAtItsRateAndHoldsAtMost200Milliseconds)
{
    // 800000 bits per second: 100 bytes a millisecond, at most 20000 bytes of credit.
    NetworkSocketUdpDebugOptions options = noImpairment();
    options.pipeSize = 800000;
    uint64_t now = 1000000;
    EXPECT_FALSE(network_socket_udp_debug_drop(&options, 20000, now)); // full after a long idle
    EXPECT_EQ(0u, options.credit);
    EXPECT_TRUE(network_socket_udp_debug_drop(&options, 1, now));
    EXPECT_TRUE(network_socket_udp_debug_drop(&options, 101, now + 1));
    EXPECT_EQ(100u, options.credit); // a refused datagram takes no credit
    EXPECT_FALSE(network_socket_udp_debug_drop(&options, 200, now + 2));
    EXPECT_TRUE(network_socket_udp_debug_drop(&options, 20001, now + 10000));
    EXPECT_EQ(20000u, options.credit);

    // Offered at twice the rate for ten seconds, the pipe passes its rate plus one bucket.
    options = noImpairment();
    options.pipeSize = 4000000; // 500 bytes a millisecond
    unsigned long passed = 0;
    for (int i = 0; i < 10000; i++)
        if (!network_socket_udp_debug_drop(&options, 1000, now + uint64_t(i)))
            passed += 1000;
    EXPECT_LE(passed, 10000ul * 500 + 100000);
    EXPECT_GE(passed, 10000ul * 500 - 1000);
}

// A plain loopback receiver (the peer, so a bare socket) that is drained without blocking:
// loopback delivery is complete when sendto returns.
class Receiver
{
public:
    Receiver()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int size = 1 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
    }
    ~Receiver() { ::close(m_fd); }
    unsigned short port() const { return m_port; }
    // True when a datagram is waiting, within timeoutMs.
    bool wait(int timeoutMs)
    {
        pollfd p = {m_fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }
    // Every datagram queued now, as its first four bytes.
    std::vector<int> drain()
    {
        std::vector<int> got;
        unsigned char buffer[8192];
        while (::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) >= int(sizeof(int))) {
            int sequence;
            memcpy(&sequence, buffer, sizeof sequence);
            got.push_back(sequence);
        }
        return got;
    }

private:
    int m_fd;
    unsigned short m_port;
};

// Sends `count` numbered datagrams through the wrapper and returns which ones arrived.
std::vector<bool> arrivals(NetworkSocketUdpDebug* wrapper, int count, unsigned length = 100)
{
    IpAddress address = loopback();
    Receiver receiver;
    std::vector<bool> arrived(size_t(count), false);
    std::vector<unsigned char> datagram(length);
    for (int i = 0; i < count; i++) {
        memcpy(datagram.data(), &i, sizeof i);
        EXPECT_GE(wrapper->sendTo(datagram.data(), length, &address, receiver.port(), 0), 0);
        // Drained often: the receiving socket's buffer counts each datagram's kernel overhead
        // too, and a full buffer would lose datagrams that the wrapper let through.
        if (i % 10 == 9)
            for (int sequence : receiver.drain())
                arrived[size_t(sequence)] = true;
    }
    // Loopback delivery may lag behind the sends on a busy machine: the last datagrams are
    // collected until none has come for 50 ms.
    while (receiver.wait(50))
        for (int sequence : receiver.drain())
            arrived[size_t(sequence)] = true;
    return arrived;
}

NetworkSocketUdpDebug* makeWrapper()
{
    zvtest::socketLogger();
    IpAddress address = loopback();
    return NetworkSocket::createUdpDebug(NetworkSocket::createUdp(0, &address));
}

struct LossStatistics
{
    double lossRate;
    double lossAfterPass;
    double lossAfterDrop;
    double meanBurst;
};

LossStatistics measure(const std::vector<bool>& arrived)
{
    unsigned drops = 0, afterPass = 0, droppedAfterPass = 0, afterDrop = 0, droppedAfterDrop = 0;
    unsigned bursts = 0;
    for (size_t i = 0; i < arrived.size(); i++) {
        bool dropped = !arrived[i];
        drops += dropped;
        if (i == 0)
            continue;
        if (arrived[i - 1]) {
            afterPass++;
            droppedAfterPass += dropped;
            bursts += dropped;
        } else {
            afterDrop++;
            droppedAfterDrop += dropped;
        }
    }
    return {double(drops) / arrived.size(), double(droppedAfterPass) / afterPass,
            afterDrop ? double(droppedAfterDrop) / afterDrop : 0.0,
            bursts ? double(drops) / bursts : 0.0};
}

TEST(UdpImpairment, LossStatisticsOverTenThousandDatagrams)
{
    // Two-state loss: stationary rate p / (p + 1 - q) with p the chance after a pass and q
    // after a drop; bursts last 1 / (1 - q) datagrams on average. Limits are about four
    // standard deviations wide for 10,000 datagrams.
    struct Case
    {
        unsigned char afterPass, afterDrop;
        double rate, meanBurst, tolerance;
    };
    const Case cases[] = {
        {0, 0, 0.0, 0.0, 0.0},
        {10, 10, 0.10, 1.11, 0.02},
        {10, 50, 0.10 / 0.60, 2.0, 0.03},
        {100, 100, 1.0, 0.0, 0.0},
    };
    srand(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.afterPass) + "/" + std::to_string(c.afterDrop));
        NetworkSocketUdpDebug* wrapper = makeWrapper();
        wrapper->configureTxDropPercentage(c.afterPass, c.afterDrop);
        LossStatistics s = measure(arrivals(wrapper, 10000));
        EXPECT_NEAR(c.rate, s.lossRate, c.tolerance);
        if (c.rate > 0 && c.rate < 1) {
            EXPECT_NEAR(c.afterPass / 100.0, s.lossAfterPass, 0.03);
            EXPECT_NEAR(c.afterDrop / 100.0, s.lossAfterDrop, 0.06);
            EXPECT_NEAR(c.meanBurst, s.meanBurst, 0.25);
        }
        wrapper->destroy();
    }
}

TEST(UdpImpairment, BurstAndSizeDropsThroughTheSocket)
{
    NetworkSocketUdpDebug* wrapper = makeWrapper();
    wrapper->txDropBurst(3);
    std::vector<bool> arrived = arrivals(wrapper, 6);
    EXPECT_EQ((std::vector<bool>{false, false, false, true, true, true}), arrived);

    wrapper->configureTxMtu(1200);
    EXPECT_EQ(std::vector<bool>{true}, arrivals(wrapper, 1, 1200));
    EXPECT_EQ(std::vector<bool>{false}, arrivals(wrapper, 1, 1201));
    wrapper->destroy();
}

TEST(UdpImpairment, PipeLimitsTheRateOnTheRealClock)
{
    // 8 Mbit/s: 1000 bytes a millisecond, 200000 bytes of credit to start with.
    NetworkSocketUdpDebug* wrapper = makeWrapper();
    wrapper->configureTxPipeSize(8000000);
    uint64_t start = zv_timer_now();
    std::vector<bool> arrived = arrivals(wrapper, 10000, 1000);
    uint64_t elapsed = zv_timer_now() - start;
    unsigned long bytes = 1000ul * std::count(arrived.begin(), arrived.end(), true);
    EXPECT_LE(bytes, 200000 + (elapsed + 1) * 1000);
    EXPECT_GE(bytes, 200000ul);
    wrapper->destroy();
}

TEST(UdpImpairment, DelayedDatagramsLeaveWithALaterSend)
{
    IpAddress address = loopback();
    Receiver receiver;
    NetworkSocketUdpDebug* wrapper = makeWrapper();
    wrapper->configureTxDelay(30);
    auto send = [&](int sequence, unsigned length) {
        std::vector<unsigned char> datagram(length);
        memcpy(datagram.data(), &sequence, sizeof sequence);
        return wrapper->sendTo(datagram.data(), length, &address, receiver.port(), 0);
    };
    EXPECT_EQ(100, send(1, 100));
    EXPECT_EQ(std::vector<int>{}, receiver.drain());
    zv_sleep(35);
    EXPECT_EQ(std::vector<int>{}, receiver.drain()); // no timer drives the queue
    EXPECT_EQ(100, send(2, 100));
    EXPECT_EQ(std::vector<int>{1}, receiver.drain());

    std::string printed;
    auto output = zvtest::capture([&] { EXPECT_EQ(5000, send(3, 5000)); });
    EXPECT_EQ("debug udp socket: data too big for buffer\n", output.out);

    // Back to no delay: what is due goes first, then the new datagram.
    zv_sleep(35);
    wrapper->configureTxDelay(0);
    EXPECT_EQ(100, send(4, 100));
    EXPECT_EQ((std::vector<int>{2, 4}), receiver.drain());

    // Pending datagrams die with the wrapper, and the wrapped socket with it.
    unsigned created = 0, destroyed = 0, createdAfter = 0, destroyedAfter = 0;
    wrapper->configureTxDelay(10);
    EXPECT_EQ(100, send(5, 100));
    NetworkSocket::getStats(&created, &destroyed);
    wrapper->destroy();
    NetworkSocket::getStats(&createdAfter, &destroyedAfter);
    EXPECT_EQ(destroyed + 1, destroyedAfter);
    zv_sleep(15);
    EXPECT_EQ(std::vector<int>{}, receiver.drain());
}

struct Collected
{
    std::atomic<int> count{0};
    std::atomic<bool> wrongSocket{false};
    NetworkSocketUdp* wrapper = nullptr;
};

void collect(NetworkSocketUdp* socket, const IpAddress*, unsigned short, const unsigned char*,
             unsigned int, void* user)
{
    Collected* c = static_cast<Collected*>(user);
    if (socket != c->wrapper)
        c->wrongSocket = true;
    c->count++;
}

TEST(UdpImpairment, ReceiveImpairmentAppliesToBothReadPaths)
{
    AppleRunLoop runLoop;
    runLoop.start();
    IpAddress address = loopback();
    NetworkSocketUdp* sender = NetworkSocket::createUdp(0, &address);
    NetworkSocketUdpDebug* wrapper = makeWrapper();
    unsigned short port = wrapper->getPortNumber();
    unsigned char datagram[1300] = {};

    // Run-loop delivery: the burst and the size limit take theirs, the rest reach the owner
    // with the wrapper as the socket.
    Collected c;
    c.wrapper = wrapper;
    wrapper->rxDropBurst(2);
    wrapper->configureRxMtu(1200);
    wrapper->setAppleSocketCallback(collect, &c, &runLoop);
    for (unsigned length : {100u, 100u, 100u, 1300u, 1200u})
        sender->sendTo(datagram, length, &address, port, 0);
    EXPECT_TRUE(zvtest::eventually([&] { return c.count == 2; }));
    zv_sleep(10);
    EXPECT_EQ(2, c.count);
    EXPECT_FALSE(c.wrongSocket);

    // Plain reads: dropped datagrams are skipped and the next one returned.
    wrapper->setAppleSocketCallback(nullptr, nullptr, nullptr);
    wrapper->rxDropBurst(1);
    for (int sequence : {1, 2}) {
        memcpy(datagram, &sequence, sizeof sequence);
        sender->sendTo(datagram, 100, &address, port, 0);
    }
    unsigned char buffer[2048];
    IpAddress from;
    unsigned short fromPort = 0;
    EXPECT_EQ(100, wrapper->receiveFrom(buffer, sizeof buffer, &from, &fromPort));
    EXPECT_EQ(2, buffer[0]);
    EXPECT_EQ(sender->getPortNumber(), fromPort);

    sender->destroy();
    wrapper->destroy();
    runLoop.stop();
}

} // namespace
