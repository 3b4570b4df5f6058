// test-build: alone
// A measured video path in one instance: a video_file object feeds an H.264 video_encoder
// object and the analysis object's reference input; the encoder's RTP crosses a loopback UDP
// socket into a video_decoder object, whose pictures reach the analysis object's second input.
// The AnalysisReport counts every picture, matched, with a good PSNR and a small latency.
#include "media/media_framework/kinds/mf_analysis.h"
#include "media/media_framework/kinds/mf_video_decoder.h"
#include "media/media_framework/kinds/mf_video_file.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_tx_packet_pacing.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/media/media_framework/mf_video_coding_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace mftest;

namespace {

// A moving textured clip, so that the codec has work and the PSNR means something.
void writeClip(const std::string& path, int width, int height, int frames)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<char> frame(size_t(width) * height * 3 / 2);
    for (int i = 0; i < frames; i++) {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                frame[size_t(y) * width + x] = char(((x + 2 * i) / 8 + y / 8) % 2 ? 200 : 60);
        for (size_t k = size_t(width) * height; k < frame.size(); k++)
            frame[k] = char(100 + (k / 7) % 40);
        out.write(frame.data(), std::streamsize(frame.size()));
    }
}

struct UdpLink
{
    int tx = -1;
    int rx = -1;
    sockaddr_in to{};

    UdpLink()
    {
        tx = socket(AF_INET, SOCK_DGRAM, 0);
        rx = socket(AF_INET, SOCK_DGRAM, 0);
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = 0;
        bind(rx, reinterpret_cast<sockaddr*>(&to), sizeof to);
        socklen_t length = sizeof to;
        getsockname(rx, reinterpret_cast<sockaddr*>(&to), &length);
        const int big = 4 << 20;
        setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    }
    ~UdpLink()
    {
        close(tx);
        close(rx);
    }
    void send(const std::string& datagram)
    {
        sendto(tx, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
    }
    // Every datagram waiting now.
    std::vector<std::string> receive()
    {
        std::vector<std::string> out;
        char buffer[2048];
        ssize_t n;
        while ((n = recv(rx, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            out.emplace_back(buffer, size_t(n));
        return out;
    }
};

TEST(AnalysisPath, FileEncoderUdpDecoderIntoTheAnalysis)
{
    use_simulated_clock(); // before anything makes the default environment
    work_queue_init(nullptr);
    ipp_init(nullptr);
    zvtest::TempDir dir;
    media_set_debug_file_path((dir.path() + "/").c_str());
    writeClip(dir.file("moving_176x144_30.yuv"), 176, 144, 30);
    clear_recording();

    CodingLink link; // the encoder and the decoder on an instance that sends RTP to us
    mf_global_context_t* mf = link.instance();
    // The link's own test producer and consumer step aside for the file and the analysis.
    video_disconnect(&link.producer().output);
    video_disconnect(link.consumer().input.connected_to);
    mf_object_t* file = make_kind_object(mf, mf_video_file_call_table, 0x9501, "file");
    mf_object_t* analysis = make_kind_object(mf, mf_analysis_call_table, 0x9502, "analysis");
    auto output = [&](mf_object_t* o, uint16_t i) {
        return static_cast<video_output*>(o->call_table.video_get_output(mf, o, i));
    };
    auto input = [&](mf_object_t* o, uint16_t i) {
        return static_cast<video_input*>(o->call_table.video_get_input(mf, o, i));
    };
    video_connect(output(file, 0), input(link.encoder(), 0));
    video_connect(output(file, 1), input(analysis, 0));
    video_connect(output(link.decoder(), 0), input(analysis, 1));

    link.send(link.encoder(), "configure h264\npayload_type 96\nbit_rate 800000");
    link.send(link.encoder(), "rtp_configure\nssrc 5eed");
    link.send(link.decoder(), "configure h264\npayload_type 96");
    link.send(file, "input moving_176x144_30.yuv");
    link.send(analysis, "start");
    advance_ms(10);
    analysis->call_table.periodic_run(mf, analysis, 0);

    UdpLink udp;
    const int frames = 60;
    size_t datagrams = 0;
    for (int i = 0; i < frames; i++) {
        file->call_table.periodic_run(mf, file, mf_90khz_clock(mf));
        link.encoder()->call_table.run(mf, link.encoder());
        for (int tick = 0; tick < 11; tick++) {
            advance_ms(3);
            mf_tx_packet_pacing_run(&mf->tx_pacing);
            std::vector<std::string> sent;
            sent.swap(link.data().rtp);
            for (const std::string& p : sent)
                udp.send(p);
            std::vector<std::string> got;
            // Loopback delivers at once; wait for what was sent in this tick.
            ASSERT_TRUE(wait_until([&] {
                for (std::string& d : udp.receive())
                    got.push_back(std::move(d));
                return got.size() >= sent.size();
            }));
            datagrams += got.size();
            for (const std::string& d : got) {
                rtp_packet* packet =
                    rtp_packet_create_copy(mf->rtp, d.data(), int(d.size()), "udp rx", false);
                // Received bytes carry no capture time: the arrival time stands in for it, so
                // the latency measured is that of encoding, pacing and the socket.
                packet->capture_time = mf_90khz_clock(mf);
                mf_video_decoder_process_rtp(mf, link.decoder(), packet, link.decoder());
                rtp_packet_destroy(packet);
            }
            mf_video_decoder_periodic_run(mf, link.decoder(), 0);
            mf_video_decoder_run(mf, link.decoder());
        }
    }
    EXPECT_GT(datagrams, size_t(frames));
    link.send(analysis, "stop");
    const auto lines = status_lines_starting(MF_STATUS_REPORT, "AnalysisReport\n");
    ASSERT_EQ(lines.size(), 1u);
    const std::string& r = lines[0].text;
    auto value = [&](const char* key) {
        const size_t at = r.find(std::string(key) + " ");
        return at == std::string::npos ? -1.0 : atof(r.c_str() + at + strlen(key) + 1);
    };
    // Every reference is compared; the decoder may still hold the last picture or two.
    EXPECT_GE(value("VideoFrames"), frames - 2) << r;
    EXPECT_EQ(value("VideoNonSkippedFrames"), value("VideoFrames")) << r;
    EXPECT_EQ(value("VideoReadErrors"), 0) << r;
    EXPECT_GT(value("VideoPsnrY"), 30.0) << r;
    EXPECT_LT(value("VideoPsnrY"), 1000.0) << r;
    // Encoding, pacing and decoding within three picture times of simulated time.
    EXPECT_GE(value("VideoLatency"), 0.0) << r;
    EXPECT_LT(value("VideoLatency"), 100.0) << r;

    video_disconnect(output(file, 0));
    video_disconnect(output(file, 1));
    video_disconnect(output(link.decoder(), 0));
    free_kind_object(mf, file);
    free_kind_object(mf, analysis);
    video_connect(&link.producer().output, input(link.encoder(), 0));
    video_connect(output(link.decoder(), 0), &link.consumer().input);
}

} // namespace
