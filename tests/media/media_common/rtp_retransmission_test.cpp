// Retransmission: the send side's buffer, acknowledgements, resend pacing, reset markers and
// reports; the receive side's window, ordering and acknowledgement masks; and both ends on
// loopback through the UDP impairment wrapper with acknowledgements carried as media-control
// messages.
#include "media/media_common/rtp/rtp_retransmission.h"

#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "tests/media/media_common/loopback_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

const int kElement = 3;
const uint32_t kSsrc = 0x5EED0001;

// An RTP packet carrying the 4-byte retransmission element [base, count, flags].
Bytes rtxPacketBytes(unsigned seq, unsigned base, unsigned count, unsigned flags, int payload = 40,
                     uint32_t ssrc = kSsrc)
{
    Bytes b = {0x90,
               96,
               uint8_t(seq >> 8),
               uint8_t(seq),
               0,
               0,
               uint8_t(seq >> 8),
               uint8_t(seq),
               uint8_t(ssrc >> 24),
               uint8_t(ssrc >> 16),
               uint8_t(ssrc >> 8),
               uint8_t(ssrc),
               0xBE,
               0xDE,
               0,
               2,
               uint8_t((kElement << 4) | 3),
               uint8_t(base),
               uint8_t(base >> 8),
               uint8_t(count),
               uint8_t(flags),
               0,
               0,
               0};
    for (int i = 0; i < payload; ++i) {
        b.push_back(uint8_t(seq * 7 + i));
    }
    return b;
}

struct Element
{
    unsigned base, count, flags;
    bool operator==(const Element& o) const
    {
        return base == o.base && count == o.count && flags == o.flags;
    }
};

std::ostream& operator<<(std::ostream& os, const Element& e)
{
    return os << "[" << e.base << ", " << e.count << ", " << e.flags << "]";
}

Element elementOf(rtp_packet* pkt)
{
    uint8_t e[4] = {};
    rtp_packet_get_rfc5285(pkt, kElement, e, 4);
    return {unsigned(e[0] | (e[1] << 8)), e[2], e[3]};
}

// The cases below are lambdas over the fixture, so its helpers are public.
class Rtx : public ::testing::Test
{
public:
    void SetUp() override
    {
        zv_media_environment_init(-1);
        m_env = zv_media_get_default_media_environment();
        m_tx = rtp_tx_retransmission_state_create(m_env, kElement, "tx");
        rtp_tx_retransmission_set_output_callback(m_tx, this, [](void* self, rtp_packet* pkt) {
            static_cast<Rtx*>(self)->m_out.push_back(rtp_packet_reference(pkt));
        });
        m_rx = rtp_rx_retransmission_state_create(
            m_env, kElement,
            [](void* self, uint32_t base, uint32_t ssrc, uint64_t mask) {
                static_cast<Rtx*>(self)->m_acks.push_back({0, uint16_t(base), 0, ssrc, 0, mask});
            },
            this, "rx");
    }
    void TearDown() override
    {
        clearOutput();
        rtp_tx_retransmission_state_destroy(m_tx);
        rtp_rx_retransmission_state_destroy(m_rx);
    }
    void advanceMs(unsigned ms)
    {
        media_clock_asynchronous_mode_advance(m_env->clock, ms * 1000ull);
    }
    rtp_packet* packet(unsigned seq, unsigned base = 0, unsigned count = 0, unsigned flags = 0,
                       uint32_t ssrc = kSsrc)
    {
        Bytes b = rtxPacketBytes(seq & 0xFFFF, base & 0xFFFF, count, flags, 40, ssrc);
        return rtp_packet_create_copy(m_env->rtp, b.data(), int(b.size()), "test", false);
    }
    // Sends packets first .. first + n - 1 through the send side.
    void send(unsigned first, unsigned n, uint32_t ssrc = kSsrc)
    {
        for (unsigned i = 0; i < n; ++i) {
            rtp_packet* pkt = packet(first + i, 0, 0, 0, ssrc);
            rtp_tx_retransmission_write_header(m_tx, pkt);
            rtp_tx_retransmission_buffer_packet(m_tx, pkt);
            rtp_packet_destroy(pkt);
        }
    }
    void ack(unsigned base, uint64_t mask, uint32_t ssrc = kSsrc)
    {
        zv_media_control_rtp_retransmission_ack a = {1, uint16_t(base), 0, ssrc, 0, mask};
        rtp_tx_retransmission_ack(m_tx, &a);
    }
    uint32_t buffered()
    {
        rtp_retransmission_stats stats;
        rtp_tx_retransmission_get_retransmission_stats(m_tx, &stats);
        return stats.buffered;
    }
    std::vector<Element> outputElements()
    {
        std::vector<Element> out;
        for (rtp_packet* pkt : m_out) {
            out.push_back(elementOf(pkt));
        }
        return out;
    }
    void clearOutput()
    {
        for (rtp_packet* pkt : m_out) {
            rtp_packet_destroy(pkt);
        }
        m_out.clear();
    }
    void receive(unsigned seq, unsigned base, unsigned count = 0, unsigned flags = 0)
    {
        rtp_packet* pkt = packet(seq, base, count, flags);
        rtp_rx_retransmission_packet(m_rx, pkt);
        rtp_packet_destroy(pkt);
    }
    std::vector<unsigned> drainReceiver()
    {
        std::vector<unsigned> out;
        while (rtp_packet* pkt = rtp_rx_retransmission_get_packet(m_rx)) {
            out.push_back(pkt->sequence_number);
            rtp_packet_destroy(pkt);
        }
        return out;
    }

    media_environment* m_env = nullptr;
    rtp_tx_retransmission_state* m_tx = nullptr;
    rtp_rx_retransmission_state* m_rx = nullptr;
    std::vector<rtp_packet*> m_out;
    std::vector<zv_media_control_rtp_retransmission_ack> m_acks;
};

TEST_F(Rtx, SendSideCases)
{
    struct Case
    {
        const char* title;
        std::function<void(Rtx*)> run;
    };
    const Case cases[] = {
        {"the header carries the oldest buffered packet",
         [](Rtx* t) {
             t->send(100, 3);
             rtp_packet* next = t->packet(103);
             rtp_tx_retransmission_write_header(t->m_tx, next);
             EXPECT_EQ((Element{100, 0, 0}), elementOf(next));
             rtp_packet_destroy(next);
         }},
        {"an acknowledgement releases and resends what the mask asks",
         [](Rtx* t) {
             t->send(100, 10);
             t->ack(105, 0x5);
             EXPECT_EQ(5u, t->buffered());
             // Resends keep the base their first transmission carried.
             EXPECT_EQ((std::vector<Element>{{100, 1, 1}, {100, 1, 1}}), t->outputElements());
             EXPECT_EQ(105u, t->m_out[0]->sequence_number);
             EXPECT_EQ(107u, t->m_out[1]->sequence_number);
         }},
        {"an acknowledgement 1024 ahead releases nothing and sends a reset marker",
         [](Rtx* t) {
             t->send(100, 10);
             t->ack(100 + 1024, 0);
             EXPECT_EQ((std::vector<Element>{{100, 0, 4}}), t->outputElements());
             rtp_retransmission_stats stats;
             rtp_tx_retransmission_get_retransmission_stats(t->m_tx, &stats);
             EXPECT_TRUE(stats.reset_sent);
             EXPECT_EQ(10u, stats.buffered);
             EXPECT_EQ(500u, stats.window_limit);
             EXPECT_EQ(5000u, stats.second_limit);
             EXPECT_EQ(1u, stats.acks_total);
             rtp_tx_retransmission_get_retransmission_stats(t->m_tx, &stats);
             EXPECT_FALSE(stats.reset_sent);
         }},
        {"an acknowledgement for another stream is ignored",
         [](Rtx* t) {
             t->send(100, 4);
             t->ack(102, 1, kSsrc + 1);
             EXPECT_EQ(4u, t->buffered());
             EXPECT_TRUE(t->m_out.empty());
         }},
        {"repeats wait for half the round trip",
         [](Rtx* t) {
             t->send(200, 5);
             t->advanceMs(200);
             t->ack(200, 0x3); // first requests: at once, RTT 200 ms
             EXPECT_EQ(2u, t->m_out.size());
             t->advanceMs(50);
             t->ack(200, 0x3);
             EXPECT_EQ(2u, t->m_out.size());
             t->advanceMs(50);
             t->ack(200, 0x3);
             EXPECT_EQ((std::vector<Element>{{200, 1, 1}, {200, 1, 1}, {200, 2, 1}, {200, 2, 1}}),
                       t->outputElements());
             char report[256];
             rtp_tx_retransmission_get_report_stats(t->m_tx, report, sizeof report, true);
             EXPECT_EQ("RtxBuffered 5\nRtxPackets 4\nRtxFailed 0\nRtxAcksRx 3\nRtxRtt 2222\n",
                       std::string(report));
         }},
        {"an idle report resends one packet",
         [](Rtx* t) {
             char report[256];
             t->send(300, 3);
             rtp_tx_retransmission_get_report_stats(t->m_tx, report, sizeof report, true);
             EXPECT_TRUE(t->m_out.empty());
             t->advanceMs(10);
             rtp_tx_retransmission_get_report_stats(t->m_tx, report, sizeof report, true);
             EXPECT_EQ((std::vector<Element>{{300, 1, 1}}), t->outputElements());
         }},
        {"an idle report with nothing buffered sends nothing",
         [](Rtx* t) {
             char report[256];
             rtp_tx_retransmission_get_report_stats(t->m_tx, report, sizeof report, true);
             EXPECT_TRUE(t->m_out.empty());
         }},
        {"more than 750 buffered are discarded and the next acknowledgement resets",
         [](Rtx* t) {
             t->send(1000, 752);
             EXPECT_EQ(1u, t->buffered());
             t->ack(1000, 0);
             EXPECT_EQ((std::vector<Element>{{1751, 0, 4}}), t->outputElements());
         }},
        {"a gap in what is sent resets the buffer",
         [](Rtx* t) {
             t->send(10, 3);
             t->send(20, 1);
             EXPECT_EQ(1u, t->buffered());
             EXPECT_EQ(0u, rtp_tx_retransmission_get_and_clear_extra_sent_bytes(t->m_tx));
             t->ack(20, 1);
             EXPECT_EQ((std::vector<Element>{{20, 0, 4}}), t->outputElements());
             EXPECT_EQ(uint32_t(t->m_out[0]->length),
                       rtp_tx_retransmission_get_and_clear_extra_sent_bytes(t->m_tx));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        rtp_tx_retransmission_state_destroy(m_tx);
        clearOutput();
        m_tx = rtp_tx_retransmission_state_create(m_env, kElement, "tx");
        rtp_tx_retransmission_set_output_callback(m_tx, this, [](void* self, rtp_packet* pkt) {
            static_cast<Rtx*>(self)->m_out.push_back(rtp_packet_reference(pkt));
        });
        c.run(this);
    }
}

TEST_F(Rtx, ReceiveSideCases)
{
    struct Case
    {
        const char* title;
        std::function<void(Rtx*)> run;
    };
    const Case cases[] = {
        {"a window base past a gap skips it",
         [](Rtx* t) {
             t->receive(10, 10);
             t->receive(12, 12);
             EXPECT_EQ((std::vector<unsigned>{10, 12}), t->drainReceiver());
         }},
        {"what the sender still holds from before the first packet is waited for and asked for",
         [](Rtx* t) {
             t->receive(12, 10);
             EXPECT_TRUE(t->drainReceiver().empty());
             rtp_rx_retransmission_periodic_stuff(t->m_rx);
             ASSERT_EQ(1u, t->m_acks.size());
             EXPECT_EQ(10u, t->m_acks[0].base);
             EXPECT_EQ(~uint64_t(0) & ~uint64_t(4), t->m_acks[0].mask);
             t->receive(10, 10, 1, RTP_RTX_FLAG_RESEND);
             t->receive(11, 10, 1, RTP_RTX_FLAG_RESEND);
             EXPECT_EQ((std::vector<unsigned>{10, 11, 12}), t->drainReceiver());
         }},
        {"an earlier packet overtaken at the start goes out first",
         [](Rtx* t) {
             t->receive(31, 30);
             t->receive(30, 30);
             EXPECT_EQ((std::vector<unsigned>{30, 31}), t->drainReceiver());
         }},
        {"a backlog beyond one acknowledgement's reach is not waited for",
         [](Rtx* t) {
             t->receive(200, 137); // 63 behind: waited for
             EXPECT_TRUE(t->drainReceiver().empty());
             rtp_rx_retransmission_state_reset(t->m_rx);
             t->receive(200, 136); // 64 behind
             EXPECT_EQ((std::vector<unsigned>{200}), t->drainReceiver());
         }},
        {"a gap inside the window waits",
         [](Rtx* t) {
             t->receive(10, 10);
             t->receive(12, 10);
             EXPECT_EQ((std::vector<unsigned>{10}), t->drainReceiver());
             rtp_rx_retransmission_periodic_stuff(t->m_rx);
             ASSERT_EQ(1u, t->m_acks.size());
             EXPECT_EQ(11u, t->m_acks[0].base);
             EXPECT_EQ(kSsrc, t->m_acks[0].ssrc);
             EXPECT_EQ(~uint64_t(0) & ~uint64_t(2), t->m_acks[0].mask);
             t->receive(11, 10, 1, RTP_RTX_FLAG_RESEND);
             EXPECT_EQ((std::vector<unsigned>{11, 12}), t->drainReceiver());
         }},
        {"sequence numbers wrap in order",
         [](Rtx* t) {
             t->receive(65534, 65534);
             t->receive(0, 65534);
             t->receive(65535, 65534);
             t->receive(1, 65534);
             EXPECT_EQ((std::vector<unsigned>{65534, 65535, 0, 1}), t->drainReceiver());
         }},
        {"a reset marker moves the window",
         [](Rtx* t) {
             t->receive(10, 10);
             t->receive(12, 10);
             t->receive(13, 10);
             EXPECT_EQ((std::vector<unsigned>{10}), t->drainReceiver());
             t->receive(13, 13, 0, RTP_RTX_FLAG_RESET);
             EXPECT_EQ((std::vector<unsigned>{13}), t->drainReceiver());
         }},
        {"duplicates and late resends leave once",
         [](Rtx* t) {
             t->receive(5, 5);
             t->receive(5, 5, 1, RTP_RTX_FLAG_RESEND);
             t->receive(6, 5);
             EXPECT_EQ((std::vector<unsigned>{5, 6}), t->drainReceiver());
             t->receive(5, 5, 2, RTP_RTX_FLAG_RESEND);
             EXPECT_TRUE(t->drainReceiver().empty());
         }},
        {"a packet without the header goes out first and resets the window",
         [](Rtx* t) {
             t->receive(20, 20);
             t->receive(22, 20);
             rtp_packet* plain = rtp_packet_create(t->m_env->rtp, 96, false, 40, 0, kSsrc, "x", 1);
             rtp_rx_retransmission_packet(t->m_rx, plain);
             rtp_packet_destroy(plain);
             EXPECT_EQ((std::vector<unsigned>{40}), t->drainReceiver());
             t->m_acks.clear();
             rtp_rx_retransmission_periodic_stuff(t->m_rx);
             EXPECT_TRUE(t->m_acks.empty()); // inactive until the header comes back
         }},
        {"resend flags are cleared before the packet goes on",
         [](Rtx* t) {
             rtp_packet* pkt = t->packet(70, 70, 3, RTP_RTX_FLAG_RESEND);
             rtp_rx_retransmission_packet(t->m_rx, pkt);
             EXPECT_EQ((Element{70, 0, 0}), elementOf(pkt));
             EXPECT_TRUE(pkt->flags & RTP_PACKET_RELIABLE);
             rtp_packet_destroy(pkt);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        rtp_rx_retransmission_state_reset(m_rx);
        m_acks.clear();
        c.run(this);
    }
    EXPECT_EQ(nullptr, rtp_rx_retransmission_state_create(m_env, kElement, nullptr, nullptr, "x"));
}

// Acknowledgements on their way back: each is a type-0x04 message in a container, whose bytes
// cross the impaired link and are walked on the far side.
struct AckChannel
{
    zv_media_control_container* container;
    zvtest::LoopbackLink* link;
    unsigned sent;
};

void sendAck(void* user, uint32_t base, uint32_t ssrc, uint64_t mask)
{
    AckChannel* channel = static_cast<AckChannel*>(user);
    zv_media_control_rtp_retransmission_ack ack = {
        uint16_t(channel->sent++), uint16_t(base), 0, ssrc, 0, mask};
    zv_media_control_container_append(channel->container, ZV_MEDIA_CONTROL_RTP_RETRANSMISSION_ACK,
                                      sizeof ack, 0, &ack);
    channel->link->send(channel->container->buffer,
                        zv_media_control_container_length_used(channel->container));
    zv_media_control_container_flush(channel->container);
}

void deliverAck(void* user, const zv_media_control_header* h)
{
    zv_media_control_rtp_retransmission_ack ack;
    if (h->type == ZV_MEDIA_CONTROL_RTP_RETRANSMISSION_ACK &&
        zv_media_control_header_payload_length(h) == sizeof ack) {
        std::memcpy(&ack, zv_media_control_header_payload(h), sizeof ack);
        rtp_tx_retransmission_ack(static_cast<rtp_tx_retransmission_state*>(user), &ack);
    }
}

struct EndToEndResult
{
    std::vector<unsigned> output;
    unsigned lost = 0;    // media datagrams the link dropped
    unsigned resends = 0; // resend copies the sender made
    unsigned acks_sent = 0;
    unsigned acks_received = 0;
    unsigned simulated_ms = 0;
};

EndToEndResult runEndToEnd(media_environment* env, unsigned char after_pass,
                           unsigned char after_drop, unsigned first, unsigned count)
{
    EndToEndResult result;
    zvtest::LoopbackLink media_link;
    zvtest::LoopbackLink ack_link;
    rtp_tx_retransmission_state* tx = rtp_tx_retransmission_state_create(env, kElement, "e2e tx");
    struct Output
    {
        zvtest::LoopbackLink* link;
        unsigned sent;
        unsigned resends;
    } output = {&media_link, 0, 0};
    rtp_tx_retransmission_set_output_callback(tx, &output, [](void* self, rtp_packet* pkt) {
        Output* o = static_cast<Output*>(self);
        o->link->send(pkt->data, pkt->length);
        ++o->sent;
        o->resends += elementOf(pkt).flags == RTP_RTX_FLAG_RESEND;
    });
    AckChannel channel = {zv_media_control_container_create(env, "acks", 2048), &ack_link, 0};
    rtp_rx_retransmission_state* rx =
        rtp_rx_retransmission_state_create(env, kElement, sendAck, &channel, "e2e rx");

    unsigned received = 0;
    auto pump = [&](int wait_ms) {
        for (const Bytes& datagram : media_link.drain(wait_ms)) {
            ++received;
            rtp_packet* pkt = rtp_packet_create_copy(env->rtp, datagram.data(),
                                                     int(datagram.size()), "rx", false);
            rtp_rx_retransmission_packet(rx, pkt);
            rtp_packet_destroy(pkt);
            while (rtp_packet* out = rtp_rx_retransmission_get_packet(rx)) {
                result.output.push_back(out->sequence_number);
                rtp_packet_destroy(out);
            }
        }
        for (const Bytes& datagram : ack_link.drain(0)) {
            zv_media_control_container* in = zv_media_control_container_create(env, "in", 2048);
            if (zv_media_control_container_append_raw(in, datagram.data(), int(datagram.size()))) {
                zv_media_control_container_iterate(in, tx, deliverAck);
                ++result.acks_received;
            }
            zv_media_control_container_destroy(in);
        }
    };

    char report[256];
    const unsigned step_ms = 5;
    unsigned step = 0;
    for (unsigned i = 0; i < count || result.output.size() < count; ++i, ++step) {
        if (i == 0) {
            // From the very first packet: what is lost before the receiver saw anything is
            // asked for like any other loss.
            media_link.impairment()->configureTxDropPercentage(after_pass, after_drop);
            ack_link.impairment()->configureTxDropPercentage(after_pass, after_drop);
        }
        if (i < count) {
            Bytes b = rtxPacketBytes((first + i) & 0xFFFF, 0, 0, 0, 200 + int(i % 700));
            rtp_packet* pkt =
                rtp_packet_create_copy(env->rtp, b.data(), int(b.size()), "tx", false);
            rtp_tx_retransmission_write_header(tx, pkt);
            rtp_tx_retransmission_buffer_packet(tx, pkt);
            media_link.send(pkt->data, pkt->length);
            ++output.sent;
            rtp_packet_destroy(pkt);
        }
        pump(i < count ? 0 : 1);
        media_clock_asynchronous_mode_advance(env->clock, step_ms * 1000);
        if (step % 20 == 19) {
            rtp_rx_retransmission_periodic_stuff(rx);
            pump(1);
        }
        if (step % 200 == 199) {
            rtp_tx_retransmission_get_report_stats(tx, report, sizeof report, true);
        }
        if (step > 4 * count + 2000) {
            break;
        }
    }
    pump(20);
    result.lost = output.sent - received;
    result.resends = output.resends;
    result.acks_sent = channel.sent;
    result.simulated_ms = step * step_ms;
    rtp_tx_retransmission_state_destroy(tx);
    rtp_rx_retransmission_state_destroy(rx);
    zv_media_control_container_destroy(channel.container);
    return result;
}

TEST_F(Rtx, EndToEndThroughRandomAndBurstyLoss)
{
    struct Case
    {
        const char* title;
        unsigned char after_pass, after_drop;
    };
    const Case cases[] = {{"5 % random loss", 5, 5}, {"bursty loss of about 5 %", 3, 40}};
    srand(126);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const unsigned first = 63000, count = 4000;
        EndToEndResult r = runEndToEnd(m_env, c.after_pass, c.after_drop, first, count);
        ASSERT_EQ(count, r.output.size());
        for (unsigned i = 0; i < count; ++i) {
            ASSERT_EQ((first + i) & 0xFFFF, r.output[i]) << "output " << i;
        }
        EXPECT_GT(r.lost, count * 3 / 100);
        EXPECT_GE(r.resends, r.lost * 9 / 10);
        EXPECT_LE(r.resends, r.lost * 3 / 2 + 20);
        EXPECT_EQ(r.simulated_ms / 100, r.acks_sent);
        EXPECT_GT(r.acks_received, r.acks_sent * 85 / 100);
    }
}

} // namespace
