// The answer to a branding-resource lookup.
// Response handlers derive from the XMPP stanza core's Xmpp::IqResponseHandler; until the core
// (protocols/xmpp/iq_handler.h) is part of the tree this file compiles to nothing.
#if __has_include("protocols/xmpp/iq_handler.h")

#include "protocols/zv_management_client_messages/branding_response_handlers.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvManagementClientMessages;
using zvmsgtest::answer;
using zvmsgtest::sameRecord;
using zvmsgtest::writeRecord;

TEST(BrandingResponseHandlers, SessionRoundTripsAndBadSessionReadsZero)
{
    BrandingResourceLocationLookupResponse response{}, read;
    response.m_session.bytes[3] = 0xab;
    std::string xml = writeRecord(writeBrandingResourceLocationLookupResponse, response);
    EXPECT_TRUE(zvmsgtest::xmllintAccepts(xml));
    EXPECT_EQ(answer<BrandingResourceLocationLookupResponseHandler>(xml, &read),
              Xmpp::ERROR_CONDITION_NONE);
    EXPECT_TRUE(sameRecord(read, response));

    answer<BrandingResourceLocationLookupResponseHandler>(
        "<brandingResourceLookupResponse xmlns='" + std::string(ZV_NAMESPACE_MANAGEMENT_CLIENT) +
            "' session='x'/>",
        &read);
    EXPECT_TRUE(zv_guid_null(&read.m_session));
}

} // namespace

#endif
