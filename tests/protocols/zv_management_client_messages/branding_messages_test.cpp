// Branding-resource lookup messages: round trips, hostile URLs, refusals, prefixes.
#include "protocols/zv_management_client_messages/branding_messages.h"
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
const std::string GUID = "00000000-0000-0000-0000-0000000000aa";

ZvGuid guidOf(unsigned char last)
{
    ZvGuid guid{};
    guid.bytes[15] = last;
    return guid;
}

BrandingResourceLocationLookupResultRequest result(bool found, const char* url)
{
    BrandingResourceLocationLookupResultRequest r{};
    r.m_session = guidOf(1);
    r.m_found = found;
    if (found) {
        r.m_resourceId = guidOf(2);
        set(r.m_url, url);
    }
    return r;
}

TEST(BrandingMessages, RoundTrips)
{
    BrandingResourceLocationLookupRequest request{guidOf(9), BRANDING_RESOURCE_TYPE_MEETROOM};
    std::string xml = writeRecord(writeBrandingResourceLocationLookupRequest, request);
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    BrandingResourceLocationLookupRequestReader requestReader;
    parse(&requestReader, xml);
    BrandingResourceLocationLookupRequest requestRead;
    ASSERT_TRUE(requestReader.getRequest(&requestRead));
    EXPECT_TRUE(sameRecord(requestRead, request));

    const BrandingResourceLocationLookupResultRequest results[] = {
        result(false, ""),
        result(true, "https://brand.example.com/a.rcc?x=1&y=2"),
        result(true, ""),
    };
    for (const auto& r : results) {
        xml = writeRecord(writeBrandingResourceLocationLookupResultRequest, r);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        for (size_t pieceSize : {size_t(0), size_t(3)}) {
            BrandingResourceLocationLookupResultRequestReader reader;
            parse(&reader, xml, pieceSize);
            BrandingResourceLocationLookupResultRequest read;
            ASSERT_TRUE(reader.getRequest(&read)) << xml;
            EXPECT_TRUE(sameRecord(read, r)) << xml;
        }
    }
    EXPECT_EQ(writeRecord(writeBrandingResourceLocationLookupResultRequest, results[0]),
              "<brandingResourceLookupResult xmlns=\"" + NS +
                  "\" session=\"00000000-0000-0000-0000-000000000001\"><failure/>"
                  "</brandingResourceLookupResult>");
}

TEST(BrandingMessages, HostileUrlsAreEscaped)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        std::string xml =
            writeRecord(writeBrandingResourceLocationLookupResultRequest, result(true, s.written));
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        BrandingResourceLocationLookupResultRequestReader reader;
        parse(&reader, xml);
        BrandingResourceLocationLookupResultRequest read;
        ASSERT_TRUE(reader.getRequest(&read)) << s.title;
        EXPECT_STREQ(read.m_url, s.readBack) << s.title;
    }
}

TEST(BrandingMessages, ResultReadingRules)
{
    // The URL is cut at 200 characters; a failure element clears found.
    BrandingResourceLocationLookupResultRequestReader reader;
    parse(&reader, "<brandingResourceLookupResult xmlns='" + NS + "' session='" + GUID +
                       "'><resource id='" + GUID + "'>" + std::string(250, 'u') +
                       "</resource></brandingResourceLookupResult>");
    BrandingResourceLocationLookupResultRequest read;
    ASSERT_TRUE(reader.getRequest(&read));
    EXPECT_EQ(std::string(read.m_url), std::string(200, 'u'));
    EXPECT_TRUE(read.m_found);

    BrandingResourceLocationLookupRequestReader requestReader;
    parse(&requestReader, "<brandingResourceLookup xmlns='" + NS + "' type='MeetRoom' id='" + GUID +
                              "'><x/></brandingResourceLookup>");
    BrandingResourceLocationLookupRequest request;
    ASSERT_TRUE(requestReader.getRequest(&request));
    EXPECT_EQ(request.m_type, unsigned(BRANDING_RESOURCE_TYPE_MEETROOM));
    parse(&requestReader,
          "<brandingResourceLookup xmlns='" + NS + "' type='room' id='" + GUID + "'/>");
    ASSERT_TRUE(requestReader.getRequest(&request));
    EXPECT_EQ(request.m_type, 0u);
}

TEST(BrandingMessages, ReadersRefuseBadMessages)
{
    const std::string open = "<brandingResourceLookupResult xmlns='" + NS + "' session='" + GUID;
    struct Case
    {
        const char* title;
        std::string xml;
    } results[] = {
        {"other child", open + "'><resource id='" + GUID +
                            "'>u</resource><extra/>"
                            "</brandingResourceLookupResult>"},
        {"element inside resource",
         open + "'><resource id='" + GUID + "'>u<b/></resource></brandingResourceLookupResult>"},
        {"bad session", open + "x'><failure/></brandingResourceLookupResult>"},
        {"bad resource id", open + "'><resource id='1'>u</resource>"
                                   "</brandingResourceLookupResult>"},
        {"foreign root", "<brandingResourceLookupResult session='" + GUID + "'/>"},
    };
    for (const Case& c : results) {
        BrandingResourceLocationLookupResultRequestReader reader;
        captureOutput([&] { parse(&reader, c.xml); });
        BrandingResourceLocationLookupResultRequest read;
        EXPECT_FALSE(reader.getRequest(&read)) << c.title;
    }
    const std::string requests[] = {
        "<brandingResourceLookup xmlns='" + NS + "' type='meetroom' id='nope'/>",
        "<brandingResourceLookup xmlns='" + NS + "x' type='meetroom' id='" + GUID + "'/>",
    };
    for (const std::string& xml : requests) {
        BrandingResourceLocationLookupRequestReader reader;
        parse(&reader, xml);
        BrandingResourceLocationLookupRequest read;
        EXPECT_FALSE(reader.getRequest(&read)) << xml;
    }
}

TEST(BrandingMessages, TruncatedResultsAreRefused)
{
    std::string xml = writeRecord(writeBrandingResourceLocationLookupResultRequest,
                                  result(true, "https://x.example"));
    captureOutput([&] {
        zvmsgtest::sweepPrefixes<BrandingResourceLocationLookupResultRequestReader>(
            xml, [] { return new BrandingResourceLocationLookupResultRequestReader(); },
            [](BrandingResourceLocationLookupResultRequestReader* reader, size_t length) {
                BrandingResourceLocationLookupResultRequest read;
                if (reader->getRequest(&read)) {
                    EXPECT_TRUE(sameRecord(read, BrandingResourceLocationLookupResultRequest()))
                        << "prefix " << length << " yielded a record";
                }
            });
    });
}

} // namespace
