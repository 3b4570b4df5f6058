// The audio encoder node through its packet builder: loss hints, telephone events, the RFC 6464
// byte, the TIP activity byte, channel switching and the shared encoder.
#include "media/audio/audio_encoder/audio_encoder.h"

#include "media/audio/audio_encoder/audio_shared_encoder.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/mixer/mixer.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "tests/media/audio/audio_node_rig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zvtest::nodeEnvironment;

struct EncoderRig
{
    explicit EncoderRig(const audio_codec_info& info)
    {
        pb = rtp_packet_builder_create(&nodeEnvironment().env);
        rtp_packet_builder_set_output_callback(pb, this, collect);
        rtp_packet_builder_set_payload_type(pb, 111);
        rtp_packet_builder_set_ssrc(pb, 0xABCD);
        enc = audio_encoder_create(&nodeEnvironment().env, pb, "enc");
        audio_encoder_configure(enc, 111, &info);
        audio_connect(&producer.ao, audio_encoder_get_input(enc));
    }
    ~EncoderRig()
    {
        if (audio_output_connected_to(&producer.ao)) {
            audio_disconnect(&producer.ao);
        }
        audio_encoder_destroy(enc);
        rtp_packet_builder_destroy(pb);
        for (rtp_packet* p : packets) {
            rtp_packet_destroy(p);
        }
    }
    static rtp_output_errorcode collect(void* context, rtp_packet* pkt)
    {
        static_cast<EncoderRig*>(context)->packets.push_back(rtp_packet_reference(pkt));
        return RTP_OUTPUT_OK;
    }
    // Pushes the frame (keeping the caller's reference) and encodes.
    void feed(audioframe* frame)
    {
        producer.push(audioframe_reference(frame));
        audio_encoder_process(enc);
    }
    std::vector<rtp_packet*> ofType(unsigned pt) const
    {
        std::vector<rtp_packet*> out;
        for (rtp_packet* p : packets) {
            if (p->payload_type == pt) {
                out.push_back(p);
            }
        }
        return out;
    }
    std::string report()
    {
        char buffer[1024] = {};
        audio_encoder_get_report(enc, buffer, sizeof buffer, false);
        return buffer;
    }
    rtp_packet_builder* pb = nullptr;
    audio_encoder* enc = nullptr;
    zvtest::Producer producer;
    std::vector<rtp_packet*> packets;
};

const uint8_t* payloadOf(rtp_packet* p)
{
    return p->data + p->header_length;
}

int payloadLength(rtp_packet* p)
{
    return p->length - p->header_length;
}

TEST(AudioEncoder, LossHintsRiseFastAndFallSlowly)
{
    EncoderRig rig(zvtest::kOpusInfo);
    const unsigned hints[] = {0, 200, 0, 300};
    const unsigned expected[] = {0, 100, 94, 175};
    for (size_t i = 0; i < 4; ++i) {
        audio_encoder_set_packet_loss_hint(rig.enc, hints[i]);
        EXPECT_EQ(rig.enc->expected_loss, expected[i]) << i;
    }
}

TEST(AudioEncoder, TelephoneEventsBesideTheAudio)
{
    EncoderRig rig(zvtest::kOpusInfo);
    audio_encoder_configure_rfc2833(rig.enc, 101, 8000);
    audio_encoder_dtmf_string(rig.enc, "1x#", 3, 150, 50, false, true, 4, 3000, 3000, 1000, 1000);
    zvtest::ToneSource tone;
    for (int i = 0; i < 14; ++i) {
        audioframe* frame = tone.next(960);
        rig.feed(frame);
        audioframe_destroy(frame);
    }
    std::vector<rtp_packet*> events = rig.ofType(101);
    ASSERT_EQ(events.size(), 8u) << "the unknown character used its slots silently";
    EXPECT_EQ(rig.ofType(111).size(), 14u);
    for (size_t i = 0; i < events.size(); ++i) {
        rtp_packet* p = events[i];
        ASSERT_EQ(payloadLength(p), 4);
        const uint8_t* e = payloadOf(p);
        EXPECT_EQ(e[0], i < 4 ? 1 : 11) << i;
        EXPECT_EQ(e[1], (i % 4 == 3) ? 0x89 : 0x09) << i;
        EXPECT_EQ(e[2], 0x03);
        EXPECT_EQ(e[3], 0x20);
        EXPECT_TRUE(p->flags & RTP_PACKET_MARKER);
        EXPECT_EQ(p->timestamp, events[i - i % 4]->timestamp) << "a key keeps its timestamp";
    }
    EXPECT_NE(events[0]->timestamp, events[4]->timestamp);
}

TEST(AudioEncoder, LevelByteFollowsEnergyAndSilenceFlags)
{
    EncoderRig rig(zvtest::kOpusInfo);
    audio_encoder_set_rfc6464_id(rig.enc, 3);
    zvtest::ToneSource tone;
    tone.level_db = -3.4;
    audioframe* loud = tone.next(960);
    rig.feed(loud);
    audioframe_destroy(loud);
    audioframe* quiet = audioframe_create_zero_frame(nullptr, AS_S16, 960, 48000);
    quiet->metadata.energy = -44.0f;
    quiet->metadata.flags |= AUDIOFRAME_METADATA_ENERGY_SET | AUDIOFRAME_METADATA_SILENT |
                             AUDIOFRAME_METADATA_AUDIO_LEVEL;
    rig.feed(quiet);
    audioframe_destroy(quiet);
    ASSERT_EQ(rig.packets.size(), 2u);
    const uint8_t expected[] = {6, 127};
    for (size_t i = 0; i < 2; ++i) {
        uint8_t level = 0;
        ASSERT_EQ(rtp_packet_get_rfc5285(rig.packets[i], 3, &level, 1), 1);
        EXPECT_EQ(level, expected[i]) << i;
    }
    std::string report = rig.report();
    EXPECT_NE(report.find("RtpTimestampFrequency 48000\nEncodedMinEnergy -44.0\n"
                          "EncodedMaxEnergy -3.4\nLastNoisy 0\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("SharedEncodeSuccess"), std::string::npos);
}

TEST(AudioEncoder, TipActivityByteTable)
{
    struct Case
    {
        float floor;
        float energy;
        uint8_t expected;
    };
    const Case cases[] = {
        {-60.0f, -30.0f, 94}, {-60.0f, -10.0f, 99}, {-60.0f, -59.5f, 0},
        {-60.0f, -50.0f, 42}, {-40.0f, -50.0f, 0},  {-60.0f, -40.0f, 89},
    };
    for (const Case& c : cases) {
        float floor = c.floor;
        EXPECT_EQ(audio_encoder_tip_activity(&floor, c.energy), c.expected)
            << c.floor << " " << c.energy;
    }
}

bool opusStereo(rtp_packet* p)
{
    return (payloadOf(p)[0] & 0x04) != 0;
}

TEST(AudioEncoder, ChannelsFollowTheInputWithAHoldBeforeGoingBackToMono)
{
    zvtest::ToneSource stereo;
    stereo.channels = 2;
    zvtest::ToneSource mono;
    {
        EncoderRig rig(zvtest::kOpusInfo);
        audioframe* frame = stereo.next(960);
        rig.feed(frame);
        audioframe_destroy(frame);
        ASSERT_EQ(rig.packets.size(), 1u);
        EXPECT_FALSE(opusStereo(rig.packets[0])) << "max_channels 1 keeps mono";
    }
    EncoderRig rig(zvtest::kOpusStereoInfo);
    for (int i = 0; i < 3; ++i) {
        audioframe* frame = stereo.next(960);
        rig.feed(frame);
        audioframe_destroy(frame);
    }
    for (int i = 0; i < 253; ++i) {
        audioframe* frame = mono.next(960);
        rig.feed(frame);
        audioframe_destroy(frame);
    }
    ASSERT_EQ(rig.packets.size(), 256u);
    EXPECT_TRUE(opusStereo(rig.packets[0])) << "stereo at once";
    int lastStereo = -1;
    for (int i = 0; i < 256; ++i) {
        if (opusStereo(rig.packets[static_cast<size_t>(i)])) {
            lastStereo = i;
        }
    }
    EXPECT_EQ(lastStereo, 2 + 250) << "mono after 250 mono frames";
}

TEST(AudioEncoder, SharedEncoderEncodesEachFrameOnce)
{
    enable_shared_audio_encoders = true;
    {
        EncoderRig a(zvtest::kOpusInfo);
        EncoderRig b(zvtest::kOpusInfo);
        zvtest::ToneSource tone;
        const uint32_t streamId = audioframe_allocate_stream_id();
        for (int i = 0; i < 12; ++i) {
            audioframe* frame = tone.next(960);
            frame->metadata.stream_id = streamId;
            frame->metadata.flags |= AUDIOFRAME_METADATA_STREAM_ID_SET;
            a.feed(frame);
            b.feed(frame);
            audioframe_destroy(frame);
        }
        ASSERT_EQ(a.packets.size(), 12u);
        ASSERT_EQ(b.packets.size(), 12u);
        for (size_t i = 0; i < 12; ++i) {
            ASSERT_EQ(payloadLength(a.packets[i]), payloadLength(b.packets[i]));
            EXPECT_EQ(0, std::memcmp(payloadOf(a.packets[i]), payloadOf(b.packets[i]),
                                     static_cast<size_t>(payloadLength(a.packets[i]))));
        }
        EXPECT_NE(a.report().find("SharedEncodeSuccess 12\n"), std::string::npos) << a.report();
        EXPECT_NE(b.report().find("SharedEncodeSuccess 12\n"), std::string::npos);

        // A decoder's received bytes serve as the encoding of the frame it decoded from them.
        zvtest::DecoderRig dec;
        audio_decoder_configure(dec.dec, 111, &zvtest::kOpusInfo);
        EncoderRig c(zvtest::kOpusInfo);
        audioframe* first = tone.next(960);
        first->metadata.stream_id = dec.dec->stream_id;
        first->metadata.flags |= AUDIOFRAME_METADATA_STREAM_ID_SET;
        auto received = zvtest::opusPackets(2, 1000.0, -10.0);
        dec.send(zvtest::makeRtpPacket(111, 1, 100, received[0]));
        audio_decoder_process(dec.dec, 0); // binds the codec and takes the stream identifier
        first->metadata.stream_id = dec.dec->stream_id;
        c.feed(first); // makes the shared entry
        audioframe_destroy(first);
        dec.send(zvtest::makeRtpPacket(111, 2, 1060, received[1]));
        audio_decoder_process(dec.dec, 0);
        ASSERT_EQ(dec.rec.frames.size(), 2u);
        audioframe* decoded = dec.rec.frames[1];
        decoded->metadata.stream_id = dec.dec->stream_id;
        decoded->metadata.flags |= AUDIOFRAME_METADATA_STREAM_ID_SET;
        c.feed(decoded);
        ASSERT_EQ(c.packets.size(), 2u);
        ASSERT_EQ(payloadLength(c.packets[1]), static_cast<int>(received[1].size()));
        EXPECT_EQ(0, std::memcmp(payloadOf(c.packets[1]), received[1].data(), received[1].size()));
    }
    enable_shared_audio_encoders = false;
}

// Here the frames come from the mixer: two listeners hear the same mix, stamped with the
// identifier of its rate class.
TEST(AudioEncoder, EncodersOfTheMixersIdenticalOutputsShareTheirEncoding)
{
    enable_shared_audio_encoders = true;
    {
        mixer* m = mixer_create(&nodeEnvironment().env, "conf");
        mixer_set_frame_size_ms(m, 20);
        zvtest::Producer talker;
        audio_connect(&talker.ao, mixer_get_input(m, 1));
        EncoderRig a(zvtest::kOpusInfo);
        EncoderRig b(zvtest::kOpusInfo);
        audio_disconnect(&a.producer.ao);
        audio_disconnect(&b.producer.ao);
        audio_connect(mixer_get_output(m, 2), audio_encoder_get_input(a.enc));
        audio_connect(mixer_get_output(m, 3), audio_encoder_get_input(b.enc));
        zvtest::ToneSource tone;
        for (int i = 0; i < 40; ++i) {
            nodeEnvironment().advanceMs(20);
            talker.push(tone.next(960));
            mixer_run(m, false);
            audio_encoder_process(a.enc);
            audio_encoder_process(b.enc);
        }
        EXPECT_NE(a.report().find("SharedEncodeSuccess"), std::string::npos) << a.report();
        EXPECT_NE(b.report().find("SharedEncodeSuccess"), std::string::npos) << b.report();
        ASSERT_EQ(a.packets.size(), b.packets.size());
        ASSERT_GT(a.packets.size(), 30u);
        for (size_t i = 0; i < a.packets.size(); ++i) {
            ASSERT_EQ(payloadLength(a.packets[i]), payloadLength(b.packets[i]));
            EXPECT_EQ(0, std::memcmp(payloadOf(a.packets[i]), payloadOf(b.packets[i]),
                                     static_cast<size_t>(payloadLength(a.packets[i]))));
        }
        audio_disconnect(mixer_get_output(m, 2));
        audio_disconnect(mixer_get_output(m, 3));
        audio_disconnect(&talker.ao);
        mixer_destroy(m);
    }
    enable_shared_audio_encoders = false;
}

TEST(AudioEncoder, AnUncarriedCodecSendsNothingAndRunsOn)
{
    EncoderRig rig(zvtest::kG728Info);
    zvtest::ToneSource tone;
    tone.rate = 8000;
    audioframe* frame = tone.next(160);
    rig.feed(frame);
    audioframe_destroy(frame);
    EXPECT_TRUE(rig.packets.empty());
    EXPECT_TRUE(audio_encoder_configure(rig.enc, 111, &zvtest::kOpusInfo));
}

} // namespace
