// The answers to pre-hello, hello and keepalive: round trips through the handlers, hostile
// strings, values that do not parse, bounded arrays.
// Response handlers derive from the XMPP stanza core's Xmpp::IqResponseHandler; until the core
// (protocols/xmpp/iq_handler.h) is part of the tree this file compiles to nothing.
#if __has_include("protocols/xmpp/iq_handler.h")

#include "protocols/zv_management_client_messages/hello_response_handlers.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvManagementClientMessages;
using zvmsgtest::captureOutput;
using zvmsgtest::sameRecord;
using zvmsgtest::set;
using zvmsgtest::writeRecord;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;

using zvmsgtest::answer;

IpAddress addressOf(const char* text)
{
    IpAddress address;
    EXPECT_TRUE(ipAddressFromString(&address, text, std::strlen(text)));
    return address;
}

PreHelloResponse preHello(unsigned turnServers, unsigned hosts)
{
    PreHelloResponse r{};
    r.m_score = 42;
    r.m_turnServerCount = turnServers;
    for (unsigned i = 0; i < turnServers; ++i) {
        r.m_turnServers[i].m_id.bytes[0] = static_cast<unsigned char>(i + 1);
        set(r.m_turnServers[i].m_address, "turn.example.com");
        r.m_turnServers[i].m_port = static_cast<uint16_t>(3478 + i);
        r.m_turnServers[i].m_roundTripTimePresent = i % 2 == 0;
        r.m_turnServers[i].m_roundTripTimeMs = i % 2 == 0 ? i * 10 : 10000;
    }
    r.m_hostCount = hosts;
    const char* addresses[] = {"192.0.2.1", "2001:db8::1", "10.0.0.1", "::1"};
    for (unsigned i = 0; i < hosts; ++i) {
        r.m_hosts[i].m_address = addressOf(addresses[i]);
        r.m_hosts[i].m_port = static_cast<uint16_t>(443 + i);
    }
    return r;
}

void expectSamePreHello(const PreHelloResponse& a, const PreHelloResponse& b, const char* title)
{
    EXPECT_EQ(a.m_choiceAlways, b.m_choiceAlways) << title;
    EXPECT_EQ(a.m_choiceNever, b.m_choiceNever) << title;
    EXPECT_EQ(a.m_score, b.m_score) << title;
    ASSERT_EQ(a.m_turnServerCount, b.m_turnServerCount) << title;
    for (unsigned i = 0; i < a.m_turnServerCount; ++i) {
        EXPECT_TRUE(sameRecord(a.m_turnServers[i], b.m_turnServers[i])) << title << " TURN " << i;
    }
    ASSERT_EQ(a.m_hostCount, b.m_hostCount) << title;
    for (unsigned i = 0; i < a.m_hostCount; ++i) {
        EXPECT_TRUE(ipAddressesEqual(&a.m_hosts[i].m_address, &b.m_hosts[i].m_address))
            << title << " host " << i;
        EXPECT_EQ(a.m_hosts[i].m_port, b.m_hosts[i].m_port) << title << " host " << i;
    }
}

TEST(HelloResponseHandlers, PreHelloRoundTrips)
{
    PreHelloResponse always = preHello(1, 1);
    always.m_choiceAlways = true;
    always.m_score = 0;
    PreHelloResponse never = preHello(0, 0);
    never.m_choiceNever = true;
    never.m_score = 0;
    struct Case
    {
        const char* title;
        PreHelloResponse response;
    } cases[] = {
        {"empty", preHello(0, 0)},
        {"full", preHello(PreHelloResponse::MAX_TURN_SERVERS, PreHelloResponse::MAX_HOSTS)},
        {"always", always},
        {"never", never},
    };
    for (const Case& c : cases) {
        std::string xml = writeRecord(writePreHelloResponse, c.response);
        EXPECT_TRUE(xmllintAccepts(xml)) << c.title << ": " << xml;
        PreHelloResponse read;
        EXPECT_EQ(answer<PreHelloResponseHandler>(xml, &read), Xmpp::ERROR_CONDITION_NONE);
        expectSamePreHello(read, c.response, c.title);
    }
}

TEST(HelloResponseHandlers, PreHelloReadingRules)
{
    std::string xml = "<clientPreHelloResponse xmlns='" + NS + "' choice='ALWAYS' score='7'>";
    for (int i = 0; i < 12; ++i) {
        xml += "<turnServer id='nope' port='70000' address='t' roundTripTimeMs='x'/>";
    }
    for (int i = 0; i < 6; ++i) {
        xml += "<host address='300.1.1.1' port='1'/>";
    }
    xml += "</clientPreHelloResponse>";
    PreHelloResponse read;
    std::string printed = captureOutput([&] { answer<PreHelloResponseHandler>(xml, &read); });
    EXPECT_TRUE(read.m_choiceAlways);
    EXPECT_EQ(read.m_score, 7u) << "a choice and a score are both read";
    EXPECT_EQ(read.m_turnServerCount, 10u);
    EXPECT_EQ(read.m_hostCount, 4u);
    EXPECT_EQ(read.m_turnServers[9].m_port, 0);
    EXPECT_FALSE(read.m_turnServers[9].m_roundTripTimePresent);
    EXPECT_EQ(read.m_turnServers[9].m_roundTripTimeMs, 10000u);
    EXPECT_TRUE(zv_guid_null(&read.m_turnServers[0].m_id));
    EXPECT_FALSE(ipAddressIsValid(&read.m_hosts[0].m_address));
    EXPECT_NE(printed.find("Failed to parse attribute port as preHello response TURN server port "
                           "number\n"),
              std::string::npos);
    EXPECT_NE(printed.find("Failed to parse attribute address as preHello response host "
                           "address\n"),
              std::string::npos);

    // The writer writes only the choice when both a choice and a score are set.
    EXPECT_EQ(writeRecord(writePreHelloResponse, read).find("score"), std::string::npos);
}

HelloResponse hello(const char* text)
{
    HelloResponse r{};
    r.m_protocol = 5;
    r.m_minProtocol = 2;
    r.m_guest = true;
    set(r.m_pubsubServer, text);
    set(r.m_pubsubNode, text);
    set(r.m_firstName, text);
    set(r.m_lastName, text);
    set(r.m_displayName, text);
    r.m_lastHelloTime = 1700000000;
    r.m_failedCount = 3;
    set(r.m_lastHelloJid, text);
    r.m_expectProfile = true;
    return r;
}

TEST(HelloResponseHandlers, HelloRoundTripsWithHostileStrings)
{
    HelloResponse bare{};
    bare.m_protocol = 1;
    std::string xml = writeRecord(writeHelloResponse, bare);
    HelloResponse read;
    EXPECT_EQ(answer<HelloResponseHandler>(xml, &read), Xmpp::ERROR_CONDITION_NONE);
    EXPECT_TRUE(sameRecord(read, bare)) << xml;

    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        xml = writeRecord(writeHelloResponse, hello(s.written));
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        answer<HelloResponseHandler>(xml, &read);
        EXPECT_TRUE(sameRecord(read, hello(s.readBack))) << s.title << ": " << xml;
    }
}

TEST(HelloResponseHandlers, HelloValuesThatDoNotParseReadAsZero)
{
    HelloResponse read;
    std::string printed = captureOutput([&] {
        answer<HelloResponseHandler>("<clientHelloResponse xmlns='" + NS +
                                         "' protocol='x' minProtocol='3' guest='True'>"
                                         "<lastHello time='soon' failedCount='2' jid='a@b'/>"
                                         "</clientHelloResponse>",
                                     &read);
    });
    EXPECT_EQ(read.m_protocol, 0u);
    EXPECT_EQ(read.m_minProtocol, 3u);
    EXPECT_FALSE(read.m_guest);
    EXPECT_EQ(read.m_lastHelloTime, 0u);
    EXPECT_EQ(read.m_failedCount, 2u);
    EXPECT_STREQ(read.m_firstName, "");
    EXPECT_EQ(printed, "Failed to parse attribute protocol as protocol version\n");
}

TEST(HelloResponseHandlers, ConditionsOfAnswersWithoutResult)
{
    zvmsgtest::EndedHandler<PreHelloResponseHandler> timedOut;
    timedOut.noResponse(nullptr);
    PreHelloResponse read;
    EXPECT_EQ(timedOut.getResponse(&read), Xmpp::ERROR_CONDITION_NO_RESPONSE);
    EXPECT_EQ(timedOut.m_calls, 1);

    zvmsgtest::EndedHandler<PreHelloResponseHandler> aborted;
    aborted.resultReceived(nullptr);
    aborted.payloadAborted();
    EXPECT_EQ(aborted.getResponse(&read), Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED);

    KeepaliveResponse keepalive;
    EXPECT_EQ(answer<KeepaliveResponseHandler>("", &keepalive), Xmpp::ERROR_CONDITION_NONE);
}

} // namespace

#endif
