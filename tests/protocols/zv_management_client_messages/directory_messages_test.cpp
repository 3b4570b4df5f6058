// Directory search and result pages, call conference, URI lookup and disconnected-call
// messages: round trips, hostile strings, refusals, prefixes.
#include "protocols/zv_management_client_messages/directory_messages.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvManagementClientMessages;
using zvmsgtest::captureOutput;
using zvmsgtest::parse;
using zvmsgtest::sameRecord;
using zvmsgtest::set;
using zvmsgtest::writeRecord;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;

ZvGuid guidOf(unsigned char seed)
{
    ZvGuid guid;
    for (int i = 0; i < 16; ++i) {
        guid.bytes[i] = static_cast<unsigned char>(seed * 17 + i);
    }
    return guid;
}

// Collects what a page of results delivers.
class PageCollector : public DirectoryServiceSetResultsRequestReader
{
public:
    void payloadComplete() override { resetParser(); }
    void payloadAborted() override { resetParser(); }
    void headerReceived(const DirectoryServiceSetResultsRequest* header) override
    {
        m_headers.push_back(*header);
    }
    void recordReceived(const DirectoryServiceRecord* record) override
    {
        m_records.push_back(*record);
    }
    std::vector<DirectoryServiceSetResultsRequest> m_headers;
    std::vector<DirectoryServiceRecord> m_records;
};

std::string writePage(const DirectoryServiceSetResultsRequest& header,
                      const std::vector<DirectoryServiceRecord>& records)
{
    return zvmsgtest::writeWith([&](TextBuffer<char>* out) {
        writeDirectoryServiceSetResultsRequestHeader(out, &header);
        for (const DirectoryServiceRecord& record : records) {
            writeDirectoryServiceSetResultsRequestRecord(out, &record);
        }
        writeDirectoryServiceSetResultsRequestFooter(out);
    });
}

// Every text field of a record set to the same value.
DirectoryServiceRecord recordWithTexts(const char* text, unsigned conferences)
{
    DirectoryServiceRecord r{};
    for (char* field :
         {r.m_name, r.m_key, r.m_jid, r.m_firstName, r.m_lastName, r.m_displayName, r.m_jobTitle,
          r.m_organisation, r.m_phone, r.m_mobile, r.m_email, r.m_sip}) {
        std::strncpy(field, text, 99);
    }
    set(r.m_dirId, text);
    set(r.m_dirName, text);
    r.m_dirType = DIRECTORY_TYPE_LDAP;
    r.m_conferenceCount = conferences;
    for (unsigned i = 0; i < conferences; ++i) {
        set(r.m_conferences[i].m_name, text);
        set(r.m_conferences[i].m_uri, text);
        set(r.m_conferences[i].m_number, text);
        r.m_conferences[i].m_guid = guidOf(static_cast<unsigned char>(i + 1));
    }
    return r;
}

TEST(DirectoryMessages, ResultPagesRoundTrip)
{
    DirectoryServiceRecord sparse{};
    set(sparse.m_name, "Ann");
    sparse.m_dirType = DIRECTORY_TYPE_ORVIK;
    struct Case
    {
        const char* title;
        DirectoryServiceSetResultsRequest header;
        std::vector<DirectoryServiceRecord> records;
    } cases[] = {
        {"empty complete page", {guidOf(1), true, false, false}, {}},
        {"more to come", {guidOf(2), false, true, false}, {sparse, recordWithTexts("x", 4)}},
        {"full record", {guidOf(3), true, false, false}, {recordWithTexts("Bob Q. Smith", 2)}},
        {"failure", {guidOf(4), true, false, true}, {}},
    };
    for (const Case& c : cases) {
        std::string xml = writePage(c.header, c.records);
        EXPECT_TRUE(xmllintAccepts(xml)) << c.title << ": " << xml;
        for (size_t pieceSize : {size_t(0), size_t(1)}) {
            PageCollector page;
            ASSERT_TRUE(parse(&page, xml, pieceSize)) << c.title;
            ASSERT_EQ(page.m_headers.size(), 1u) << c.title;
            EXPECT_TRUE(sameRecord(page.m_headers[0], c.header)) << c.title;
            ASSERT_EQ(page.m_records.size(), c.records.size()) << c.title;
            for (size_t i = 0; i < c.records.size(); ++i) {
                EXPECT_TRUE(sameRecord(page.m_records[i], c.records[i])) << c.title << " #" << i;
            }
        }
    }
}

TEST(DirectoryMessages, ResultPageReadingRules)
{
    PageCollector page;
    parse(&page, "<directoryResults xmlns='" + NS +
                     "' sessionId='00000000-0000-0000-0000-000000000001' failure='false'>"
                     "<record><dirType>LDAP</dirType><unknown><name>lost</name></unknown>"
                     "<name>kept</name><conferences>"
                     "<conference guid='00000000-0000-0000-0000-000000000001'/>"
                     "<conference/><conference/><conference/>"
                     "<conference><name>fifth</name></conference><conference/>"
                     "</conferences></record></directoryResults>");
    ASSERT_EQ(page.m_headers.size(), 1u);
    EXPECT_TRUE(page.m_headers[0].m_failure) << "presence of failure counts, not its value";
    EXPECT_FALSE(page.m_headers[0].m_moreRecords);
    ASSERT_EQ(page.m_records.size(), 1u);
    const DirectoryServiceRecord& r = page.m_records[0];
    EXPECT_EQ(r.m_dirType, DIRECTORY_TYPE_NONE);
    EXPECT_STREQ(r.m_name, "kept");
    EXPECT_EQ(r.m_conferenceCount, 4u);
    EXPECT_EQ(r.m_conferences[0].m_guid.bytes[15], 1);
}

TEST(DirectoryMessages, HostileStringsSurviveEveryTextWriter)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        DirectoryServiceRecord record = recordWithTexts(s.written, 1);
        std::string xml = writePage({guidOf(9), true, false, false}, {record});
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        PageCollector page;
        ASSERT_TRUE(parse(&page, xml));
        ASSERT_EQ(page.m_records.size(), 1u);
        EXPECT_TRUE(sameRecord(page.m_records[0], recordWithTexts(s.readBack, 1))) << s.title;

        CallConferenceRequest call{};
        call.m_configuredGuid = guidOf(1);
        set(call.m_passcode, s.written);
        set(call.m_uri, s.written);
        set(call.m_numericId, s.written);
        xml = writeRecord(writeCallConferenceRequest, call);
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        CallConferenceRequestReader callReader;
        parse(&callReader, xml);
        CallConferenceRequest callRead;
        ASSERT_TRUE(callReader.getRequest(&callRead));
        EXPECT_STREQ(callRead.m_passcode, s.readBack) << s.title;
        EXPECT_STREQ(callRead.m_uri, s.readBack) << s.title;
        EXPECT_STREQ(callRead.m_numericId, s.readBack) << s.title;

        DirectoryServiceSearchRequest search{};
        set(search.m_term, s.written);
        xml = writeRecord(writeDirectoryServiceSearchRequest, search);
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        DirectoryServiceSearchRequestReader searchReader;
        parse(&searchReader, xml, 1);
        ASSERT_TRUE(searchReader.getRequest(&search)) << s.title;
        EXPECT_STREQ(search.m_term, s.readBack) << s.title;

        DirectoryServiceLookupRequest lookup{};
        set(lookup.m_term, s.written);
        xml = writeRecord(writeDirectoryServiceLookupRequest, lookup);
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        DirectoryServiceLookupRequestReader lookupReader;
        parse(&lookupReader, xml);
        ASSERT_TRUE(lookupReader.getRequest(&lookup)) << s.title;
        EXPECT_STREQ(lookup.m_term, s.readBack) << s.title;

        ConferenceUriLookupRequest uri{};
        set(uri.m_term, s.written);
        uri.m_lookupType = ConferenceUriLookupRequest::LOOKUP_TYPE_MEETING_ID;
        xml = writeRecord(writeConferenceUriLookupRequest, uri);
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        ConferenceUriLookupRequestReader uriReader;
        parse(&uriReader, xml);
        ConferenceUriLookupRequest uriRead;
        ASSERT_TRUE(uriReader.getRequest(&uriRead)) << s.title;
        EXPECT_STREQ(uriRead.m_term, s.readBack) << s.title;
        EXPECT_EQ(uriRead.m_lookupType, ConferenceUriLookupRequest::LOOKUP_TYPE_MEETING_ID);

        ConferenceUriLookupResultRequest result{guidOf(2), false, {}, guidOf(3)};
        set(result.m_name, s.written);
        xml = writeRecord(writeConferenceUriLookupResultRequest, result);
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        ConferenceUriLookupResultRequestReader resultReader;
        parse(&resultReader, xml);
        ConferenceUriLookupResultRequest resultRead;
        ASSERT_TRUE(resultReader.getRequest(&resultRead)) << s.title;
        EXPECT_STREQ(resultRead.m_name, s.readBack) << s.title;
    }
}

TEST(DirectoryMessages, RequestsRoundTrip)
{
    CallConferenceRequest call{};
    call.m_configuredGuid = guidOf(5);
    CallConferenceRequest fullCall = call;
    set(fullCall.m_passcode, "1234");
    set(fullCall.m_uri, "room@example.com");
    set(fullCall.m_numericId, "555");
    for (const CallConferenceRequest& record : {call, fullCall}) {
        std::string xml = writeRecord(writeCallConferenceRequest, record);
        EXPECT_TRUE(xmllintAccepts(xml));
        CallConferenceRequestReader reader;
        parse(&reader, xml);
        CallConferenceRequest read;
        ASSERT_TRUE(reader.getRequest(&read)) << xml;
        EXPECT_TRUE(sameRecord(read, record)) << xml;
    }
    EXPECT_EQ(writeRecord(writeCallConferenceRequest, call),
              "<callConference xmlns=\"" + NS +
                  "\" configuredGuid=\"55565758-595a-5b5c-5d5e-5f6061626364\"/>");

    for (auto type :
         {ConferenceUriLookupRequest::LOOKUP_TYPE_ALL, ConferenceUriLookupRequest::LOOKUP_TYPE_URI,
          ConferenceUriLookupRequest::LOOKUP_TYPE_MEETING_ID}) {
        ConferenceUriLookupRequest request{};
        set(request.m_term, "term");
        request.m_lookupType = type;
        ConferenceUriLookupRequestReader reader;
        parse(&reader, writeRecord(writeConferenceUriLookupRequest, request));
        ConferenceUriLookupRequest read;
        ASSERT_TRUE(reader.getRequest(&read));
        EXPECT_TRUE(sameRecord(read, request));
    }

    const ConferenceUriLookupResultRequest results[] = {
        {guidOf(1), true, {}, {}},
        {guidOf(1), false, "Weekly", guidOf(2)},
        {guidOf(1), false, {}, {}},
    };
    for (const ConferenceUriLookupResultRequest& result : results) {
        std::string xml = writeRecord(writeConferenceUriLookupResultRequest, result);
        ConferenceUriLookupResultRequestReader reader;
        parse(&reader, xml);
        ConferenceUriLookupResultRequest read;
        ASSERT_TRUE(reader.getRequest(&read)) << xml;
        EXPECT_TRUE(sameRecord(read, result)) << xml;
    }
    EXPECT_EQ(writeRecord(writeConferenceUriLookupResultRequest, results[2]),
              "<uriLookupResult xmlns=\"" + NS +
                  "\" sessionId=\"11121314-1516-1718-191a-1b1c1d1e1f20\"/>");

    DisconnectedCallInfoRequest disconnected{guidOf(7)};
    DisconnectedCallInfoRequestReader disconnectedReader;
    parse(&disconnectedReader, writeRecord(writeDisconnectedCallInfoRequest, disconnected));
    DisconnectedCallInfoRequest disconnectedRead;
    ASSERT_TRUE(disconnectedReader.getRequest(&disconnectedRead));
    EXPECT_TRUE(sameRecord(disconnectedRead, disconnected));
}

TEST(DirectoryMessages, TextsAreCutAtCapacityLessOne)
{
    std::string exact(199, 'a');
    std::string over(200, 'b');
    CallConferenceRequestReader reader;
    parse(&reader, "<callConference xmlns='" + NS +
                       "' configuredGuid='00000000-0000-0000-0000-000000000001' uri='" + exact +
                       "' passcode='" + over + "'/>");
    CallConferenceRequest read;
    ASSERT_TRUE(reader.getRequest(&read));
    EXPECT_EQ(std::string(read.m_uri), exact);
    EXPECT_EQ(std::string(read.m_passcode), over.substr(0, 199));

    // Element text arriving in pieces is joined, then cut.
    PageCollector page;
    parse(&page,
          "<directoryResults xmlns='" + NS + "'><record><name>" + std::string(60, 'x') + "&amp;" +
              std::string(60, 'y') + "</name></record></directoryResults>",
          7);
    ASSERT_EQ(page.m_records.size(), 1u);
    EXPECT_EQ(std::string(page.m_records[0].m_name),
              std::string(60, 'x') + "&" + std::string(38, 'y'));
}

struct Refusal
{
    const char* title;
    std::string xml;
    std::string diagnostic;
};

template <typename Reader, typename Record> void expectRefusals(const std::vector<Refusal>& cases)
{
    for (const Refusal& c : cases) {
        Reader reader;
        std::string printed = captureOutput([&] { parse(&reader, c.xml); });
        Record record{};
        EXPECT_FALSE(reader.getRequest(&record)) << c.title;
        EXPECT_EQ(printed, c.diagnostic) << c.title;
    }
}

TEST(DirectoryMessages, RequestReadersRefuseBadMessages)
{
    const std::string guid = "00000000-0000-0000-0000-000000000001";
    expectRefusals<CallConferenceRequestReader, CallConferenceRequest>({
        {"missing guid", "<callConference xmlns='" + NS + "' uri='x'/>", ""},
        {"bad guid", "<callConference xmlns='" + NS + "' configuredGuid='" + guid + "0'/>", ""},
        {"foreign root", "<callconference xmlns='" + NS + "' configuredGuid='" + guid + "'/>",
         "Unexpected element when parsing callConferenceRequest\n"},
    });
    expectRefusals<ConferenceUriLookupRequestReader, ConferenceUriLookupRequest>({
        {"missing term", "<uriLookup xmlns='" + NS + "' type='uri' extra='1'/>",
         "Unknown attribute extra in uri lookup request\nuri lookup -- missing search term\n"},
        {"foreign root", "<uriLookup xmlns='" + NS + "/'/>",
         "unexpected element when parsing ConferenceUriLookupRequest\n"},
    });
    expectRefusals<ConferenceUriLookupResultRequestReader, ConferenceUriLookupResultRequest>({
        {"missing session", "<uriLookupResult xmlns='" + NS + "' failed='true'/>",
         "uri lookup -- no session ID\n"},
        {"bad configured guid",
         "<uriLookupResult xmlns='" + NS + "' sessionId='" + guid + "' configuredGuid='x'/>", ""},
        {"foreign root", "<lookupResult xmlns='" + NS + "'/>",
         "unexpected element when parsing ConferenceUriLookupResultRequest\n"},
    });
    expectRefusals<DisconnectedCallInfoRequestReader, DisconnectedCallInfoRequest>({
        {"missing guid", "<disconnectedCallInfo xmlns='" + NS + "' guid='" + guid + "'/>",
         "Unknown attribute guid in disconnected call info request\n"},
        {"foreign root", "<disconnectedCallInfo xmlns=''/>",
         "Unexpected element when parsing DisconnectedCallInfoRequest\n"},
    });
    expectRefusals<DirectoryServiceLookupRequestReader, DirectoryServiceLookupRequest>({
        {"empty term", "<directorySearch xmlns='" + NS + "' term=''/>", "missing search term\n"},
        {"foreign root", "<directorySearch/>",
         "unexpected element when parsing DirectoryServiceLookupRequest\n"},
    });
    expectRefusals<DirectoryServiceSearchRequestReader, DirectoryServiceSearchRequest>({
        {"term too long",
         "<directorySearch xmlns='" + NS + "'>" + std::string(100, 'x') + "</directorySearch>",
         "directory service search term too long"},
        {"foreign root", "<directorySearch xmlns='" + NS + "X'/>",
         "unexpected element when parsing DirectoryServiceSearchRequest\n"},
    });
}

TEST(DirectoryMessages, UriLookupReadingRules)
{
    const std::string guid = "00000000-0000-0000-0000-000000000001";
    struct Case
    {
        const char* failed;
        bool reads;
    } cases[] = {{"true", true}, {"TRUE", true}, {"yes", false}, {"1", false}};
    for (const Case& c : cases) {
        ConferenceUriLookupResultRequestReader reader;
        parse(&reader, "<uriLookupResult xmlns='" + NS + "' sessionId='" + guid + "' failed='" +
                           c.failed + "' passcodeProtected='true'/>");
        ConferenceUriLookupResultRequest read;
        ASSERT_TRUE(reader.getRequest(&read));
        EXPECT_EQ(read.m_failed, c.reads) << c.failed;
    }
    ConferenceUriLookupRequestReader reader;
    std::string printed = captureOutput(
        [&] { parse(&reader, "<uriLookup xmlns='" + NS + "' term='t' type='URI'/>"); });
    ConferenceUriLookupRequest read;
    ASSERT_TRUE(reader.getRequest(&read));
    EXPECT_EQ(read.m_lookupType, ConferenceUriLookupRequest::LOOKUP_TYPE_ALL);
    EXPECT_EQ(printed, "Unknown lookup type URI in uri lookup request\n");
}

TEST(DirectoryMessages, SearchReaderYieldsOneRequestOnlyOnceClosed)
{
    DirectoryServiceSearchRequestReader reader;
    Xml::XmlParser parser;
    parser.setClient(&reader);
    std::string open = "<directorySearch xmlns='" + NS + "'>jo";
    parser.parse(open.data(), open.size(), false, nullptr, nullptr);
    DirectoryServiceSearchRequest request;
    EXPECT_FALSE(reader.getRequest(&request)) << "element still open";
    parser.parse("hn</directorySearch>", 20, true, nullptr, nullptr);
    ASSERT_TRUE(reader.getRequest(&request));
    EXPECT_STREQ(request.m_term, "john");
    EXPECT_FALSE(reader.getRequest(&request)) << "one request per reader";
}

TEST(DirectoryMessages, TruncatedPagesDeliverOnlyWholeRecords)
{
    DirectoryServiceRecord record = recordWithTexts("name", 3);
    std::string xml = writePage({guidOf(1), false, true, false}, {record, record});
    zvmsgtest::sweepPrefixes<PageCollector>(
        xml, [] { return new PageCollector(); },
        [&](PageCollector* page, size_t length) {
            for (const DirectoryServiceRecord& delivered : page->m_records) {
                EXPECT_TRUE(sameRecord(delivered, record)) << "prefix " << length;
            }
        });
    DirectoryServiceSearchRequest search{};
    set(search.m_term, "term");
    captureOutput([&] {
        zvmsgtest::sweepPrefixes<DirectoryServiceSearchRequestReader>(
            writeRecord(writeDirectoryServiceSearchRequest, search),
            [] { return new DirectoryServiceSearchRequestReader(); },
            [](DirectoryServiceSearchRequestReader* reader, size_t length) {
                DirectoryServiceSearchRequest read{};
                if (reader->getRequest(&read)) {
                    EXPECT_STREQ(read.m_term, "") << "prefix " << length;
                }
            });
    });
}

} // namespace
