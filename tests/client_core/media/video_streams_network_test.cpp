// H.264 between two of our sessions over ICE and DTLS-SRTP on loopback: a raw clip of two
// grey bars is composed, encoded and sent by TxVideo, received, decoded and bitmapified by
// RxVideo; the receive stream's key-frame request reaches the sender as a PLI, and the
// sender's reports reach the decoder as lip-sync commands; H.264 both ways with ffmpeg behind
// the independent media peer.
// test-labels: threads
#include "client_core/media/client_core_media_video_streams.h"
#include "common/zv_ssl/ssl.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_framework/media_framework.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/client_core/media/rtp_session_peer_support.h"
#include "tests/client_core/media/rtp_session_test_network.h"
#include "tests/client_core/media/video_streams_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace ClientCore::Media;
using rtptest::Locked;
using rtptest::network;
using rtptest::waitFor;

namespace {

enum { WIDTH = 176, HEIGHT = 144, DARK = 40, LIGHT = 210 };

// Ten frames: the left half dark, the right half light, neutral chroma.
std::string writeClip()
{
    char pattern[] = "/tmp/zv-video-streams-XXXXXX";
    if (!mkdtemp(pattern))
        return "";
    std::string dir = pattern;
    std::string path = dir + "/bars_176x144_30.yuv";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return "";
    std::vector<unsigned char> frame(WIDTH * HEIGHT * 3 / 2, 128);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            frame[size_t(y * WIDTH + x)] = x < WIDTH / 2 ? DARK : LIGHT;
    for (int i = 0; i < 10; ++i)
        fwrite(frame.data(), 1, frame.size(), file);
    fclose(file);
    media_set_debug_file_path((dir + "/").c_str());
    return dir;
}

// One call side: an RTP session with a receive and a transmit video stream, and the clip source
// that feeds the transmit stream once the test plays one.
struct VideoSide
{
    VideoSide(bool controlling, unsigned txBandwidth)
    {
        Locked hold;
        m_session = rtptest::createIceSession(&m_rtpOwner, controlling, txBandwidth, 2000000);
        if (!m_session)
            return;
        m_rx.reset(
            new RxVideo(&m_owner, m_session, false, nullptr, MediaDescription::CONTENT_MAIN));
        m_tx.reset(new TxVideo(&m_owner, m_session, false));
        m_owner.m_rx = m_rx.get();
        m_owner.m_tx = m_tx.get();
        m_rx->registerObjects();
        m_tx->registerObjects();
        m_rx->receiveMedia();
    }
    ~VideoSide()
    {
        Locked hold;
        m_owner.m_rx = nullptr;
        m_owner.m_tx = nullptr;
        m_owner.m_source = nullptr;
        m_rx.reset();
        // The stream leaves its source in its destructor, so the source goes after it, also
        // when a failed assertion ends the test early.
        m_tx.reset();
        m_source.reset();
        if (m_session)
            m_session->destroy();
    }
    MediaDescription* offer() { return rtptest::firstOffer(m_session); }
    // Feeds the transmit stream from a raw clip in the media debug folder and starts sending.
    // The stream found no source at construction, so it is given this one here.
    void sendClip(const char* clip)
    {
        Locked hold;
        m_source.reset(new videotest::TestSource("video_file"));
        sendMfCommand(getLocalHandle(), m_source->m_source, "input %s", clip);
        m_owner.m_source = m_source.get();
        m_tx->m_source = m_source.get();
        m_tx->sendMedia(true);
    }

    rtptest::Owner m_rtpOwner;
    videotest::Owner m_owner;
    RtpSession* m_session = nullptr;
    std::unique_ptr<videotest::TestSource> m_source;
    std::unique_ptr<RxVideo> m_rx;
    std::unique_ptr<TxVideo> m_tx;
};

using DescriptionPtr = std::unique_ptr<MediaDescription, void (*)(MediaDescription*)>;

} // namespace

TEST(VideoStreamsNetwork, H264BetweenTwoSessionsWithKeyFramesAndLipSync)
{
    if (!network())
        GTEST_SKIP() << "no network namespaces here";
    std::string dir = writeClip();
    ASSERT_FALSE(dir.empty());
    videotest::Commands commands;
    VideoSide a(true, 1000000), b(false, 1000000);
    ASSERT_NE(a.m_session, nullptr);
    ASSERT_NE(b.m_session, nullptr);
    a.sendClip("bars_176x144_30.yuv");
    {
        Locked hold;
        RxVideoDisplay display;
        b.m_rx->setDisplay(&display, BITMAPIFIER_FORMAT_YUV420);
    }
    ASSERT_TRUE(waitFor([&] { return a.m_rtpOwner.m_gathered && b.m_rtpOwner.m_gathered; }));
    DescriptionPtr offerA(a.offer(), MediaDescription::free);
    DescriptionPtr offerB(b.offer(), MediaDescription::free);
    const MediaCodec* offered = offerB->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_H264, 90000);
    ASSERT_NE(offered, nullptr);
    {
        Locked hold;
        ASSERT_TRUE(rtptest::negotiate(a.m_session, offerA.get(), b.m_session, offerB.get()));
    }
    ASSERT_TRUE(waitFor([&] { return a.m_tx->m_started && a.m_tx->canSend(); }));
    {
        Locked hold;
        std::vector<std::string> configure = commands.to(a.m_tx->m_encoder, "configure ");
        ASSERT_EQ(configure.size(), 1u);
        EXPECT_EQ(configure[0].compare(0, 14, "configure h264"), 0) << configure[0];
    }
    // Frames decoded at the far end, and a picture of the clip's size and bars.
    ASSERT_TRUE(waitFor([&] { return b.m_rx->m_statistics.m_framesDecoded > 0; }));
    videosurface* picture = nullptr;
    ASSERT_TRUE(waitFor([&] {
        picture = b.m_rx->getRxVideoSurface(0, WIDTH, HEIGHT);
        return picture != nullptr;
    }));
    EXPECT_EQ(picture->width, WIDTH);
    EXPECT_EQ(picture->height, HEIGHT);
    if (picture->y && picture->width == WIDTH && picture->height == HEIGHT) {
        int row = HEIGHT / 2;
        int dark = picture->y[row * picture->stride_y + WIDTH / 4];
        int light = picture->y[row * picture->stride_y + 3 * WIDTH / 4];
        EXPECT_NEAR(dark, DARK, 12);
        EXPECT_NEAR(light, LIGHT, 12);
    }
    videosurface_destroy(picture);

    // A key-frame request from the receiver arrives as a PLI and asks the encoder for an
    // intra frame.
    size_t intraBefore = 0;
    uint32_t requestsBefore = 0;
    {
        Locked hold;
        intraBefore = commands.to(a.m_tx->m_encoder, "control\niframe").size();
        requestsBefore = a.m_tx->m_statistics.m_firRequests;
        EXPECT_NE(b.m_rx->m_statistics.m_ssrc, 0u);
        b.m_rx->keyframe();
    }
    ASSERT_TRUE(waitFor([&] { return a.m_tx->m_statistics.m_firRequests > requestsBefore; }));
    EXPECT_GT(commands.to(a.m_tx->m_encoder, "control\niframe").size(), intraBefore);
    // The sender's reports become lip-sync commands of the receiver's decoder.
    ASSERT_TRUE(waitFor([&] { return !commands.to(b.m_rx->m_decoder, "rtcp_lipsync").empty(); }));

    {
        Locked hold;
        a.m_tx->sendMedia(false);
    }
    std::string command = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

TEST(VideoStreamsNetwork, H264FromFfmpegThroughTheIndependentPeerDecodes)
{
    if (!network())
        GTEST_SKIP() << "no network namespaces here";
    if (!zvtest::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    VideoSide ours(true, 1000000);
    ASSERT_NE(ours.m_session, nullptr);
    {
        Locked hold;
        RxVideoDisplay display;
        ours.m_rx->setDisplay(&display, BITMAPIFIER_FORMAT_YUV420);
    }
    ASSERT_TRUE(waitFor([&] { return ours.m_rtpOwner.m_gathered != 0; }));
    MediaPeer::Options options;
    options.mode = MediaPeer::MODE_SOURCE;
    options.setup = MediaPeer::SETUP_ACTIVE;
    options.localAddress = rtptest::kFirstAddress;
    std::string error;
    std::unique_ptr<MediaPeer::Peer> peer = MediaPeer::Peer::create(options, &error);
    ASSERT_TRUE(peer) << error;
    DescriptionPtr offer(ours.offer(), MediaDescription::free);
    const MediaCodec* h264 = offer->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_H264, 90000);
    ASSERT_NE(h264, nullptr);
    const unsigned payloadType = h264->payloadType;
    ASSERT_TRUE(peer->setRemote(rtptest::recordOf(offer.get(), false), &error)) << error;
    DescriptionPtr answer(rtptest::descriptionOf(peer->localRecord()), MediaDescription::free);
    {
        Locked hold;
        ours.m_session->resetMediaDescriptionConsumption(false);
        ASSERT_TRUE(ours.m_session->setLocalMediaDescription(offer.get()));
        ours.m_session->resetMediaDescriptionConsumption(true);
        ASSERT_TRUE(ours.m_session->setRemoteMediaDescription(answer.get()));
    }
    ASSERT_TRUE(peer->waitConnected(20000)) << MediaPeer::stateName(peer->state());

    zvtest::TempDir dir;
    zvtest::ChildProcess sender;
    ASSERT_TRUE(sender.start(
        {"ffmpeg",
         "-nostdin",
         "-loglevel",
         "error",
         "-re",
         "-f",
         "lavfi",
         "-i",
         "testsrc2=size=176x144:rate=15:duration=4",
         "-c:v",
         "libx264",
         "-profile:v",
         "baseline",
         "-tune",
         "zerolatency",
         "-g",
         "15",
         "-pix_fmt",
         "yuv420p",
         "-payload_type",
         std::to_string(payloadType),
         "-f",
         "rtp",
         std::string("rtp://") + rtptest::kFirstAddress + ":" + std::to_string(peer->sourcePort())},
        dir.file("sender.log")));
    ASSERT_TRUE(waitFor([&] { return ours.m_rx->m_statistics.m_framesDecoded > 0; }))
        << sender.log() << " sourced " << peer->counters().sourced << " sent "
        << peer->counters().sent << " received " << ours.m_rx->m_statistics.m_packetsReceived;
    videosurface* picture = nullptr;
    ASSERT_TRUE(waitFor([&] {
        picture = ours.m_rx->getRxVideoSurface(0, WIDTH, HEIGHT);
        return picture != nullptr;
    }));
    EXPECT_EQ(picture->width, WIDTH);
    EXPECT_EQ(picture->height, HEIGHT);
    // The test pattern is not a flat picture.
    if (picture->y && picture->width == WIDTH && picture->height == HEIGHT) {
        int lowest = 255, highest = 0;
        for (int x = 0; x < WIDTH; x += 4) {
            int luma = picture->y[(HEIGHT / 2) * picture->stride_y + x];
            lowest = std::min(lowest, luma);
            highest = std::max(highest, luma);
        }
        EXPECT_GT(highest - lowest, 60);
    }
    videosurface_destroy(picture);
    EXPECT_EQ(peer->counters().unprotectFailures, 0u);
    sender.stop();
    peer->stop();
}

TEST(VideoStreamsNetwork, OurH264DecodesInFfmpegBehindTheIndependentPeer)
{
    if (!network())
        GTEST_SKIP() << "no network namespaces here";
    if (!zvtest::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    std::string clipDir = writeClip();
    ASSERT_FALSE(clipDir.empty());
    zvtest::TempDir dir;
    const unsigned short sinkPort = zvtest::freeUdpPort();
    dir.write("sink.sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=sink\nc=IN IP4 127.0.0.1\nt=0 0\n"
                          "m=video " +
                              std::to_string(sinkPort) +
                              " RTP/AVP 96\na=rtpmap:96 H264/90000\n"
                              "a=fmtp:96 packetization-mode=1\n");
    zvtest::ChildProcess receiver;
    ASSERT_TRUE(receiver.start({"ffmpeg", "-nostdin", "-loglevel", "error", "-protocol_whitelist",
                                "file,udp,rtp", "-i", dir.file("sink.sdp"), "-frames:v", "5", "-f",
                                "rawvideo", "-pix_fmt", "yuv420p", "-y", dir.file("decoded.yuv")},
                               dir.file("receiver.log")));
    ASSERT_TRUE(zvtest::waitUdpBound(sinkPort, receiver)) << receiver.log();

    VideoSide ours(true, 1000000);
    ASSERT_NE(ours.m_session, nullptr);
    ours.sendClip("bars_176x144_30.yuv");
    ASSERT_TRUE(waitFor([&] { return ours.m_rtpOwner.m_gathered != 0; }));
    MediaPeer::Options options;
    options.mode = MediaPeer::MODE_SINK;
    options.setup = MediaPeer::SETUP_ACTIVE;
    options.localAddress = rtptest::kFirstAddress;
    options.sinkRtpPort = sinkPort;
    options.sinkRtcpPort = uint16_t(sinkPort + 1);
    std::string error;
    std::unique_ptr<MediaPeer::Peer> peer = MediaPeer::Peer::create(options, &error);
    ASSERT_TRUE(peer) << error;
    DescriptionPtr offer(ours.offer(), MediaDescription::free);
    ASSERT_TRUE(peer->setRemote(rtptest::recordOf(offer.get(), false), &error)) << error;
    DescriptionPtr answer(rtptest::descriptionOf(peer->localRecord()), MediaDescription::free);
    MediaCodec* h264 = MediaCodec::allocate(96);
    h264->setCodec(MediaCodec::MEDIA_CODEC_CODEC_H264);
    h264->clockRate = 90000;
    h264->parameters.h264.packetizationMode = 1;
    answer->addMediaCodec(h264);
    {
        Locked hold;
        ours.m_session->resetMediaDescriptionConsumption(true);
        ASSERT_TRUE(ours.m_session->setRemoteMediaDescription(answer.get()));
    }
    ASSERT_TRUE(peer->waitConnected(20000)) << MediaPeer::stateName(peer->state());
    ASSERT_TRUE(waitFor([&] { return ours.m_tx->m_started; }));
    EXPECT_EQ(0, receiver.waitExit(std::chrono::seconds(20))) << receiver.log();
    const std::string decoded = zvtest::readFile(dir.file("decoded.yuv"));
    const size_t frame = WIDTH * HEIGHT * 3 / 2;
    ASSERT_EQ(decoded.size(), 5 * frame) << receiver.log();
    const size_t last = 4 * frame + (HEIGHT / 2) * WIDTH;
    EXPECT_NEAR(uint8_t(decoded[last + WIDTH / 4]), DARK, 12);
    EXPECT_NEAR(uint8_t(decoded[last + 3 * WIDTH / 4]), LIGHT, 12);
    EXPECT_EQ(peer->counters().unprotectFailures, 0u);
    {
        Locked hold;
        ours.m_tx->sendMedia(false);
    }
    peer->stop();
    std::string command = "rm -rf '" + clipDir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}
