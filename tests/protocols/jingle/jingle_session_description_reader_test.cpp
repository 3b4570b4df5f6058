#include "protocols/jingle/jingle_session_description_reader.h"

#include "tests/common/session_description/session_description_fixture.h"
#include "tests/protocols/jingle/jingle_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const char kKey[] = "inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd"; // 30 bytes

std::string audioContent(const std::string& descriptionChildren,
                         const std::string& transports = std::string())
{
    return "<content name='audio'><description xmlns='urn:xmpp:jingle:apps:rtp:1' "
           "media='audio'>" +
           descriptionChildren + "</description>" + transports + "</content>";
}

std::string crypto(const std::string& suite, const std::string& keyParams, unsigned tag = 1)
{
    return "<crypto tag=\"" + std::to_string(tag) + "\" crypto-suite=\"" + suite +
           "\" key-params=\"" + keyParams + "\"/>";
}

std::string iceTransport(const std::string& children)
{
    return "<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='u' pwd='p'>" + children +
           "</transport>";
}

std::string hostCandidate(unsigned component, unsigned index)
{
    return "<candidate component='" + std::to_string(component) + "' foundation='" +
           std::to_string(index) + "' generation='0' ip='10.0.0." + std::to_string(index % 250) +
           "' port='" + std::to_string(1000 + index) + "' priority='" + std::to_string(index) +
           "' protocol='udp' type='host' network='1' id='x'/>";
}

const MediaDescription* firstMedia(const SessionDescription* sd)
{
    return sd ? sd->getFirstMediaDescription() : nullptr;
}

std::string repeat(const std::string& text, unsigned count)
{
    std::string out;
    for (unsigned i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

} // namespace

TEST(JingleReader, RefusesBadItemsAndKeepsTheRest)
{
    typedef std::function<void(const MediaDescription*)> Check;
    struct Case
    {
        const char* title;
        std::string fragment;
        const char* output; // expected on standard output ("" for nothing)
        Check check;
    };
    const std::string fingerprint32 = repeat("AB:", 31) + "AB";
    const Case cases[] = {
        {"a fifth crypto line is refused",
         audioContent("<encryption>" + repeat(crypto("AES_CM_128_HMAC_SHA1_80", kKey), 5) +
                      "</encryption>"),
         // The refused element's attributes are read in the encryption state, which has no
         // use for them.
         "Too many crypto lines received\nUnexpected attribute at state 12 tag\n"
         "Unexpected attribute at state 12 crypto-suite\n"
         "Unexpected attribute at state 12 key-params\n",
         [](const MediaDescription* md) {
             EXPECT_EQ(4, md->numCryptoLines);
             EXPECT_EQ(29, md->cryptoLines[3].keySalt[29]);
         }},
        {"an unknown suite is not counted",
         audioContent("<encryption>" + crypto("AES_256_CM_HMAC_SHA1_80", kKey) + "</encryption>"),
         "Unknown crypto suite AES_256_CM_HMAC_SHA1_80\n",
         [](const MediaDescription* md) { EXPECT_EQ(0, md->numCryptoLines); }},
        {"a line without a key of the suite's length is dropped, not used",
         audioContent(
             "<encryption>" +
             crypto("AES_CM_128_HMAC_SHA1_80", "inline:AAECAwQFBgcICQoLDA0ODxAREhM=|2^31|1000:4") +
             crypto("AES_CM_128_HMAC_SHA1_32", "inline:AAECAw", 2) +
             "<crypto tag='3' crypto-suite='AES_CM_128_HMAC_SHA1_32'/>" +
             crypto("AES_CM_128_HMAC_SHA1_32", kKey, 4) + "</encryption>"),
         "Bad key||salt length 20\n",
         [](const MediaDescription* md) {
             ASSERT_EQ(1, md->numCryptoLines);
             EXPECT_EQ(4u, md->cryptoLines[0].tag);
             EXPECT_EQ(29, md->cryptoLines[0].keySalt[29]);
         }},
        {"lifetime and MKI parts",
         audioContent(
             "<encryption>" + crypto("F8_128_HMAC_SHA1_80", std::string(kKey) + "|2^20|1:4") +
             crypto("AES_CM_128_HMAC_SHA1_80", std::string(kKey) + "|1:4", 2) +
             crypto("AES_CM_128_HMAC_SHA1_80", std::string(kKey) + "|2^999", 3) + "</encryption>"),
         "",
         [](const MediaDescription* md) {
             ASSERT_EQ(3, md->numCryptoLines);
             EXPECT_EQ(MediaDescription::SRTP_CRYPTO_SUITE_F8_128_HMAC_SHA1_80,
                       md->cryptoLines[0].suite);
             EXPECT_EQ(20, md->cryptoLines[0].lifetime);
             EXPECT_EQ(48, md->cryptoLines[1].lifetime);
             EXPECT_EQ(48, md->cryptoLines[2].lifetime);
             EXPECT_EQ(0u, md->cryptoLines[0].mki);
         }},
        {"id, then name, then clock rate, in whatever order they come",
         audioContent("<payload-type name='PCMA' id='96' clockrate='8000'/>"
                      "<payload-type id='96' clockrate='16000' name='speex'/>"
                      "<payload-type id='300' name='G722'/>"),
         "Bad payload type 300\n",
         [](const MediaDescription* md) {
             const MediaCodec* first = md->getFirstMediaCodec();
             EXPECT_EQ(MediaCodec::MEDIA_CODEC_CODEC_PCMA, first->codec);
             EXPECT_EQ(96, first->payloadType);
             EXPECT_EQ(8000u, first->clockRate);
             EXPECT_EQ(MediaCodec::MEDIA_CODEC_CODEC_SPEEX, first->next->codec);
             EXPECT_EQ(16000u, first->next->clockRate);
             EXPECT_EQ(MediaCodec::MEDIA_CODEC_CODEC_G722, first->next->next->codec);
             EXPECT_EQ(255, first->next->next->payloadType);
         }},
        {"description-level feedback is added to every codec",
         audioContent("<rtcp-fb type='nack' subtype='pli'/><rtcp-fb type='goog-remb'/>"
                      "<payload-type id='0' name='PCMU' clockrate='8000'>"
                      "<rtcp-fb type='ccm' subtype='fir'/><rtcp-fb type='ccm' subtype='tmmbr'/>"
                      "</payload-type><payload-type id='8' name='PCMA' clockrate='8000'/>"),
         "",
         [](const MediaDescription* md) {
             uint32_t common = MediaCodec::FEEDBACK_NACK | MediaCodec::FEEDBACK_NACK_PLI |
                               MediaCodec::FEEDBACK_GOOG_REMB;
             EXPECT_EQ(common | MediaCodec::FEEDBACK_CCM_FIR | MediaCodec::FEEDBACK_CCM_TMMBR,
                       md->getFirstMediaCodec()->feedback);
             EXPECT_EQ(common, md->getFirstMediaCodec()->next->feedback);
         }},
        {"each description's feedback goes to the codecs there when it ends",
         audioContent("<payload-type id='0' name='PCMU' clockrate='8000'/>"
                      "<rtcp-fb type='nack'/></description>"
                      "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'/>"
                      "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'>"
                      "<payload-type id='8' name='PCMA' clockrate='8000'/>"
                      "<rtcp-fb type='goog-remb'/></description>"
                      "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'>"
                      "<payload-type id='9' name='G722' clockrate='8000'/>"),
         "",
         [](const MediaDescription* md) {
             const MediaCodec* first = md->getFirstMediaCodec();
             EXPECT_EQ(MediaCodec::FEEDBACK_NACK | MediaCodec::FEEDBACK_GOOG_REMB, first->feedback);
             EXPECT_EQ(uint32_t(MediaCodec::FEEDBACK_GOOG_REMB), first->next->feedback);
             EXPECT_EQ(0u, first->next->next->feedback);
         }},
        {"unknown header extension type is ignored with its direction",
         audioContent("<headerExtensions>"
                      "<extension value='5' type='urn:example:unknown'><direction send='1'/>"
                      "</extension>"
                      "<extension value='1' type='X-multiplexId'><direction receive='1'/>"
                      "</extension>"
                      "<extension value='2' "
                      "type='http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time'>"
                      "<direction send='1'/></extension></headerExtensions>"),
         "Unexpected attribute at state 14 value\nUnexpected attribute at state 14 type\n"
         "Unexpected attribute at state 14 send\n",
         [](const MediaDescription* md) {
             ASSERT_EQ(2, md->rtp.numHeaderExtensions);
             const MediaDescription::HeaderExtensionLine& a = md->rtp.headerExtensions[0];
             const MediaDescription::HeaderExtensionLine& b = md->rtp.headerExtensions[1];
             EXPECT_EQ(1u, a.id);
             EXPECT_EQ(1, a.hasDirection);
             EXPECT_EQ(0, a.send);
             EXPECT_EQ(1, a.receive);
             EXPECT_EQ(2u, b.id);
             EXPECT_EQ(1, b.send);
             EXPECT_EQ(0, b.receive);
         }},
        {"a fifth header extension is refused",
         audioContent("<headerExtensions>" +
                      repeat("<extension value='1' type='X-multiplexId'/>", 5) +
                      "</headerExtensions>"),
         "Too many header extensions received\nUnexpected attribute at state 14 value\n"
         "Unexpected attribute at state 14 type\n",
         [](const MediaDescription* md) { EXPECT_EQ(4, md->rtp.numHeaderExtensions); }},
        {"a fifth SSRC is refused",
         audioContent(repeat("<ssrc id='7'><cname>c</cname></ssrc>", 5) + "<ssrc id='x'><cname>" +
                      std::string(40, 'n') + "</cname></ssrc>"),
         "Too many SSRCs received\nUnexpected attribute at state 5 id\n"
         "Too many SSRCs received\nUnexpected attribute at state 5 id\n",
         [](const MediaDescription* md) {
             EXPECT_EQ(4, md->rtp.numSsrcs);
             EXPECT_STREQ("c", md->rtp.ssrcs[3].cname);
         }},
        {"a long cname is cut at its capacity",
         audioContent("<ssrc id='x'><cname>" + std::string(40, 'n') +
                      "</cname><msid>a</msid>"
                      "<msid>b</msid></ssrc>"),
         "Bad SSRC id x\n",
         [](const MediaDescription* md) {
             ASSERT_EQ(1, md->rtp.numSsrcs);
             EXPECT_EQ(std::string(32, 'n'), md->rtp.ssrcs[0].cname);
             EXPECT_STREQ("ab", md->rtp.ssrcs[0].msid);
         }},
        {"forty host candidates keep thirty-two", audioContent("", iceTransport([] {
                                                                   std::string all;
                                                                   for (unsigned i = 1; i <= 40;
                                                                        ++i) {
                                                                       all += hostCandidate(1, i);
                                                                   }
                                                                   return all;
                                                               }())),
         "",
         [](const MediaDescription* md) {
             EXPECT_EQ(32u, md->numRtpCandidates);
             EXPECT_EQ(1001, md->port);
             EXPECT_EQ("10.0.0.1", sdtest::addressText(md->connectionAddress));
             EXPECT_EQ(1001, md->rtp.rtcpPort); // no RTCP candidates: RTCP goes to the media port
             EXPECT_STREQ("32", md->rtpCandidates[31].foundation);
         }},
        {"a host candidate after a full list of relays takes the last place",
         audioContent("", iceTransport([] {
                          std::string all;
                          for (unsigned i = 1; i <= 33; ++i) {
                              std::string c = hostCandidate(2, i);
                              all += c.replace(c.find("type='host'"), 11, "type='relay'");
                          }
                          return all + hostCandidate(2, 99);
                      }())),
         "",
         [](const MediaDescription* md) {
             EXPECT_EQ(32u, md->numRtcpCandidates);
             EXPECT_STREQ("99", md->rtcpCandidates[31].foundation);
             EXPECT_EQ(1099, md->rtp.rtcpPort);
         }},
        {"bad candidate fields are reported and skipped",
         audioContent("", iceTransport("<candidate component='1' ip='999.1.1.1' port='70000' "
                                       "priority='-1' type='local' protocol='sctp' "
                                       "generation='g' max-bandwidth='' foundation='" +
                                       std::string(40, 'f') +
                                       "'/>"
                                       "<candidate component='3' ip='::1' port='1'/>")),
         "Bad address 999.1.1.1\nBad port 70000\nBad candidate priority -1\nBad type local\n"
         "Bad protocol sctp\nBad generation g\nBad max bandwidth \nBad component 3\n",
         [](const MediaDescription* md) {
             ASSERT_EQ(1u, md->numRtpCandidates);
             EXPECT_EQ(std::string(32, 'f'), md->rtpCandidates[0].foundation);
             EXPECT_FALSE(ipAddressIsValid(&md->rtpCandidates[0].address));
             EXPECT_EQ(0, md->rtpCandidates[0].hasGeneration);
         }},
        {"a fingerprint of 33 pairs is refused",
         audioContent("", iceTransport("<fingerprint hash='sha-256' setup='active'>" +
                                       fingerprint32 + ":AB</fingerprint>")),
         "failed to parse jingle fingerprint\n",
         [](const MediaDescription* md) {
             EXPECT_EQ(MediaDescription::FINGERPRINT_HASH_NONE, md->fingerprintHash);
             EXPECT_EQ(MediaDescription::SETUP_ACTIVE, md->setup);
         }},
        {"a fingerprint pair of three digits is refused",
         audioContent("", iceTransport("<fingerprint hash='sha-256' setup='passive'>AB:ABC"
                                       "</fingerprint>")),
         "failed to parse jingle fingerprint\n",
         [](const MediaDescription* md) {
             EXPECT_EQ(MediaDescription::FINGERPRINT_HASH_NONE, md->fingerprintHash);
         }},
        {"a fingerprint longer than the scratch buffer is refused",
         audioContent("", "<transport xmlns='urn:xmpp:jingle:transports:raw-udp:1'>"
                          "<fingerprint hash='sha-256'>" +
                              fingerprint32 + ":" + fingerprint32 + ":" + fingerprint32 +
                              "</fingerprint></transport>"),
         "failed to parse jingle fingerprint - scratch buffer exceeded\n",
         [](const MediaDescription* md) {
             EXPECT_EQ(MediaDescription::FINGERPRINT_HASH_NONE, md->fingerprintHash);
         }},
        {"a well-formed fingerprint",
         audioContent("", iceTransport("<fingerprint hash='sha-256' setup='holdconn'>" +
                                       fingerprint32 + "</fingerprint>")),
         "",
         [](const MediaDescription* md) {
             EXPECT_EQ(MediaDescription::FINGERPRINT_HASH_SHA256, md->fingerprintHash);
             EXPECT_EQ(MediaDescription::SETUP_HOLDCONN, md->setup);
             EXPECT_EQ(0xAB, md->fingerprint[31]);
         }},
        {"transports of other namespaces and unknown elements are skipped",
         "<content name='v' senders='sideways' creator='nobody'>"
         "<transport xmlns='urn:example:transport'><candidate component='1' ip='10.1.1.1'/>"
         "</transport><description xmlns='urn:example:other' media='video'>"
         "<payload-type id='0'/></description>"
         "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='holo' feedback='0'>"
         "<unknown><payload-type id='0'/></unknown><bandwidth type='AS'>12x</bandwidth>"
         "</description></content>",
         "Unexpected attribute at state 4 senders\n"
         "Unexpected namespace for transport element urn:example:transport\n"
         "Unexpected attribute at state 4 component\nUnexpected attribute at state 4 ip\n"
         "Unexpected attribute at state 4 media\nUnexpected attribute at state 4 id\n"
         "Bad media attribute value holo\nUnexpected attribute at state 5 id\n"
         "Bad bandwidth value 12x\n",
         [](const MediaDescription* md) {
             EXPECT_EQ(MediaDescription::MEDIA_DESCRIPTION_TYPE_NONE, md->type);
             EXPECT_EQ(MediaDescription::CREATOR_NONE, md->creator);
             EXPECT_EQ(1, md->rtp.avpf);
             EXPECT_EQ(nullptr, md->getFirstMediaCodec());
             EXPECT_EQ(0, md->port);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        testing::internal::CaptureStdout();
        SessionDescription* sd = jingletest::read(c.fragment);
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.output, output);
        ASSERT_NE(nullptr, firstMedia(sd));
        c.check(firstMedia(sd));
        SessionDescription::free(sd);
    }
}

TEST(JingleReader, SessionLevelElementsAndNothing)
{
    EXPECT_EQ(nullptr, jingletest::read(""));
    EXPECT_EQ(nullptr, jingletest::read("<other><content/></other>"));

    testing::internal::CaptureStdout();
    SessionDescription* sd =
        jingletest::read("<bandwidth type='TIAS'>64000</bandwidth><contentId>main</contentId>"
                         "<bundle>ignored text</bundle><bandwidth>-5</bandwidth>");
    EXPECT_EQ("Bad bandwidth value -5\n", testing::internal::GetCapturedStdout());
    ASSERT_NE(nullptr, sd);
    EXPECT_EQ(64000u, sd->bandwidth);
    EXPECT_STREQ("main", sd->contentId);
    EXPECT_EQ(1, sd->bundle);
    EXPECT_EQ(nullptr, sd->getFirstMediaDescription());
    SessionDescription::free(sd);
}

TEST(JingleReader, AbortedPayloadStartsOverAtSessionLevel)
{
    Xmpp::Jingle::SessionDescriptionReader reader;
    Xml::XmlParser parser;
    parser.setClient(&reader);
    const std::string start = "<sessionDescription><content name='first'>"
                              "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'>"
                              "<payload-type id='0'>";
    ASSERT_TRUE(parser.parse(start.data(), start.size(), false, nullptr, nullptr));
    reader.payloadAborted();
    parser.reset();
    const std::string next = "<sessionDescription><content name='second'>"
                             "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='video'/>"
                             "</content><content name='third'/></sessionDescription>";
    ASSERT_TRUE(parser.parse(next.data(), next.size(), true, nullptr, nullptr));
    SessionDescription* sd = reader.getSessionDescription();
    ASSERT_NE(nullptr, sd);
    std::vector<std::string> labels;
    for (const MediaDescription* md = sd->getFirstMediaDescription(); md;
         md = SessionDescription::getNext(md)) {
        labels.push_back(md->label);
    }
    EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), labels);
    EXPECT_EQ(MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO,
              SessionDescription::getNext(sd->getFirstMediaDescription())->type);
    EXPECT_EQ(nullptr, reader.getSessionDescription()); // taken
    SessionDescription::free(sd);
}

TEST(JingleReader, TakingTheDescriptionMidwayIsSafe)
{
    struct Taker : Xmpp::Jingle::SessionDescriptionReader
    {
        void elementStart(const char* ns, unsigned long nsLength, const char* name,
                          unsigned long nameLength, const ElementAttribute* attributes,
                          unsigned int count) override
        {
            SessionDescriptionReader::elementStart(ns, nsLength, name, nameLength, attributes,
                                                   count);
            if (std::string(name) == "payload-type") {
                SessionDescription::free(getSessionDescription());
            }
        }
    } reader;
    Xml::XmlParser parser;
    parser.setClient(&reader);
    const std::string document = jingletest::wrap(audioContent(
        "<payload-type id='0'><parameter name='a' value='b'/></payload-type><ssrc id='1'>"
        "<cname>x</cname></ssrc>"));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(parser.parse(document.data(), document.size(), true, nullptr, nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nullptr, reader.getSessionDescription());
}

TEST(JingleReader, EveryTruncatedPrefixIsReadSafely)
{
    SessionDescription* sample = sdtest::sample();
    const std::string document = jingletest::wrap(jingletest::write(sample));
    SessionDescription::free(sample);
    testing::internal::CaptureStdout();
    size_t described = 0;
    for (size_t length = 0; length <= document.size(); length += 7) {
        bool parsed = true;
        SessionDescription* sd = jingletest::readDocument(document.substr(0, length), &parsed);
        EXPECT_EQ(length == document.size(), parsed);
        described += sd != nullptr;
        SessionDescription::free(sd);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_GT(described, 0u);
}

// XML attributes come in any order (a parser may hand them over in its own): a payload type's
// name, clock rate and channels hold whether they come before or after its id.
TEST(JingleReader, PayloadTypeAttributesInAnyOrder)
{
    const char* const orders[] = {
        "<payload-type id='98' name='opus' clockrate='48000' channels='2'/>",
        "<payload-type name='opus' clockrate='48000' channels='2' id='98'/>",
        "<payload-type clockrate='48000' channels='2' name='opus' id='98'/>",
    };
    for (const char* order : orders) {
        SCOPED_TRACE(order);
        SessionDescription* sd = jingletest::read(audioContent(order));
        const MediaDescription* md = firstMedia(sd);
        ASSERT_NE(nullptr, md);
        const MediaCodec* codec = md->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_OPUS, 48000);
        ASSERT_NE(nullptr, codec);
        EXPECT_EQ(98u, codec->payloadType);
        EXPECT_EQ(2u, codec->channels);
        SessionDescription::free(sd);
    }
    // A static payload type named otherwise keeps its name's kind.
    SessionDescription* sd =
        jingletest::read(audioContent("<payload-type name='opus' clockrate='48000' id='0'/>"));
    ASSERT_NE(nullptr, firstMedia(sd));
    EXPECT_NE(nullptr, firstMedia(sd)->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_OPUS, 48000));
    SessionDescription::free(sd);
}
