// The RTCP session: report timing and blocks, BYE on a changed SSRC, round trips, the send path
// (channel-data prefix, reduced size, failed sends), and SRTCP against the system SRTP library
// both ways for the four suite mappings.
#include "media/rtcp/rtcp.h"

#include "tests/media/media_common/srtp_oracle.h"
#include "tests/media/rtcp/rtcp_recorder.h"

#include <gtest/gtest.h>

namespace {

const uint32_t LOCAL_SSRC = 0x11111111;
const uint32_t REMOTE_SSRC = 0x22222222;

uint64_t g_sessionNow = 0;

uint64_t sessionClock()
{
    return g_sessionNow;
}

// "200/1 202/1": type and count of each packet of a compound.
std::string describe(const RtcpBytes& bytes)
{
    std::string text;
    for (size_t at = 0; at + 4 <= bytes.size();) {
        if (!text.empty()) {
            text += " ";
        }
        text += std::to_string(bytes[at + 1]) + "/" + std::to_string(bytes[at] & 0x1f);
        at += (size_t(bytes[at + 2] << 8 | bytes[at + 3]) + 1) * 4;
    }
    return text;
}

struct SessionFixture
{
    SessionFixture() : session(&sender, &handler)
    {
        g_sessionNow = 100000;
        session.setClock(sessionClock);
        session.setSsrc(0, LOCAL_SSRC);
    }
    Rtcp::RtcpSession::DecoderState* decoderWithTraffic(unsigned long owner, uint32_t ssrc,
                                                        uint8_t index = 0)
    {
        Rtcp::RtcpSession::DecoderState* d = session.addDecoder(owner, index);
        Rtcp::DecoderReport r = {ssrc, 3, 97, 0x10064, 12, 1200};
        session.addDecoderReport(d, &r);
        return d;
    }
    std::string sentSince(size_t from)
    {
        std::string text;
        for (size_t i = from; i < sender.sent.size(); i++) {
            text += describe(sender.sent[i]) + "\n";
        }
        return text;
    }
    CapturingSender sender;
    RecordingHandler handler;
    Rtcp::RtcpSession session;
};

} // namespace

TEST(RtcpSessionReports, RoundTiming)
{
    SessionFixture f;
    f.decoderWithTraffic(9, REMOTE_SSRC);
    f.session.sendReports(false); // long after start: due
    EXPECT_EQ("201/1 202/1\n", f.sentSince(0));

    struct Step
    {
        uint64_t advance;
        bool senderReport;
        const char* sent;
    } steps[] = {
        {3000, false, ""},
        {2000, false, "201/0 202/1\n"}, // 5000 ms after the last round
        {1000, true, "200/0 202/1\n"},  // a sender report goes out at once
        {2500, false, ""},
        {2500, false, "201/0 202/1\n"},
    };
    Rtcp::RtcpSession::EncoderState* encoder = f.session.addEncoder(7, 0);
    for (const Step& s : steps) {
        size_t before = f.sender.sent.size();
        g_sessionNow += s.advance;
        if (s.senderReport) {
            Rtcp::SenderReport sr = {LOCAL_SSRC, 1, 2, 3, 10, 1000};
            f.session.addSenderReport(encoder, &sr);
        } else {
            f.session.sendReports(false);
        }
        EXPECT_EQ(s.sent, f.sentSince(before)) << s.advance;
    }
    // Forced rounds go out whenever asked.
    size_t before = f.sender.sent.size();
    f.session.sendReports(true);
    EXPECT_EQ("", f.sentSince(before)) << "nothing to report and not due: nothing forced out";
}

TEST(RtcpSessionReports, BlocksFromDecoders)
{
    SessionFixture f;
    std::vector<Rtcp::RtcpSession::DecoderState*> decoders;
    for (uint32_t i = 0; i < 16; i++) {
        decoders.push_back(f.decoderWithTraffic(100 + i, 0x30000000 + i));
    }
    Rtcp::RtcpSession::DecoderState* silent = f.session.addDecoder(50, 0);
    Rtcp::DecoderReport quiet = {0x40000000, 4, 0, 7, 0, 0};
    f.session.addDecoderReport(silent, &quiet);

    f.session.sendReports(true);
    ASSERT_EQ(1u, f.sender.sent.size());
    EXPECT_EQ("201/15 202/1", describe(f.sender.sent[0]));
    // The oldest decoder did not fit: its counters wait for the next round; the silent one gave
    // no block and keeps its counters.
    EXPECT_EQ(97u, decoders[0]->report.received);
    EXPECT_EQ(0u, decoders[15]->report.received);
    EXPECT_EQ(0x30000000u + 15, decoders[15]->report.ssrc);
    EXPECT_EQ(4u, silent->report.lost);

    f.session.sendReports(true);
    ASSERT_EQ(2u, f.sender.sent.size());
    EXPECT_EQ("201/1 202/1", describe(f.sender.sent[1]));

    // A round whose send fails keeps the counters for the next one.
    Rtcp::DecoderReport more = {0x30000000, 1, 9, 0x10070, 5, 900};
    f.session.addDecoderReport(decoders[0], &more);
    f.sender.refuse = true;
    f.session.sendReports(true);
    EXPECT_EQ(9u, decoders[0]->report.received);
    f.sender.refuse = false;
    f.session.addDecoderReport(decoders[0], &more);
    f.session.sendReports(true);
    ASSERT_EQ(3u, f.sender.sent.size());
    const RtcpBytes& rr = f.sender.sent[2];
    // One block: 2 lost of 20 gives 25/256; cumulative 3 + 1 + 1.
    EXPECT_EQ(25u, rr[12]);
    EXPECT_EQ(5u, rr[15]);
    EXPECT_EQ(0u, decoders[0]->report.received);
}

TEST(RtcpSessionReports, ByeOnlyForAnSsrcThatSent)
{
    SessionFixture f;
    f.session.setSsrc(0, 0x12345678); // nothing sent yet: no BYE
    EXPECT_TRUE(f.sender.sent.empty());
    ASSERT_TRUE(f.session.requestPli(REMOTE_SSRC, 0));
    f.session.setSsrc(0, 0x12345678); // unchanged: nothing
    f.session.setSsrc(0, 0x23456789);
    ASSERT_EQ(2u, f.sender.sent.size());
    EXPECT_EQ("201/0 202/1 203/1", describe(f.sender.sent[1]));
    EXPECT_EQ(rtcpHex("12345678"), RtcpBytes(f.sender.sent[1].end() - 4, f.sender.sent[1].end()));
    f.session.setSsrc(0, 0x3456789a); // the new SSRC has not sent
    EXPECT_EQ(2u, f.sender.sent.size());
    Rtcp::rtcp_bye_enabled = false;
    f.session.requestPli(REMOTE_SSRC, 0);
    f.session.closeSsrc(0);
    Rtcp::rtcp_bye_enabled = true;
    EXPECT_EQ(3u, f.sender.sent.size());
}

TEST(RtcpSessionReports, RoundTripAndDelaySinceLastSr)
{
    SessionFixture f;
    Rtcp::RtcpSession::EncoderState* encoder = f.session.addEncoder(7, 0);
    Rtcp::RtcpSession::DecoderState* decoder = f.decoderWithTraffic(9, REMOTE_SSRC);
    Rtcp::SenderReport sr = {LOCAL_SSRC, 0x00012345, 0x67890000, 3, 10, 1000};
    f.session.addSenderReport(encoder, &sr); // sent at 100000, LSR 0x23456789

    struct RttCase
    {
        uint64_t at;
        const char* lsrDlsr;
        uint32_t rtt;
    } cases[] = {
        {101500, "23456789 00010000", 499}, // 1500 ms - 1000 ms held by the peer
        {101500, "23456788 00010000", 0},   // not one of ours
        {101500, "23456789 00020000", 1},   // held longer than the round trip: at least 1
        {101500, "00000000 00000000", 0},
    };
    for (const RttCase& c : cases) {
        g_sessionNow = c.at;
        std::string hex =
            std::string("81c90007 22222222 11111111 00000000 00000010 00000000 ") + c.lsrDlsr;
        RtcpBytes rr = rtcpHex(hex.c_str());
        f.handler.receiverReports.clear();
        f.session.handleRtcpMessage(rr.data(), rr.size(), 0);
        ASSERT_EQ(1u, f.handler.receiverReports.size()) << c.lsrDlsr;
        EXPECT_EQ(c.rtt, f.handler.receiverReports[0].roundTripTime) << c.lsrDlsr;
    }

    // Their SR arrives; our next block echoes its middle bits and the time we held it.
    RtcpBytes theirs = rtcpHex("80c80006 22222222 0000abcd ef010000 00000001 00000005 00000500");
    f.handler.take();
    f.session.handleRtcpMessage(theirs.data(), theirs.size(), 0);
    EXPECT_EQ("sr 9 packets=5\nsrext 0\n", f.handler.take());
    EXPECT_EQ(0xabcdef01u, decoder->lastSr);
    g_sessionNow += 1000;
    size_t before = f.sender.sent.size();
    Rtcp::DecoderReport more = {REMOTE_SSRC, 0, 10, 0x10070, 5, 900};
    f.session.addDecoderReport(decoder, &more);
    f.session.sendReports(true);
    ASSERT_EQ(before + 1, f.sender.sent.size()) << f.sentSince(before);
    const RtcpBytes& rr = f.sender.sent.back();
    EXPECT_EQ("201/1 202/1", describe(rr));
    EXPECT_EQ(rtcpHex("abcdef01 00010000"), RtcpBytes(rr.begin() + 24, rr.begin() + 32));
}

TEST(RtcpSessionSend, PrefixReducedSizeAndAppFeedback)
{
    SessionFixture f;
    f.session.enablePrependChannelData(0x4001);
    f.session.setReducedSizeRtcp(true);
    ASSERT_TRUE(f.session.requestPli(REMOTE_SSRC, 0));
    EXPECT_EQ(rtcpHex("4001000c 81ce0002 11111111 22222222"), f.sender.sent.back());
    f.session.disablePrependChannelData();
    f.session.setReducedSizeRtcp(false);
    ASSERT_TRUE(f.session.requestPli(REMOTE_SSRC, 0));
    EXPECT_EQ("201/0 202/1 206/1", describe(f.sender.sent.back()));

    const unsigned char fci[4] = {1, 2, 3, 4};
    EXPECT_TRUE(f.session.sendAppFeedback(REMOTE_SSRC, 0, fci, 4));
    EXPECT_EQ("206/15", describe(f.sender.sent.back()));
    // An unknown index sends with the placeholder SSRC but answers false.
    EXPECT_FALSE(f.session.sendAppFeedback(REMOTE_SSRC, 5, fci, 4));
    EXPECT_EQ(rtcpHex("deadbeef"),
              RtcpBytes(f.sender.sent.back().begin() + 4, f.sender.sent.back().begin() + 8));
}

namespace {

struct SrtcpMapping
{
    MediaDescription::SRTP_CRYPTO_SUITE suite;
    bool unencrypted;
    int oracleProfile; // the system library's profile with the same SRTCP transform
};

const SrtcpMapping MAPPINGS[] = {
    {MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80, false, 1},
    {MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80, true, 5},
    {MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32, false, 2},
    // SRTCP keeps the 80-bit tag under the 32-bit suite: null cipher, 80-bit tag.
    {MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32, true, 5},
};

MediaDescription::CryptoLine cryptoLine(const SrtcpMapping& m, const std::vector<uint8_t>& key)
{
    MediaDescription::CryptoLine line;
    MediaDescription::initCryptoLine(&line);
    line.tag = 1;
    line.suite = m.suite;
    line.unencryptedSrtcp = m.unencrypted ? 1 : 0;
    std::copy(key.begin(), key.end(), line.keySalt);
    return line;
}

} // namespace

TEST(RtcpSessionSrtcp, BothWaysWithTheSystemLibrary)
{
    for (const SrtcpMapping& m : MAPPINGS) {
        std::string title = std::to_string(m.suite) + (m.unencrypted ? " unencrypted" : "");
        std::vector<uint8_t> key = makeKey(30, uint8_t(m.suite * 7 + m.unencrypted));
        MediaDescription::CryptoLine line = cryptoLine(m, key);

        // Ours to theirs: the clear compound comes back out.
        SessionFixture clear;
        ASSERT_TRUE(clear.session.requestPli(REMOTE_SSRC, 0));
        SessionFixture ours;
        ours.session.setTxEncryption(&line);
        ours.session.setTxEncryption(&line); // the same line changes nothing
        ASSERT_TRUE(ours.session.requestPli(REMOTE_SSRC, 0)) << title;
        RtcpBytes packet = ours.sender.sent.back();
        EXPECT_EQ(clear.sender.sent.back().size() + 14, packet.size()) << title;
        EXPECT_EQ(m.unencrypted, packet[packet.size() - 14] < 0x80) << title << ": E flag";
        SrtpOracle receiver(m.oracleProfile, key, 0, true, false);
        ASSERT_TRUE(receiver.ok()) << title;
        EXPECT_EQ(0, receiver.unprotectRtcp(packet)) << title;
        EXPECT_EQ(clear.sender.sent.back(), packet) << title;

        // Theirs to ours, then the same packet again and a tampered one.
        SessionFixture rx;
        rx.session.addEncoder(7, 0);
        rx.session.setRxEncryption(&line);
        SrtpOracle sender(m.oracleProfile, key, 0, true, true);
        RtcpBytes pli = rtcpHex("81c90001 22222222 81ce0002 22222222 11111111");
        ASSERT_EQ(0, sender.protectRtcp(pli)) << title;
        EXPECT_TRUE(rx.session.handleRtcpMessage(pli.data(), pli.size(), 0)) << title;
        EXPECT_EQ("rrext 0\npli 7\n", rx.handler.take()) << title;
        EXPECT_FALSE(rx.session.handleRtcpMessage(pli.data(), pli.size(), 0)) << title;
        RtcpBytes next = rtcpHex("81c90001 22222222 81ce0002 22222222 11111111");
        ASSERT_EQ(0, sender.protectRtcp(next)) << title;
        next[10] ^= 0x40;
        EXPECT_FALSE(rx.session.handleRtcpMessage(next.data(), next.size(), 0)) << title;
        EXPECT_EQ("", rx.handler.take()) << title << ": nothing unauthenticated is parsed";
        unsigned auth, replay, crypto;
        rx.session.getFailureCounts(&auth, &replay, &crypto);
        EXPECT_EQ(1u, auth) << title;
        EXPECT_EQ(1u, replay) << title;
        EXPECT_EQ(0u, crypto) << title;
    }
}

// Held while the keys are on their way: nothing leaves, in the clear or otherwise; once the keys
// are in, SRTCP goes.
TEST(RtcpSessionSrtcp, NothingLeavesWhileHeld)
{
    std::vector<uint8_t> key = makeKey(30, 4);
    MediaDescription::CryptoLine line = cryptoLine(MAPPINGS[0], key);
    SessionFixture f;
    Rtcp::RtcpSession::EncoderState* encoder = f.session.addEncoder(7, 0);
    f.session.holdSending(true);
    Rtcp::SenderReport sr = {LOCAL_SSRC, 1, 2, 3, 10, 1000};
    f.session.addSenderReport(encoder, &sr);
    EXPECT_FALSE(f.session.requestPli(REMOTE_SSRC, 0));
    f.session.sendReports(true);
    EXPECT_TRUE(f.sender.sent.empty());
    f.session.setTxEncryption(&line);
    f.session.holdSending(false);
    ASSERT_TRUE(f.session.requestPli(REMOTE_SSRC, 0));
    ASSERT_EQ(1u, f.sender.sent.size());
    RtcpBytes packet = f.sender.sent.back();
    SrtpOracle receiver(MAPPINGS[0].oracleProfile, key, 0, true, false);
    ASSERT_TRUE(receiver.ok());
    EXPECT_EQ(0, receiver.unprotectRtcp(packet));
}

TEST(RtcpSessionSrtcp, OversizeShortAndSwitchedOff)
{
    std::vector<uint8_t> key = makeKey(30, 3);
    MediaDescription::CryptoLine line = cryptoLine(MAPPINGS[0], key);
    SessionFixture f;
    f.session.setRxEncryption(&line);
    RtcpBytes big(1601, 0);
    big[0] = 0x80;
    big[1] = 201;
    EXPECT_FALSE(f.session.handleRtcpMessage(big.data(), big.size(), 0));
    RtcpBytes tiny = rtcpHex("80c90001 22222222");
    EXPECT_FALSE(f.session.handleRtcpMessage(tiny.data(), tiny.size(), 0));
    EXPECT_EQ("", f.handler.take());
    unsigned auth, replay, crypto;
    f.session.getFailureCounts(&auth, &replay, &crypto);
    EXPECT_EQ(1u, crypto);

    f.session.setRxEncryption(nullptr);
    EXPECT_TRUE(f.session.handleRtcpMessage(tiny.data(), tiny.size(), 0));
    EXPECT_EQ("rrext 0\n", f.handler.take());

    Rtcp::rtcp_encryption_disabled = true;
    f.session.setTxEncryption(&line);
    Rtcp::rtcp_encryption_disabled = false;
    f.session.setReducedSizeRtcp(true);
    ASSERT_TRUE(f.session.requestPli(REMOTE_SSRC, 0));
    EXPECT_EQ(12u, f.sender.sent.back().size());
    MediaDescription::CryptoLine f8 = line;
    f8.suite = MediaDescription::SRTP_CRYPTO_SUITE_F8_128_HMAC_SHA1_80;
    f.session.setTxEncryption(&f8);
    ASSERT_TRUE(f.session.requestPli(REMOTE_SSRC, 0));
    EXPECT_EQ(12u, f.sender.sent.back().size()) << "an unknown suite leaves SRTCP off";
}

TEST(RtcpSessionLync, ProbePairsTimeTheReportAfterTheProbe)
{
    SessionFixture tx;
    tx.session.sendLyncProbes(0, true);
    Rtcp::RtcpSession::EncoderState* encoder = tx.session.addEncoder(7, 0);
    Rtcp::SenderReport sr = {LOCAL_SSRC, 1, 2, 3, 10, 1000};
    tx.session.addSenderReport(encoder, &sr);
    ASSERT_EQ(2u, tx.sender.sent.size());
    EXPECT_EQ("200/0", describe(tx.sender.sent[0])) << "the probe goes alone, first";
    EXPECT_EQ("200/0 202/1", describe(tx.sender.sent[1]));

    SessionFixture rx;
    rx.session.setProcessLyncRtcp(true);
    Rtcp::RtcpSession::DecoderState* decoder = rx.session.addDecoder(9, 0);
    Rtcp::DecoderReport r = {LOCAL_SSRC, 0, 0, 0, 0, 0};
    rx.session.addDecoderReport(decoder, &r);
    rx.session.handleRtcpMessage(tx.sender.sent[0].data(), tx.sender.sent[0].size(), 1000);
    EXPECT_EQ("sr 9 packets=10\nsrext 0\n", rx.handler.take());
    rx.session.handleRtcpMessage(tx.sender.sent[1].data(), tx.sender.sent[1].size(), 1250);
    EXPECT_EQ("sr 9 packets=10\nprobe 9 gap=250 len=" + std::to_string(tx.sender.sent[1].size()) +
                  "\nsrext 0\n",
              rx.handler.take());
}
