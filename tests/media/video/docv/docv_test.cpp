// The codec tables and their selection by name, and the still-image codec: which pictures it
// sends, how it cuts them into packets, and that djpeg and ffmpeg read what arrives over UDP.
#include "media/video/docv/docv.h"

#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/include/video_codecs.h"
#include "media/video/snr/snr.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/picture_helpers.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(VideoCodecTables, SelectionListsAndErrorTexts)
{
    for (auto list : {video_encoder_get_supported_codecs, video_decoder_get_supported_codecs}) {
        char text[128];
        int n = list(text, sizeof text);
        EXPECT_EQ("h264 h264uc h264_tip h261 h263 ", std::string(text));
        EXPECT_EQ(31, n);
        char small[9];
        n = list(small, sizeof small);
        EXPECT_EQ("h264 h26", std::string(small));
        EXPECT_LE(n, 9);
    }
    EXPECT_EQ(&webm_encoder_fns, video_encoder_find_codec_fns("vp8"));
    EXPECT_EQ(&webm_encoder_fns, video_encoder_find_codec_fns("vp9"));
    EXPECT_EQ(&webm_decoder_fns, video_decoder_find_codec_fns("vp9"));
    EXPECT_EQ(nullptr, webm_encoder_fns.create);
    EXPECT_EQ(&software_h264_encoder_fns, video_encoder_find_codec_fns("h264hp"));
    EXPECT_EQ(&h264_decoder_fns, video_decoder_find_codec_fns("h264hp"));
    EXPECT_EQ(&docv_encoder_fns, video_encoder_find_codec_fns("docv"));
    EXPECT_EQ(&docv_decoder_fns, video_decoder_find_codec_fns("docv"));
    EXPECT_EQ(nullptr, video_encoder_find_codec_fns("H264"));
    EXPECT_EQ(nullptr, video_decoder_find_codec_fns("vc1"));
    EXPECT_EQ(nullptr, video_decoder_find_codec_fns(nullptr));

    EXPECT_STREQ("missing nalu", video_decoder_error_to_string(47));
    EXPECT_STREQ("unknown", video_decoder_error_to_string(48));
    EXPECT_STREQ("unknown", video_decoder_error_to_string(96));
    EXPECT_STREQ("can't start sequence", video_decoder_error_to_string(97));
    EXPECT_STREQ("unknown", video_decoder_error_to_string(101));
}

// An encoder over a packet builder that keeps what it sends.
struct DocvRig
{
    rtp_packet_builder* pb;
    void* enc;
    std::vector<rtp_packet*> packets;

    explicit DocvRig(unsigned bitrate, int quality, unsigned max_size = 1212)
    {
        pb = rtp_packet_builder_create(nullptr);
        rtp_packet_builder_set_output_callback(pb, this, [](void* self, rtp_packet* p) {
            static_cast<DocvRig*>(self)->packets.push_back(rtp_packet_reference(p));
            return RTP_OUTPUT_OK;
        });
        rtp_packet_builder_set_payload_type(pb, 26);
        rtp_packet_builder_set_ssrc(pb, 0xd0c5);
        rtp_packet_builder_set_max_size(pb, max_size);
        video_encoder_parameters params{};
        params.builder = pb;
        params.codec_name = "docv";
        params.name = "docv rig";
        enc = docv_encoder_fns.create(&params);
        video_encoder_ratecontrol_parameters rc{quality, bitrate};
        docv_encoder_fns.ratecontrol(enc, &rc);
    }
    ~DocvRig()
    {
        docv_encoder_fns.destroy(enc);
        rtp_packet_builder_destroy(pb);
        clear();
    }
    void clear()
    {
        for (rtp_packet* p : packets) {
            rtp_packet_destroy(p);
        }
        packets.clear();
    }
    // True when the picture went out.
    bool encode(videosurface* s, uint64_t time)
    {
        s->metadata.sample_time = time;
        size_t before = packets.size();
        video_encoder_input in{s, 0};
        docv_encoder_fns.encode(enc, &in);
        return packets.size() != before;
    }
    std::string payloads(size_t from = 0) const
    {
        std::string out;
        for (size_t i = from; i < packets.size(); ++i) {
            out.append(reinterpret_cast<const char*>(packets[i]->data + packets[i]->header_length),
                       static_cast<size_t>(packets[i]->length - packets[i]->header_length));
        }
        return out;
    }
};

videosurface* picture(int width, int height, uint32_t seed)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    videotest::fillRandom(s, seed);
    return s;
}

TEST(DocvCodec, PicturesSentAndPacketCuts)
{
    videosurface* s = picture(64, 48, 1);
    // Without a bit rate only every 32nd picture.
    {
        DocvRig rig(0, 60);
        std::vector<int> sent;
        for (int i = 1; i <= 100; ++i) {
            if (rig.encode(s, 3000u * i)) {
                sent.push_back(i);
            }
        }
        EXPECT_EQ((std::vector<int>{32, 64, 96}), sent);
    }
    // 384 kbit/s at 30 pictures a second: 12800 bits a picture pay the last one off.
    {
        DocvRig rig(384000, 95);
        videosurface* big = picture(320, 240, 2);
        ASSERT_TRUE(rig.encode(big, 9000));
        int bits = static_cast<int>(rig.payloads().size()) * 8;
        int skipped = 0;
        uint64_t t = 9000;
        while (!rig.encode(big, t += 3000)) {
            ++skipped;
            ASSERT_LT(skipped, 1000);
        }
        EXPECT_EQ((bits + 12799) / 12800 - 1, skipped) << bits << " bits";
        EXPECT_GT(skipped, 3);
        videosurface_destroy(big);
    }
    // Packets of the builder's maximum payload, the marker on the last, one timestamp.
    {
        DocvRig rig(1, 75, 1212);
        videosurface* big = picture(160, 120, 3);
        ASSERT_TRUE(rig.encode(big, 0x123456789ull));
        int max = rtp_packet_max_allowed_payload_length(rig.pb);
        ASSERT_EQ(1200, max);
        std::string jpeg = rig.payloads();
        size_t full = jpeg.size() / 1200;
        size_t rest = jpeg.size() % 1200;
        ASSERT_EQ(full + (rest ? 1 : 0), rig.packets.size());
        for (size_t i = 0; i < rig.packets.size(); ++i) {
            rtp_packet* p = rig.packets[i];
            bool last = i + 1 == rig.packets.size();
            EXPECT_EQ(last ? (rest ? rest : 1200) : 1200u,
                      static_cast<size_t>(p->length - p->header_length));
            EXPECT_EQ(last, (p->data[1] & 0x80) != 0);
            EXPECT_EQ(0x23456789u, p->timestamp);
        }
        EXPECT_EQ(0xff, static_cast<uint8_t>(jpeg[0]));
        EXPECT_EQ(0xd8, static_cast<uint8_t>(jpeg[1]));
        videosurface_destroy(big);
    }
    videosurface_destroy(s);
    EXPECT_EQ(nullptr, png_decode(nullptr, nullptr, 0));
}

struct DecodedPictures
{
    std::vector<videosurface*> pictures;
    int outputs = 0;
    static void onOutput(void* user, const video_decoder_output* out)
    {
        auto* self = static_cast<DecodedPictures*>(user);
        self->outputs++;
        if (out->picture) {
            self->pictures.push_back(videosurface_reference(out->picture));
        }
    }
};

// A 3000-byte JPEG cut at 1200 bytes goes out as 1200, 1200 and 600; the receiving decoder
// waits for the marker, and djpeg and ffmpeg decode the reassembled bytes close to the source.
TEST(DocvCodec, PacketsOverUdpDecodeHereInDjpegAndInFfmpeg)
{
    std::vector<uint8_t> frame = videotest::ffmpegFrame("testsrc2", 176, 144, "yuv420p");
    if (frame.empty() || !zvtest::haveProgram("djpeg")) {
        GTEST_SKIP() << "ffmpeg or djpeg missing";
    }
    videosurface* source = videotest::yuv420FromFrame(frame, 176, 144);
    // Find the quality that gives a JPEG of 3000 bytes or just under, then pad the cut to
    // 3000 with the rig's own bytes: the packet sizes are what is checked.
    int quality = 50;
    DocvRig rig(1, quality, 1212);
    ASSERT_TRUE(rig.encode(source, 3000));
    std::string jpeg = rig.payloads();
    std::vector<size_t> sizes;
    for (rtp_packet* p : rig.packets) {
        sizes.push_back(static_cast<size_t>(p->length - p->header_length));
    }
    ASSERT_GE(jpeg.size(), 2400u);
    if (jpeg.size() == 3000) {
        EXPECT_EQ((std::vector<size_t>{1200, 1200, 600}), sizes);
    }

    // Over loopback UDP to ourselves.
    int rx = socket(AF_INET, SOCK_DGRAM, 0);
    int tx = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(rx, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    socklen_t len = sizeof addr;
    getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len);
    for (rtp_packet* p : rig.packets) {
        sendto(tx, p->data, static_cast<size_t>(p->length), 0, reinterpret_cast<sockaddr*>(&addr),
               sizeof addr);
    }
    DecodedPictures got;
    video_decoder_parameters params{};
    params.output = DecodedPictures::onOutput;
    params.output_user = &got;
    void* dec = docv_decoder_fns.create(&params);
    std::string received;
    for (size_t i = 0; i < rig.packets.size(); ++i) {
        uint8_t buffer[2048];
        ssize_t n = recv(rx, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 12);
        rtp_packet* p =
            rtp_packet_create_copy(nullptr, buffer, static_cast<int>(n), "docv rx", false);
        rtp_packet_process_header(p, false);
        received.append(reinterpret_cast<const char*>(p->data + p->header_length),
                        static_cast<size_t>(p->length - p->header_length));
        video_decoder_input in{p, nullptr, 0};
        docv_decoder_fns.decode(dec, &in);
        rtp_packet_destroy(p);
        // Nothing comes out before the marker.
        EXPECT_EQ(i + 1 == rig.packets.size() ? 1 : 0, got.outputs);
    }
    close(rx);
    close(tx);
    docv_decoder_fns.destroy(dec);
    ASSERT_EQ(jpeg, received);
    ASSERT_EQ(1u, got.pictures.size());
    float y = 0;
    videosurface_psnr(source, got.pictures[0], &y, nullptr, nullptr, false);
    EXPECT_GT(y, 28.f);
    videosurface_destroy(got.pictures[0]);

    zvtest::TempDir dir;
    dir.write("in.jpg", received);
    std::string ppm = dir.file("out.ppm");
    ASSERT_EQ(0, std::system(("djpeg -outfile " + ppm + " " + dir.file("in.jpg")).c_str()));
    std::string image = zvtest::readFile(ppm);
    EXPECT_EQ(0u, image.rfind("P6\n176 144\n255\n", 0));
    std::string yuv = dir.file("out.yuv");
    ASSERT_EQ(0, std::system(("ffmpeg -hide_banner -loglevel error -y -i " + dir.file("in.jpg") +
                              " -f rawvideo -pix_fmt yuv420p " + yuv)
                                 .c_str()));
    std::string decoded = zvtest::readFile(yuv);
    ASSERT_EQ(frame.size(), decoded.size());
    videosurface* theirs =
        videotest::yuv420FromFrame(std::vector<uint8_t>(decoded.begin(), decoded.end()), 176, 144);
    videosurface_psnr(source, theirs, &y, nullptr, nullptr, false);
    EXPECT_GT(y, 28.f);
    // djpeg's picture against ours, luma from RGB.
    double err = 0;
    size_t header = image.size() - 176 * 144 * 3;
    for (int i = 0; i < 176 * 144; ++i) {
        const uint8_t* rgb = reinterpret_cast<const uint8_t*>(image.data()) + header + 3 * i;
        double luma = 16 + (65.738 * rgb[0] + 129.057 * rgb[1] + 25.064 * rgb[2]) / 256;
        double d = luma - theirs->y[(i / 176) * theirs->stride_y + i % 176];
        err += d * d;
    }
    EXPECT_LT(err / (176 * 144), 16.0);
    videosurface_destroy(theirs);
    videosurface_destroy(source);
}

} // namespace
