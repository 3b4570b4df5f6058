// The receive-side bandwidth estimate: the glue's floor and clock, and the delay-based
// estimator against simulated links (a 2 Mbit/s bottleneck with a queue, and a clean path).
#include "media/media_common/bandwidth_estimator/webrtc_bandwidth_estimator.h"

#include "media/media_common/zv_media_util/zv_media_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>

namespace {

unsigned long long g_fakeUs = 0;

unsigned long long fakeClock()
{
    return g_fakeUs;
}

TEST(BandwidthEstimatorGlue, EstimateHasAFloorAndFollowsReports)
{
    webrtc_bandwidth_estimator* e = webrtc_bandwidth_estimator_create();
    EXPECT_EQ(500000u, get_bandwidth_estimate(e)) << "before any report";
    struct Case
    {
        uint32_t reported, expected;
    };
    for (Case c : {Case{300000, 500000}, Case{1200000, 1200000}, Case{499999, 500000}}) {
        e->observer.onReceiveBitrateChanged({1}, c.reported);
        EXPECT_TRUE(e->observer.m_updated);
        EXPECT_EQ(c.expected, get_bandwidth_estimate(e)) << c.reported;
    }
    webrtc_bandwidth_estimator_destroy(e);
    webrtc_bandwidth_estimator_destroy(nullptr);
}

TEST(BandwidthEstimatorGlue, ClockGivesNtpFromTheMediaUtilityClock)
{
    zv_set_microsecond_clock_fn(fakeClock);
    g_fakeUs = 5500000;
    ZvClock clock;
    uint32_t seconds = 0, fraction = 0;
    clock.currentNtp(seconds, fraction);
    EXPECT_EQ(2208988805u, seconds);
    EXPECT_EQ(1u << 31, fraction);
    EXPECT_EQ(5500 + 2208988800000ll, clock.currentNtpInMilliseconds());
    EXPECT_EQ(5500, clock.timeInMilliseconds());
    EXPECT_EQ(5500000, clock.timeInMicroseconds());
    zv_set_microsecond_clock_fn(nullptr);
}

// A sender pacing fixed-size packets at send_bps through a link of link_bps with a drop-tail
// queue of queue_packets; returns the estimate sampled every 100 ms.
struct Link
{
    double send_bps;
    double link_bps; // 0: no bottleneck
    unsigned queue_packets;
    int jitter_ms; // uniform extra delay on a clean path
};

std::vector<unsigned> simulate(const Link& link, double seconds)
{
    std::srand(11);
    webrtc_bandwidth_estimator* e = webrtc_bandwidth_estimator_create();
    const unsigned size = 1200;
    const double gap_ms = size * 8 * 1000.0 / link.send_bps;
    const double service_ms = link.link_bps > 0 ? size * 8 * 1000.0 / link.link_bps : 0;
    std::deque<double> queue; // departure times of packets in the link
    double busy_until = 0;
    std::vector<unsigned> samples;
    double next_sample = 100;
    unsigned seq = 0;
    for (double t = 0; t < seconds * 1000; t += gap_ms, ++seq) {
        while (!queue.empty() && queue.front() <= t) {
            queue.pop_front();
        }
        double arrival;
        if (link.link_bps > 0) {
            if (queue.size() >= link.queue_packets) {
                continue; // dropped by the bottleneck
            }
            busy_until = std::max(busy_until, t) + service_ms;
            queue.push_back(busy_until);
            arrival = busy_until + 20;
        } else {
            arrival = t + 20 + (link.jitter_ms ? std::rand() % link.jitter_ms : 0);
        }
        unsigned send_time = unsigned(t * 262.144) & 0xFFFFFF;
        bandwidth_estimator_update(e, 0x77, seq * 3000, (unsigned long long)arrival, send_time,
                                   size);
        while (t >= next_sample) {
            samples.push_back(get_bandwidth_estimate(e));
            next_sample += 100;
        }
    }
    webrtc_bandwidth_estimator_destroy(e);
    return samples;
}

TEST(DelayBasedEstimator, ABottleneckDrivesTheEstimateBelowItsRate)
{
    std::vector<unsigned> samples = simulate({3000000, 2000000, 60, 0}, 10);
    ASSERT_GE(samples.size(), 90u);
    unsigned at5s = samples[49];
    EXPECT_LT(at5s, 2200000u);
    EXPECT_GT(at5s, 1200000u) << "following the link, not resting on the floor";
    EXPECT_LT(samples.back(), 2200000u) << "and it stays below";
    EXPECT_GE(*std::min_element(samples.begin(), samples.end()), 500000u);
}

TEST(DelayBasedEstimator, ACleanPathLetsTheEstimateReachTheStreamRateAndStay)
{
    std::vector<unsigned> samples = simulate({1200000, 0, 0, 3}, 30);
    ASSERT_GE(samples.size(), 290u);
    size_t first = 0;
    while (first < samples.size() && samples[first] < 1200000) {
        ++first;
    }
    EXPECT_LE(first, 150u) << "reached within 15 s";
    for (size_t i = first; i < samples.size(); ++i) {
        EXPECT_GE(samples[i], 1200000u) << "at " << i * 100 << " ms";
    }
}

} // namespace
