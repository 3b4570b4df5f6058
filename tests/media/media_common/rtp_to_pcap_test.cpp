// pcap capture read back by tshark: the INVITE and its SDP, RTP decoded through it on both
// ports, good IPv4 checksums; and the file's life on a simulated clock.
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_to_pcap.h"
#include "tests/support/test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> pcapFiles(const std::string& dir)
{
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".pcap") == 0) {
                files.push_back(dir + "/" + name);
            }
        }
        closedir(d);
    }
    return files;
}

void send(uint16_t seq, bool video, bool marker = false)
{
    const uint8_t payload[20] = {0x65, 1, 2, 3};
    rtp_packet* pkt = rtp_packet_create(nullptr, video ? 100 : 0, marker, seq, seq * 3000u,
                                        video ? 0xB0B0 : 0xA0A0, payload, sizeof(payload));
    if (video) {
        pkt->flags |= RTP_PACKET_IS_VIDEO;
    }
    rtp_to_pcap_write_rtp_packet(pkt);
    rtp_packet_destroy(pkt);
}

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), p)) {
            out += buffer;
        }
        pclose(p);
    }
    return out;
}

class RtpToPcap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_clock = media_clock_create(zv_media_get_default_block_allocator(), 2000, -1);
        rtp_to_pcap_set_clock(m_clock);
    }
    void TearDown() override
    {
        rtp_to_pcap_write_enable(false);
        rtp_to_pcap_set_clock(nullptr);
    }
    void advanceMs(unsigned ms) { media_clock_asynchronous_mode_advance(m_clock, 1000ull * ms); }

    zvtest::TempDir m_dir;
    media_clock* m_clock = nullptr;
};

TEST_F(RtpToPcap, TsharkReadsTheCapture)
{
    if (!zvtest::haveProgram("tshark")) {
        GTEST_SKIP() << "tshark is not installed";
    }
    rtp_to_pcap_set_filename(m_dir.file("cap").c_str());
    rtp_to_pcap_write_enable(true);
    testing::internal::CaptureStdout();
    send(1, false); // before any video: not captured, no file
    EXPECT_TRUE(pcapFiles(m_dir.path()).empty());
    for (uint16_t i = 0; i < 3; ++i) {
        send(static_cast<uint16_t>(200 + i), true, i == 2);
        advanceMs(10);
        send(static_cast<uint16_t>(2 + i), false, i == 0);
        advanceMs(10);
    }
    advanceMs(1501);
    send(9, false); // more than 1.5 s without video: the file closes, this packet is left out
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("## Recording to file " + m_dir.file("cap_")));
    EXPECT_NE(std::string::npos, out.find("rtp_to_pcap: close file"));
    std::vector<std::string> files = pcapFiles(m_dir.path());
    ASSERT_EQ(1u, files.size());

    std::string fields =
        run("tshark -r " + files[0] +
            " -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -d udp.port==800,sip"
            " -T fields -E separator=';' -e frame.time_relative -e udp.dstport -e "
            "ip.checksum.status -e udp.checksum.status"
            " -e rtp.p_type -e rtp.seq -e rtp.marker -e sip.Method -e sdp.media"
            " -e _ws.col.Protocol 2>/dev/null");
    std::vector<std::string> lines;
    for (size_t at = 0; at < fields.size();) {
        size_t end = fields.find('\n', at);
        lines.push_back(fields.substr(at, end - at));
        at = end == std::string::npos ? fields.size() : end + 1;
    }
    ASSERT_EQ(7u, lines.size()) << fields;
    EXPECT_EQ("0.000000000;800;1;3;;;;INVITE;audio 1002 RTP/AVP 98,video 1000 RTP/AVP 96;SIP/SDP",
              lines[0]);
    // Relative times, ports, good IPv4 checksums, no UDP checksum (status 3, not present), payload
    // types, sequence numbers, markers and the decoders the SDP chose.
    const char* expected[] = {
        "0.000000000;1000;1;3;96;200;0;;;H.264", "0.010000000;1002;1;3;98;2;1;;;OPUS",
        "0.020000000;1000;1;3;96;201;0;;;H.264", "0.030000000;1002;1;3;98;3;0;;;OPUS",
        "0.040000000;1000;1;3;96;202;1;;;H.264", "0.050000000;1002;1;3;98;4;0;;;OPUS"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(expected[i], lines[1 + i]);
    }
}

TEST_F(RtpToPcap, TimedCloseAfterTwoAndAHalfSeconds)
{
    rtp_to_pcap_set_filename(m_dir.file("timed").c_str());
    rtp_to_pcap_write_enable(true);
    testing::internal::CaptureStdout();
    send(1, true);
    advanceMs(2000);
    rtp_to_pcap_close_check();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, out.find("timed close"));
    testing::internal::CaptureStdout();
    advanceMs(501);
    rtp_to_pcap_close_check();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("rtp_to_pcap: timed close"));
    // Disabled capture writes nothing and opens nothing.
    rtp_to_pcap_write_enable(false);
    rtp_to_pcap_set_filename(m_dir.file("off").c_str());
    send(2, true);
    EXPECT_EQ(1u, pcapFiles(m_dir.path()).size());
    EXPECT_FALSE(debug_rtp_write_pcap);
}

} // namespace
