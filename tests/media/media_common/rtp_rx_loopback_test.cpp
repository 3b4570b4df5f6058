// The receiver at the end of a lossy path: packets protected by SRTP leave over UDP on loopback,
// the network emulator drops some of them on the simulated media clock, and the receiver
// repairs what it can, by FEC or by retransmission, while forged packets try to take the place
// of real ones.
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/misc/simple_network_emulator.h"
#include "media/media_common/rtp/rfc5109.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_retransmission.h"
#include "media/media_common/rtp/rtp_rx.h"
#include "media/media_common/rtp/rtp_tx.h"
#include "media/media_common/rtp/zv_srtp.h"
#include "tests/media/media_common/loopback_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

const uint32_t kSsrc = 0x5EC0E2E0;
const int kPt = 96;
const int kElement = 3;

media_environment* env()
{
    zv_media_environment_init(-1);
    return zv_media_get_default_media_environment();
}

Bytes payloadOf(unsigned seq)
{
    Bytes b(40 + (seq * 37) % 400);
    for (size_t i = 0; i < b.size(); ++i) {
        b[i] = uint8_t(seq * 13 + i);
    }
    return b;
}

// An RTP packet of the stream, with the 4-byte retransmission element when asked.
rtp_packet* mediaPacket(unsigned seq, bool element)
{
    Bytes b = {0x80, kPt, uint8_t(seq >> 8), uint8_t(seq), 0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t ts = seq * 160;
    for (int i = 0; i < 4; ++i) {
        b[4 + i] = uint8_t(ts >> (24 - 8 * i));
        b[8 + i] = uint8_t(kSsrc >> (24 - 8 * i));
    }
    if (element) {
        b[0] |= 0x10;
        Bytes ext = {0xBE, 0xDE, 0, 2, uint8_t((kElement << 4) | 3), 0, 0, 0, 0, 0, 0, 0};
        b.insert(b.end(), ext.begin(), ext.end());
    }
    Bytes payload = payloadOf(seq);
    b.insert(b.end(), payload.begin(), payload.end());
    return rtp_packet_create_copy(env()->rtp, b.data(), int(b.size()), "sender", true);
}

Bytes payloadBytes(rtp_packet* pkt)
{
    return Bytes(pkt->data + pkt->header_length, pkt->data + pkt->length);
}

class LossyPath : public testing::Test
{
protected:
    void SetUp() override
    {
        std::srand(54);
        m_tx = srtp_context_create(env(), true, "e2e tx");
        unsigned char key[30];
        for (int i = 0; i < 30; ++i) {
            key[i] = uint8_t(7 * i + 3);
        }
        ASSERT_TRUE(
            srtp_context_configure(m_tx, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, key, 30));
        m_rx = rtp_rx_create(env(), "e2e rx");
        ASSERT_TRUE(rtp_rx_set_srtp(m_rx, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, key, 30));
        rtp_rx_set_valid_payload_type(m_rx, kPt, RTP_RX_NO_PAYLOAD_TYPE, 8000, false, 0);
        m_emulator = simple_network_emulator_create(
            env(), this, [](void* self, unsigned char* p, int length, unsigned char*, int) {
                LossyPath* me = static_cast<LossyPath*>(self);
                if (length > 0 && p[0] == RTP_FEC_PREFIX_BYTE) {
                    me->m_fecDelivered = true;
                } else if (length >= 12) {
                    me->m_delivered.insert(unsigned(p[2] << 8 | p[3]));
                }
                rtp_packet* pkt = rtp_packet_create_copy(env()->rtp, p, length, "e2e wire", true);
                rtp_rx_receive(me->m_rx, pkt);
                rtp_packet_destroy(pkt);
            });
        simple_network_emulator_enable(m_emulator, true);
    }
    void TearDown() override
    {
        simple_network_emulator_destroy(m_emulator);
        rtp_rx_destroy(m_rx);
        srtp_context_destroy(m_tx);
    }
    void configure(const char* name, const char* value)
    {
        const char* words[] = {name, value};
        ASSERT_TRUE(simple_network_emulator_configure(m_emulator, 2, words));
    }
    rtp_packet* protect(rtp_packet* pkt)
    {
        rtp_packet* out = srtp_process(m_tx, pkt);
        rtp_packet_destroy(pkt);
        return out;
    }
    // Datagrams that crossed the loopback socket go through the emulator; one tick of time
    // delivers them and the decoder takes what is ready.
    void tick(zvtest::LoopbackLink& link, unsigned ms)
    {
        for (const Bytes& d : link.drain(5)) {
            Bytes copy = d;
            simple_network_emulator_receive(m_emulator, copy.data(), int(copy.size()), nullptr, 0,
                                            0, 0);
        }
        media_clock_asynchronous_mode_advance(env()->clock, ms * 1000ull);
        rtp_packet* out[64];
        int n = rtp_rx_get_packets(m_rx, out, 64);
        for (int i = 0; i < n; ++i) {
            m_out.push_back(out[i]->sequence_number);
            EXPECT_EQ(payloadOf(out[i]->sequence_number), payloadBytes(out[i]))
                << "packet " << out[i]->sequence_number;
            rtp_packet_destroy(out[i]);
        }
    }
    // A forged packet of the stream: right SSRC and sequence number, wrong payload, no valid tag.
    void forge(unsigned seq)
    {
        Bytes b(12 + 60 + 10, 0xEE);
        b[0] = 0x80;
        b[1] = kPt;
        b[2] = uint8_t(seq >> 8);
        b[3] = uint8_t(seq);
        for (int i = 0; i < 4; ++i) {
            b[8 + i] = uint8_t(kSsrc >> (24 - 8 * i));
        }
        rtp_packet* pkt =
            rtp_packet_create_copy(env()->rtp, b.data(), int(b.size()), "forged", true);
        EXPECT_NE(0, rtp_rx_receive(m_rx, pkt));
        rtp_packet_destroy(pkt);
    }
    // The receiver's acknowledgements go straight to the sender (its retransmission state).
    template <typename Sender> void acknowledgeTo(Sender* tx)
    {
        rtp_rx_set_reliable_transmission(
            m_rx,
            [](void* t, uint32_t base, uint32_t ssrc, uint64_t mask) {
                zv_media_control_rtp_retransmission_ack ack = {1, uint16_t(base), 0, ssrc, 0, mask};
                acknowledge(static_cast<Sender*>(t), &ack);
            },
            tx);
    }
    static void acknowledge(rtp_tx_retransmission_state* tx,
                            const zv_media_control_rtp_retransmission_ack* ack)
    {
        rtp_tx_retransmission_ack(tx, ack);
    }
    static void acknowledge(rtp_tx* tx, const zv_media_control_rtp_retransmission_ack* ack)
    {
        rtp_tx_reliable_transmission_ack(tx, ack);
    }
    std::string report()
    {
        char text[4096];
        return std::string(text, rtp_rx_get_report(m_rx, text, sizeof text, false));
    }

    srtp_context* m_tx = nullptr;
    rtp_rx* m_rx = nullptr;
    simple_network_emulator* m_emulator = nullptr;
    std::set<unsigned> m_delivered;
    bool m_fecDelivered = false;
    std::vector<unsigned> m_out;
};

TEST_F(LossyPath, FecLevelFourRecoversSingleLossesAndForgeriesChangeNothing)
{
    zvtest::LoopbackLink link;
    configure("packetloss", "30");
    rtp_rx_fec_enable(m_rx, true, false);
    const unsigned kLevel = 4, kGroups = 600;
    std::set<unsigned> recoverable;
    for (unsigned g = 0; g < kGroups; ++g) {
        rtp_packet* history[kLevel];
        m_fecDelivered = false;
        for (unsigned k = 0; k < kLevel; ++k) {
            unsigned seq = g * kLevel + k;
            if (seq % 7 == 0) {
                forge(seq); // before the real one arrives
            }
            rtp_packet* wire = protect(mediaPacket(seq, false));
            history[kLevel - 1 - k] = wire;
            link.send(wire->data, wire->length);
            if (k + 1 < kLevel) {
                tick(link, 20);
            }
        }
        history[0]->fec_mask = (1u << kLevel) - 1;
        rtp_packet* fec = generate_fec_packet_from_mask(env()->rtp, history, kLevel);
        std::memcpy(fec->data - RTP_FEC_PREFIX_LENGTH, "\xC0\0\0\0\0", RTP_FEC_PREFIX_LENGTH);
        link.send(fec->data - RTP_FEC_PREFIX_LENGTH, fec->length + RTP_FEC_PREFIX_LENGTH);
        rtp_packet_destroy(fec);
        for (rtp_packet* p : history) {
            rtp_packet_destroy(p);
        }
        tick(link, 20);
        forge(g * kLevel + 1); // after the real one
        std::vector<unsigned> lost;
        for (unsigned k = 0; k < kLevel; ++k) {
            if (!m_delivered.count(g * kLevel + k)) {
                lost.push_back(g * kLevel + k);
            }
        }
        if (lost.size() == 1 && m_fecDelivered) {
            recoverable.insert(lost[0]);
        }
    }
    for (int i = 0; i < 20; ++i) {
        tick(link, 20);
    }
    std::set<unsigned> out(m_out.begin(), m_out.end());
    EXPECT_EQ(out.size(), m_out.size()) << "no packet comes out twice";
    for (size_t i = 1; i < m_out.size(); ++i) {
        EXPECT_LT(m_out[i - 1], m_out[i]);
    }
    EXPECT_GT(recoverable.size(), 30u) << "about 3 % loss over 2400 packets";
    for (unsigned seq : recoverable) {
        EXPECT_TRUE(out.count(seq)) << "single loss " << seq << " recovered";
    }
    for (unsigned seq : m_delivered) {
        EXPECT_TRUE(out.count(seq)) << "delivered " << seq << " comes out";
    }
    std::string text = report();
    EXPECT_NE(std::string::npos, text.find("PacketsFECRecovered")) << text;
}

TEST_F(LossyPath, ReliableTransmissionDeliversEveryPacketInOrder)
{
    zvtest::LoopbackLink link;
    configure("packetloss", "50");
    rtp_tx_retransmission_state* tx = rtp_tx_retransmission_state_create(env(), kElement, "e2e");
    struct ResendSink
    {
        zvtest::LoopbackLink* link;
        unsigned resends;
    } sink = {&link, 0};
    rtp_tx_retransmission_set_output_callback(tx, &sink, [](void* context, rtp_packet* pkt) {
        ResendSink* to = static_cast<ResendSink*>(context);
        to->link->send(pkt->data, pkt->length);
        ++to->resends;
    });
    acknowledgeTo(tx);
    rtp_rx_reliable_transmission_enable(m_rx, true, kElement, 0);
    const unsigned kPackets = 1500;
    unsigned elapsed = 0;
    char stats[1024];
    for (unsigned seq = 0; seq < kPackets + 150; ++seq) {
        if (seq < kPackets) {
            rtp_packet* pkt = mediaPacket(seq, true);
            rtp_tx_retransmission_write_header(tx, pkt);
            rtp_packet* wire = protect(pkt);
            rtp_tx_retransmission_buffer_packet(tx, wire);
            link.send(wire->data, wire->length);
            rtp_packet_destroy(wire);
        }
        tick(link, 20);
        elapsed += 20;
        if (elapsed % 100 == 0) {
            rtp_rx_periodic_run(m_rx);
            rtp_tx_retransmission_get_report_stats(tx, stats, sizeof stats, false);
        }
    }
    std::vector<unsigned> expected;
    for (unsigned seq = 0; seq < kPackets; ++seq) {
        expected.push_back(seq);
    }
    EXPECT_EQ(expected, m_out);
    EXPECT_GT(sink.resends, 50u) << "the path lost packets and they were sent again";
    rtp_tx_retransmission_state_destroy(tx);
}

// Our sender and receiver as a call has them: the stream's first packets are built before the
// call's keys are agreed, while its packets go nowhere yet; then both ends get their keys and the
// packets go over the lossy path. The receiver asks for what it lacks from the start of its
// window; nothing comes to it in the clear (which it could only refuse, asking again for ever),
// and every packet since the keys arrives, repaired, in order.
TEST_F(LossyPath, PacketsBuiltBeforeTheKeysAreNeverResent)
{
    zvtest::LoopbackLink link;
    configure("packetloss", "20");
    rtp_tx* tx = rtp_tx_create(env(), "e2e tx");
    ASSERT_NE(nullptr, tx);
    struct Wire
    {
        zvtest::LoopbackLink* link;
        bool open;
        unsigned sent;
    } wire = {&link, false, 0};
    rtp_tx_set_output_callback(tx, &wire, [](void* context, rtp_packet* pkt) {
        Wire* to = static_cast<Wire*>(context);
        if (to->open) {
            to->link->send(pkt->data - pkt->used_prefix_bytes,
                           pkt->length + pkt->used_prefix_bytes);
            ++to->sent;
        }
        return RTP_OUTPUT_OK;
    });
    rtp_tx_set_ssrc(tx, kSsrc);
    rtp_packet_builder* pb = rtp_tx_get_packet_builder(tx);
    rtp_packet_builder_set_payload_type(pb, kPt);
    rtp_packet_builder_set_sequence_number(pb, 0);
    rtp_packet_builder_set_timestamp(pb, 0, 1);
    rtp_packet_builder_set_reliable_transmission(pb, true, kElement);
    acknowledgeTo(tx);
    rtp_rx_reliable_transmission_enable(m_rx, true, kElement, 0);
    auto send = [&](unsigned seq) {
        Bytes payload = payloadOf(seq);
        std::memcpy(rtp_packet_data(pb, int(payload.size())), payload.data(), payload.size());
        rtp_packet_bytes_written(pb, int(payload.size()));
        rtp_packet_end(pb, false, true, nullptr, 0);
    };
    const unsigned kEarly = 5, kPackets = 200;
    for (unsigned seq = 0; seq < kEarly; ++seq) {
        send(seq);
    }
    unsigned char key[30];
    for (int i = 0; i < 30; ++i) {
        key[i] = uint8_t(7 * i + 3);
    }
    ASSERT_TRUE(rtp_tx_set_srtp(tx, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, key, 30));
    wire.open = true;
    testing::internal::CaptureStdout();
    char stats[1024];
    unsigned elapsed = 0;
    for (unsigned seq = kEarly; seq < kPackets + 100; ++seq) {
        if (seq < kPackets) {
            send(seq);
        }
        tick(link, 20);
        elapsed += 20;
        if (elapsed % 100 == 0) {
            rtp_rx_periodic_run(m_rx);
            rtp_tx_get_stats(tx, stats, sizeof stats, false);
        }
    }
    testing::internal::GetCapturedStdout();
    std::vector<unsigned> expected;
    for (unsigned seq = kEarly; seq < kPackets; ++seq) {
        expected.push_back(seq);
    }
    EXPECT_EQ(expected, m_out);
    EXPECT_EQ(std::string::npos, report().find("PacketsDroppedDecryptionFailed")) << report();
    EXPECT_GT(wire.sent, kPackets - kEarly) << "the path lost packets and they were sent again";
    rtp_tx_destroy(tx);
}

} // namespace

namespace {

// The wire copy of a protected packet as the sender resends it: count and flags after the tag.
Bytes resendOf(const Bytes& wire)
{
    Bytes b = wire;
    b[12 + 4 + 3] = 0;
    b[12 + 4 + 4] = 0x01;
    return b;
}

} // namespace

// A decoder switches its receiver to retransmission once it knows the stream, which can be after
// the receiver took a first packet on its own (packet 1 here, packet 0 having been lost). The
// window then starts after that packet: the receiver asks for nothing before it, and the resends
// of packets 0 and 1, should they come, are dropped as old without reaching SRTP (where packet 1
// was a replay) or the ring (where packet 0 came late). A protected packet given twice comes out
// once, and a forged one is still refused by SRTP.
TEST_F(LossyPath, AWindowSwitchedOnAfterTheFirstPacketTakesOverFromIt)
{
    rtp_tx_retransmission_state* tx = rtp_tx_retransmission_state_create(env(), kElement, "late");
    std::vector<Bytes> resent;
    rtp_tx_retransmission_set_output_callback(tx, &resent, [](void* context, rtp_packet* pkt) {
        static_cast<std::vector<Bytes>*>(context)->push_back(
            Bytes(pkt->data, pkt->data + pkt->length));
    });
    acknowledgeTo(tx);
    std::vector<Bytes> wire;
    for (unsigned seq = 0; seq < 7; ++seq) {
        rtp_packet* pkt = mediaPacket(seq, true);
        rtp_tx_retransmission_write_header(tx, pkt);
        rtp_packet* out = protect(pkt);
        rtp_tx_retransmission_buffer_packet(tx, out);
        wire.push_back(Bytes(out->data, out->data + out->length));
        rtp_packet_destroy(out);
    }
    zvtest::LoopbackLink idle; // the packets are handed over here, not sent
    auto deliver = [&](const Bytes& b) {
        rtp_packet* pkt = rtp_packet_create_copy(env()->rtp, b.data(), int(b.size()), "in", true);
        rtp_rx_receive(m_rx, pkt);
        rtp_packet_destroy(pkt);
        tick(idle, 20);
    };
    deliver(wire[1]);
    ASSERT_EQ(std::vector<unsigned>({1}), m_out);

    rtp_rx_reliable_transmission_enable(m_rx, true, kElement, 0);
    deliver(wire[2]);
    rtp_rx_periodic_run(m_rx);
    for (const Bytes& b : resent) {
        EXPECT_GT(unsigned(b[2] << 8 | b[3]), 2u) << "asked for a packet it had or passed";
    }
    deliver(resendOf(wire[0]));
    deliver(resendOf(wire[1]));
    deliver(wire[2]);
    deliver(wire[3]);
    deliver(wire[4]);
    deliver(wire[5]);
    Bytes forged = wire[6];
    forged[forged.size() - 12] ^= 0x40; // in the payload, before the tag
    deliver(forged);
    EXPECT_EQ(std::vector<unsigned>({1, 2, 3, 4, 5}), m_out);
    const std::string text = report();
    EXPECT_EQ(std::string::npos, text.find("PacketsDroppedLate")) << text;
    EXPECT_NE(std::string::npos, text.find("PacketsDroppedDecryptionFailed 1\n")) << text;
    rtp_tx_retransmission_state_destroy(tx);
}
