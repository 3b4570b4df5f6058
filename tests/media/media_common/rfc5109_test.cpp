// Parity FEC: generation from the send history, byte-exact recovery of one missing packet, the
// receiver's self-test and FEC delay, recovery of real losses through the UDP impairment
// wrapper on loopback, and crafted or corrupted FEC packets of both forms.
#include "media/media_common/rtp/rfc5109.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "tests/media/media_common/loopback_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

class Fec : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zv_media_environment_init(-1);
        m_env = zv_media_get_default_media_environment();
        m_ctx = m_env->rtp;
    }
    void TearDown() override
    {
        for (rtp_packet* pkt : m_owned) {
            rtp_packet_destroy(pkt);
        }
    }

    // A parsed media packet of `length` bytes with a random payload (kept until the test ends).
    rtp_packet* media(unsigned seq, int length, unsigned ts = 9000, uint8_t pt = 96)
    {
        Bytes payload(static_cast<size_t>(length - 12));
        for (uint8_t& b : payload) {
            b = static_cast<uint8_t>(m_random());
        }
        rtp_packet* pkt = rtp_packet_create(m_ctx, pt, seq & 1, seq, ts, 0x1234ABCD, payload.data(),
                                            static_cast<int>(payload.size()));
        m_owned.push_back(pkt);
        return pkt;
    }
    rtp_packet* keep(rtp_packet* pkt)
    {
        if (pkt) {
            m_owned.push_back(pkt);
        }
        return pkt;
    }
    // What a receiver makes of a FEC packet sent behind its prefix.
    rtp_packet* onTheWire(rtp_packet* fec)
    {
        Bytes wire = {0xC0, 0, 0, 0, 0};
        wire.insert(wire.end(), fec->data, fec->data + fec->length);
        return keep(rtp_packet_create_copy(m_ctx, wire.data(), int(wire.size()), "wire", false));
    }

    media_environment* m_env = nullptr;
    rtp_context* m_ctx = nullptr;
    std::mt19937 m_random{5109};
    std::vector<rtp_packet*> m_owned;
};

Bytes bytesOf(rtp_packet* pkt)
{
    return Bytes(pkt->data, pkt->data + pkt->length);
}

unsigned be16(const uint8_t* p)
{
    return (unsigned(p[0]) << 8) | p[1];
}

TEST_F(Fec, MaskPicksTheNewestPacketsAndEachComesBack)
{
    rtp_packet* history[16];
    for (int k = 0; k < 16; ++k) {
        history[k] = media(65530 + 15 - k, 40 + 7 * k); // wraps through 0
    }
    history[0]->fec_mask = 0x000F;
    rtp_packet* fec = keep(generate_fec_packet_from_mask(m_ctx, history, 16));
    ASSERT_NE(nullptr, fec);
    EXPECT_EQ(history[3]->sequence_number, be16(fec->data + 2));
    EXPECT_EQ(0xF000u, be16(fec->data + 12));
    EXPECT_EQ(4u, be16(fec->data + 10));
    EXPECT_EQ(RTP_FEC_HEADER_LENGTH + history[3]->length, fec->length);
    EXPECT_TRUE(fec->flags & RTP_PACKET_IS_FEC);
    EXPECT_EQ(nullptr, generate_fec_packet_from_mask(m_ctx, history, 0));

    rtp_packet* wire = onTheWire(fec);
    ASSERT_EQ(fec->length, wire->length);
    for (int lost = 0; lost < 4; ++lost) {
        SCOPED_TRACE(lost);
        std::vector<rtp_packet*> others;
        for (int k = 0; k < 16; ++k) {
            if (k != lost) {
                others.push_back(history[k]);
            }
        }
        EXPECT_TRUE(fec_packet_protects_seq(wire, history[lost]->sequence_number, false));
        rtp_packet* rebuilt = keep(recover_packet(m_ctx, wire, others.data(), 15, false));
        ASSERT_NE(nullptr, rebuilt);
        EXPECT_EQ(bytesOf(history[lost]), bytesOf(rebuilt));
        EXPECT_EQ(history[lost]->sequence_number, rebuilt->sequence_number);
        EXPECT_TRUE(rebuilt->flags & RTP_PACKET_VALID);
    }
    EXPECT_FALSE(fec_packet_protects_seq(wire, history[4]->sequence_number, false));
}

TEST_F(Fec, UnequalLengthsAndTwoMissing)
{
    rtp_packet* pair[2] = {media(10, 100), media(11, 60)};
    rtp_packet* fec = keep(generate_fec_packet(m_ctx, pair, 2));
    ASSERT_EQ(114, fec->length); // 100 bytes of payload
    for (int lost = 0; lost < 2; ++lost) {
        rtp_packet* rebuilt = keep(recover_packet(m_ctx, fec, &pair[1 - lost], 1, false));
        ASSERT_NE(nullptr, rebuilt);
        EXPECT_EQ(bytesOf(pair[lost]), bytesOf(rebuilt));
    }
    // Nothing missing, or two missing: nothing is rebuilt.
    EXPECT_EQ(nullptr, recover_packet(m_ctx, fec, pair, 2, false));
    EXPECT_EQ(nullptr, recover_packet(m_ctx, fec, nullptr, 0, false));
    rtp_packet* three[3] = {media(20, 50), media(21, 50), media(22, 50)};
    rtp_packet* fec3 = keep(generate_fec_packet(m_ctx, three, 3));
    EXPECT_EQ(nullptr, recover_packet(m_ctx, fec3, three, 1, false));
    EXPECT_EQ(nullptr, generate_fec_packet(m_ctx, three, 0));
}

TEST_F(Fec, ReceiverSelfTestSetsTheFecDelay)
{
    rtp_fec_receiver* r = rtp_fec_receiver_create(m_env->default_block_allocator, m_ctx, 90000);
    media_clock* clock = m_env->clock;
    rtp_packet* group[4];
    for (int i = 0; i < 4; ++i) {
        group[i] = media(500 + i, 200 + i);
        group[i]->arrival_time = media_clock_90khz(clock);
        EXPECT_FALSE(rtp_fec_receiver_process_packet(r, group[i]));
    }
    // The FEC packet trails its packets by 45,000 ticks: sample 45000 * 18 / 16.
    media_clock_asynchronous_mode_advance(clock, 500000);
    rtp_packet* fec = onTheWire(keep(generate_fec_packet(m_ctx, group, 4)));
    EXPECT_TRUE(rtp_fec_receiver_process_packet(r, fec));
    EXPECT_EQ(1u, r->self_tests_run);
    EXPECT_EQ(1u, r->self_tests_passed);
    EXPECT_EQ(50625, rtp_fec_receiver_get_fec_delay(r));

    // Within two seconds of a pass no test runs; a lost packet of the group is rebuilt.
    rtp_packet* next[2] = {media(504, 80), media(505, 90)};
    EXPECT_FALSE(rtp_fec_receiver_process_packet(r, next[0]));
    EXPECT_TRUE(
        rtp_fec_receiver_process_packet(r, onTheWire(keep(generate_fec_packet(m_ctx, next, 2)))));
    EXPECT_EQ(1u, r->self_tests_run);
    rtp_packet* rebuilt = keep(rtp_fec_receiver_attempt_recover(r, 505));
    ASSERT_NE(nullptr, rebuilt);
    EXPECT_EQ(bytesOf(next[1]), bytesOf(rebuilt));
    EXPECT_TRUE(rebuilt->flags & RTP_PACKET_FEC_RECOVERED);
    EXPECT_EQ(nullptr, rtp_fec_receiver_attempt_recover(r, 506));
    rtp_fec_receiver_test_recover(r, 505, rebuilt);

    rtp_fec_receiver_reset(r);
    EXPECT_EQ(0, rtp_fec_receiver_get_fec_delay(r));
    EXPECT_EQ(nullptr, rtp_fec_receiver_attempt_recover(r, 505));
    rtp_fec_receiver_destroy(r);
    rtp_fec_receiver_destroy(nullptr);
    EXPECT_EQ(0, rtp_fec_receiver_get_fec_delay(nullptr));
}

TEST_F(Fec, SingleLossesInProtectedGroupsComeBackThroughAnImpairedLink)
{
    zvtest::LoopbackLink link;
    link.impairment()->configureTxDropPercentage(3, 3);
    srand(47);
    rtp_fec_receiver* r = rtp_fec_receiver_create(m_env->default_block_allocator, m_ctx, 90000);

    const int kPackets = 10000;
    const int kLevel = 4;
    std::map<unsigned, Bytes> sent;
    unsigned protected_single_losses = 0, recovered = 0;
    rtp_packet* history[kLevel];
    for (int i = 0; i < kPackets; i += kLevel) {
        std::map<unsigned, bool> arrived;
        for (int k = 0; k < kLevel; ++k) {
            Bytes payload(20 + m_random() % 1100);
            for (uint8_t& b : payload) {
                b = static_cast<uint8_t>(m_random());
            }
            rtp_packet* pkt = rtp_packet_create(m_ctx, 96, false, unsigned(i + k) & 0xFFFF,
                                                unsigned(i / kLevel) * 3000, 0xFEC0FEC0,
                                                payload.data(), int(payload.size()));
            sent[pkt->sequence_number] = bytesOf(pkt);
            arrived[pkt->sequence_number] = false;
            history[kLevel - 1 - k] = pkt;
            link.send(pkt->data, pkt->length);
        }
        history[0]->fec_mask = (1u << kLevel) - 1;
        rtp_packet* fec = generate_fec_packet_from_mask(m_ctx, history, kLevel);
        std::memcpy(fec->data - RTP_FEC_PREFIX_LENGTH, "\xC0\0\0\0\0", RTP_FEC_PREFIX_LENGTH);
        link.send(fec->data - RTP_FEC_PREFIX_LENGTH, fec->length + RTP_FEC_PREFIX_LENGTH);
        rtp_packet_destroy(fec);
        for (rtp_packet* pkt : history) {
            rtp_packet_destroy(pkt);
        }

        bool fec_arrived = false;
        for (const Bytes& datagram : link.drain(20)) {
            rtp_packet* pkt =
                rtp_packet_create_copy(m_ctx, datagram.data(), int(datagram.size()), "rx", false);
            if (!(pkt->flags & RTP_PACKET_IS_FEC)) {
                arrived[pkt->sequence_number] = true;
            } else {
                fec_arrived = true;
            }
            rtp_fec_receiver_process_packet(r, pkt);
            rtp_packet_destroy(pkt);
        }
        int missing = 0;
        unsigned lost_seq = 0;
        for (const auto& entry : arrived) {
            if (!entry.second) {
                ++missing;
                lost_seq = entry.first;
            }
        }
        if (missing == 1 && fec_arrived) {
            ++protected_single_losses;
            rtp_packet* rebuilt = rtp_fec_receiver_attempt_recover(r, lost_seq);
            if (rebuilt && bytesOf(rebuilt) == sent[lost_seq]) {
                ++recovered;
            }
            rtp_packet_destroy(rebuilt);
        }
    }
    // About 3 % of 10,000 packets are lost; most losses are alone in their group.
    EXPECT_GT(protected_single_losses, 150u);
    EXPECT_EQ(protected_single_losses, recovered);
    rtp_fec_receiver_destroy(r);
}

// A ucfec FEC packet over media packets (all with timestamp and SSRC of the FEC packet): an RTP
// header (sequence fec_seq), then the 16-byte FEC header and the XOR of the payloads.
Bytes ucfec(const std::vector<rtp_packet*>& packets, unsigned fec_seq, unsigned offset,
            unsigned mask)
{
    size_t longest = 0;
    for (rtp_packet* p : packets) {
        longest = std::max(longest, size_t(p->length - 12));
    }
    Bytes b(28 + longest, 0);
    b[0] = 0x80;
    b[1] = 127;
    b[2] = uint8_t(fec_seq >> 8);
    b[3] = uint8_t(fec_seq);
    std::memcpy(&b[4], packets[0]->data + 4, 8);
    b[12] = 0x80;
    unsigned length_recovery = 0;
    for (rtp_packet* p : packets) {
        b[13] ^= p->data[1];
        length_recovery ^= unsigned(p->length - 12);
        for (int i = 12; i < p->length; ++i) {
            b[28 + i - 12] ^= p->data[i];
        }
    }
    b[14] = uint8_t(offset >> 8);
    b[15] = uint8_t(offset);
    b[20] = uint8_t(length_recovery >> 8);
    b[21] = uint8_t(length_recovery);
    b[24] = uint8_t(mask >> 8);
    b[25] = uint8_t(mask);
    return b;
}

TEST_F(Fec, CraftedUcfecPackets)
{
    std::vector<rtp_packet*> group = {media(997, 300, 777), media(998, 120, 777),
                                      media(999, 64, 777)};
    struct Case
    {
        const char* title;
        int byte;      // -1: none
        uint8_t value; // replaces the byte
        bool protects;
        bool rebuilt;
    };
    const Case cases[] = {
        {"offset-based first number", -1, 0, true, true},
        {"first byte below 0x80", 12, 0x7F, false, false},
        {"first byte above 0xBF", 12, 0xC0, false, false},
        {"length recovery above 1500", 20, 0x06, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Bytes bytes = ucfec(group, 1000, 3, 0xE000);
        if (c.byte >= 0) {
            bytes[size_t(c.byte)] = c.value;
        }
        rtp_packet* fec =
            keep(rtp_packet_create_copy(m_ctx, bytes.data(), int(bytes.size()), "ucfec", false));
        fec->flags |= RTP_PACKET_IS_FEC;
        EXPECT_EQ(c.protects, fec_packet_protects_seq(fec, 998, true));
        EXPECT_FALSE(fec_packet_protects_seq(fec, 1000, true));
        std::vector<rtp_packet*> others = {group[0], group[2]};
        rtp_packet* rebuilt = keep(recover_packet(m_ctx, fec, others.data(), 2, true));
        EXPECT_EQ(c.rebuilt, rebuilt != nullptr);
        if (rebuilt && c.rebuilt) {
            EXPECT_EQ(bytesOf(group[1]), bytesOf(rebuilt));
        }
    }
    // Through the receiver in its ucfec form.
    rtp_fec_receiver* r = rtp_fec_receiver_create(m_env->default_block_allocator, m_ctx, 90000);
    rtp_fec_receiver_set_ucfec(r, true);
    rtp_fec_receiver_process_packet(r, group[0]);
    rtp_fec_receiver_process_packet(r, group[1]);
    Bytes bytes = ucfec(group, 1000, 3, 0xE000);
    rtp_packet* fec =
        keep(rtp_packet_create_copy(m_ctx, bytes.data(), int(bytes.size()), "ucfec", false));
    fec->flags |= RTP_PACKET_IS_FEC;
    EXPECT_TRUE(rtp_fec_receiver_process_packet(r, fec));
    rtp_packet* rebuilt = keep(rtp_fec_receiver_attempt_recover(r, 999));
    ASSERT_NE(nullptr, rebuilt);
    EXPECT_EQ(bytesOf(group[2]), bytesOf(rebuilt));
    rtp_fec_receiver_destroy(r);
}

TEST_F(Fec, CorruptedAndShortFecPacketsStayInsideTheirBytes)
{
    rtp_packet* pair[2] = {media(40, 30), media(41, 25)};
    rtp_packet* fec = keep(generate_fec_packet(m_ctx, pair, 2));
    // A length recovery of 0xFFFF would claim 65547 bytes: the rebuilt packet keeps the bytes
    // made for it.
    fec->data[8] = 0xFF;
    fec->data[9] = 0xFF;
    rtp_packet* rebuilt = keep(recover_packet(m_ctx, fec, &pair[0], 1, false));
    ASSERT_NE(nullptr, rebuilt);
    EXPECT_EQ(30, rebuilt->length);

    // ucfec: a length recovery of 1500 over small packets is cut the same way.
    std::vector<rtp_packet*> group = {media(60, 20, 5), media(61, 22, 5)};
    Bytes bytes = ucfec(group, 62, 2, 0xC000);
    bytes[20] = 0x05;
    bytes[21] = 0xDC;
    rtp_packet* u =
        keep(rtp_packet_create_copy(m_ctx, bytes.data(), int(bytes.size()), "u", false));
    rebuilt = keep(recover_packet(m_ctx, u, &group[0], 1, true));
    ASSERT_NE(nullptr, rebuilt);
    EXPECT_LE(rebuilt->length, rebuilt->capacity);

    // FEC packets shorter than their headers are ignored; a rebuild shorter than an RTP
    // header is dropped.
    Bytes tiny = {0x00, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1, 0x80};
    rtp_packet* short_fec =
        keep(rtp_packet_create_copy(m_ctx, tiny.data(), int(tiny.size()), "s", false));
    EXPECT_FALSE(fec_packet_protects_seq(short_fec, 40, false));
    EXPECT_EQ(nullptr, recover_packet(m_ctx, short_fec, nullptr, 0, false));
    Bytes lone = {0x00, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1, 0x80, 0, 1, 2, 3, 4, 5};
    rtp_packet* lone_fec =
        keep(rtp_packet_create_copy(m_ctx, lone.data(), int(lone.size()), "l", false));
    EXPECT_TRUE(fec_packet_protects_seq(lone_fec, 40, false));
    EXPECT_EQ(nullptr, recover_packet(m_ctx, lone_fec, nullptr, 0, false));
}

} // namespace
