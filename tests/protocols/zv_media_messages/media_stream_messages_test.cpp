// The stream messages of the media set: round trips, exact shapes, refusals, bounds, prefixes.
#include "protocols/zv_media_messages/media_response_handlers.h"
#include "protocols/zv_media_messages/media_stream_messages.h"
#include "tests/protocols/zv_media_messages/media_test_records.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvMediaMessages;
using zvmediatest::configuration;
using zvmediatest::guidNumber;
using zvmediatest::guidOf;
using zvmsgtest::captureOutput;
using zvmsgtest::parse;
using zvmsgtest::sameRecord;
using zvmsgtest::writeRecord;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MEDIA;
const char* const G1 = "11111111-2222-3333-4444-555555555555";

ZvMessages::MediaStreamDetails details(unsigned guid, bool muxPresent, uint32_t mux,
                                       uint32_t layouts)
{
    ZvMessages::MediaStreamDetails d{};
    d.m_streamGuid = guidNumber(guid);
    d.m_controlMuxIdPresent = muxPresent;
    d.m_controlMuxId = mux;
    d.m_layouts = layouts;
    return d;
}

StreamSelection selection(unsigned count)
{
    StreamSelection s{};
    StreamSelection::clear(&s);
    s.m_source = guidOf(G1);
    s.m_count = count;
    for (unsigned i = 0; i < count; ++i) {
        s.m_streams[i].m_streamGuid = guidNumber(10 + i);
        s.m_streams[i].m_multiplexId = i == 2 ? 4294967295u : i;
        s.m_streams[i].m_configuration =
            configuration(640 * i, 360 * i, 16, 9, i * 2, i, uint8_t(i * 100));
    }
    return s;
}

StreamConfiguration streamConfiguration(unsigned count)
{
    StreamConfiguration s{};
    StreamConfiguration::clear(&s);
    s.m_source = guidNumber(1);
    s.m_count = count;
    for (unsigned i = 0; i < count; ++i) {
        s.m_streams[i].m_streamGuid = guidNumber(20 + i);
        s.m_streams[i].m_configuration = configuration(1920, 1080, 0, 0, 6 - i, 1u << i, 1);
    }
    return s;
}

// Reads one document with the reader and its getter; the getter's result.
template <typename Reader, typename Record>
bool readBack(Reader* reader, bool (Reader::*get)(Record*) const, const std::string& xml,
              Record* out)
{
    EXPECT_TRUE(parse(reader, xml)) << xml;
    return (reader->*get)(out);
}

TEST(MediaStreamMessages, RecordsRoundTrip)
{
    SelectedStreamConfigurationReader configurationReader;

    const ClientStreamAdvertisement advertisements[] = {
        {guidOf(G1), {}, {}, {}},
        {guidOf(G1), details(1, false, 0, 0), details(2, true, 7, 1u << 1 | 1u << 4),
         details(3, true, 4294967295u, ZvMessages::LAYOUT_SET_NAMED)},
        {guidNumber(9), {}, details(2, false, 0, 1u << 6), {}},
    };
    for (const ClientStreamAdvertisement& a : advertisements) {
        std::string xml = writeRecord(writeClientStreamAdvertisement, a);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        ClientStreamAdvertisementReader reader;
        ClientStreamAdvertisement read{};
        ASSERT_TRUE(
            readBack(&reader, &ClientStreamAdvertisementReader::getAdvertisement, xml, &read))
            << xml;
        EXPECT_TRUE(sameRecord(a, read)) << xml;
    }

    for (unsigned count = 0; count <= StreamSelection::MAX_STREAMS; ++count) {
        StreamSelection s = selection(count);
        std::string xml = writeRecord(writeStreamSelection, s);
        // xmllint for the fullest records: a smaller count writes a part of the same shape.
        bool full = count == StreamSelection::MAX_STREAMS;
        EXPECT_TRUE(!full || xmllintAccepts(xml)) << xml;
        StreamSelectionReader reader(&configurationReader);
        StreamSelection read = selection(3);
        ASSERT_TRUE(readBack(&reader, &StreamSelectionReader::getSelection, xml, &read)) << xml;
        EXPECT_TRUE(sameRecord(s, read)) << xml;

        StreamConfiguration c = streamConfiguration(count);
        xml = writeRecord(writeStreamConfiguration, c);
        EXPECT_TRUE(!full || xmllintAccepts(xml)) << xml;
        StreamConfigurationReader configurationMessageReader(&configurationReader);
        StreamConfiguration readConfiguration = streamConfiguration(3);
        ASSERT_TRUE(readBack(&configurationMessageReader,
                             &StreamConfigurationReader::getConfiguration, xml, &readConfiguration))
            << xml;
        EXPECT_TRUE(sameRecord(c, readConfiguration)) << xml;
    }

    const MediaSessionStatusRequest statuses[] = {
        {guidOf(G1), SESSION_STATUS_TYPE_FULL, false, false, false},
        {guidOf(G1), SESSION_STATUS_TYPE_SCREEN_SHARE, true, false, true},
        {guidNumber(3), SESSION_STATUS_TYPE_FULL, false, true, false},
    };
    for (const MediaSessionStatusRequest& s : statuses) {
        std::string xml = writeRecord(writeMediaSessionStatusRequest, s);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        MediaSessionStatusReader reader;
        MediaSessionStatusRequest read{};
        ASSERT_TRUE(readBack(&reader, &MediaSessionStatusReader::getStatus, xml, &read)) << xml;
        EXPECT_TRUE(sameRecord(s, read)) << xml;
    }

    const char* digits[] = {"", "0", "123*#ABCD", std::string(127, '9').c_str()};
    std::string longest(127, '9');
    digits[3] = longest.c_str();
    for (const char* d : digits) {
        DtmfData dtmf{};
        dtmf.m_guid = guidOf(G1);
        zvmsgtest::set(dtmf.m_digits, d);
        std::string xml = writeRecord(writeDtmfData, dtmf);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        DtmfDataReader reader;
        DtmfData read{};
        ASSERT_TRUE(parse(&reader, xml, 3)) << xml; // digits arrive in pieces
        ASSERT_TRUE(reader.getRequest(&read)) << xml;
        EXPECT_TRUE(sameRecord(dtmf, read)) << xml;
    }
}

TEST(MediaStreamMessages, ExactShapes)
{
    const std::string S = "00000000-0000-0000-0000-000000000001";
    struct Case
    {
        const char* title;
        std::string xml;
        std::string expected;
    } cases[] = {
        {"advertisement with empty slots",
         writeRecord(
             writeClientStreamAdvertisement,
             ClientStreamAdvertisement{guidNumber(1), {}, details(2, true, 5, 1u << 2), {}}),
         "<streamAdvertisement xmlns=\"" + NS + "\" destination=\"" + S +
             "\"><media type=\"mainVideo\" guid=\"00000000-0000-0000-0000-000000000002\" "
             "controlMuxId=\"5\"><layout type=\"Speaker only\"/></media></streamAdvertisement>"},
        {"selection without streams",
         writeRecord(writeStreamSelection,
                     [] {
                         StreamSelection s = selection(0);
                         s.m_source = guidNumber(1);
                         return s;
                     }()),
         "<streamSelection xmlns=\"" + NS + "\" source=\"" + S + "\"></streamSelection>"},
        {"selection entry with an empty configuration",
         writeRecord(writeStreamSelection,
                     [] {
                         StreamSelection s = selection(1);
                         s.m_source = guidNumber(1);
                         s.m_streams[0].m_configuration = configuration(0, 0, 0, 0, 0, 0, 0);
                         return s;
                     }()),
         "<streamSelection xmlns=\"" + NS + "\" source=\"" + S +
             "\"><streams><stream guid=\"00000000-0000-0000-0000-00000000000a\" "
             "multiplexId=\"0\"><configuration></configuration></stream></streams>"
             "</streamSelection>"},
        {"count beyond the entries writes three",
         writeRecord(writeStreamConfiguration,
                     [] {
                         StreamConfiguration c = streamConfiguration(3);
                         c.m_count = 1000;
                         return c;
                     }()),
         writeRecord(writeStreamConfiguration, streamConfiguration(3))},
        {"status of an unknown type",
         writeRecord(writeMediaSessionStatusRequest,
                     MediaSessionStatusRequest{guidNumber(1), 7, true, true, true}),
         "<sessionStatus xmlns=\"" + NS + "\" guid=\"" + S +
             "\" type=\"\"><audioEcho/><audioMuted/><videoMuted/></sessionStatus>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.xml, c.expected) << c.title;
    }

    const std::string empty;
    EXPECT_EQ(
        writeRecord(writeClientStreamAdvertisementResponse, ClientStreamAdvertisementResponse()),
        empty);
    EXPECT_EQ(writeRecord(writeStreamSelectionResponse, StreamSelectionResponse()), empty);
    EXPECT_EQ(writeRecord(writeStreamConfigurationResponse, StreamConfigurationResponse()), empty);
    EXPECT_EQ(writeRecord(writeMediaSessionStatusResponse, MediaSessionStatusResponse()), empty);
    EXPECT_EQ(writeRecord(writeDtmfDataResponse, DtmfDataResponse()), empty);
}

TEST(MediaStreamMessages, HostileDigitsAreEscapedAndReadBack)
{
    for (const zvmsgtest::HostileString& h : zvmsgtest::hostileStrings()) {
        DtmfData dtmf{};
        dtmf.m_guid = guidOf(G1);
        zvmsgtest::set(dtmf.m_digits, h.written);
        std::string xml = writeRecord(writeDtmfData, dtmf);
        EXPECT_TRUE(xmllintAccepts(xml)) << h.title << ": " << xml;
        DtmfDataReader reader;
        DtmfData read{};
        ASSERT_TRUE(parse(&reader, xml)) << h.title;
        ASSERT_TRUE(reader.getRequest(&read)) << h.title;
        EXPECT_STREQ(read.m_digits, h.readBack) << h.title;
    }
}

// One case of the refusal table: a document, the reader that refuses it, the line it prints.
struct Refusal
{
    const char* title;
    std::function<bool(const std::string&)> read; // the getter's answer
    std::string xml;
    std::string diagnostic;
};

template <typename Reader, typename Base, typename Record, typename... Args>
std::function<bool(const std::string&)> refusedBy(bool (Base::*get)(Record*) const, Args... args)
{
    return [=](const std::string& xml) {
        Reader reader(args...);
        parse(&reader, xml);
        Record record;
        std::memset(&record, 0x5A, sizeof record);
        Record untouched = record;
        bool accepted = (reader.*get)(&record);
        EXPECT_TRUE(accepted || sameRecord(record, untouched)) << "nothing copied on refusal";
        return accepted;
    };
}

TEST(MediaStreamMessages, ReadersRefuseBadMessages)
{
    SelectedStreamConfigurationReader cr;
    auto advertisement = refusedBy<ClientStreamAdvertisementReader>(
        &ClientStreamAdvertisementReader::getAdvertisement);
    auto selectionReader =
        refusedBy<StreamSelectionReader>(&StreamSelectionReader::getSelection, &cr);
    auto configurationReader =
        refusedBy<StreamConfigurationReader>(&StreamConfigurationReader::getConfiguration, &cr);
    auto status = refusedBy<MediaSessionStatusReader>(&MediaSessionStatusReader::getStatus);
    auto dtmf = refusedBy<DtmfDataReader>(&DtmfDataReader::getRequest);
    const std::string g = std::string("'") + G1 + "'";
    const Refusal cases[] = {
        {"advertisement without destination", advertisement,
         "<streamAdvertisement xmlns='" + NS + "'/>",
         "Missing attribute destination in stream advertisement\n"},
        {"advertisement with a bad destination", advertisement,
         "<streamAdvertisement xmlns='" + NS + "' destination='1111'/>",
         "Invalid guid 1111 in stream advertisement\n"},
        {"media of an unknown type", advertisement,
         "<streamAdvertisement xmlns='" + NS + "' destination=" + g +
             "><media type='mainaudio' guid=" + g + "/></streamAdvertisement>",
         "Unknown media type mainaudio in stream advertisement\n"},
        {"media without type", advertisement,
         "<streamAdvertisement xmlns='" + NS + "' destination=" + g + "><media guid=" + g +
             "/></streamAdvertisement>",
         "Missing attribute type in stream advertisement\n"},
        {"media without guid", advertisement,
         "<streamAdvertisement xmlns='" + NS + "' destination=" + g +
             "><media type='mainVideo'/></streamAdvertisement>",
         "Missing attribute guid in stream advertisement\n"},
        {"media with a bad control id", advertisement,
         "<streamAdvertisement xmlns='" + NS + "' destination=" + g +
             "><media type='mainVideo' guid=" + g + " controlMuxId='0x10'/></streamAdvertisement>",
         "Failed to parse attribute controlMuxId as a number in stream advertisement\n"},
        {"advertisement in another namespace", advertisement,
         "<streamAdvertisement xmlns='" + NS + "v2' destination=" + g + "/>",
         "Unexpected element when parsing stream advertisement\n"},
        {"selection without source", selectionReader, "<streamSelection xmlns='" + NS + "'/>",
         "Missing attribute source in stream selection\n"},
        {"selection stream with a bad guid", selectionReader,
         "<streamSelection xmlns='" + NS + "' source=" + g +
             "><streams><stream guid='x' multiplexId='1'/></streams></streamSelection>",
         "Invalid guid x in stream selection\n"},
        {"selection stream without multiplex id", selectionReader,
         "<streamSelection xmlns='" + NS + "' source=" + g + "><streams><stream guid=" + g +
             "/></streams></streamSelection>",
         "Missing attribute multiplexId in stream selection\n"},
        {"selection stream with a negative multiplex id", selectionReader,
         "<streamSelection xmlns='" + NS + "' source=" + g + "><streams><stream guid=" + g +
             " multiplexId='-1'/></streams></streamSelection>",
         "Failed to parse attribute multiplexId as a number in stream selection\n"},
        {"selection with a bad configuration", selectionReader,
         "<streamSelection xmlns='" + NS + "' source=" + g + "><streams><stream guid=" + g +
             " multiplexId='1'><configuration><mediaInfo flags='1' layoutVersion='300'/>"
             "</configuration></stream></streams></streamSelection>",
         "Failed to parse attribute layoutVersion as a number in stream configuration\n"},
        {"selection cut short", selectionReader,
         "<streamSelection xmlns='" + NS + "' source=" + g + "><streams>", ""},
        {"configuration without source", configurationReader,
         "<streamConfiguration xmlns='" + NS + "'/>",
         "Missing attribute source in stream configuration\n"},
        {"configuration stream without guid", configurationReader,
         "<streamConfiguration xmlns='" + NS + "' source=" + g +
             "><streams><stream/></streams></streamConfiguration>",
         "Missing attribute guid in stream configuration\n"},
        {"configuration with a bad width", configurationReader,
         "<streamConfiguration xmlns='" + NS + "' source=" + g + "><streams><stream guid=" + g +
             "><configuration><displaySize width='1e3' height='2'/></configuration></stream>"
             "</streams></streamConfiguration>",
         "Failed to parse attribute width as a number in stream configuration\n"},
        {"status without guid", status, "<sessionStatus xmlns='" + NS + "' type='full'/>",
         "Missing attribute guid in session status\n"},
        {"status of an unknown type", status,
         "<sessionStatus xmlns='" + NS + "' guid=" + g + " type='Full'/>",
         "Unknown status type Full in session status\n"},
        {"status of an empty type", status,
         "<sessionStatus xmlns='" + NS + "' guid=" + g + " type=''/>",
         "Unknown status type  in session status\n"},
        {"dtmf with a bad guid", dtmf,
         "<dtmfData xmlns='" + NS + "' guid='{" + G1 + "}'>1</dtmfData>",
         "Invalid guid {" + std::string(G1) + "} in dtmf data\n"},
        {"dtmf of another message", dtmf, "<dtmfDigits xmlns='" + NS + "' guid=" + g + "/>",
         "Unexpected element when parsing dtmf data\n"},
    };
    for (const Refusal& c : cases) {
        bool accepted = true;
        std::string printed = captureOutput([&] { accepted = c.read(c.xml); });
        EXPECT_FALSE(accepted) << c.title;
        EXPECT_EQ(printed, c.diagnostic) << c.title;
    }
}

TEST(MediaStreamMessages, ReadingRules)
{
    SelectedStreamConfigurationReader cr;
    const std::string g = std::string("'") + G1 + "'";

    // A fourth stream is dropped with one line, its configuration unread; three remain.
    auto fourStreams = [&](const std::string& root, bool multiplexIds, const char* lastWidth) {
        std::string xml = "<" + root + " xmlns='" + NS + "' source=" + g + "><streams>";
        for (int i = 0; i < 4; ++i) {
            xml += "<stream guid='00000000-0000-0000-0000-00000000000" + std::to_string(i) + "'";
            xml += multiplexIds ? " multiplexId='" + std::to_string(i) + "'" : "";
            xml += "><configuration><layout type='Stacked'/><displaySize width='";
            xml += i == 3 ? lastWidth : "9";
            xml += "' height='1'/></configuration></stream>";
        }
        return xml + "</streams></" + root + ">";
    };
    StreamSelectionReader selectionReader(&cr);
    std::string printed = captureOutput(
        [&] { parse(&selectionReader, fourStreams("streamSelection", true, "bad")); });
    StreamSelection read{};
    ASSERT_TRUE(selectionReader.getSelection(&read)) << "the fourth stream is not read";
    EXPECT_EQ(printed, "Rx too many streams in stream selection\n");
    EXPECT_EQ(read.m_count, 3u);
    EXPECT_EQ(read.m_streams[2].m_multiplexId, 2u);
    EXPECT_EQ(read.m_streams[2].m_configuration.m_layout, ZvMessages::LAYOUT_STACKED);

    StreamConfigurationReader configurationReader(&cr);
    printed = captureOutput(
        [&] { parse(&configurationReader, fourStreams("streamConfiguration", false, "bad")); });
    StreamConfiguration readConfiguration{};
    ASSERT_TRUE(configurationReader.getConfiguration(&readConfiguration));
    EXPECT_EQ(printed, "Rx too many streams in stream configuration\n");
    EXPECT_EQ(readConfiguration.m_count, 3u);
    EXPECT_EQ(readConfiguration.m_streams[1].m_configuration.m_displayWidth, 9u);

    // Streams outside <streams>, elements of unknown names and a nested <configuration> inside
    // a configuration are not taken for the message's own.
    StreamSelectionReader nested(&cr);
    parse(&nested, "<streamSelection xmlns='" + NS + "' source=" + g + "><stream guid=" + g +
                       " multiplexId='5'/><streams><x><stream guid=" + g +
                       " multiplexId='6'/></x><stream guid=" + g +
                       " multiplexId='7'><configuration><configuration/><layout type='Overlaid'/>"
                       "</configuration></stream></streams></streamSelection>");
    ASSERT_TRUE(nested.getSelection(&read));
    EXPECT_EQ(read.m_count, 1u);
    EXPECT_EQ(read.m_streams[0].m_multiplexId, 7u);
    EXPECT_EQ(read.m_streams[0].m_configuration.m_layout, ZvMessages::LAYOUT_OVERLAID);

    // Advertisement: unknown layout names add bit 0; a media element's children other than
    // layout are skipped; the later of two media of one type wins.
    ClientStreamAdvertisementReader advertisement;
    parse(&advertisement, "<streamAdvertisement xmlns='" + NS + "' destination=" + g +
                              "><media type='mainVideo' guid=" + g +
                              "><layout type='Tiled'/><layout type='Combined'/><x><layout "
                              "type='Stacked'/></x></media><media type='extendedVideo' guid=" +
                              g + " controlMuxId='1'/><media type='extendedVideo' guid=" + g +
                              "/></streamAdvertisement>");
    ClientStreamAdvertisement readAdvertisement{};
    ASSERT_TRUE(advertisement.getAdvertisement(&readAdvertisement));
    EXPECT_EQ(readAdvertisement.m_mainVideo.m_layouts, 1u << 0 | 1u << 6);
    EXPECT_FALSE(readAdvertisement.m_extendedVideo.m_controlMuxIdPresent);
    EXPECT_TRUE(zv_guid_null(&readAdvertisement.m_mainAudio.m_streamGuid));

    // Status: no type reads as full; the flags count at any depth.
    MediaSessionStatusReader status;
    parse(&status,
          "<sessionStatus xmlns='" + NS + "' guid=" + g + "><x><videoMuted/></x></sessionStatus>");
    MediaSessionStatusRequest readStatus{};
    ASSERT_TRUE(status.getStatus(&readStatus));
    EXPECT_EQ(readStatus.m_type, uint32_t(SESSION_STATUS_TYPE_FULL));
    EXPECT_TRUE(readStatus.m_videoMuted);
    EXPECT_FALSE(readStatus.m_audioMuted);

    // DTMF: 200 digits read back as the first 127; text of child elements is not digits.
    DtmfDataReader dtmf;
    parse(&dtmf,
          "<dtmfData xmlns='" + NS + "' guid=" + g + ">12<x>34</x>" + std::string(200, '5') +
              "</dtmfData>",
          7);
    DtmfData readDtmf{};
    ASSERT_TRUE(dtmf.getRequest(&readDtmf));
    EXPECT_EQ(std::string(readDtmf.m_digits), "12" + std::string(125, '5'));
}

TEST(MediaStreamMessages, ClearResetsEveryEntry)
{
    StreamSelection s;
    std::memset(&s, 0xA5, sizeof s);
    StreamSelection::clear(&s);
    EXPECT_EQ(s.m_count, 0u);
    EXPECT_TRUE(zv_guid_null(&s.m_source));
    for (const StreamSelectionEntry& e : s.m_streams) {
        EXPECT_TRUE(zv_guid_null(&e.m_streamGuid));
        EXPECT_EQ(e.m_multiplexId, 0u);
        EXPECT_TRUE(sameRecord(e.m_configuration, configuration(0, 0, 0, 0, 0, 0, 0)));
    }
    StreamConfiguration c;
    std::memset(&c, 0xA5, sizeof c);
    StreamConfiguration::clear(&c);
    EXPECT_EQ(c.m_count, 0u);
    EXPECT_TRUE(zv_guid_null(&c.m_source));
    for (const StreamConfigurationEntry& e : c.m_streams) {
        EXPECT_TRUE(zv_guid_null(&e.m_streamGuid));
        EXPECT_TRUE(sameRecord(e.m_configuration, configuration(0, 0, 0, 0, 0, 0, 0)));
    }
}

TEST(MediaStreamMessages, TruncatedDocumentsYieldNoRecord)
{
    SelectedStreamConfigurationReader cr;
    std::string xml = writeRecord(writeStreamSelection, selection(3));
    {
        zvmsgtest::sweepPrefixes<StreamSelectionReader>(
            xml, [&] { return new StreamSelectionReader(&cr); },
            [](StreamSelectionReader* reader, size_t length) {
                StreamSelection read{};
                EXPECT_FALSE(reader->getSelection(&read)) << length;
            });
        xml = writeRecord(writeStreamConfiguration, streamConfiguration(3));
        zvmsgtest::sweepPrefixes<StreamConfigurationReader>(
            xml, [&] { return new StreamConfigurationReader(&cr); },
            [](StreamConfigurationReader* reader, size_t length) {
                StreamConfiguration read{};
                EXPECT_FALSE(reader->getConfiguration(&read)) << length;
            });
        ClientStreamAdvertisement a{guidOf(G1), details(1, true, 1, 2), details(2, false, 0, 0),
                                    details(3, true, 3, 126)};
        xml = writeRecord(writeClientStreamAdvertisement, a);
        zvmsgtest::sweepPrefixes<ClientStreamAdvertisementReader>(
            xml, [] { return new ClientStreamAdvertisementReader(); },
            [](ClientStreamAdvertisementReader* reader, size_t length) {
                ClientStreamAdvertisement read{};
                EXPECT_FALSE(reader->getAdvertisement(&read)) << length;
            });
    }
}

TEST(MediaStreamMessages, AnswersCarryOnlyTheCondition)
{
    ClientStreamAdvertisementResponse advertisement;
    EXPECT_EQ(zvmsgtest::answer<ClientStreamAdvertisementResponseHandler>("", &advertisement),
              Xmpp::ERROR_CONDITION_NONE);
    StreamSelectionResponse selectionResponse;
    EXPECT_EQ(zvmsgtest::answer<StreamSelectionResponseHandler>(
                  "<streamSelection xmlns='" + NS + "'/>", &selectionResponse),
              Xmpp::ERROR_CONDITION_NONE);
    StreamConfigurationResponse configurationResponse;
    EXPECT_EQ(zvmsgtest::answer<StreamConfigurationResponseHandler>("", &configurationResponse),
              Xmpp::ERROR_CONDITION_NONE);

    zvmsgtest::EndedHandler<DtmfDataResponseHandler> handler;
    handler.errorReceived(nullptr, Xmpp::ERROR_TYPE_CANCEL, Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND,
                          nullptr);
    handler.payloadComplete();
    DtmfDataResponse dtmf;
    EXPECT_EQ(handler.getResponse(&dtmf), Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
    zvmsgtest::EndedHandler<MediaSessionStatusResponseHandler> lost;
    lost.noResponse(nullptr);
    MediaSessionStatusResponse status;
    EXPECT_NE(lost.getResponse(&status), Xmpp::ERROR_CONDITION_NONE);
}

} // namespace
