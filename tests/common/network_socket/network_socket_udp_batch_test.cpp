// test-labels: threads
// Batched UDP: datagrams of mixed sizes sent in batches and drained many at a time on the
// run-loop thread arrive whole and in order; a datagram too large to send is reported like a
// single send and does not stop the rest of its batch; the impairment wrapper still judges
// every datagram of a batch.
#include "common/network_socket/network_socket_udp_debug.h"
#include "common/run_loop/apple_run_loop.h"
#include "platform/event_loop/zv_event_loop.h"
#include "tests/common/network_socket/socket_fixture.h"

#include <algorithm>
#include <atomic>
#include <errno.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zvtest::loopback;

// Largest UDP payload over IPv4, and one byte more (which no IPv4 datagram can carry).
const unsigned kLargest = 65507;
const unsigned kTooLarge = kLargest + 1;

unsigned char patternByte(unsigned index, unsigned offset)
{
    return (unsigned char)(index * 31 + offset * 7 + (offset >> 8));
}

void fill(std::vector<unsigned char>* data, unsigned index)
{
    for (unsigned offset = 0; offset < data->size(); offset++)
        (*data)[offset] = patternByte(index, offset);
}

// What the loop thread saw, checked against the datagrams expected in order.
struct Arrivals
{
    ZvEventLoop* loop = nullptr;
    std::vector<unsigned> expectedIndex; // the sent datagrams that should arrive, in order
    std::vector<unsigned> expectedLength;
    std::atomic<unsigned> count{0};
    std::atomic<bool> offLoopThread{false};
    std::string firstFault; // written by the loop thread only, read after it is done
};

void onArrival(NetworkSocketUdp*, const IpAddress*, unsigned short, const unsigned char* data,
               unsigned int length, void* user)
{
    Arrivals* a = static_cast<Arrivals*>(user);
    if (!zv_event_loop_is_loop_thread(a->loop))
        a->offLoopThread = true;
    unsigned n = a->count.load();
    if (a->firstFault.empty()) {
        if (n >= a->expectedIndex.size()) {
            a->firstFault = "unexpected datagram " + std::to_string(n);
        } else if (length != a->expectedLength[n]) {
            a->firstFault = "datagram " + std::to_string(n) + " has " + std::to_string(length) +
                            " bytes, expected " + std::to_string(a->expectedLength[n]);
        } else {
            for (unsigned offset = 0; offset < length; offset++)
                if (data[offset] != patternByte(a->expectedIndex[n], offset)) {
                    a->firstFault = "datagram " + std::to_string(n) + " differs at byte " +
                                    std::to_string(offset);
                    break;
                }
        }
    }
    a->count = n + 1;
}

class UdpBatchTest : public ::testing::Test
{
protected:
    void SetUp() override { zvtest::socketLogger()->clear(); }
};

TEST_F(UdpBatchTest, MixedSizesArriveWholeAndInOrderThroughTheBatchedPaths)
{
    AppleRunLoop runLoop;
    runLoop.start();
    IpAddress address = loopback();
    NetworkSocketUdp* sender = NetworkSocket::createUdp(0, &address);
    NetworkSocketUdp* receiver = NetworkSocket::createUdp(0, &address);
    ASSERT_TRUE(sender && receiver);
    receiver->setReceiveBufferSize(4 << 20);
    // Each batch is kept to a quarter of what the system granted, counting generously for the
    // kernel's own overhead per datagram, so that loopback never has to drop one.
    const unsigned budget = unsigned(receiver->getReceiveBufferSize()) / 4;
    ASSERT_GE(budget, kLargest + 2048);

    const unsigned sizes[] = {0, 1, 1200, kLargest};
    const unsigned total = 1000;
    const unsigned tooLargeAt = 517; // one datagram the system must refuse
    std::vector<std::vector<unsigned char>> datagrams(total);
    Arrivals a;
    a.loop = runLoop.getCFRunLoop();
    for (unsigned i = 0; i < total; i++) {
        datagrams[i].resize(i == tooLargeAt ? kTooLarge : sizes[i % 4]);
        fill(&datagrams[i], i);
        if (i != tooLargeAt) {
            a.expectedIndex.push_back(i);
            a.expectedLength.push_back(unsigned(datagrams[i].size()));
        }
    }
    receiver->setAppleSocketCallback(onArrival, &a, &runLoop);

    unsigned short port = receiver->getPortNumber();
    unsigned expected = 0;
    unsigned next = 0;
    unsigned whole = 0;
    std::vector<int> results(total, 0);
    while (next < total) {
        std::vector<NetworkSocketUdpDatagram> batch;
        unsigned bytes = 0;
        while (next + batch.size() < total && batch.size() < 40) {
            unsigned length = unsigned(datagrams[next + batch.size()].size());
            if (!batch.empty() && bytes + length + 2048 > budget)
                break;
            batch.push_back({datagrams[next + batch.size()].data(), length, 0});
            bytes += length + 2048;
        }
        whole += sender->sendBatchTo(batch.data(), unsigned(batch.size()), &address, port, 0);
        for (unsigned i = 0; i < batch.size(); i++) {
            results[next + i] = batch[i].result;
            if (next + i != tooLargeAt)
                expected++;
        }
        next += unsigned(batch.size());
        ASSERT_TRUE(zvtest::eventually([&] { return a.count.load() >= expected; }))
            << a.count.load() << " of " << expected;
    }
    EXPECT_EQ(total - 1, whole);
    for (unsigned i = 0; i < total; i++)
        EXPECT_EQ(i == tooLargeAt ? -1 : int(datagrams[i].size()), results[i]) << i;
    EXPECT_EQ(total - 1, a.count.load());
    EXPECT_EQ("", a.firstFault);
    EXPECT_FALSE(a.offLoopThread);

    // The refused datagram is logged as a single send would be, with the sends before it.
    std::vector<std::string> lines = zvtest::socketLogger()->lines(LOG_LEVEL_INFO);
    ASSERT_EQ(1u, lines.size());
    std::string portText = std::to_string(port);
    std::string fromText = std::to_string(sender->getPortNumber());
    EXPECT_EQ("UDP send to 127.0.0.1:" + portText + " (from 127.0.0.1:" + fromText +
                  "), send_rc=-1/" + std::to_string(kTooLarge) + " (error " +
                  std::to_string(EMSGSIZE) + ", num_successes=" + std::to_string(tooLargeAt) +
                  ") - MTU -1",
              lines[0]);

    receiver->destroy();
    sender->destroy();
    runLoop.stop();
}

TEST_F(UdpBatchTest, ABatchReadsBackInOrderWithoutDelivery)
{
    IpAddress address = loopback(IpAddress::IP_ADDRESS_V6);
    NetworkSocketUdp* sender = NetworkSocket::createUdp(0, &address);
    NetworkSocketUdp* receiver = NetworkSocket::createUdp(0, &address);
    ASSERT_TRUE(sender && receiver);
    // More than one system call's worth, so the batch is split.
    const unsigned count = 150;
    std::vector<std::vector<unsigned char>> datagrams(count);
    std::vector<NetworkSocketUdpDatagram> batch(count);
    for (unsigned i = 0; i < count; i++) {
        datagrams[i].resize(i % 3 == 0 ? 0 : 1 + i * 7);
        fill(&datagrams[i], i);
        batch[i] = {datagrams[i].data(), unsigned(datagrams[i].size()), -2};
    }
    EXPECT_EQ(count,
              sender->sendBatchTo(batch.data(), count, &address, receiver->getPortNumber(), 0));
    std::vector<unsigned char> buffer(2048);
    for (unsigned i = 0; i < count; i++) {
        EXPECT_EQ(int(datagrams[i].size()), batch[i].result);
        IpAddress from;
        unsigned short fromPort = 0;
        int got = receiver->receiveFrom(buffer.data(), unsigned(buffer.size()), &from, &fromPort);
        ASSERT_EQ(int(datagrams[i].size()), got) << i;
        EXPECT_TRUE(std::equal(datagrams[i].begin(), datagrams[i].end(), buffer.begin())) << i;
        if (got > 0) {
            EXPECT_EQ(sender->getPortNumber(), fromPort);
        }
    }
    EXPECT_TRUE(zvtest::socketLogger()->lines(LOG_LEVEL_INFO).empty());
    sender->destroy();
    receiver->destroy();
}

TEST_F(UdpBatchTest, TheImpairmentWrapperJudgesEachDatagramOfABatch)
{
    IpAddress address = loopback();
    NetworkSocketUdpDebug* sender =
        NetworkSocket::createUdpDebug(NetworkSocket::createUdp(0, &address));
    NetworkSocketUdp* receiver = NetworkSocket::createUdp(0, &address);
    ASSERT_TRUE(sender && receiver);
    sender->txDropBurst(2);
    sender->configureTxMtu(100);
    unsigned char small[10] = {1, 2, 3};
    unsigned char big[200] = {};
    NetworkSocketUdpDatagram batch[] = {
        {small, sizeof small, -2},
        {small, sizeof small, -2},
        {small, sizeof small, -2},
        {big, sizeof big, -2},
        {small, 4, -2},
    };
    // The wrapper reports a dropped datagram as a send of nothing.
    EXPECT_EQ(2u, sender->sendBatchTo(batch, 5, &address, receiver->getPortNumber(), 0));
    const int results[] = {0, 0, 10, 0, 4};
    for (unsigned i = 0; i < 5; i++)
        EXPECT_EQ(results[i], batch[i].result) << i;
    unsigned char buffer[64];
    EXPECT_EQ(10, receiver->receive(buffer, sizeof buffer));
    EXPECT_EQ(4, receiver->receive(buffer, sizeof buffer));
    sender->destroy();
    receiver->destroy();
}

} // namespace
