// ffmpeg as the far end of a call with one mf_peer: ffmpeg decodes our encoder object's SRTP
// stream described by an SDP, and our decoder object decodes ffmpeg's libx264 RTP stream.
// test-labels: network
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_draw.h"
#include "tests/support/test_support.h"
#include "tests/tools/mf_peer/mf_peer_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace mfpeertest;

namespace {

// 16-byte key and 14-byte salt; the same bytes in base64 for the SDP's crypto line.
const char* const kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d";
const char* const kKeyBase64 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";

const char* const kSendScript = R"(send rtp $RTP_OUT 2
message 0
create video_file clip
handle 1
end
message 0
create video_encoder enc
handle 2
end
message 2
configure h264
payload_type 96
bit_rate 1000000
end
message 2
rtp_configure
ssrc 5eed
end
message 2 $KEY
srtp_configure
ssrc 5eed
profile SRTP_AES_128_CM_SHA1_80
end
message 0
connect
producer_handle 1
consumer_handle 2
end
message 1
input clip_352x288_30.yuv
end
sleep 30000
)";

const char* const kReceiveScript = R"(listen rtp $RTP_IN 3
message 0
create video_decoder dec
handle 3
end
message 0
create video_encoder rec
handle 4
end
message 3
configure h264
payload_type 96
end
message 4
record_input_video received_352x288_30.yuv
end
message 0
connect
producer_handle 3
consumer_handle 4
end
wait_input 60000 done
sleep 500
)";

class MfPeerFfmpeg : public PeerTest
{
};

TEST_F(MfPeerFfmpeg, FfmpegDecodesOurSrtpStream)
{
    const uint16_t port = zvtest::freeUdpPort();
    m_dir.write("stream.sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=mf_peer\nc=IN IP4 127.0.0.1\n"
                              "t=0 0\nm=video " +
                                  std::to_string(port) +
                                  " RTP/SAVP 96\na=rtpmap:96 H264/90000\n"
                                  "a=fmtp:96 packetization-mode=1\n"
                                  "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" +
                                  kKeyBase64 + "\n");
    zvtest::ChildProcess ffmpeg;
    ASSERT_TRUE(ffmpeg.start({"ffmpeg", "-loglevel", "warning", "-y", "-protocol_whitelist",
                              "file,udp,rtp,srtp", "-i", m_dir.file("stream.sdp"),
                              // Each decoded picture once: no repeats to fill a constant rate.
                              "-fps_mode", "passthrough", "-frames:v", "45", "-f", "rawvideo",
                              "-pix_fmt", "yuv420p", m_dir.file("decoded.yuv")},
                             m_dir.file("ffmpeg.log")));
    ASSERT_TRUE(waitFor([&] { return zvtest::udpPortBound(port); }));
    zvtest::ChildProcess peer;
    ASSERT_TRUE(startPeer(peer, kSendScript, "send",
                          {"RTP_OUT=" + std::to_string(port), std::string("KEY=") + kKey}));
    EXPECT_EQ(ffmpeg.waitExit(std::chrono::seconds(60)), 0) << ffmpeg.log();
    peer.stop();

    Recording got = readRecording(m_dir.file("decoded.yuv"), m_clip);
    ASSERT_EQ(got.numbers.size(), 45u) << ffmpeg.log();
    for (size_t i = 0; i < got.numbers.size(); i++) {
        EXPECT_GE(got.numbers[i], 0) << "picture " << i;
        if (i > 0) {
            EXPECT_GT(got.numbers[i], got.numbers[i - 1]) << "picture " << i;
        }
    }
    EXPECT_GE(got.mean_psnr, 30.0f);
}

TEST_F(MfPeerFfmpeg, OurDecoderDecodesLibx264Rtp)
{
    // The clip with its frame numbers drawn in, as ffmpeg's input.
    std::ofstream numbered(m_dir.file("numbered.yuv"), std::ios::binary);
    const int frames = 60;
    for (int n = 0; n < frames; n++) {
        videosurface* s = framePicture(reinterpret_cast<const uint8_t*>(m_clip.data()) +
                                       size_t(n % kClipFrames) * kFrameSize);
        videosurface_write_number(s, n);
        for (int y = 0; y < kHeight; y++) {
            numbered.write(reinterpret_cast<const char*>(s->y + y * s->stride_y), kWidth);
        }
        for (uint8_t* plane : {s->u, s->v}) {
            for (int y = 0; y < kHeight / 2; y++) {
                numbered.write(reinterpret_cast<const char*>(plane + y * s->stride_uv), kWidth / 2);
            }
        }
        videosurface_destroy(s);
    }
    numbered.close();

    const uint16_t port = zvtest::freeUdpPort();
    zvtest::ChildProcess peer;
    ASSERT_TRUE(startPeer(peer, kReceiveScript, "receive", {"RTP_IN=" + std::to_string(port)}));
    ASSERT_TRUE(waitFor([&] { return peerNoted(peer.log(), "waiting done"); })) << peer.log();
    zvtest::ChildProcess ffmpeg;
    ASSERT_TRUE(ffmpeg.start({"ffmpeg",
                              "-loglevel",
                              "warning",
                              "-re",
                              "-f",
                              "rawvideo",
                              "-pix_fmt",
                              "yuv420p",
                              "-s",
                              "352x288",
                              "-r",
                              "30",
                              "-i",
                              m_dir.file("numbered.yuv"),
                              "-c:v",
                              "libx264",
                              "-preset",
                              "ultrafast",
                              "-tune",
                              "zerolatency",
                              "-profile:v",
                              "baseline",
                              "-x264-params",
                              "keyint=30:repeat-headers=1",
                              "-b:v",
                              "1500k",
                              "-f",
                              "rtp",
                              "-payload_type",
                              "96",
                              "rtp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1200"},
                             m_dir.file("ffmpeg.log")));
    EXPECT_EQ(ffmpeg.waitExit(std::chrono::seconds(60)), 0) << ffmpeg.log();
    peer.writeInput("done\n");
    EXPECT_EQ(peer.waitExit(std::chrono::seconds(30)), 0) << peer.log();

    Recording got = readRecording(m_dir.file("received_352x288_30.yuv"), m_clip);
    const long long starved = queueDrops(peer.log(), 3);
    if (starved == 0) {
        // Every picture from the first key frame on, in order, but for the last one that the
        // decoder may still hold.
        ASSERT_GE(got.numbers.size(), size_t(frames - 1)) << peer.log();
        for (size_t i = 0; i < got.numbers.size(); i++) {
            EXPECT_EQ(got.numbers[i], int(i)) << "picture " << i;
        }
    } else {
        // A decoder that a loaded machine starved found its queue full and dropped packets on
        // arrival (counted and reported): the pictures they carried are lost, and the decoder,
        // which by default never freezes, shows the pictures predicted from them damaged until
        // the next key frame (no number can be read there). The pictures that can be read come
        // in order, each once.
        std::vector<int> readable;
        for (int number : got.numbers) {
            if (number >= 0)
                readable.push_back(number);
        }
        std::printf("%lld packets dropped on arrival; %zu of %zu pictures readable, judged by "
                    "order and quality\n",
                    starved, readable.size(), got.numbers.size());
        ASSERT_GE(readable.size(), 20u) << peer.log();
        EXPECT_EQ(got.numbers.front(), 0);
        for (size_t i = 1; i < readable.size(); i++) {
            EXPECT_GT(readable[i], readable[i - 1]) << "readable picture " << i;
        }
    }
    EXPECT_GE(got.mean_psnr, 30.0f);
    EXPECT_EQ(otherErrors(peer.log(), 3), 0) << peer.log();
}

} // namespace
