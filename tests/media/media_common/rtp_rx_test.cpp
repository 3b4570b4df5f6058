// The RTP receiver: ordering and loss decisions over crafted packet sequences, stream switches,
// the multistream hold list, FEC payload types, SRTP at arrival, reports and diagnostics.
#include "media/media_common/rtp/rtp_rx.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_diagnostics/media_diagnostics.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

const uint32_t kSsrc = 0xA0D10001;
const uint32_t kOther = 0xB0D10002;
const int kPt = 96;

media_environment* env()
{
    zv_media_environment_init(-1);
    return zv_media_get_default_media_environment();
}

void advanceMs(unsigned ms)
{
    media_clock_asynchronous_mode_advance(env()->clock, ms * 1000ull);
}

rtp_packet* makePacket(unsigned seq, uint32_t ts, bool marker = false, uint32_t ssrc = kSsrc,
                       int pt = kPt, int payload = 40)
{
    std::vector<uint8_t> body(payload);
    for (int i = 0; i < payload; ++i) {
        body[i] = uint8_t(seq + i);
    }
    return rtp_packet_create(env()->rtp, pt, marker, seq & 0xFFFF, ts, ssrc, body.data(), payload);
}

std::string report(rtp_rx* rx, bool reset)
{
    char text[4096];
    unsigned n = rtp_rx_get_report(rx, text, sizeof text, reset);
    return std::string(text, n);
}

// The value of a report line, or -1 when the line is absent.
long reportValue(const std::string& text, const std::string& name)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size() + 1, name + " ") == 0) {
            return std::stol(line.substr(name.size() + 1), nullptr, 0);
        }
    }
    return -1;
}

// One step of a scripted receiver run.
struct Step
{
    enum Kind { SEND, SEND_RANGE, GET, STATUS } kind = SEND;
    unsigned seq = 0;
    unsigned last = 0; // SEND_RANGE: up to and including
    uint32_t ts = 0;
    uint32_t ssrc = kSsrc;
    int expect = 0; // SEND: result; STATUS: status
    std::vector<unsigned> out;
    bool marker = false;
    int pt = kPt;
};

Step send(unsigned seq, uint32_t ts, int expect = 0, uint32_t ssrc = kSsrc, bool marker = false)
{
    Step s;
    s.kind = Step::SEND;
    s.seq = seq;
    s.ts = ts;
    s.expect = expect;
    s.ssrc = ssrc;
    s.marker = marker;
    return s;
}

Step sendPt(unsigned seq, uint32_t ts, int pt, int expect)
{
    Step s = send(seq, ts, expect);
    s.pt = pt;
    return s;
}

// Packets first..last (modulo 65536), all with the same timestamp, each accepted.
Step sendRange(unsigned first, unsigned last, uint32_t ts, uint32_t ssrc = kSsrc)
{
    Step s;
    s.kind = Step::SEND_RANGE;
    s.seq = first;
    s.last = last;
    s.ts = ts;
    s.ssrc = ssrc;
    return s;
}

std::vector<unsigned> range(unsigned first, unsigned last)
{
    std::vector<unsigned> v;
    for (unsigned s = first; s != ((last + 1) & 0xFFFF); s = (s + 1) & 0xFFFF) {
        v.push_back(s);
    }
    return v;
}

Step get(std::vector<unsigned> out)
{
    Step s;
    s.kind = Step::GET;
    s.out = std::move(out);
    return s;
}

Step status(int expect)
{
    Step s;
    s.kind = Step::STATUS;
    s.expect = expect;
    return s;
}

struct Script
{
    const char* title;
    bool video;
    std::vector<Step> steps;
    // Report lines expected after the run (name, value; -1: absent).
    std::vector<std::pair<std::string, long>> lines;
};

class RtpRx : public testing::Test
{
protected:
    void SetUp() override
    {
        m_rx = rtp_rx_create(env(), "test rx");
        ASSERT_NE(nullptr, m_rx);
    }
    void TearDown() override { rtp_rx_destroy(m_rx); }

    std::vector<unsigned> drain(std::vector<uint32_t>* timestamps = nullptr)
    {
        std::vector<unsigned> seqs;
        rtp_packet* out[300];
        int n = rtp_rx_get_packets(m_rx, out, 300);
        for (int i = 0; i < n; ++i) {
            seqs.push_back(out[i]->sequence_number);
            if (timestamps) {
                timestamps->push_back(out[i]->timestamp);
            }
            rtp_packet_destroy(out[i]);
        }
        return seqs;
    }
    int receive(rtp_packet* pkt)
    {
        int result = rtp_rx_receive(m_rx, pkt);
        rtp_packet_destroy(pkt);
        return result;
    }
    void run(const Script& script)
    {
        for (size_t i = 0; i < script.steps.size(); ++i) {
            const Step& s = script.steps[i];
            SCOPED_TRACE(testing::Message() << script.title << ", step " << i);
            switch (s.kind) {
            case Step::SEND:
                EXPECT_EQ(s.expect, receive(makePacket(s.seq, s.ts, s.marker, s.ssrc, s.pt)));
                break;
            case Step::SEND_RANGE:
                for (unsigned q = s.seq; q != ((s.last + 1) & 0xFFFF); q = (q + 1) & 0xFFFF) {
                    EXPECT_EQ(0, receive(makePacket(q, s.ts, false, s.ssrc))) << q;
                }
                break;
            case Step::GET:
                EXPECT_EQ(s.out, drain());
                break;
            case Step::STATUS:
                EXPECT_EQ(s.expect, rtp_rx_get_status(m_rx));
                break;
            }
        }
        std::string text = report(m_rx, false);
        for (const auto& line : script.lines) {
            EXPECT_EQ(line.second, reportValue(text, line.first)) << script.title << "\n" << text;
        }
    }
    rtp_rx* m_rx = nullptr;
};

TEST_F(RtpRx, CraftedSequencesComeOutInOrderWithTheRightLossDecisions)
{
    std::vector<unsigned> audio16 = range(101, 116);
    std::vector<unsigned> video32 = range(101, 132);
    const Script scripts[] = {
        {"audio: 15 packets behind a gap wait, the 16th position gives the gap up",
         false,
         {send(99, 0), get({99}), sendRange(101, 115, 160), get({}), send(116, 160), get(audio16)},
         {{"PacketsDropped", 1}}},
        {"video: 31 packets behind a gap wait, the 32nd position gives the gap up",
         true,
         {send(99, 0), get({99}), sendRange(101, 131, 3000), get({}), send(132, 3000),
          get(video32)},
         {{"PacketsDropped", 1}}},
        {"audio: a later timestamp gives the gap up at once without reordering",
         false,
         {send(1, 0), send(2, 160), send(3, 320), get({1, 2, 3}), send(5, 520), send(6, 560),
          get({5, 6})},
         {{"PacketsDropped", 1}}},
        {"audio: after a reordered arrival the gap waits out the reorder delay",
         false,
         {send(1, 0), send(3, 320), send(2, 160), get({1, 2, 3}), send(5, 520), send(6, 560),
          get({}), send(7, 640), get({5, 6, 7})},
         {{"PacketsDropped", 1}, {"MaxJitterReorderDelay", 6}}},
        {"3 behind with 10 queued is late",
         false,
         {sendRange(100, 109, 0), get(range(100, 109)), sendRange(111, 120, 0), send(107, 0, 3),
          status(0)},
         {{"PacketsDroppedLate", 1}, {"PacketsDroppedOverflow", -1}}},
        {"3 behind with 248 queued is an overflow",
         false,
         {sendRange(100, 109, 0), get(range(100, 109)), sendRange(111, 358, 0), send(107, 0, 6),
          status(2), get(range(111, 358)), status(0)},
         {{"PacketsDroppedOverflow", 1}, {"PacketsDroppedLate", -1}, {"PacketsDropped", 1}}},
        {"a wrap from 65535 to 0 inside a gap",
         false,
         {send(65532, 0), get({65532}), send(65534, 160), send(0, 480), send(1, 640), send(2, 800),
          get({65534, 0, 1, 2})},
         {{"PacketsDropped", 2}, {"PacketsDroppedLate", -1}, {"HighestSeq", 2}}},
        {"three packets of a new SSRC do not switch, the fourth does and all four come out",
         false,
         {send(1, 0), send(2, 160), get({1, 2}), send(500, 9000, 4, kOther),
          send(501, 9160, 4, kOther), send(502, 9320, 4, kOther), send(3, 320), get({3}),
          send(503, 9480, 4, kOther), get({500, 501, 502, 503})},
         {{"PacketsDroppedWrongSsrc", 3}}},
        {"more than 10 lost positions in a row jump to the last received packet",
         false,
         {send(100, 0), get({100}), sendRange(112, 129, 0), get({}), get({129})},
         {{"PacketsDropped", 11}}},
        {"packets of an unknown payload type are counted, not queued",
         false,
         {send(1, 0), sendPt(2, 160, 33, 1), send(3, 320), send(4, 480), get({1, 3, 4})},
         {{"PacketsDroppedUnknownPt", 1}}},
    };
    for (const Script& s : scripts) {
        rtp_rx_destroy(m_rx);
        m_rx = rtp_rx_create(env(), "test rx");
        rtp_rx_set_valid_payload_type(m_rx, kPt, RTP_RX_NO_PAYLOAD_TYPE, s.video ? 90000 : 8000,
                                      s.video, 0);
        run(s);
    }
}

TEST_F(RtpRx, RenumberingModeNumbersPacketsInArrivalOrder)
{
    rtp_rx_set_valid_payload_type(m_rx, kPt, RTP_RX_NO_PAYLOAD_TYPE, 8000, false, 0);
    rtp_rx_overwrite_sequence_numbers(m_rx, true);
    const unsigned wire[] = {500, 9, 7000, 7001};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(0, receive(makePacket(wire[i], 160 * i)));
    }
    std::vector<uint32_t> ts;
    EXPECT_EQ((std::vector<unsigned>{0, 1, 2, 3}), drain(&ts));
    EXPECT_EQ((std::vector<uint32_t>{0, 160, 320, 480}), ts);
}

TEST_F(RtpRx, MultistreamPacketsWaitInTheHoldListOrAreDroppedLate)
{
    const uint32_t base = 0x1000;
    const uint32_t current = base + 1; // the filter starts on the last SSRC of its range
    rtp_rx_set_valid_payload_type(m_rx, kPt, RTP_RX_NO_PAYLOAD_TYPE, 90000, true, 0);
    rtp_rx_set_ssrc_filter(m_rx, true, base, 2);
    EXPECT_EQ(4, receive(makePacket(1, 90000, true, base + 2))) << "outside the range";
    EXPECT_EQ(0, receive(makePacket(1, 90000, true, current)));
    EXPECT_EQ((std::vector<unsigned>{1}), drain());
    // Another stream of the range ahead of the last output is held, then output by timestamp.
    EXPECT_EQ(0, receive(makePacket(50, 90100, true, base)));
    EXPECT_EQ(0, receive(makePacket(2, 93000, true, current)));
    EXPECT_EQ((std::vector<unsigned>{50, 2}), drain());
    // Behind the last output: late.
    EXPECT_EQ(3, receive(makePacket(51, 90000, true, base)));
    // A held list whose first packet is more than a second older is given up.
    EXPECT_EQ(0, receive(makePacket(60, 93010, true, base)));
    EXPECT_EQ(3, receive(makePacket(61, 93010 + 90001, true, base)));
    std::string text = report(m_rx, true);
    EXPECT_EQ(3, reportValue(text, "PacketsDroppedLate")) << text;
    // 128 held packets fill the list: the next one is dropped and the held ones count late.
    for (unsigned i = 0; i < 128; ++i) {
        EXPECT_EQ(0, receive(makePacket(100 + i, 93100 + i, true, base))) << i;
    }
    EXPECT_EQ(3, receive(makePacket(300, 93300, true, base)));
    text = report(m_rx, true);
    EXPECT_EQ(129, reportValue(text, "PacketsDroppedLate")) << text;
}

TEST_F(RtpRx, AFecPayloadTypePacketIsCountedAndKeepsItsRingSlot)
{
    rtp_rx_set_valid_payload_type(m_rx, kPt, 97, 8000, false, 0);
    EXPECT_EQ(0, receive(makePacket(1, 0)));
    EXPECT_EQ(0, receive(makePacket(2, 0, false, kSsrc, 97)));
    EXPECT_EQ(0, receive(makePacket(3, 160)));
    EXPECT_EQ(3u, rtp_rx_num_packets(m_rx));
    EXPECT_EQ((std::vector<unsigned>{1, 2, 3}), drain());
    EXPECT_EQ(1, reportValue(report(m_rx, false), "FECPacketsReceived"));
}

struct Callbacks
{
    std::vector<std::pair<unsigned, unsigned>> masks; // (sequence, mask)
    std::vector<unsigned> frames;                     // sequence numbers
};

TEST_F(RtpRx, LossMaskAndPerFrameCallbacksDescribeTheGaps)
{
    struct Case
    {
        const char* title;
        std::vector<unsigned> sent;
        std::vector<unsigned> markers;
        std::vector<std::pair<unsigned, unsigned>> masks;
        std::vector<unsigned> frames;
    };
    const Case cases[] = {
        {"a frame per packet reports a single loss at the next frame",
         {1, 2, 3, 4, 6, 7, 8},
         {1, 2, 3, 4, 6, 7, 8},
         {{5, 0}},
         {1, 2, 3, 4, 6, 7, 8}},
        {"two losses in one frame: the newest and a mask of the older",
         {1, 2, 3, 4, 6, 8, 9},
         {1, 8},
         {{7, 0x2}},
         {1, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        rtp_rx_destroy(m_rx);
        m_rx = rtp_rx_create(env(), "callbacks");
        rtp_rx_set_valid_payload_type(m_rx, kPt, RTP_RX_NO_PAYLOAD_TYPE, 8000, false, 0);
        Callbacks got;
        rtp_rx_set_loss_mask_callback(
            m_rx,
            [](void* context, uint16_t seq, uint16_t mask) {
                static_cast<Callbacks*>(context)->masks.push_back({seq, mask});
            },
            &got);
        rtp_rx_set_per_frame_callback(
            m_rx,
            [](void* context, uint16_t seq, uint32_t) {
                static_cast<Callbacks*>(context)->frames.push_back(seq);
            },
            &got);
        for (unsigned seq : c.sent) {
            bool marker = std::find(c.markers.begin(), c.markers.end(), seq) != c.markers.end();
            receive(makePacket(seq, 160 * seq, marker));
            drain();
        }
        EXPECT_EQ(c.masks, got.masks);
        EXPECT_EQ(c.frames, got.frames);
    }
}

TEST_F(RtpRx, ReportsKeepTheirCountersUntilReset)
{
    rtp_rx_set_valid_payload_type(m_rx, kPt, RTP_RX_NO_PAYLOAD_TYPE, 8000, false, 0);
    for (unsigned i = 0; i < 20; ++i) {
        if (i != 7) {
            receive(makePacket(1000 + i, 160 * i));
        }
        advanceMs(20);
    }
    drain();
    EXPECT_EQ(3, receive(makePacket(1017, 160 * 17)));
    std::string first = report(m_rx, false);
    std::string second = report(m_rx, false);
    EXPECT_EQ(first, second);
    EXPECT_EQ(20, reportValue(first, "PacketsReceived")) << first;
    EXPECT_EQ(1, reportValue(first, "PacketsDropped"));
    EXPECT_EQ(1, reportValue(first, "PacketsDroppedLate"));
    EXPECT_EQ(8000, reportValue(first, "RtpTimestampFrequency"));
    EXPECT_EQ(1019, reportValue(first, "HighestSeq"));
    EXPECT_EQ(0, reportValue(first, "NetworkJitter"));
    EXPECT_NE(std::string::npos, first.find("Ssrc a0d10001\n")) << first;
    report(m_rx, true);
    std::string after = report(m_rx, true);
    EXPECT_EQ(0, reportValue(after, "PacketsReceived"));
    for (const char* omitted : {"PacketsDropped", "PacketsDroppedLate", "LargestPacketReceived"}) {
        EXPECT_EQ(-1, reportValue(after, omitted)) << omitted << "\n" << after;
    }
    EXPECT_NE(-1, reportValue(after, "GapDensity"));
}

TEST_F(RtpRx, SaturatedCountersStayPositive)
{
    rtp_rx_set_valid_payload_type(m_rx, kPt, RTP_RX_NO_PAYLOAD_TYPE, 8000, false, 0);
    for (int i = 0; i < 33000; ++i) {
        rtp_packet* pkt = makePacket(i, 0, false, kSsrc, 33, 0);
        rtp_rx_receive(m_rx, pkt);
        rtp_packet_destroy(pkt);
    }
    EXPECT_EQ(32767, reportValue(report(m_rx, false), "PacketsDroppedUnknownPt"));
}

// The board's line for this receiver's object and type: "severity value", or "" when absent.
std::string boardEntry(unsigned long long id, int type)
{
    char text[8192];
    unsigned n = media_diagnostic_get_messages(text, sizeof text, false);
    std::istringstream in(std::string(text, n));
    std::string line;
    while (std::getline(in, line)) {
        unsigned long long object = 0;
        unsigned age = 0, t = 0, severity = 0, value = 0;
        if (std::sscanf(line.c_str(), "%llu %u %u %u %u", &object, &age, &t, &severity, &value) ==
                5 &&
            object == id && int(t) == type) {
            return std::to_string(severity) + " " + std::to_string(value);
        }
    }
    return "";
}

TEST_F(RtpRx, DiagnosticsPostLossJitterAndReorderingSeverities)
{
    struct Case
    {
        const char* title;
        uint32_t received;
        int16_t dropped;
        float smoothed_loss;
        float jitter_ticks;
        uint32_t reorder; // 8 kHz ticks
        std::string loss, jitter, reordering;
    };
    const Case cases[] = {
        // Severity 0 clears a message: nothing is on the board.
        {"quiet stream", 1000, 0, 0, 0, 0, "", "", ""},
        {"loss of 10 to 19 per mille posts nothing", 1000, 15, 15.2f, 0, 0, "", "", ""},
        {"loss 20 per mille", 980, 20, 20, 90 * 60, 8 * 40, "1 20", "", "1 40"},
        {"loss 50 per mille", 950, 50, 50, 90 * 200, 8 * 80, "2 50", "1 60", "2 80"},
        {"loss 100 per mille", 900, 100, 100, 90 * 700, 8 * 200, "3 100", "3 210", "3 200"},
        {"nothing received", 0, 0, 0, 0, 0, "3 100", "", ""},
    };
    unsigned long long id = 7000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ++id;
        rtp_rx* rx = rtp_rx_create(env(), "diag");
        rtp_rx_set_valid_payload_type(rx, kPt, RTP_RX_NO_PAYLOAD_TYPE, 8000, false, 0);
        rtp_rx_set_diagnostics_enabled(rx, true, id);
        rtp_packet* pkt = makePacket(1, 0);
        rtp_rx_receive(rx, pkt);
        rtp_packet_destroy(pkt);
        advanceMs(4100);
        rx->packets_received = c.received;
        rx->packets_dropped = c.dropped;
        rx->smoothed_loss = c.smoothed_loss;
        rx->jitter = c.jitter_ticks;
        rx->reorder_delay = c.reorder;
        char text[2048];
        rtp_rx_get_report(rx, text, sizeof text, false);
        EXPECT_EQ(c.loss, boardEntry(id, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_PACKET_LOSS));
        EXPECT_EQ(c.jitter, boardEntry(id, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NETWORK_JITTER));
        EXPECT_EQ(c.reordering, boardEntry(id, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_PACKET_REORDERING));
        rtp_rx_destroy(rx);
    }
}

// ---------------------------------------------------------------------------------------------
// SRTP at arrival

std::vector<uint8_t> testKey()
{
    std::vector<uint8_t> key(30);
    for (int i = 0; i < 30; ++i) {
        key[i] = uint8_t(3 * i + 1);
    }
    return key;
}

class RtpRxSrtp : public RtpRx
{
protected:
    void SetUp() override
    {
        RtpRx::SetUp();
        m_tx = srtp_context_create(env(), true, "test tx");
        std::vector<uint8_t> key = testKey();
        ASSERT_TRUE(srtp_context_configure(m_tx, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80,
                                           key.data(), 30));
        ASSERT_TRUE(
            rtp_rx_set_srtp(m_rx, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, key.data(), 30));
        rtp_rx_set_valid_payload_type(m_rx, kPt, RTP_RX_NO_PAYLOAD_TYPE, 8000, false, 0);
    }
    void TearDown() override
    {
        srtp_context_destroy(m_tx);
        RtpRx::TearDown();
    }
    rtp_packet* protect(rtp_packet* pkt)
    {
        rtp_packet* out = srtp_process(m_tx, pkt);
        rtp_packet_destroy(pkt);
        rtp_packet* wire = rtp_packet_create_copy(env()->rtp, out->data, out->length, "wire", true);
        rtp_packet_destroy(out);
        return wire;
    }
    srtp_context* m_tx = nullptr;
};

TEST_F(RtpRxSrtp, ForgedPacketsNeitherSwitchTheStreamNorEvictRealOnes)
{
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(0, receive(protect(makePacket(10 + i, 160 * i))));
    }
    // Forged copies of queued sequence numbers with other payloads (the replay check refuses
    // them first: late), and a forged new SSRC.
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(3, receive(makePacket(10 + i, 160 * i, false, kSsrc, kPt, 50)));
    }
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(2, receive(makePacket(900 + i, 0, false, kOther, kPt, 50)));
    }
    // A replayed real packet is late.
    rtp_packet* real = protect(makePacket(13, 480));
    EXPECT_EQ(0, rtp_rx_receive(m_rx, real));
    EXPECT_EQ(3, rtp_rx_receive(m_rx, real));
    rtp_packet_destroy(real);

    rtp_packet* out[8];
    int n = rtp_rx_get_packets(m_rx, out, 8);
    ASSERT_EQ(4, n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(10u + i, out[i]->sequence_number);
        EXPECT_EQ(12 + 40, out[i]->length) << "decrypted, without the tag";
        EXPECT_EQ(uint8_t(10 + i), out[i]->data[12]) << "the real payload";
        rtp_packet_destroy(out[i]);
    }
    std::string text = report(m_rx, false);
    EXPECT_EQ(8, reportValue(text, "PacketsDroppedDecryptionFailed")) << text;
    EXPECT_EQ(4, reportValue(text, "PacketsDroppedLate")) << text;
    EXPECT_EQ(-1, reportValue(text, "PacketsDroppedWrongSsrc")) << text;
    EXPECT_NE(-1, reportValue(text, "SrtpROC")) << text;
}

// Four packets of a new SSRC switch the stream and are fed through the receiver again, already
// decrypted: once the receiver has handed everything out and gone, no packet may be left held
// (each switch kept one reference of every candidate, and a call whose forwarded streams switch
// SSRCs leaked hundreds of packets).
TEST_F(RtpRxSrtp, AStreamSwitchUnderSrtpHoldsNoPacketOnceTheReceiverHasGone)
{
    unsigned before = 0;
    rtp_stats(env()->rtp, &before, nullptr);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(0, receive(protect(makePacket(10 + i, 160 * i))));
    }
    for (unsigned i = 0; i < 4; ++i) {
        receive(protect(makePacket(500 + i, 8000 + 160 * i, false, kOther)));
    }
    std::vector<unsigned> seqs = drain();
    ASSERT_FALSE(seqs.empty());
    EXPECT_EQ(503u, seqs.back()) << "the new stream's packets come out";
    rtp_rx_destroy(m_rx);
    m_rx = nullptr;
    unsigned after = 0;
    rtp_stats(env()->rtp, &after, nullptr);
    EXPECT_EQ(before, after);
}

} // namespace
