// The instance's services on bare instance records: CPU usage, load management, transmit
// pacing and the keepalive monitor, all on the simulated clock.
#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/misc/simple_network_emulator.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_pacing.h"
#include "tests/media/media_framework/mf_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace mftest;

namespace {

// utime + stime of this process from /proc/self/stat, in seconds.
double proc_cpu_seconds()
{
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void report_window(mf_load_management* load, int reports, int overloaded, unsigned overload)
{
    for (int i = 0; i < reports; i++) {
        mf_load_management_video_encoder_report_load(load, i < overloaded ? overload : 0);
    }
    advance_ms(5100);
    mf_load_management_get_throttle(load, true);
}

} // namespace

TEST(MfCpuUsage, SecondPollAgreesWithTheKernelsAccountOfABurningThread)
{
    mf_cpu_usage usage;
    mf_cpu_usage_init(&usage);
    mf_cpu_usage_poll(&usage);
    EXPECT_EQ(0.0f, mf_get_process_cpu_usage(&usage)); // the first poll sets no usage
    double before = proc_cpu_seconds();
    auto start = std::chrono::steady_clock::now();
    std::atomic<bool> stop{false};
    std::thread burner([&] {
        volatile unsigned x = 0;
        while (!stop) {
            x = x + 1;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    stop = true;
    burner.join();
    mf_cpu_usage_poll(&usage);
    double after = proc_cpu_seconds();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double n = usage.cpu_info.logical_processors;
    double measured = double(mf_get_process_cpu_usage(&usage)) * n * wall;
    EXPECT_NEAR(after - before, measured, 0.05 * (after - before) + 0.011);
    EXPECT_FLOAT_EQ(mf_get_total_cpu(&usage), mf_get_available_cpu(&usage));
}

TEST(MfCpuUsage, FilteredLowFollowsDropsAtOnceAndRecoveriesSlowly)
{
    struct Case
    {
        float filtered, available, expected;
    } cases[] = {{8000, 4000, 6000}, {6000, 8000, 6040}, {4000, 4000, 4000}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(c.expected, mf_cpu_filter_low(c.filtered, c.available));
    }
}

TEST(MfLoadManagement, ThrottleLevelFromEncoderOverloadWindows)
{
    use_simulated_clock();
    mf_global_context_t* mf = bare_instance();
    mf_load_management* load = &mf->load_management;
    struct Case
    {
        const char* title;
        uint32_t start_level;
        int overloaded;
        unsigned overload;
        uint32_t level_after_two_windows;
    } cases[] = {
        {"6 of 10 overloaded raises the level", 0, 6, 11, 1},
        {"an overload of exactly 10 is not overloaded", 0, 6, 10, 0},
        {"level 6 stays under load", 6, 10, 50, 6},
        {"half overloaded holds", 2, 5, 11, 2},
    };
    for (const Case& c : cases) {
        mf_load_management_init(load, &mf->environment);
        load->throttle_level = c.start_level;
        report_window(load, 10, c.overloaded, c.overload);
        report_window(load, 10, c.overloaded, c.overload);
        EXPECT_EQ(c.level_after_two_windows, load->throttle_level.load()) << c.title;
    }
    // Calm windows: five lower the level by one; at 0 nothing changes.
    for (uint32_t start : {3u, 0u}) {
        mf_load_management_init(load, &mf->environment);
        load->throttle_level = start;
        for (int i = 0; i < 5; i++) {
            report_window(load, 10, 0, 0);
        }
        EXPECT_EQ(start > 0 ? start - 1 : 0, load->throttle_level.load());
    }
    // A fixed level is handed out while the report keeps the automatic one.
    load->throttle_level = 2;
    mf_auto_throttle = false;
    mf_fixed_throttle = 5;
    EXPECT_EQ(5u, mf_load_management_get_throttle(load, false));
    char text[64];
    mf_load_management_get_report(load, text, sizeof text);
    EXPECT_STREQ("ThrottleLevel 2\n", text);
    mf_auto_throttle = true;
    EXPECT_EQ(2u, mf_load_management_get_throttle(load, false));
}

TEST(MfTxPacketPacing, ChannelsPrefixBytesAndTheEmulator)
{
    use_simulated_clock();
    clear_recording();
    mf_global_context_t* mf = bare_instance();
    mf_tx_packet_pacing pacing;
    rtp_context* rtp = rtp_init(nullptr, simulated_clock(), "pacing test");
    mf->environment.rtp = rtp;
    mf_tx_packet_pacing_init(&pacing, record_data, 0xBEEF0003, &mf->environment);
    uint8_t payload[88];
    memset(payload, 0x55, sizeof payload);
    rtp_packet* packet = rtp_packet_create(rtp, 96, false, 1, 1000, 0x1234ABCD, payload, 88);
    ASSERT_EQ(100, packet->length);
    const uint8_t prefix[4] = {0x40, 0x01, 0x00, 0x64};
    memcpy(packet->data - 4, prefix, 4);
    packet->used_prefix_bytes = 4;
    packet->flow_id = 77;
    mf_pacing_tx_callback(&pacing, packet);
    ASSERT_EQ(1u, recording().data.size());
    DataLine line = recording().data[0];
    EXPECT_EQ("RTP\nSsrc 1234abcd", line.channel);
    EXPECT_EQ(77u, line.object);
    EXPECT_EQ(0xBEEF0003u, line.instance);
    ASSERT_EQ(104u, line.bytes.size());
    EXPECT_EQ(0, memcmp(prefix, line.bytes.data(), 4));

    EXPECT_EQ(nullptr, mf_tx_packet_pacing_get_network_emulator(&pacing));
    mf_tx_packet_pacing_enable_network_emulator(&pacing, true);
    simple_network_emulator* emulator = mf_tx_packet_pacing_get_network_emulator(&pacing);
    mf_tx_packet_pacing_enable_network_emulator(&pacing, true);
    EXPECT_EQ(emulator, mf_tx_packet_pacing_get_network_emulator(&pacing));
    simple_network_emulator_set_delay(emulator, 30);
    mf_tx_packet_pacing_enable_network_emulator(&pacing, false);
    mf_tx_packet_pacing_enable_network_emulator(&pacing, true);
    EXPECT_EQ(emulator, mf_tx_packet_pacing_get_network_emulator(&pacing));
    EXPECT_EQ(30, emulator->delay); // settings survive switching off and on
    mf_pacing_tx_callback(&pacing, packet);
    ASSERT_EQ(2u, recording().data.size());
    EXPECT_EQ("RTP", recording().data[1].channel);
    EXPECT_EQ(77u, recording().data[1].object);
    EXPECT_EQ(104u, recording().data[1].bytes.size());
    rtp_packet_destroy(packet);
}

TEST(MfMonitor, StuckWorkersAreReportedOncePerTimeOut)
{
    use_simulated_clock();
    mf_global_context_t* mf = bare_instance();
    mf_worker_t* worker = &mf->workers[0];
    struct Case
    {
        unsigned stuck_seconds;
        uint32_t reports;
    } cases[] = {{4, 0}, {8, 1}, {30, 5}};
    for (const Case& c : cases) {
        media_keepalive_poke(&worker->keepalive);
        uint32_t reports = 0;
        for (unsigned t = 2; t <= c.stuck_seconds; t += 2) {
            advance_ms(2000);
            uint32_t before = worker->consecutive_failures;
            mf_monitor_check_workers(mf);
            reports += worker->consecutive_failures - before;
        }
        EXPECT_EQ(c.reports, reports) << "stuck " << c.stuck_seconds << " s";
        EXPECT_EQ(c.reports, worker->consecutive_failures);
        media_keepalive_poke(&worker->keepalive);
        mf_monitor_check_workers(mf); // "now ok" resets the count
        EXPECT_EQ(0u, worker->consecutive_failures);
    }
}

TEST(MfMonitorDeathTest, TheExitLimitStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            dup2(2, 1); // the media assertion prints on standard output
            use_simulated_clock();
            mf_global_context_t* mf = bare_instance();
            mf_set_sequential_keepalive_failures_before_exit(2);
            media_keepalive_poke(&mf->workers[0].keepalive);
            for (int i = 0; i < 10; i++) {
                advance_ms(2000);
                mf_monitor_check_workers(mf);
            }
        },
        "exiting due to 2 sequential keepalive check failures in thread 0");
}

TEST(MfTxPacketPacing, AVideoBurstLeavesSpreadAtThePacingRate)
{
    use_simulated_clock();
    clear_recording();
    mf_global_context_t* mf = bare_instance();
    rtp_context* rtp = rtp_init(nullptr, simulated_clock(), "burst test");
    mf->environment.rtp = rtp;
    mf_tx_packet_pacing_init(&mf->tx_pacing, record_data, 0xBEEF0004, &mf->environment);
    rtp_pacing_init_index(rtp, 5);
    uint8_t payload[988];
    memset(payload, 0x11, sizeof payload);
    const int kPackets = 10;
    for (int i = 0; i < kPackets; i++) {
        rtp_packet* packet = rtp_packet_create(rtp, 96, i == kPackets - 1, unsigned(i), 9000,
                                               0xCAFE, payload, int(sizeof payload));
        packet->flags |= RTP_PACKET_IS_VIDEO;
        packet->pacing_stream_id = 5;
        packet->pacing_bandwidth = 1000; // kbit/s: 1000 bytes take 8 ms, paced at 80 %
        mf_dispatch_rtp(mf, 33, packet);
        rtp_packet_destroy(packet);
    }
    std::vector<unsigned> arrivals;
    for (unsigned ms = 0; ms < 200 && arrivals.size() < size_t(kPackets); ms++) {
        mf_tx_packet_pacing_run(&mf->tx_pacing);
        while (arrivals.size() < recording().data.size()) {
            arrivals.push_back(ms);
        }
        advance_ms(1);
    }
    ASSERT_EQ(size_t(kPackets), arrivals.size());
    for (const DataLine& line : recording().data) {
        EXPECT_EQ("RTP\nSsrc cafe", line.channel);
        EXPECT_EQ(33u, line.object);
    }
    // 1000 bytes at 80 % of the line time of 1 Mbit/s: 6.4 ms apart, within a wheel bucket.
    unsigned spread = arrivals.back() - arrivals.front();
    EXPECT_GE(spread, 50u);
    EXPECT_LE(spread, 70u);
    for (size_t i = 1; i < arrivals.size(); i++) {
        EXPECT_GE(arrivals[i] - arrivals[i - 1], 4u) << "packet " << i;
    }
}
