// The answers to the resource, connection, activation and TURN server requests.
#include "protocols/zv_management_client_messages/resource_response_handlers.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ZvManagementClientMessages;
using zvmsgtest::answer;
using zvmsgtest::captureOutput;
using zvmsgtest::set;
using zvmsgtest::writeRecord;
using zvmsgtest::writeWith;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;
const Xmpp::ERROR_CONDITION FAILED = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;

ZvGuid guidOf(unsigned char seed)
{
    ZvGuid guid{};
    for (unsigned char& byte : guid.bytes) {
        byte = seed++;
    }
    return guid;
}

TEST(ResourceResponseHandlers, GuidAnswersRoundTrip)
{
    ResourceConnectionCreateResponse created{guidOf(3)};
    std::string xml = writeRecord(writeResourceConnectionCreateResponse, created);
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    ResourceConnectionCreateResponse createdRead{};
    EXPECT_EQ(answer<ResourceConnectionCreateResponseHandler>(xml, &createdRead),
              Xmpp::ERROR_CONDITION_NONE);
    EXPECT_TRUE(zv_guids_equal(&createdRead.m_connectionGuid, &created.m_connectionGuid));

    ResourceCreateResponse resource{guidOf(9)};
    xml = writeRecord(writeResourceCreateResponse, resource);
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    ResourceCreateResponse resourceRead{};
    EXPECT_EQ(answer<ResourceCreateResponseHandler>(xml, &resourceRead),
              Xmpp::ERROR_CONDITION_NONE);
    EXPECT_TRUE(zv_guids_equal(&resourceRead.m_configuredGuid, &resource.m_configuredGuid));
    // A value that does not convert reads as null.
    EXPECT_EQ(answer<ResourceCreateResponseHandler>(
                  "<creating xmlns='" + NS + "' configuredGuid='x'/>", &resourceRead),
              Xmpp::ERROR_CONDITION_NONE);
    EXPECT_TRUE(zv_guid_null(&resourceRead.m_configuredGuid));

    ActivateResourceResponse activated{guidOf(5)};
    xml = writeRecord(writeActivateResourceResponse, activated);
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    ActivateResourceResponse activatedRead{};
    EXPECT_EQ(answer<ActivateResourceResponseHandler>(xml, &activatedRead),
              Xmpp::ERROR_CONDITION_NONE);
    EXPECT_TRUE(zv_guids_equal(&activatedRead.m_activeGuid, &activated.m_activeGuid));

    ResourceDestroyResponse destroyed;
    EXPECT_EQ(answer<ResourceDestroyResponseHandler>("", &destroyed), Xmpp::ERROR_CONDITION_NONE);
    DeactivateResourceResponse deactivated;
    EXPECT_EQ(answer<DeactivateResourceResponseHandler>("", &deactivated),
              Xmpp::ERROR_CONDITION_NONE);
}

TEST(ResourceResponseHandlers, ActivationWithoutAnActiveResourceFails)
{
    struct Case
    {
        const char* title;
        std::string xml;
        std::string diagnostic;
    } cases[] = {
        {"no activeGuid", "<activating xmlns='" + NS + "'/>", ""},
        {"bad activeGuid", "<activating xmlns='" + NS + "' activeGuid='12' extra='e'/>",
         "Unknown attribute extra in instantiate response\n"},
        {"foreign element",
         "<activated xmlns='" + NS + "' activeGuid='" + "00000000-0000-0000-0000-000000000001'/>",
         "Unexpected element when parsing ActivateResourceResponse\n"},
        {"empty result", "", ""},
    };
    for (const Case& c : cases) {
        ActivateResourceResponse read{guidOf(1)};
        std::string printed = captureOutput([&] {
            EXPECT_EQ(answer<ActivateResourceResponseHandler>(c.xml, &read), FAILED) << c.title;
        });
        EXPECT_EQ(printed, c.diagnostic) << c.title;
        EXPECT_TRUE(zv_guid_null(&read.m_activeGuid)) << c.title;
    }
}

TurnServerResponse::Server turnServer(unsigned char seed, uint16_t tcpPort)
{
    TurnServerResponse::Server s{};
    s.m_guid = guidOf(seed);
    std::snprintf(s.m_ip, sizeof(s.m_ip), "192.0.2.%u", unsigned(seed));
    set(s.m_serverAddress, seed % 2 ? "turn.example.org" : "");
    s.m_port = static_cast<uint16_t>(3478 + seed);
    s.m_tcpPort = tcpPort;
    std::snprintf(s.m_userName, sizeof(s.m_userName), "1700000000:user%u", unsigned(seed));
    std::snprintf(s.m_password, sizeof(s.m_password), "secret-%u", unsigned(seed));
    return s;
}

TurnServerResponse turnResponse(unsigned count)
{
    TurnServerResponse r{};
    r.m_count = count;
    for (unsigned i = 0; i < count; ++i) {
        r.m_servers[i] = turnServer(static_cast<unsigned char>(i + 1), i % 3 ? 443 : 0);
    }
    return r;
}

// As the server writes it: the header carries the first server, then one item per server.
std::string turnAnswer(const TurnServerResponse& response)
{
    return writeWith([&](TextBuffer<char>* out) {
        writeTurnServerResponseHeader(out, &response);
        for (unsigned i = 0; i < response.m_count; ++i) {
            writeTurnServerResponseItem(out, &response.m_servers[i]);
        }
        writeTurnServerResponseFooter(out);
    });
}

bool operator==(const TurnServerResponse::Server& a, const TurnServerResponse::Server& b)
{
    return zv_guids_equal(&a.m_guid, &b.m_guid) && std::strcmp(a.m_ip, b.m_ip) == 0 &&
           std::strcmp(a.m_serverAddress, b.m_serverAddress) == 0 && a.m_port == b.m_port &&
           a.m_tcpPort == b.m_tcpPort && std::strcmp(a.m_userName, b.m_userName) == 0 &&
           std::strcmp(a.m_password, b.m_password) == 0;
}

TEST(ResourceResponseHandlers, TurnServersRoundTrip)
{
    for (unsigned count : {0u, 1u, 2u, unsigned(TurnServerResponse::MAX_SERVERS)}) {
        TurnServerResponse response = turnResponse(count);
        std::string xml = turnAnswer(response);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        TurnServerResponse read = turnResponse(3);
        EXPECT_EQ(answer<TurnServerResponseHandler>(xml, &read), Xmpp::ERROR_CONDITION_NONE);
        ASSERT_EQ(read.m_count, count) << xml;
        for (unsigned i = 0; i < count; ++i) {
            EXPECT_TRUE(read.m_servers[i] == response.m_servers[i]) << i << ": " << xml;
        }
    }
    // The root alone carries one server; children replace it.
    TurnServerResponse one = turnResponse(1);
    std::string rootOnly = writeWith([&](TextBuffer<char>* out) {
        writeTurnServerResponseHeader(out, &one);
        writeTurnServerResponseFooter(out);
    });
    TurnServerResponse read{};
    EXPECT_EQ(answer<TurnServerResponseHandler>(rootOnly, &read), Xmpp::ERROR_CONDITION_NONE);
    ASSERT_EQ(read.m_count, 1u);
    EXPECT_TRUE(read.m_servers[0] == one.m_servers[0]);
    std::string replaced = writeWith([&](TextBuffer<char>* out) {
        writeTurnServerResponseHeader(out, &one);
        TurnServerResponse::Server a = turnServer(50, 0), b = turnServer(60, 5349);
        writeTurnServerResponseItem(out, &a);
        writeTurnServerResponseItem(out, &b);
        writeTurnServerResponseFooter(out);
    });
    EXPECT_EQ(answer<TurnServerResponseHandler>(replaced, &read), Xmpp::ERROR_CONDITION_NONE);
    ASSERT_EQ(read.m_count, 2u);
    EXPECT_TRUE(read.m_servers[0] == turnServer(50, 0));
    EXPECT_TRUE(read.m_servers[1] == turnServer(60, 5349));
    // An empty element names no server.
    EXPECT_EQ(answer<TurnServerResponseHandler>("<turnServerResponse xmlns='" + NS +
                                                    "'><turnServer/></turnServerResponse>",
                                                &read),
              Xmpp::ERROR_CONDITION_NONE);
    EXPECT_EQ(read.m_count, 0u);
}

TEST(ResourceResponseHandlers, UnusableTurnAnswersFailWithoutPrintingCredentials)
{
    std::string complete = "ip='192.0.2.1' port='3478' username='user-SECRET' "
                           "password='pass-SECRET'";
    struct Case
    {
        const char* title;
        std::string body;
        std::string diagnostic;
    } cases[] = {
        {"no password", "<turnServer ip='192.0.2.1' port='3478' username='user-SECRET'/>",
         "Incomplete TURN server in TURN server response\n"},
        {"tcp port too big", "<turnServer " + complete + " tcpPort='70000'/>",
         "Incomplete TURN server in TURN server response\n"},
        {"port not a number",
         "<turnServer ip='192.0.2.1' port='p' username='user-SECRET' password='pass-SECRET'/>",
         "Incomplete TURN server in TURN server response\n"},
        {"bad guid", "<turnServer " + complete + " guid='SECRET'/>",
         "Incomplete TURN server in TURN server response\n"},
    };
    for (const Case& c : cases) {
        TurnServerResponse read = turnResponse(2);
        std::string printed = captureOutput([&] {
            EXPECT_EQ(answer<TurnServerResponseHandler>("<turnServerResponse xmlns='" + NS + "'>" +
                                                            c.body + "</turnServerResponse>",
                                                        &read),
                      FAILED)
                << c.title;
        });
        EXPECT_EQ(printed, c.diagnostic) << c.title;
        EXPECT_EQ(printed.find("SECRET"), std::string::npos) << c.title;
        EXPECT_EQ(read.m_count, 0u) << c.title << ": nothing of a failed answer is handed on";
        EXPECT_EQ(read.m_servers[0].m_password[0], '\0') << c.title;
    }
    // The root's own server counts the same.
    TurnServerResponse read{};
    std::string printed = captureOutput([&] {
        EXPECT_EQ(answer<TurnServerResponseHandler>("<turnServerResponse xmlns='" + NS +
                                                        "' ip='192.0.2.1' username='u'/>",
                                                    &read),
                  FAILED);
    });
    EXPECT_EQ(printed, "Incomplete TURN server in TURN server response\n");
    // Seventeen servers do not fit: the answer fails rather than lose one silently.
    TurnServerResponse full = turnResponse(TurnServerResponse::MAX_SERVERS);
    std::string xml = turnAnswer(full);
    std::string item = writeWith([](TextBuffer<char>* out) {
        TurnServerResponse::Server extra = turnServer(99, 0);
        writeTurnServerResponseItem(out, &extra);
    });
    xml.insert(xml.rfind("</turnServerResponse>"), item);
    printed =
        captureOutput([&] { EXPECT_EQ(answer<TurnServerResponseHandler>(xml, &read), FAILED); });
    EXPECT_EQ(printed, "Too many TURN servers in TURN server response\n");
    EXPECT_EQ(read.m_count, 0u);
}

TEST(ResourceResponseHandlers, TurnCredentialsSurviveHostileBytes)
{
    for (const auto& s : zvmsgtest::hostileStrings()) {
        TurnServerResponse response = turnResponse(2);
        set(response.m_servers[1].m_userName, s.written);
        set(response.m_servers[1].m_password, s.written);
        set(response.m_servers[1].m_ip, s.written);
        set(response.m_servers[1].m_serverAddress, s.written);
        std::string xml = turnAnswer(response);
        EXPECT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        TurnServerResponse read{};
        EXPECT_EQ(answer<TurnServerResponseHandler>(xml, &read), Xmpp::ERROR_CONDITION_NONE)
            << s.title;
        ASSERT_EQ(read.m_count, 2u);
        EXPECT_STREQ(read.m_servers[1].m_userName, s.readBack) << s.title;
        EXPECT_STREQ(read.m_servers[1].m_password, s.readBack) << s.title;
        EXPECT_STREQ(read.m_servers[1].m_ip, s.readBack) << s.title;
        EXPECT_STREQ(read.m_servers[1].m_serverAddress, s.readBack) << s.title;
    }
}

} // namespace
