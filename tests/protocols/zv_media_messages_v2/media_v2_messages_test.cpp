// The media v2 set: stream and back-channel round trips, shapes, refusals (bounds and nesting
// included), and offers that read the same under both media namespaces.
#include "common/text_utils/zv_printf.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/jingle/jingle_session_description_reader.h"
#include "protocols/zv_media_messages_v2/media_v2_response_handlers.h"
#include "tests/common/session_description/session_description_fixture.h"
#include "tests/protocols/zv_media_messages/media_test_records.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace ZvMediaMessagesV2;
using zvmediatest::configuration;
using zvmediatest::guidNumber;
using zvmediatest::guidOf;
using zvmsgtest::captureOutput;
using zvmsgtest::parse;
using zvmsgtest::sameRecord;
using zvmsgtest::writeRecord;
using zvmsgtest::writeWith;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MEDIA_V2;
const char* const CALL = "c0ffee00-1234-5678-9abc-def012345678";

StreamAdvertisement advertisement(unsigned count)
{
    StreamAdvertisement a{};
    a.m_call = guidOf(CALL);
    a.m_count = count;
    for (unsigned i = 0; i < count; ++i) {
        MediaStreamDetails& s = a.m_streams[i];
        s.m_streamGuid = guidNumber(100 + i);
        s.m_type = i % 2;
        s.m_audio = i & 1;
        s.m_video = i & 2;
        s.m_whiteboard = i & 4;
        s.m_annotatedVideo = i == 7;
        s.m_layouts = (i * 0x15u) & ZvMessages::LAYOUT_SET_NAMED;
        s.m_controllable = i % 3 == 0;
        s.m_annotatable = i % 3 == 1;
    }
    return a;
}

StreamSelection selection(unsigned count)
{
    StreamSelection s;
    s.m_call = guidOf(CALL);
    s.m_count = count;
    for (unsigned i = 0; i < count; ++i) {
        SelectedStream& e = s.m_streams[i];
        e.m_streamGuid = guidNumber(200 + i);
        e.m_configuration = configuration(320 * i, 180 * i, i, i, i % 7, i, uint8_t(i));
        MediaSlot* slots[] = {&e.m_audio, &e.m_video, &e.m_whiteboard, &e.m_annotatedVideo};
        for (unsigned m = 0; m < 4; ++m) {
            slots[m]->m_present = (i >> m) & 1;
            slots[m]->m_multiplexId = slots[m]->m_present ? 1000 * m + i : 0;
        }
    }
    return s;
}

BackChannelStreamAdvertisement backChannelAdvertisement(unsigned count)
{
    BackChannelStreamAdvertisement a{};
    a.m_call = guidOf(CALL);
    a.m_count = count;
    for (unsigned i = 0; i < count; ++i) {
        a.m_streams[i].m_referredGuid = guidNumber(300 + i);
        a.m_streams[i].m_annotation = i & 1;
        a.m_streams[i].m_control = i & 2;
    }
    return a;
}

BackChannelStreamSelection backChannelSelection(unsigned count)
{
    BackChannelStreamSelection s{};
    s.m_call = guidOf(CALL);
    s.m_count = count;
    for (unsigned i = 0; i < count; ++i) {
        s.m_streams[i].m_referredGuid = guidNumber(400 + i);
        // Field by field: a braced temporary would carry unset padding into the record.
        s.m_streams[i].m_annotation.m_present = i & 1;
        s.m_streams[i].m_annotation.m_multiplexId = i & 1 ? 4294967295u - i : 0;
        s.m_streams[i].m_control.m_present = i & 2;
        s.m_streams[i].m_control.m_multiplexId = i & 2 ? i : 0;
    }
    return s;
}

// Writes, checks with xmllint (the fullest records only: a smaller count writes a part of the
// same shape), reads back with a fresh reader; the getter's answer.
template <typename Reader, typename Record, typename Get>
bool roundTrip(void (*writer)(TextBuffer<char>*, const Record*), const Record& record, Get get,
               Record* read)
{
    std::string xml = writeRecord(writer, record);
    if (record.m_count == Record::MAX_STREAMS) {
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    }
    Reader reader;
    EXPECT_TRUE(parse(&reader, xml, 50)) << xml;
    return (reader.*get)(read);
}

TEST(MediaV2Messages, StreamRecordsRoundTrip)
{
    for (unsigned count = 0; count <= 8; ++count) {
        SCOPED_TRACE(count);
        StreamAdvertisement a = advertisement(count), readA{};
        ASSERT_TRUE(roundTrip<StreamAdvertisementReader>(
            writeStreamAdvertisement, a, &StreamAdvertisementReader::getAdvertisement, &readA));
        EXPECT_TRUE(sameRecord(a, readA));

        StreamSelection s = selection(count), readS;
        ASSERT_TRUE(roundTrip<StreamSelectionReader>(writeStreamSelection, s,
                                                     &StreamSelectionReader::getSelection, &readS));
        EXPECT_TRUE(sameRecord(s, readS));
    }
    for (unsigned count = 0; count <= 4; ++count) {
        SCOPED_TRACE(count);
        BackChannelStreamAdvertisement a = backChannelAdvertisement(count), readA{};
        ASSERT_TRUE(roundTrip<BackChannelStreamAdvertisementReader>(
            writeBackChannelStreamAdvertisement, a, &BackChannelStreamAdvertisementReader::get,
            &readA));
        EXPECT_TRUE(sameRecord(a, readA));

        BackChannelStreamSelection s = backChannelSelection(count), readS{};
        ASSERT_TRUE(roundTrip<BackChannelStreamSelectionReader>(
            writeBackChannelStreamSelection, s, &BackChannelStreamSelectionReader::get, &readS));
        EXPECT_TRUE(sameRecord(s, readS));
    }
}

TEST(MediaV2Messages, ExactShapes)
{
    const std::string root = " xmlns=\"" + NS + "\" call=\"" + CALL + "\">";
    const std::string g = "00000000-0000-0000-0000-0000000000";
    const std::string g1 = "00000000-0000-0000-0000-000000000";
    StreamAdvertisement a = advertisement(3);
    a.m_streams[0].m_streamGuid = ZvGuid();
    a.m_streams[2].m_layouts = 1u << 6 | 1u << 0;
    StreamSelection s = selection(2);
    s.m_streams[0].m_configuration = configuration(0, 0, 0, 0, 0, 0, 0);
    s.m_streams[1].m_audio = {true, 3};
    s.m_streams[1].m_whiteboard = {true, 4};
    s.m_streams[1].m_annotatedVideo = {true, 5};
    BackChannelStreamSelection b = backChannelSelection(4);
    b.m_streams[1].m_referredGuid = ZvGuid();
    struct Case
    {
        const char* title;
        std::string xml;
        std::string expected;
    } cases[] = {
        {"empty advertisement", writeRecord(writeStreamAdvertisement, advertisement(0)),
         "<streamAdvertisement" + root + "</streamAdvertisement>"},
        {"null GUID skipped, layouts in bit order", writeRecord(writeStreamAdvertisement, a),
         "<streamAdvertisement" + root + "<stream type=\"extended\" guid=\"" + g +
             "65\" controllable=\"false\" annotatable=\"true\"><media><audio/></media><layouts>"
             "<layout type=\"Speaker only\"/><layout type=\"Stacked\"/></layouts></stream><stream "
             "type=\"main\" guid=\"" +
             g +
             "66\" controllable=\"false\" annotatable=\"false\"><media><video/></media><layouts>"
             "<layout type=\"Combined\"/></layouts></stream></streamAdvertisement>"},
        {"selection slots and an empty configuration", writeRecord(writeStreamSelection, s),
         "<streamSelection" + root + "<stream guid=\"" + g +
             "c8\"><media></media><configuration></configuration></stream><stream guid=\"" + g +
             "c9\"><media><annotatedVideo multiplexId=\"5\"/><whiteboard multiplexId=\"4\"/>"
             "<audio multiplexId=\"3\"/></media><configuration><displaySize width=\"320\" "
             "height=\"180\"/><displayAspectRatio width=\"1\" height=\"1\"/><layout "
             "type=\"All equal\"/><mediaInfo flags=\"1\" layoutVersion=\"1\"/></configuration>"
             "</stream></streamSelection>"},
        {"back channel advertisement",
         writeRecord(writeBackChannelStreamAdvertisement, backChannelAdvertisement(4)),
         "<backChannelStreamAdvertisement" + root + "<stream referred=\"" + g1 +
             "12c\"><media></media></stream><stream referred=\"" + g1 +
             "12d\"><media><annotation/></media></stream><stream referred=\"" + g1 +
             "12e\"><media><control/></media></stream><stream referred=\"" + g1 +
             "12f\"><media><annotation/><control/></media></stream>"
             "</backChannelStreamAdvertisement>"},
        {"back channel selection, null referred skipped",
         writeRecord(writeBackChannelStreamSelection, b),
         "<backChannelStreamSelection" + root + "<stream referred=\"" + g1 +
             "190\"><media></media></stream><stream referred=\"" + g1 +
             "192\"><media><control multiplexId=\"2\"/></media></stream><stream referred=\"" + g1 +
             "193\"><media><annotation multiplexId=\"4294967292\"/><control multiplexId=\"3\"/>"
             "</media></stream></backChannelStreamSelection>"},
        {"count beyond the entries writes them all once",
         writeRecord(writeStreamSelection,
                     [] {
                         StreamSelection big = selection(8);
                         big.m_count = 4000000000u;
                         return big;
                     }()),
         writeRecord(writeStreamSelection, selection(8))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.xml, c.expected) << c.title;
    }
    EXPECT_EQ(writeWith([](TextBuffer<char>* out) {
                  StreamAdvertisementResponse r1;
                  StreamSelectionResponse r2;
                  BackChannelStreamAdvertisementResponse r3;
                  SessionOfferResponse r4;
                  SessionAnswerResponse r5;
                  writeStreamAdvertisementResponse(out, &r1);
                  writeStreamSelectionResponse(out, &r2);
                  writeBackChannelStreamAdvertisementResponse(out, &r3);
                  writeSessionOfferResponse(out, &r4);
                  writeSessionAnswerResponse(out, &r5);
              }),
              "");
}

// The getter's answer for a document given to a fresh reader of that kind; the record must be
// left untouched on refusal.
template <typename Reader, typename Record>
bool accepts(bool (Reader::*get)(Record*) const, const std::string& xml, std::string* printed)
{
    Reader reader;
    *printed = captureOutput([&] { parse(&reader, xml); });
    Record record;
    std::memset(static_cast<void*>(&record), 0x5A, sizeof record);
    Record untouched = record;
    bool accepted = (reader.*get)(&record);
    EXPECT_TRUE(accepted || sameRecord(record, untouched)) << "nothing copied on refusal";
    return accepted;
}

std::string nested(unsigned levels)
{
    std::string open, close;
    for (unsigned i = 0; i < levels; ++i) {
        open += "<n" + std::to_string(i) + ">";
        close = "</n" + std::to_string(i) + ">" + close;
    }
    return open + close;
}

TEST(MediaV2Messages, ReadersRefuseBadMessages)
{
    const std::string call = std::string(" call='") + CALL + "'";
    const std::string g = " guid='00000000-0000-0000-0000-000000000001'";
    const std::string r = " referred='00000000-0000-0000-0000-000000000001'";
    std::string nine, five;
    for (int i = 0; i < 9; ++i) {
        nine += "<stream" + g + "/>";
        five += i < 5 ? "<stream" + r + "/>" : "";
    }
    typedef std::function<bool(const std::string&, std::string*)> Read;
    const Read advertisementReader = [](const std::string& xml, std::string* printed) {
        return accepts(&StreamAdvertisementReader::getAdvertisement, xml, printed);
    };
    const Read selectionReader = [](const std::string& xml, std::string* printed) {
        return accepts(&StreamSelectionReader::getSelection, xml, printed);
    };
    const Read backAdvertisementReader = [](const std::string& xml, std::string* printed) {
        return accepts(&BackChannelStreamAdvertisementReader::get, xml, printed);
    };
    const Read backSelectionReader = [](const std::string& xml, std::string* printed) {
        return accepts(&BackChannelStreamSelectionReader::get, xml, printed);
    };
    struct Case
    {
        const char* title;
        Read read;
        std::string xml;
        std::string diagnostic;
    } cases[] = {
        {"no call", advertisementReader, "<streamAdvertisement xmlns='" + NS + "'/>",
         "Missing attribute call in media v2 stream advertisement\n"},
        {"bad call", selectionReader, "<streamSelection xmlns='" + NS + "' call='1-2-3'/>",
         "Invalid guid 1-2-3 in media v2 stream selection\n"},
        {"media v1 namespace", selectionReader,
         "<streamSelection xmlns='" ZV_NAMESPACE_MEDIA "'" + call + "/>",
         "Unexpected element when parsing media v2 stream selection\n"},
        {"bad multiplex id", selectionReader,
         "<streamSelection xmlns='" + NS + "'" + call + "><stream" + g +
             "><media><video multiplexId='seven'/></media></stream></streamSelection>",
         "Failed to parse attribute multiplexId as a number in media v2 stream selection\n"},
        {"bad configuration", selectionReader,
         "<streamSelection xmlns='" + NS + "'" + call + "><stream" + g +
             "><configuration><displaySize width='-640' height='1'/></configuration></stream>"
             "</streamSelection>",
         "Failed to parse attribute width as a number in stream configuration\n"},
        {"nine streams", selectionReader,
         "<streamSelection xmlns='" + NS + "'" + call + ">" + nine + "</streamSelection>",
         "Too many streams in media v2 stream selection\n"},
        {"nine advertised streams", advertisementReader,
         "<streamAdvertisement xmlns='" + NS + "'" + call + ">" + nine + "</streamAdvertisement>",
         "Too many streams in media v2 stream advertisement\n"},
        {"five back channels", backAdvertisementReader,
         "<backChannelStreamAdvertisement xmlns='" + NS + "'" + call + ">" + five +
             "</backChannelStreamAdvertisement>",
         "Too many streams in media v2 back channel stream advertisement\n"},
        {"five selected back channels", backSelectionReader,
         "<backChannelStreamSelection xmlns='" + NS + "'" + call + ">" + five +
             "</backChannelStreamSelection>",
         "Too many streams in media v2 back channel stream selection\n"},
        {"bad referred", backAdvertisementReader,
         "<backChannelStreamAdvertisement xmlns='" + NS + "'" + call +
             "><stream referred=''/></backChannelStreamAdvertisement>",
         "Invalid guid  in media v2 back channel stream advertisement\n"},
        {"advertised back channel without referred", backAdvertisementReader,
         "<backChannelStreamAdvertisement xmlns='" + NS + "'" + call +
             "><stream/></backChannelStreamAdvertisement>",
         "Missing attribute referred in media v2 back channel stream advertisement\n"},
        {"bad back channel multiplex id", backSelectionReader,
         "<backChannelStreamSelection xmlns='" + NS + "'" + call + "><stream" + r +
             "><media><control multiplexId='4294967296'/></media></stream>"
             "</backChannelStreamSelection>",
         "Failed to parse attribute multiplexId as a number in media v2 back channel stream "
         "selection\n"},
        {"nine levels inside a stream", selectionReader,
         "<streamSelection xmlns='" + NS + "'" + call + "><stream" + g + ">" + nested(7) +
             "</stream></streamSelection>",
         "Elements nested too deeply in media v2 stream selection\n"},
        {"cut inside a stream", advertisementReader,
         "<streamAdvertisement xmlns='" + NS + "'" + call + "><stream" + g + "><media>", ""},
    };
    for (const Case& c : cases) {
        std::string printed;
        EXPECT_FALSE(c.read(c.xml, &printed)) << c.title;
        EXPECT_EQ(printed, c.diagnostic) << c.title;
    }

    // Seven levels inside a stream is still within the stack.
    std::string printed;
    EXPECT_TRUE(selectionReader("<streamSelection xmlns='" + NS + "'" + call + "><stream" + g +
                                    ">" + nested(6) + "</stream></streamSelection>",
                                &printed));
}

std::string guidText(const ZvGuid& guid)
{
    if (zv_guid_null(&guid))
        return "null";
    char text[40];
    zv_sprintf(text, sizeof(text), "%G", &guid);
    return text;
}

// Each entry of a stream record as "guid/type" or "guid" (the referred one for back channels).
std::string entryText(const MediaStreamDetails& e)
{
    return guidText(e.m_streamGuid) + "/" + std::to_string(e.m_type);
}
std::string entryText(const SelectedStream& e)
{
    return guidText(e.m_streamGuid);
}
std::string entryText(const BackChannelStreamDetails& e)
{
    return guidText(e.m_referredGuid);
}
std::string entryText(const SelectedBackChannelStream& e)
{
    return guidText(e.m_referredGuid);
}

// The entries a fresh reader read from the root element around body, "refused" when its getter
// refuses; what it printed goes to printed.
template <typename Reader, typename Record>
std::string readEntries(bool (Reader::*get)(Record*) const, const char* root,
                        const std::string& body, std::string* printed)
{
    Reader reader;
    const std::string xml = std::string("<") + root + " xmlns='" + NS + "' call='" + CALL + "'>" +
                            body + "</" + root + ">";
    *printed = captureOutput([&] { parse(&reader, xml); });
    Record record;
    if (!(reader.*get)(&record))
        return "refused";
    std::string entries;
    for (unsigned i = 0; i < record.m_count; ++i)
        entries += (i ? " " : "") + entryText(record.m_streams[i]);
    return entries;
}

// A stream's own attributes cost only their own value where a failure is ignored (a GUID that
// does not convert or is missing stays null, an unknown type is the main one), and the other
// streams of the message are kept; only the back-channel advertisement refuses for its referred
// GUID. Each case reads one odd stream before a good one.
TEST(MediaV2Messages, StreamAttributesAsEachReaderReadsThem)
{
    typedef std::function<std::string(const std::string&, std::string*)> Read;
    const Read advertisement = [](const std::string& body, std::string* printed) {
        return readEntries(&StreamAdvertisementReader::getAdvertisement, "streamAdvertisement",
                           body, printed);
    };
    const Read selection = [](const std::string& body, std::string* printed) {
        return readEntries(&StreamSelectionReader::getSelection, "streamSelection", body, printed);
    };
    const Read backAdvertisement = [](const std::string& body, std::string* printed) {
        return readEntries(&BackChannelStreamAdvertisementReader::get,
                           "backChannelStreamAdvertisement", body, printed);
    };
    const Read backSelection = [](const std::string& body, std::string* printed) {
        return readEntries(&BackChannelStreamSelectionReader::get, "backChannelStreamSelection",
                           body, printed);
    };
    const std::string good = "00000000-0000-0000-0000-000000000001";
    const std::string bad = "00000000-0000-0000-0000-00000000000g";
    const std::string next = "<stream type='extended' guid='" + good + "'/>";
    const std::string nextReferred = "<stream referred='" + good + "'/>";
    struct Case
    {
        const char* title;
        Read read;
        std::string body;
        std::string entries;
        std::string printed;
    } cases[] = {
        {"advertised stream with a GUID that does not convert", advertisement,
         "<stream type='main' guid='" + bad + "'/>" + next, "null/0 " + good + "/1",
         "Invalid guid " + bad + " in media v2 stream advertisement\n"},
        {"advertised stream without a GUID", advertisement, "<stream type='extended'/>" + next,
         "null/1 " + good + "/1", ""},
        {"advertised stream of an unknown type", advertisement,
         "<stream type='presentation' guid='" + good + "'/>" + next, good + "/0 " + good + "/1",
         "Unknown stream type presentation in media v2 stream advertisement\n"},
        {"advertised stream without a type", advertisement, "<stream guid='" + good + "'/>" + next,
         good + "/0 " + good + "/1", ""},
        {"selected stream with a GUID that does not convert", selection,
         "<stream guid='" + bad + "'/><stream guid='" + good + "'/>", "null " + good,
         "Invalid guid " + bad + " in media v2 stream selection\n"},
        {"selected stream without a GUID", selection, "<stream/><stream guid='" + good + "'/>",
         "null " + good, ""},
        {"selected back channel with a referred GUID that does not convert", backSelection,
         "<stream referred='" + bad + "'/>" + nextReferred, "null " + good,
         "Invalid guid " + bad + " in media v2 back channel stream selection\n"},
        {"advertised back channel with a referred GUID that does not convert", backAdvertisement,
         "<stream referred='" + bad + "'/>" + nextReferred, "refused",
         "Invalid guid " + bad + " in media v2 back channel stream advertisement\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string printed;
        EXPECT_EQ(c.read(c.body, &printed), c.entries);
        EXPECT_EQ(printed, c.printed);
    }
}

TEST(MediaV2Messages, ReadingRules)
{
    const std::string head = std::string(" xmlns='") + NS + "' call='" + CALL + "'>";
    const std::string g = " guid='00000000-0000-0000-0000-000000000001'";
    StreamAdvertisementReader advertisementReader;
    parse(&advertisementReader,
          "<streamAdvertisement" + head + "<stream type='extended'" + g +
              " controllable='True' annotatable='true'><media><whiteboard/><x><audio/></x></media>"
              "<layouts><layout type='Combined'/><layout type='Tiled'/></layouts><layout "
              "type='Stacked'/></stream></streamAdvertisement>");
    StreamAdvertisement a;
    ASSERT_TRUE(advertisementReader.getAdvertisement(&a));
    ASSERT_EQ(a.m_count, 1u);
    EXPECT_EQ(a.m_streams[0].m_type, uint32_t(STREAM_TYPE_EXTENDED));
    EXPECT_FALSE(a.m_streams[0].m_controllable);
    EXPECT_TRUE(a.m_streams[0].m_annotatable);
    EXPECT_TRUE(a.m_streams[0].m_whiteboard);
    EXPECT_FALSE(a.m_streams[0].m_audio) << "only children of media count";
    EXPECT_EQ(a.m_streams[0].m_layouts, 1u << 6 | 1u << 0) << "unknown names set bit 0";

    StreamSelectionReader selectionReader;
    parse(&selectionReader, "<streamSelection" + head + "<stream" + g +
                                "><media><audio/><video multiplexId='7'/></media></stream>"
                                "</streamSelection>");
    StreamSelection s;
    ASSERT_TRUE(selectionReader.getSelection(&s));
    EXPECT_FALSE(s.m_streams[0].m_audio.m_present);
    EXPECT_TRUE(s.m_streams[0].m_video.m_present);
    EXPECT_EQ(s.m_streams[0].m_video.m_multiplexId, 7u);

    // A refused message leaves the reader fit for the next one.
    captureOutput([&] {
        parse(&selectionReader, "<streamSelection" + head + "<stream" + g + ">" + nested(9) +
                                    "</stream></streamSelection>");
    });
    EXPECT_FALSE(selectionReader.getSelection(&s));
    {
        Xml::XmlParser parser;
        parser.setClient(&selectionReader);
        std::string cut = "<streamSelection" + head + "<stream" + g + "><media>";
        parser.parse(cut.data(), cut.size(), false, nullptr, nullptr);
        selectionReader.payloadAborted();
    }
    EXPECT_FALSE(selectionReader.getSelection(&s));
    StreamSelection expected = selection(8);
    ASSERT_TRUE(parse(&selectionReader, writeRecord(writeStreamSelection, expected)));
    ASSERT_TRUE(selectionReader.getSelection(&s));
    EXPECT_TRUE(sameRecord(s, expected));

    // Readers that have read nothing refuse.
    BackChannelStreamSelection b;
    EXPECT_FALSE(BackChannelStreamSelectionReader().get(&b));
}

TEST(MediaV2Messages, OffersOfOneSessionReadTheSameUnderBothNamespaces)
{
    SessionDescription* sample = sdtest::sample();
    ZvMediaMessages::SessionOffer offer{};
    offer.m_resource = guidOf(CALL);
    zvmsgtest::set(offer.m_clientName, "client \"<&>\"");
    zvmsgtest::set(offer.m_clientVersion, "9.9");
    offer.m_turnServerId = guidNumber(8);
    offer.m_turnServerAddress = sdtest::address("198.51.100.1");
    offer.m_latchVideoStreams = true;
    offer.m_sessionDescription = sample;

    std::string v1 = writeWith(
        [&](TextBuffer<char>* out) { ZvMediaMessages::writeSessionOffer(out, &offer, nullptr); });
    SessionOffer v2Offer{offer};
    std::string v2 = writeWith([&](TextBuffer<char>* out) { writeSessionOffer(out, &v2Offer); });
    EXPECT_TRUE(xmllintAccepts(v2)) << v2;
    std::string expectedV2 = v1;
    expectedV2.replace(expectedV2.find(ZV_NAMESPACE_MEDIA), std::strlen(ZV_NAMESPACE_MEDIA),
                       ZV_NAMESPACE_MEDIA_V2);
    EXPECT_EQ(v2, expectedV2) << "the v1 shape under the v2 namespace";

    Xmpp::Jingle::SessionDescriptionReader descriptionReader;
    ZvMediaMessages::SessionOfferReader v1Reader(&descriptionReader);
    SessionOfferReader v2Reader(&descriptionReader);
    captureOutput([&] {
        ASSERT_TRUE(parse(&v1Reader, v1));
        ASSERT_TRUE(parse(&v2Reader, v2, 33));
    });
    ZvMediaMessages::SessionOffer read1{};
    SessionOffer read2{};
    ASSERT_TRUE(v1Reader.getSessionOffer(&read1));
    ASSERT_TRUE(v2Reader.getSessionOffer(&read2));
    EXPECT_NE(read1.m_sessionDescription, nullptr);
    EXPECT_EQ(sdtest::dump(read1.m_sessionDescription), sdtest::dump(sample));
    EXPECT_EQ(sdtest::dump(read2.m_offer.m_sessionDescription), sdtest::dump(sample));
    SessionDescription::free(read1.m_sessionDescription);
    SessionDescription::free(read2.m_offer.m_sessionDescription);
    EXPECT_TRUE(zvmediatest::sameOffer(read1, read2.m_offer));
    EXPECT_TRUE(zvmediatest::sameOffer(read1, offer));

    // Each reader refuses the other set's namespace.
    captureOutput([&] {
        parse(&v2Reader, v1);
        parse(&v1Reader, v2);
    });
    EXPECT_FALSE(v2Reader.getSessionOffer(&read2));
    EXPECT_FALSE(v1Reader.getSessionOffer(&read1));
    EXPECT_TRUE(SessionOfferReader::canHandleMessage(NS.data(), NS.size(), "sessionOffer", 12));
    EXPECT_FALSE(
        SessionOfferReader::canHandleMessage(NS.data(), NS.size() - 1, "sessionOffer", 12));

    // The answer the same way.
    SessionAnswer answer{{guidNumber(4), sample}};
    std::string xml = writeWith([&](TextBuffer<char>* out) { writeSessionAnswer(out, &answer); });
    SessionAnswerReader answerReader(&descriptionReader);
    captureOutput([&] { ASSERT_TRUE(parse(&answerReader, xml)); });
    SessionAnswer readAnswer{};
    ASSERT_TRUE(answerReader.getSessionAnswer(&readAnswer));
    EXPECT_TRUE(zv_guids_equal(&readAnswer.m_answer.m_resource, &answer.m_answer.m_resource));
    EXPECT_EQ(sdtest::dump(readAnswer.m_answer.m_sessionDescription), sdtest::dump(sample));
    SessionDescription::free(readAnswer.m_answer.m_sessionDescription);
    SessionDescription::free(sample);
}

TEST(MediaV2Messages, TruncatedDocumentsYieldNoRecord)
{
    zvmsgtest::sweepPrefixes<StreamSelectionReader>(
        writeRecord(writeStreamSelection, selection(3)), [] { return new StreamSelectionReader(); },
        [](StreamSelectionReader* reader, size_t length) {
            StreamSelection read;
            EXPECT_FALSE(reader->getSelection(&read)) << length;
        });
    zvmsgtest::sweepPrefixes<StreamAdvertisementReader>(
        writeRecord(writeStreamAdvertisement, advertisement(3)),
        [] { return new StreamAdvertisementReader(); },
        [](StreamAdvertisementReader* reader, size_t length) {
            StreamAdvertisement read;
            EXPECT_FALSE(reader->getAdvertisement(&read)) << length;
        });
    zvmsgtest::sweepPrefixes<BackChannelStreamSelectionReader>(
        writeRecord(writeBackChannelStreamSelection, backChannelSelection(4)),
        [] { return new BackChannelStreamSelectionReader(); },
        [](BackChannelStreamSelectionReader* reader, size_t length) {
            BackChannelStreamSelection read;
            EXPECT_FALSE(reader->get(&read)) << length;
        });
}

TEST(MediaV2Messages, AnswersCarryOnlyTheCondition)
{
    StreamAdvertisementResponse advertisementResponse;
    EXPECT_EQ(zvmsgtest::answer<StreamAdvertisementResponseHandler>("", &advertisementResponse),
              Xmpp::ERROR_CONDITION_NONE);
    SessionOfferResponse offerResponse;
    EXPECT_EQ(zvmsgtest::answer<SessionOfferResponseHandler>("<sessionAnswer xmlns='" + NS + "'/>",
                                                             &offerResponse),
              Xmpp::ERROR_CONDITION_NONE);
    zvmsgtest::EndedHandler<BackChannelStreamAdvertisementResponseHandler> handler;
    handler.errorReceived(nullptr, Xmpp::ERROR_TYPE_MODIFY, Xmpp::ERROR_CONDITION_BAD_REQUEST,
                          nullptr);
    handler.payloadComplete();
    BackChannelStreamAdvertisementResponse response;
    EXPECT_EQ(handler.getResponse(&response), Xmpp::ERROR_CONDITION_BAD_REQUEST);
}

} // namespace
