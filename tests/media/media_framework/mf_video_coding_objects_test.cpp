// The video decoder and video encoder objects message by message: the codec table and the
// configure plan, the words of the decoder's settings, its reports and its media-control
// packing; the encoder's report timing, first-configure requests, pacing auto-tune, limits of
// its messages, application data and feature line.
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/rtp/rtp_tx.h"
#include "media/media_framework/kinds/mf_video_decoder.h"
#include "media/media_framework/kinds/mf_video_encoder.h"
#include "media/media_framework/mf_debug.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/video_decoder/video_decoder_node.h"
#include "media/video/video_encoder/video_encoder_node.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/media/media_framework/mf_video_coding_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace mftest;

namespace {

mf_video_decoder_message_t parse_decoder(const std::string& text, unsigned* number = nullptr)
{
    std::string copy = text;
    mf_video_decoder_message_t m;
    unsigned n = mf_process_video_decoder_message(nullptr, 0, &m, &copy[0], unsigned(text.size()));
    if (number != nullptr) {
        *number = n;
    }
    // Text pointers point into the copy: keep only the codec name's presence.
    static std::string name;
    if (m.text != nullptr) {
        name = m.text;
        m.text = name.c_str();
    }
    return m;
}

std::vector<std::string> statuses(mf_status_t kind, uint64_t handle, const char* head = "")
{
    std::vector<std::string> out;
    for (const auto& l : status_lines_starting(kind, head)) {
        if (l.object == handle) {
            out.push_back(l.text);
        }
    }
    return out;
}

// A media-control message of that type and payload length for the UID.
std::string control_message(uint8_t type, unsigned payload, uint32_t uid)
{
    std::string m(8 + payload, '\x5a');
    m[0] = char(ZV_MEDIA_CONTROL_VERSION);
    m[1] = char(type);
    m[2] = char(payload >> 8);
    m[3] = char(payload & 0xff);
    for (int i = 0; i < 4; i++) {
        m[4 + i] = char(uid >> (8 * i));
    }
    return m;
}

class VideoCodingObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_mf = bare_instance();
        clear_recording();
    }
    void TearDown() override
    {
        for (mf_object_t* o : m_objects) {
            free_kind_object(m_mf, o);
        }
    }
    mf_object_t* decoder()
    {
        m_objects.push_back(
            make_kind_object(m_mf, mf_video_decoder_call_table, ++s_handle, "table dec"));
        return m_objects.back();
    }
    mf_object_t* encoder()
    {
        m_objects.push_back(
            make_kind_object(m_mf, mf_video_encoder_call_table, ++s_handle, "table enc"));
        return m_objects.back();
    }
    void send(mf_object_t* object, const std::string& text, const std::string& block = "")
    {
        mf_data_block_t data{};
        data.data = reinterpret_cast<uint8_t*>(const_cast<char*>(block.data()));
        data.length = uint32_t(block.size());
        object->call_table.process_message(m_mf, object, text.c_str(), unsigned(text.size()),
                                           block.empty() ? nullptr : &data);
    }
    std::vector<std::string> errors(mf_object_t* object)
    {
        return statuses(MF_STATUS_ERROR, object->handle);
    }
    // The ZV_MEDIA_CONTROL blocks the instance sent: channel and length.
    std::vector<std::pair<std::string, size_t>> control_blocks()
    {
        std::vector<std::pair<std::string, size_t>> out;
        std::lock_guard<std::mutex> lock(recording().lock);
        for (const auto& d : recording().data) {
            if (d.channel.compare(0, 16, "ZV_MEDIA_CONTROL") == 0) {
                out.emplace_back(d.channel, d.bytes.size());
            }
        }
        return out;
    }

    static uint64_t s_handle;
    mf_global_context_t* m_mf = nullptr;
    std::vector<mf_object_t*> m_objects;
};

uint64_t VideoCodingObjects::s_handle = 0x9100;

// ----- the codec table and the decoder's configure

TEST_F(VideoCodingObjects, TheCodecTableIsSearchedByExactName)
{
    struct Row
    {
        const char* name;
        uint32_t bit_rate;
        uint8_t discardable;
        uint8_t frame_skipping;
        uint8_t reliable;
        uint8_t width_alignment;
        uint8_t height_alignment;
        uint32_t formats;
    };
    const Row rows[] = {
        {"h264", 1000000, 1, 1, 0, 2, 2, 0x132}, {"h264uc", 1000000, 0, 1, 0, 2, 2, 0x132},
        {"h261", 384000, 0, 1, 0, 16, 16, 0x22}, {"docv", 384000, 0, 1, 0, 16, 16, 0xa},
        {"rtv", 384000, 0, 1, 0, 16, 8, 0x132},  {"o-wb", 384000, 0, 0, 1, 4, 4, 0x8000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const video_codec_info* info = mf_find_video_codec(row.name);
        ASSERT_NE(nullptr, info);
        EXPECT_STREQ(row.name, info->name);
        EXPECT_EQ(row.bit_rate, info->bit_rate);
        EXPECT_EQ(row.discardable, info->use_discardable_frames);
        EXPECT_EQ(row.frame_skipping, info->frame_skipping_allowed);
        EXPECT_EQ(row.reliable, info->reliable_transmission);
        EXPECT_EQ(row.width_alignment, info->width_alignment);
        EXPECT_EQ(row.height_alignment, info->height_alignment);
        EXPECT_EQ(row.formats, info->accepted_pixel_formats);
        EXPECT_EQ(0, info->use_cabac + info->tip_video_refresh_byte + info->packetization_mode);
    }
    EXPECT_EQ(1, mf_find_video_codec("h264uc")->tip_restricted_media);
    EXPECT_EQ(1, mf_find_video_codec("vp9")->vp8_family);
    EXPECT_EQ(nullptr, mf_find_video_codec("H264"));
    EXPECT_EQ(nullptr, mf_find_video_codec("h264 "));
    EXPECT_EQ(nullptr, mf_find_video_codec(""));
}

TEST_F(VideoCodingObjects, DecoderConfigurePlans)
{
    struct Case
    {
        const char* text;
        mf_video_decoder_configure_plan_t plan;
        unsigned fec;
        uint8_t tip;
    };
    const Case cases[] = {
        {"configure h264\npayload_type 96", MF_VIDEO_DECODER_PLAN_CONFIGURE, 255, 0},
        {"configure h264\npayload_type 96\nfec_payload_type 97", MF_VIDEO_DECODER_PLAN_CONFIGURE,
         97, 0},
        {"configure h264\npayload_type 96\ntip_video_refresh_byte yes",
         MF_VIDEO_DECODER_PLAN_CONFIGURE, 255, 1},
        {"configure h264\npayload_type 96\ntip_video_refresh_byte maybe",
         MF_VIDEO_DECODER_PLAN_CONFIGURE, 255, 0},
        {"configure none\npayload_type 96", MF_VIDEO_DECODER_PLAN_REMOVE, 0, 0},
        {"configure nosuch\npayload_type 96", MF_VIDEO_DECODER_PLAN_UNKNOWN_CODEC, 0, 0},
        {"configure h264", MF_VIDEO_DECODER_PLAN_NO_PAYLOAD_TYPE, 0, 0},
        {"configure\npayload_type 96", MF_VIDEO_DECODER_PLAN_NO_CODEC_NAME, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        mf_video_decoder_message_t m = parse_decoder(c.text);
        video_codec_info copy{};
        unsigned fec = 0;
        ASSERT_EQ(c.plan, mf_video_decoder_configure_plan(m, &copy, &fec));
        if (c.plan == MF_VIDEO_DECODER_PLAN_CONFIGURE) {
            EXPECT_EQ(c.fec, fec);
            EXPECT_EQ(1000000u, copy.bit_rate);
            EXPECT_EQ(c.tip, copy.tip_video_refresh_byte);
        }
    }
    // The table's own row never changes.
    EXPECT_EQ(0, mf_find_video_codec("h264")->tip_video_refresh_byte);
}

TEST_F(VideoCodingObjects, DecoderSettingWords)
{
    struct Case
    {
        const char* text;
        unsigned value;
    };
    const Case behaviours[] = {
        {"behaviour\ndecode yes", VIDEO_DECODER_DECODE_BEHAVIOUR_DECODE},
        {"behaviour\ndecode no", VIDEO_DECODER_DECODE_BEHAVIOUR_DISCARD},
        {"behaviour\ndecode onlyifconnectedoutputs", VIDEO_DECODER_DECODE_BEHAVIOUR_WHEN_CONNECTED},
        {"behaviour\ndecode always", VIDEO_DECODER_DECODE_BEHAVIOUR_WHEN_CONNECTED},
        {"behaviour", VIDEO_DECODER_DECODE_BEHAVIOUR_WHEN_CONNECTED}};
    for (const Case& c : behaviours) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value, mf_video_decoder_behaviour_of(parse_decoder(c.text)));
    }
    const Case concealments[] = {{"error_behaviour\nconcealment conceal", 0},
                                 {"error_behaviour\nconcealment blend", 1},
                                 {"error_behaviour\nconcealment freeze", 2},
                                 {"error_behaviour\nconcealment melt", 0},
                                 {"error_behaviour", 0}};
    for (const Case& c : concealments) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value, mf_video_decoder_concealment_of(parse_decoder(c.text)));
    }
    EXPECT_EQ(0u, mf_video_decoder_forced_payload_type(parse_decoder("force_codec")));
    EXPECT_EQ(97u,
              mf_video_decoder_forced_payload_type(parse_decoder("force_codec\npayload_type 97")));
    struct Estimation
    {
        const char* text;
        bool on;
        unsigned id;
    };
    const Estimation estimations[] = {
        {"webrtc_bandwidth_estimation\nenabled yes\nabsolute_sender_time_id 3", true, 3},
        {"webrtc_bandwidth_estimation\nenabled yes", false, 0},
        {"webrtc_bandwidth_estimation\nenabled no\nabsolute_sender_time_id 3", false, 0}};
    for (const Estimation& c : estimations) {
        SCOPED_TRACE(c.text);
        unsigned id = 99;
        EXPECT_EQ(c.on, mf_video_decoder_estimation_of(parse_decoder(c.text), &id));
        EXPECT_EQ(c.id, id);
    }
}

TEST_F(VideoCodingObjects, DecoderMessagesThatChangeNothingSayWhy)
{
    mf_object_t* d = decoder();
    send(d, "configure nosuch\npayload_type 96");
    send(d, "configure h264");
    send(d, "configure\npayload_type 96");
    send(d, "srtp_configure\nprofile SRTP_AES_128_CM_SHA1_80");
    send(d, "srtp_configure\nroc 5");
    send(d, "decode_everything");
    std::vector<std::string> expected = {
        "Unknown codec nosuch in video decoder.",
        "Payload load type not set in video decoder configure.",
        "Codec name not set in video decoder configure.",
        "video decoder srtp_configure with a profile needs its key in a data block.",
        "video decoder srtp_configure roc needs an ssrc.",
        "Unrecognised message decode_everything to video_decoder.",
        "Unrecognised video decoder message.\n"};
    EXPECT_EQ(expected, errors(d));
    send(d, "set_throttle_level\nmin_throttle_level 300\nmax_throttle_level 2");
    EXPECT_EQ(int8_t(300 & 0xff), d->min_throttle_level);
    EXPECT_EQ(2, d->max_throttle_level);
}

TEST_F(VideoCodingObjects, ConfigureNoneStopsDecodingAndAReconfigureResumesIt)
{
    CodingLink link;
    link.send(link.encoder(), "configure h264\npayload_type 96");
    link.send(link.decoder(), "configure h264\npayload_type 96");
    for (int i = 0; i < 5; i++) {
        link.frame(i);
    }
    ASSERT_EQ(5u, link.consumer().numbers.size());
    link.send(link.decoder(), "configure none\npayload_type 96");
    for (int i = 5; i < 10; i++) {
        link.frame(i);
    }
    EXPECT_EQ(5u, link.consumer().numbers.size());
    link.send(link.decoder(), "configure nosuch\npayload_type 96");
    link.send(link.decoder(), "configure h264\npayload_type 96");
    for (int i = 10; i < 40; i++) {
        link.frame(i);
    }
    // An I-frame asked for by the decoder brings the pictures back.
    ASSERT_GT(link.consumer().numbers.size(), 5u);
    EXPECT_EQ(39, link.consumer().numbers.back());
    EXPECT_TRUE(statuses(MF_STATUS_ERROR, link.decoder()->handle, "Unrecognised").empty());
}

// ----- the decoder's reports and media-control packing

TEST_F(VideoCodingObjects, DecoderReportsFromTheFifthPeriodicTaskWithoutPackets)
{
    mf_object_t* d = decoder();
    std::vector<size_t> counts;
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(135000u, d->call_table.periodic_tasks(m_mf, d, 0));
        counts.push_back(statuses(MF_STATUS_REPORT, d->handle, "DecoderReport\n").size());
    }
    EXPECT_EQ((std::vector<size_t>{0, 0, 0, 0, 1, 2, 3}), counts);
    std::string report = statuses(MF_STATUS_REPORT, d->handle, "DecoderReport\n").back();
    EXPECT_NE(std::string::npos, report.find("\nAvgLatency 0\nMaxLatency 0")) << report;
}

TEST_F(VideoCodingObjects, MediaControlLeavesInBlocksOfAtMost1150BytesPerUid)
{
    mf_object_t* d = decoder();
    void* context = d->context;
    // Ten 408-byte messages for UID 0x0a: two fit a block.
    for (int i = 0; i < 10; i++) {
        std::string m = control_message(ZV_MEDIA_CONTROL_USAGE_INFO, 400, 0x0a);
        zv_media_control(context, reinterpret_cast<const uint8_t*>(m.data()), int(m.size()), 0x0a);
    }
    EXPECT_TRUE(control_blocks().empty());
    advance_ms(200);
    d->call_table.periodic_run(m_mf, d, 0);
    auto blocks = control_blocks();
    ASSERT_EQ(5u, blocks.size());
    for (const auto& b : blocks) {
        EXPECT_EQ("ZV_MEDIA_CONTROL\nSsrc a", b.first);
        EXPECT_EQ(816u, b.second);
    }
    // Queued right after a flush, a message waits until more than 100 ms have passed.
    std::string m = control_message(ZV_MEDIA_CONTROL_USAGE_INFO, 20, 0x0a);
    zv_media_control(context, reinterpret_cast<const uint8_t*>(m.data()), int(m.size()), 0x0a);
    advance_ms(50);
    d->call_table.periodic_run(m_mf, d, 0);
    EXPECT_EQ(5u, control_blocks().size());
    // A message for another UID sends what is held for the first one before it is queued.
    std::string other = control_message(ZV_MEDIA_CONTROL_USAGE_INFO, 30, 0x0b);
    zv_media_control(context, reinterpret_cast<const uint8_t*>(other.data()), int(other.size()),
                     0x0b);
    blocks = control_blocks();
    ASSERT_EQ(6u, blocks.size());
    EXPECT_EQ(std::make_pair(std::string("ZV_MEDIA_CONTROL\nSsrc a"), size_t(28)), blocks[5]);
    advance_ms(101);
    d->call_table.periodic_tasks(m_mf, d, 0);
    blocks = control_blocks();
    ASSERT_EQ(7u, blocks.size());
    EXPECT_EQ(std::make_pair(std::string("ZV_MEDIA_CONTROL\nSsrc b"), size_t(38)), blocks[6]);
    // Bytes that are not whole messages are refused and dropped.
    std::string broken = control_message(ZV_MEDIA_CONTROL_USAGE_INFO, 30, 0x0b).substr(0, 20);
    zv_media_control(context, reinterpret_cast<const uint8_t*>(broken.data()), int(broken.size()),
                     0x0b);
    EXPECT_EQ((std::vector<std::string>{"video decoder zv_control append failed (20)\n"}),
              errors(d));
    EXPECT_EQ(7u, control_blocks().size());
}

// ----- the encoder

TEST_F(VideoCodingObjects, EncoderReportsAt100msUntilTheFirstPacketThenEverySecondFourTimes)
{
    CodingLink link;
    mf_object_t* e = link.encoder();
    link.send(e, "configure h264\npayload_type 96");
    link.send(e, "rtp_configure\nssrc 77");
    EXPECT_EQ(9000u, e->call_table.periodic_tasks(link.instance(), e, 0));
    EXPECT_TRUE(statuses(MF_STATUS_REPORT, e->handle, "EncoderReport").empty());
    link.frame(0);
    std::vector<uint64_t> intervals;
    for (int i = 0; i < 6; i++) {
        intervals.push_back(e->call_table.periodic_tasks(link.instance(), e, 0));
    }
    EXPECT_EQ((std::vector<uint64_t>{90000, 90000, 90000, 90000, 225000, 225000}), intervals);
    auto reports = statuses(MF_STATUS_REPORT, e->handle, "EncoderReport\n");
    ASSERT_EQ(6u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("\nFramesSent 1\n")) << reports[0];
    EXPECT_NE(std::string::npos, reports[1].find("\nFramesSent 0\n")) << reports[1];
    EXPECT_NE(std::string::npos, reports[1].find("\nSsrc 77\n")) << reports[1];
}

TEST_F(VideoCodingObjects, OnlyTheFirstConfigureAsksForAnIFrameAndPeriodicGdr)
{
    auto refresh = [](mf_object_t* e) {
        auto* node = static_cast<mf_video_encoder_context*>(e->context)->node;
        return static_cast<h264_encoder*>(node->codec)->refresh_interval_ms;
    };
    mf_object_t* first = encoder();
    send(first, "configure h264\npayload_type 96");
    EXPECT_EQ(120000u, refresh(first));
    send(first, "configure h264\npayload_type 96");
    EXPECT_NE(120000u, refresh(first));

    mf_object_t* unknown_first = encoder();
    send(unknown_first, "configure vp7\npayload_type 96");
    send(unknown_first, "configure h264\npayload_type 96");
    EXPECT_NE(120000u, refresh(unknown_first));
    EXPECT_EQ((std::vector<std::string>{"Unknown codec vp7 in video encoder."}),
              errors(unknown_first));
    EXPECT_EQ(2u, static_cast<mf_video_encoder_context*>(unknown_first->context)->configure_count);

    // Without a codec name the message changes nothing, so it is not the first configure.
    mf_object_t* nameless = encoder();
    send(nameless, "configure\npayload_type 96");
    send(nameless, "configure h264\npayload_type 96");
    EXPECT_EQ(120000u, refresh(nameless));
}

TEST_F(VideoCodingObjects, PacingAutoTuneFollowsTheLossHints)
{
    mf_object_t* e = encoder();
    auto* c = static_cast<mf_video_encoder_context*>(e->context);
    rtp_packet_builder* builder = rtp_tx_get_packet_builder(c->sender);
    send(e, "packet_pacing\nbit_rate 500000\nauto_tune yes\nmax_bit_rate 1500000");
    EXPECT_EQ(500000u, c->base_pacing_rate);
    EXPECT_EQ(1500000u, c->max_pacing_rate);
    struct Step
    {
        unsigned loss;
        uint32_t tuned;
        uint32_t heavy;
    };
    const Step steps[] = {{0, 531250, 0},  {2, 531250, 0}, {10, 500000, 0},
                          {25, 500000, 1}, {0, 515625, 1}, {4, 500000, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.loss);
        send(e, "encoder_hint\npacket_loss " + std::to_string(s.loss));
        EXPECT_EQ(s.tuned, c->tuned_pacing_rate);
        EXPECT_EQ(s.heavy, c->heavy_loss_count);
        // The builder keeps kilobits per second.
        EXPECT_EQ((s.tuned + 500) / 1000, rtp_packet_builder_get_tx_pacing_bandwidth(builder));
    }
    // Switched off process-wide, the hints change nothing.
    packet_packing_auto_tune_enabled = false;
    send(e, "encoder_hint\npacket_loss 0");
    packet_packing_auto_tune_enabled = true;
    EXPECT_EQ(500000u, c->tuned_pacing_rate);

    send(e, "packet_pacing\nmax_bit_rate 60000000");
    EXPECT_EQ(50000000u, c->max_pacing_rate);
    // A new base above the tuned rate takes over at once.
    send(e, "packet_pacing\nbit_rate 700000");
    EXPECT_EQ(700000u, c->tuned_pacing_rate);
    EXPECT_EQ(700u, rtp_packet_builder_get_tx_pacing_bandwidth(builder));
}

TEST_F(VideoCodingObjects, EncoderMessagesThatBreakALimitApplyNothing)
{
    mf_object_t* e = encoder();
    auto* c = static_cast<mf_video_encoder_context*>(e->context);
    struct Case
    {
        const char* text;
        std::string block;
        const char* error; // null: applied
    };
    const std::string key(30, 'k');
    const Case cases[] = {
        {"rtp_configure\nssrc 11\nmax_packet_size 399", "",
         "video rtp max packet size must be >=400"},
        {"rtp_configure\nssrc 11\nnum_csrc 2", std::string(7, 'c'),
         "video rtp num_csrc 2 needs at most 8 CSRCs in a data block of 4 bytes each (7 bytes "
         "given)"},
        {"rtp_configure\nssrc 11\nnum_csrc 9", std::string(36, 'c'),
         "video rtp num_csrc 9 needs at most 8 CSRCs in a data block of 4 bytes each (36 bytes "
         "given)"},
        {"rtp_configure\nssrc 11\nnum_csrc 1", "",
         "video rtp num_csrc 1 needs at most 8 CSRCs in "
         "a data block of 4 bytes each (0 bytes given)"},
        {"srtp_configure\nssrc 11\nprofile SRTP_AES_128_CM_SHA1_80", "",
         "video encoder srtp_configure with a profile needs its key in a data block."},
        {"srtp_configure\nroc 4\nprofile SRTP_AES_128_CM_SHA1_80", key,
         "video encoder srtp_configure roc needs an ssrc."},
        {"configure\npayload_type 96", "", "Codec name not set in video encoder configure."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        clear_recording();
        send(e, k.text, k.block);
        EXPECT_EQ((std::vector<std::string>{k.error}), errors(e));
        EXPECT_NE(0x11u, c->sender->ssrc);
        EXPECT_EQ(0, c->sender->srtp->num_policies);
        EXPECT_EQ(0u, c->configure_count);
    }
    clear_recording();
    send(e, "rtp_configure\nssrc 11\nmax_packet_size 400\nnum_csrc 2", std::string(8, 'c'));
    send(e, "srtp_configure\nssrc 11\nprofile SRTP_AES_128_CM_SHA1_80\nroc 4", key);
    send(e, "rtp_configure\nnum_csrc 0");
    EXPECT_TRUE(errors(e).empty());
    EXPECT_EQ(0x11u, c->sender->ssrc);
    EXPECT_EQ(1, c->sender->srtp->num_policies);
    // File names stay plain names in the debug folder.
    send(e, "record_rtp ../escape.rtp");
    send(e, "record_input_video /tmp/in_352x288_30");
    EXPECT_EQ(2u, errors(e).size());
    EXPECT_EQ(nullptr, c->sender->recorder);
}

TEST_F(VideoCodingObjects, ApplicationDataOf250BytesCrossesAnd251IsDropped)
{
    for (size_t length : {size_t(250), size_t(251)}) {
        SCOPED_TRACE(length);
        CodingLink link;
        link.send(link.encoder(), "configure h264\npayload_type 96");
        link.send(link.decoder(), "configure h264\npayload_type 96");
        link.frame(0);
        link.send(link.encoder(), "application_data", std::string(length, 'q'));
        for (int i = 1; i < 6; i++) {
            link.frame(i);
        }
        std::vector<size_t> received;
        for (const auto& d : link.data().other) {
            if (d.first == "ApplicationData") {
                received.push_back(d.second.size());
            }
        }
        EXPECT_EQ(length == 250 ? std::vector<size_t>{250} : std::vector<size_t>{}, received);
    }
}

TEST_F(VideoCodingObjects, FeatureLineShowsWhichSideHasEachFeature)
{
    char line[512];
    mf_video_encoder_feature_line(line, sizeof line, 1u << 13, 0);
    EXPECT_STREQ("ZvMediaControlFeatures SPR -,HLLO -,RPS -,RPR -,CABC -,DSCF -,FEC -,FRAG -,"
                 "RETR L,LAYI -,USGE -,PART -,PANE -,PDAT -,\n",
                 line);
    mf_video_encoder_feature_line(line, sizeof line, 0x4003, 0x4101);
    EXPECT_STREQ("ZvMediaControlFeatures SPR B,HLLO L,RPS -,RPR -,CABC -,DSCF -,FEC -,FRAG -,"
                 "RETR -,LAYI -,USGE -,PART -,PANE -,PDAT B,\n",
                 line);
    // An encoder without a codec has neither word: no feature line.
    mf_object_t* e = encoder();
    static char report[MF_REPORT_LENGTH];
    mf_video_encoder_build_report(static_cast<mf_video_encoder_context*>(e->context), 0, report,
                                  MF_REPORT_LENGTH);
    EXPECT_EQ(nullptr, strstr(report, "ZvMediaControlFeatures"));
    EXPECT_NE(nullptr, strstr(report, "\nTxPacingDelay "));
    EXPECT_EQ(nullptr, strstr(report, "TxPacingTunedRate"));
}

} // namespace
