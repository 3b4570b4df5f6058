// The receive-side bandwidth estimate of a receiver fed by a paced sender that stamps the
// absolute send time: through a real 2 Mbit/s token-bucket bottleneck (tc tbf on the loopback
// device of a test network namespace) a 3 Mbit/s stream drives the estimate below 2.2 Mbit/s,
// and on a clean path a 1.2 Mbit/s stream's estimate reaches its rate and stays there. The
// simulated media clock follows the kernel's receive times, so arrival times are real.
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_rx.h"
#include "tests/support/test_netns.h"
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const int kSendTimeElement = 2;

media_environment* env()
{
    zv_media_environment_init(-1);
    return zv_media_get_default_media_environment();
}

long estimateOf(rtp_rx* rx)
{
    char text[4096];
    std::istringstream in(std::string(text, rtp_rx_get_report(rx, text, sizeof text, false)));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("WebrtcBandwidthEstimate ", 0) == 0) {
            return std::stol(line.substr(24));
        }
    }
    return -1;
}

// 1200-byte RTP packets paced at bits_per_second, each with the 3-byte absolute send time.
void sendPaced(int fd, sockaddr_in to, double bits_per_second, std::atomic<bool>* stop)
{
    const int size = 1200;
    const auto gap = std::chrono::nanoseconds(int64_t(size * 8 * 1e9 / bits_per_second));
    std::vector<uint8_t> b(size, 0x42);
    b[0] = 0x90;
    b[1] = 96;
    b[8] = 0x0B;
    b[9] = 0xE5;
    const uint8_t ext[] = {0xBE, 0xDE, 0, 1, (kSendTimeElement << 4) | 2, 0, 0, 0};
    std::copy(ext, ext + sizeof ext, b.begin() + 12);
    auto start = Clock::now();
    auto next = start;
    for (unsigned seq = 0; !stop->load(); ++seq) {
        std::this_thread::sleep_until(next);
        uint64_t us =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        uint32_t send_time = uint32_t(us * 262144 / 1000000) & 0xFFFFFF;
        uint32_t ts = uint32_t(us * 9 / 100);
        b[2] = uint8_t(seq >> 8);
        b[3] = uint8_t(seq);
        for (int i = 0; i < 4; ++i) {
            b[4 + i] = uint8_t(ts >> (24 - 8 * i));
        }
        b[17] = uint8_t(send_time >> 16);
        b[18] = uint8_t(send_time >> 8);
        b[19] = uint8_t(send_time);
        ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        next += gap;
    }
}

struct Outcome
{
    std::vector<long> estimates; // every 250 ms
};

// Runs a paced stream into a receiver for the given time, with the estimate sampled every
// 250 ms. Sockets are made in the current network namespace of the calling thread.
Outcome runStream(double bits_per_second, std::chrono::milliseconds duration)
{
    int rx_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int tx_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int buffer = 1 << 22, on = 1;
    ::setsockopt(rx_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    ::setsockopt(rx_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(rx_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(rx_fd, reinterpret_cast<sockaddr*>(&addr), &length);

    rtp_rx* rx = rtp_rx_create(env(), "bottleneck rx");
    rtp_rx_set_valid_payload_type(rx, 96, RTP_RX_NO_PAYLOAD_TYPE, 90000, true, 0);
    rtp_rx_absolute_sender_time_enable(rx, true, kSendTimeElement);

    std::atomic<bool> stop(false);
    std::thread sender(sendPaced, tx_fd, addr, bits_per_second, &stop);
    Outcome outcome;
    auto start = Clock::now();
    timespec wall_start;
    ::clock_gettime(CLOCK_REALTIME, &wall_start);
    // The media clock follows the kernel's receive time of each datagram, not the time this loop
    // got round to reading it: on a loaded machine the loop reads late and in bursts, which the
    // estimate would take for queueing on the path.
    int64_t followed_us = 0;
    auto follow = [&](int64_t us) {
        if (us > followed_us) {
            media_clock_asynchronous_mode_advance(env()->clock,
                                                  (unsigned long long)(us - followed_us));
            followed_us = us;
        }
    };
    auto next_sample = start + std::chrono::milliseconds(250);
    uint8_t datagram[2048];
    char control[256];
    while (Clock::now() - start < duration) {
        pollfd ready = {rx_fd, POLLIN, 0};
        ::poll(&ready, 1, 2);
        for (;;) {
            iovec io = {datagram, sizeof datagram};
            msghdr msg = {};
            msg.msg_iov = &io;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            ssize_t n = ::recvmsg(rx_fd, &msg, MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts;
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    follow((ts.tv_sec - wall_start.tv_sec) * 1000000LL +
                           (ts.tv_nsec - wall_start.tv_nsec) / 1000);
                }
            }
            rtp_packet* pkt = rtp_packet_create_copy(env()->rtp, datagram, int(n), "paced", true);
            rtp_rx_receive(rx, pkt);
            rtp_packet_destroy(pkt);
        }
        auto now = Clock::now();
        follow(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count());
        rtp_packet* out[64];
        while (int got = rtp_rx_get_packets(rx, out, 64)) {
            for (int i = 0; i < got; ++i) {
                rtp_packet_destroy(out[i]);
            }
        }
        if (now >= next_sample) {
            outcome.estimates.push_back(estimateOf(rx));
            next_sample += std::chrono::milliseconds(250);
        }
    }
    stop = true;
    sender.join();
    rtp_rx_destroy(rx);
    ::close(rx_fd);
    ::close(tx_fd);
    return outcome;
}

TEST(ReceiveBandwidthEstimate, ATwoMegabitBottleneckPullsAThreeMegabitStreamsEstimateDown)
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
    bool shaped = ns.tc("qdisc add dev lo root tbf rate 2mbit burst 6kb latency 150ms");
    Outcome o;
    if (shaped) {
        o = runStream(3e6, std::chrono::milliseconds(5000));
    }
    ASSERT_TRUE(ns.leave());
    ASSERT_TRUE(shaped) << "tbf qdisc";
    ASSERT_GE(o.estimates.size(), 18u);
    long last = o.estimates.back();
    EXPECT_GT(last, 1000000) << "following the link, not resting on the floor";
    EXPECT_LT(last, 2200000) << "within 5 s";
}

TEST(ReceiveBandwidthEstimate, ACleanPathLetsTheEstimateReachTheStreamRateAndStay)
{
    Outcome o = runStream(1.2e6, std::chrono::milliseconds(8000));
    size_t reached = 0;
    while (reached < o.estimates.size() && o.estimates[reached] < 1200000) {
        ++reached;
    }
    ASSERT_LT(reached, o.estimates.size()) << "never reached 1.2 Mbit/s";
    EXPECT_LE(reached, 60u) << "within 15 s";
    for (size_t i = reached; i < o.estimates.size(); ++i) {
        EXPECT_GE(o.estimates[i], 1200000) << "at " << (i + 1) * 250 << " ms";
    }
}

} // namespace
