// Real bottlenecks in a test network namespace (a token bucket on its loopback): a sender whose
// rate follows the down-speeding target, driven by the receiver reports of an RTCP session on
// the far side, backs off below the bucket's rate and probes upwards once the rate is raised;
// packet pairs measure the bucket's rate, and an unshaped path reaches the estimator's cap.
#include "common/network_bandwidth/network_bandwidth.h"
#include "common/zv_ntp/zv_ntp.h"
#include "media/media_downspeeding/media_downspeeding.h"
#include "media/rtcp/rtcp.h"
#include "tests/media/rtcp/rtcp_udp.h"
#include "tests/support/test_netns.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const uint32_t STREAM_SSRC = 0x51525354;
const size_t STREAM_PACKET = 1000;
using BottleneckClock = std::chrono::steady_clock;

// The sending side: feeds every receiver report block about its stream to the down-speeding.
class DownspeedingSender : public Rtcp::EventHandler
{
public:
    explicit DownspeedingSender(unsigned initial) { m_ds.initialise(initial, 1420); }
    void receiverReportReceived(unsigned long, const Rtcp::ReceiverReport* report) override
    {
        uint64_t now = rtcpTestNowUs() / 1000;
        unsigned elapsed = m_lastReport ? unsigned(now - m_lastReport) : 0;
        m_lastReport = now;
        MediaDownspeeding::Result result;
        target =
            m_ds.update(&result, elapsed, report, sendBitrate.load(), 0, 0, report->roundTripTime);
    }
    std::atomic<unsigned> target{0};
    std::atomic<unsigned> sendBitrate{0};

private:
    MediaDownspeeding m_ds;
    uint64_t m_lastReport = 0;
};

// The receiving side's statistics of the stream, turned into one decoder report a second.
struct StreamCounter
{
    void packet(const uint8_t* p, size_t length)
    {
        if (length < 12) {
            return;
        }
        std::lock_guard<std::mutex> hold(lock);
        uint16_t sequence = uint16_t(p[2] << 8 | p[3]);
        if (!started) {
            highest = sequence;
            reported = sequence;
            started = true;
        } else if (int16_t(sequence - uint16_t(highest)) > 0) {
            highest += uint16_t(sequence - uint16_t(highest));
        }
        received++;
    }
    Rtcp::DecoderReport take()
    {
        std::lock_guard<std::mutex> hold(lock);
        uint32_t expected = highest - reported;
        Rtcp::DecoderReport r = {
            STREAM_SSRC, expected > received ? expected - received : 0, received, highest, 0, 0};
        reported = highest;
        received = 0;
        return r;
    }
    std::mutex lock;
    bool started = false;
    uint32_t highest = 0;
    uint32_t reported = 0;
    uint32_t received = 0;
};

} // namespace

TEST(RtcpBottleneck, DownspeedingFollowsATokenBucket)
{
    if (!zvtest::haveProgram("tc")) {
        GTEST_SKIP() << "tc is not installed";
    }
    zvtest::TestNetns ns;
    if (!ns.ok()) {
        GTEST_SKIP() << "network namespaces are not available here";
    }
    ASSERT_TRUE(ns.ip("link set lo up"));
    ASSERT_TRUE(ns.enter());
    bool shaped = ns.tc("qdisc add dev lo root tbf rate 1500kbit burst 4kb latency 100ms");

    std::vector<unsigned> targets;
    unsigned lowest = 0;
    bool raised = false;
    if (shaped) {
        RtcpUdpEndpoint media, senderRtcp, receiverMedia, receiverRtcp;
        senderRtcp.setPeer(receiverRtcp.port());
        receiverRtcp.setPeer(senderRtcp.port());
        DownspeedingSender sending(3000000);
        sending.target = 3000000;
        Rtcp::RtcpSession senderSession(&senderRtcp, &sending);
        senderSession.setSsrc(0, STREAM_SSRC);
        Rtcp::RtcpSession::EncoderState* encoder = senderSession.addEncoder(1, 0);
        Rtcp::EventHandler quiet;
        Rtcp::RtcpSession receiverSession(&receiverRtcp, &quiet);
        receiverSession.setSsrc(0, 0x61626364);
        Rtcp::RtcpSession::DecoderState* decoder = receiverSession.addDecoder(2, 0);
        std::mutex senderLock, receiverLock;
        StreamCounter counter;
        receiverMedia.start(
            [&](const uint8_t* p, size_t n, unsigned long long) { counter.packet(p, n); });
        senderRtcp.start([&](const uint8_t* p, size_t n, unsigned long long t) {
            std::lock_guard<std::mutex> hold(senderLock);
            senderSession.handleRtcpMessage(p, n, t);
        });
        receiverRtcp.start([&](const uint8_t* p, size_t n, unsigned long long t) {
            std::lock_guard<std::mutex> hold(receiverLock);
            receiverSession.handleRtcpMessage(p, n, t);
        });

        uint8_t packet[STREAM_PACKET] = {0x80, 96};
        for (int i = 0; i < 4; i++) {
            packet[8 + i] = uint8_t(STREAM_SSRC >> (24 - 8 * i));
        }
        uint16_t sequence = 0;
        double budget = 0;
        uint32_t secondPackets = 0;
        auto start = BottleneckClock::now();
        auto last = start;
        auto nextSecond = start + std::chrono::seconds(1);
        auto end = start + std::chrono::seconds(30);
        while (BottleneckClock::now() < end) {
            auto now = BottleneckClock::now();
            budget += std::chrono::duration<double>(now - last).count() * sending.target / 8;
            budget = std::min(budget, 4.0 * STREAM_PACKET);
            last = now;
            while (budget >= STREAM_PACKET) {
                packet[2] = uint8_t(sequence >> 8), packet[3] = uint8_t(sequence);
                media.sendTo(receiverMedia.port(), packet, sizeof packet);
                sequence++;
                secondPackets++;
                budget -= STREAM_PACKET;
            }
            if (now >= nextSecond) {
                nextSecond += std::chrono::seconds(1);
                sending.sendBitrate = secondPackets * STREAM_PACKET * 8;
                uint64_t ntp = zv_ntp_time_now();
                Rtcp::SenderReport sr = {STREAM_SSRC,   uint32_t(ntp >> 32),
                                         uint32_t(ntp), 0,
                                         secondPackets, uint32_t(secondPackets * STREAM_PACKET)};
                secondPackets = 0;
                {
                    std::lock_guard<std::mutex> hold(senderLock);
                    senderSession.addSenderReport(encoder, &sr);
                }
                Rtcp::DecoderReport r = counter.take();
                {
                    std::lock_guard<std::mutex> hold(receiverLock);
                    receiverSession.addDecoderReport(decoder, &r);
                    receiverSession.sendReports(true);
                }
                unsigned target = sending.target;
                targets.push_back(target);
                if (!raised && target < 1500000) {
                    // The bottleneck widens: the target must find its way up again.
                    raised =
                        ns.tc("qdisc change dev lo root tbf rate 4mbit burst 8kb latency 100ms");
                    lowest = target;
                }
                lowest = raised ? std::min(lowest, target) : lowest;
                if (raised && target > lowest) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        receiverMedia.stop();
        senderRtcp.stop();
        receiverRtcp.stop();
    }
    ASSERT_TRUE(ns.leave());
    ASSERT_TRUE(shaped) << "tbf qdisc";
    std::string history;
    for (unsigned t : targets) {
        history += std::to_string(t) + " ";
    }
    ASSERT_TRUE(raised) << "the target never fell below 1.5 Mbit/s: " << history;
    EXPECT_GT(targets.back(), lowest) << "no probing upwards: " << history;
}

namespace {

// Two estimators probing each other through the namespace's loopback; the median of the first.
unsigned long long packetPairEstimate()
{
    RtcpUdpEndpoint a, b;
    a.setPeer(b.port());
    b.setPeer(a.port());
    auto send = [](void* user, void const* data, unsigned long length) {
        static_cast<RtcpUdpEndpoint*>(user)->sendMessage(static_cast<const unsigned char*>(data),
                                                         length);
    };
    BandwidthCalc* ca = bandwidth_init(send, &a, false, nullptr, 30, BANDWIDTH_ALGO_PACKET_PAIR);
    BandwidthCalc* cb = bandwidth_init(send, &b, false, nullptr, 30, BANDWIDTH_ALGO_PACKET_PAIR);
    a.start([&](const uint8_t* p, size_t n, unsigned long long t) {
        bandwidth_packet_in(ca, p, n, t);
    });
    b.start([&](const uint8_t* p, size_t n, unsigned long long t) {
        bandwidth_packet_in(cb, p, n, t);
    });
    bandwidth_run(ca);
    unsigned long long estimate = 0, peer = 0;
    int length = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!bandwidth_estimate(ca, &estimate, &peer, &length) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the last reports
    a.stop();
    b.stop();
    bandwidth_estimate(ca, &estimate, &peer, &length);
    bandwidth_destroy(ca);
    bandwidth_destroy(cb);
    return estimate;
}

} // namespace

TEST(RtcpBottleneck, PacketPairsMeasureTheTokenBucket)
{
    if (!zvtest::haveProgram("tc")) {
        GTEST_SKIP() << "tc is not installed";
    }
    zvtest::TestNetns ns;
    if (!ns.ok()) {
        GTEST_SKIP() << "network namespaces are not available here";
    }
    ASSERT_TRUE(ns.ip("link set lo up"));
    ASSERT_TRUE(ns.enter());
    unsigned long long unshaped = packetPairEstimate();
    // A bucket of one probe (1000 bytes and 42 of headers): the second probe of each pair
    // waits for its own tokens.
    bool shaped = ns.tc("qdisc add dev lo root tbf rate 2mbit burst 1100 latency 50ms");
    unsigned long long measured = shaped ? packetPairEstimate() : 0;
    ASSERT_TRUE(ns.leave());
    ASSERT_TRUE(shaped) << "tbf qdisc";
    EXPECT_EQ(104857600u, unshaped);
    EXPECT_GT(measured, 1500000u);
    EXPECT_LT(measured, 2500000u);
}
