// The reference picture buffer with acknowledgements: an encoder-side and a decoder-side buffer
// over a scripted lossy channel, then the single rules: a mismatched checksum, the
// acknowledgement statistics, a failed repair, repeated acknowledgements, out-of-sync reports
// and the feature switched off.
#include "media/video/h264/h264_acknowledged_references.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/include/video_decoder.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/h264/h264_decoder_test_support.h"
#include "tests/media/video/h264/h264_encoder_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

videosurface* picture(uint32_t ts, uint32_t history, uint32_t flags = VIDEOSURFACE_DECODED_INTACT)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 16, 0);
    s->metadata.sample_time = ts;
    s->metadata.history = history;
    s->metadata.flags = flags;
    return s;
}

std::vector<zv_media_control_rpb> rpbMessages(const std::vector<std::string>& raw)
{
    std::vector<zv_media_control_rpb> out;
    for (const std::string& m : raw) {
        if (m.size() == sizeof(zv_media_control_rpb) && m[1] == ZV_MEDIA_CONTROL_RPB) {
            zv_media_control_rpb r;
            std::memcpy(&r, m.data(), sizeof r);
            out.push_back(r);
        }
    }
    return out;
}

// The decoder's end: its buffer, its media-control sender and the pictures it decoded.
struct DecoderEnd
{
    DecoderEnd()
    {
        std::memset(&params, 0, sizeof(params));
        params.send_control = [](void* user, const uint8_t* bytes, int length, uint32_t) {
            static_cast<DecoderEnd*>(user)->sent.emplace_back(reinterpret_cast<const char*>(bytes),
                                                              length);
        };
        params.send_control_user = this;
    }
    ~DecoderEnd()
    {
        h264_zv_rpb_destroy(rpb, "test");
        videosurface_safe_destroy(&repair_ref, false);
        videosurface_safe_destroy(&last, false);
    }
    video_decoder_parameters params;
    h264_zv_rpb* rpb = nullptr;
    videosurface* repair_ref = nullptr;
    uint32_t repair_ts = 0;
    videosurface* last = nullptr;
    std::vector<std::string> sent;
};

const uint32_t kFlags = H264_ENCODER_LOCAL_FLAGS;

// One coded frame on the encoder's side as the frame loop drives the buffer.
struct EncodedFrame
{
    uint32_t ts;
    bool idr;
    bool repair;
    uint32_t ref_ts;
    uint32_t history;
};

EncodedFrame encodeFrame(h264_encoder* enc, uint32_t ts, videosurface** last_recon)
{
    enc->rtp_timestamp = ts;
    enc->width = enc->height = 16;
    h264_encoder_frame frame;
    std::memset(&frame, 0, sizeof frame);
    videosurface* recon = picture(ts, 0);
    bool idr = enc->force_idr || enc->rpb_lost || !*last_recon;
    h264_encoder_zv_rpb_handling(enc, &frame, recon, idr, enc->force_idr, true);
    idr = idr || enc->rpb_lost || enc->force_idr;
    videosurface* ref = idr ? nullptr : enc->repair_ref ? enc->repair_ref : *last_recon;
    recon->metadata.history =
        videosurface_history_hash(ref ? ref->metadata.history : 0, ts, "test");
    EncodedFrame out{ts, idr, ref && ref == enc->repair_ref,
                     ref ? static_cast<uint32_t>(ref->metadata.sample_time) : 0,
                     recon->metadata.history};
    h264_encoder_zv_rpb_process_ltr_indication(enc, &frame, recon);
    h264_encoder_zv_rpb_end_of_frame(enc, ref);
    if (idr) {
        enc->force_idr = 0;
        enc->rpb_lost = 0;
    }
    videosurface_safe_destroy(&enc->repair_ref, false);
    videosurface_safe_destroy(last_recon, false);
    *last_recon = recon;
    return out;
}

// The decoder decodes a frame that arrived: its reference is the repair picture when one was
// named for this frame, else the last picture; it is intact when its reference was.
void decodeFrame(DecoderEnd& d, const EncodedFrame& f)
{
    videosurface* ref = nullptr;
    if (!f.idr) {
        ref = d.repair_ref && d.repair_ts == f.ts ? d.repair_ref : d.last;
    }
    bool intact = f.idr || (ref && (ref->metadata.flags & VIDEOSURFACE_DECODED_INTACT) &&
                            static_cast<uint32_t>(ref->metadata.sample_time) == f.ref_ts);
    uint32_t history = videosurface_history_hash(ref ? ref->metadata.history : 0, f.ts, "test");
    videosurface* pic = picture(f.ts, history, intact ? VIDEOSURFACE_DECODED_INTACT : 0);
    // The decoder checks only pictures it decoded in sync; a missing reference shows as a
    // frame_num gap first.
    if (intact && h264_decoder_zv_rpb_check_for_end_of_frame_error(&d.rpb, pic, true) != 0) {
        intact = false;
    }
    h264_decoder_zv_rpb_end_of_frame(&d.rpb, &d.params, kFlags, kFlags, pic, intact, 0);
    videosurface_safe_destroy(&d.repair_ref, false);
    videosurface_safe_destroy(&d.last, false);
    d.last = pic;
}

TEST(H264ZvRpb, LossyChannelRecoversWithoutIdr)
{
    zvtest::EncoderRig rig;
    h264_encoder* enc = rig.enc;
    enc->remote_flags = kFlags;
    DecoderEnd d;
    videosurface* last_recon = nullptr;
    const std::set<int> lost_forward = {14};  // frame 14 never reaches the decoder
    const std::set<int> lost_backward = {20}; // the decoder's answers after frame 20 are lost
    int idrs = 0, repairs = 0, intact_after_loss = 0;
    std::vector<std::string> backlog;
    for (int i = 0; i < 60; ++i) {
        uint32_t ts = 90000 + 3000 * static_cast<uint32_t>(i);
        // The encoder applies what came back since its last frame.
        for (const std::string& m : backlog) {
            h264_encoder_zv_media_control(enc, reinterpret_cast<const uint8_t*>(m.data()),
                                          static_cast<int>(m.size()));
        }
        backlog.clear();
        EncodedFrame f = encodeFrame(enc, ts, &last_recon);
        idrs += f.idr;
        repairs += f.repair;
        std::vector<zv_media_control_rpb> forward = rpbMessages(zvtest::queuedMessages(enc));
        zv_media_control_container_destroy(enc->mc_out);
        enc->mc_out = nullptr;
        if (lost_forward.count(i)) {
            continue;
        }
        for (const zv_media_control_rpb& m : forward) {
            h264_decoder_process_rpb_media_control(&d.rpb, &d.params, kFlags, kFlags, &d.repair_ref,
                                                   &d.repair_ts, &m, 0);
        }
        decodeFrame(d, f);
        if (i > 14 && (d.last->metadata.flags & VIDEOSURFACE_DECODED_INTACT)) {
            intact_after_loss++;
        }
        if (!lost_backward.count(i)) {
            backlog = d.sent;
        }
        d.sent.clear();
    }
    videosurface_safe_destroy(&last_recon, false);
    EXPECT_EQ(1, idrs);
    EXPECT_GE(repairs, 1);
    // The decoder is intact again well before the end and stays so.
    EXPECT_GT(intact_after_loss, 30);
    EXPECT_TRUE(d.last->metadata.flags & VIDEOSURFACE_DECODED_INTACT);
    EXPECT_GT(enc->zv_rpb->count, 0);
    EXPECT_GE(h264_zv_rpb_find_acked(enc->zv_rpb), 0);
}

struct H264ZvRpbEncoder : ::testing::Test
{
    void SetUp() override
    {
        enc = rig.enc;
        enc->remote_flags = kFlags;
        enc->width = enc->height = 16;
        enc->rtp_timestamp = 900000;
        h264_encoder_frame frame;
        std::memset(&frame, 0, sizeof frame);
        videosurface* recon = picture(900000, 1);
        h264_encoder_zv_rpb_handling(enc, &frame, recon, true, false, true);
        videosurface_destroy(recon);
        rpb = enc->zv_rpb;
        ASSERT_NE(nullptr, rpb);
        // The first reset note comes from creation time: move past its 1 s guard.
        rig.advanceUs(1100000);
    }
    void hold(uint32_t ts, uint32_t history, bool acked)
    {
        videosurface* s = picture(ts, history);
        ASSERT_TRUE(h264_zv_rpb_add_surface(rpb, s));
        if (acked) {
            s->metadata.flags |= VIDEOSURFACE_RPB_ACKED;
        }
        videosurface_destroy(s);
    }
    void receive(uint32_t flags, uint32_t ts, uint32_t word3, uint32_t word4)
    {
        zv_media_control_rpb m;
        h264_zv_rpb_write_message(&m, flags, ts, word3, word4, 0);
        h264_encoder_zv_media_control(enc, reinterpret_cast<const uint8_t*>(&m), sizeof m);
    }
    // Runs the per-frame handling at ts and tells whether a repair frame came out of it.
    std::vector<zv_media_control_rpb> frameAt(uint32_t ts)
    {
        zv_media_control_container_destroy(enc->mc_out);
        enc->mc_out = nullptr;
        enc->rtp_timestamp = ts;
        h264_encoder_frame frame;
        std::memset(&frame, 0, sizeof frame);
        videosurface* recon = picture(ts, 7);
        h264_encoder_zv_rpb_handling(enc, &frame, recon, false, false, true);
        ltr = frame.ltr;
        repair_flag = (recon->metadata.flags & VIDEOSURFACE_RPB_REPAIR) != 0;
        videosurface_destroy(recon);
        return rpbMessages(zvtest::queuedMessages(enc));
    }
    zvtest::EncoderRig rig;
    h264_encoder* enc = nullptr;
    h264_zv_rpb* rpb = nullptr;
    bool ltr = false;
    bool repair_flag = false;
};

TEST_F(H264ZvRpbEncoder, MismatchedChecksumRepairsFromAnOlderPictureOrIdr)
{
    uint32_t base = 0;
    for (bool older_acked : {true, false}) {
        SCOPED_TRACE(older_acked ? "older acknowledged picture held" : "none held");
        h264_zv_rpb_reset(rpb);
        enc->rpb_lost = 0;
        hold(base + 910000, 11, older_acked);
        hold(base + 920000, 22, false);
        receive(ZV_RPB_ACK, base + 920000, 23, 0);
        EXPECT_EQ(-1, h264_zv_rpb_find_surface(rpb, base + 920000));
        EXPECT_TRUE(rpb->repair_requested);
        std::vector<zv_media_control_rpb> sent = frameAt(base + 930000);
        base += 100000;
        if (older_acked) {
            ASSERT_EQ(1u, sent.size());
            EXPECT_EQ(ZV_RPB_REPAIR, sent[0].flags);
            EXPECT_EQ(910000u, sent[0].timestamp);
            EXPECT_EQ(930000u, sent[0].word3);
            ASSERT_NE(nullptr, enc->repair_ref);
            EXPECT_EQ(910000u, enc->repair_ref->metadata.sample_time);
            EXPECT_TRUE(repair_flag);
            EXPECT_FALSE(enc->rpb_lost);
            videosurface_safe_destroy(&enc->repair_ref, false);
        } else {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(nullptr, enc->repair_ref);
            EXPECT_TRUE(enc->rpb_lost);
        }
    }
    // An acknowledgement that matches marks the picture and drops everything older.
    h264_zv_rpb_reset(rpb);
    hold(940000, 1, false);
    hold(950000, 2, false);
    receive(ZV_RPB_ACK, 950000, 2, 0);
    EXPECT_EQ(1, rpb->count);
    EXPECT_EQ(h264_zv_rpb_find_surface(rpb, 950000), h264_zv_rpb_find_acked(rpb));
}

TEST_F(H264ZvRpbEncoder, AckProbabilityAndRepairTimeout)
{
    // Five repair frames, four acknowledged before they are dropped.
    for (int i = 0; i < 5; ++i) {
        videosurface* s =
            picture(910000 + 3000 * i, 5, VIDEOSURFACE_DECODED_INTACT | VIDEOSURFACE_RPB_REPAIR);
        ASSERT_TRUE(h264_zv_rpb_add_surface(rpb, s));
        videosurface_destroy(s);
    }
    for (int i = 0; i < 4; ++i) {
        receive(ZV_RPB_ACK, 910000 + 3000 * i, 5, 0);
    }
    EXPECT_EQ(4u, rpb->ltr_acked);
    // Three were dropped by the newer acknowledgements; the last two go now.
    EXPECT_EQ(3u, rpb->ltr_deleted);
    h264_zv_rpb_delete(rpb, h264_zv_rpb_find_surface(rpb, 922000));
    h264_zv_rpb_delete(rpb, h264_zv_rpb_find_surface(rpb, 919000));
    EXPECT_EQ(5u, rpb->ltr_deleted);
    frameAt(1000000);
    EXPECT_NEAR(0.96f, rpb->ack_prob, 1e-6);
    EXPECT_EQ(960, h264_zv_rpb_get_ack_prob(rpb));
    EXPECT_EQ(90000u, rpb->repair_timeout);
    EXPECT_EQ(0u, rpb->ltr_deleted);
    EXPECT_EQ(1000, h264_zv_rpb_get_ack_prob(nullptr));
}

TEST_F(H264ZvRpbEncoder, LtrSpacingAndOutOfSyncReports)
{
    EXPECT_EQ(27000u, rpb->ack_delay);
    rpb->last_ltr_ts = 1000000;
    rpb->last_repair_ts = 1000000;
    frameAt(1000000 + 6750);
    EXPECT_FALSE(ltr);
    frameAt(1000000 + 6751);
    EXPECT_TRUE(ltr);
    for (int i = 0; i < H264_ZV_RPB_CAPACITY; ++i) {
        hold(1000000 + i, 9, true);
    }
    frameAt(1000000 + 6751);
    EXPECT_FALSE(ltr); // no room

    receive(ZV_RPB_ACK, 5, 0, 5200);
    EXPECT_EQ(15, enc->out_of_sync_level);
    EXPECT_TRUE(enc->rpb_lost);
    EXPECT_FALSE(rpb->reset_requested);
    testing::internal::CaptureStdout();
    receive(ZV_RPB_ACK, 5, 0, 10500);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, printed.find("decoder reports out of sync for too long"));
    EXPECT_TRUE(rpb->reset_requested);
    enc->force_idr = 0;
    frameAt(1100000);
    EXPECT_EQ(0, rpb->count);
    EXPECT_TRUE(enc->force_idr);
}

TEST(H264ZvRpb, DecoderRepairFailedAndRepeatedAcks)
{
    DecoderEnd d;
    zv_media_control_rpb m;
    {
        SCOPED_TRACE("a repair request for a picture no longer held");
        h264_zv_rpb_write_message(&m, ZV_RPB_LTR | ZV_RPB_HAS_CHECKSUM, 3000, 0, 0, 0);
        EXPECT_TRUE(h264_decoder_process_rpb_media_control(&d.rpb, &d.params, kFlags, kFlags,
                                                           &d.repair_ref, &d.repair_ts, &m, 9));
        h264_zv_rpb_write_message(&m, ZV_RPB_REPAIR, 1234, 6000, 0, 0);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(h264_decoder_process_rpb_media_control(&d.rpb, &d.params, kFlags, kFlags,
                                                            &d.repair_ref, &d.repair_ts, &m, 9));
        EXPECT_EQ("=====> h264 dec repair failed\n", testing::internal::GetCapturedStdout());
        std::vector<zv_media_control_rpb> sent = rpbMessages(d.sent);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(ZV_RPB_REPAIR_FAILED, sent[0].flags);
        EXPECT_EQ(1234u, sent[0].timestamp);

        // The encoder removes the picture it named.
        zvtest::EncoderRig rig;
        rig.enc->remote_flags = kFlags;
        rig.enc->zv_rpb = h264_zv_rpb_create(rig.env->clock);
        videosurface* held = picture(1234, 3);
        h264_zv_rpb_add_surface(rig.enc->zv_rpb, held);
        videosurface_destroy(held);
        h264_encoder_zv_media_control(rig.enc, reinterpret_cast<const uint8_t*>(d.sent[0].data()),
                                      static_cast<int>(d.sent[0].size()));
        EXPECT_EQ(-1, h264_zv_rpb_find_surface(rig.enc->zv_rpb, 1234));
        d.sent.clear();
    }
    {
        SCOPED_TRACE("a decoder that keeps failing repeats its last positive ack 10 times");
        h264_zv_rpb_write_message(&m, ZV_RPB_LTR, 3000, 0, 0, 0);
        h264_decoder_process_rpb_media_control(&d.rpb, &d.params, kFlags, kFlags, &d.repair_ref,
                                               &d.repair_ts, &m, 0);
        videosurface* good = picture(3000, 77);
        h264_decoder_zv_rpb_end_of_frame(&d.rpb, &d.params, kFlags, kFlags, good, true, 0);
        videosurface_destroy(good);
        ASSERT_EQ(1u, d.sent.size());
        EXPECT_EQ(ZV_RPB_ACK, rpbMessages(d.sent)[0].flags);
        EXPECT_EQ(77u, rpbMessages(d.sent)[0].word3);
        d.sent.clear();
        for (int i = 0; i < 12; ++i) {
            uint32_t ts = 6000 + 3000 * i;
            h264_zv_rpb_write_message(&m, ZV_RPB_LTR | ZV_RPB_HAS_CHECKSUM, ts, 0, 55, 0);
            h264_decoder_process_rpb_media_control(&d.rpb, &d.params, kFlags, kFlags, &d.repair_ref,
                                                   &d.repair_ts, &m, 0);
            videosurface* bad = picture(ts, 66);
            EXPECT_EQ(27, h264_decoder_zv_rpb_check_for_end_of_frame_error(&d.rpb, bad, true));
            h264_decoder_zv_rpb_end_of_frame(&d.rpb, &d.params, kFlags, kFlags, bad, false, 0);
            videosurface_destroy(bad);
            ASSERT_EQ(1u, d.sent.size());
            std::vector<zv_media_control_rpb> sent = rpbMessages({d.sent[0].substr(0, 24)});
            if (i < 10) {
                ASSERT_EQ(48u, d.sent[0].size());
                EXPECT_EQ(ZV_RPB_ACK, sent[0].flags);
                EXPECT_EQ(3000u, sent[0].timestamp);
                zv_media_control_rpb nack;
                std::memcpy(&nack, d.sent[0].data() + 24, 24);
                EXPECT_EQ(ZV_RPB_NACK | ZV_RPB_OUT_OF_SYNC, nack.flags);
            } else {
                ASSERT_EQ(24u, d.sent[0].size());
                EXPECT_EQ(ZV_RPB_NACK | ZV_RPB_OUT_OF_SYNC, sent[0].flags);
            }
            d.sent.clear();
        }
    }
}

TEST(H264ZvRpb, FeatureOffForcesIdrOnlyWhenABufferGoes)
{
    zvtest::EncoderRig rig;
    h264_encoder* enc = rig.enc;
    enc->remote_flags = 0;
    h264_encoder_frame frame;
    std::memset(&frame, 0, sizeof frame);
    videosurface* recon = picture(3000, 1);
    h264_encoder_zv_rpb_handling(enc, &frame, recon, false, false, true);
    EXPECT_FALSE(enc->force_idr);
    enc->remote_flags = kFlags;
    h264_encoder_zv_rpb_handling(enc, &frame, recon, true, false, true);
    ASSERT_NE(nullptr, enc->zv_rpb);
    enc->remote_flags = 0;
    h264_encoder_zv_rpb_handling(enc, &frame, recon, false, false, true);
    EXPECT_TRUE(enc->force_idr);
    EXPECT_EQ(nullptr, enc->zv_rpb);
    enc->force_idr = 0;
    h264_encoder_zv_rpb_handling(enc, &frame, recon, false, false, true);
    EXPECT_FALSE(enc->force_idr);
    // A repair ask while the feature is off loses the buffer's protection: an IDR follows.
    zv_media_control_rpb m;
    h264_zv_rpb_write_message(&m, ZV_RPB_NACK | ZV_RPB_WANT_REPAIR, 3000, 0, 0, 0);
    h264_encoder_zv_media_control(enc, reinterpret_cast<const uint8_t*>(&m), sizeof m);
    EXPECT_TRUE(enc->rpb_lost);
    videosurface_destroy(recon);
}

TEST(H264ZvRpb, DecoderAnswersAtTheEndOfItsFrames)
{
    if (!zvtest::haveProgram("x264")) {
        GTEST_SKIP() << "x264 missing";
    }
    zvtest::TempDir dir;
    std::string log;
    std::string stream =
        zvtest::x264Stream(dir.path(), "176x144", 3, "--profile baseline --keyint 10", &log);
    ASSERT_FALSE(stream.empty()) << log;
    std::vector<std::string> units = zvtest::annexBUnits(stream);
    zvtest::RecordingDecoder decoder;
    h264_decoder* dec = static_cast<h264_decoder*>(decoder.decoder());
    dec->remote_flags = kFlags;
    std::vector<std::string> sent;
    dec->params.send_control = [](void* user, const uint8_t* bytes, int length, uint32_t) {
        static_cast<std::vector<std::string>*>(user)->emplace_back(
            reinterpret_cast<const char*>(bytes), length);
    };
    dec->params.send_control_user = &sent;
    auto ltr = [&](uint32_t ts, uint32_t flags, uint32_t checksum) {
        zv_media_control_rpb m;
        h264_zv_rpb_write_message(&m, flags, ts, 0, checksum, 0);
        videosurface* repair = nullptr;
        uint32_t repair_ts = 0;
        h264_decoder_process_rpb_media_control(&dec->rpb, &dec->params, dec->local_flags,
                                               dec->remote_flags, &repair, &repair_ts, &m, 0);
    };
    // Annex B pictures are stamped 0, 3003, 6006; each completes with its buffer.
    ltr(0, ZV_RPB_LTR, 0);
    size_t slices = 0, i = 0;
    for (; i < units.size() && slices < 1; ++i) {
        int type = units[i][units[i][2] == 1 ? 3 : 4] & 0x1f;
        slices += type == 1 || type == 5;
        decoder.decodeAnnexB(units[i]);
    }
    std::vector<zv_media_control_rpb> answers = rpbMessages(sent);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(ZV_RPB_ACK, answers[0].flags);
    EXPECT_EQ(0u, answers[0].timestamp);
    ASSERT_NE(nullptr, dec->rpb);
    EXPECT_EQ(1, dec->rpb->count);
    sent.clear();
    // A checksum that does not match the decoded picture: out of sync, negative answer.
    ltr(3003, ZV_RPB_LTR | ZV_RPB_HAS_CHECKSUM, 0x5eed);
    for (; i < units.size(); ++i) {
        decoder.decodeAnnexB(units[i]);
    }
    answers = rpbMessages(sent);
    ASSERT_EQ(1u, sent.size());
    ASSERT_EQ(48u, sent[0].size()); // the last positive answer first, then this one
    zv_media_control_rpb nack;
    std::memcpy(&nack, sent[0].data() + 24, 24);
    EXPECT_EQ(ZV_RPB_NACK | ZV_RPB_OUT_OF_SYNC, nack.flags);
    EXPECT_EQ(3003u, nack.timestamp);
    EXPECT_FALSE(dec->in_sync[0]);
    ASSERT_EQ(3u, decoder.outputs.size());
    EXPECT_TRUE(decoder.outputs[0].flags & VIDEOSURFACE_RPB_STORED);
}

} // namespace
