// The packet-pair estimator: the pair report, samples and their median, the result interval,
// probe size lists, bad datagrams and the fixed estimator.
#include "common/network_bandwidth/network_bandwidth.h"

#include "common/memory_allocator/memory_allocator_provider_basic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct BandwidthPeer
{
    std::vector<std::vector<uint8_t>> sent;
    std::vector<unsigned long long> results;
    static void send(void* user, void const* data, unsigned long length)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        static_cast<BandwidthPeer*>(user)->sent.emplace_back(p, p + length);
    }
    static void result(void* user, unsigned long long estimate, unsigned long long, int)
    {
        static_cast<BandwidthPeer*>(user)->results.push_back(estimate);
    }
};

std::vector<uint8_t> pairReport(uint32_t gapUs, uint64_t estimate, uint32_t length)
{
    std::vector<uint8_t> r(17);
    r[0] = 2;
    std::memcpy(&r[1], &gapUs, 4); // the wire is little-endian, as is this machine
    std::memcpy(&r[5], &estimate, 8);
    std::memcpy(&r[13], &length, 4);
    return r;
}

} // namespace

TEST(BandwidthPacketPairTest, PairReportsSamplesAndMedian)
{
    BandwidthPeer peer;
    BandwidthCalc* calc = bandwidth_init(BandwidthPeer::send, &peer, false, BandwidthPeer::result,
                                         30, BANDWIDTH_ALGO_PACKET_PAIR);
    ASSERT_NE(nullptr, calc);

    // A pair arriving 250 us apart gives a report of that gap and the second probe's length.
    std::vector<uint8_t> probe(1000, 0xaa);
    probe[0] = 1;
    bandwidth_packet_in(calc, probe.data(), probe.size(), 5000); // second without first: ignored
    probe[0] = 0;
    bandwidth_packet_in(calc, probe.data(), probe.size(), 10000);
    probe[0] = 1;
    bandwidth_packet_in(calc, probe.data(), probe.size(), 10250);
    ASSERT_EQ(1u, peer.sent.size());
    EXPECT_EQ(pairReport(250, 0, 1000), peer.sent[0]);

    // Reports about our probes: samples of length x 8,000,000 / gap.
    const uint32_t gaps[] = {1000, 2000, 500, 4000, 800, 8000};
    unsigned long long estimate = 0, peerEstimate = 0;
    int maxLength = 0;
    for (int i = 0; i < 4; i++) {
        std::vector<uint8_t> r = pairReport(gaps[i], 777, 1000);
        bandwidth_packet_in(calc, r.data(), r.size(), 0);
    }
    EXPECT_FALSE(bandwidth_estimate(calc, &estimate, &peerEstimate, &maxLength));
    EXPECT_EQ(777u, peerEstimate);
    EXPECT_EQ(1000, maxLength);
    EXPECT_TRUE(peer.results.empty());
    std::vector<uint8_t> fifth = pairReport(gaps[4], 777, 1000);
    bandwidth_packet_in(calc, fifth.data(), fifth.size() - 1, 0); // short: ignored
    bandwidth_packet_in(calc, fifth.data(), fifth.size(), 0);
    // Samples 8M, 4M, 16M, 2M, 10M: the median is 8M.
    ASSERT_EQ(1u, peer.results.size());
    EXPECT_EQ(8000000u, peer.results[0]);
    // The sixth lands within the 30 s interval: dropped, though the estimate moves on.
    std::vector<uint8_t> sixth = pairReport(gaps[5], 777, 1000);
    bandwidth_packet_in(calc, sixth.data(), sixth.size(), 0);
    EXPECT_EQ(1u, peer.results.size());
    EXPECT_TRUE(bandwidth_estimate(calc, &estimate, &peerEstimate, &maxLength));
    EXPECT_EQ(8000000u, estimate) << "upper median of six";
    // A gap of 0 reads as the cap.
    for (int i = 0; i < 10; i++) {
        std::vector<uint8_t> r = pairReport(0, 1, 1420);
        bandwidth_packet_in(calc, r.data(), r.size(), 0);
    }
    EXPECT_TRUE(bandwidth_estimate(calc, &estimate, &peerEstimate, &maxLength));
    EXPECT_EQ(104857600u, estimate);
    EXPECT_EQ(1420, maxLength);
    EXPECT_EQ(16u, calc->reportsReceived()) << "every whole report, none of the short one";

    testing::internal::CaptureStdout();
    const uint8_t bad[4] = {3, 0, 0, 0};
    bandwidth_packet_in(calc, bad, sizeof bad, 0);
    EXPECT_EQ("packet pair: bad header byte 3\n", testing::internal::GetCapturedStdout());
    bandwidth_destroy(calc);
}

TEST(BandwidthPacketPairTest, ProbeSizeLists)
{
    struct Case
    {
        const char* title;
        bool extended;
        uint32_t reportedLength; // 0: none reported
        std::vector<size_t> sizes;
    } cases[] = {
        {"plain", false, 0, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}},
        {"extended, nothing known", true, 0, {800, 1420, 1110, 955, 1265, 1000, 1000, 1000}},
        {"extended after 1420", true, 1420, {800, 1000, 1420, 1420, 1420, 1420, 1420, 1420}},
        {"extended after 1200", true, 1200, {800, 1000, 1200, 1201, 1212, 1212, 1212, 1212}},
    };
    for (const Case& c : cases) {
        BandwidthPeer peer;
        BandwidthCalc* calc = bandwidth_init(BandwidthPeer::send, &peer, c.extended, nullptr, 30,
                                             BANDWIDTH_ALGO_PACKET_PAIR_2);
        if (c.reportedLength) {
            std::vector<uint8_t> r = pairReport(1000, 0, c.reportedLength);
            bandwidth_packet_in(calc, r.data(), r.size(), 0);
        }
        // A whole run, then the same run a pair at a time.
        bandwidth_run(calc);
        ASSERT_EQ(8u, calc->pairsPerRun());
        for (unsigned i = 0; i < calc->pairsPerRun(); i++)
            calc->sendPair(i);
        ASSERT_EQ(32u, peer.sent.size()) << c.title;
        for (size_t i = 0; i < 16; i++) {
            const std::vector<uint8_t>& first = peer.sent[2 * i];
            const std::vector<uint8_t>& second = peer.sent[2 * i + 1];
            EXPECT_EQ(c.sizes[i % 8], first.size()) << c.title << " pair " << i;
            EXPECT_EQ(first.size(), second.size());
            EXPECT_EQ(0, first[0]);
            EXPECT_EQ(1, second[0]);
        }
        bandwidth_destroy(calc);
    }
}

TEST(BandwidthPacketPairTest, FixedEstimatorAllocatorAndUnknownAlgorithm)
{
    MemoryAllocatorProvider::initialise();
    static MemoryAllocatorProviderBasic* allocator = MemoryAllocatorProviderBasic::Create(16);
    MemoryAllocatorProviderStats before, after;
    ASSERT_TRUE(allocator->getStats(&before, nullptr));
    BandwidthPeer peer;
    BandwidthCalc* calc = bandwidth_init(allocator, BandwidthPeer::send, &peer, false, nullptr, 30,
                                         BANDWIDTH_ALGO_CONSTANT);
    ASSERT_NE(nullptr, calc);
    unsigned long long estimate = 0, peerEstimate = 0;
    int maxLength = 0;
    EXPECT_TRUE(bandwidth_estimate(calc, &estimate, &peerEstimate, &maxLength));
    EXPECT_EQ(0x100000u, estimate);
    EXPECT_EQ(0x100000u, peerEstimate);
    EXPECT_EQ(1420, maxLength);
    const uint8_t probe[4] = {0, 1, 2, 3};
    bandwidth_packet_in(calc, probe, sizeof probe, 0); // a peer's datagram is ignored
    bandwidth_run(calc);
    EXPECT_TRUE(peer.sent.empty());
    bandwidth_destroy(calc);
    ASSERT_TRUE(allocator->getStats(&after, nullptr));
    EXPECT_EQ(before.dynamicAllocations.count + 1, after.dynamicAllocations.count);
    EXPECT_EQ(before.dynamicReleases.count + 1, after.dynamicReleases.count);

    EXPECT_EQ(nullptr, bandwidth_init(BandwidthPeer::send, &peer, false, nullptr, 30,
                                      static_cast<BandwidthAlgo>(3)));
    bandwidth_destroy(nullptr);
}
