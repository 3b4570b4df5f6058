// The down-speeding controller fed scripted report windows: evaluation thresholds, back-off,
// heavy loss, probing steps, the packet-size output, the round-trip roof and the cap.
#include "media/media_downspeeding/media_downspeeding.h"

#include "media/rtcp/rtcp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds one stream's reports: each step adds packets and losses since the last report.
struct DownspeedingFeed
{
    explicit DownspeedingFeed(unsigned initial, unsigned packetSize = 1420)
    {
        ds.initialise(initial, packetSize);
        report.extendedHighestSequence = 1000;
        ds.update(&result, 0, &report, 0, 0, 0, 50); // baseline
    }
    unsigned step(unsigned packets, int lost, unsigned sendBitrate, unsigned rtt = 50,
                  unsigned cap = 0, unsigned elapsed = 3000)
    {
        report.extendedHighestSequence += packets;
        report.cumulativeLost += lost;
        return ds.update(&result, elapsed, &report, sendBitrate, cap, 0, rtt);
    }
    std::string debug() const
    {
        char text[128];
        ds.getDebug(text, sizeof text);
        return text;
    }
    MediaDownspeeding ds;
    MediaDownspeeding::Result result = {};
    Rtcp::ReceiverReport report = {};
};

unsigned probeUp(unsigned target, unsigned step)
{
    return (target * 1ull * (256 + ((24 * step + 64) >> 7)) + 128) >> 8;
}

} // namespace

TEST(MediaDownspeedingTable, InitialiseAndWindowThresholds)
{
    testing::internal::CaptureStdout();
    DownspeedingFeed low(20000);
    EXPECT_EQ("MediaDownspeeding: initial bitrate strange 20000?\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ(32000u, low.result.targetBitrate);
    EXPECT_EQ(32000u, low.step(100, 50, 100000)) << "the minimum is 32000 too";

    DownspeedingFeed f(1000000);
    EXPECT_EQ(1420u, f.result.maxPacketSize);
    f.step(39, 2, 900000, 50, 0, 100000);
    EXPECT_EQ(0u, f.debug().find("st 0")) << "39 packets never make a window: " << f.debug();
    f.step(1, 0, 900000, 50, 0, 0);
    EXPECT_EQ(0u, f.debug().find("st 2")) << "40 packets after 2900 ms do: " << f.debug();
    f.step(100, 0, 900000, 50, 0, 2899);
    EXPECT_EQ(0u, f.debug().find("st 2")) << "not before 2900 ms";
}

TEST(MediaDownspeedingTable, BackOffProbingAndPacketSize)
{
    DownspeedingFeed f(1000000);
    struct Expect
    {
        unsigned packets;
        int lost;
        unsigned target;
        unsigned packetSize;
    };
    unsigned t4 = probeUp(720000, 64);
    unsigned t5 = probeUp(t4, 74);
    unsigned t6 = probeUp(t5, 84);
    const Expect steps[] = {
        {100, 10, 720000, 1420},                     // 10 %: 90 % of the start, then 80 % of that
        {100, 0, 720000, 1200},                      // settling; small packets after loss
        {100, 0, 720000, 1200},  {100, 0, t4, 1200}, // first probe: x 268/256
        {100, 0, t5, 1200},      {100, 0, t6, 1420}, // five clean windows: normal packets again
    };
    for (const Expect& e : steps) {
        EXPECT_EQ(e.target, f.step(e.packets, e.lost, 2000000)) << f.debug();
        EXPECT_EQ(e.target, f.result.pacingBitrate);
        EXPECT_EQ(e.packetSize, f.result.maxPacketSize) << f.debug();
    }
    // An encoder that uses little of its target is not pushed further.
    EXPECT_EQ(t6, f.step(100, 0, 100000));
}

TEST(MediaDownspeedingTable, HeavyLossRoofCapAndNegativeLoss)
{
    struct Case
    {
        const char* title;
        unsigned initial;
        int lost; // of 100 packets
        unsigned rtt;
        unsigned cap;
        unsigned target;
    } cases[] = {
        {"heavy loss from 1,000,000", 1000000, 20, 50, 0, 500000},
        {"heavy loss from 400,000", 400000, 20, 50, 0, 300000},
        {"RTT 500 cuts the roof to 80 % of the target", 1000000, 10, 500, 0, 576000},
        {"the roof stays at 250,000 or more", 300000, 0, 500, 0, 250000},
        {"a cap below the minimum wins", 1000000, 0, 50, 20000, 20000},
        {"fewer losses than the baseline is no loss", 1000000, -50, 50, 0, 1000000},
    };
    for (const Case& c : cases) {
        DownspeedingFeed f(c.initial);
        EXPECT_EQ(c.target, f.step(100, c.lost, 2000000, c.rtt, c.cap)) << c.title;
    }
    DownspeedingFeed f(1000000);
    f.step(100, 20, 2000000);
    EXPECT_EQ(375000u, f.step(100, 20, 2000000)) << "3/4 again while the loss stays";
    EXPECT_EQ(0u, f.debug().find("st 4"));
    f.step(100, 0, 2000000);
    EXPECT_EQ(0u, f.debug().find("st 3")) << "loss below 15 % goes back to 2, then 3";
    EXPECT_FLOAT_EQ(50.0f, MediaDownspeeding::_256_to_percent(128));
}
