// The video encoder node on the simulated media clock: its queue, the retransmission
// hysteresis, the send-time header extension, the report, the backchannel answer, and H.264
// pictures coded into RTP that ffmpeg decodes.
#include "media/video/video_encoder/video_encoder_node.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/zv_media_util/media_debug_file_name.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/video/layout/layout_info.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/h264/h264_rtp_receiver.h"
#include "tests/media/video/picture_helpers.h"
#include "tests/media/video/video_nodes/video_node_test_support.h"
#include "tests/media/video/video_test_support.h"
#include "tests/support/pcap_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using videonodetest::env;
using videonodetest::picture;

class EncoderNode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_builder = rtp_packet_builder_create(env());
        rtp_packet_builder_set_output_callback(m_builder, this, [](void* self, rtp_packet* p) {
            static_cast<EncoderNode*>(self)->m_packets.push_back(rtp_packet_reference(p));
            return RTP_OUTPUT_OK;
        });
        rtp_packet_builder_set_ssrc(m_builder, 0x1234);
        m_enc = video_encoder_create(env(), m_builder, "venc");
    }
    void TearDown() override
    {
        video_encoder_destroy(m_enc);
        rtp_packet_builder_destroy(m_builder);
        for (rtp_packet* p : m_packets) {
            rtp_packet_destroy(p);
        }
    }
    int push(videosurface* s)
    {
        video_input* in = video_encoder_get_input(m_enc);
        int n = in->push(in->consumer_context, s);
        if (s) {
            videosurface_destroy(s);
        }
        return n;
    }
    bool reliable()
    {
        int id = 0;
        return rtp_packet_builder_get_reliable_transmission(m_builder, &id);
    }
    std::string report(bool reset)
    {
        char text[1024];
        int n = video_encoder_get_report(m_enc, text, sizeof text, reset);
        return std::string(text, n);
    }

    rtp_packet_builder* m_builder = nullptr;
    video_encoder* m_enc = nullptr;
    std::vector<rtp_packet*> m_packets;
};

TEST_F(EncoderNode, FivePushesWithoutARunKeepTheNewestThree)
{
    std::vector<int> lengths;
    std::vector<uint64_t> times;
    for (int i = 0; i < 5; i++) {
        videosurface* s = picture(64, 48, 0);
        s->metadata.sample_time = 3000u * i;
        lengths.push_back(push(s));
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3, 3, 3}), lengths);
    ASSERT_EQ(3, m_enc->queue_length);
    for (int i = 0; i < 3; i++) {
        times.push_back(m_enc->queue[i]->metadata.sample_time);
    }
    EXPECT_EQ((std::vector<uint64_t>{6000, 9000, 12000}), times);
    EXPECT_EQ(0, push(nullptr) - 3);
    EXPECT_EQ("EncoderFramesIn 5\nEncoderFramesDropped 2\nEncoderMode Normal\n", report(false));
}

struct RtxCase
{
    const char* title;
    bool codec_wants;
    bool switch_on;
    uint32_t flags;
    bool allowed_on_main;
    uint32_t surface_flags;
    int panes;
    // The state after each of 21 pushes: 7 with the switch on, 7 with it off, 7 on again.
    std::string expected;
    int rtx_lines;
};

TEST_F(EncoderNode, ReliableTransmissionFollowsSevenPicturesInARow)
{
    const RtxCase cases[] = {
        {"wanted on main video", false, true, 0x2002, true, 0, 0, "000000111111100000001", 3},
        {"a picture of one pane with bit 7", false, true, 0x2002, false, 0x80, 1,
         "000000111111100000001", 3},
        {"no layout on the picture", false, true, 0x2002, false, 0x80, -1, "000000000000000000000",
         0},
        {"two panes", false, true, 0x2002, false, 0x80, 2, "000000000000000000000", 0},
        {"switch off", false, false, 0x2002, true, 0, 0, "000000000000000000000", 0},
        {"far end without retransmission", false, true, 0x0002, true, 0, 0, "000000000000000000000",
         0},
        {"codec that wants it", true, false, 0, false, 0, 0, "111111111111111111111", 0},
    };
    for (const RtxCase& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        m_packets.clear();
        SetUp();
        video_codec_info info = videonodetest::h264Info();
        if (c.codec_wants) {
            info.name = "o-wb";
            info.reliable_transmission = 1;
            info.accepted_pixel_formats = 0x8000;
        }
        video_encoder_configure(m_enc, 96, &info);
        video_encoder_set_rtx(m_enc, true, true, true, 5, true, c.allowed_on_main);
        m_enc->local_flags = c.flags;
        m_enc->remote_flags = c.flags;
        allow_rtp_retransmission = c.switch_on;
        testing::internal::CaptureStdout();
        std::string states;
        for (int i = 0; i < 21; i++) {
            videosurface* s = picture(64, 48, 0);
            s->metadata.flags |= c.surface_flags;
            if (c.panes >= 0) {
                s->layout = layout_info_create(4);
                s->layout->num_panes = static_cast<uint8_t>(c.panes);
            }
            // Seven wanted, seven unwanted (the switch off), seven wanted again.
            allow_rtp_retransmission = c.switch_on && (i < 7 || i >= 14);
            // The flags as both ends announce them (each coded picture stores the codec's).
            m_enc->local_flags = c.flags;
            m_enc->remote_flags = c.flags;
            push(s);
            // The producer's decision reaches the builder on the worker's next run.
            video_encoder_process(m_enc, 0);
            states += reliable() ? '1' : '0';
        }
        std::string out = testing::internal::GetCapturedStdout();
        allow_rtp_retransmission = false;
        EXPECT_EQ(c.expected, states);
        int lines = 0;
        for (size_t at = out.find("rtp_rtx venc"); at != std::string::npos;
             at = out.find("rtp_rtx venc", at + 1)) {
            lines++;
        }
        EXPECT_EQ(c.rtx_lines, lines) << out;
        if (c.rtx_lines) {
            EXPECT_NE(std::string::npos, out.find("ENABLED")) << out;
            EXPECT_NE(std::string::npos, out.find("DISABLED")) << out;
        }
    }
}

TEST_F(EncoderNode, SendTimeExtensionCarriesTheMediaClock)
{
    EXPECT_FALSE(video_encoder_set_send_time_header_extension_id(m_enc, 15));
    EXPECT_EQ(0, m_enc->send_time_id);
    video_codec_info info = videonodetest::h264Info();
    video_encoder_configure(m_enc, 96, &info);

    auto elementOf = [&](int id) {
        for (const rtp_header_extension_element& e : m_builder->elements) {
            if (e.id == id) {
                return std::string(reinterpret_cast<const char*>(e.data), e.data_length);
            }
        }
        return std::string();
    };
    push(picture(176, 144, 1));
    video_encoder_process(m_enc, 0);
    EXPECT_EQ("", elementOf(3)) << "ID 0 writes no extension";

    ASSERT_TRUE(video_encoder_set_send_time_header_extension_id(m_enc, 3));
    media_clock_asynchronous_mode_advance(env()->clock, 1234567);
    push(picture(176, 144, 2));
    video_encoder_process(m_enc, 0);
    uint64_t t = media_clock_ntp(env()->clock);
    std::string expected = {char(t >> 30), char(t >> 22), char(t >> 14)};
    EXPECT_EQ(expected, elementOf(3));

    ASSERT_TRUE(video_encoder_set_send_time_header_extension_id(m_enc, 0));
    EXPECT_EQ("", elementOf(3));
}

// The packets go into a pcap file (live capture on loopback is not available to the tests) and
// tshark reads the one-byte header elements: each picture's packets carry the send time noted
// when the previous picture was done.
TEST_F(EncoderNode, TsharkReadsTheAbsoluteSendTimeOfTheMediaClock)
{
    if (!zvtest::haveProgram("tshark")) {
        GTEST_SKIP() << "tshark is not installed";
    }
    video_codec_info info = videonodetest::h264Info();
    video_encoder_configure(m_enc, 96, &info);
    ASSERT_TRUE(video_encoder_set_send_time_header_extension_id(m_enc, 3));
    std::vector<std::vector<uint8_t>> datagrams;
    std::vector<std::string> expected;
    std::string previous;
    for (int i = 0; i < 4; i++) {
        media_clock_asynchronous_mode_advance(env()->clock, 33333 + 1000 * i);
        push(picture(176, 144, 20 + i));
        video_encoder_process(m_enc, 0);
        uint64_t t = media_clock_ntp(env()->clock);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", unsigned(t >> 30 & 0xff),
                      unsigned(t >> 22 & 0xff), unsigned(t >> 14 & 0xff));
        for (rtp_packet* p : m_packets) {
            datagrams.emplace_back(p->data, p->data + p->length);
            expected.push_back(previous);
            rtp_packet_destroy(p);
        }
        m_packets.clear();
        previous = hex;
    }
    zvtest::TempDir dir;
    ASSERT_TRUE(zvtest::writeUdpPcap(dir.file("rtp.pcap"), datagrams, 5004));
    std::string command = "tshark -r " + dir.file("rtp.pcap") +
                          " -d udp.port==5004,rtp -T fields -e rtp.ext.rfc5285.id"
                          " -e rtp.ext.rfc5285.data 2>/dev/null";
    FILE* f = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, f);
    std::vector<std::string> seen;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        std::string text(line);
        size_t tab = text.find('\t');
        std::string ids = text.substr(0, tab);
        std::string data = tab == std::string::npos ? "" : text.substr(tab + 1);
        while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) {
            data.pop_back();
        }
        // The send time is element 3; other elements (none here) would come comma-separated.
        seen.push_back(ids == "3" ? data : ids.empty() ? "" : "ids " + ids);
    }
    pclose(f);
    ASSERT_EQ(expected.size(), seen.size());
    EXPECT_EQ(expected, seen);
}

TEST_F(EncoderNode, ReportResetKeepsThePassthroughReasonAndLatencyStartsAtZero)
{
    for (int i = 0; i < 6; i++) {
        push(picture(64, 48, 0));
    }
    m_enc->passthrough_failure_flags = 0x1;
    m_enc->iframes = 2;
    std::string first = report(true);
    EXPECT_NE(std::string::npos, first.find("EncoderFramesIn 6\nEncoderFramesDropped 3\n"));
    EXPECT_NE(std::string::npos, first.find("IFrames 2\n"));
    EXPECT_NE(std::string::npos, first.find("PassthroughFailureReason [0x1],"));
    EXPECT_EQ('\n', first.back());
    EXPECT_EQ(50u, video_encoder_get_overload(m_enc));
    std::string second = report(false);
    EXPECT_NE(std::string::npos, second.find("EncoderFramesIn 0\nEncoderFramesDropped 0\n"));
    EXPECT_EQ(std::string::npos, second.find("IFrames"));
    EXPECT_NE(std::string::npos, second.find("PassthroughFailureReason [0x1],"));

    unsigned average = 7;
    unsigned maximum = 7;
    video_encoder_get_latency(m_enc, &average, &maximum);
    EXPECT_EQ(0u, average);
    EXPECT_EQ(0u, maximum);
}

TEST_F(EncoderNode, BackchannelAnswersWithTheCodecBlockAndTheNodeFields)
{
    video_codec_info info = videonodetest::h264Info();
    info.width_alignment = 16;
    info.height_alignment = 8;
    video_encoder_configure(m_enc, 96, &info);
    m_enc->feedback.size_request = 1;
    m_enc->feedback.requested_width = 640;
    m_enc->feedback.requested_height = 360;
    m_enc->local_flags = 0x202;
    m_enc->remote_flags = 0x200;
    video_backchannel_data data;
    std::memset(&data, 0xee, sizeof data);
    video_input* in = video_encoder_get_input(m_enc);
    in->backchannel(in->consumer_context, &data);
    EXPECT_EQ(1, data.display_size_given);
    EXPECT_EQ(640, data.display_width);
    EXPECT_EQ(360, data.display_height);
    EXPECT_EQ(1, data.from_encoder);
    EXPECT_EQ(0, data.low_delay_permitted);
    EXPECT_EQ(16, data.width_alignment);
    EXPECT_EQ(8, data.height_alignment);
    EXPECT_EQ(1, data.consumer_count_given);
    EXPECT_EQ(1, data.number_of_consumers);
    EXPECT_EQ(1, data.receiver_can_compose);
    EXPECT_EQ(0, data.passthrough);
    m_enc->remote_flags = 0;
    m_enc->feedback.flag_c = 1;
    m_enc->feedback.value_c = 4;
    in->backchannel(in->consumer_context, &data);
    EXPECT_EQ(0, data.receiver_can_compose);
    EXPECT_EQ(4, data.number_of_consumers);
}

TEST(EncoderNodeDeathTest, CodedBytesHandedToTheNodeStopTheProcess)
{
    EXPECT_DEATH(
        {
            dup2(2, 1);
            video_encoder* enc = video_encoder_create(env(), nullptr, "bytes");
            video_codec_info info = videonodetest::h264Info();
            video_encoder_configure(enc, 96, &info);
            video_input* in = video_encoder_get_input(enc);
            videosurface* s = picture(176, 144, 3);
            in->push(in->consumer_context, s);
            videosurface_destroy(s);
            video_encoder_process(enc, 0);
        },
        "zv_media_assert .*video_encoder_node.* 0");
}

TEST_F(EncoderNode, PacketsDescribedByAnSdpDecodeInFfmpeg)
{
    if (!zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    zvtest::TempDir dir;
    const int frames = 8;
    zvtest::FfmpegRtpReceiver ffmpeg(dir, "node", frames);
    ASSERT_TRUE(ffmpeg.ready()) << ffmpeg.log();
    video_codec_info info = videonodetest::h264Info();
    video_encoder_configure(m_enc, 96, &info);
    rtp_packet_builder_set_max_size(m_builder, 1200);
    std::vector<uint8_t> pattern = videotest::ffmpegFrame("testsrc2", 176, 144, "yuv420p");
    ASSERT_FALSE(pattern.empty());
    std::vector<std::string> sent;
    for (int i = 0; i < frames + 2; i++) {
        videosurface* s = videotest::yuv420FromFrame(pattern, 176, 144);
        videosurface_set_source_creation_time(s, env()->clock);
        s->metadata.sample_time = 3000u * i;
        sent.push_back(videonodetest::i420(s));
        push(s);
        video_encoder_process(m_enc, 0);
        media_clock_asynchronous_mode_advance(env()->clock, 33333);
        for (rtp_packet* p : m_packets) {
            ffmpeg.send(p);
            rtp_packet_destroy(p);
        }
        m_packets.clear();
    }
    std::string yuv = ffmpeg.finish();
    const size_t frame_size = 176 * 144 * 3 / 2;
    ASSERT_GE(yuv.size(), frame_size * frames) << ffmpeg.log();
    for (int i = 0; i < frames; i++) {
        double psnr = videonodetest::psnr(yuv.substr(frame_size * i, frame_size), sent[i]);
        EXPECT_GT(psnr, 30.0) << "picture " << i;
    }
}

TEST_F(EncoderNode, RecordingNamesStayInTheDebugFolderAndCarryTheSize)
{
    // The program's debug folder, which outlives every test (an earlier test may have moved the
    // debug folder).
    media_set_debug_file_path(videotest::programDebugFolder().c_str());
    struct Case
    {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"../escape_64x48_30.yuv", false},
        {"plain.yuv", false},
        {"", true},
        {"node_record_64x48_30.yuv", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.accepted, video_encoder_record_input_video(m_enc, c.name));
    }
    push(picture(64, 48, 1));
    push(picture(32, 24, 2));
    push(picture(64, 48, 3));
    video_encoder_record_input_video(m_enc, nullptr);
    char path[1024];
    ASSERT_TRUE(media_debug_file_name("node_record_64x48_30.yuv", path, sizeof path));
    EXPECT_EQ(std::string::size_type(2 * 64 * 48 * 3 / 2), zvtest::readFile(path).size())
        << "pictures of the file's size only";
    std::remove(path);
}

} // namespace
