#include "protocols/jingle/jingle_session_description.h"

#include "tests/common/session_description/session_description_fixture.h"
#include "tests/protocols/jingle/jingle_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using jingletest::write;
using sdtest::dump;

namespace {

MediaDescription* nthMedia(SessionDescription* sd, int n)
{
    const MediaDescription* md = sd->getFirstMediaDescription();
    while (n-- > 0) {
        md = SessionDescription::getNext(md);
    }
    return const_cast<MediaDescription*>(md);
}

struct RemoveAllCodecs : ModifyingMediaCodecVisitor
{
    bool visit(MediaCodec*) override { return true; }
};

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

const char kNack[] = "<rtcp-fb xmlns=\"urn:xmpp:jingle:apps:rtp:rtcp-fb:0\" type=\"nack\"/>";
const char kPli[] =
    "<rtcp-fb xmlns=\"urn:xmpp:jingle:apps:rtp:rtcp-fb:0\" type=\"nack\" subtype=\"pli\"/>";

} // namespace

TEST(JingleWriter, ExactFragmentOfASmallAudioContent)
{
    SessionDescription* sd = SessionDescription::allocate();
    EXPECT_EQ("", write(sd));

    MediaDescription* md = MediaDescription::allocate();
    md->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO;
    md->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    md->connectionAddress = sdtest::address("192.0.2.1");
    md->port = 5004;
    md->rtp.rtcpPort = 5005;
    std::strcpy(md->label, "a");
    md->addMediaCodec(MediaCodec::allocate(0));
    md->addMediaCodec(sdtest::codec(101, "telephone-event"));
    md->addMediaCodec(MediaCodec::allocate(96)); // kind unknown: not written
    MediaDescription::initCryptoLine(&md->cryptoLines[0]);
    md->cryptoLines[0].tag = 1;
    md->cryptoLines[0].suite = MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80;
    md->numCryptoLines = 1;
    sd->addMediaDescription(md);

    EXPECT_EQ("<content name='a' senders='both'>"
              "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'>"
              "<payload-type id='0' name='PCMU' clockrate='8000'/>"
              "<payload-type id='101' name='telephone-event' clockrate='8000'>"
              "<parameter value='0-15'/></payload-type>"
              "<encryption><crypto tag=\"1\" crypto-suite=\"AES_CM_128_HMAC_SHA1_80\" "
              "key-params=\"inline:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\" /></encryption>"
              "</description>"
              "<transport xmlns='urn:xmpp:jingle:transports:raw-udp:1'>"
              "<candidate component='1' generation='0' id='dummy' ip='192.0.2.1' port='5004'/>"
              "<candidate component='2' generation='0' id='dummy' ip='192.0.2.1' port='5005'/>"
              "</transport></content>",
              write(sd));
    SessionDescription::free(sd);
}

TEST(JingleWriter, FeedbackCommonToAllCodecsGoesToTheDescription)
{
    SessionDescription* sd = SessionDescription::allocate();
    MediaDescription* md = MediaDescription::allocate();
    md->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO;
    md->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    uint32_t both = MediaCodec::FEEDBACK_NACK | MediaCodec::FEEDBACK_NACK_PLI;
    md->addMediaCodec(sdtest::codec(96, "VP8", both));
    md->addMediaCodec(sdtest::codec(97, "VP9", both));
    sd->addMediaDescription(md);

    std::string twoCodecs = write(sd);
    EXPECT_EQ(1u, occurrences(twoCodecs, kNack));
    EXPECT_EQ(1u, occurrences(twoCodecs, kPli));
    EXPECT_NE(std::string::npos, twoCodecs.find("media='video'>" + std::string(kNack) + kPli));
    EXPECT_NE(std::string::npos, twoCodecs.find("name='VP8' clockrate='90000'/>"));

    // A third codec with PLI only: NACK becomes codec-specific, PLI stays common.
    md->addMediaCodec(sdtest::codec(98, "H264", MediaCodec::FEEDBACK_NACK_PLI));
    std::string threeCodecs = write(sd);
    EXPECT_EQ(2u, occurrences(threeCodecs, kNack));
    EXPECT_EQ(1u, occurrences(threeCodecs, kPli));
    EXPECT_NE(std::string::npos, threeCodecs.find("name='VP8' clockrate='90000'>" +
                                                  std::string(kNack) + "</payload-type>"));
    SessionDescription::free(sd);
}

TEST(JingleWriter, TransportsCandidatesAndSpecialContents)
{
    SessionDescription* sd = sdtest::sample();
    MediaDescription* audio = nthMedia(sd, 0);
    audio->rtpCandidates[0].transport = IceCandidate::TRANSPORT_TCP_PASSIVE;
    audio->rtpCandidates[1].hasGeneration = 0;
    std::string text = write(sd);
    EXPECT_EQ(std::string::npos, text.find("foundation='1' id='dummy' ip='192.0.2.10' "
                                           "port='40000'"));
    EXPECT_NE(std::string::npos,
              text.find("<candidate component='1' generation='0' foundation='2' id='dummy' "
                        "ip='198.51.100.7' port='51000' priority='1694498815' protocol='udp' "
                        "type='srflx' rel-addr='192.0.2.10' rel-port='40000' "
                        "max-bandwidth='5000' />"));
    EXPECT_NE(std::string::npos, text.find("ip='2001:db8::5' port='3478'"));
    // The fingerprint goes into both transports of a content with ICE candidates.
    EXPECT_EQ(2u, occurrences(text, "<fingerprint xmlns='urn:xmpp:tmp:jingle:apps:dtls:0' "
                                    "hash='sha-256' setup='actpass'>F0:EB:E6:"));
    EXPECT_NE(std::string::npos,
              text.find("<crypto tag=\"2\" crypto-suite=\"AES_CM_128_HMAC_SHA1_32\" "
                        "key-params=\"inline:BAsSGSAnLjU8Q0pRWF9mbXR7gomQl56lrLO6wcjP|2^31\" "
                        "session-params=\"UNENCRYPTED_SRTCP UNAUTHENTICATED_SRTP\" />"));
    EXPECT_NE(std::string::npos, text.find("<encryption required=\"1\">"));
    EXPECT_NE(std::string::npos, text.find("<headerExtensions><extension value=\"1\" "
                                           "type=\"urn:ietf:params:rtp-hdrext:ssrc-audio-level\" >"
                                           "<direction send=\"1\"  /></extension>"));
    EXPECT_NE(std::string::npos, text.find("<ssrc id=\"4294967295\"><cname>bob</cname></ssrc>"));
    EXPECT_NE(std::string::npos, text.find("senders='responder'"));
    EXPECT_NE(std::string::npos, text.find("<bundle>a=group:BUNDLE</bundle>"));

    // A direction with neither send nor receive keeps both slots empty.
    audio->rtp.headerExtensions[0].send = 0;
    EXPECT_NE(std::string::npos, write(sd).find("<direction   /></extension>"));

    // DTLS-SCTP: its own description and a raw-UDP transport with component 1 only;
    // another media type: an empty content and a line on standard output.
    MediaDescription* sctp = MediaDescription::allocate();
    sctp->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION;
    sctp->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP);
    sctp->connectionAddress = sdtest::address("192.0.2.20");
    sctp->port = 5000;
    sd->addMediaDescription(sctp);
    MediaDescription* slides = MediaDescription::allocate();
    slides->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_SLIDES;
    slides->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    std::strcpy(slides->mid, "s");
    sd->addMediaDescription(slides);
    testing::internal::CaptureStdout();
    text = write(sd);
    EXPECT_EQ("Unhandled media type 3\n", testing::internal::GetCapturedStdout());
    EXPECT_NE(std::string::npos,
              text.find("<content><description "
                        "xmlns='urn:xmpp:jingle:apps:orvik:sctp:0' media='sctp'></description>"
                        "<transport xmlns='urn:xmpp:jingle:transports:raw-udp:1'>"
                        "<candidate component='1' generation='0' id='dummy' ip='192.0.2.20' "
                        "port='5000'/></transport></content>"));
    EXPECT_NE(std::string::npos, text.find("<content mid='s' senders='both'></content>"));
    SessionDescription::free(sd);
}

TEST(JingleWriter, FingerprintWithoutRoleIsLeftOutNotAsserted)
{
    SessionDescription* sd = sdtest::sample();
    nthMedia(sd, 0)->setup = MediaDescription::SETUP_NONE;
    testing::internal::CaptureStdout();
    std::string text = write(sd);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, text.find("<fingerprint"));
    EXPECT_NE(std::string::npos, out.find("fingerprint without setup role"));
    SessionDescription::free(sd);
}

TEST(JingleWriter, ShortArrayShowsTheFullLength)
{
    SessionDescription* sd = sdtest::sample();
    const std::string full = write(sd);
    char small[100];
    unsigned length = Xmpp::Jingle::writeSessionDescription(small, sizeof small, sd);
    EXPECT_EQ(full.size(), length);
    EXPECT_EQ(full.substr(0, 99), std::string(small));
    SessionDescription::free(sd);
}

TEST(JingleRoundTrip, WriterThenReaderGivesAnEqualDescription)
{
    typedef std::function<void(SessionDescription*)> Change;
    struct Case
    {
        const char* title;
        Change source;   // applied to the sample before writing
        Change expected; // applied to a clone of the changed source: the documented difference
    };
    const Change none = [](SessionDescription*) {};
    const Case cases[] = {
        {"every field as written", none, none},
        {"PLI alone reads back with generic NACK",
         [](SessionDescription* sd) {
             for (const MediaCodec* c = nthMedia(sd, 0)->getFirstMediaCodec(); c; c = c->next) {
                 const_cast<MediaCodec*>(c)->feedback = 0;
             }
             const_cast<MediaCodec*>(nthMedia(sd, 0)->getFirstMediaCodec())->feedback =
                 MediaCodec::FEEDBACK_NACK_PLI;
         },
         [](SessionDescription* sd) {
             const_cast<MediaCodec*>(nthMedia(sd, 0)->getFirstMediaCodec())->feedback |=
                 MediaCodec::FEEDBACK_NACK;
         }},
        {"x-message feedback has no Jingle form",
         [](SessionDescription* sd) {
             const_cast<MediaCodec*>(nthMedia(sd, 1)->getFirstMediaCodec())->feedback |=
                 MediaCodec::FEEDBACK_X_MESSAGE_DSH;
         },
         [](SessionDescription* sd) {
             const_cast<MediaCodec*>(nthMedia(sd, 1)->getFirstMediaCodec())->feedback &=
                 ~MediaCodec::FEEDBACK_X_MESSAGE_DSH;
         }},
        {"TCP candidate reads as UDP",
         [](SessionDescription* sd) {
             nthMedia(sd, 0)->rtpCandidates[1].transport = IceCandidate::TRANSPORT_TCP;
         },
         [](SessionDescription* sd) {
             nthMedia(sd, 0)->rtpCandidates[1].transport = IceCandidate::TRANSPORT_UDP;
         }},
        {"TCP active candidate is left out",
         [](SessionDescription* sd) {
             nthMedia(sd, 0)->rtcpCandidates[1].transport = IceCandidate::TRANSPORT_TCP_ACTIVE;
         },
         [](SessionDescription* sd) { nthMedia(sd, 0)->numRtcpCandidates = 1; }},
        {"candidate without generation reads generation 0",
         [](SessionDescription* sd) { nthMedia(sd, 0)->rtpCandidates[0].hasGeneration = 0; },
         [](SessionDescription* sd) { nthMedia(sd, 0)->rtpCandidates[0].hasGeneration = 1; }},
        {"opus parameters are not written and come back as defaults",
         [](SessionDescription* sd) {
             MediaCodec* opus = const_cast<MediaCodec*>(nthMedia(sd, 0)->getFirstMediaCodec());
             opus->setParameter("stereo", 6, "1", 1);
         },
         [](SessionDescription* sd) {
             MediaCodec* opus = const_cast<MediaCodec*>(nthMedia(sd, 0)->getFirstMediaCodec());
             opus->setCodec(MediaCodec::MEDIA_CODEC_CODEC_OPUS);
         }},
        {"the MKI is not written",
         [](SessionDescription* sd) {
             nthMedia(sd, 0)->cryptoLines[0].mki = 7;
             nthMedia(sd, 0)->cryptoLines[0].mkiLength = 1;
         },
         [](SessionDescription* sd) {
             nthMedia(sd, 0)->cryptoLines[0].mki = 0;
             nthMedia(sd, 0)->cryptoLines[0].mkiLength = 0;
         }},
        {"hostile texts travel escaped and come back unchanged",
         [](SessionDescription* sd) {
             MediaDescription* audio = nthMedia(sd, 0);
             std::strcpy(audio->label, "a'b\"c<d>&e");
             std::strcpy(audio->mid, "</content><x a='");
             std::strcpy(audio->iceUfrag, "u'&amp;");
             std::strcpy(audio->icePwd, "]]><!--");
             std::strcpy(audio->rtpCandidates[0].foundation, "f'\"<");
             std::strcpy(audio->rtp.ssrcs[0].cname, "<cname>&lt;</cname>");
             std::strcpy(audio->rtp.ssrcs[0].msid, "\xc3\xa9t\xc3\xa9 \t line\nfeed");
             std::strcpy(sd->contentId, "</contentId><bundle/>");
         },
         none},
        {"DTLS-SCTP content",
         [](SessionDescription* sd) {
             MediaDescription* sctp = MediaDescription::allocate();
             sctp->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION;
             sctp->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP);
             sctp->connectionAddress = sdtest::address("192.0.2.30");
             sctp->port = 5000;
             std::strcpy(sctp->label, "data");
             sd->addMediaDescription(sctp);
         },
         none},
        {"a content of another media type comes back empty",
         [](SessionDescription* sd) {
             MediaDescription* slides = nthMedia(sd, 1)->clone(false);
             slides->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_SLIDES;
             std::strcpy(slides->label, "slides");
             sd->addMediaDescription(slides);
         },
         [](SessionDescription* sd) {
             // Only the content element's own attributes travel.
             MediaDescription* slides = nthMedia(sd, 2);
             RemoveAllCodecs removeAll;
             slides->enumerateMediaCodecs(&removeAll);
             slides->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_NONE;
             ipAddressMakeInvalid(&slides->connectionAddress);
             slides->port = 0;
             slides->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
             slides->rtp.send = 0; // senders='responder'
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        SessionDescription* source = sdtest::sample();
        c.source(source);
        SessionDescription* expected = source->clone();
        c.expected(expected);

        testing::internal::CaptureStdout();
        const std::string fragment = write(source);
        bool parsed = false;
        SessionDescription* back = jingletest::readDocument(jingletest::wrap(fragment), &parsed);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(parsed) << fragment;
        EXPECT_EQ(dump(expected), dump(back)) << fragment;
        // A second trip changes nothing more.
        testing::internal::CaptureStdout();
        SessionDescription* again = jingletest::read(write(back));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(dump(back), dump(again));

        SessionDescription::free(source);
        SessionDescription::free(expected);
        SessionDescription::free(back);
        SessionDescription::free(again);
    }
}

TEST(JingleWriter, XmllintAcceptsHostileValues)
{
    if (!zvtest::haveProgram("xmllint")) {
        GTEST_SKIP() << "xmllint not installed";
    }
    SessionDescription* sd = sdtest::sample();
    MediaDescription* audio = nthMedia(sd, 0);
    // Quotes, markup, a lone surrogate half, an invalid lead byte, control characters.
    std::strcpy(audio->label, "'\"<>&\x01\x1f");
    std::strcpy(audio->mid, "\xed\xa0\x80x\xff\xfe");
    std::strcpy(audio->iceUfrag, "\x7f\x80 ok \xc3\x28");
    std::strcpy(audio->icePwd, "\xef\xbf\xbe]]>");
    std::strcpy(audio->rtp.ssrcs[0].cname, "\x0b\x0c&#1;");
    std::strcpy(audio->rtp.ssrcs[0].label, "\xf4\x90\x80\x80 beyond U+10FFFF");
    std::strcpy(audio->rtpCandidates[0].foundation, "<!--");
    std::strcpy(sd->contentId, "\x1b[31m<?pi?>");
    const std::string document = jingletest::wrap(write(sd));
    SessionDescription::free(sd);

    zvtest::TempDir dir;
    dir.write("fragment.xml", document);
    std::string command = "xmllint --noout " + dir.file("fragment.xml") + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char chunk[256];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) {
        output.append(chunk, n);
    }
    EXPECT_EQ(0, pclose(pipe)) << output << "\n" << document;
    EXPECT_EQ("", output);
}
