// The receiver fed what ffmpeg sent over RTP on loopback: Opus and H.264 streams come out whole
// and in order with the right clock rates, a restarted sender (new SSRC) takes over after four
// packets, the report matches what the network emulator did to a stream, and a capture of the
// received video opens in tshark. ffmpeg's datagrams are recorded first and then played on the
// simulated media clock at the times their RTP timestamps give, so the measured clock rates and
// jitter are those of the streams and the emulator, not of how busy the machine was.
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/misc/simple_network_emulator.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_rx.h"
#include "media/media_common/rtp/rtp_to_pcap.h"
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

media_environment* env()
{
    zv_media_environment_init(-1);
    return zv_media_get_default_media_environment();
}

long reportLine(const std::string& text, const std::string& name)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size() + 1, name + " ") == 0) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    return -1;
}

struct Sender
{
    std::vector<std::string> input; // lavfi source and encoder arguments
    unsigned payload_type;
    unsigned ssrc;
};

Sender opus(double seconds, unsigned ssrc)
{
    return {{"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds), "-c:a",
             "libopus", "-b:a", "32k"},
            111,
            ssrc};
}

Sender h264(double seconds, unsigned ssrc)
{
    return {{"-f", "lavfi", "-i",
             "testsrc=size=320x240:rate=30:duration=" + std::to_string(seconds), "-c:v", "libx264",
             "-preset", "ultrafast", "-tune", "zerolatency", "-g", "30", "-threads", "1"},
            96,
            ssrc};
}

// What ffmpeg sent for one stream: its datagrams in the order they arrived.
using Recording = std::vector<std::vector<uint8_t>>;

// Runs ffmpeg against a UDP socket on loopback until it ends and keeps every datagram. Only
// what it sent counts, not when: a loaded machine may pace ffmpeg however it likes.
bool record(const Sender& s, Recording* out)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int size = 1 << 21;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    zvtest::TempDir dir;
    zvtest::ChildProcess ffmpeg;
    // -re keeps the sender at the stream's own pace, which a socket buffer of any size holds.
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-re"};
    argv.insert(argv.end(), s.input.begin(), s.input.end());
    argv.insert(argv.end(), {"-payload_type", std::to_string(s.payload_type), "-ssrc",
                             std::to_string(s.ssrc), "-f", "rtp"});
    argv.push_back("rtp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "?pkt_size=1200");
    out->clear();
    if (!ffmpeg.start(argv, dir.file("ffmpeg.log"))) {
        ::close(fd);
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    uint8_t datagram[2048];
    for (;;) {
        // Datagrams on loopback are queued when ffmpeg's send returns: once it has ended, the
        // socket holds the rest of the stream.
        bool ended = !ffmpeg.running();
        pollfd ready = {fd, POLLIN, 0};
        ::poll(&ready, 1, 10);
        ssize_t n;
        while ((n = ::recv(fd, datagram, sizeof datagram, MSG_DONTWAIT)) > 0) {
            out->emplace_back(datagram, datagram + n);
        }
        if (ended) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "ffmpeg did not finish in 3 minutes\n" << ffmpeg.log();
            break;
        }
    }
    ::close(fd);
    if (out->empty()) {
        ADD_FAILURE() << "nothing arrived from ffmpeg\n" << ffmpeg.log();
        return false;
    }
    // ffmpeg numbers its packets one by one; a gap is a datagram the socket could not hold.
    for (size_t i = 1; i < out->size(); ++i) {
        unsigned previous = unsigned((*out)[i - 1][2] << 8 | (*out)[i - 1][3]);
        unsigned sequence = unsigned((*out)[i][2] << 8 | (*out)[i][3]);
        if (sequence != ((previous + 1) & 0xFFFF)) {
            ADD_FAILURE() << "the recording lost datagrams after sequence number " << previous;
            return false;
        }
    }
    return true;
}

uint32_t rtpTimestamp(const std::vector<uint8_t>& datagram)
{
    return uint32_t(datagram[4]) << 24 | uint32_t(datagram[5]) << 16 | uint32_t(datagram[6]) << 8 |
           datagram[7];
}

// Plays recorded streams on the simulated media clock: each datagram arrives at the time its
// RTP timestamp gives (counted from the stream's first), and every 250 ms of that clock on_tick
// runs. A stream is followed by half a second of quiet.
class Replay
{
public:
    explicit Replay(std::function<void()> on_tick)
        : m_on_tick(std::move(on_tick)), m_next_tick(now() + kTickUs)
    {
    }

    void play(const Recording& stream, unsigned clock_rate,
              const std::function<void(uint8_t*, int)>& on_datagram)
    {
        unsigned long long start = now();
        uint32_t first = rtpTimestamp(stream.front());
        for (std::vector<uint8_t> datagram : stream) {
            auto ticks = int32_t(rtpTimestamp(datagram) - first);
            advanceTo(start + (unsigned long long)std::max(0, ticks) * 1000000u / clock_rate);
            on_datagram(datagram.data(), int(datagram.size()));
        }
        advanceTo(now() + 500000);
    }

private:
    static constexpr unsigned long long kTickUs = 250000;
    static unsigned long long now() { return media_clock_microsecond(env()->clock); }

    // Moves the clock a millisecond at a time, so that timed callbacks (the network emulator's
    // deliveries) run when they are due rather than at the next datagram.
    void advanceTo(unsigned long long when)
    {
        while (now() < when) {
            unsigned long long step = std::min({when, now() + 1000, m_next_tick}) - now();
            media_clock_asynchronous_mode_advance(env()->clock, step);
            if (now() >= m_next_tick) {
                m_on_tick();
                m_next_tick += kTickUs;
            }
        }
    }

    std::function<void()> m_on_tick;
    unsigned long long m_next_tick;
};

class FfmpegPeer : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!zvtest::haveProgram("ffmpeg")) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        m_rx = rtp_rx_create(env(), "ffmpeg rx");
        rtp_rx_set_valid_payload_type(m_rx, 111, RTP_RX_NO_PAYLOAD_TYPE, 48000, false, 0);
        rtp_rx_set_valid_payload_type(m_rx, 96, RTP_RX_NO_PAYLOAD_TYPE, 90000, true, 0);
    }
    void TearDown() override { rtp_rx_destroy(m_rx); }

    int receive(uint8_t* data, int length)
    {
        m_wire.push_back(unsigned(data[2] << 8 | data[3]));
        rtp_packet* pkt = rtp_packet_create_copy(env()->rtp, data, length, "ffmpeg", true);
        int result = rtp_rx_receive(m_rx, pkt);
        rtp_packet_destroy(pkt);
        return result;
    }
    void drain()
    {
        rtp_packet* out[64];
        int n;
        while ((n = rtp_rx_get_packets(m_rx, out, 64)) > 0) {
            for (int i = 0; i < n; ++i) {
                m_out.push_back(out[i]->sequence_number);
                rtp_packet_destroy(out[i]);
            }
        }
    }
    std::string report()
    {
        char text[4096];
        return std::string(text, rtp_rx_get_report(m_rx, text, sizeof text, false));
    }
    std::function<void()> ticker()
    {
        return [this] {
            drain();
            report(); // runs the clock-rate measurement
        };
    }
    rtp_rx* m_rx = nullptr;
    std::vector<unsigned> m_wire;
    std::vector<unsigned> m_out;
};

TEST_F(FfmpegPeer, OpusAndH264StreamsComeOutWholeWithTheirClockRates)
{
    struct Case
    {
        const char* title;
        Sender sender;
        unsigned clock_rate;
        bool capture;
    };
    const Case cases[] = {
        {"Opus", opus(2, 0x0F0F0001), 48000, false},
        {"H.264, captured to pcap", h264(2, 0x0F0F0002), 90000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Recording sent;
        ASSERT_TRUE(record(c.sender, &sent));
        zvtest::TempDir capture_dir;
        if (c.capture) {
            rtp_to_pcap_set_filename(capture_dir.file("received").c_str());
            debug_new_rtp_write_pcap = true;
        }
        rtp_rx_allowed_discontinuity(m_rx);
        m_wire.clear();
        m_out.clear();
        Replay(ticker()).play(sent, c.clock_rate,
                              [this](uint8_t* d, int n) { EXPECT_EQ(0, receive(d, n)); });
        drain();
        EXPECT_GT(m_wire.size(), 40u);
        EXPECT_EQ(m_wire, m_out) << "every packet, in order";
        std::string text = report();
        EXPECT_EQ(long(c.clock_rate), reportLine(text, "RtpTimestampFrequency")) << text;
        EXPECT_NEAR(double(c.clock_rate), double(rtp_rx_get_measured_rtp_clock_rate(m_rx)),
                    c.clock_rate * 0.05);
        EXPECT_EQ(-1, reportLine(text, "PacketsDropped")) << text;
        if (!c.capture) {
            continue;
        }
        debug_new_rtp_write_pcap = false;
        rtp_to_pcap_write_enable(false);
        std::string file;
        if (DIR* d = opendir(capture_dir.path().c_str())) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name.size() > 5 && name.compare(name.size() - 5, 5, ".pcap") == 0) {
                    file = capture_dir.file(name);
                }
            }
            closedir(d);
        }
        ASSERT_FALSE(file.empty()) << "a capture file was written";
        if (!zvtest::haveProgram("tshark")) {
            continue;
        }
        std::string listing = capture_dir.file("listing.txt");
        std::string command =
            "tshark -n -r '" + file + "' -d udp.port==1000,rtp > '" + listing + "' 2>&1";
        EXPECT_EQ(0, std::system(command.c_str())) << zvtest::readFile(listing);
        std::string shown = zvtest::readFile(listing);
        EXPECT_NE(std::string::npos, shown.find("PT=H264")) << shown.substr(0, 2000);
    }
}

TEST_F(FfmpegPeer, ARestartedSenderTakesOverAfterFourPackets)
{
    Recording first, second;
    ASSERT_TRUE(record(opus(1, 0x0A0A0001), &first));
    ASSERT_TRUE(record(opus(1, 0x0B0B0002), &second));
    Replay replay(ticker());
    replay.play(first, 48000, [this](uint8_t* d, int n) { EXPECT_EQ(0, receive(d, n)); });
    drain();
    size_t first_run = m_wire.size();
    std::vector<int> results;
    replay.play(second, 48000, [&](uint8_t* d, int n) { results.push_back(receive(d, n)); });
    drain();
    ASSERT_GT(results.size(), 10u);
    EXPECT_EQ((std::vector<int>{4, 4, 4, 4, 0, 0}),
              std::vector<int>(results.begin(), results.begin() + 6))
        << "three packets do not switch, the fourth does and the stream goes on";
    EXPECT_EQ(m_wire, m_out) << "both runs whole and in order (" << first_run << " + "
                             << results.size() << ")";
    EXPECT_NE(std::string::npos, report().find("Ssrc b0b0002")) << report();
}

TEST_F(FfmpegPeer, TheReportShowsTheLossAndJitterOfTheEmulator)
{
    std::srand(30);
    std::set<unsigned> delivered;
    simple_network_emulator* e = simple_network_emulator_create(
        env(), &delivered,
        [](void* context, unsigned char* p, int length, unsigned char* extra, int) {
            static_cast<std::set<unsigned>*>(context)->insert(unsigned(p[2] << 8 | p[3]));
            rtp_rx* rx = nullptr;
            std::memcpy(&rx, extra, sizeof rx);
            rtp_packet* pkt = rtp_packet_create_copy(env()->rtp, p, length, "emulated", true);
            rtp_rx_receive(rx, pkt);
            rtp_packet_destroy(pkt);
        });
    for (std::vector<const char*> words :
         {std::vector<const char*>{"jitter", "30"}, {"packetloss", "50"}}) {
        ASSERT_TRUE(simple_network_emulator_configure(e, int(words.size()), words.data()));
    }
    Recording sent;
    ASSERT_TRUE(record(opus(5, 0x0C0C0003), &sent));
    simple_network_emulator_enable(e, true);
    Replay(ticker()).play(sent, 48000, [&](uint8_t* d, int n) {
        m_wire.push_back(unsigned(d[2] << 8 | d[3]));
        simple_network_emulator_receive(e, d, n, reinterpret_cast<unsigned char*>(&m_rx),
                                        sizeof m_rx, 0, 0);
    });
    media_clock_asynchronous_mode_advance(env()->clock, 100000);
    drain();
    simple_network_emulator_destroy(e);
    std::string text = report();
    long lost = long(m_wire.size() - delivered.size());
    ASSERT_GT(lost, 5) << "about 5 % of " << m_wire.size();
    long dropped = reportLine(text, "PacketsDropped");
    long late = std::max(0L, reportLine(text, "PacketsDroppedLate"));
    // A position given up before its packet came shows as a drop and as a late packet.
    EXPECT_NEAR(double(lost), double(dropped - late), 2.0) << text;
    // Uniform extra delays in [0, 30) ms differ by 10 ms on average.
    long jitter = reportLine(text, "NetworkJitter");
    EXPECT_GE(jitter, 5) << text;
    EXPECT_LE(jitter, 20) << text;
}

} // namespace
