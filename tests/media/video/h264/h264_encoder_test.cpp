// The encoder's control surface, rate control and header writers: tune strings, key-frame
// request filters, the walk over received media-control messages, the backchannel, pane data,
// the rate-control figures, and the SPS, PPS, SEI and PACSI bits (read back by our parameter-set
// reader and by ffmpeg's trace_headers).
#include "media/media_common/bitstream/bitstream.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/media_decisions/media_decisions.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/h264/h264_parameter_sets.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/fakes/fake_video_neighbours.h"
#include "tests/media/video/h264/h264_decoder_test_support.h"
#include "tests/media/video/h264/h264_encoder_test_support.h"
#include "tests/support/audio_peer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes message(uint8_t type, const Bytes& payload, uint8_t version = 0x12)
{
    Bytes m = {version,
               type,
               static_cast<uint8_t>(payload.size() >> 8),
               static_cast<uint8_t>(payload.size()),
               0,
               0,
               0,
               0};
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

Bytes hello(uint64_t token, uint32_t flags, uint32_t reflected)
{
    Bytes p(16);
    std::memcpy(p.data(), &token, 8);
    std::memcpy(p.data() + 8, &flags, 4);
    std::memcpy(p.data() + 12, &reflected, 4);
    return message(1, p);
}

Bytes cat2(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes slice(const Bytes& b, size_t from, size_t n)
{
    return Bytes(b.begin() + from, b.begin() + from + n);
}

Bytes unescape(const Bytes& in)
{
    Bytes out;
    int zeros = 0;
    for (uint8_t b : in) {
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::string walk(h264_encoder* enc, const Bytes& bytes)
{
    testing::internal::CaptureStdout();
    h264_encoder_zv_media_control(enc, bytes.data(), static_cast<int>(bytes.size()));
    return testing::internal::GetCapturedStdout();
}

TEST(H264EncoderControl, TuneStrings)
{
    struct Case
    {
        const char* text;
        std::function<void(const h264_encoder_tune&)> check;
    };
    const Case cases[] = {
        {"xdbf=0;dbf=1", [](const h264_encoder_tune& t) { EXPECT_FALSE(t.dbf); }},
        {"dbf=1;xdbf=0", [](const h264_encoder_tune& t) { EXPECT_TRUE(t.dbf); }},
        {"quality=100", [](const h264_encoder_tune& t) { EXPECT_EQ(80, t.intra_try_ratio); }},
        {"quality=99",
         [](const h264_encoder_tune& t) {
             EXPECT_EQ(128, t.intra_try_ratio);
             EXPECT_EQ(99, t.quality);
         }},
        {"dbf=0 i4=0 superblock_size=12 skip_bias=70",
         [](const h264_encoder_tune& t) {
             EXPECT_FALSE(t.dbf);
             EXPECT_FALSE(t.i4);
             EXPECT_EQ(12, t.superblock_size);
             EXPECT_EQ(70, t.skip_bias);
         }},
        {"max_slice_size_bytes=1200;partition_search=0;chroma_i_pred_search=0",
         [](const h264_encoder_tune& t) {
             EXPECT_EQ(1200, t.max_slice_size_bytes);
             EXPECT_FALSE(t.partition_search);
             EXPECT_FALSE(t.chroma_i_pred_search);
         }},
        {"high_motion_discardable=90;high_motion_non_discardable=50",
         [](const h264_encoder_tune& t) {
             EXPECT_EQ(90, t.high_motion_discardable);
             EXPECT_EQ(50, t.high_motion_non_discardable);
         }},
        {"skip_bias 70;i4",
         [](const h264_encoder_tune& t) {
             EXPECT_EQ(69, t.skip_bias);
             EXPECT_TRUE(t.i4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        h264_encoder_tune tune;
        h264_encoder_default_tune(&tune, false, false);
        h264_encoder_parse_tune_string(&tune, c.text);
        c.check(tune);
    }

    // The default string reaches encoders made afterwards; the codec picks the defaults.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(h264_encoder_set_default_tune_string("superblock_size=16 quality=100"));
    EXPECT_EQ("h264 encoder tune string set to \"superblock_size=16 quality=100\"\n",
              testing::internal::GetCapturedStdout());
    {
        zvtest::EncoderRig rig;
        EXPECT_EQ(16, rig.enc->tune.superblock_size);
        EXPECT_EQ(80, rig.enc->tune.intra_try_ratio);
    }
    testing::internal::CaptureStdout();
    h264_encoder_set_default_tune_string("");
    testing::internal::GetCapturedStdout();
    zvtest::EncoderRigOptions tip;
    tip.codec = "h264_tip";
    zvtest::EncoderRig rig(tip);
    EXPECT_EQ(3200, rig.enc->tune.max_slice_size_bytes);
    EXPECT_EQ(24, rig.enc->tune.superblock_size);
    EXPECT_EQ(0, rig.enc->poc_type);
    EXPECT_EQ(8, rig.enc->log2_max_frame_num);
}

TEST(H264EncoderControl, CreationDefaultsByCodec)
{
    struct Case
    {
        const char* codec;
        uint64_t min_interval;
        int log2_max_frame_num;
        int poc_type;
        bool uc, tip, high;
    };
    const Case cases[] = {{"h264", 1000, 6, 2, false, false, false},
                          {"h264hp", 1000, 6, 2, false, false, true},
                          {"h264uc", 3000, 8, 2, true, false, false},
                          {"h264_tip", 1000, 8, 0, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        zvtest::EncoderRigOptions options;
        options.codec = c.codec;
        options.packetization_forced = true;
        zvtest::EncoderRig rig(options);
        h264_encoder* enc = rig.enc;
        EXPECT_EQ(c.min_interval, enc->min_frame_interval);
        EXPECT_EQ(c.log2_max_frame_num, enc->log2_max_frame_num);
        EXPECT_EQ(c.poc_type, enc->poc_type);
        EXPECT_EQ(c.uc, enc->uc != 0);
        EXPECT_EQ(c.tip, enc->tip != 0);
        EXPECT_EQ(c.high, enc->high_profile != 0);
        EXPECT_EQ(!c.tip, enc->packetization_forced != 0);
        EXPECT_EQ(0x7ef7u, enc->local_flags);
        EXPECT_EQ(-1, enc->last_key_frame_request);
        EXPECT_EQ(0xffff, enc->loss_history);
        EXPECT_EQ(1, enc->num_temporal_layers);
        EXPECT_FLOAT_EQ(100.0f, enc->max_mb_bits);
    }
}

TEST(H264EncoderControl, KeyFrameRequestFilters)
{
    struct Request
    {
        bool has_seq;
        uint32_t seq;
        bool has_mask;
        uint64_t mask;
        bool idr;
    };
    struct Case
    {
        const char* title;
        int layers;
        std::vector<Request> requests;
    };
    const uint64_t layer0 = 1ull << 16, layer1 = 1ull << 17;
    const Case cases[] = {
        {"a plain request", 1, {{false, 0, false, 0, true}}},
        {"the same sequence number twice: the second is ignored",
         1,
         {{true, 5, false, 0, true}, {true, 5, false, 0, false}, {true, 6, false, 0, true}}},
        {"a mask naming only layer 1 is ignored",
         2,
         {{false, 0, true, layer1, false}, {false, 0, true, layer0 | layer1, true}}},
        {"a mask naming no configured layer is accepted", 1, {{false, 0, true, layer1, true}}},
        {"an ignored mask still stores the sequence number",
         2,
         {{true, 9, true, layer1, false}, {true, 9, true, layer0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        zvtest::EncoderRig rig;
        rig.enc->num_temporal_layers = static_cast<uint8_t>(c.layers);
        for (const Request& r : c.requests) {
            video_encoder_control_parameters p;
            std::memset(&p, 0, sizeof(p));
            p.key_frame_request = 1;
            p.request_has_sequence_number = r.has_seq;
            p.sequence_number = r.seq;
            p.request_has_prid_mask = r.has_mask;
            p.prid_mask = r.mask;
            rig.enc->force_idr = 0;
            h264_encoder_control(rig.enc, &p);
            EXPECT_EQ(r.idr, rig.enc->force_idr != 0);
        }
    }

    zvtest::EncoderRig rig;
    video_encoder_control_parameters p;
    std::memset(&p, 0, sizeof(p));
    p.start_refresh = p.set_refresh_interval = p.set_layers = p.set_idr_interval = 1;
    p.loss_report = 1;
    p.loss_count = 3;
    p.layers = 3;
    p.refresh_interval_ms = 5000;
    p.idr_interval_ms = 20000;
    p.tune_string = "skip_bias=40";
    h264_encoder_control(rig.enc, &p);
    EXPECT_EQ(4, rig.enc->refresh_step);
    EXPECT_EQ(5000u, rig.enc->refresh_interval_ms);
    EXPECT_EQ(20000u, rig.enc->idr_interval_ms);
    EXPECT_EQ(3, rig.enc->num_temporal_layers);
    EXPECT_TRUE(rig.enc->force_idr);
    EXPECT_EQ(0x1fffe, rig.enc->loss_history);
    EXPECT_EQ(40, rig.enc->tune.skip_bias);
    EXPECT_EQ(2, h264_encoder_prid_mask_to_lowest_temporal_layer(rig.enc, 1ull << 18));
}

TEST(H264EncoderControl, MediaControlWalk)
{
    const uint32_t far = H264_FEATURE_HELLO_ACK | H264_FEATURE_RELIABLE_TRANSMISSION;
    Bytes stray = hello(0x1122334455667788ull, far, 0x7ef7);
    stray.insert(stray.end(), {1, 2, 3, 4, 5});
    Bytes long_hello = message(1, Bytes(20, 0));
    Bytes request(28, 0);
    request[0] = 1;
    request[1] = 1;
    request[3] = 1;
    uint16_t w = 640, h = 360, c = 77;
    uint32_t rate = 512000;
    std::memcpy(request.data() + 4, &w, 2);
    std::memcpy(request.data() + 6, &h, 2);
    std::memcpy(request.data() + 8, &rate, 4);
    std::memcpy(request.data() + 16, &c, 2);
    request[18] = 9;
    Bytes truncated = hello(1, 0, 0);
    truncated.resize(20);
    Bytes usage = {0x05, 1, 0, 0, 0, 7, 0x01, 0x40, 0x00, 0xb4, 2, 0, 0};
    struct Case
    {
        const char* title;
        Bytes bytes;
        std::string printed;
        std::function<void(zvtest::EncoderRig&)> check;
    };
    const Case cases[] = {
        {"hello plus 5 stray bytes: the hello applies, then the walk stops", stray,
         "H264 encoder: Bad media control message received [5]\n",
         [](zvtest::EncoderRig& rig) {
             h264_encoder* enc = rig.enc;
             EXPECT_EQ(1, enc->hello_count);
             EXPECT_EQ(0x1122334455667788ull, enc->hello_token);
             EXPECT_EQ(H264_FEATURE_HELLO_ACK | H264_FEATURE_RELIABLE_TRANSMISSION,
                       enc->remote_flags);
             EXPECT_EQ(1200 - 12, rtp_packet_target_payload_length(rig.pb));
             std::vector<std::string> out = zvtest::queuedMessages(enc);
             ASSERT_EQ(2u, out.size());
             EXPECT_EQ(24u, out[0].size());
             EXPECT_EQ(2, out[0][1]);
             EXPECT_EQ(0, std::memcmp(out[0].data() + 8, "\x88\x77\x66\x55\x44\x33\x22\x11", 8));
             EXPECT_EQ(16u, out[1].size());
             EXPECT_EQ(33, out[1][1]);
             EXPECT_EQ(0x00, static_cast<uint8_t>(out[1][8]));
             EXPECT_EQ(0x50, static_cast<uint8_t>(out[1][9]));
             EXPECT_FALSE(enc->reliable_transmission);
         }},
        {"a hello with a 20-byte payload is skipped", long_hello, "",
         [](zvtest::EncoderRig& rig) {
             EXPECT_EQ(0, rig.enc->hello_count);
             EXPECT_TRUE(zvtest::queuedMessages(rig.enc).empty());
         }},
        {"a wrong version stops the walk", message(1, Bytes(16, 0), 0x13),
         "H264 encoder: incorrect zv_media_control version received 13 12 type=1 count=0 "
         "len=24\n",
         [](zvtest::EncoderRig& rig) { EXPECT_EQ(0, rig.enc->hello_count); }},
        {"an unknown type stops the walk", cat2(message(77, {1}), hello(1, 0, 0)),
         "received unknown media control message 77\n",
         [](zvtest::EncoderRig& rig) { EXPECT_EQ(0, rig.enc->hello_count); }},
        {"a message longer than the buffer ends the walk silently", truncated, "",
         [](zvtest::EncoderRig& rig) { EXPECT_EQ(0, rig.enc->hello_count); }},
        {"a decoder request fills the receiver feedback", message(9, request), "",
         [](zvtest::EncoderRig& rig) {
             const video_encoder_receiver_feedback& fb = rig.enc->receiver_feedback;
             EXPECT_EQ(1, fb.size_request);
             EXPECT_EQ(1, fb.bitrate_request);
             EXPECT_EQ(640, fb.requested_width);
             EXPECT_EQ(360, fb.requested_height);
             EXPECT_EQ(512000u, fb.requested_bitrate);
             EXPECT_EQ(1, fb.flag_c);
             EXPECT_EQ(77, fb.value_c);
             EXPECT_EQ(9, fb.value_d);
         }},
        {"a pane usage message fills its part of the feedback", message(34, usage), "",
         [](zvtest::EncoderRig& rig) {
             const layout_pane_usage& u = rig.enc->receiver_feedback.pane_usage;
             EXPECT_EQ(5, u.flags);
             ASSERT_EQ(1, u.num_entries);
             EXPECT_EQ(7u, u.entries[0].uid);
             EXPECT_EQ(320, u.entries[0].width);
             EXPECT_EQ(180, u.entries[0].height);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        zvtest::EncoderRig rig;
        EXPECT_EQ(c.printed, walk(rig.enc, c.bytes));
        c.check(rig);
    }
}

TEST(H264EncoderControl, BackchannelApplicationDataAndHelloAcks)
{
    zvtest::EncoderRig rig;
    Bytes back = message(6, {'h', 'i', '!'});
    walk(rig.enc, back);
    uint8_t small[63];
    EXPECT_FALSE(h264_encoder_get_client_backchannel_data(rig.enc, small, 63));
    EXPECT_TRUE(rig.enc->backchannel_pending);
    uint8_t out[64];
    std::memset(out, 0xee, sizeof out);
    EXPECT_TRUE(h264_encoder_get_client_backchannel_data(rig.enc, out, 64));
    EXPECT_EQ(0, std::memcmp(out, back.data(), back.size()));
    EXPECT_EQ(Bytes(64 - back.size(), 0), Bytes(out + back.size(), out + 64));
    EXPECT_FALSE(h264_encoder_get_client_backchannel_data(rig.enc, out, 64));
    walk(rig.enc, message(6, Bytes(57, 1))); // 65 bytes with its header: skipped
    EXPECT_FALSE(rig.enc->backchannel_pending);

    h264_encoder_application_data(rig.enc, "abc", 3);
    std::vector<std::string> q = zvtest::queuedMessages(rig.enc);
    ASSERT_EQ(1u, q.size());
    EXPECT_EQ(std::string("\x12\x05\x00\x03\0\0\0\0abc", 11), q[0]);

    // Without the far end's 0x2 nothing is acked; with it, an unforced ack goes out only while
    // the reflected flags differ and 100 ms have passed since the last one.
    zvtest::EncoderRig acks;
    h264_encoder_send_hello_ack(acks.enc, true);
    EXPECT_TRUE(zvtest::queuedMessages(acks.enc).empty());
    walk(acks.enc, hello(5, H264_FEATURE_HELLO_ACK, 0x1234));
    EXPECT_EQ(1u, zvtest::queuedMessages(acks.enc).size());
    h264_encoder_send_hello_ack(acks.enc, false);
    EXPECT_EQ(1u, zvtest::queuedMessages(acks.enc).size());
    acks.advanceUs(100100);
    h264_encoder_send_hello_ack(acks.enc, false);
    EXPECT_EQ(2u, zvtest::queuedMessages(acks.enc).size());
    acks.enc->reflected_flags = acks.enc->local_flags;
    acks.advanceUs(200000);
    h264_encoder_send_hello_ack(acks.enc, false);
    EXPECT_EQ(2u, zvtest::queuedMessages(acks.enc).size());
}

TEST(H264EncoderControl, PaneDataMovesOncePerTwoSeconds)
{
    zvtest::EncoderRig rig;
    rig.enc->remote_flags = H264_FEATURE_PANE_DATA;
    videosurface* a = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 16, 0);
    videosurface* b = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 16, 0);
    a->pane_data = fakevideo::makeContainer({1});
    b->pane_data = fakevideo::makeContainer({2, 3});
    h264_encoder_enqueue_media_control_from_surface_pane_data(rig.enc, a);
    rig.advanceUs(500000);
    h264_encoder_move_pane_data(rig.enc);
    h264_encoder_enqueue_media_control_from_surface_pane_data(rig.enc, b);
    rig.advanceUs(1000000);
    h264_encoder_move_pane_data(rig.enc);
    EXPECT_TRUE(zvtest::queuedMessages(rig.enc).empty());
    rig.advanceUs(600000);
    h264_encoder_move_pane_data(rig.enc);
    EXPECT_EQ((std::vector<uint32_t>{2, 3}), fakevideo::containerUids(rig.enc->mc_out));
    EXPECT_EQ(nullptr, rig.enc->pane_data);
    rig.advanceUs(3000000);
    h264_encoder_move_pane_data(rig.enc);
    EXPECT_EQ(2u, zvtest::queuedMessages(rig.enc).size());
    // Without the far end's 0x4000 nothing is held.
    rig.enc->remote_flags = 0;
    h264_encoder_enqueue_media_control_from_passthrough_surface_pane_data(rig.enc, a);
    EXPECT_EQ(nullptr, rig.enc->passthrough_pane_data);
    videosurface_destroy(a);
    videosurface_destroy(b);
}

// ---------------------------------------------------------------------------------------------
// Rate control

struct Rc
{
    Rc() { h264_encoder_ratecontrol_init(&rc); }
    ~Rc() { h264_encoder_ratecontrol_destroy(&rc); }
    struct h264_encoder_ratecontrol rc;
};

TEST(H264EncoderRateControl, FiguresOfTheModel)
{
    {
        SCOPED_TRACE("the first IDR with the defaults");
        Rc r;
        h264_encoder_ratecontrol_add_bits(&r.rc, 1.0f / 30, 0, false, 0);
        float bitrate = 64000, avg = r.rc.frame_bits_avg;
        float budget = std::min(r.rc.budget, bitrate / 6);
        float base = std::max(avg / 4, avg + (budget - 6400) / 4);
        h264_encoder_ratecontrol_start_frame(&r.rc, 176, 144, true, false, false, 0, false, 24,
                                             false);
        EXPECT_FLOAT_EQ(std::min(5 * base, bitrate / 2), r.rc.frame_target);
        EXPECT_FLOAT_EQ(42, r.rc.qp);
        EXPECT_FLOAT_EQ(42, h264_encoder_ratecontrol_slice(&r.rc));
        EXPECT_EQ(0, r.rc.layer_index);
        EXPECT_EQ(9, r.rc.num_blocks); // one 11-macroblock strip per row
    }
    {
        SCOPED_TRACE("fixed QP 30");
        Rc r;
        r.rc.fixed_qp = 30;
        struct Step
        {
            bool idr;
            int layer;
            bool prev_discardable;
            float qp;
        };
        for (const Step& s : {Step{true, 0, false, 28}, Step{false, 0, false, 30},
                              Step{false, 1, false, 34}, Step{false, 0, true, 31}}) {
            h264_encoder_ratecontrol_start_frame(&r.rc, 176, 144, s.idr, false, false, s.layer,
                                                 s.prev_discardable, 24, false);
            EXPECT_FLOAT_EQ(s.qp, h264_encoder_ratecontrol_slice(&r.rc));
        }
        float qp = 0;
        h264_encoder_ratecontrol_start_slice(&r.rc, 0, 51);
        EXPECT_FALSE(h264_encoder_ratecontrol_mb(&r.rc, 11, 5000, 31, &qp));
    }
    {
        SCOPED_TRACE("the remove-bits floor");
        Rc r;
        h264_encoder_ratecontrol_remove_bits(&r.rc, 1000000);
        EXPECT_FLOAT_EQ(-32000, r.rc.budget);
        h264_encoder_ratecontrol_remove_bits(nullptr, 5);
    }
    {
        SCOPED_TRACE("throttle and explicit caps");
        Rc r;
        r.rc.target_bitrate = 1e8f;
        r.rc.target_bitrate_tenth = 1e7f;
        int level = 6;
        float cap = static_cast<float>(media_decisions_max_bitrate_by_throttle_level(level));
        ASSERT_LT(cap, 1e8f);
        h264_encoder_ratecontrol_add_bits(&r.rc, 0.04f, level, false, 0);
        EXPECT_FLOAT_EQ(cap, r.rc.bitrate);
        EXPECT_FLOAT_EQ(cap / 10, r.rc.bitrate_tenth);
        h264_encoder_ratecontrol_add_bits(&r.rc, 0.04f, 0, true, 300000);
        EXPECT_FLOAT_EQ(300000, r.rc.bitrate);
        EXPECT_FLOAT_EQ(30000, r.rc.bitrate_tenth);
    }
    {
        SCOPED_TRACE("7 macroblocks keep the QP, the eighth moves it; 20 % over moves it 1.6");
        Rc r;
        h264_encoder_ratecontrol_add_bits(&r.rc, 1.0f / 30, 0, false, 0);
        // 128 x 16: one strip of 8 macroblocks; retransmission active keeps the bias out.
        h264_encoder_ratecontrol_start_frame(&r.rc, 128, 16, true, false, false, 0, false, 8, true);
        ASSERT_EQ(1, r.rc.num_blocks);
        h264_encoder_ratecontrol_start_slice(&r.rc, 10, 51);
        float target = r.rc.frame_target;
        float qp = 0;
        EXPECT_FALSE(h264_encoder_ratecontrol_mb(&r.rc, 7, static_cast<int>(target), 42, &qp));
        int extra = static_cast<int>(std::lround(0.24 * target));
        EXPECT_TRUE(h264_encoder_ratecontrol_mb(&r.rc, 1, extra, 42, &qp));
        EXPECT_NEAR(42 + std::log(1.2) / std::log(1.12), qp, 0.01);
        EXPECT_NEAR(1.609, qp - 42, 0.01);
        h264_encoder_ratecontrol_end_frame(&r.rc);
        EXPECT_NEAR(qp, r.rc.qp, 0.001);
        EXPECT_EQ(1, r.rc.frame_counts[0]);
    }
}

// ---------------------------------------------------------------------------------------------
// Parameter sets, SEI and PACSI

// The NAL units of Annex B output, without start codes.
std::vector<Bytes> units(const std::string& annexb)
{
    std::vector<Bytes> out;
    for (const std::string& u : zvtest::annexBUnits(annexb)) {
        size_t sc = u.compare(0, 4, std::string("\0\0\0\1", 4)) == 0 ? 4 : 3;
        out.emplace_back(u.begin() + sc, u.end());
    }
    return out;
}

// ffmpeg's traces of the parameter sets of several streams (one ffmpeg each, run together):
// per stream, field name to value, first occurrence.
std::vector<std::map<std::string, long>>
ffmpegTraces(const zvtest::TempDir& dir, const std::vector<std::string>& streams, std::string* log)
{
    std::string command;
    for (size_t i = 0; i < streams.size(); ++i) {
        std::string name = "ps" + std::to_string(i);
        dir.write(name + ".264", streams[i]);
        command += "ffmpeg -hide_banner -f h264 -i " + dir.file(name + ".264") +
                   " -c copy -bsf:v trace_headers -f null - >" + dir.file(name + ".log") +
                   " 2>&1 & ";
    }
    int status = 0;
    *log = zvtest::runPeer(command + "wait", &status);
    std::vector<std::map<std::string, long>> out;
    for (size_t i = 0; i < streams.size(); ++i) {
        std::map<std::string, long> fields;
        std::istringstream lines(zvtest::readFile(dir.file("ps" + std::to_string(i) + ".log")));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find("trace_headers") == std::string::npos) {
                continue;
            }
            size_t eq = line.rfind(" = ");
            std::istringstream words(line.substr(line.find(']') + 1));
            std::string position, name;
            if (eq == std::string::npos || !(words >> position >> name)) {
                continue;
            }
            fields.emplace(name, std::stol(line.substr(eq + 3)));
        }
        out.push_back(fields);
    }
    return out;
}

TEST(H264EncoderHeaders, ParameterSetsReadBack)
{
    struct Case
    {
        const char* codec;
        int width, height;
        float bitrate;
        aspect_ratio par;
        int profile, constraint, level, crop_right, crop_bottom;
        bool vui;
    };
    const Case cases[] = {
        {"h264", 640, 360, 800000, {1, 1}, 66, 0, 22, 0, 4, true},
        {"h264", 176, 144, 64000, {12, 11}, 66, 0, 10, 0, 0, true},
        {"h264", 1366, 768, 2000000, {1, 1}, 66, 0, 32, 5, 0, true},
        {"h264hp", 1280, 720, 1500000, {40, 33}, 100, 0, 31, 0, 0, true},
        {"h264_tip", 1280, 720, 1500000, {1, 1}, 66, 0x80, 31, 0, 0, false},
        {"h264uc", 320, 180, 300000, {1, 1}, 66, 0x40, 40, 0, 6, true},
    };
    zvtest::TempDir dir;
    std::vector<std::string> streams;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.width));
        zvtest::EncoderRigOptions options;
        options.builder = false;
        options.codec = c.codec;
        zvtest::EncoderRig rig(options);
        h264_encoder* enc = rig.enc;
        enc->width = static_cast<int16_t>(c.width);
        enc->height = static_cast<int16_t>(c.height);
        enc->aligned_width = static_cast<int16_t>((c.width + 15) & ~15);
        enc->aligned_height = static_cast<int16_t>((c.height + 15) & ~15);
        enc->rc.bitrate = c.bitrate;
        enc->param_set_id = 2;
        enc->cabac = c.profile == 100;
        h264_encoder_write_sps(enc, c.par, false);
        h264_encoder_write_pps(enc);
        std::vector<Bytes> nal = units(rig.annexb);
        ASSERT_EQ(2u, nal.size());
        EXPECT_EQ(0x67, nal[0][0]);
        EXPECT_EQ(0x68, nal[1][0]);
        EXPECT_EQ(c.level,
                  h264_encoder_level_idc(c.width, c.height, c.bitrate) == c.level || enc->uc
                      ? c.level
                      : -1);

        Bytes sps = unescape(Bytes(nal[0].begin() + 1, nal[0].end()));
        EXPECT_EQ(c.profile, sps[0]);
        EXPECT_EQ(c.constraint, sps[1]);
        EXPECT_EQ(c.level, sps[2]);
        bs_rd reader;
        bs_rd_init(&reader, sps.data(), static_cast<int>(sps.size() * 8));
        h264_sps* ours = h264_decode_sps(&reader, false);
        if (c.profile == 66) {
            ASSERT_NE(nullptr, ours);
            EXPECT_EQ(2u, ours->sps_id);
            EXPECT_EQ(c.width, h264_sps_width(ours) - ours->crop[1]);
            EXPECT_EQ(c.height, h264_sps_height(ours) - ours->crop[3]);
            EXPECT_EQ(c.crop_right != 0 || c.crop_bottom != 0, ours->frame_cropping_flag != 0);
            EXPECT_EQ(c.vui, ours->vui_present_flag != 0);
            EXPECT_EQ(enc->log2_max_frame_num - 4, ours->log2_max_frame_num_minus_4);
            EXPECT_EQ(enc->poc_type, ours->picture_order_cnt_type);
            EXPECT_EQ(enc->uc, ours->gaps_in_frame_num_value_allowed_flag);
            EXPECT_EQ(1, ours->num_ref_frames);
            if (c.vui) {
                EXPECT_EQ(c.par.num, ours->sar.num);
                EXPECT_EQ(c.par.den, ours->sar.den);
            }
        }
        h264_destroy_sps(ours);
        Bytes pps = unescape(Bytes(nal[1].begin() + 1, nal[1].end()));
        bs_rd_init(&reader, pps.data(), static_cast<int>(pps.size() * 8));
        h264_pps* our_pps = h264_decode_pps(&reader, false);
        if (!enc->cabac) {
            ASSERT_NE(nullptr, our_pps);
            EXPECT_EQ(2u, our_pps->pps_id);
            EXPECT_EQ(2u, our_pps->sps_id);
            EXPECT_EQ(1, our_pps->deblocking_filter_control_present_flag);
        }
        h264_destroy_pps(our_pps);

        streams.push_back(rig.annexb);
    }
    if (!zvtest::haveProgram("ffmpeg")) {
        return;
    }
    std::string log;
    std::vector<std::map<std::string, long>> traces = ffmpegTraces(dir, streams, &log);
    for (size_t i = 0; i < traces.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string("ffmpeg: ") + c.codec + " " + std::to_string(c.width));
        std::map<std::string, long>& f = traces[i];
        ASSERT_FALSE(f.empty()) << log;
        EXPECT_EQ(c.profile, f["profile_idc"]);
        EXPECT_EQ(c.level, f["level_idc"]);
        EXPECT_EQ(2, f["seq_parameter_set_id"]);
        EXPECT_EQ(((c.width + 15) >> 4) - 1, f["pic_width_in_mbs_minus1"]);
        EXPECT_EQ(((c.height + 15) >> 4) - 1, f["pic_height_in_map_units_minus1"]);
        EXPECT_EQ(c.crop_right, f["frame_crop_right_offset"]);
        EXPECT_EQ(c.crop_bottom, f["frame_crop_bottom_offset"]);
        EXPECT_EQ(c.vui, f["vui_parameters_present_flag"]);
        EXPECT_EQ(c.profile == 100, f["entropy_coding_mode_flag"]);
        EXPECT_EQ(1, f["deblocking_filter_control_present_flag"]);
        EXPECT_EQ(2, f["pic_parameter_set_id"]);
        EXPECT_EQ(c.constraint == 0x40 ? 1 : 0, f["constraint_set1_flag"]);
        EXPECT_EQ(c.constraint == 0x80 ? 1 : 0, f["constraint_set0_flag"]);
    }
}

TEST(H264EncoderHeaders, SeiAndPacsi)
{
    zvtest::EncoderRigOptions options;
    options.builder = false;
    zvtest::EncoderRig rig(options);
    h264_encoder* enc = rig.enc;
    {
        SCOPED_TRACE("a 300-byte payload is sized ff 2d");
        Bytes buffer(320);
        bs_wr w;
        bs_wr_init(&w, buffer.data(), static_cast<int>(buffer.size()));
        for (int i = 0; i < 299; ++i) {
            bs_wr_write(&w, 0x41, 8);
        }
        h264_encoder_write_sei(enc, &w, 5);
        std::vector<Bytes> nal = units(rig.annexb);
        ASSERT_EQ(1u, nal.size());
        EXPECT_EQ((Bytes{0x66, 0x05, 0xff, 0x2d, 0x41}), slice(nal[0], 0, 5));
        EXPECT_EQ((Bytes{0x41, 0x80, 0x80}), slice(nal[0], nal[0].size() - 3, 3));
        EXPECT_EQ(4u + 300 + 1, nal[0].size());
    }
    {
        SCOPED_TRACE("recovery point");
        rig.annexb.clear();
        enc->aligned_width = 176;
        enc->refresh_step = 4;
        h264_encoder_write_recovery_point_sei(enc);
        EXPECT_EQ(std::string("\0\0\0\1\x66\x06\x02\x20\x40\x80", 10), rig.annexb);
    }
    {
        SCOPED_TRACE("PACSI with two layers on an IDR");
        rig.annexb.clear();
        int before = enc->nal_count;
        h264_encoder_write_PACSI(enc, 640, 360, 800000, true, 7, true, 0, 2, false);
        EXPECT_EQ(before, enc->nal_count);
        // The PACSI is not escaped: its bytes hold start-code patterns, so it is taken whole.
        std::vector<Bytes> nal = {Bytes(rig.annexb.begin() + 4, rig.annexb.end())};
        const Bytes& p = nal[0];
        ASSERT_EQ(1u + 6 + 2 + 61 + 2 + 30 + 2 + 21, p.size());
        EXPECT_EQ((Bytes{0x7e, 0xd0, 0x80, 0x0f, 0x22, 0x00, 0x07}), slice(p, 0, 7));
        EXPECT_EQ((Bytes{0x00, 61, 0x06, 0x05, 58, 0x13, 0x9f}), slice(p, 7, 7));
        EXPECT_EQ((Bytes{0, 0, 0x03, 0, 0, 0, 0, 0, 0x01, 0x10}), slice(p, 28, 10));
        // Layer 0: sizes twice, 70 % of the bitrate; layer 1: 30 %.
        EXPECT_EQ((Bytes{0x02, 0x80, 0x01, 0x68, 0x02, 0x80, 0x01, 0x68, 0x00, 0x08, 0x8b, 0x80}),
                  slice(p, 38, 12));
        EXPECT_EQ((Bytes{0x00, 0x03, 0xa9, 0x80}), slice(p, 54 + 8, 4));
        EXPECT_EQ((Bytes{0x00, 30, 0x06, 0x05, 27, 0xbb}), slice(p, 70, 6));
        EXPECT_EQ((Bytes{0x00, 21, 0x06, 0x05, 18, 0x05, 0xfb}), slice(p, 102, 7));
        EXPECT_EQ((Bytes{0x01, 0x03}), slice(p, p.size() - 2, 2));

        rig.annexb.clear();
        h264_encoder_write_PACSI(enc, 640, 360, 800000, false, 8, false, 2, 3, true);
        nal = {Bytes(rig.annexb.begin() + 4, rig.annexb.end())};
        EXPECT_EQ(1u + 6 + 23, nal[0].size());
        EXPECT_EQ(0x5e, nal[0][0]);
        EXPECT_EQ((Bytes{0x01, 0x02}), slice(nal[0], nal[0].size() - 2, 2)); // top layer: same
        rig.annexb.clear();
        h264_encoder_write_PACSI(enc, 1280, 720, 3000000, true, 9, true, 0, 3, false);
        EXPECT_EQ(4u + 1 + 6 + 2 + 77 + 2 + 30 + 2 + 21, rig.annexb.size());
    }
}

TEST(H264EncoderHeaders, QueuedMessagesAndTheirSei)
{
    zvtest::EncoderRigOptions options;
    options.max_size = 212; // a 200-byte target leaves 136 bytes for messages
    zvtest::EncoderRig rig(options);
    h264_encoder* enc = rig.enc;
    rig.beginFrame(false, false, false);
    h264_encoder_application_data(enc, std::string(130, 'x').c_str(), 130);
    h264_encoder_write_zv_media_control_sei(enc);
    EXPECT_TRUE(rig.packets.empty());
    EXPECT_EQ(1u, zvtest::queuedMessages(enc).size());

    zvtest::EncoderRig small(options);
    small.beginFrame(false, false, false);
    h264_encoder_application_data(small.enc, "abc", 3);
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 16, 0);
    s->metadata.source_width = 1280;
    s->metadata.source_height = 720;
    small.enc->rc.bitrate = 500000;
    h264_encoder_write_usage_data(small.enc, s);
    videosurface_destroy(s);
    std::vector<std::string> q = zvtest::queuedMessages(small.enc);
    ASSERT_EQ(2u, q.size());
    EXPECT_EQ(
        std::string("\x12\x0a\x00\x10\0\0\0\0\1\0\1\0\x00\x05\xd0\x02\0\0\0\0\x20\xa1\x07\0", 24),
        q[1]);
    h264_encoder_write_zv_media_control_sei(small.enc);
    small.unit(0x65, 10, true);
    small.endFrame();
    ASSERT_EQ(2u, small.packets.size());
    Bytes sei = small.payloads()[0];
    EXPECT_EQ(0x66, sei[0]);
    EXPECT_EQ(0x05, sei[1]);
    EXPECT_EQ(16 + 11 + 24 + 1, sei[2]);
    EXPECT_EQ(0xbd, sei[3]);
    EXPECT_TRUE(zvtest::queuedMessages(small.enc).empty());

    // Layouts: a failed serialisation records error 4, a good one queues type 32.
    layout_pane unknown_flags{};
    unknown_flags.flags = 0x200;
    layout_info* empty = fakevideo::makeLayout({unknown_flags}, 640, 360);
    layout_pane pane{};
    pane.uid = 0x42;
    layout_info* one = fakevideo::makeLayout({pane}, 640, 360);
    one->hash = 0x1234;
    testing::internal::CaptureStdout();
    h264_encoder_write_layout_information(small.enc, empty);
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(
                                     "h264_encoder rig internal error [Layout serialization]\n"));
    EXPECT_TRUE(small.enc->internal_errors & (1u << H264_INTERNAL_ERROR_LAYOUT_SERIALIZATION));
    h264_encoder_write_layout_information(small.enc, one);
    q = zvtest::queuedMessages(small.enc);
    ASSERT_EQ(1u, q.size());
    EXPECT_EQ(32, q[0][1]);
    EXPECT_EQ(8u + 10, q[0].size());
    EXPECT_EQ(0x1234u, small.enc->layout_hash);
    layout_info_destroy(empty);
    layout_info_destroy(one);

    // The layered stream drops queued messages instead of sending them.
    zvtest::EncoderRigOptions uc = options;
    uc.codec = "h264uc";
    zvtest::EncoderRig layered(uc);
    layered.beginFrame(true, false, false);
    h264_encoder_application_data(layered.enc, "abc", 3);
    h264_encoder_write_zv_media_control_sei(layered.enc);
    EXPECT_EQ(nullptr, layered.enc->mc_out);
    layered.endFrame();
}

} // namespace
