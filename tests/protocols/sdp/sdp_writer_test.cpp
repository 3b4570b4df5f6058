#include "protocols/sdp/sdp_writer.h"
#include "tests/protocols/sdp/sdp_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using sdtest::address;

struct SdFree
{
    void operator()(SessionDescription* sd) const { SessionDescription::free(sd); }
};
using SdPtr = std::unique_ptr<SessionDescription, SdFree>;

MediaDescription* rtpSection(MediaDescription::MEDIA_DESCRIPTION_TYPE type, uint16_t port,
                             const char* ip)
{
    MediaDescription* md = MediaDescription::allocate();
    md->type = type;
    md->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    md->port = port;
    md->connectionAddress = address(ip);
    md->rtp.rtcpPort = uint16_t(port + 1);
    md->rtp.send = 1;
    md->rtp.receive = 1;
    return md;
}

MediaDescription* audio(uint16_t port = 5000, const char* ip = "192.0.2.1")
{
    return rtpSection(MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO, port, ip);
}

SessionDescription* session(std::initializer_list<MediaDescription*> sections)
{
    SessionDescription* sd = SessionDescription::allocate();
    sd->originAddress = address("192.0.2.1");
    for (MediaDescription* md : sections) {
        sd->addMediaDescription(md);
    }
    return sd;
}

void setFingerprint(MediaDescription* md, uint8_t seed)
{
    md->fingerprintHash = MediaDescription::FINGERPRINT_HASH_SHA256;
    for (unsigned i = 0; i < MediaDescription::FINGERPRINT_LENGTH; ++i) {
        md->fingerprint[i] = uint8_t(seed + i);
    }
}

TEST(SdpWriter, OneAudioSectionLineByLine)
{
    MediaDescription* md = audio();
    md->rtp.rtcpMux = 1;
    md->rtp.rtcpPort = 5000;
    md->addMediaCodec(sdtest::codec(0, nullptr, MediaCodec::FEEDBACK_NACK));
    md->addMediaCodec(sdtest::codec(101, "telephone-event", MediaCodec::FEEDBACK_NACK));
    SdPtr sd(session({md}));
    const std::vector<std::string> expected = {
        "v=0",
        "o=- 0 0 IN IP4 192.0.2.1",
        "s= ",
        "c=IN IP4 192.0.2.1",
        "t=0 0",
        "m=audio 5000 RTP/AVP 0 101",
        "a=rtcp-mux",
        "a=sendrecv",
        "a=rtcp-fb:* nack",
        "a=rtpmap:0 PCMU/8000",
        "a=rtpmap:101 telephone-event/8000",
        "a=fmtp:101 0-15",
    };
    std::string text = sdptest::write(sd.get());
    EXPECT_EQ(expected, sdptest::lines(text));
    EXPECT_EQ("\r\n", text.substr(text.size() - 2));

    // The array form: same text; a short array keeps the whole length as the result.
    char array[4096];
    EXPECT_EQ(text.size(), Sdp::writeSdp(array, sizeof array, sd.get()));
    EXPECT_EQ(text, array);
    char small[16];
    EXPECT_EQ(text.size(), Sdp::writeSdp(small, sizeof small, sd.get()));
    EXPECT_EQ(text.substr(0, 15), small);
}

struct WriterCase
{
    const char* title;
    std::function<SessionDescription*()> build;
    Sdp::SessionDescriptionWriterParams params;
    std::vector<std::string> inOrder; // lines that appear in this order
    std::vector<std::string> absent;  // lines that do not appear
};

Sdp::SessionDescriptionWriterParams withParams(uint8_t escape, uint8_t reduced, uint8_t omitGen,
                                               uint8_t ice, uint8_t dtls)
{
    return Sdp::SessionDescriptionWriterParams{escape, reduced, omitGen, ice, dtls};
}

const Sdp::SessionDescriptionWriterParams kDefault = withParams(0, 0, 0, 1, 1);

std::vector<WriterCase> writerCases()
{
    std::vector<WriterCase> cases;
    cases.push_back({"different addresses: a c= line per section, none at session level",
                     [] {
                         return session({audio(5000, "192.0.2.1"), audio(6000, "192.0.2.2")});
                     },
                     kDefault,
                     {"t=0 0", "m=audio 5000 RTP/AVP", "c=IN IP4 192.0.2.1", "m=audio 6000 RTP/AVP",
                      "c=IN IP4 192.0.2.2"},
                     {"c=IN IP4 192.0.2.1\r\nt=0 0"}});
    cases.push_back(
        {"second section disabled: the address is shared",
         [] {
             return session({audio(5000, "192.0.2.1"), audio(0, "192.0.2.2")});
         },
         kDefault,
         {"s= ", "c=IN IP4 192.0.2.1", "t=0 0", "m=audio 5000 RTP/AVP", "m=audio 0 RTP/AVP"},
         {"c=IN IP4 192.0.2.2"}});
    cases.push_back({"equal ICE credentials go to the session level once",
                     [] {
                         MediaDescription* a = audio();
                         MediaDescription* b = audio(6000);
                         for (MediaDescription* md : {a, b}) {
                             std::strcpy(md->iceUfrag, "uf");
                             std::strcpy(md->icePwd, "secretpassword");
                         }
                         return session({a, b});
                     },
                     kDefault,
                     {"t=0 0", "a=ice-ufrag:uf", "a=ice-pwd:secretpassword", "m=audio 5000 RTP/AVP",
                      "m=audio 6000 RTP/AVP"},
                     {}});
    cases.push_back({"one empty password: passwords per section",
                     [] {
                         MediaDescription* a = audio();
                         MediaDescription* b = audio(6000);
                         for (MediaDescription* md : {a, b}) {
                             std::strcpy(md->iceUfrag, "uf");
                         }
                         std::strcpy(a->icePwd, "secretpassword");
                         return session({a, b});
                     },
                     kDefault,
                     {"a=ice-ufrag:uf", "m=audio 5000 RTP/AVP", "a=ice-pwd:secretpassword",
                      "m=audio 6000 RTP/AVP"},
                     {}});
    cases.push_back({"without session-level ICE the credentials stay in each section",
                     [] {
                         MediaDescription* a = audio();
                         std::strcpy(a->iceUfrag, "uf");
                         std::strcpy(a->icePwd, "pw");
                         return session({a});
                     },
                     withParams(0, 0, 0, 0, 1),
                     {"m=audio 5000 RTP/AVP", "a=ice-ufrag:uf", "a=ice-pwd:pw"},
                     {}});
    cases.push_back({"shared setup and fingerprint go to the session level",
                     [] {
                         MediaDescription* a = audio();
                         MediaDescription* b = audio(6000);
                         for (MediaDescription* md : {a, b}) {
                             md->setup = MediaDescription::SETUP_ACTPASS;
                             setFingerprint(md, 0xA0);
                         }
                         return session({a, b});
                     },
                     kDefault,
                     {"t=0 0", "a=setup:actpass",
                      "a=fingerprint:sha-256 A0:A1:A2:A3:A4:A5:A6:A7:A8:A9:AA:AB:AC:AD:AE:AF:B0:B1:"
                      "B2:B3:B4:B5:B6:B7:B8:B9:BA:BB:BC:BD:BE:BF",
                      "m=audio 5000 RTP/AVP", "a=sendrecv", "m=audio 6000 RTP/AVP", "a=sendrecv"},
                     {}});
    cases.push_back({"different fingerprints and roles stay in the sections",
                     [] {
                         MediaDescription* a = audio();
                         MediaDescription* b = audio(6000);
                         a->setup = MediaDescription::SETUP_ACTIVE;
                         b->setup = MediaDescription::SETUP_PASSIVE;
                         setFingerprint(a, 1);
                         setFingerprint(b, 2);
                         return session({a, b});
                     },
                     kDefault,
                     {"m=audio 5000 RTP/AVP", "a=setup:active", "a=fingerprint:sha-256 01:02",
                      "m=audio 6000 RTP/AVP", "a=setup:passive", "a=fingerprint:sha-256 02:03"},
                     {}});
    cases.push_back(
        {"an RTCP candidate follows its RTP twin; one without a twin comes after all",
         [] {
             MediaDescription* a = audio();
             a->rtpCandidates[0] =
                 sdtest::candidate("1", IceCandidate::CANDIDATE_TYPE_HOST, "192.0.2.1", 5000, 100);
             a->rtpCandidates[1] = sdtest::candidate(
                 "2", IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE, "198.51.100.1", 7000, 50);
             a->rtpCandidates[1].relatedAddress = address("192.0.2.1");
             a->rtpCandidates[1].relatedPort = 5000;
             a->numRtpCandidates = 2;
             a->rtcpCandidates[0] =
                 sdtest::candidate("9", IceCandidate::CANDIDATE_TYPE_RELAYED, "203.0.113.9", 9, 1);
             a->rtcpCandidates[1] =
                 sdtest::candidate("1", IceCandidate::CANDIDATE_TYPE_HOST, "192.0.2.1", 5001, 99);
             a->rtcpCandidates[1].hasGeneration = 0;
             a->numRtcpCandidates = 2;
             return session({a});
         },
         kDefault,
         {"a=candidate:1 1 UDP 100 192.0.2.1 5000 typ host generation 0 ",
          "a=candidate:1 2 UDP 99 192.0.2.1 5001 typ host ",
          "a=candidate:2 1 UDP 50 198.51.100.1 7000 typ srflx raddr 192.0.2.1 rport 5000 "
          "generation 0 ",
          "a=candidate:9 2 UDP 1 203.0.113.9 9 typ relay generation 0 "},
         {}});
    cases.push_back({"disabled section: rtpmap of dynamic payload types only",
                     [] {
                         MediaDescription* v = rtpSection(
                             MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO, 0, "192.0.2.1");
                         v->addMediaCodec(sdtest::codec(0, nullptr, MediaCodec::FEEDBACK_NACK));
                         v->addMediaCodec(sdtest::codec(96, "H264", MediaCodec::FEEDBACK_NACK));
                         setFingerprint(v, 0);
                         std::strcpy(v->label, "cam");
                         std::strcpy(v->mid, "v");
                         v->rtp.tias = 1000;
                         SessionDescription* sd = session({v});
                         return sd;
                     },
                     withParams(0, 0, 0, 1, 0),
                     {"m=video 0 RTP/AVP 0 96", "a=rtpmap:96 H264/90000",
                      "a=fingerprint:sha-256 00:01", "a=label:cam", "a=mid:v"},
                     {"a=rtpmap:0 PCMU/8000", "a=sendrecv", "b=TIAS:1000", "a=rtcp-fb:* nack"}});
    cases.push_back({"session bandwidth in kilobits of 1024",
                     [] {
                         SessionDescription* sd = session({audio()});
                         sd->bandwidth = 2048000;
                         return sd;
                     },
                     kDefault,
                     {"c=IN IP4 192.0.2.1", "b=CT:2000", "t=0 0"},
                     {}});
    cases.push_back(
        {"header extensions with and without a direction",
         [] {
             MediaDescription* a = audio();
             MediaDescription::HeaderExtensionLine& h = a->rtp.headerExtensions[0];
             h.id = 1;
             h.hasDirection = 1;
             h.send = 1;
             h.receive = 1;
             h.type = MediaDescription::HeaderExtensionLine::HEADER_EXTENSION_TYPE_AUDIO_LEVEL;
             a->rtp.headerExtensions[1].id = 2;
             a->rtp.headerExtensions[1].type =
                 MediaDescription::HeaderExtensionLine::HEADER_EXTENSION_TYPE_MULTIPLEX_ID;
             a->rtp.headerExtensions[2].id = 3; // type none: not written
             a->rtp.numHeaderExtensions = 3;
             return session({a});
         },
         kDefault,
         {"a=extmap:1/sendrecv urn:ietf:params:rtp-hdrext:ssrc-audio-level",
          "a=extmap:2 X-multiplexId"},
         {"a=extmap:3"}});
    cases.push_back({"bundle: msid-semantic with the stream ids, group line with the mids",
                     [] {
                         MediaDescription* a = audio();
                         std::strcpy(a->mid, "0");
                         a->rtp.ssrcs[0].ssrc = 11;
                         std::strcpy(a->rtp.ssrcs[0].msid, "s1");
                         std::strcpy(a->rtp.ssrcs[0].msidAppData, "t1");
                         a->rtp.ssrcs[1].ssrc = 12;
                         std::strcpy(a->rtp.ssrcs[1].msid, "s1");
                         a->rtp.numSsrcs = 2;
                         MediaDescription* d = MediaDescription::allocate();
                         d->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION;
                         d->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP);
                         d->port = 5000;
                         std::strcpy(d->mid, "data");
                         MediaDescription* noMid = audio(0);
                         SessionDescription* sd = session({a, d, noMid});
                         sd->bundle = 1;
                         return sd;
                     },
                     kDefault,
                     {"t=0 0", "a=msid-semantic: WMS s1 data", "a=group:BUNDLE 0 data",
                      "m=audio 5000", "a=ssrc:11 msid:s1 t1", "a=ssrc:11 mslabel:s1",
                      "a=ssrc:12 msid:s1", "a=ssrc:12 mslabel:s1"},
                     {}});
    cases.push_back({"device capabilities, ICE lite and options",
                     [] {
                         SessionDescription* sd = session({audio()});
                         sd->deviceCaps = SessionDescription::DEVICE_CAPS_AUDIO_SEND |
                                          SessionDescription::DEVICE_CAPS_AUDIO_RECEIVE |
                                          SessionDescription::DEVICE_CAPS_VIDEO_RECEIVE;
                         sd->iceLite = 1;
                         sd->googleIce = 1;
                         return sd;
                     },
                     kDefault,
                     {"t=0 0", "a=x-devicecaps:audio:send,recv;video:recv", "a=ice-lite",
                      "a=ice-options:google-ice", "m=audio"},
                     {}});
    cases.push_back(
        {"BFCP over TCP with TLS",
         [] {
             MediaDescription* b = MediaDescription::allocate();
             b->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION;
             b->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_BFCP);
             b->port = 5070;
             b->connectionAddress = address("192.0.2.1");
             b->secure = 1;
             b->bfcp.tcp = 1;
             b->setup = MediaDescription::SETUP_ACTIVE;
             b->connection = MediaDescription::CONNECTION_NEW;
             b->bfcp.floorctrl = 0x01 | 0x04;
             b->bfcp.confid = 4321;
             b->bfcp.userid = 12;
             b->bfcp.floorid = 2;
             b->bfcp.mstrm = 3;
             return session({b});
         },
         kDefault,
         {"c=IN IP4 192.0.2.1", "m=application 5070 TCP/TLS/BFCP *", "c=IN IP4 192.0.2.1",
          "a=setup:active", "a=connection:new", "a=floorctrl:c-only c-s", "a=confid:4321",
          "a=userid:12", "a=floorid:2 mstrm:3"},
         {}});
    cases.push_back({"message section with accept-types",
                     [] {
                         MediaDescription* m = MediaDescription::allocate();
                         m->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_MESSAGE;
                         m->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_MESSAGE);
                         m->port = 5060;
                         m->message.acceptTypes = 0x01 | 0x10;
                         return session({m});
                     },
                     kDefault,
                     {"m=message 5060 sip null", "a=accept-types:text/plain text/html"},
                     {}});
    cases.push_back(
        {"application sharing",
         [] {
             MediaDescription* s = MediaDescription::allocate();
             s->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATIONSHARING;
             s->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_APPLICATIONSHARING);
             s->port = 3389;
             s->secure = 1;
             s->encryption = MediaDescription::ENCRYPTION_REQUIRED;
             s->applicationSharing.role = 1;
             s->applicationSharing.mediaType = 1;
             std::strcpy(s->applicationSharing.sharingSessionId, "abc");
             s->setup = MediaDescription::SETUP_PASSIVE;
             s->connection = MediaDescription::CONNECTION_EXISTING;
             std::strcpy(s->iceUfrag, "u");
             std::strcpy(s->icePwd, "p");
             return session({s});
         },
         withParams(0, 0, 0, 0, 1),
         {"m=applicationsharing 3389 TCP/RTP/SAVP 127", "a=ice-ufrag:u", "a=ice-pwd:p",
          "a=encryption:required", "a=x-applicationsharing-role:sharer",
          "a=x-applicationsharing-media-type:rdp", "a=x-applicationsharing-session-id:abc",
          "a=x-capabilities:request-control=\"sendrecv\"", "a=setup:passive",
          "a=connection:existing", "a=rtcp:3389", "a=rtpmap:127 x-data/90000"},
         {}});
    cases.push_back({"DTLS/SCTP section",
                     [] {
                         MediaDescription* d = MediaDescription::allocate();
                         d->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION;
                         d->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP);
                         d->port = 9;
                         d->udpTls = 1;
                         d->setup = MediaDescription::SETUP_ACTPASS;
                         d->sctp.sctpMaps[0].port = 5000;
                         std::strcpy(d->sctp.sctpMaps[0].application, "webrtc-datachannel");
                         d->sctp.sctpMaps[0].streams = 1024;
                         d->sctp.numSctpMaps = 1;
                         std::strcpy(d->mid, "data");
                         return session({d});
                     },
                     kDefault,
                     {"m=application 9 DTLS/SCTP 5000", "a=setup:actpass",
                      "a=sctpmap:5000 webrtc-datachannel 1024", "a=mid:data"},
                     {}});
    cases.push_back(
        {"crypto lines, direction, content, ranges and per-codec feedback",
         [] {
             MediaDescription* v =
                 rtpSection(MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO, 7000, "192.0.2.1");
             v->secure = 1;
             v->rtp.avpf = 1;
             v->rtp.send = 0;
             v->rtp.rtcpPort = 7005;
             v->rtp.tias = 1500000;
             v->rtp.contentFlags =
                 MediaDescription::CONTENT_MAIN | MediaDescription::CONTENT_SLIDES;
             v->rtp.ssrcRangeFirst = 100;
             v->rtp.ssrcRangeLast = 199;
             std::strcpy(v->rtp.sourceId, "src-1");
             v->cryptoscaleType = MediaDescription::SSRTP_CRYPTOSCALE_TYPE_SERVER;
             MediaDescription::initCryptoLine(&v->cryptoscaleLine);
             v->cryptoscaleLine.tag = 9;
             v->cryptoscaleLine.suite = MediaDescription::SRTP_CRYPTO_SUITE_F8_128_HMAC_SHA1_80;
             MediaDescription::initCryptoLine(&v->cryptoLines[0]);
             v->cryptoLines[0].tag = 1;
             v->cryptoLines[0].suite = MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80;
             v->cryptoLines[0].unencryptedSrtcp = 1;
             MediaDescription::initCryptoLine(&v->cryptoLines[1]); // suite none: skipped
             v->numCryptoLines = 2;
             MediaCodec* h264 =
                 sdtest::codec(96, "H264",
                               MediaCodec::FEEDBACK_NACK | MediaCodec::FEEDBACK_NACK_PLI |
                                   MediaCodec::FEEDBACK_X_MESSAGE_SRC);
             h264->xCaps[0] = {1, 1280, 720, 30.0f};
             h264->xCaps[1] = {2, 640, 360, 15.5f};
             h264->numXCaps = 2;
             v->addMediaCodec(h264);
             v->addMediaCodec(sdtest::codec(
                 97, "VP8", MediaCodec::FEEDBACK_NACK | MediaCodec::FEEDBACK_X_MESSAGE_DSH));
             return session({v});
         },
         kDefault,
         {"m=video 7000 RTP/SAVPF 96 97", "b=TIAS:1500000",
          "a=cryptoscale:9 server F8_128_HMAC_SHA1_80 "
          "inline:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA|2^48",
          "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA|2^48 "
          "UNENCRYPTED_SRTCP",
          "a=rtcp:7005", "a=content:slides,main", "a=recvonly", "a=rtcp-fb:* nack",
          "a=rtcp-fb:* x-message app send:dsh recv:dsh",
          "a=rtcp-fb:* x-message app send:src recv:src", "a=x-ssrc-range:100-199",
          "a=x-sourceid:src-1", "a=rtpmap:96 H264/90000",
          "a=x-caps:96 1:1280:720:30.0:2000000:1;2:640:360:15.5:2000000:1", "a=rtcp-fb:96 nack pli",
          "a=rtpmap:97 VP8/90000"},
         {"a=rtcp-fb:97 nack"}});
    cases.push_back(
        {"reduced form: lower-case transports, no RTCP candidates, lifetimes or wildcards",
         [] {
             MediaDescription* a = audio();
             a->rtpCandidates[0] =
                 sdtest::candidate("1", IceCandidate::CANDIDATE_TYPE_HOST, "192.0.2.1", 5000, 100);
             a->numRtpCandidates = 1;
             a->rtcpCandidates[0] =
                 sdtest::candidate("1", IceCandidate::CANDIDATE_TYPE_HOST, "192.0.2.1", 5001, 99);
             a->numRtcpCandidates = 1;
             MediaDescription::initCryptoLine(&a->cryptoLines[0]);
             a->cryptoLines[0].tag = 1;
             a->cryptoLines[0].suite = MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32;
             a->numCryptoLines = 1;
             a->addMediaCodec(sdtest::codec(0, nullptr, MediaCodec::FEEDBACK_NACK));
             return session({a});
         },
         withParams(0, 1, 1, 1, 1),
         {"a=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
          "a=candidate:1 1 udp 100 192.0.2.1 5000 typ host ", "a=rtpmap:0 PCMU/8000",
          "a=rtcp-fb:0 nack"},
         {"a=rtcp-fb:* nack", "a=candidate:1 2 udp 99 192.0.2.1 5001 typ host "}});
    cases.push_back(
        {"peer text cannot start a line of its own",
         [] {
             MediaDescription* a = audio();
             std::strcpy(a->mid, "m1\r\na=injected");
             std::strcpy(a->label, "l\nx");
             a->rtp.ssrcs[0].ssrc = 5;
             std::strcpy(a->rtp.ssrcs[0].cname, "c\rd");
             a->rtp.numSsrcs = 1;
             SessionDescription* sd = session({a});
             std::strcpy(sd->sessionName, "talk\r\nk=clear:x");
             std::strcpy(sd->username, "u\n");
             return sd;
         },
         kDefault,
         {"o=u 0 0 IN IP4 192.0.2.1", "s=talk", "a=ssrc:5 cname:c", "a=label:l", "a=mid:m1"},
         {"a=injected", "k=clear:x"}});
    return cases;
}

TEST(SdpWriter, EdgeCaseTable)
{
    for (const WriterCase& c : writerCases()) {
        SCOPED_TRACE(c.title);
        SdPtr sd(c.build());
        std::string text = sdptest::write(sd.get(), c.params);
        std::vector<std::string> all = sdptest::lines(text);
        auto at = all.begin();
        for (const std::string& wanted : c.inOrder) {
            // A wanted line matches a written line that starts with it.
            at = std::find_if(at, all.end(),
                              [&](const std::string& line) { return line.rfind(wanted, 0) == 0; });
            ASSERT_NE(all.end(), at) << "missing or out of order: " << wanted << "\n" << text;
            ++at;
        }
        for (const std::string& unwanted : c.absent) {
            EXPECT_EQ(std::string::npos, text.find(unwanted + "\r\n")) << unwanted << "\n" << text;
        }
    }
}

TEST(SdpWriter, EscapedLineEnds)
{
    SdPtr sd(session({audio()}));
    std::string plain = sdptest::write(sd.get());
    std::string escaped = sdptest::write(sd.get(), withParams(1, 0, 0, 1, 1));
    EXPECT_EQ(std::string::npos, escaped.find('\r'));
    EXPECT_EQ(std::string::npos, escaped.find('\n'));
    std::string expected;
    for (const std::string& line : sdptest::lines(plain)) {
        expected += line + "\\r\\n";
    }
    EXPECT_EQ(expected, escaped);
}

} // namespace
