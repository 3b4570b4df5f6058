// The whiteboard codec: how a bundle's text is cut into fragments, how the decoder puts them back
// together (and which fragments it refuses), restart after a lost fragment, and the encoder's
// walk over retransmission acknowledgements.
#include "media/video/whiteboard/whiteboard_codec.h"

#include "common/whiteboard/message.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/rtp/rtp_retransmission.h"
#include "media/media_common/rtp/rtp_tx.h"
#include "media/video/include/video_codecs.h"
#include "media/video/videosurface/videosurface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string textOf(const whiteboard::MessageBundle& bundle)
{
    std::ostringstream os;
    bundle.write(os);
    return os.str();
}

// A bundle of one highlight point whose text is exactly length bytes long.
whiteboard::MessageBundle bundleOfLength(size_t length)
{
    auto make = [](size_t padding) {
        whiteboard::MessageBundle b;
        whiteboard::Message& m = b.add(whiteboard::Message::POINT);
        whiteboard::PathID id;
        id.number = 7;
        m.set_id(id);
        m.set_point(whiteboard::Point(1, 2));
        m.set_who(std::string(padding, 'w'));
        return b;
    };
    size_t base = textOf(make(0)).size();
    whiteboard::MessageBundle b = make(length - base);
    EXPECT_EQ(length, textOf(b).size());
    return b;
}

// An encoder over a packet builder that keeps what it sends.
struct EncoderRig
{
    rtp_packet_builder* pb;
    void* enc;
    std::vector<rtp_packet*> packets;

    explicit EncoderRig(int max_payload)
    {
        pb = rtp_packet_builder_create(nullptr);
        rtp_packet_builder_set_output_callback(pb, this, [](void* self, rtp_packet* p) {
            static_cast<EncoderRig*>(self)->packets.push_back(rtp_packet_reference(p));
            return RTP_OUTPUT_OK;
        });
        rtp_packet_builder_set_payload_type(pb, 120);
        rtp_packet_builder_set_max_size(pb, unsigned(max_payload + 12));
        EXPECT_EQ(max_payload, rtp_packet_max_allowed_payload_length(pb));
        video_encoder_parameters params{};
        params.builder = pb;
        params.codec_name = "o-wb";
        enc = whiteboard_encoder_fns.create(&params);
    }
    ~EncoderRig()
    {
        whiteboard_encoder_fns.destroy(enc);
        rtp_packet_builder_destroy(pb);
        for (rtp_packet* p : packets) {
            rtp_packet_destroy(p);
        }
    }
    void encode(const whiteboard::MessageBundle& bundle)
    {
        videosurface* s = whiteboard_surface_create(whiteboard::MessageBundle(bundle));
        video_encoder_input in{s, 0};
        whiteboard_encoder_fns.encode(enc, &in);
        videosurface_destroy(s);
    }
};

unsigned field(const rtp_packet* p, int at)
{
    const uint8_t* payload = p->data + p->header_length;
    return (unsigned(payload[at]) << 8) | payload[at + 1];
}

// A decoder that keeps the text of every bundle it hands out.
struct DecoderRig
{
    void* codec;
    std::vector<std::string> out;

    DecoderRig()
    {
        video_decoder_parameters params{};
        params.output = [](void* self, const video_decoder_output* o) {
            ASSERT_NE(nullptr, o->picture);
            EXPECT_EQ(VIDEOSURFACE_PIXEL_FORMAT_WHITEBOARD, o->picture->fmt);
            static_cast<DecoderRig*>(self)->out.push_back(
                textOf(*whiteboard_surface_bundle(o->picture)));
        };
        params.output_user = this;
        codec = whiteboard_decoder_fns.create(&params);
    }
    ~DecoderRig() { whiteboard_decoder_fns.destroy(codec); }
    int status() const { return static_cast<whiteboard_decoder*>(codec)->status; }
    void packet(rtp_packet* p)
    {
        video_decoder_input in{p, nullptr, 0};
        whiteboard_decoder_fns.decode(codec, &in);
    }
    // A fragment: header fields as given, then the text.
    void fragment(unsigned length, unsigned part, unsigned last, const std::string& text)
    {
        std::string payload;
        for (unsigned v : {length, part, last}) {
            payload += char(v >> 8);
            payload += char(v & 0xff);
        }
        payload += text;
        rtp_packet* p = rtp_packet_create(nullptr, 120, part == last, m_seq++, 0, 1, payload.data(),
                                          int(payload.size()));
        packet(p);
        rtp_packet_destroy(p);
    }

private:
    unsigned m_seq = 1;
};

TEST(WhiteboardCodec, TablesAreFilledAndSelectedByName)
{
    EXPECT_EQ(&whiteboard_encoder_fns, video_encoder_find_codec_fns("o-wb"));
    EXPECT_EQ(&whiteboard_decoder_fns, video_decoder_find_codec_fns("o-wb"));
    EXPECT_NE(nullptr, whiteboard_encoder_fns.create);
    EXPECT_NE(nullptr, whiteboard_decoder_fns.create);
    EXPECT_EQ(nullptr, whiteboard_encoder_fns.application_data);
    EXPECT_EQ(nullptr, whiteboard_encoder_fns.client_backchannel_data);
}

TEST(WhiteboardCodec, FragmentsCarryTheTextAndTheDecoderRebuildsIt)
{
    struct Case
    {
        size_t text;
        int max_payload;
        std::vector<unsigned> lengths;
    };
    const Case cases[] = {
        {3000, 1206, {1200, 1200, 600}},
        {300, 1206, {300}},
        {2400, 1206, {1200, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EncoderRig rig(c.max_payload);
        whiteboard::MessageBundle bundle = bundleOfLength(c.text);
        rig.encode(bundle);
        ASSERT_EQ(c.lengths.size(), rig.packets.size());
        const unsigned last = unsigned(c.lengths.size() - 1);
        DecoderRig dec;
        for (unsigned i = 0; i < rig.packets.size(); ++i) {
            rtp_packet* p = rig.packets[i];
            EXPECT_EQ(c.lengths[i], field(p, 0));
            EXPECT_EQ(i, field(p, 2));
            EXPECT_EQ(last, field(p, 4));
            EXPECT_EQ(int(c.lengths[i]) + 6, p->length - p->header_length);
            EXPECT_EQ(i == last, (p->flags & RTP_PACKET_MARKER) != 0);
            EXPECT_TRUE(dec.out.empty());
            dec.packet(p);
            EXPECT_EQ(WHITEBOARD_DECODE_OK, dec.status());
        }
        ASSERT_EQ(1u, dec.out.size());
        EXPECT_EQ(textOf(bundle), dec.out[0]);
    }
}

TEST(WhiteboardCodec, OtherSurfacesAndEmptyTextsSendNothing)
{
    EncoderRig rig(1206);
    videosurface* picture = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 16, 0);
    video_encoder_input in{picture, 0};
    whiteboard_encoder_fns.encode(rig.enc, &in);
    videosurface_destroy(picture);
    EXPECT_TRUE(rig.packets.empty());
    rig.encode(whiteboard::MessageBundle());
    ASSERT_EQ(1u, rig.packets.size()); // "[]"
    EXPECT_EQ(2u, field(rig.packets[0], 0));
}

TEST(WhiteboardCodec, RefusedFragments)
{
    const std::string text = textOf(bundleOfLength(200));
    const std::string half1 = text.substr(0, 100);
    const std::string half2 = text.substr(100);
    struct Case
    {
        const char* title;
        void (*feed)(DecoderRig&, const std::string&, const std::string&, const std::string&);
        int status;
        size_t outputs;
    };
    const Case cases[] = {
        {"one byte over message length + 6",
         [](DecoderRig& d, const std::string& t, const std::string&, const std::string&) {
             d.fragment(unsigned(t.size() - 1), 0, 0, t);
         },
         WHITEBOARD_DECODE_BAD_LENGTH, 0},
        {"one byte short",
         [](DecoderRig& d, const std::string& t, const std::string&, const std::string&) {
             d.fragment(unsigned(t.size() + 1), 0, 0, t);
         },
         WHITEBOARD_DECODE_SHORT, 0},
        {"no text",
         [](DecoderRig& d, const std::string&, const std::string&, const std::string&) {
             d.fragment(0, 0, 0, "");
         },
         WHITEBOARD_DECODE_BAD_LENGTH, 0},
        {"part 1 before part 0",
         [](DecoderRig& d, const std::string&, const std::string& a, const std::string& b) {
             d.fragment(unsigned(b.size()), 1, 1, b);
             EXPECT_EQ(WHITEBOARD_DECODE_OTHER_MESSAGE, d.status());
             d.fragment(unsigned(a.size()), 0, 1, a);
         },
         WHITEBOARD_DECODE_OK, 0},
        {"a part twice",
         [](DecoderRig& d, const std::string&, const std::string& a, const std::string& b) {
             d.fragment(unsigned(a.size()), 0, 2, a);
             d.fragment(unsigned(b.size()), 2, 2, b);
         },
         WHITEBOARD_DECODE_OUT_OF_ORDER, 0},
        {"part 1024",
         [](DecoderRig& d, const std::string&, const std::string& a, const std::string&) {
             d.fragment(unsigned(a.size()), 1024, 1025, a);
         },
         WHITEBOARD_DECODE_TOO_MANY_PARTS, 0},
        {"last part 1024",
         [](DecoderRig& d, const std::string&, const std::string& a, const std::string&) {
             d.fragment(unsigned(a.size()), 0, 1024, a);
         },
         WHITEBOARD_DECODE_TOO_MANY_PARTS, 0},
        {"text that is not a bundle",
         [](DecoderRig& d, const std::string&, const std::string& a, const std::string&) {
             d.fragment(unsigned(a.size()), 0, 0, a);
         },
         WHITEBOARD_DECODE_BAD_TEXT, 0},
        {"a whole two-part message",
         [](DecoderRig& d, const std::string&, const std::string& a, const std::string& b) {
             d.fragment(unsigned(a.size()), 0, 1, a);
             d.fragment(unsigned(b.size()), 1, 1, b);
         },
         WHITEBOARD_DECODE_OK, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        DecoderRig dec;
        c.feed(dec, text, half1, half2);
        EXPECT_EQ(c.status, dec.status());
        EXPECT_EQ(c.outputs, dec.out.size());
    }
    // A packet without even a header.
    DecoderRig dec;
    rtp_packet* p = rtp_packet_create(nullptr, 120, true, 1, 0, 1, "abc", 3);
    dec.packet(p);
    rtp_packet_destroy(p);
    EXPECT_EQ(WHITEBOARD_DECODE_BAD_LENGTH, dec.status());
}

TEST(WhiteboardCodec, APartZeroRestartsReassemblyAfterALostFragment)
{
    EncoderRig rig(206);
    whiteboard::MessageBundle first = bundleOfLength(500);
    whiteboard::MessageBundle second = bundleOfLength(450);
    rig.encode(first);
    rig.encode(second);
    ASSERT_EQ(6u, rig.packets.size());
    DecoderRig dec;
    dec.packet(rig.packets[0]);
    // Part 1 of the first message is lost; its part 2 is refused.
    dec.packet(rig.packets[2]);
    EXPECT_EQ(WHITEBOARD_DECODE_OUT_OF_ORDER, dec.status());
    for (size_t i = 3; i < 6; ++i) {
        dec.packet(rig.packets[i]);
        EXPECT_EQ(WHITEBOARD_DECODE_OK, dec.status());
    }
    ASSERT_EQ(1u, dec.out.size());
    EXPECT_EQ(textOf(second), dec.out[0]);
}

TEST(WhiteboardCodec, MediaControlWalk)
{
    rtp_tx* tx = rtp_tx_create(nullptr, "whiteboard test");
    std::vector<rtp_packet*> sent;
    rtp_tx_set_output_callback(tx, &sent, [](void* self, rtp_packet* p) {
        static_cast<std::vector<rtp_packet*>*>(self)->push_back(rtp_packet_reference(p));
        return RTP_OUTPUT_OK;
    });
    rtp_tx_set_ssrc(tx, 0x5eed);
    rtp_packet_builder* pb = rtp_tx_get_packet_builder(tx);
    rtp_packet_builder_set_max_size(pb, 1200);
    rtp_packet_builder_set_reliable_transmission(pb, true, 3);
    video_encoder_parameters params{};
    params.builder = pb;
    void* enc = whiteboard_encoder_fns.create(&params);
    videosurface* s = whiteboard_surface_create(bundleOfLength(3000));
    video_encoder_input in{s, 0};
    whiteboard_encoder_fns.encode(enc, &in);
    videosurface_destroy(s);
    ASSERT_EQ(3u, sent.size());

    auto message = [](unsigned type, unsigned payload_length) {
        std::vector<uint8_t> m(8 + payload_length, 0);
        m[0] = ZV_MEDIA_CONTROL_VERSION;
        m[1] = uint8_t(type);
        m[2] = uint8_t(payload_length >> 8);
        m[3] = uint8_t(payload_length);
        return m;
    };
    std::vector<uint8_t> ack = message(ZV_MEDIA_CONTROL_RTP_RETRANSMISSION_ACK, 24);
    zv_media_control_rtp_retransmission_ack a{};
    a.base = uint16_t(sent[2]->sequence_number + 1);
    a.ssrc = 0x5eed;
    std::memcpy(ack.data() + 8, &a, sizeof a);
    auto acks = [&]() {
        rtp_retransmission_stats stats{};
        EXPECT_TRUE(rtp_packet_builder_get_retransmission_stats(pb, &stats));
        return stats.acks_total;
    };
    struct Case
    {
        const char* title;
        std::vector<std::vector<uint8_t>> messages;
        unsigned more_acks;
    };
    const Case cases[] = {
        {"an acknowledgement", {ack}, 1},
        {"two acknowledgements", {ack, ack}, 2},
        {"an unknown type stops the walk", {message(0x7f, 4), ack}, 0},
        {"a decoder's hello in front is passed over",
         {message(ZV_MEDIA_CONTROL_HELLO, 16), ack},
         1},
        {"another length is passed over", {message(4, 20), ack}, 1},
        {"a cut message ends the walk", {ack, std::vector<uint8_t>(ack.begin(), ack.end() - 1)}, 1},
        {"another version ends the walk",
         {[&] {
              auto m = ack;
              m[0] = 0x11;
              return m;
          }(),
          ack},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<uint8_t> bytes;
        for (const auto& m : c.messages) {
            bytes.insert(bytes.end(), m.begin(), m.end());
        }
        unsigned before = acks();
        whiteboard_encoder_fns.media_control(enc, bytes.data(), int(bytes.size()));
        EXPECT_EQ(before + c.more_acks, acks());
    }
    whiteboard_encoder_fns.destroy(enc);
    rtp_tx_destroy(tx);
    for (rtp_packet* p : sent) {
        rtp_packet_destroy(p);
    }
}

} // namespace
