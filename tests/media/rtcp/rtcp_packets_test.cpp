// RTCP writers and the compound parser: received packets as tables of bytes and the events they
// give, writer layouts, every truncated prefix of a compound, and tshark dissecting every packet
// and compound the session writes.
#include "media/rtcp/rtcp.h"

#include "tests/media/rtcp/rtcp_recorder.h"
#include "tests/support/pcap_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

const uint32_t OUR_SSRC = 0x11111111;
const uint32_t PEER_SSRC = 0x22222222;

// A session with one encoder (owner 7, our SSRC) and one decoder (owner 9, the peer's SSRC).
struct ParserFixture
{
    ParserFixture() : session(&sender, &handler)
    {
        session.setSsrc(0, OUR_SSRC);
        session.addEncoder(7, 0);
        Rtcp::RtcpSession::DecoderState* decoder = session.addDecoder(9, 0);
        Rtcp::DecoderReport report = {};
        report.ssrc = PEER_SSRC;
        session.addDecoderReport(decoder, &report);
    }
    std::string parse(const RtcpBytes& bytes)
    {
        // An exact-size copy, so that any read past the end is caught.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() ? bytes.size() : 1]);
        std::copy(bytes.begin(), bytes.end(), copy.get());
        session.handleRtcpMessage(copy.get(), bytes.size(), 0);
        return handler.take();
    }
    CapturingSender sender;
    RecordingHandler handler;
    Rtcp::RtcpSession session;
};

struct ParseCase
{
    const char* title;
    const char* hex;
    const char* events;
};

const ParseCase PARSE_CASES[] = {
    {"second packet of version 1 ends the walk", "80c90001 22222222  40cc0002 22222222 41424344",
     "rrext 0\n"},
    {"the same packet in version 2 is read", "80c90001 22222222  80cc0002 22222222 41424344",
     "rrext 0\napp 22222222 name=41424344 sub=0 len=0\n"},
    {"RR with count 3 and two whole blocks",
     "83c9000e 22222222"
     " 11111111 00000000 00000010 00000000 00000000 00000000"
     " 11111111 00000000 00000011 00000000 00000000 00000000 deadbeef",
     "rr 7 rtt=0\nrr 7 rtt=0\nrrext 4\n"},
    {"RR blocks about other sources are skipped",
     "81c90007 22222222 33333333 00000000 00000010 00000000 00000000 00000000", "rrext 0\n"},
    {"SR from a decoder's source with one block",
     "81c8000c 22222222 e0000001 80000000 00001000 00000005 00000500"
     " 11111111 00000000 00000010 00000000 00000000 00000000",
     "sr 9 packets=5\nrr 7 rtt=0\nsrext 0\n"},
    {"SR shorter than 28 bytes", "80c80005 22222222 e0000001 80000000 00001000 00000005", ""},
    {"TMMBR with length field 6 has two entries (media SSRC 0: an encoder without a sender report)",
     "83cd0006 22222222 00000000 11111111 0807d028 33333333 0c000001",
     "tmmbr 7 n=2 11111111:2/1000/40 33333333:3/0/1\n"},
    {"TMMBR whose length promises more entries than it holds",
     "83cd0004 22222222 00000000 11111111 0807d028", "tmmbr 7 n=1 11111111:2/1000/40\n"},
    {"generic NACK", "81cd0003 22222222 11111111 00050003", "nack 7 words=1\n"},
    {"other RTPFB", "84cd0003 22222222 11111111 01020304", "rtpfb 7 fmt=4 len=4\n"},
    {"PLI of 24 bytes carries a Lync FCI", "81ce0005 22222222 11111111 01020000 0a0b0c0d 0e0f1011",
     "lyncpli 7 id=258 data0=10\npli 7\n"},
    {"PLI of 12 bytes is plain", "81ce0002 22222222 11111111", "pli 7\n"},
    {"PLI for media SSRC 0 goes to the first encoder", "81ce0002 22222222 00000000", "pli 7\n"},
    {"SLI", "82ce0003 22222222 11111111 00000000", "sli 7\n"},
    {"FIR naming us and an unknown source",
     "84ce0006 22222222 00000000 11111111 01000000 99999999 01000000", "fir 7\nfir 0\n"},
    {"FIR shorter than 20 bytes", "84ce0003 22222222 00000000 11111111", ""},
    {"REMB 1,000,000 bit/s", "8fce0005 22222222 00000000 52454d42 01147a12 11111111",
     "remb 7 1000000\n"},
    {"REMB counting four SSRCs holds one", "8fce0005 22222222 00000000 52454d42 04147a12 11111111",
     "remb 7 1000000\n"},
    {"REMB of 0 bit/s", "8fce0005 22222222 00000000 52454d42 01000000 11111111", ""},
    {"application-layer feedback", "8fce0003 22222222 11111111 41424344", "afb 7 len=4\n"},
    {"APP with data", "82cc0003 22222222 41424344 01020304",
     "app 22222222 name=41424344 sub=2 len=4\n"},
    {"length past the end", "80c90005 22222222", ""},
    {"unknown packet type", "80cf0001 22222222", ""},
    {"SDES and BYE are skipped", "81ca0002 22222222 00000000 81cb0001 22222222", ""},
};

} // namespace

TEST(RtcpParserTable, EachCompoundGivesItsEvents)
{
    for (const ParseCase& c : PARSE_CASES) {
        ParserFixture f;
        EXPECT_EQ(c.events, f.parse(rtcpHex(c.hex))) << c.title;
    }
}

TEST(RtcpParserTable, CumulativeLostIsSignExtendedAndLyncPliCanBeTaken)
{
    ParserFixture f;
    f.parse(rtcpHex("81c90007 22222222 11111111 20ffffff 00000010 00000007 00000000 00000000"));
    ASSERT_EQ(1u, f.handler.receiverReports.size());
    EXPECT_EQ(-1, f.handler.receiverReports[0].cumulativeLost);
    EXPECT_EQ(0x20u, f.handler.receiverReports[0].fractionLost);
    EXPECT_EQ(7u, f.handler.receiverReports[0].jitter);

    f.handler.acceptLyncPli = true;
    EXPECT_EQ("lyncpli 7 id=258 data0=10\n",
              f.parse(rtcpHex("81ce0005 22222222 11111111 01020000 0a0b0c0d 0e0f1011")));
}

TEST(RtcpParserTable, EveryTruncatedPrefixStaysInside)
{
    RtcpBytes all = rtcpHex("81c8000c 22222222 e0000001 80000000 00001000 00000005 00000500"
                            " 11111111 00000000 00000010 00000000 00000000 00000000"
                            " 83cd0006 22222222 00000000 11111111 0807d028 33333333 0c000001"
                            " 84ce0006 22222222 00000000 11111111 01000000 99999999 01000000"
                            " 8fce0005 22222222 00000000 52454d42 04147a12 11111111"
                            " 82cc0003 22222222 41424344 01020304");
    ParserFixture f;
    f.session.setProcessLyncRtcp(true);
    for (size_t n = 0; n <= all.size(); n++) {
        f.parse(RtcpBytes(all.begin(), all.begin() + n));
    }
    EXPECT_NE("", f.parse(all));
}

TEST(RtcpLyncRequests, VideoSourceRequestsRoundTripAndBadCountsAreDropped)
{
    Rtcp::LyncVsrData request = {};
    request.requestedSource = 0x44444444;
    request.requestId = 3;
    request.keyFrame = 1;
    request.entryCount = 2;
    request.entries[0].maxWidth = 1280;
    request.entries[1].maxWidth = 640;
    request.entries[1].maxPixels = 640 * 360;
    unsigned char out[1100];
    size_t n = Rtcp::RtcpSession::writeLyncVSR(out, sizeof out, OUR_SSRC, &request);
    ASSERT_EQ(12u + 20 + 2 * 68, n);

    ParserFixture f;
    EXPECT_EQ("afb 0 len=156\n", f.parse(RtcpBytes(out, out + n))) << "Lync processing off";
    f.session.setProcessLyncRtcp(true);
    EXPECT_EQ("vsr 7 entries=1 w=1280\nvsr 7 entries=2 w=640\n", f.parse(RtcpBytes(out, out + n)));
    out[26] = 3; // three entries announced, two present
    EXPECT_EQ("", f.parse(RtcpBytes(out, out + n)));
    out[26] = 2;
    out[27] = 64; // wrong entry length
    EXPECT_EQ("", f.parse(RtcpBytes(out, out + n)));

    request.entryCount = 15; // 1052 bytes do not fit the 1006 given to the writer
    EXPECT_EQ(0u, Rtcp::RtcpSession::writeLyncVSR(out, Rtcp::RtcpSession::FEEDBACK_SPACE, OUR_SSRC,
                                                  &request));
    request.entryCount = 14;
    EXPECT_EQ(984u, Rtcp::RtcpSession::writeLyncVSR(out, Rtcp::RtcpSession::FEEDBACK_SPACE,
                                                    OUR_SSRC, &request));

    EXPECT_EQ("dsh 7 n=2\n", f.parse(rtcpHex("8fce0006 22222222 11111111 00030010 44444444 "
                                             "00000001 00000002")));
}

TEST(RtcpWriters, LayoutsAndSpaceLimits)
{
    unsigned char out[64];
    const uint32_t ssrcs[2] = {OUR_SSRC, PEER_SSRC};
    struct RembCase
    {
        unsigned bitrate;
        const char* fci;
    } rembs[] = {
        {1000000, "52454d42 01147a12 11111111"},
        {10000000, "52454d42 011a625a 11111111"}, // exponent 6, mantissa 156250
        {31, "52454d42 01140000 11111111"},
    };
    for (const RembCase& c : rembs) {
        size_t n = Rtcp::RtcpSession::writeRembFci(out, sizeof out, c.bitrate, ssrcs, 1);
        EXPECT_EQ(rtcpHex(c.fci), RtcpBytes(out, out + n)) << c.bitrate;
    }

    // SDES: the default CNAME, then padding to a word with at least one zero byte.
    size_t n = Rtcp::RtcpSession::writeSdes(out, sizeof out, OUR_SSRC, nullptr, 0);
    EXPECT_EQ(rtcpHex("81ca0004 11111111 01075a61 76656c69 6e000000"), RtcpBytes(out, out + n));
    EXPECT_EQ(0u, Rtcp::RtcpSession::writeSdes(out, 16, OUR_SSRC, nullptr, 0));
    EXPECT_EQ(0u, Rtcp::RtcpSession::writeSdes(out, 7, OUR_SSRC, nullptr, 0));

    n = Rtcp::RtcpSession::writeBye(out, sizeof out, ssrcs, 2);
    EXPECT_EQ(rtcpHex("82cb0002 11111111 22222222"), RtcpBytes(out, out + n));
    uint32_t many[32] = {};
    EXPECT_DEATH(Rtcp::RtcpSession::writeBye(out, sizeof out, many, 32), "");

    n = Rtcp::RtcpSession::writeAppFeedback(out, sizeof out, OUR_SSRC, PEER_SSRC,
                                            reinterpret_cast<const unsigned char*>("abcde"), 5);
    EXPECT_EQ(rtcpHex("8fce0004 11111111 22222222 61626364 65000000"), RtcpBytes(out, out + n));

    Rtcp::FciData tmmbr = {PEER_SSRC, 2, 1000, 40};
    n = Rtcp::RtcpSession::writeTmmbr(out, sizeof out, OUR_SSRC, &tmmbr, 1);
    EXPECT_EQ(rtcpHex("83cd0004 11111111 00000000 22222222 0807d028"), RtcpBytes(out, out + n));
    EXPECT_EQ(0u, Rtcp::RtcpSession::writeTmmbr(out, 19, OUR_SSRC, &tmmbr, 1));

    n = Rtcp::RtcpSession::writeFir(out, sizeof out, OUR_SSRC, &ssrcs[1], 1);
    EXPECT_EQ(rtcpHex("84ce0004 11111111 00000000 22222222 01000000"), RtcpBytes(out, out + n));
}

namespace {

// Every packet and compound the session writes, as sent.
std::vector<RtcpBytes> everythingWeWrite()
{
    CapturingSender sender;
    RecordingHandler handler;
    Rtcp::RtcpSession session(&sender, &handler);
    session.setSsrc(0, OUR_SSRC);
    session.setCname(0, "alice@example.org");
    session.setSsrc(1, 0x55555555);
    Rtcp::RtcpSession::EncoderState* encoder = session.addEncoder(7, 0);
    Rtcp::RtcpSession::DecoderState* decoder = session.addDecoder(9, 0);
    Rtcp::RtcpSession::DecoderState* second = session.addDecoder(10, 1);
    Rtcp::DecoderReport dr = {PEER_SSRC, 3, 97, 0x10064, 12, 1200};
    session.addDecoderReport(decoder, &dr);
    dr.ssrc = 0x66666666;
    session.addDecoderReport(second, &dr);
    Rtcp::SenderReport sr = {OUR_SSRC, 0xe0000001, 0x80000000, 160000, 100, 120000};
    session.addSenderReport(encoder, &sr); // SR + SDES, and RR + SDES for index 1
    Rtcp::RtcpSession::GenericNack nacks[2] = {{100, 0x0003}, {200, 0}};
    session.sendGenericNack(PEER_SSRC, 0, nacks, 2);
    Rtcp::FciData tmmbr = {PEER_SSRC, 2, 1000, 40};
    session.requestTmmbr(OUR_SSRC, &tmmbr, 1);
    session.requestPli(PEER_SSRC, 0);
    Rtcp::LyncPliFci fci = {0x0102, {1, 2, 3, 4, 5, 6, 7, 8}};
    session.requestLyncPli(PEER_SSRC, 0, &fci);
    session.requestFir(PEER_SSRC, 0);
    session.sendBandwidthEstimate(1000000, 0);
    session.sendBandwidthEstimate(10000000, 0);
    const unsigned char afb[] = "ZV_MEDIA_CONTROL Ssrc 22222222";
    session.sendAppFeedback(PEER_SSRC, 0, afb, sizeof afb - 1);
    const unsigned char app[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    session.sendApplicationDefined(0, 0x5a56544d, 3, app, sizeof app);
    Rtcp::LyncVsrData vsr = {};
    vsr.requestedSource = PEER_SSRC;
    vsr.entryCount = 1;
    vsr.entries[0].maxWidth = 1280;
    vsr.entries[0].maxHeight = 720;
    session.sendLyncVSR(0, &vsr);
    session.setSsrc(0, 0x77777777); // BYE compound for the old SSRC
    return sender.sent;
}

} // namespace

TEST(RtcpTshark, DissectsEveryPacketAndCompoundWeWrite)
{
    if (!zvtest::haveProgram("tshark")) {
        GTEST_SKIP() << "tshark is not installed";
    }
    std::vector<RtcpBytes> packets = everythingWeWrite();
    ASSERT_EQ(13u, packets.size());
    zvtest::TempDir dir;
    unsigned short port = 5005;
    ASSERT_TRUE(zvtest::writeUdpPcap(dir.file("rtcp.pcap"), packets, port));
    std::string command = "tshark -n -r " + dir.file("rtcp.pcap") +
                          " -d udp.port==" + std::to_string(port) + ",rtcp -V > " +
                          dir.file("out.txt") + " 2>&1";
    ASSERT_EQ(0, std::system(command.c_str()));
    std::string text = zvtest::readFile(dir.file("out.txt"));
    if (getenv("RTCP_TSHARK_DUMP")) {
        printf("%s", text.c_str());
    }
    EXPECT_EQ(std::string::npos, text.find("Malformed")) << text;
    EXPECT_EQ(std::string::npos, text.find("Expert Info (Error")) << text;
    const char* expected[] = {
        "Packet type: Sender Report (200)",
        "Packet type: Receiver Report (201)",
        "Packet type: Source description (202)",
        "Packet type: Goodbye (203)",
        "Packet type: Application specific (204)",
        "Packet type: Generic RTP Feedback (205)",
        "Packet type: Payload-specific Feedback (206)",
        "Text: alice@example.org",
        "Text: Zavelin",
        "Sender SSRC: 0x11111111",
        "Sender SSRC: 0x55555555",
        "Identifier: 0x22222222",
        "Sender's packet count: 100",
        "Sender's octet count: 120000",
        "Cumulative number of packets lost: 3",
        "Fraction lost: 7 / 256",
        "RTCP Transport Feedback NACK PID: 100",
        "RTCP Transport Feedback NACK BLP: 0x0003",
        "MxTBR Exp: 2",
        "MxTBR Mantissa: 1000",
        "Picture Loss Indication (1)",
        "Request ID: 258",
        "Full Intra Request (FIR) Command (4)",
        "Application Layer Feedback (15)",
        "BR Exp: 5",
        "Br Mantissa: 31250",
        "REMB: max bitrate=1000000",
        "BR Exp: 6",
        "Br Mantissa: 156250",
        "REMB: max bitrate=10000000",
        "MS Video Source Request",
        "Max Width: 1280",
        "Name (ASCII): ZVTM",
    };
    for (const char* e : expected) {
        EXPECT_NE(std::string::npos, text.find(e)) << e;
    }
}
