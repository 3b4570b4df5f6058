// The receiver with ffmpeg as the live sender on loopback: Opus and H.264 streams come out
// whole and in order with the right clock rates, a restarted sender (new SSRC) takes over after
// four packets, the report matches what the network emulator did to a stream, and a capture of
// the received video opens in tshark. The simulated media clock follows real time here, so
// arrival times are real.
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

// A UDP socket on loopback that ffmpeg sends to; datagrams are handed on with the simulated
// media clock moved to the real time of their arrival.
class LiveLink
{
public:
    LiveLink()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int size = 1 << 21;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length);
        m_port = ntohs(addr.sin_port);
        m_last = std::chrono::steady_clock::now();
    }
    ~LiveLink() { ::close(m_fd); }

    // Runs ffmpeg until it ends and a quiet half second follows; each datagram goes to
    // on_datagram, and every 250 ms on_tick runs.
    bool run(const Sender& s, const std::function<void(uint8_t*, int)>& on_datagram,
             const std::function<void()>& on_tick)
    {
        zvtest::TempDir dir;
        zvtest::ChildProcess ffmpeg;
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-re"};
        argv.insert(argv.end(), s.input.begin(), s.input.end());
        for (const char* a : {"-payload_type", "", "-ssrc", "", "-f", "rtp"}) {
            argv.push_back(a);
        }
        argv[argv.size() - 5] = std::to_string(s.payload_type);
        argv[argv.size() - 3] = std::to_string(s.ssrc);
        argv.push_back("rtp://127.0.0.1:" + std::to_string(m_port) + "?pkt_size=1200");
        if (!ffmpeg.start(argv, dir.file("ffmpeg.log"))) {
            return false;
        }
        auto started = std::chrono::steady_clock::now();
        auto quiet_since = started;
        auto next_tick = started;
        bool any = false;
        uint8_t datagram[2048];
        for (;;) {
            pollfd ready = {m_fd, POLLIN, 0};
            ::poll(&ready, 1, 2);
            follow();
            auto now = std::chrono::steady_clock::now();
            ssize_t n;
            while ((n = ::recv(m_fd, datagram, sizeof datagram, MSG_DONTWAIT)) > 0) {
                any = true;
                quiet_since = now;
                on_datagram(datagram, int(n));
            }
            if (now >= next_tick) {
                on_tick();
                next_tick += std::chrono::milliseconds(250);
            }
            bool running = ffmpeg.running();
            if (!running && now - quiet_since > std::chrono::milliseconds(500)) {
                break;
            }
            if (now - started > std::chrono::seconds(60)) {
                ADD_FAILURE() << "ffmpeg did not finish\n" << ffmpeg.log();
                break;
            }
        }
        if (!any) {
            ADD_FAILURE() << "nothing arrived from ffmpeg\n" << ffmpeg.log();
        }
        return any;
    }

private:
    // Moves the simulated clock by the real time passed since the last call.
    void follow()
    {
        auto now = std::chrono::steady_clock::now();
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - m_last).count();
        if (us > 0) {
            media_clock_asynchronous_mode_advance(env()->clock, (unsigned long long)us);
            m_last += std::chrono::microseconds(us);
        }
    }
    int m_fd = -1;
    unsigned short m_port = 0;
    std::chrono::steady_clock::time_point m_last;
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
        zvtest::TempDir capture_dir;
        if (c.capture) {
            rtp_to_pcap_set_filename(capture_dir.file("received").c_str());
            debug_new_rtp_write_pcap = true;
        }
        rtp_rx_allowed_discontinuity(m_rx);
        m_wire.clear();
        m_out.clear();
        LiveLink link;
        ASSERT_TRUE(link.run(
            c.sender, [this](uint8_t* d, int n) { EXPECT_EQ(0, receive(d, n)); }, ticker()));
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
    LiveLink link;
    ASSERT_TRUE(link.run(
        opus(1, 0x0A0A0001), [this](uint8_t* d, int n) { EXPECT_EQ(0, receive(d, n)); }, ticker()));
    drain();
    size_t first_run = m_wire.size();
    std::vector<int> results;
    ASSERT_TRUE(link.run(
        opus(1, 0x0B0B0002), [&](uint8_t* d, int n) { results.push_back(receive(d, n)); },
        ticker()));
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
    simple_network_emulator_enable(e, true);
    LiveLink link;
    ASSERT_TRUE(link.run(
        opus(5, 0x0C0C0003),
        [&](uint8_t* d, int n) {
            m_wire.push_back(unsigned(d[2] << 8 | d[3]));
            simple_network_emulator_receive(e, d, n, reinterpret_cast<unsigned char*>(&m_rx),
                                            sizeof m_rx, 0, 0);
        },
        ticker()));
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
    EXPECT_LE(jitter, 20) << text; // a loaded machine adds its own
}

} // namespace
