// Base-domain messages: the request's wire form and reader, the answer's escaping.
#include "protocols/authp_client_messages/base_domain_messages.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace AuthpClientMessages;
using zvmsgtest::parse;
using zvmsgtest::writeRecord;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_AUTHP_CLIENT;

TEST(BaseDomainMessages, RequestReaderAcceptsOnlyGetBaseDomain)
{
    std::string xml = writeRecord(writeBaseDomainRequest, BaseDomainRequest());
    EXPECT_EQ(xml, "<getBaseDomain xmlns=\"" + NS + "\"/>");
    struct Case
    {
        std::string xml;
        bool accepted;
    } cases[] = {
        {xml, true},
        {"<getBaseDomain xmlns='" + NS + "x'/>", false},
        {"<GetBaseDomain xmlns='" + NS + "'/>", false},
        {"<getBaseDomain/>", false},
    };
    for (const Case& c : cases) {
        BaseDomainRequestReader reader;
        parse(&reader, c.xml);
        BaseDomainRequest request;
        EXPECT_EQ(reader.getRequest(&request), c.accepted) << c.xml;
    }
}

TEST(BaseDomainMessages, AnswerDomainIsEscaped)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        BaseDomainResponse response{s.written};
        std::string xml = writeRecord(writeBaseDomainResponse, response);
        EXPECT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
    }
}

} // namespace
