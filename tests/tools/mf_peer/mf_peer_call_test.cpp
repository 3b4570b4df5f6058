// Two-party video calls between two mf_peer processes on loopback: each plays a 352x288 clip
// (video_file -> video_encoder "h264" under SRTP) and records what its decoder gives (video_decoder
// -> a codec-less video_encoder writing its input), both directions at once. The recordings are
// read back here: frame numbers, picture quality and the reports' counts.
// test-labels: network
#include "media/video/snr/snr.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_draw.h"
#include "tests/support/test_support.h"
#include "tools/mf_peer/mf_peer_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kWidth = 352;
const int kHeight = 288;
const int kClipFrames = 30;
const size_t kFrameSize = size_t(kWidth) * kHeight * 3 / 2;
// 352x288 at 1 Mbit/s: the decoded pictures stay well above this against the source.
const float kMinPsnr = 30.0f;

// One side of the call. The encoder (2) plays the clip (1); the decoder (3) hands its pictures
// to a codec-less encoder (4) that records them. $RTX switches retransmission for our encoder;
// $LOSS is the share of our RTP that is lost, per mille.
const char* const kCallScript = R"(listen rtp $RTP_IN 3
listen control $CONTROL_IN 2
send rtp $RTP_OUT 2
send control $CONTROL_OUT
message 0
create video_file clip
handle 1
end
message 0
create video_encoder enc
handle 2
end
message 0
create video_decoder dec
handle 3
end
message 0
create video_encoder rec
handle 4
end
message 2
configure h264
payload_type 96
bit_rate 1000000
end
message 2
rtp_configure
ssrc $SSRC
end
message 2 $KEY
srtp_configure
ssrc $SSRC
profile SRTP_AES_128_CM_SHA1_80
end
message 2
rtp_retransmission
enabled $RTX
allow_on_main_video yes
header_extension_ID 5
end
message 3
configure h264
payload_type 96
end
message 3 $PEER_KEY
srtp_configure
ssrc $PEER_SSRC
profile SRTP_AES_128_CM_SHA1_80
end
message 4
record_input_video $RECORDING
end
message 0
connect
producer_handle 3
consumer_handle 4
end
message 0
connect
producer_handle 1
consumer_handle 2
end
debug rtp_retransmission on
debug frame_skipping off
debug txne enable
wait_input 30000 go
message 1
input clip_352x288_30.yuv
end
sleep 1000
debug txne packetloss $LOSS
sleep 2000
message 0
disconnect
producer_handle 1
consumer_handle 2
end
sleep 2500
exit
)";

struct Side
{
    uint16_t rtp = 0;
    uint16_t control = 0;
    std::string ssrc;
    std::string key;
    std::string recording;
    bool retransmission = false;
    zvtest::ChildProcess process;
    std::string output;
    int code = -1;
};

struct Received
{
    std::vector<int> numbers;
    float min_psnr = 1000.0f;
    float mean_psnr = 0.0f;
};

class MfPeerCall : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!zvtest::haveProgram("ffmpeg")) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        const std::string command =
            "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=352x288:rate=30 -frames:v 30 "
            "-f rawvideo -pix_fmt yuv420p " +
            m_dir.file("clip_352x288_30.yuv");
        ASSERT_EQ(system(command.c_str()), 0);
        m_clip = zvtest::readFile(m_dir.file("clip_352x288_30.yuv"));
        ASSERT_EQ(m_clip.size(), kClipFrames * kFrameSize);
        m_dir.write("call.txt", kCallScript);
    }

    // Runs both sides at once, each losing loss per mille of what it sends.
    void call(Side& a, Side& b, int loss)
    {
        describe(a, "aaaa0001", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d",
                 "from_a_352x288_30.yuv");
        describe(b, "bbbb0002", "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d",
                 "from_b_352x288_30.yuv");
        const std::string impairment = std::to_string(loss);
        start(a, b, impairment, "a");
        start(b, a, impairment, "b");
        // Both sides listen before either sends its first picture.
        bool ready = waitFor([&] {
            return outputHas(zvtest::readFile(m_dir.file("a.log")), "waiting go") &&
                   outputHas(zvtest::readFile(m_dir.file("b.log")), "waiting go");
        });
        ASSERT_TRUE(ready) << zvtest::readFile(m_dir.file("a.log"))
                           << zvtest::readFile(m_dir.file("b.log"));
        a.process.writeInput("go\n");
        b.process.writeInput("go\n");
        for (Side* side : {&a, &b}) {
            side->code = side->process.waitExit(std::chrono::seconds(90));
            side->output = side->process.log();
        }
        if (getenv("MF_PEER_CALL_DUMP") != nullptr) {
            zvtest::TempDir keep;
            system(("cp " + m_dir.path() + "/*.log /tmp/").c_str());
        }
        ASSERT_EQ(a.code, 0) << a.output;
        ASSERT_EQ(b.code, 0) << b.output;
    }

    static void describe(Side& side, const char* ssrc, const char* key, const char* recording)
    {
        side.rtp = zvtest::freeUdpPort();
        side.control = zvtest::freeUdpPort();
        side.ssrc = ssrc;
        side.key = key;
        side.recording = recording;
    }

    void start(Side& self, const Side& peer, const std::string& loss, const char* name)
    {
        std::vector<std::string> argv = {MF_PEER_PROGRAM, "--workers", "2", "--debug-folder",
                                         m_dir.path()};
        auto set = [&](const std::string& key, const std::string& value) {
            argv.push_back("--set");
            argv.push_back(key + "=" + value);
        };
        set("RTP_IN", std::to_string(self.rtp));
        set("CONTROL_IN", std::to_string(self.control));
        set("RTP_OUT", std::to_string(peer.rtp));
        set("CONTROL_OUT", std::to_string(peer.control));
        set("SSRC", self.ssrc);
        set("PEER_SSRC", peer.ssrc);
        set("KEY", self.key);
        set("PEER_KEY", peer.key);
        // Each side records the other's pictures.
        set("RECORDING", peer.recording);
        set("RTX", self.retransmission ? "yes" : "no");
        set("LOSS", loss);
        argv.push_back(m_dir.file("call.txt"));
        ASSERT_TRUE(self.process.start(argv, m_dir.file(std::string(name) + ".log"), ""));
    }

    static bool waitFor(const std::function<bool()>& condition)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    static bool outputHas(const std::string& output, const std::string& note)
    {
        for (const mf_peer_event& e : mf_peer_read_output(output)) {
            if (e.kind == MF_PEER_EVENT_PEER && e.text.find(note) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // The sum of a report key over every report of that name from object.
    static long long reportSum(const std::string& output, uint64_t object, const char* report,
                               const char* key)
    {
        long long sum = 0;
        for (const mf_peer_event& e : mf_peer_read_output(output)) {
            if (e.kind == MF_PEER_EVENT_STATUS && e.status_kind == MF_STATUS_REPORT &&
                e.object == object && e.text.compare(0, strlen(report), report) == 0) {
                sum += atoll(mf_peer_report_value(e.text, key).c_str());
            }
        }
        return sum;
    }

    static int statusCount(const std::string& output, mf_status_t kind, uint64_t object,
                           const char* prefix)
    {
        int n = 0;
        for (const mf_peer_event& e : mf_peer_read_output(output)) {
            n += e.kind == MF_PEER_EVENT_STATUS && e.status_kind == kind && e.object == object &&
                 e.text.compare(0, strlen(prefix), prefix) == 0;
        }
        return n;
    }

    videosurface* picture(const uint8_t* frame)
    {
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, kWidth, kHeight, 0);
        for (int y = 0; y < kHeight; y++) {
            memcpy(s->y + y * s->stride_y, frame + y * kWidth, kWidth);
        }
        const uint8_t* u = frame + kWidth * kHeight;
        const uint8_t* v = u + kWidth * kHeight / 4;
        for (int y = 0; y < kHeight / 2; y++) {
            memcpy(s->u + y * s->stride_uv, u + y * kWidth / 2, kWidth / 2);
            memcpy(s->v + y * s->stride_uv, v + y * kWidth / 2, kWidth / 2);
        }
        return s;
    }

    // The numbers of the recorded pictures and their quality against the numbered source.
    Received readRecording(const std::string& name)
    {
        Received r;
        const std::string bytes = zvtest::readFile(m_dir.file(name));
        double total = 0;
        for (size_t at = 0; at + kFrameSize <= bytes.size(); at += kFrameSize) {
            videosurface* got = picture(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
            int number = videosurface_read_number(got);
            r.numbers.push_back(number);
            if (number >= 0) {
                videosurface* source = picture(reinterpret_cast<const uint8_t*>(m_clip.data()) +
                                               size_t(number % kClipFrames) * kFrameSize);
                videosurface_write_number(source, number);
                float y = 0;
                videosurface_psnr(got, source, &y, nullptr, nullptr, false);
                r.min_psnr = std::min(r.min_psnr, y);
                total += y;
                videosurface_destroy(source);
            }
            videosurface_destroy(got);
        }
        if (getenv("MF_PEER_CALL_DUMP") != nullptr) {
            std::string list;
            for (int n : r.numbers) {
                list += std::to_string(n) + " ";
            }
            printf("%s: %s\n", name.c_str(), list.c_str());
        }
        r.mean_psnr = r.numbers.empty() ? 0.0f : float(total / double(r.numbers.size()));
        return r;
    }

    zvtest::TempDir m_dir;
    std::string m_clip;
};

TEST_F(MfPeerCall, BothDirectionsDeliverEveryFrameInOrder)
{
    Side a, b;
    call(a, b, 0);
    for (const Side* sender : {&a, &b}) {
        const Side& receiver = sender == &a ? b : a;
        SCOPED_TRACE(sender->ssrc);
        Received got = readRecording(sender->recording);
        const long long sent = reportSum(sender->output, 2, "EncoderReport", "FramesSent");
        // 3 s of a 30 frames-per-second clip.
        ASSERT_GE(got.numbers.size(), 60u);
        EXPECT_EQ(got.numbers.front(), 0);
        for (size_t i = 1; i < got.numbers.size(); i++) {
            ASSERT_GE(got.numbers[i], got.numbers[i - 1]) << "picture " << i;
        }
        // Past the start (while the first key frame is made the encoder may skip pictures, and
        // the answer to the decoder's first refresh request may show one twice) every picture
        // arrives, once; the last one may still be in the decoder when the call ends.
        // (the encoder's own drops of pictures it had no time for are counted in its reports).
        const long long dropped =
            reportSum(sender->output, 2, "EncoderReport", "EncoderFramesDropped");
        long long missing = 0;
        long long missing_at_start = 0;
        for (size_t i = 1; i < got.numbers.size(); i++) {
            long long gap = got.numbers[i] - got.numbers[i - 1] - 1;
            if (got.numbers[i - 1] >= 30) {
                ASSERT_GT(got.numbers[i], got.numbers[i - 1]) << "picture " << i;
                missing += gap;
            } else {
                missing_at_start += std::max(gap, 0LL);
            }
        }
        EXPECT_LE(missing, dropped);
        // What was sent arrived, but for pictures sent before the decoder had its first key
        // frame and the last one.
        EXPECT_GE(sent - (long long)got.numbers.size(), 0);
        EXPECT_LE(sent - (long long)got.numbers.size(), missing_at_start + 1);
        EXPECT_GE(got.mean_psnr, kMinPsnr);
        EXPECT_GE(got.min_psnr, kMinPsnr - 4.0f);
        // The reports agree with the link: every packet sent was received, every picture decoded
        // was recorded (but for the last ones, still on their way when the call ended).
        const long long decoded = reportSum(receiver.output, 3, "DecoderReport", "FramesDecoded");
        EXPECT_LE(std::abs(decoded - (long long)got.numbers.size()), 1);
        const long long packets = reportSum(sender->output, 2, "EncoderReport", "PacketsSent");
        const long long received =
            reportSum(receiver.output, 3, "DecoderReport", "PacketsReceived");
        EXPECT_GE(received, packets - 2);
        EXPECT_LE(received, packets);
        EXPECT_EQ(statusCount(receiver.output, MF_STATUS_ERROR, 3, ""), 0);
    }
}

TEST_F(MfPeerCall, LossIsRepairedByRetransmissionOrByPictureRefresh)
{
    // After the first second 5 % of the RTP each side sends is lost. A's encoder retransmits
    // what B's decoder does not acknowledge; B's does not, so A's decoder asks for fresh pictures.
    Side a, b;
    a.retransmission = true;
    b.retransmission = false;
    call(a, b, 50);

    // A to B: the acknowledgements travel back over the control link and lost packets are sent
    // again; pictures keep coming, in order, to the end.
    Received from_a = readRecording(a.recording);
    ASSERT_GE(from_a.numbers.size(), 30u);
    for (size_t i = 1; i < from_a.numbers.size(); i++) {
        ASSERT_GE(from_a.numbers[i], from_a.numbers[i - 1]) << "picture " << i;
    }
    EXPECT_GT(reportSum(a.output, 2, "EncoderReport", "RtxAcksRx"), 0);
    EXPECT_GT(reportSum(a.output, 2, "EncoderReport", "RtxPackets"), 0);

    // B to A: A's decoder asks for refreshes, B's encoder makes key frames beyond the first,
    // and the picture comes back: pictures arrive up to the last ones sent.
    Received from_b = readRecording(b.recording);
    ASSERT_GE(from_b.numbers.size(), 30u);
    for (size_t i = 1; i < from_b.numbers.size(); i++) {
        ASSERT_GE(from_b.numbers[i], from_b.numbers[i - 1]) << "picture " << i;
    }
    EXPECT_EQ(reportSum(b.output, 2, "EncoderReport", "RtxPackets"), 0);
    EXPECT_GE(statusCount(a.output, MF_STATUS_PLEA, 3, "Fir\n"), 1);
    EXPECT_GE(reportSum(b.output, 2, "EncoderReport", "IFrames"), 2);
    // Both sides sent for the same time: neither picture stays lost until the end.
    const int last = std::max(from_a.numbers.back(), from_b.numbers.back());
    EXPECT_GE(from_a.numbers.back(), last - 10);
    EXPECT_GE(from_b.numbers.back(), last - 10);
}

} // namespace
