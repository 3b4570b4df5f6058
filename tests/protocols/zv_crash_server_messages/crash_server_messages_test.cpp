// Crash-server messages: the request's wire form and reader, the answer's escaping.
#include "protocols/zv_crash_server_messages/crash_server_messages.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvCrashServerMessages;
using zvmsgtest::parse;
using zvmsgtest::writeRecord;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_CRASH_REPORT;

TEST(CrashServerMessages, RequestIsOneEmptyElement)
{
    std::string xml = writeRecord(writeCrashServerFindRequest, CrashServerFindRequest());
    EXPECT_EQ(xml, "<crashServerFind xmlns=\"" + NS + "\"/>");
    struct Case
    {
        std::string nameSpace;
        std::string name;
        bool handled;
    } cases[] = {{NS, "crashServerFind", true},
                 {NS, "crashserverfind", false},
                 {NS + "/", "crashServerFind", false},
                 {ZV_NAMESPACE_MANAGEMENT_CLIENT, "crashServerFind", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(CrashServerFindRequestReader::canHandleMessage(
                      c.nameSpace.data(), c.nameSpace.size(), c.name.data(), c.name.size()),
                  c.handled)
            << c.nameSpace << " " << c.name;
    }
    CrashServerFindRequestReader reader;
    parse(&reader, xml);
    CrashServerFindRequest request;
    EXPECT_TRUE(reader.getRequest(&request));
}

TEST(CrashServerMessages, AnswerUrlIsEscaped)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        CrashServerFindResponse response{s.written};
        std::string xml = writeRecord(writeCrashServerFindResponse, response);
        EXPECT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
    }
}

} // namespace
