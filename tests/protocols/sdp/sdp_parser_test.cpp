#include "protocols/jingle/jingle_session_description.h"
#include "protocols/sdp/sdp_parser.h"
#include "tests/protocols/jingle/jingle_test_support.h"
#include "tests/protocols/sdp/sdp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

struct SdFree
{
    void operator()(SessionDescription* sd) const { SessionDescription::free(sd); }
};
using SdPtr = std::unique_ptr<SessionDescription, SdFree>;

const MediaDescription* section(const SessionDescription* sd, unsigned index)
{
    const MediaDescription* md = sd ? sd->getFirstMediaDescription() : nullptr;
    while (md && index--) {
        md = SessionDescription::getNext(md);
    }
    return md;
}

const char kHead[] = "v=0\r\n"
                     "o=alice 42 7 IN IP4 192.0.2.1\r\n"
                     "s=talk\r\n"
                     "c=IN IP4 192.0.2.5\r\n"
                     "t=0 0\r\n";

// Parses with standard output captured; *output receives what the parser printed.
SessionDescription* parseCaptured(const std::string& text, std::string* output, bool* ok = nullptr,
                                  size_t piece = 0, size_t scratch = 4096)
{
    testing::internal::CaptureStdout();
    SessionDescription* sd = sdptest::parse(text, piece, ok, scratch);
    *output = testing::internal::GetCapturedStdout();
    return sd;
}

TEST(SdpParser, PiecesOfAnySizeGiveTheSameDescription)
{
    SdPtr sample(sdptest::sample());
    std::string text = sdptest::write(sample.get());
    SdPtr whole(sdptest::parse(text));
    ASSERT_TRUE(whole);
    for (size_t piece : {1, 2, 7, 64}) {
        SCOPED_TRACE(piece);
        bool ok = false;
        SdPtr pieces(sdptest::parse(text, piece, &ok));
        EXPECT_TRUE(ok);
        EXPECT_EQ(sdtest::dump(whole.get()), sdtest::dump(pieces.get()));
    }
    // Line feeds alone read the same.
    std::string lf;
    for (const std::string& line : sdptest::lines(text)) {
        lf += line + "\n";
    }
    SdPtr lfOnly(sdptest::parse(lf, 3));
    EXPECT_EQ(sdtest::dump(whole.get()), sdtest::dump(lfOnly.get()));
}

TEST(SdpParser, WriterThenParserGivesAnEqualDescription)
{
    SdPtr sample(sdptest::sample());
    std::string output;
    std::string text = sdptest::write(sample.get());
    SdPtr parsed(parseCaptured(text, &output));
    EXPECT_EQ("", output);
    EXPECT_EQ(sdtest::dump(sample.get()), sdtest::dump(parsed.get()));
    // Written again, the text is the same.
    EXPECT_EQ(text, sdptest::write(parsed.get()));

    // Without session-level sharing and in the section-level form as well.
    Sdp::SessionDescriptionWriterParams perSection = {};
    SdPtr again(sdptest::parse(sdptest::write(sample.get(), perSection)));
    EXPECT_EQ(sdtest::dump(sample.get()), sdtest::dump(again.get()));
}

TEST(SdpParser, OtherProtocolsWriteBackTheSameText)
{
    const std::string text = std::string(kHead) +
                             "m=application 5070 TCP/TLS/BFCP *\r\n"
                             "c=IN IP4 192.0.2.5\r\n"
                             "a=setup:active\r\n"
                             "a=connection:new\r\n"
                             "a=floorctrl:c-only s-only\r\n"
                             "a=confid:77\r\n"
                             "a=userid:3\r\n"
                             "a=floorid:2 mstrm:9\r\n"
                             "a=label:floor\r\n"
                             "m=message 5060 sip null\r\n"
                             "a=accept-types:text/plain image/gif\r\n"
                             "m=applicationsharing 3389 TCP/RTP/SAVP 127\r\n"
                             "a=ice-ufrag:uf\r\n"
                             "a=ice-pwd:pw\r\n"
                             "a=candidate:1 1 TCP-ACT 5 192.0.2.1 3389 typ host \r\n"
                             "a=encryption:required\r\n"
                             "a=x-applicationsharing-role:viewer\r\n"
                             "a=x-applicationsharing-session-id:abc\r\n"
                             "a=x-capabilities:request-control=\"sendrecv\"\r\n"
                             "a=rtcp:3389\r\n"
                             "a=rtpmap:127 x-data/90000\r\n"
                             "a=mid:1\r\n"
                             "m=video 7000 UDP/TLS/RTP/XYZ 96 97\r\n"
                             "m=application 9 DTLS/SCTP 5000\r\n"
                             "a=setup:actpass\r\n"
                             "a=sctpmap:5000 webrtc-datachannel 1024\r\n"
                             "a=mid:data\r\n"
                             "m=x-ms-message 5061 sip null\r\n";
    std::string output;
    SdPtr sd(parseCaptured(text, &output));
    EXPECT_EQ("", output);
    // An x-ms-message line keeps only its media name.
    std::string expected = text;
    expected.replace(expected.find("m=x-ms-message 5061 sip null"), 28, "m=x-ms-message 0 ");
    EXPECT_EQ(expected, sdptest::write(sd.get()));
}

TEST(SdpParser, JingleAndSdpFormsReadBackEqual)
{
    SdPtr sample(sdptest::sample());
    SdPtr fromJingle(jingletest::read(jingletest::write(sample.get())));
    SdPtr fromSdp(sdptest::parse(sdptest::write(sample.get())));
    ASSERT_TRUE(fromJingle);
    ASSERT_TRUE(fromSdp);
    // The o= and s= lines have no Jingle form.
    fromSdp->username[0] = '\0';
    fromSdp->sessionName[0] = '\0';
    fromSdp->sessionId = fromJingle->sessionId;
    fromSdp->sessionVersion = fromJingle->sessionVersion;
    EXPECT_EQ(sdtest::dump(fromJingle.get()), sdtest::dump(fromSdp.get()));
}

struct StructureCase
{
    const char* title;
    std::string text;
    size_t scratch;
    bool ok;
    const char* message;
};

TEST(SdpParser, LineStructureTable)
{
    const StructureCase cases[] = {
        {"CR followed by another character", "v=0\rs=x\r\n", 4096, false,
         "Bad character s (115) following carriage return"},
        {"type x at session level", "v=0\r\nx=1\r\n", 4096, false,
         "Bad type x (120) at session level"},
        {"no equals sign", "v0\r\n", 4096, false, "Failed to get '=' after type"},
        {"NUL inside a value", std::string("s=a\0b\r\n", 7), 4096, false,
         "Received Nul in SDP value"},
        {"16-byte scratch: a version line", "v=0\r\n", 16, true, ""},
        {"16-byte scratch: 15 characters fit", "s=123456789012345\r\n", 16, true, ""},
        {"16-byte scratch: 16 characters do not", "s=1234567890123456\r\n", 16, false,
         "Reached end of scratch buffer!"},
        {"r= stays at time level, m= then a=", "t=0 0\r\nr=1 2 3\r\nm=audio 1 RTP/AVP 0\r\na=x\r\n",
         4096, true, ""},
        {"a bad version line is skipped", "v=1\r\ns=x\r\n", 4096, true, "Bad protocol version"},
    };
    for (const StructureCase& c : cases) {
        SCOPED_TRACE(c.title);
        for (size_t piece : {size_t(0), size_t(1)}) {
            std::string output;
            bool ok = !c.ok;
            SdPtr sd(parseCaptured(c.text, &output, &ok, piece, c.scratch));
            EXPECT_EQ(c.ok, ok);
            EXPECT_NE(std::string::npos, output.find(c.message)) << output;
            EXPECT_TRUE(sd); // what was read stays available
        }
    }
}

TEST(SdpParser, SessionLevelLines)
{
    std::string output;
    SdPtr sd(parseCaptured(std::string(kHead) + "b=AS:64\r\n"
                                                "a=ice-lite\r\n"
                                                "a=group:BUNDLE a v\r\n"
                                                "m=audio 5000 RTP/AVP 0\r\n"
                                                "a=ice-ufrag:own\r\n"
                                                "m=video 5002 RTP/AVP 96\r\n"
                                                "c=IN IP6 2001:db8::1\r\n"
                                                "m=text 5004 RTP/AVP 98\r\n"
                                                "a=ice-pwd:ownpwd\r\n",
                           &output));
    ASSERT_TRUE(sd);
    EXPECT_STREQ("alice", sd->username);
    EXPECT_EQ(42u, sd->sessionId);
    EXPECT_EQ(7u, sd->sessionVersion);
    EXPECT_EQ("192.0.2.1", sdtest::addressText(sd->originAddress));
    EXPECT_STREQ("talk", sd->sessionName);
    EXPECT_EQ(64u * 1024u, sd->bandwidth);
    EXPECT_EQ(1, sd->iceLite);
    EXPECT_EQ(1, sd->bundle);
    EXPECT_EQ("192.0.2.5", sdtest::addressText(section(sd.get(), 0)->connectionAddress));
    EXPECT_EQ("2001:db8::1", sdtest::addressText(section(sd.get(), 1)->connectionAddress));
    EXPECT_EQ("", output);

    // Session ICE and DTLS defaults reach the sections read before and after them; a section's
    // own ufrag stays.
    SdPtr late(sdptest::parse(std::string(kHead) + "a=ice-ufrag:early\r\n"
                                                   "a=setup:passive\r\n"
                                                   "m=audio 5000 RTP/AVP 0\r\n"
                                                   "a=ice-ufrag:own\r\n"
                                                   "m=video 5002 RTP/AVP 96\r\n"));
    EXPECT_STREQ("own", section(late.get(), 0)->iceUfrag);
    EXPECT_STREQ("early", section(late.get(), 1)->iceUfrag);
    EXPECT_EQ(MediaDescription::SETUP_PASSIVE, section(late.get(), 1)->setup);

    // A t= line after the sections goes back to the session level: sections read so far without
    // credentials or fingerprint take the session's.
    SdPtr after(sdptest::parse(std::string(kHead) + "m=audio 5000 RTP/AVP 0\r\n"
                                                    "a=ice-pwd:own\r\n"
                                                    "m=video 5002 RTP/AVP 96\r\n"
                                                    "t=0 0\r\n"
                                                    "a=ice-pwd:shared\r\n"
                                                    "a=fingerprint:sha-256 01:02:03\r\n"));
    EXPECT_STREQ("own", section(after.get(), 0)->icePwd);
    EXPECT_STREQ("shared", section(after.get(), 1)->icePwd);
    EXPECT_EQ(MediaDescription::FINGERPRINT_HASH_SHA256, section(after.get(), 0)->fingerprintHash);
    EXPECT_EQ(3, section(after.get(), 1)->fingerprint[2]);
}

TEST(SdpParser, SecureFeedbackProfileWithStaticAndDynamicPayloadTypes)
{
    std::string output;
    SdPtr sd(parseCaptured(std::string(kHead) + "m=audio 5000 RTP/SAVPF 0 96\r\n"
                                                "a=rtpmap:96 H264/90000\r\n"
                                                "a=rtcp-fb:* nack\r\n"
                                                "a=rtcp-fb:97 nack pli\r\n"
                                                "a=rtcp-fb:96 ccm fir\r\n"
                                                "a=rtcp-fb:96 x-message app send:src,x-pli\r\n"
                                                "a=rtcp-fb:96 trr-int 100\r\n",
                           &output));
    const MediaDescription* md = section(sd.get(), 0);
    ASSERT_TRUE(md);
    EXPECT_EQ(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP, md->protocol);
    EXPECT_EQ(1, md->secure);
    EXPECT_EQ(1, md->rtp.avpf);
    EXPECT_EQ(5001, md->rtp.rtcpPort);
    const MediaCodec* pcmu = md->getFirstMediaCodec();
    ASSERT_TRUE(pcmu && pcmu->next);
    const MediaCodec* h264 = pcmu->next;
    EXPECT_EQ(MediaCodec::MEDIA_CODEC_CODEC_PCMU, pcmu->codec);
    EXPECT_EQ(MediaCodec::MEDIA_CODEC_CODEC_H264, h264->codec);
    EXPECT_EQ(90000u, h264->clockRate);
    EXPECT_EQ(MediaCodec::FEEDBACK_NACK, pcmu->feedback);
    EXPECT_EQ(MediaCodec::FEEDBACK_NACK | MediaCodec::FEEDBACK_CCM_FIR |
                  MediaCodec::FEEDBACK_X_MESSAGE_SRC | MediaCodec::FEEDBACK_X_MESSAGE_X_PLI,
              h264->feedback);
    EXPECT_NE(std::string::npos, output.find("Bad media level attribute 'rtcp-fb:97 nack pli'"));
    EXPECT_NE(std::string::npos, output.find("Unhandled RTCP feedback method (11)'trr-int 100'"));
}

TEST(SdpParser, ProfilesTable)
{
    struct Case
    {
        const char* mLine;
        MediaDescription::MEDIA_DESCRIPTION_TYPE type;
        MediaDescription::MEDIA_DESCRIPTION_PROTOCOL protocol;
        uint8_t secure;
        uint8_t udpTls;
        uint8_t tcp;
    } cases[] = {
        {"application 5070 UDP/TLS/BFCP *", MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION,
         MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_BFCP, 1, 1, 0},
        {"application 5070 TCP/TLS/BFCP *", MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION,
         MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_BFCP, 1, 0, 1},
        {"application 5070 UDP/BFCP *", MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION,
         MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_BFCP, 0, 0, 0},
        {"video 9 UDP/TLS/RTP/SAVPF 96", MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO,
         MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP, 1, 1, 0},
        {"message 5060 sip null", MediaDescription::MEDIA_DESCRIPTION_TYPE_MESSAGE,
         MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_MESSAGE, 0, 0, 0},
        {"application 9 DTLS/SCTP 5000", MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION,
         MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP, 0, 0, 0},
        {"applicationsharing 3389 TCP/RTP/SAVP 127",
         MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATIONSHARING,
         MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_APPLICATIONSHARING, 1, 0, 0},
        {"audio 49300 ICE/SDP", MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO,
         MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_OTHER, 0, 0, 0},
        {"x-ms-message 5060 sip null", MediaDescription::MEDIA_DESCRIPTION_TYPE_X_MS_MESSAGE,
         MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_OTHER, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLine);
        SdPtr sd(sdptest::parse(std::string(kHead) + "m=" + c.mLine + "\r\n"));
        const MediaDescription* md = section(sd.get(), 0);
        ASSERT_TRUE(md);
        EXPECT_EQ(c.type, md->type);
        EXPECT_EQ(c.protocol, md->protocol);
        EXPECT_EQ(c.secure, md->secure);
        EXPECT_EQ(c.udpTls, md->udpTls);
        if (c.protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_BFCP) {
            EXPECT_EQ(c.tcp, md->bfcp.tcp);
        }
    }
    // An unknown profile is kept as written and written back the same way.
    SdPtr other(sdptest::parse(std::string(kHead) + "m=audio 49300 ICE/SDP\r\n"));
    EXPECT_NE(std::string::npos, sdptest::write(other.get()).find("m=audio 49300 ICE/SDP\r\n"));
}

// A base with one RTP audio section holding payload types 0 and 96, then the line under test.
struct LineCase
{
    const char* title;
    std::string lines;
    std::function<void(const MediaDescription*)> check;
    const char* message; // printed text expected ("" for none)
};

std::string key30(char fill)
{
    return std::string(40, fill); // 40 base64 characters: 30 bytes
}

std::vector<LineCase> lineCases()
{
    using MD = MediaDescription;
    std::vector<LineCase> cases;
    cases.push_back({"host candidate with generation and trailing space",
                     "a=candidate:1 1 UDP 2130706431 192.0.2.1 5000 typ host generation 2 \r\n",
                     [](const MD* md) {
                         ASSERT_EQ(1u, md->numRtpCandidates);
                         const IceCandidate& c = md->rtpCandidates[0];
                         EXPECT_STREQ("1", c.foundation);
                         EXPECT_EQ(2130706431u, c.priority);
                         EXPECT_EQ(5000, c.port);
                         EXPECT_EQ(IceCandidate::CANDIDATE_TYPE_HOST, c.type);
                         EXPECT_EQ(1, c.hasGeneration);
                         EXPECT_EQ(2u, c.generation);
                     },
                     ""});
    cases.push_back({"relayed RTCP candidate with related address, lower-case transport",
                     "a=candidate:abc 2 udp 5 2001:db8::2 3478 typ relay raddr 192.0.2.9 rport 9 "
                     "network-id 1\r\n",
                     [](const MD* md) {
                         ASSERT_EQ(1u, md->numRtcpCandidates);
                         const IceCandidate& c = md->rtcpCandidates[0];
                         EXPECT_EQ(IceCandidate::CANDIDATE_TYPE_RELAYED, c.type);
                         EXPECT_EQ("2001:db8::2", sdtest::addressText(c.address));
                         EXPECT_EQ("192.0.2.9", sdtest::addressText(c.relatedAddress));
                         EXPECT_EQ(9, c.relatedPort);
                         EXPECT_EQ(0, c.hasGeneration);
                     },
                     ""});
    cases.push_back({"TCP candidate of an RTP section is dropped",
                     "a=candidate:1 1 TCP-PASS 5 192.0.2.1 5000 typ host\r\n",
                     [](const MD* md) { EXPECT_EQ(0u, md->numRtpCandidates); }, ""});
    cases.push_back({"candidate component 3 is refused",
                     "a=candidate:1 3 UDP 5 192.0.2.1 5000 typ host\r\n",
                     [](const MD* md) { EXPECT_EQ(0u, md->numRtpCandidates); },
                     "could not parse candidate line"});
    cases.push_back({"candidate key without value",
                     "a=candidate:1 1 UDP 5 192.0.2.1 5000 typ host generation\r\n",
                     [](const MD* md) { EXPECT_EQ(0u, md->numRtpCandidates); },
                     "Got candidate attribute key without value"});
    cases.push_back({"x-candidate-ipv6 with an IPv4 address is refused",
                     "a=x-candidate-ipv6:1 1 UDP 5 192.0.2.1 5000 typ host\r\n",
                     [](const MD* md) { EXPECT_EQ(0u, md->numRtpCandidates); },
                     "could not parse x-candidate-ipv6 line"});
    cases.push_back({"remote candidates of both components",
                     "a=remote-candidates:1 192.0.2.7 7000 2 192.0.2.7 7001 3 192.0.2.7 7002\r\n",
                     [](const MD* md) {
                         EXPECT_EQ("192.0.2.7",
                                   sdtest::addressText(md->remoteCandidates[0].address));
                         EXPECT_EQ(7000, md->remoteCandidates[0].port);
                         EXPECT_EQ(7001, md->remoteCandidates[1].port);
                     },
                     ""});
    cases.push_back({"remote candidates with component 0",
                     "a=remote-candidates:0 192.0.2.7 7000\r\n",
                     [](const MD* md) { EXPECT_EQ(0, md->remoteCandidates[0].port); },
                     "could not parse remote candidates line"});
    cases.push_back({"remote candidates with an incomplete triple",
                     "a=remote-candidates:1 192.0.2.7\r\n",
                     [](const MD* md) { EXPECT_EQ(0, md->remoteCandidates[0].port); },
                     "could not parse remote candidates line"});
    cases.push_back({"ssrc attributes gather under one entry",
                     "a=ssrc:99 cname:c1\r\na=ssrc:99 msid:s t\r\na=ssrc:99 mslabel:s\r\n"
                     "a=ssrc:99 label:l\r\na=ssrc:99 x-other:1\r\n",
                     [](const MD* md) {
                         ASSERT_EQ(1, md->rtp.numSsrcs);
                         EXPECT_EQ(99u, md->rtp.ssrcs[0].ssrc);
                         EXPECT_STREQ("c1", md->rtp.ssrcs[0].cname);
                         EXPECT_STREQ("s", md->rtp.ssrcs[0].msid);
                         EXPECT_STREQ("t", md->rtp.ssrcs[0].msidAppData);
                         EXPECT_STREQ("l", md->rtp.ssrcs[0].label);
                     },
                     ""});
    cases.push_back({"a fifth SSRC is refused",
                     "a=ssrc:1 cname:a\r\na=ssrc:2 cname:a\r\na=ssrc:3 cname:a\r\n"
                     "a=ssrc:4 cname:a\r\na=ssrc:5 cname:a\r\n",
                     [](const MD* md) { EXPECT_EQ(4, md->rtp.numSsrcs); },
                     "Too many pre-defined SSRCs"});
    cases.push_back({"ssrc without colon", "a=ssrc:1 cname\r\n",
                     [](const MD* md) { EXPECT_EQ(0, md->rtp.numSsrcs); },
                     "could not parse SSRC line"});
    cases.push_back({"extmap with direction, unknown URI, and a fifth entry ignored",
                     "a=extmap:1/recvonly urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
                     "a=extmap:2 urn:example:other\r\na=extmap:3 X-multiplexId\r\n"
                     "a=extmap:4 X-multiplexId\r\na=extmap:5 X-multiplexId\r\n",
                     [](const MD* md) {
                         ASSERT_EQ(4, md->rtp.numHeaderExtensions);
                         const MD::HeaderExtensionLine& h = md->rtp.headerExtensions[0];
                         EXPECT_EQ(1u, h.id);
                         EXPECT_EQ(1, h.hasDirection);
                         EXPECT_EQ(0, h.send);
                         EXPECT_EQ(1, h.receive);
                         EXPECT_EQ(MD::HeaderExtensionLine::HEADER_EXTENSION_TYPE_AUDIO_LEVEL,
                                   h.type);
                         EXPECT_EQ(MD::HeaderExtensionLine::HEADER_EXTENSION_TYPE_NONE,
                                   md->rtp.headerExtensions[1].type);
                         EXPECT_EQ(4u, md->rtp.headerExtensions[3].id);
                     },
                     ""});
    cases.push_back({"extmap with a bad id", "a=extmap:x X-multiplexId\r\n",
                     [](const MD* md) { EXPECT_EQ(0, md->rtp.numHeaderExtensions); },
                     "could not parse extmap line"});
    cases.push_back({"x-caps entries with a capped frame rate",
                     "a=x-caps:96 1:1280:720:30.0:2000000:1;2:1920:1080:60.0:2000000:1\r\n",
                     [](const MD* md) {
                         const MediaCodec* h = md->getFirstMediaCodec()->next;
                         ASSERT_EQ(2u, h->numXCaps);
                         EXPECT_EQ(1280u, h->xCaps[0].width);
                         EXPECT_EQ(30.0f, h->xCaps[0].frameRate);
                         EXPECT_EQ(1080u, h->xCaps[1].height);
                         EXPECT_EQ(30.0f, h->xCaps[1].frameRate);
                     },
                     ""});
    cases.push_back({"x-caps with five fields", "a=x-caps:96 1:1280:720:30.0:2000000\r\n",
                     [](const MD* md) { EXPECT_EQ(0u, md->getFirstMediaCodec()->next->numXCaps); },
                     "could not parse x-caps line"});
    cases.push_back({"x-caps for an unknown payload type", "a=x-caps:97 1:2:3:4.0:5:6\r\n",
                     [](const MD*) {}, "Got x-caps for unknown payload type 97"});
    cases.push_back({"x-ssrc-range", "a=x-ssrc-range:100-200\r\n",
                     [](const MD* md) {
                         EXPECT_EQ(100u, md->rtp.ssrcRangeFirst);
                         EXPECT_EQ(200u, md->rtp.ssrcRangeLast);
                     },
                     ""});
    for (const char* bad : {"0-5", "9-8", "1-4294967041", "1", "a-2"}) {
        cases.push_back({"bad x-ssrc-range", std::string("a=x-ssrc-range:") + bad + "\r\n",
                         [](const MD* md) { EXPECT_EQ(0u, md->rtp.ssrcRangeFirst); },
                         "could not parse x-ssrc-range line"});
    }
    cases.push_back({"crypto with lifetime, MKI and session parameters",
                     "a=crypto:7 AES_CM_128_HMAC_SHA1_32 inline:" + key30('B') +
                         "|2^20|1:4 UNENCRYPTED_SRTP FEC_ORDER=FEC_SRTP\r\n",
                     [](const MD* md) {
                         ASSERT_EQ(1, md->numCryptoLines);
                         const MD::CryptoLine& line = md->cryptoLines[0];
                         EXPECT_EQ(7u, line.tag);
                         EXPECT_EQ(MD::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32, line.suite);
                         EXPECT_EQ(20, line.lifetime);
                         EXPECT_EQ(1u, line.mki);
                         EXPECT_EQ(4, line.mkiLength);
                         EXPECT_EQ(1, line.unencryptedSrtp);
                         EXPECT_EQ(0x04, line.keySalt[0]); // "BBBB" decodes to 04 10 41
                     },
                     ""});
    cases.push_back({"crypto with an MKI alone and a decimal lifetime ignored",
                     "a=crypto:1 F8_128_HMAC_SHA1_80 inline:" + key30('A') +
                         "|3:1\r\na=crypto:2 F8_128_HMAC_SHA1_80 inline:" + key30('A') +
                         "|1000\r\n",
                     [](const MD* md) {
                         ASSERT_EQ(2, md->numCryptoLines);
                         EXPECT_EQ(3u, md->cryptoLines[0].mki);
                         EXPECT_EQ(MD::DEFAULT_KEY_LIFETIME, md->cryptoLines[1].lifetime);
                     },
                     ""});
    cases.push_back({"crypto key of 33 bytes is refused",
                     "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + key30('A') + "AAAA\r\n",
                     [](const MD* md) { EXPECT_EQ(0, md->numCryptoLines); },
                     "Bad key||salt length 33"});
    cases.push_back({"crypto with an unknown suite",
                     "a=crypto:1 AES_256_CM_HMAC_SHA1_80 inline:" + key30('A') + "\r\n",
                     [](const MD* md) { EXPECT_EQ(0, md->numCryptoLines); },
                     "Unknown crypto suite AES_256_CM_HMAC_SHA1_80"});
    cases.push_back({"crypto without an inline key", "a=crypto:1 AES_CM_128_HMAC_SHA1_80 x\r\n",
                     [](const MD* md) { EXPECT_EQ(0, md->numCryptoLines); }, "No inline key"});
    cases.push_back({"cryptoscale line",
                     "a=cryptoscale:3 client AES_CM_128_HMAC_SHA1_80 inline:" + key30('A') + "\r\n",
                     [](const MD* md) {
                         EXPECT_EQ(MD::SSRTP_CRYPTOSCALE_TYPE_CLIENT, md->cryptoscaleType);
                         EXPECT_EQ(3u, md->cryptoscaleLine.tag);
                     },
                     ""});
    std::string five;
    for (int i = 1; i <= 5; ++i) {
        five += "a=crypto:" + std::to_string(i) +
                " AES_CM_128_HMAC_SHA1_80 inline:" + key30(char('A' + i)) + "\r\n";
    }
    cases.push_back({"a fifth crypto line is not stored", five,
                     [](const MD* md) {
                         ASSERT_EQ(4, md->numCryptoLines);
                         for (unsigned i = 0; i < 4; ++i) {
                             EXPECT_EQ(i + 1, md->cryptoLines[i].tag);
                         }
                     },
                     ""});
    cases.push_back({"fmtp items with white space, value-only and a rejected item",
                     "a=rtpmap:96 H264/90000\r\n"
                     "a=fmtp:96 packetization-mode=1; max-fps=30;bogus=1;max-smbps=5\r\n",
                     [](const MD* md) {
                         const MediaCodec* h = md->getFirstMediaCodec()->next;
                         EXPECT_EQ(1u, h->parameters.h264.packetizationMode);
                         EXPECT_EQ(30u, h->parameters.h264.maxFps);
                         EXPECT_EQ(0u, h->parameters.h264.maxSmbps);
                     },
                     "Couldn't handle FTMP parameter bogus=1"});
    cases.push_back({"rtpmap with channels, and without a clock rate",
                     "a=rtpmap:96 opus/48000/2\r\na=rtpmap:0 PCMU\r\n",
                     [](const MD* md) {
                         const MediaCodec* opus = md->getFirstMediaCodec()->next;
                         EXPECT_EQ(MediaCodec::MEDIA_CODEC_CODEC_OPUS, opus->codec);
                         EXPECT_EQ(2u, opus->channels);
                     },
                     "No clock rate"});
    cases.push_back({"direction, rtcp, mux and content",
                     "a=sendonly\r\na=rtcp:6000 IN IP4 192.0.2.1\r\na=rtcp-rsize\r\n"
                     "a=content:main,alt,other\r\n",
                     [](const MD* md) {
                         EXPECT_EQ(1, md->rtp.send);
                         EXPECT_EQ(0, md->rtp.receive);
                         EXPECT_EQ(6000, md->rtp.rtcpPort);
                         EXPECT_EQ(1, md->rtp.rtcpRsize);
                         EXPECT_EQ(MD::CONTENT_MAIN | MD::CONTENT_ALT, md->rtp.contentFlags);
                     },
                     ""});
    cases.push_back({"media bandwidth and a bad connection line",
                     "b=TIAS:128000\r\nc=IN IPX 1.2.3.4\r\n",
                     [](const MD* md) {
                         EXPECT_EQ(128000u, md->rtp.tias);
                         EXPECT_EQ("192.0.2.5", sdtest::addressText(md->connectionAddress));
                     },
                     "Unknown addrType"});
    return cases;
}

TEST(SdpParser, MediaLineTable)
{
    for (const LineCase& c : lineCases()) {
        SCOPED_TRACE(c.title);
        std::string output;
        bool ok = false;
        SdPtr sd(parseCaptured(std::string(kHead) + "m=audio 5000 RTP/AVP 0 96\r\n" + c.lines,
                               &output, &ok));
        EXPECT_TRUE(ok);
        const MediaDescription* md = section(sd.get(), 0);
        ASSERT_TRUE(md);
        c.check(md);
        if (*c.message) {
            EXPECT_NE(std::string::npos, output.find(c.message)) << output;
        } else {
            EXPECT_EQ("", output);
        }
    }
}

TEST(SdpParser, OtherProtocolsAttributes)
{
    std::string output;
    SdPtr sd(parseCaptured(std::string(kHead) +
                               "m=application 5070 TCP/BFCP *\r\n"
                               "a=floorctrl:c-only s-only\r\na=confid:77\r\na=userid:3\r\n"
                               "a=floorid:2 mstrm:9\r\n"
                               "m=message 5060 sip null\r\n"
                               "a=accept-types:text/plain image/gif other/x\r\n"
                               "m=applicationsharing 3389 TCP/RTP/AVP 127\r\n"
                               "a=x-applicationsharing-role:viewer\r\n"
                               "a=x-applicationsharing-session-id:0123456789abcdefXYZ\r\n"
                               "a=candidate:1 1 TCP-ACT 5 192.0.2.1 3389 typ host\r\n"
                               "a=candidate:2 1 UDP 5 192.0.2.1 3389 typ host\r\n"
                               "m=application 9 DTLS/SCTP 5000 5001\r\n"
                               "a=sctpmap:5000 webrtc-datachannel 256\r\n"
                               "a=sctpmap:6000 webrtc-datachannel 256\r\n"
                               "m=message 1 sip null\r\n"
                               "a=accept-types:other/x\r\n",
                           &output));
    const MediaDescription* bfcp = section(sd.get(), 0);
    ASSERT_TRUE(bfcp);
    EXPECT_EQ(0x03u, bfcp->bfcp.floorctrl);
    EXPECT_EQ(77u, bfcp->bfcp.confid);
    EXPECT_EQ(3, bfcp->bfcp.userid);
    EXPECT_EQ(2, bfcp->bfcp.floorid);
    EXPECT_EQ(9, bfcp->bfcp.mstrm);
    EXPECT_EQ(0x05u, section(sd.get(), 1)->message.acceptTypes);
    const MediaDescription* sharing = section(sd.get(), 2);
    EXPECT_EQ(2u, sharing->applicationSharing.role);
    EXPECT_STREQ("0123456789abcde", sharing->applicationSharing.sharingSessionId);
    ASSERT_EQ(1u, sharing->numRtpCandidates);
    EXPECT_EQ(IceCandidate::TRANSPORT_TCP_ACTIVE, sharing->rtpCandidates[0].transport);
    const MediaDescription* sctp = section(sd.get(), 3);
    ASSERT_EQ(2, sctp->sctp.numSctpMaps);
    EXPECT_STREQ("webrtc-datachannel", sctp->sctp.sctpMaps[0].application);
    EXPECT_EQ(256u, sctp->sctp.sctpMaps[0].streams);
    // The sctpmap of an unknown port and the accept-types without a known type are refused.
    EXPECT_EQ("Bad media level attribute 'sctpmap:6000 webrtc-datachannel 256'\n"
              "could not parse accept-types line\n"
              "Bad media level attribute 'accept-types:other/x'\n",
              output);
}

} // namespace
