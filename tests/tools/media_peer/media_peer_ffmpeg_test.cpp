// The media peer's modes with ffmpeg at both plain ends: ffmpeg's Opus tone sent to one peer's
// source port crosses DTLS-SRTP to a second peer, whose sink port an ffmpeg reading an SDP
// description decodes.
#include "tests/support/test_support.h"
#include "tests/tools/media_peer/media_peer_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace MediaPeer;

TEST(MediaPeerFfmpeg, OpusFromFfmpegThroughSourceAndSinkDecodes)
{
    if (!zvtest::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    zvtest::TempDir dir;
    const unsigned short sinkPort = zvtest::freeUdpPort();
    dir.write("sink.sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=sink\nc=IN IP4 127.0.0.1\nt=0 0\n"
                          "m=audio " +
                              std::to_string(sinkPort) + " RTP/AVP 97\na=rtpmap:97 opus/48000/2\n");
    Options a;
    a.mode = MODE_SOURCE;
    a.controlling = true;
    Options b;
    b.mode = MODE_SINK;
    b.setup = SETUP_PASSIVE;
    b.sinkRtpPort = sinkPort;
    b.sinkRtcpPort = uint16_t(sinkPort + 1);
    std::unique_ptr<Peer> peerA, peerB;
    ASSERT_TRUE(mptest::startPair(a, b, &peerA, &peerB));

    // Half a second of decoded audio: 48 kHz, two channels of 16 bits.
    zvtest::ChildProcess receiver;
    ASSERT_TRUE(receiver.start({"ffmpeg", "-nostdin", "-loglevel", "error", "-protocol_whitelist",
                                "file,udp,rtp", "-i", dir.file("sink.sdp"), "-t", "0.5", "-f",
                                "s16le", "-y", dir.file("decoded.raw")},
                               dir.file("receiver.log")));
    ASSERT_TRUE(zvtest::waitUdpBound(sinkPort, receiver)) << receiver.log();
    zvtest::ChildProcess sender;
    ASSERT_TRUE(sender.start({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi",
                              "-i", "sine=frequency=1000:duration=2", "-c:a", "libopus", "-f",
                              "rtp", "rtp://127.0.0.1:" + std::to_string(peerA->sourcePort())},
                             dir.file("sender.log")));
    EXPECT_EQ(0, receiver.waitExit(std::chrono::seconds(20))) << receiver.log();
    sender.stop();

    const std::string decoded = zvtest::readFile(dir.file("decoded.raw"));
    EXPECT_EQ(96000u, decoded.size()) << receiver.log();
    size_t loud = 0;
    for (size_t i = 0; i + 1 < decoded.size(); i += 2) {
        int16_t sample = int16_t(uint8_t(decoded[i]) | uint8_t(decoded[i + 1]) << 8);
        loud += sample > 2000 || sample < -2000; // lavfi's sine peaks near 4096
    }
    EXPECT_GT(loud, decoded.size() / 8) << "the tone is missing";
    EXPECT_GT(peerA->counters().sourced, 20u);
    EXPECT_GT(peerB->counters().sunk, 20u);
    EXPECT_EQ(0u, peerB->counters().unprotectFailures);
}

} // namespace
