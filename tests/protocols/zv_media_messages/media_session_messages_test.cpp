// Session offer, answer and media failure: round trips with session descriptions, hostile client
// texts, refusals, ownership of the description read, prefixes.
#include "protocols/jingle/jingle_session_description.h"
#include "protocols/jingle/jingle_session_description_reader.h"
#include "protocols/zv_media_messages/media_response_handlers.h"
#include "protocols/zv_media_messages/media_session_messages.h"
#include "tests/common/session_description/session_description_fixture.h"
#include "tests/protocols/zv_media_messages/media_test_records.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace ZvMediaMessages;
using zvmediatest::guidNumber;
using zvmediatest::guidOf;
using zvmediatest::sameOffer;
using zvmsgtest::captureOutput;
using zvmsgtest::parse;
using zvmsgtest::sameRecord;
using zvmsgtest::writeWith;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MEDIA;
const char* const G1 = "0a0b0c0d-1111-2222-3333-444455556666";

struct FreeDescription
{
    void operator()(SessionDescription* sd) const { SessionDescription::free(sd); }
};
typedef std::unique_ptr<SessionDescription, FreeDescription> Description;

// The Jingle reader reports some parameters it reads; the lines that are not its own remain.
std::string withoutJingleLines(const std::string& printed)
{
    std::string kept;
    size_t start = 0;
    while (start < printed.size()) {
        size_t end = printed.find('\n', start);
        end = end == std::string::npos ? printed.size() : end + 1;
        if (printed.compare(start, 18, "Reading parameter ") != 0) {
            kept += printed.substr(start, end - start);
        }
        start = end;
    }
    return kept;
}

SessionOffer offer(SessionDescription* description)
{
    SessionOffer o{};
    o.m_resource = guidOf(G1);
    zvmsgtest::set(o.m_clientName, "desktop client");
    zvmsgtest::set(o.m_clientVersion, "5.2.1 (build 77)");
    ipAddressMakeInvalid(&o.m_turnServerAddress);
    o.m_sessionDescription = description;
    return o;
}

std::string writeOffer(const SessionOffer& o, const char* nameSpace = nullptr)
{
    return writeWith([&](TextBuffer<char>* out) { writeSessionOffer(out, &o, nameSpace); });
}

std::string writeAnswer(const SessionAnswer& a)
{
    return writeWith([&](TextBuffer<char>* out) { writeSessionAnswer(out, &a, nullptr); });
}

TEST(MediaSessionMessages, OffersRoundTripWithTheirDescriptions)
{
    Description sample(sdtest::sample());
    struct Case
    {
        const char* title;
        std::function<void(SessionOffer*)> change;
    } cases[] = {
        {"plain, no description", [](SessionOffer* o) { o->m_sessionDescription = nullptr; }},
        {"description", [](SessionOffer*) {}},
        {"TURN id and IPv4 address, both flags",
         [](SessionOffer* o) {
             o->m_turnServerId = guidNumber(77);
             o->m_turnServerAddress = sdtest::address("203.0.113.9");
             o->m_latchVideoStreams = true;
             o->m_disableDtlsAes = true;
         }},
        {"IPv6 TURN address, empty texts",
         [](SessionOffer* o) {
             o->m_turnServerAddress = sdtest::address("2001:db8::7");
             std::memset(o->m_clientName, 0, sizeof o->m_clientName);
             std::memset(o->m_clientVersion, 0, sizeof o->m_clientVersion);
             o->m_latchVideoStreams = true;
         }},
        {"longest texts",
         [](SessionOffer* o) {
             std::memset(o->m_clientName, 'n', 255);
             std::memset(o->m_clientVersion, 'v', 255);
         }},
    };
    for (const Case& c : cases) {
        SessionOffer o = offer(sample.get());
        c.change(&o);
        std::string xml = writeOffer(o);
        EXPECT_TRUE(xmllintAccepts(xml)) << c.title << ": " << xml;
        Xmpp::Jingle::SessionDescriptionReader descriptionReader;
        SessionOfferReader reader(&descriptionReader);
        // The Jingle reader reports what it reads; only the result matters here.
        captureOutput([&] { ASSERT_TRUE(parse(&reader, xml, 64)); });
        SessionOffer read{};
        ASSERT_TRUE(reader.getSessionOffer(&read)) << c.title;
        Description taken(read.m_sessionDescription);
        EXPECT_TRUE(sameOffer(o, read)) << c.title;
        EXPECT_EQ(sdtest::dump(o.m_sessionDescription), sdtest::dump(taken.get())) << c.title;
    }
}

TEST(MediaSessionMessages, AnswersAndFailuresRoundTrip)
{
    Description sample(sdtest::sample());
    Xmpp::Jingle::SessionDescriptionReader descriptionReader;
    SessionAnswerReader reader(&descriptionReader);
    for (SessionDescription* description : {(SessionDescription*)nullptr, sample.get()}) {
        SessionAnswer answer{guidNumber(5), description};
        std::string xml = writeAnswer(answer);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        ASSERT_TRUE(parse(&reader, xml, 100));
        SessionAnswer read{};
        ASSERT_TRUE(reader.getSessionAnswer(&read));
        Description taken(read.m_sessionDescription);
        EXPECT_TRUE(zv_guids_equal(&read.m_resource, &answer.m_resource));
        EXPECT_EQ(sdtest::dump(description), sdtest::dump(taken.get()));
    }

    SessionMediaFailure failure{guidOf(G1)};
    std::string xml = zvmsgtest::writeRecord(writeSessionMediaFailure, failure);
    EXPECT_EQ(xml, "<sessionMediaFailure xmlns=\"" + NS + "\" guid=\"" + G1 + "\"/>");
    SessionMediaFailureReader failureReader;
    ASSERT_TRUE(parse(&failureReader, xml));
    SessionMediaFailure read{};
    ASSERT_TRUE(failureReader.getMediaFailure(&read));
    EXPECT_TRUE(sameRecord(failure, read));

    EXPECT_EQ(writeWith([](TextBuffer<char>* out) {
                  SessionOfferResponse offerResponse;
                  SessionAnswerResponse answerResponse;
                  SessionMediaFailureResponse failureResponse;
                  writeSessionOfferResponse(out, &offerResponse, nullptr);
                  writeSessionAnswerResponse(out, &answerResponse, nullptr);
                  writeSessionMediaFailureResponse(out, &failureResponse);
              }),
              "");
}

TEST(MediaSessionMessages, ExactShapes)
{
    SessionOffer o = offer(nullptr);
    EXPECT_EQ(writeOffer(o), "<sessionOffer xmlns=\"" + NS + "\" resource=\"" + G1 +
                                 "\"><client name=\"desktop client\" version=\"5.2.1 (build "
                                 "77)\"/><turn/></sessionOffer>");
    o.m_turnServerId = guidNumber(1);
    o.m_turnServerAddress = sdtest::address("2001:db8::7");
    o.m_latchVideoStreams = o.m_disableDtlsAes = true;
    EXPECT_EQ(writeOffer(o, "urn:other"),
              "<sessionOffer xmlns=\"urn:other\" resource=\"" + std::string(G1) +
                  "\"><client name=\"desktop client\" version=\"5.2.1 (build 77)\" "
                  "latchVideoStreams=\"true\" disableDtlsAes=\"true\"/><turn "
                  "id=\"00000000-0000-0000-0000-000000000001\" ip=\"2001:db8::7\"/>"
                  "</sessionOffer>");
    Description sample(sdtest::sample());
    SessionAnswer answer{guidOf(G1), sample.get()};
    std::vector<char> fragment(1 << 16);
    unsigned length = Xmpp::Jingle::writeSessionDescription(
        fragment.data(), unsigned(fragment.size()), sample.get());
    EXPECT_EQ(writeAnswer(answer),
              "<sessionAnswer xmlns=\"" + NS + "\" resource=\"" + G1 + "\"><sessionDescription>" +
                  std::string(fragment.data(), length) + "</sessionDescription></sessionAnswer>");
}

TEST(MediaSessionMessages, HostileClientTextsAreEscapedAndReadBack)
{
    for (const zvmsgtest::HostileString& h : zvmsgtest::hostileStrings()) {
        SessionOffer o = offer(nullptr);
        zvmsgtest::set(o.m_clientName, h.written);
        zvmsgtest::set(o.m_clientVersion, h.written);
        std::string xml = writeOffer(o);
        EXPECT_TRUE(xmllintAccepts(xml)) << h.title << ": " << xml;
        Xmpp::Jingle::SessionDescriptionReader descriptionReader;
        SessionOfferReader reader(&descriptionReader);
        ASSERT_TRUE(parse(&reader, xml)) << h.title;
        SessionOffer read{};
        ASSERT_TRUE(reader.getSessionOffer(&read)) << h.title;
        EXPECT_STREQ(read.m_clientName, h.readBack) << h.title;
        EXPECT_STREQ(read.m_clientVersion, h.readBack) << h.title;
    }
}

TEST(MediaSessionMessages, ReadersRefuseBadMessagesAndFreeWhatTheyRead)
{
    Description sample(sdtest::sample());
    const std::string description = "<sessionDescription>" + writeWith([&](TextBuffer<char>* out) {
                                        Xmpp::Jingle::writeSessionDescription(out, sample.get());
                                    }) +
                                    "</sessionDescription>";
    const std::string g = std::string("'") + G1 + "'";
    struct Case
    {
        const char* title;
        std::string xml;
        std::string diagnostic;
    } offers[] = {
        {"no resource", "<sessionOffer xmlns='" + NS + "'>" + description + "</sessionOffer>",
         "Missing attribute resource in session offer\n"},
        {"bad resource", "<sessionOffer xmlns='" + NS + "' resource='" + G1 + "0'/>",
         "Invalid guid " + std::string(G1) + "0 in session offer\n"},
        {"bad TURN id",
         "<sessionOffer xmlns='" + NS + "' resource=" + g + "><turn id='zz'/>" + description +
             "</sessionOffer>",
         "Invalid guid zz in session offer\n"},
        {"bad TURN address",
         "<sessionOffer xmlns='" + NS + "' resource=" + g +
             "><turn ip='300.1.1.1'/></sessionOffer>",
         "Invalid address 300.1.1.1 in session offer\n"},
        {"two descriptions",
         "<sessionOffer xmlns='" + NS + "' resource=" + g + ">" + description + description +
             "</sessionOffer>",
         "Second session description in session offer\n"},
        {"another namespace",
         "<sessionOffer xmlns='" ZV_NAMESPACE_MEDIA_V2 "' resource=" + g + "/>",
         "Unexpected element when parsing session offer\n"},
        {"cut inside the description",
         "<sessionOffer xmlns='" + NS + "' resource=" + g + ">" +
             description.substr(0, description.size() / 2),
         ""},
    };
    for (const Case& c : offers) {
        Xmpp::Jingle::SessionDescriptionReader descriptionReader;
        SessionOfferReader reader(&descriptionReader);
        std::string printed = withoutJingleLines(captureOutput([&] { parse(&reader, c.xml); }));
        SessionOffer read;
        std::memset(&read, 0x5A, sizeof read);
        SessionOffer untouched = read;
        EXPECT_FALSE(reader.getSessionOffer(&read)) << c.title;
        EXPECT_TRUE(sameRecord(read, untouched)) << c.title << ": nothing copied";
        EXPECT_EQ(printed, c.diagnostic) << c.title;
        // What the reader read is freed by the refusal (the leak checker watches).
        EXPECT_EQ(descriptionReader.getSessionDescription(), nullptr) << c.title;
    }

    Case answers[] = {
        {"no resource", "<sessionAnswer xmlns='" + NS + "'>" + description + "</sessionAnswer>",
         "Missing attribute resource in session answer\n"},
        {"two descriptions",
         "<sessionAnswer xmlns='" + NS + "' resource=" + g + ">" + description + description +
             "</sessionAnswer>",
         "Second session description in session answer\n"},
        {"offer given to the answer reader",
         "<sessionOffer xmlns='" + NS + "' resource=" + g + "/>",
         "Unexpected element when parsing session answer\n"},
    };
    for (const Case& c : answers) {
        Xmpp::Jingle::SessionDescriptionReader descriptionReader;
        SessionAnswerReader reader(&descriptionReader);
        std::string printed = withoutJingleLines(captureOutput([&] { parse(&reader, c.xml); }));
        SessionAnswer read{};
        EXPECT_FALSE(reader.getSessionAnswer(&read)) << c.title;
        EXPECT_EQ(read.m_sessionDescription, nullptr) << c.title;
        EXPECT_EQ(printed, c.diagnostic) << c.title;
    }

    SessionMediaFailureReader failure;
    std::string printed = captureOutput(
        [&] { parse(&failure, "<sessionMediaFailure xmlns='" + NS + "' guid=''/>"); });
    SessionMediaFailure read{};
    EXPECT_FALSE(failure.getMediaFailure(&read));
    EXPECT_EQ(printed, "Invalid guid  in session media failure\n");

    // Readers that have read nothing refuse.
    Xmpp::Jingle::SessionDescriptionReader descriptionReader;
    SessionOffer nothing{};
    EXPECT_FALSE(SessionOfferReader(&descriptionReader).getSessionOffer(&nothing));
}

TEST(MediaSessionMessages, ReadingRules)
{
    const std::string g = std::string("'") + G1 + "'";
    Xmpp::Jingle::SessionDescriptionReader descriptionReader;
    SessionOfferReader reader(&descriptionReader);
    SessionOffer read{};
    struct Case
    {
        const char* client;
        bool latch;
        bool disable;
    } cases[] = {
        {"latchVideoStreams='TRUE' disableDtlsAes='TRUE'", true, false},
        {"latchVideoStreams='true' disableDtlsAes='true'", true, true},
        {"latchVideoStreams='1' disableDtlsAes='yes'", false, false},
        {"latchVideoStreams='tRuE'", true, false},
    };
    for (const Case& c : cases) {
        parse(&reader, "<sessionOffer xmlns='" + NS + "' resource=" + g + "><client " + c.client +
                           "/></sessionOffer>");
        ASSERT_TRUE(reader.getSessionOffer(&read)) << c.client;
        EXPECT_EQ(read.m_latchVideoStreams, c.latch) << c.client;
        EXPECT_EQ(read.m_disableDtlsAes, c.disable) << c.client;
    }

    // Names are cut at 255 characters; the TURN address stays invalid when absent.
    parse(&reader, "<sessionOffer xmlns='" + NS + "' resource=" + g + "><client name='" +
                       std::string(300, 'x') + "' version='" + std::string(256, 'y') +
                       "'/></sessionOffer>");
    ASSERT_TRUE(reader.getSessionOffer(&read));
    EXPECT_EQ(std::string(read.m_clientName), std::string(255, 'x'));
    EXPECT_EQ(std::string(read.m_clientVersion), std::string(255, 'y'));
    EXPECT_FALSE(ipAddressIsValid(&read.m_turnServerAddress));
    EXPECT_TRUE(zv_guid_null(&read.m_turnServerId));

    // A description never taken is freed when the reader goes on to the next message, and an
    // aborted payload leaves nothing half-read for the next one.
    Description sample(sdtest::sample());
    SessionAnswer answer{guidNumber(2), sample.get()};
    std::string xml = writeAnswer(answer);
    SessionAnswerReader answerReader(&descriptionReader);
    ASSERT_TRUE(parse(&answerReader, xml));
    {
        Xml::XmlParser parser;
        parser.setClient(&answerReader);
        parser.parse(xml.data(), xml.size() - 40, false, nullptr, nullptr);
        answerReader.payloadAborted();
    }
    SessionAnswer readAnswer{};
    EXPECT_FALSE(answerReader.getSessionAnswer(&readAnswer));
    answer.m_sessionDescription = nullptr;
    ASSERT_TRUE(parse(&answerReader, writeAnswer(answer)));
    ASSERT_TRUE(answerReader.getSessionAnswer(&readAnswer));
    EXPECT_EQ(readAnswer.m_sessionDescription, nullptr) << "nothing carried over";
    ASSERT_TRUE(parse(&answerReader, xml));
    // The reader is destroyed holding a description: it frees it.
}

TEST(MediaSessionMessages, TruncatedOffersYieldNoRecord)
{
    // A one-content description keeps the sweep short; the Jingle reader's own tests sweep the
    // full sample.
    Description small(SessionDescription::allocate());
    MediaDescription* audio = MediaDescription::allocate();
    audio->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO;
    audio->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    audio->port = 4000;
    std::strcpy(audio->label, "audio");
    audio->addMediaCodec(sdtest::codec(0, "PCMU"));
    small->addMediaDescription(audio);
    SessionOffer o = offer(small.get());
    o.m_turnServerId = guidNumber(3);
    std::string xml = writeOffer(o);
    ASSERT_NE(xml.find("<content"), std::string::npos) << xml;
    Xmpp::Jingle::SessionDescriptionReader descriptionReader;
    testing::internal::CaptureStdout();
    zvmsgtest::sweepPrefixes<SessionOfferReader>(
        xml, [&] { return new SessionOfferReader(&descriptionReader); },
        [&](SessionOfferReader* reader, size_t length) {
            SessionOffer read{};
            bool accepted = reader->getSessionOffer(&read);
            SessionDescription::free(read.m_sessionDescription);
            if (accepted) {
                ADD_FAILURE() << "a cut offer was taken at " << length;
            }
        });
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("Failure"), std::string::npos) << printed;
}

TEST(MediaSessionMessages, AnswerHandlersIgnoreThePayload)
{
    SessionOfferResponse response;
    EXPECT_EQ(
        zvmsgtest::answer<SessionOfferResponseHandler>("<sessionAnswer xmlns='" + NS +
                                                           "' resource='x'><sessionDescription/>"
                                                           "</sessionAnswer>",
                                                       &response),
        Xmpp::ERROR_CONDITION_NONE);
    SessionMediaFailureResponse failure;
    EXPECT_EQ(zvmsgtest::answer<SessionMediaFailureResponseHandler>("", &failure),
              Xmpp::ERROR_CONDITION_NONE);
}

} // namespace
