// The H.261 and H.263 wrappers against ffmpeg over loopback UDP, both ways: ffmpeg's RTP
// muxer sends testsrc and our decoders give the pictures ffmpeg decodes from the same stream;
// our encoders' packets, described by an SDP, decode in ffmpeg with every picture present.
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/h261_h263/ipp_h261.h"
#include "media/video/h261_h263/ipp_h263.h"
#include "media/video/snr/snr.h"
#include "tests/media/video/h261_h263/ipp_h26x_support.h"
#include "tests/media/video/picture_helpers.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Codec
{
    const char* title;
    const video_encoder_fns* enc;
    const video_decoder_fns* dec;
    int payload_type;
    const char* ffmpeg_encoder;
    const char* ffmpeg_rtp_options; // of the tee's RTP branch
    const char* ffmpeg_rtp_query;   // of its address
    const char* raw_format;
    const char* rtpmap;
    int width, height;
};

const Codec kCodecs[] = {
    {"H.261", &ipp_h261_encoder_fns, &ipp_h261_decoder_fns, 31, "h261", "f=rtp:strict=experimental",
     "", "h261", "H261/90000", 352, 288},
    {"H.263 RFC 2190", &ipp_h263_encoder_fns, &ipp_h263_decoder_fns, 34, "h263 -mb_info 280",
     "f=rtp:rtpflags=rfc2190", "?pkt_size=300", "h263", "H263/90000", 352, 288},
    {"H.263+ RFC 4629", &ipp_h263_encoder_fns, &ipp_h263_decoder_fns, 96, "h263p", "f=rtp",
     "?pkt_size=300", "h263", "H263-1998/90000", 320, 240},
};

const int kPictures = 6;

sockaddr_in loopback(unsigned short port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

double planePsnr(const uint8_t* a, int a_stride, const uint8_t* b, int width, int height)
{
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double d = static_cast<double>(a[y * a_stride + x]) - b[y * width + x];
            sum += d * d;
        }
    }
    return sum == 0 ? 100 : 10 * std::log10(255.0 * 255.0 * width * height / sum);
}

class H26xInterop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        work_queue_init(nullptr);
        ipp_init(nullptr);
    }
    void TearDown() override { work_queue_execute_all(); }
    zvtest::TempDir m_dir;
};

TEST_F(H26xInterop, FfmpegSendsOurDecodersShow)
{
    // ffmpeg codes each stream once and sends it while keeping the coded stream in a file;
    // one more run decodes the three files for reference.
    std::vector<std::vector<std::vector<uint8_t>>> received;
    std::string decode = "ffmpeg -loglevel error -nostdin";
    std::string outputs;
    for (size_t k = 0; k < sizeof(kCodecs) / sizeof(kCodecs[0]); ++k) {
        const Codec& c = kCodecs[k];
        unsigned short port = zvtest::freeUdpPort();
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        int size = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        sockaddr_in a = loopback(port);
        ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a))) << c.title;
        std::string file = m_dir.file("stream" + std::to_string(k) + ".raw");
        std::string dims = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::string cmd = "ffmpeg -loglevel error -nostdin -f lavfi -i testsrc=size=" + dims +
                          ":rate=30 -frames:v " + std::to_string(kPictures) + " -c:v " +
                          c.ffmpeg_encoder + " -map 0 -f tee \"[" + c.ffmpeg_rtp_options +
                          "]rtp://127.0.0.1:" + std::to_string(port) + c.ffmpeg_rtp_query +
                          "|[f=" + c.raw_format + "]" + file + "\"";
        ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
        std::vector<std::vector<uint8_t>> datagrams;
        std::vector<uint8_t> buf(65536);
        for (;;) {
            ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            datagrams.emplace_back(buf.begin(), buf.begin() + n);
        }
        close(fd);
        ASSERT_FALSE(datagrams.empty()) << c.title;
        EXPECT_EQ(c.payload_type, datagrams[0][1] & 0x7F) << c.title;
        received.push_back(datagrams);
        decode += " -f " + std::string(c.raw_format) + " -i " + file;
        outputs += " -map " + std::to_string(k) + " -f rawvideo -pix_fmt yuv420p -y " +
                   m_dir.file("ref" + std::to_string(k) + ".yuv");
    }
    ASSERT_EQ(0, std::system((decode + outputs).c_str()));

    for (size_t k = 0; k < received.size(); ++k) {
        const Codec& c = kCodecs[k];
        std::string frames = zvtest::readFile(m_dir.file("ref" + std::to_string(k) + ".yuv"));
        size_t frame_bytes = static_cast<size_t>(c.width * c.height * 3 / 2);
        ASSERT_EQ(kPictures * frame_bytes, frames.size()) << c.title;
        h26xtest::Decoder dec(*c.dec);
        for (const auto& d : received[k]) {
            dec.decodeDatagram(d.data(), static_cast<int>(d.size()));
        }
        ASSERT_EQ(static_cast<size_t>(kPictures), dec.reports.size()) << c.title;
        int shown = 0;
        for (int i = 0; i < kPictures; ++i) {
            const h26xtest::Report& r = dec.reports[i];
            EXPECT_EQ(0, r.error) << c.title << " picture " << i;
            if (!r.shown) {
                continue;
            }
            ++shown;
            const auto* f = reinterpret_cast<const uint8_t*>(frames.data()) + i * frame_bytes;
            // The same decoder behind both: the pictures agree to the byte.
            EXPECT_EQ(100, planePsnr(r.picture->y, r.picture->stride_y, f, c.width, c.height))
                << c.title << " picture " << i;
        }
        EXPECT_GE(shown, kPictures - 1) << c.title;
    }
}

TEST_F(H26xInterop, OurEncodersFfmpegDecodes)
{
    for (const Codec& c : kCodecs) {
        unsigned short port = zvtest::freeUdpPort();
        std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=test\r\nc=IN IP4 127.0.0.1\r\n"
                          "t=0 0\r\nm=video " +
                          std::to_string(port) + " RTP/AVP " + std::to_string(c.payload_type) +
                          "\r\na=rtpmap:" + std::to_string(c.payload_type) + " " + c.rtpmap +
                          "\r\n";
        m_dir.write("stream.sdp", sdp);
        std::string out = m_dir.file("out.yuv");
        zvtest::ChildProcess ffmpeg;
        ASSERT_TRUE(ffmpeg.start({"ffmpeg", "-loglevel", "error", "-nostdin", "-protocol_whitelist",
                                  "file,udp,rtp", "-i", m_dir.file("stream.sdp"), "-frames:v",
                                  std::to_string(kPictures), "-fps_mode", "passthrough", "-f",
                                  "rawvideo", "-pix_fmt", "yuv420p", "-y", out},
                                 m_dir.file("ffmpeg.log")));
        // ffmpeg listens once the port shows in the kernel's table (a probe bind would race it);
        // a loaded machine may take many seconds to start it.
        ASSERT_TRUE(zvtest::waitUdpBound(port, ffmpeg)) << c.title << ffmpeg.log();
        int sender = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback(port);

        h26xtest::Encoder enc(*c.enc, c.payload_type, 1200);
        video_encoder_ratecontrol_parameters rc{0, 1000000};
        c.enc->ratecontrol(enc.codec, &rc);
        std::vector<videosurface*> sources;
        size_t sent = 0;
        // ffmpeg hands out a picture once the next has begun: two more follow the ones
        // compared.
        for (int i = 0; i < kPictures + 2; ++i) {
            videosurface* s = h26xtest::picture(c.width, c.height, i);
            s->metadata.choice_values[0] = 3000;
            s->metadata.choice_value_extra = 1;
            enc.encode(s, 3000u * i);
            sources.push_back(s);
            for (; sent < enc.packets.size(); ++sent) {
                const auto& d = enc.packets[sent].datagram;
                sendto(sender, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
            }
            // Paced a little, so that the receiver's socket buffer never overflows.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        close(sender);
        // ffmpeg ends once it has written the pictures: at once here, later on a loaded machine.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (ffmpeg.running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_FALSE(ffmpeg.running()) << c.title << ffmpeg.log();
        ffmpeg.stop();
        std::string frames = zvtest::readFile(out);
        size_t frame_bytes = static_cast<size_t>(c.width * c.height * 3 / 2);
        ASSERT_EQ(kPictures * frame_bytes, frames.size()) << c.title << ffmpeg.log();
        // Our pictures' texture is hard for these old codecs at their rates: 26 dB is a clean
        // decode, while a lost or misplaced group of blocks falls far below.
        for (int i = 0; i < kPictures; ++i) {
            const auto* f = reinterpret_cast<const uint8_t*>(frames.data()) + i * frame_bytes;
            EXPECT_GT(planePsnr(sources[i]->y, sources[i]->stride_y, f, c.width, c.height), 26)
                << c.title << " picture " << i;
        }
        for (videosurface* s : sources) {
            videosurface_destroy(s);
        }
    }
}

} // namespace
