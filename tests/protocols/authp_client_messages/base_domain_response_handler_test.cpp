// The base-domain answer.
// Response handlers derive from the XMPP stanza core's Xmpp::IqResponseHandler; until the core
// (protocols/xmpp/iq_handler.h) is part of the tree this file compiles to nothing.
#if __has_include("protocols/xmpp/iq_handler.h")

#include "protocols/authp_client_messages/base_domain_response_handler.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace AuthpClientMessages;
using zvmsgtest::answer;
using zvmsgtest::writeRecord;

const std::string NS = ZV_NAMESPACE_AUTHP_CLIENT;

TEST(BaseDomainResponseHandler, DomainRoundTripsWithHostileStrings)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        BaseDomainResponse response{s.written}, read;
        std::string xml = writeRecord(writeBaseDomainResponse, response);
        EXPECT_EQ(answer<BaseDomainResponseHandler>(xml, &read), Xmpp::ERROR_CONDITION_NONE);
        EXPECT_EQ(read.m_baseDomain, s.readBack) << s.title;
    }
}

TEST(BaseDomainResponseHandler, TextInPiecesIsJoinedAndNestedTextSkipped)
{
    struct Case
    {
        const char* title;
        std::string xml;
        std::string domain;
    } cases[] = {
        {"no text", "<baseDomain xmlns='" + NS + "'/>", ""},
        {"entity splits the text", "<baseDomain xmlns='" + NS + "'>a&amp;b.example</baseDomain>",
         "a&b.example"},
        {"nested element", "<baseDomain xmlns='" + NS + "'>x<i>skip</i>y</baseDomain>", "xy"},
        {"foreign namespace", "<baseDomain>x</baseDomain>", ""},
    };
    for (const Case& c : cases) {
        BaseDomainResponse read;
        answer<BaseDomainResponseHandler>(c.xml, &read);
        EXPECT_EQ(read.m_baseDomain, c.domain) << c.title;
    }
}

} // namespace

#endif
