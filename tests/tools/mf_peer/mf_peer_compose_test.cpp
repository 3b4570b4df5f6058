// Composed layouts end to end between two mf_peer processes on loopback: the sender plays four
// numbered clips (video_file) into a 2x2 video_compose with pane uids and encodes the result
// (video_encoder "h264") to UDP; the receiver's video_decoder cuts the four panes out again
// (output_pane by uid) and records each. Each recording must be its own clip, in order and of
// good quality, and the layout the receiver reads back must be the one the composer drew.
// test-labels: network
#include "media/video/layout/layout_info.h"
#include "media/video/snr/snr.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_draw.h"
#include "tests/support/test_support.h"
#include "tests/tools/mf_peer/mf_peer_test_support.h"
#include "tools/mf_peer/mf_peer_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using mfpeertest::waitFor;

const int kWidth = 640;
const int kHeight = 360;
const int kClipFrames = 30;
const size_t kFrameSize = size_t(kWidth) * kHeight * 3 / 2;
// Four 640x360 panes in 4 Mbit/s: every pane keeps well above this against its source.
const float kMinPsnr = 28.0f;
// Pictures of each pane the call runs for: enough to see their order and their source.
const size_t kWantedFrames = 10;
const char* const kSources[4] = {"testsrc2", "smptebars", "testsrc", "rgbtestsrc"};

const char* const kSenderScript = R"(send rtp $RTP_OUT 6
listen control $CONTROL_IN 6
message 0
create video_file clip0
handle 1
end
message 0
create video_file clip1
handle 2
end
message 0
create video_file clip2
handle 3
end
message 0
create video_file clip3
handle 4
end
message 0
create video_compose comp
handle 5
end
message 0
create video_encoder enc
handle 6
end
message 5
resolution add_choice
width 1280
height 720
picture_clock_frequency 30 1
end
message 5
usage_hint
fixed_framerate
end
message 5
pane create
index 0
x_denominator 2
y_denominator 2
x 0
y 0
width 1
height 1
uid 100
type normal
input_mismatch_behaviour pad
end
message 5
pane create
index 1
x_denominator 2
y_denominator 2
x 1
y 0
width 1
height 1
uid 101
type normal
input_mismatch_behaviour pad
end
message 5
pane create
index 2
x_denominator 2
y_denominator 2
x 0
y 1
width 1
height 1
uid 102
type normal
input_mismatch_behaviour pad
end
message 5
pane create
index 3
x_denominator 2
y_denominator 2
x 1
y 1
width 1
height 1
uid 103
type normal
input_mismatch_behaviour pad
end
message 5
pane_location_report
index 0
enabled yes
end
message 5
pane_location_report
index 3
enabled yes
end
message 6
configure h264
payload_type 96
bit_rate 4000000
end
message 6
rtp_configure
ssrc 12345678
end
message 0
connect
producer_handle 5
consumer_handle 6
end
message 0
connect
producer_handle 1
consumer_handle 5
consumer_index 0
end
message 0
connect
producer_handle 2
consumer_handle 5
consumer_index 1
end
message 0
connect
producer_handle 3
consumer_handle 5
consumer_index 2
end
message 0
connect
producer_handle 4
consumer_handle 5
consumer_index 3
end
wait_input 30000 go
message 1
input c0_640x360_30.yuv
end
message 2
input c1_640x360_30.yuv
end
message 3
input c2_640x360_30.yuv
end
message 4
input c3_640x360_30.yuv
end
wait_input 300000 stop
message 0
disconnect
producer_handle 5
consumer_handle 6
end
sleep 500
exit
)";

const char* const kReceiverScript = R"(listen rtp $RTP_IN 1
send control $CONTROL_OUT
message 0
create video_decoder dec
handle 1
end
message 1
configure h264
payload_type 96
end
message 1
output_pane
producer_index 1
uid 100
end
message 1
output_pane
producer_index 2
uid 101
end
message 1
output_pane
producer_index 3
uid 102
end
message 1
output_pane
producer_index 4
uid 103
end
message 0
create video_encoder rec0
handle 10
end
message 0
create video_encoder rec1
handle 11
end
message 0
create video_encoder rec2
handle 12
end
message 0
create video_encoder rec3
handle 13
end
message 10
record_input_video r0_640x360_30.yuv
end
message 11
record_input_video r1_640x360_30.yuv
end
message 12
record_input_video r2_640x360_30.yuv
end
message 13
record_input_video r3_640x360_30.yuv
end
message 0
connect
producer_handle 1
producer_index 1
consumer_handle 10
end
message 0
connect
producer_handle 1
producer_index 2
consumer_handle 11
end
message 0
connect
producer_handle 1
producer_index 3
consumer_handle 12
end
message 0
connect
producer_handle 1
producer_index 4
consumer_handle 13
end
wait_input 30000 go
wait_input 300000 stop
exit
)";

class MfPeerCompose : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!zvtest::haveProgram("ffmpeg")) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        for (int i = 0; i < 4; ++i) {
            const std::string name = "c" + std::to_string(i) + "_640x360_30.yuv";
            const std::string command = std::string("ffmpeg -loglevel error -y -f lavfi -i ") +
                                        kSources[i] + "=size=640x360:rate=30 -frames:v 30 " +
                                        "-f rawvideo -pix_fmt yuv420p " + m_dir.file(name);
            ASSERT_EQ(system(command.c_str()), 0);
            m_clips[i] = zvtest::readFile(m_dir.file(name));
            ASSERT_EQ(m_clips[i].size(), kClipFrames * kFrameSize);
        }
        m_dir.write("sender.txt", kSenderScript);
        m_dir.write("receiver.txt", kReceiverScript);
    }

    bool start(zvtest::ChildProcess& process, const char* script, const char* name,
               const std::vector<std::string>& settings)
    {
        std::vector<std::string> argv = {MF_PEER_PROGRAM, "--workers", "2", "--debug-folder",
                                         m_dir.path()};
        for (const std::string& s : settings) {
            argv.push_back("--set");
            argv.push_back(s);
        }
        argv.push_back(m_dir.file(script));
        return process.start(argv, m_dir.file(std::string(name) + ".log"), "");
    }

    static bool waiting(const std::string& output)
    {
        for (const mf_peer_event& e : mf_peer_read_output(output)) {
            if (e.kind == MF_PEER_EVENT_PEER && e.text.find("waiting go") != std::string::npos) {
                return true;
            }
        }
        return false;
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

    zvtest::TempDir m_dir;
    std::string m_clips[4];
};

TEST_F(MfPeerCompose, EachPaneArrivesAsItsOwnClipWithTheComposersLayout)
{
    const uint16_t rtp = zvtest::freeUdpPort();
    const uint16_t control = zvtest::freeUdpPort();
    zvtest::ChildProcess receiver;
    zvtest::ChildProcess sender;
    ASSERT_TRUE(start(receiver, "receiver.txt", "receiver",
                      {"RTP_IN=" + std::to_string(rtp), "CONTROL_OUT=" + std::to_string(control)}));
    ASSERT_TRUE(start(sender, "sender.txt", "sender",
                      {"RTP_OUT=" + std::to_string(rtp), "CONTROL_IN=" + std::to_string(control)}));
    ASSERT_TRUE(waitFor([&] {
        return waiting(zvtest::readFile(m_dir.file("receiver.log"))) &&
               waiting(zvtest::readFile(m_dir.file("sender.log")));
    })) << zvtest::readFile(m_dir.file("sender.log"))
        << zvtest::readFile(m_dir.file("receiver.log"));
    receiver.writeInput("go\n");
    sender.writeInput("go\n");
    // The call runs until every pane has its pictures: encoding 1280x720 keeps up only partly
    // on a loaded machine (the sanitizers, other tests beside it). After two minutes what has
    // arrived is judged.
    const bool enough = waitFor(
        [&] {
            for (int i = 0; i < 4; ++i) {
                const std::string name = "r" + std::to_string(i) + "_640x360_30.yuv";
                if (mfpeertest::recordedFrames(m_dir.file(name), kFrameSize) < kWantedFrames) {
                    return false;
                }
            }
            return true;
        },
        120);
    if (!enough) {
        std::printf("fewer than %zu pictures of a pane within two minutes\n", kWantedFrames);
    }
    sender.writeInput("stop\n");
    ASSERT_EQ(sender.waitExit(std::chrono::seconds(90)), 0) << sender.log();
    receiver.writeInput("stop\n");
    ASSERT_EQ(receiver.waitExit(std::chrono::seconds(90)), 0) << receiver.log();
    const std::string sent = sender.log();
    const std::string got = receiver.log();

    // Each recording holds its own clip: numbered pictures in order, close to the source.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::string bytes =
            zvtest::readFile(m_dir.file("r" + std::to_string(i) + "_640x360_30.yuv"));
        // At least a few pictures, enough to see their order and their source.
        ASSERT_GE(bytes.size(), 3 * kFrameSize);
        int previous = -1;
        float worst = 1000.0f;
        for (size_t at = 0; at + kFrameSize <= bytes.size(); at += kFrameSize) {
            videosurface* pane = picture(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
            int number = videosurface_read_number(pane);
            ASSERT_GE(number, previous) << "picture " << at / kFrameSize;
            previous = number;
            videosurface* source = picture(reinterpret_cast<const uint8_t*>(m_clips[i].data()) +
                                           size_t(number % kClipFrames) * kFrameSize);
            videosurface_write_number(source, number);
            float y = 0;
            videosurface_psnr(pane, source, &y, nullptr, nullptr, false);
            worst = std::min(worst, y);
            videosurface_destroy(source);
            videosurface_destroy(pane);
        }
        EXPECT_GE(worst, kMinPsnr);
    }

    // The layout the receiver reads back: four panes with their uids, each a quarter.
    const layout_info* seen = nullptr;
    std::vector<layout_info*> layouts;
    for (const mf_peer_event& e : mf_peer_read_output(got)) {
        if (e.kind == MF_PEER_EVENT_DATA && e.text == "LayoutInfo" && !e.bytes.empty()) {
            layout_info* l = layout_info_deserialize(e.bytes.data(), int(e.bytes.size()), false);
            if (l) {
                layouts.push_back(l);
            }
        }
    }
    ASSERT_FALSE(layouts.empty());
    seen = layouts.back();
    ASSERT_EQ(seen->num_panes, 4);
    for (int i = 0; i < 4; ++i) {
        const layout_pane& p = seen->panes[i];
        EXPECT_EQ(p.uid, 100u + uint32_t(i));
        EXPECT_EQ(p.x, (i % 2) * 640);
        EXPECT_EQ(p.y, (i / 2) * 360);
        EXPECT_EQ(p.width, 640);
        EXPECT_EQ(p.height, 360);
    }
    // The sender's last pane location report says the same (the first one may come before
    // any frame, with the panes not placed yet).
    std::string last_report;
    for (const mf_peer_event& e : mf_peer_read_output(sent)) {
        if (e.kind == MF_PEER_EVENT_STATUS && e.status_kind == MF_STATUS_REPORT &&
            e.text.compare(0, 26, "ComposePaneLocationReport\n") == 0) {
            last_report = e.text;
        }
    }
    ASSERT_FALSE(last_report.empty());
    EXPECT_EQ(mf_peer_report_value(last_report, "ComposeSurfaceWidth"), "1280");
    EXPECT_EQ(mf_peer_report_value(last_report, "ComposeSurfaceHeight"), "720");
    EXPECT_EQ(mf_peer_report_value(last_report, "PaneWindowWidth"), "640");
    EXPECT_EQ(mf_peer_report_value(last_report, "PaneSurfaceWidth"), "640");
    for (layout_info* l : layouts) {
        layout_info_destroy(l);
    }
}

} // namespace
