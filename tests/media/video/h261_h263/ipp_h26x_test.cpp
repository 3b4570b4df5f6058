// The H.261 and H.263 wrappers: picture sizes, payload headers and packet cuts, the H.263 rate
// control, key-frame requests and the downscale ladder, the decoders' payload-header handling
// and reporting rules, and decoding our own pictures back.
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/bitbuffer/bitbuffer.h"
#include "media/video/h261_h263/ipp_h261.h"
#include "media/video/h261_h263/ipp_h263.h"
#include "media/video/snr/snr.h"
#include "tests/media/video/h261_h263/ipp_h26x_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using h26xtest::Packet;

class H26x : public ::testing::Test
{
protected:
    void SetUp() override
    {
        work_queue_init(nullptr);
        ipp_init(nullptr);
    }
    void TearDown() override { work_queue_execute_all(); }
};

// Bits [start, end) of data as a string of '0' and '1'.
std::string bitString(const uint8_t* data, int start, int end)
{
    std::string s;
    for (int b = start; b < end; ++b) {
        s += ((data[b >> 3] >> (7 - (b & 7))) & 1) ? '1' : '0';
    }
    return s;
}

TEST_F(H26x, H261EncoderSizesAndPackets)
{
    struct Case
    {
        int width, height, coded_width, coded_height;
    };
    const Case cases[] = {{320, 240, 176, 144},
                          {640, 480, 352, 288},
                          {176, 144, 176, 144},
                          {352, 288, 352, 288},
                          {704, 576, 352, 288}};
    for (const Case& c : cases) {
        int w = 0;
        int h = 0;
        ipp_h261_encoder_size(c.width, c.height, &w, &h);
        EXPECT_EQ(c.coded_width, w) << c.width << "x" << c.height;
        EXPECT_EQ(c.coded_height, h) << c.width << "x" << c.height;
    }
    // The coded picture says its size: 320x240 in, QCIF out; 640x480 in, CIF out.
    for (int big = 0; big < 2; ++big) {
        h26xtest::Encoder enc(ipp_h261_encoder_fns, -1, 1500);
        videosurface* s = h26xtest::picture(big ? 640 : 320, big ? 480 : 240, 0);
        enc.encode(s, 0);
        videosurface_destroy(s);
        ASSERT_EQ(1u, enc.pictures.size());
        ipp_h261_decoder_state st;
        std::memset(&st, 0, sizeof(st));
        st.input = enc.pictures[0].data();
        st.input_length = static_cast<int>(enc.pictures[0].size());
        ASSERT_EQ(0, getPictureHeader(&st));
        EXPECT_EQ(big ? 352 : 176, st.width);
        EXPECT_EQ(0, st.indicator) << "the first picture is intra";
    }
    // A still flat CIF picture codes to little after the first: every group fits one payload,
    // sent as one marked packet.
    h26xtest::Encoder flat(ipp_h261_encoder_fns, 31, 1500);
    videosurface* grey = h26xtest::flatPicture(352, 288);
    flat.encode(grey, 0);
    size_t first = flat.packets.size();
    flat.encode(grey, 3000);
    videosurface_destroy(grey);
    ASSERT_EQ(first + 1, flat.packets.size());
    const Packet& p = flat.packets.back();
    EXPECT_TRUE(p.marker);
    EXPECT_EQ(31, p.payload_type);
    EXPECT_EQ(0x01, p.payload[0]) << "SBIT 0, EBIT 0, I 0, V 1";
    EXPECT_EQ(0x00, p.payload[1]) << "GOBN 0";
    // A busy picture through small packets: every packet but the last unmarked, the pieces
    // joined by their SBIT/EBIT give back the coded picture.
    h26xtest::Encoder busy(ipp_h261_encoder_fns, 31, 300);
    h26xtest::Encoder whole(ipp_h261_encoder_fns, -1, 0);
    videosurface* s = h26xtest::picture(352, 288, 1);
    busy.encode(s, 0);
    whole.encode(s, 0);
    videosurface_destroy(s);
    ASSERT_GT(busy.packets.size(), 3u);
    std::vector<uint8_t> joined = h26xtest::joinH261(busy.packets);
    ASSERT_EQ(1u, whole.pictures.size());
    EXPECT_EQ(whole.pictures[0], joined);
    for (size_t i = 0; i < busy.packets.size(); ++i) {
        EXPECT_EQ(i + 1 == busy.packets.size(), busy.packets[i].marker) << i;
        EXPECT_LE(static_cast<int>(busy.packets[i].payload.size()), busy.maxPayload());
    }
}

TEST_F(H26x, H261RateControlEntry)
{
    // Changes that need the sample encoder started again mark it; repeats do not.
    struct Case
    {
        const char* title;
        int fixed_qp;
        unsigned bit_rate;
        bool reinit;
        int rate_control;
    };
    const Case cases[] = {{"the default rate again", 0, 320000, false, 1},
                          {"another rate", 0, 256000, true, 1},
                          {"nothing given", 0, 0, false, 1},
                          {"a fixed quantiser turns rate control off", 12, 0, true, 0},
                          {"the same quantiser again", 12, 0, false, 0},
                          {"a rate turns it back on", 0, 256000, true, 1}};
    h26xtest::Encoder enc(ipp_h261_encoder_fns, -1, 0);
    auto* e = static_cast<ipp_h261_encoder*>(enc.codec);
    for (const Case& c : cases) {
        e->reinit = 0;
        video_encoder_ratecontrol_parameters rc{c.fixed_qp, c.bit_rate};
        ipp_h261_encoder_fns.ratecontrol(enc.codec, &rc);
        EXPECT_EQ(c.reinit, e->reinit != 0) << c.title;
        EXPECT_EQ(c.rate_control, e->params.rate_control) << c.title;
    }
    EXPECT_EQ(12, e->params.intra_qp);
    EXPECT_EQ(256000, e->params.bit_rate);
    // Coding after a change starts again with an intra picture.
    videosurface* s = h26xtest::picture(176, 144, 0);
    enc.encode(s, 0);
    enc.encode(s, 3000);
    video_encoder_ratecontrol_parameters rc{0, 128000};
    ipp_h261_encoder_fns.ratecontrol(enc.codec, &rc);
    enc.encode(s, 6000);
    videosurface_destroy(s);
    ASSERT_EQ(3u, enc.pictures.size());
    std::vector<int> indicators;
    for (const auto& pic : enc.pictures) {
        ipp_h261_decoder_state st;
        std::memset(&st, 0, sizeof(st));
        st.input = pic.data();
        st.input_length = static_cast<int>(pic.size());
        ASSERT_EQ(0, getPictureHeader(&st));
        indicators.push_back(st.indicator);
    }
    EXPECT_EQ((std::vector<int>{0, 1, 0}), indicators);
}

TEST_F(H26x, H263SizesByPayloadType)
{
    struct Case
    {
        int payload_type, width, height, coded_width, coded_height, src;
    };
    const Case cases[] = {{34, 1280, 720, 704, 576, 4},  {34, 1280, 480, 352, 288, 3},
                          {34, 640, 480, 352, 288, 3},   {34, 320, 240, 176, 144, 2},
                          {34, 704, 200, 176, 144, 2},   {96, 1280, 720, 1280, 720, 0},
                          {96, 1366, 768, 1376, 768, 0}, {96, 176, 144, 176, 144, 0}};
    h26xtest::Encoder enc(ipp_h263_encoder_fns, 96, 1500);
    for (const Case& c : cases) {
        int w = 0;
        int h = 0;
        int src = -1;
        ipp_h263_encoder_size(enc.h263(), c.payload_type, c.width, c.height, &w, &h, &src);
        EXPECT_EQ(c.coded_width, w) << c.payload_type << " " << c.width << "x" << c.height;
        EXPECT_EQ(c.coded_height, h) << c.payload_type << " " << c.width << "x" << c.height;
        EXPECT_EQ(c.src, src) << c.payload_type << " " << c.width << "x" << c.height;
    }
    // After an overflow at the largest quantiser: level 2 holds 60 pictures, then level 1
    // another 60, then the input size returns.
    ipp_h263_encoder* e = enc.h263();
    e->downscale_level = 2;
    e->downscale_countdown = H263_DOWNSCALE_PICTURES;
    std::vector<int> widths;
    for (int i = 0; i < 121; ++i) {
        int w = 0;
        int h = 0;
        int src = 0;
        ipp_h263_encoder_size(e, 96, 1920, 1088, &w, &h, &src);
        widths.push_back(w);
    }
    EXPECT_EQ(704, widths[0]);
    EXPECT_EQ(704, widths[59]);
    EXPECT_EQ(1024, widths[60]);
    EXPECT_EQ(1024, widths[119]);
    EXPECT_EQ(1920, widths[120]);
    EXPECT_EQ(0, e->downscale_level);
}

TEST_F(H26x, H263PayloadHeaders)
{
    // RFC 2190: mode A at groups of blocks with SRC and I; a key-frame request makes the next
    // picture's packets carry I = 0 again.
    h26xtest::Encoder enc(ipp_h263_encoder_fns, 34, 1500);
    for (int i = 0; i < 3; ++i) {
        if (i == 2) {
            video_encoder_control_parameters control;
            std::memset(&control, 0, sizeof(control));
            control.key_frame_request = 1;
            ipp_h263_encoder_fns.control(enc.codec, &control);
        }
        videosurface* s = h26xtest::picture(320, 240, i);
        size_t before = enc.packets.size();
        enc.encode(s, 3000u * i);
        videosurface_destroy(s);
        ASSERT_GT(enc.packets.size(), before) << i;
        const Packet& p = enc.packets[before];
        EXPECT_EQ(0, p.payload[0] & 0x80) << "F = 0: mode A";
        EXPECT_EQ(2, p.payload[1] >> 5) << "SRC QCIF";
        EXPECT_EQ(i == 1 ? 1 : 0, (p.payload[1] >> 4) & 1) << "I of picture " << i;
        EXPECT_TRUE(enc.packets.back().marker);
    }
    // A group larger than a payload is cut: later pieces are mode B (8 bytes, I in byte 4).
    h26xtest::Encoder small(ipp_h263_encoder_fns, 34, 200);
    h26xtest::fixedQp(small.codec, 2);
    videosurface* s = h26xtest::picture(352, 288, 5);
    small.encode(s, 0);
    videosurface_destroy(s);
    int mode_b = 0;
    for (const Packet& p : small.packets) {
        if (p.payload[0] & 0x80) {
            ++mode_b;
            EXPECT_EQ(3, p.payload[1] >> 5) << "SRC CIF";
            EXPECT_EQ(0, p.payload[4] >> 7) << "I = 0 in an intra picture";
        }
        EXPECT_LE(static_cast<int>(p.payload.size()), small.maxPayload());
    }
    EXPECT_GT(mode_b, 0);
    // RFC 4629: the first packet leaves out the start code's two zero bytes and sets P.
    h26xtest::Encoder plus(ipp_h263_encoder_fns, 96, 1500);
    videosurface* t = h26xtest::picture(1366, 768, 0);
    plus.encode(t, 0);
    videosurface_destroy(t);
    ASSERT_FALSE(plus.packets.empty());
    EXPECT_EQ(0x04, plus.packets[0].payload[0]);
    EXPECT_EQ(0x80, plus.packets[0].payload[2] & 0xFC) << "the start code's third byte follows";
}

TEST_F(H26x, H263RateControl)
{
    h26xtest::Encoder enc(ipp_h263_encoder_fns, 96, 1500);
    ipp_h263_encoder* e = enc.h263();
    video_encoder_ratecontrol_parameters rc{0, 384000};
    ipp_h263_encoder_fns.ratecontrol(enc.codec, &rc);
    EXPECT_FLOAT_EQ(25600.0f, e->bucket);
    EXPECT_FLOAT_EQ(48000.0f, e->bucket_cap);
    int q = 0;
    e->frames_coded = 1;
    e->previous_sample_time = 90000;
    float before = e->bucket;
    ASSERT_TRUE(ipp_h263_ratecontrol_choose(e, 93000, 352, 288, &q));
    EXPECT_FLOAT_EQ(before + 12800.0f, e->bucket) << "1/30 s at 384 kbit/s";
    EXPECT_GE(q, e->last_quantiser - e->last_quantiser / 8 - 1);
    EXPECT_LE(q, 31);
    // An empty bucket skips the picture.
    e->bucket = -20000.0f;
    EXPECT_FALSE(ipp_h263_ratecontrol_choose(e, 96000, 352, 288, &q));
    // fixed_qp 0 with no rate changes nothing; a fixed quantiser is used as it is.
    video_encoder_ratecontrol_parameters none{0, 0};
    ipp_h263_encoder_fns.ratecontrol(enc.codec, &none);
    EXPECT_EQ(0, e->fixed_qp);
    h26xtest::fixedQp(enc.codec, 12);
    ASSERT_TRUE(ipp_h263_ratecontrol_choose(e, 99000, 352, 288, &q));
    EXPECT_EQ(12, q);
    EXPECT_DEATH(h26xtest::fixedQp(enc.codec, 32), "zv_media_die");
}

TEST_F(H26x, H263OverflowRaisesDownscale)
{
    // Noise at QCIF overflows the 8192-byte buffer even at the largest quantiser.
    h26xtest::Encoder enc(ipp_h263_encoder_fns, 96, 1500);
    h26xtest::fixedQp(enc.codec, 31);
    videosurface* s = h26xtest::noise(176, 144, 7);
    enc.encode(s, 0);
    videosurface_destroy(s);
    EXPECT_TRUE(enc.packets.empty());
    EXPECT_EQ(1, enc.h263()->downscale_level);
    EXPECT_EQ(H263_DOWNSCALE_PICTURES, enc.h263()->downscale_countdown);
    EXPECT_EQ(1, enc.h263()->intra_next) << "the dropped intra picture is retried";
}

TEST_F(H26x, DecoderPayloadHeaders)
{
    struct Case
    {
        const char* title;
        int payload_type;
        std::vector<uint8_t> payload;
        int from_bit; // of the payload
        int to_bit;
        std::string prefix; // bits the decoder adds first
    };
    std::vector<uint8_t> body = {0xA5, 0x3C, 0xF0, 0x0F, 0x99, 0x66,
                                 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    auto with = [&](std::vector<uint8_t> header) {
        header.insert(header.end(), body.begin(), body.end());
        return header;
    };
    const Case cases[] = {
        {"H.261 SBIT 3, EBIT 5", 31, with({3 << 5 | 5 << 2 | 1, 0, 0, 0}), 35, 8 * 16 - 5, ""},
        {"RFC 2190 mode A, SBIT 2", 34, with({2 << 3, 0x40, 0, 0}), 34, 8 * 16, ""},
        {"RFC 2190 mode B skips 8 bytes", 34, with({0x80 | 1 << 3, 0x60, 0, 0, 0, 0, 0, 0}), 65,
         8 * 20, ""},
        {"RFC 2190 mode C is read as mode B", 34, with({0xC0, 0x60, 0, 0, 0, 0, 0, 0}), 64, 8 * 20,
         ""},
        {"RFC 4629 P = 1 puts back two zero bytes", 96, with({0x04, 0}), 16, 8 * 14,
         "0000000000000000"},
        {"RFC 4629 P = 0", 96, with({0x00, 0}), 16, 8 * 14, ""},
    };
    for (const Case& c : cases) {
        video_decoder_parameters params;
        std::memset(&params, 0, sizeof(params));
        bool h261 = c.payload_type == 31;
        void* dec =
            h261 ? ipp_h261_decoder_fns.create(&params) : ipp_h263_decoder_fns.create(&params);
        rtp_packet* pkt = rtp_packet_create(nullptr, c.payload_type, false, 1, 9000, 7,
                                            c.payload.data(), static_cast<int>(c.payload.size()));
        video_decoder_input input{pkt, nullptr, 0};
        (h261 ? ipp_h261_decoder_fns : ipp_h263_decoder_fns).decode(dec, &input);
        bitbuffer* bits = h261 ? static_cast<ipp_h261_decoder*>(dec)->bits
                               : static_cast<ipp_h263_decoder*>(dec)->bits;
        std::string expected = c.prefix + bitString(c.payload.data(), c.from_bit, c.to_bit);
        int n = static_cast<int>(expected.size());
        EXPECT_EQ(expected, bitString(bitbuffer_get_start(bits), 0, n)) << c.title;
        EXPECT_EQ((n + 7) / 8, bitbuffer_get_length(bits)) << c.title;
        rtp_packet_destroy(pkt);
        (h261 ? ipp_h261_decoder_fns : ipp_h263_decoder_fns).destroy(dec);
    }
}

TEST_F(H26x, DecoderReporting)
{
    // H.261: the first picture is decoded but carries no picture; the second is shown.
    h26xtest::Encoder enc261(ipp_h261_encoder_fns, -1, 0);
    for (int i = 0; i < 2; ++i) {
        videosurface* s = h26xtest::picture(176, 144, i);
        enc261.encode(s, 3000u * i);
        videosurface_destroy(s);
    }
    h26xtest::Decoder d261(ipp_h261_decoder_fns);
    for (const auto& pic : enc261.pictures) {
        d261.decodeBuffer(pic);
    }
    ASSERT_EQ(2u, d261.reports.size());
    EXPECT_FALSE(d261.reports[0].shown);
    EXPECT_TRUE(d261.reports[0].synchronised);
    EXPECT_TRUE(d261.reports[1].shown);
    EXPECT_EQ(0, d261.reports[1].error);

    // H.263: inter pictures before the first intra one are status only; a 2048x1152 header is
    // unsupported and its error travels with the next picture of the same buffer.
    h26xtest::Encoder enc263(ipp_h263_encoder_fns, -1, 0);
    for (int i = 0; i < 3; ++i) {
        videosurface* s = h26xtest::picture(176, 144, i);
        enc263.encode(s, 3000u * i);
        videosurface_destroy(s);
    }
    ASSERT_EQ(3u, enc263.pictures.size());
    h26xtest::Decoder d263(ipp_h263_decoder_fns);
    d263.decodeBuffer(enc263.pictures[1]);
    ASSERT_EQ(1u, d263.reports.size());
    EXPECT_TRUE(d263.reports[0].no_picture);
    EXPECT_FALSE(d263.reports[0].shown);
    std::vector<uint8_t> buffer = h26xtest::customHeader(2048, 1152);
    buffer.insert(buffer.end(), enc263.pictures[0].begin(), enc263.pictures[0].end());
    d263.decodeBuffer(buffer);
    ASSERT_EQ(2u, d263.reports.size());
    EXPECT_TRUE(d263.reports[1].shown);
    EXPECT_EQ(100, d263.reports[1].error);
    EXPECT_TRUE(d263.reports[1].intra);
    EXPECT_FALSE(d263.reports[1].synchronised);
    // Garbage: no start code.
    d263.decodeBuffer(std::vector<uint8_t>(16, 0x55));
    ASSERT_EQ(3u, d263.reports.size());
    EXPECT_EQ(99, d263.reports[2].error);
}

TEST_F(H26x, RoundTripThroughPackets)
{
    // Our packets into our decoders give the pictures back within the codecs' loss.
    struct Case
    {
        const video_encoder_fns* enc;
        const video_decoder_fns* dec;
        int payload_type;
        int max_size;
        int width, height;
        float min_psnr;
    };
    const Case cases[] = {{&ipp_h261_encoder_fns, &ipp_h261_decoder_fns, 31, 400, 352, 288, 26},
                          {&ipp_h263_encoder_fns, &ipp_h263_decoder_fns, 34, 400, 352, 288, 26},
                          {&ipp_h263_encoder_fns, &ipp_h263_decoder_fns, 96, 400, 320, 240, 26}};
    for (const Case& c : cases) {
        h26xtest::Encoder enc(*c.enc, c.payload_type, c.max_size);
        h26xtest::Decoder dec(*c.dec);
        std::vector<videosurface*> sources;
        for (int i = 0; i < 4; ++i) {
            videosurface* s = h26xtest::picture(c.width, c.height, i);
            size_t before = enc.packets.size();
            enc.encode(s, 3000u * i);
            sources.push_back(s);
            for (size_t k = before; k < enc.packets.size(); ++k) {
                dec.decodePacket(enc.packets[k]);
            }
        }
        ASSERT_GE(dec.reports.size(), 3u) << c.payload_type;
        int shown = 0;
        for (size_t i = 0; i < dec.reports.size(); ++i) {
            if (!dec.reports[i].shown) {
                continue;
            }
            ++shown;
            videosurface* ref = h26xtest::codedSize(sources[i], dec.reports[i].picture);
            float y = 0;
            videosurface_psnr(ref, dec.reports[i].picture, &y, nullptr, nullptr, false);
            EXPECT_GT(y, c.min_psnr) << c.payload_type << " picture " << i;
            videosurface_destroy(ref);
        }
        EXPECT_GE(shown, 3) << c.payload_type;
        for (videosurface* s : sources) {
            videosurface_destroy(s);
        }
    }
}

} // namespace
