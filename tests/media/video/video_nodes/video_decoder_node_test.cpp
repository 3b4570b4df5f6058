// The video decoder node: fed by ffmpeg over RTP it gives ffmpeg's own pictures; on the
// simulated clock it asks for intra refreshes, says hello and holds back decoding without a
// consumer; composed pictures reach pane outputs cut and scaled per consumer.
#include "media/video/video_decoder/video_decoder_node.h"

#include "media/video/video_decoder/video_decoder_internal.h"

#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/layout/layout_info.h"
#include "media/video/video_encoder/video_encoder_node.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/h264/h264_decoder_test_support.h"
#include "tests/media/video/picture_helpers.h"
#include "tests/media/video/video_nodes/video_node_test_support.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using videonodetest::env;
using videonodetest::TestConsumer;

struct SentMessage
{
    uint64_t time_us;
    int type;
    std::string bytes;
};

class DecoderNode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dec = video_decoder_create(
            env(),
            [](void* self, unsigned pt, uint32_t ssrc, uint32_t prid, bool prid_given) {
                auto* me = static_cast<DecoderNode*>(self);
                me->m_firs.push_back(media_clock_microsecond(env()->clock));
                me->m_fir_pt = pt;
                me->m_fir_ssrc = ssrc;
                me->m_fir_prid = prid;
                me->m_fir_prid_given = prid_given;
            },
            this,
            [](void* self, const uint8_t* bytes, int length, uint32_t) {
                auto* me = static_cast<DecoderNode*>(self);
                me->m_sent.push_back({media_clock_microsecond(env()->clock),
                                      length > 1 ? bytes[1] : -1,
                                      std::string(reinterpret_cast<const char*>(bytes), length)});
            },
            this,
            [](void* self, layout_info* layout) {
                static_cast<DecoderNode*>(self)->m_layouts.push_back(layout->num_panes);
            },
            this, "vdec");
        video_codec_info info = videonodetest::h264Info();
        video_decoder_configure(m_dec, 96, 255, &info);
    }
    void TearDown() override { video_decoder_destroy(m_dec); }
    // The consumers disconnect themselves when they go, before the node.
    void connect(int key, TestConsumer* consumer)
    {
        video_connect(video_decoder_get_output(m_dec, key), &consumer->input);
    }
    void connectPane(int key, uint32_t uid, TestConsumer* consumer)
    {
        video_connect(video_decoder_output_pane(m_dec, key, true, uid), &consumer->input);
    }
    void receive(rtp_packet* p)
    {
        video_decoder_packet_rx(m_dec, p);
        rtp_packet_destroy(p);
    }
    std::string report()
    {
        char text[4096];
        int n = video_decoder_get_report(m_dec, text, sizeof text, false);
        return std::string(text, n);
    }
    std::vector<uint64_t> sentTimes(int type)
    {
        std::vector<uint64_t> times;
        for (const SentMessage& m : m_sent) {
            if (m.type == type) {
                times.push_back(m.time_us);
            }
        }
        return times;
    }

    video_decoder* m_dec = nullptr;
    std::vector<uint64_t> m_firs;
    unsigned m_fir_pt = 0;
    uint32_t m_fir_ssrc = 0;
    uint32_t m_fir_prid = 0;
    bool m_fir_prid_given = true;
    std::vector<SentMessage> m_sent;
    std::vector<int> m_layouts;
};

// ffmpeg encodes testsrc2 once and writes it both as RTP to our socket and as a raw H.264 file,
// which ffmpeg then decodes for the reference pictures.
TEST_F(DecoderNode, PicturesFromFfmpegOverRtpMatchFfmpegsOwnDecodeBitForBit)
{
    if (!zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    zvtest::TempDir dir;
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    socklen_t addr_length = sizeof addr;
    getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &addr_length);
    timeval timeout{0, 200000};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int rcvbuf = 4 << 20;
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    const int frames = 12;
    std::string tee =
        "[f=rtp:payload_type=96]rtp\\://127.0.0.1\\:" + std::to_string(ntohs(addr.sin_port)) +
        "|[f=h264]" + dir.file("sent.264");
    zvtest::ChildProcess ffmpeg;
    ASSERT_TRUE(ffmpeg.start({"ffmpeg",
                              "-hide_banner",
                              "-loglevel",
                              "error",
                              "-y",
                              "-f",
                              "lavfi",
                              "-i",
                              "testsrc2=size=352x288:rate=30",
                              "-frames:v",
                              std::to_string(frames),
                              "-c:v",
                              "libx264",
                              "-profile:v",
                              "baseline",
                              "-threads",
                              "1",
                              "-map",
                              "0:v",
                              "-f",
                              "tee",
                              tee},
                             dir.file("ffmpeg.log")));
    // Until ffmpeg has ended and its last datagram is read: on a loaded machine it may take many
    // seconds to start, so only a generous overall deadline bounds the wait.
    std::vector<std::string> datagrams;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    for (;;) {
        char buffer[2048];
        ssize_t n = recv(sock, buffer, sizeof buffer, 0);
        if (n > 0) {
            datagrams.emplace_back(buffer, static_cast<size_t>(n));
        } else if (!ffmpeg.running() || std::chrono::steady_clock::now() > deadline) {
            break;
        }
    }
    close(sock);
    ASSERT_FALSE(datagrams.empty()) << ffmpeg.log();

    TestConsumer consumer;
    consumer.keep = true;
    connect(0, &consumer);
    for (const std::string& d : datagrams) {
        receive(rtp_packet_create_copy(env()->rtp, d.data(), static_cast<int>(d.size()), "ffmpeg",
                                       false));
        video_decoder_process(m_dec);
        media_clock_asynchronous_mode_advance(env()->clock, 2000);
    }
    for (int i = 0; i < 10; i++) {
        video_decoder_process(m_dec);
    }
    std::string log;
    std::vector<std::string> reference =
        zvtest::ffmpegPictures(dir.path(), zvtest::readFile(dir.file("sent.264")), 352, 288, &log);
    ASSERT_EQ(static_cast<size_t>(frames), reference.size()) << log;
    ASSERT_EQ(reference.size(), consumer.pictures.size()) << report();
    for (size_t i = 0; i < reference.size(); i++) {
        EXPECT_TRUE(reference[i] == consumer.pictures[i]) << "picture " << i;
    }
    EXPECT_NE(std::string::npos, report().find("FramesDecoded 12\n"));
}

// A stream that never gives sync: no parameter sets, only a slice of a P picture.
rtp_packet* unsyncedPacket(uint16_t sequence, uint32_t timestamp)
{
    const uint8_t slice[] = {0x41, 0x9a, 0x02, 0x04, 0x08, 0x10, 0x20};
    return rtp_packet_create(env()->rtp, 96, true, sequence, timestamp, 0x5151, slice,
                             sizeof slice);
}

TEST_F(DecoderNode, IntraRefreshRequestsBackOffWhileOutOfSync)
{
    TestConsumer consumer;
    connect(0, &consumer);
    uint16_t sequence = 100;
    for (int step = 0; step < 7600; step++) {
        receive(unsyncedPacket(sequence++, 3000u * step));
        video_decoder_process(m_dec);
        media_clock_asynchronous_mode_advance(env()->clock, 10000);
    }
    ASSERT_GE(m_firs.size(), 42u);
    EXPECT_EQ(96u, m_fir_pt);
    EXPECT_EQ(0x5151u, m_fir_ssrc);
    EXPECT_FALSE(m_fir_prid_given);
    // Intervals (to the 10 ms of a step): 8 of 250 ms, 8 of 500 ms, 8 of 1 s, 8 of 2 s, 8 of
    // 4 s, then 5 s.
    const uint64_t expected[] = {250, 500, 1000, 2000, 4000, 5000};
    for (size_t i = 1; i < 42; i++) {
        uint64_t gap_ms = (m_firs[i] - m_firs[i - 1]) / 1000;
        uint64_t want = expected[std::min<size_t>(i / 8, 5)];
        EXPECT_GT(gap_ms, want) << "request " << i;
        EXPECT_LE(gap_ms, want + 10) << "request " << i;
    }
    EXPECT_NE(std::string::npos, report().find("RequestFir "));
}

TEST_F(DecoderNode, WithoutConsumersAndUsageFeaturesNothingIsDecoded)
{
    for (int i = 0; i < 20; i++) {
        receive(unsyncedPacket(static_cast<uint16_t>(i), 3000u * i));
        video_decoder_process(m_dec);
    }
    EXPECT_NE(std::string::npos, report().find("PacketsDroppedNoOutput 20\n")) << report();
    EXPECT_TRUE(m_sent.empty());
    EXPECT_TRUE(m_firs.empty());
}

TEST_F(DecoderNode, RefusesTheSeventeenthPayloadTypeAndSkipsUnknownOnes)
{
    video_codec_info info = videonodetest::h264Info();
    for (unsigned pt = 100; pt < 115; pt++) {
        video_decoder_configure(m_dec, pt, 255, &info);
    }
    video_decoder_configure(m_dec, 120, 255, &info);
    TestConsumer consumer;
    connect(0, &consumer);
    const uint8_t slice[] = {0x41, 0x9a, 0x02};
    receive(rtp_packet_create(env()->rtp, 120, true, 1, 0, 7, slice, sizeof slice));
    video_decoder_process(m_dec);
    EXPECT_NE(std::string::npos, report().find("PayloadType 255\nDecoderOctetsReceived 0\n"))
        << report();
    receive(rtp_packet_create(env()->rtp, 114, true, 2, 0, 7, slice, sizeof slice));
    video_decoder_process(m_dec);
    EXPECT_NE(std::string::npos, report().find("PayloadType 114\n")) << report();
}

// A 1280x720 picture composed of four 640x360 panes (UIDs 11 to 14), as a codec gives it.
videosurface* composedPicture(uint64_t timestamp)
{
    videosurface* s = videonodetest::picture(1280, 720, static_cast<uint32_t>(timestamp));
    s->metadata.sample_time = timestamp;
    layout_info* layout = layout_info_create(4);
    layout->width = 1280;
    layout->height = 720;
    layout->num_panes = 4;
    for (int i = 0; i < 4; i++) {
        layout_pane& pane = layout->panes[i];
        pane.uid = 11 + i;
        pane.x = static_cast<uint16_t>(640 * (i % 2));
        pane.y = static_cast<uint16_t>(360 * (i / 2));
        pane.width = 640;
        pane.height = 360;
    }
    s->layout = layout;
    return s;
}

class DecoderNodeOutputs : public DecoderNode
{
protected:
    // Hands the node a status record with the given feature flags on both ends, then a decoded
    // picture (the node takes a record's flags after its picture).
    void decoded(videosurface* s, uint32_t flags)
    {
        video_decoder_output out{};
        out.no_picture = 1;
        out.local_flags = flags;
        out.remote_flags = flags;
        out.reflected_flags = flags;
        video_decoder_codec_output(m_dec, &out);
        out.no_picture = 0;
        out.picture = s;
        out.local_flags = flags;
        out.remote_flags = flags;
        out.reflected_flags = flags;
        video_decoder_codec_output(m_dec, &out);
        videosurface_destroy(s);
    }
    std::vector<std::string> payloads(int type)
    {
        std::vector<std::string> out;
        for (const SentMessage& m : m_sent) {
            if (m.type == type) {
                out.push_back(m.bytes.substr(8));
            }
        }
        return out;
    }
    static unsigned u16(const std::string& p, int at)
    {
        return uint8_t(p[at]) | uint8_t(p[at + 1]) << 8;
    }
};

TEST_F(DecoderNodeOutputs, PanesAreCutOnceAndScaledForEachConsumer)
{
    TestConsumer small[2];
    TestConsumer large;
    TestConsumer other;
    for (TestConsumer& c : small) {
        c.size_given = true;
        c.width = 320;
        c.height = 180;
        c.count_given = true;
        c.count = 1;
    }
    large.size_given = true;
    large.width = 640;
    large.height = 360;
    large.count_given = true;
    large.count = 2;
    other.size_given = true;
    other.width = 1280;
    other.height = 720;
    other.count_given = true;
    other.count = 1;
    connectPane(0, 11, &small[0]);
    connectPane(1, 12, &small[1]);
    connectPane(2, 13, &large);
    connectPane(3, 13, &other);
    decoded(composedPicture(3000), 0x1602);
    work_queue_execute_all();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{320, 180}}), small[0].sizes);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{320, 180}}), small[1].sizes);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{640, 360}}), large.sizes);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{640, 360}}), other.sizes);
    EXPECT_EQ((std::vector<int>{4}), m_layouts);

    // One pane-usage entry per UID: the largest wish of its consumers and their summed count.
    std::vector<std::string> panes = payloads(ZV_MEDIA_CONTROL_LAYOUT_PANE_USAGE);
    ASSERT_EQ(1u, panes.size());
    layout_pane_usage usage{};
    layout_pane_usage_deserialize(reinterpret_cast<const uint8_t*>(panes[0].data()),
                                  static_cast<int>(panes[0].size()), &usage);
    ASSERT_EQ(3, usage.num_entries);
    std::map<uint32_t, std::vector<int>> entries;
    for (int i = 0; i < usage.num_entries; i++) {
        entries[usage.entries[i].uid] = {usage.entries[i].width, usage.entries[i].height,
                                         usage.entries[i].count};
    }
    EXPECT_EQ((std::vector<int>{320, 180, 1}), entries[11]);
    EXPECT_EQ((std::vector<int>{1280, 720, 3}), entries[13]);
    std::vector<std::string> usages = payloads(ZV_MEDIA_CONTROL_DECODER_PREFERENCES);
    ASSERT_EQ(1u, usages.size());
    EXPECT_EQ(0, usages[0][0]) << "no size for pane consumers";
    EXPECT_EQ(1, usages[0][3]);
    EXPECT_EQ(5u, u16(usages[0], 16)) << "summed count";
}

TEST_F(DecoderNodeOutputs, TheThirtyThirdPaneIsRefused)
{
    std::vector<std::unique_ptr<TestConsumer>> consumers;
    for (int i = 0; i < 33; i++) {
        consumers.push_back(std::make_unique<TestConsumer>());
        connectPane(i, i < 4 ? 11 + i : 100 + i, consumers.back().get());
    }
    testing::internal::CaptureStdout();
    decoded(composedPicture(3000), 0x1602);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("video_decoder: too many panes\n", out);
    // Outputs are kept newest first: the first one connected is the 33rd UID met.
    size_t pushed = 0;
    for (auto& c : consumers) {
        pushed += c->sizes.size();
    }
    EXPECT_TRUE(consumers[0]->sizes.empty());
    EXPECT_EQ(3u, pushed) << "the three other panes the picture holds";
}

TEST_F(DecoderNodeOutputs, UsageFollowsTheLargestConsumerWithHysteresis)
{
    TestConsumer whole;
    whole.size_given = true;
    whole.width = 1280;
    whole.height = 720;
    whole.bit_rate_given = true;
    whole.bit_rate = 900000;
    connect(0, &whole);
    auto widthSent = [&](uint16_t width) {
        whole.width = width;
        m_sent.clear();
        media_clock_asynchronous_mode_advance(env()->clock, 600000);
        decoded(composedPicture(3000), 0x1602);
        std::vector<std::string> usages = payloads(ZV_MEDIA_CONTROL_DECODER_PREFERENCES);
        return usages.empty() ? 0u : u16(usages.back(), 4);
    };
    EXPECT_EQ(1280u, widthSent(1280));
    EXPECT_EQ(1280u, widthSent(1276));
    EXPECT_EQ(1273u, widthSent(1273));
    EXPECT_EQ(1280u, widthSent(1280));
    EXPECT_EQ(1280u, whole.sizes.back().first) << "a 1280 consumer gets the picture unscaled";
    whole.width = 320;
    whole.height = 180;
    decoded(composedPicture(6000), 0x1602);
    work_queue_execute_all();
    EXPECT_EQ(std::make_pair(320, 180), whole.sizes.back());
    whole.width = 400;
    whole.height = 200;
    decoded(composedPicture(9000), 0x1602);
    work_queue_execute_all();
    EXPECT_EQ(std::make_pair(640, 360), whole.sizes.back());
}

TEST_F(DecoderNodeOutputs, UsageIsSentOnlyWithTheFeatureBitsAndAtMostEveryHalfSecond)
{
    TestConsumer whole;
    whole.size_given = true;
    whole.width = 640;
    whole.height = 360;
    connect(0, &whole);
    struct Step
    {
        uint32_t flags;
        uint16_t width;
        int advance_ms;
        bool sent;
    };
    const Step steps[] = {
        {0x0002, 640, 0, false},   {0x0400, 640, 0, false},   {0x0402, 640, 0, true},
        {0x0402, 640, 100, false}, {0x0402, 640, 300, false}, {0x0402, 640, 150, true},
        {0x0402, 320, 10, true},   {0x0402, 320, 10, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.advance_ms);
        media_clock_asynchronous_mode_advance(env()->clock, step.advance_ms * 1000ull);
        whole.width = step.width;
        m_sent.clear();
        decoded(composedPicture(3000), step.flags);
        EXPECT_EQ(step.sent, !payloads(ZV_MEDIA_CONTROL_DECODER_PREFERENCES).empty());
    }
}

TEST_F(DecoderNodeOutputs, CodecMessagesReachTheirCallbacksOnlyWhenWhole)
{
    std::vector<std::string> data;
    video_decoder_set_application_data_callback(
        m_dec, &data, [](void* context, const uint8_t* bytes, int length) {
            static_cast<std::vector<std::string>*>(context)->emplace_back(
                reinterpret_cast<const char*>(bytes), length);
        });
    struct Case
    {
        const char* title;
        std::string message;
        int given; // bytes handed over
        std::vector<std::string> expected;
    };
    const std::string header_3 = std::string("\x12\x05\x00\x03\x00\x00\x00\x00", 8);
    const Case cases[] = {
        {"whole", header_3 + "abc", 11, {"abc"}},
        {"header longer than the bytes", header_3 + "ab", 10, {}},
        {"shorter than a header", header_3.substr(0, 6), 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        data.clear();
        video_decoder_codec_message(m_dec, ZV_MEDIA_CONTROL_APPLICATION_DATA,
                                    reinterpret_cast<const uint8_t*>(c.message.data()), c.given);
        EXPECT_EQ(c.expected, data);
    }

    // Pane server names wait in a pending container until the next codec output.
    const std::string name_message = std::string("\x12\x23\x00\x00\x00\x00\x00\x00", 8);
    video_decoder_codec_message(m_dec, ZV_MEDIA_CONTROL_PANE_SERVER_NAME,
                                reinterpret_cast<const uint8_t*>(name_message.data()),
                                static_cast<int>(name_message.size()));
    TestConsumer whole;
    connect(0, &whole);
    videosurface* s = composedPicture(3000);
    videosurface* kept = videosurface_reference(s);
    decoded(s, 0);
    EXPECT_NE(nullptr, kept->pane_data);
    videosurface_destroy(kept);
}

TEST_F(DecoderNodeOutputs, ALateConsumerGetsTheLastPictureWhileItIsFresh)
{
    TestConsumer first;
    connect(0, &first);
    decoded(composedPicture(3000), 0);
    TestConsumer second;
    connect(1, &second);
    EXPECT_EQ(1u, second.sizes.size()) << "connected within half a second";
    media_clock_asynchronous_mode_advance(env()->clock, 600000);
    TestConsumer third;
    connect(2, &third);
    EXPECT_TRUE(third.sizes.empty()) << "connected after half a second";
}

} // namespace
