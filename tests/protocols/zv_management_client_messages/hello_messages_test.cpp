// Hello, pre-hello, keepalive and user-profile messages: round trips, refusals, prefixes.
#include "protocols/zv_management_client_messages/hello_messages.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvManagementClientMessages;
using zvmsgtest::captureOutput;
using zvmsgtest::parse;
using zvmsgtest::sameRecord;
using zvmsgtest::writeRecord;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;

TEST(HelloMessages, HelloAndKeepaliveRequestsRoundTrip)
{
    const uint32_t values[][2] = {{0, 0}, {3, 30}, {4294967295u, 4294967295u}};
    for (const auto& v : values) {
        HelloRequest hello{v[0], v[1]};
        std::string xml = writeRecord(writeHelloRequest, hello);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        HelloRequestReader helloReader;
        ASSERT_TRUE(parse(&helloReader, xml));
        HelloRequest helloRead{};
        ASSERT_TRUE(helloReader.getRequest(&helloRead)) << xml;
        EXPECT_TRUE(sameRecord(hello, helloRead)) << xml;

        KeepaliveRequest keepalive{v[1]};
        xml = writeRecord(writeKeepaliveRequest, keepalive);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        KeepaliveRequestReader keepaliveReader;
        ASSERT_TRUE(parse(&keepaliveReader, xml));
        KeepaliveRequest keepaliveRead{};
        ASSERT_TRUE(keepaliveReader.getRequest(&keepaliveRead));
        EXPECT_EQ(keepaliveRead.m_nextKeepalive, v[1]);
    }

    PreHelloRequest preHello;
    std::string xml = writeRecord(writePreHelloRequest, preHello);
    EXPECT_EQ(xml, "<clientPreHello xmlns=\"" + NS + "\"/>");
    PreHelloRequestReader preHelloReader;
    ASSERT_TRUE(parse(&preHelloReader, xml));
    EXPECT_TRUE(preHelloReader.getRequest(&preHello));
    EXPECT_EQ(writeRecord(writeKeepaliveResponse, KeepaliveResponse()), "");
}

TEST(HelloMessages, RequestReadersRefuseBadMessages)
{
    struct Case
    {
        const char* title;
        std::string xml;
        std::string diagnostic;
    } cases[] = {
        {"protocol not a number",
         "<clientHello xmlns='" + NS + "' protocol='2x' nextKeepalive='30'/>",
         "Failed to parse attribute protocol as protocol version\n"},
        {"keepalive empty", "<clientHello xmlns='" + NS + "' protocol='2' nextKeepalive=''/>",
         "Failed to parse attribute nextKeepalive as seconds to next keepalive\n"},
        {"keepalive too big",
         "<clientHello xmlns='" + NS + "' protocol='2' nextKeepalive='4294967296'/>",
         "Failed to parse attribute nextKeepalive as seconds to next keepalive\n"},
        {"negative protocol", "<clientHello xmlns='" + NS + "' protocol='-1'/>",
         "Failed to parse attribute protocol as protocol version\n"},
        {"foreign root", "<clientHello xmlns='" + NS + "x' protocol='2'/>",
         "Unexpected element when parsing client hello request\n"},
    };
    for (const Case& c : cases) {
        HelloRequestReader reader;
        std::string printed = captureOutput([&] { ASSERT_TRUE(parse(&reader, c.xml)); });
        HelloRequest request{77, 77};
        EXPECT_FALSE(reader.getRequest(&request)) << c.title;
        EXPECT_EQ(request.m_protocol, 77u) << c.title << ": nothing copied on refusal";
        EXPECT_EQ(printed, c.diagnostic) << c.title;
    }

    KeepaliveRequestReader keepalive;
    std::string printed = captureOutput(
        [&] { parse(&keepalive, "<clientKeepalive xmlns='" + NS + "' nextKeepalive='soon'/>"); });
    KeepaliveRequest keepaliveRequest;
    EXPECT_FALSE(keepalive.getRequest(&keepaliveRequest));
    EXPECT_EQ(printed, "Failed to parse attribute nextKeepalive as seconds to next keepalive\n");

    PreHelloRequestReader preHello;
    printed = captureOutput([&] { parse(&preHello, "<clientPreHello xmlns='other'/>"); });
    PreHelloRequest preHelloRequest;
    EXPECT_FALSE(preHello.getRequest(&preHelloRequest));
    EXPECT_EQ(printed, "Unexpected element when parsing client PreHello request\n");
}

TEST(HelloMessages, UnknownAttributeIsReportedAndTheRestRead)
{
    HelloRequestReader reader;
    std::string printed = captureOutput([&] {
        parse(&reader, "<clientHello xmlns='" + NS +
                           "' extra='1' protocol='5' nextKeepalive='60'><nested x='y'/>"
                           "</clientHello>");
    });
    HelloRequest request{};
    ASSERT_TRUE(reader.getRequest(&request));
    EXPECT_EQ(request.m_protocol, 5u);
    EXPECT_EQ(request.m_nextKeepalive, 60u);
    EXPECT_EQ(printed, "Unknown attribute extra in client hello request\n");

    // The reader is reusable: the next message starts afresh.
    captureOutput([&] { parse(&reader, "<clientHello xmlns='" + NS + "' protocol='x'/>"); });
    EXPECT_FALSE(reader.getRequest(&request));
    parse(&reader, "<clientHello xmlns='" + NS + "' protocol='6' nextKeepalive='1'/>");
    EXPECT_TRUE(reader.getRequest(&request));
    EXPECT_EQ(request.m_protocol, 6u);
}

UserProfile profileOf(const bool (&values)[5], const bool (&present)[5])
{
    UserProfile p{};
    bool* v[] = {&p.m_canCreateMeetroom, &p.m_canCreateCall, &p.m_canUseExternalDevices,
                 &p.m_canCallPhones, &p.m_canChat};
    bool* q[] = {&p.m_canCreateMeetroomPresent, &p.m_canCreateCallPresent,
                 &p.m_canUseExternalDevicesPresent, &p.m_canCallPhonesPresent, &p.m_canChatPresent};
    for (int i = 0; i < 5; ++i) {
        *v[i] = values[i];
        *q[i] = present[i];
    }
    return p;
}

TEST(HelloMessages, UserProfileRoundTrips)
{
    struct Case
    {
        bool values[5];
        bool present[5];
    } cases[] = {
        {{false, false, false, false, false}, {false, false, false, false, false}},
        {{true, true, true, true, true}, {true, true, true, true, true}},
        {{true, false, true, false, false}, {true, true, true, true, true}},
        {{false, false, false, false, true}, {false, true, false, false, true}},
    };
    for (const Case& c : cases) {
        UserProfile profile = profileOf(c.values, c.present);
        std::string xml = writeRecord(writeUserProfile, profile);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        UserProfileReader reader;
        ASSERT_TRUE(parse(&reader, xml));
        UserProfile read;
        ASSERT_TRUE(reader.getEntry(&read));
        EXPECT_TRUE(sameRecord(profile, read)) << xml;
    }
}

TEST(HelloMessages, UserProfileReading)
{
    UserProfileReader reader;
    UserProfile profile;
    parse(&reader, "<userProfile xmlns='" + NS +
                       "'><permissions><canChat enabled='false'/><canCallPhones enabled='True'/>"
                       "<canCreateCall/><other enabled='true'/></permissions></userProfile>");
    reader.getEntry(&profile);
    EXPECT_TRUE(sameRecord(
        profile, profileOf({false, false, false, false, false}, {false, true, false, true, true})));
    profile.fillDefaultsForUnknown();
    EXPECT_TRUE(sameRecord(
        profile, profileOf({true, false, true, false, false}, {false, true, false, true, true})));

    // A foreign root is reported and skipped with its children, permissions included.
    std::string printed = captureOutput([&] {
        parse(&reader, "<profile xmlns='" + NS +
                           "'><permissions><canChat enabled='true'/></permissions></profile>");
    });
    EXPECT_EQ(printed, "ignoring unexpected element profile at root of user profile\n");
    reader.getEntry(&profile);
    EXPECT_FALSE(profile.m_canChat);
}

TEST(HelloMessages, TruncatedDocumentsNeverStopTheReaders)
{
    UserProfile profile = profileOf({true, true, true, true, true}, {true, true, true, true, true});
    std::string xml = writeRecord(writeUserProfile, profile);
    captureOutput([&] {
        zvmsgtest::sweepPrefixes<UserProfileReader>(
            xml, [] { return new UserProfileReader(); },
            [](UserProfileReader* reader, size_t) {
                UserProfile read;
                EXPECT_TRUE(reader->getEntry(&read));
            });
    });
    HelloRequest hello{1, 2};
    captureOutput([&] {
        zvmsgtest::sweepPrefixes<HelloRequestReader>(
            writeRecord(writeHelloRequest, hello), [] { return new HelloRequestReader(); },
            [](HelloRequestReader* reader, size_t length) {
                HelloRequest read{};
                if (reader->getRequest(&read)) {
                    EXPECT_EQ(read.m_protocol, 0u) << "a cut start tag is never read";
                }
            });
    });
}

} // namespace
