// The RTCP session with real peers over loopback UDP: ffmpeg's RTP output sends sender reports
// that reach senderReportReceived, and a GStreamer rtpbin receiving our RTP and sender reports
// answers with receiver reports that carry a round-trip time.
#include "media/rtcp/rtcp.h"

#include "common/zv_ntp/zv_ntp.h"
#include "tests/media/rtcp/rtcp_recorder.h"
#include "tests/media/rtcp/rtcp_udp.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const uint32_t FFMPEG_SSRC = 0x22334455;
const uint32_t OUR_RTP_SSRC = 0x0abc1234;

// Two endpoints on consecutive ports (RTP, then RTCP).
bool pairOfPorts(std::unique_ptr<RtcpUdpEndpoint>* rtp, std::unique_ptr<RtcpUdpEndpoint>* rtcp)
{
    for (int attempt = 0; attempt < 20; attempt++) {
        unsigned short port = zvtest::freeUdpPort() & ~1;
        rtp->reset(new RtcpUdpEndpoint(port));
        rtcp->reset(new RtcpUdpEndpoint(port + 1));
        if ((*rtp)->ok() && (*rtcp)->ok()) {
            return true;
        }
    }
    return false;
}

template <typename Done> bool waitFor(Done done, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

} // namespace

TEST(RtcpLivePeers, FfmpegSenderReportsReachTheHandler)
{
    if (!zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    std::unique_ptr<RtcpUdpEndpoint> rtp, rtcp;
    ASSERT_TRUE(pairOfPorts(&rtp, &rtcp));
    RecordingHandler handler;
    std::mutex lock;
    Rtcp::RtcpSession session(rtcp.get(), &handler);
    Rtcp::RtcpSession::DecoderState* decoder = session.addDecoder(9, 0);
    Rtcp::DecoderReport report = {FFMPEG_SSRC, 0, 0, 0, 0, 0};
    session.addDecoderReport(decoder, &report);
    rtp->start([](const uint8_t*, size_t, unsigned long long) {});
    rtcp->start([&](const uint8_t* bytes, size_t length, unsigned long long arrival) {
        std::lock_guard<std::mutex> hold(lock);
        session.handleRtcpMessage(bytes, length, arrival);
    });

    zvtest::TempDir dir;
    zvtest::ChildProcess ffmpeg;
    // ffmpeg sends a sender report with its first packet and then every 5 s.
    ASSERT_TRUE(ffmpeg.start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi",
                              "-i", "sine=frequency=440:sample_rate=8000:duration=7", "-c:a",
                              "pcm_mulaw", "-ssrc", std::to_string(FFMPEG_SSRC), "-f", "rtp",
                              "rtp://127.0.0.1:" + std::to_string(rtp->port())},
                             dir.file("ffmpeg.log")));
    bool two = waitFor(
        [&] {
            std::lock_guard<std::mutex> hold(handler.mutex);
            return handler.senderReports.size() >= 2;
        },
        // The reports are 5 s of ffmpeg's real-time pacing apart; a loaded machine starts and
        // paces it late, so the deadline only bounds a sender that never reports.
        std::chrono::seconds(120));
    rtcp->stop();
    rtp->stop();
    ASSERT_TRUE(two) << ffmpeg.log();
    const Rtcp::SenderReport& first = handler.senderReports[0];
    const Rtcp::SenderReport& second = handler.senderReports[1];
    EXPECT_EQ(FFMPEG_SSRC, first.ssrc);
    EXPECT_EQ(FFMPEG_SSRC, second.ssrc);
    EXPECT_GT(second.packetCount, first.packetCount);
    EXPECT_GT(second.octetCount, first.octetCount);
    EXPECT_GT(second.rtpTimestamp - first.rtpTimestamp, 8000u * 4) << "about 5 s of 8 kHz audio";
    EXPECT_NE(0u, decoder->lastSr);
}

TEST(RtcpLivePeers, RtpbinReceiverReportsCarryARoundTrip)
{
    if (!zvtest::haveProgram("gst-launch-1.0")) {
        GTEST_SKIP() << "gst-launch-1.0 is not installed";
    }
    std::unique_ptr<RtcpUdpEndpoint> gstRtp, gstRtcp;
    ASSERT_TRUE(pairOfPorts(&gstRtp, &gstRtcp));
    unsigned short rtpPort = gstRtp->port();
    gstRtp.reset(); // free the two ports for GStreamer
    gstRtcp.reset();
    RtcpUdpEndpoint media;   // our RTP
    RtcpUdpEndpoint control; // our RTCP
    ASSERT_TRUE(media.ok() && control.ok());
    control.setPeer(rtpPort + 1);

    RecordingHandler handler;
    std::mutex lock;
    Rtcp::RtcpSession session(&control, &handler);
    session.setSsrc(0, OUR_RTP_SSRC);
    session.setCname(0, "rtcp-test@127.0.0.1");
    Rtcp::RtcpSession::EncoderState* encoder = session.addEncoder(7, 0);
    control.start([&](const uint8_t* bytes, size_t length, unsigned long long arrival) {
        std::lock_guard<std::mutex> hold(lock);
        session.handleRtcpMessage(bytes, length, arrival);
    });

    zvtest::TempDir dir;
    zvtest::ChildProcess gst;
    std::string caps = "application/x-rtp,media=(string)audio,clock-rate=(int)8000,"
                       "encoding-name=(string)PCMU,payload=(int)0";
    ASSERT_TRUE(gst.start({"gst-launch-1.0",
                           "-q",
                           "rtpbin",
                           "name=rb",
                           "udpsrc",
                           "port=" + std::to_string(rtpPort),
                           "caps=" + caps,
                           "!",
                           "rb.recv_rtp_sink_0",
                           "rb.",
                           "!",
                           "rtppcmudepay",
                           "!",
                           "fakesink",
                           "sync=false",
                           "udpsrc",
                           "port=" + std::to_string(rtpPort + 1),
                           "!",
                           "rb.recv_rtcp_sink_0",
                           "rb.send_rtcp_src_0",
                           "!",
                           "udpsink",
                           "host=127.0.0.1",
                           "port=" + std::to_string(control.port()),
                           "sync=false",
                           "async=false"},
                          dir.file("gst.log")));

    // 20 ms PCMU packets, and a sender report about them every 500 ms.
    uint8_t packet[12 + 160];
    std::fill(packet, packet + sizeof packet, 0xff);
    packet[0] = 0x80;
    packet[1] = 0;
    for (int i = 0; i < 4; i++) {
        packet[8 + i] = uint8_t(OUR_RTP_SSRC >> (24 - 8 * i));
    }
    uint16_t sequence = 100;
    uint32_t timestamp = 8000;
    uint32_t sentPackets = 0;
    bool answered = false;
    // Ends once answered; the bound only stops a peer that never answers (GStreamer can take
    // many seconds to start on a loaded machine).
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!answered && std::chrono::steady_clock::now() < end) {
        packet[2] = uint8_t(sequence >> 8), packet[3] = uint8_t(sequence);
        for (int i = 0; i < 4; i++) {
            packet[4 + i] = uint8_t(timestamp >> (24 - 8 * i));
        }
        media.sendTo(rtpPort, packet, sizeof packet);
        sequence++;
        timestamp += 160;
        sentPackets++;
        if (sentPackets % 25 == 0) {
            uint64_t ntp = zv_ntp_time_now();
            Rtcp::SenderReport sr = {
                OUR_RTP_SSRC, uint32_t(ntp >> 32), uint32_t(ntp), timestamp, 25, 25 * 160};
            std::lock_guard<std::mutex> hold(lock);
            session.addSenderReport(encoder, &sr);
        }
        {
            std::lock_guard<std::mutex> hold(handler.mutex);
            for (const Rtcp::ReceiverReport& r : handler.receiverReports) {
                answered = answered || r.roundTripTime >= 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    control.stop();
    ASSERT_TRUE(answered) << handler.take() << gst.log();
    std::lock_guard<std::mutex> hold(handler.mutex);
    const Rtcp::ReceiverReport& last = handler.receiverReports.back();
    EXPECT_EQ(OUR_RTP_SSRC, last.ssrc);
    EXPECT_GT(last.extendedHighestSequence, 100u);
    EXPECT_NE(0u, last.lastSr);
    EXPECT_LT(last.roundTripTime, 1000u);
}
