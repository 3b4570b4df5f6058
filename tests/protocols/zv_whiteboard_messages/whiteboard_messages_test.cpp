// The whiteboard creation request: round trip, wire form, refusals.
#include "protocols/zv_namespace.h"
#include "protocols/zv_whiteboard_messages/whiteboard_messages.h"
#include "tests/protocols/zv_management_client_messages/conference_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvWhiteboardMessages;
using conftest::guidOf;
using conftest::guidText;

const std::string WB = ZV_NAMESPACE_WHITEBOARD;

std::string writeRequest(const WhiteboardCreateRequest& request)
{
    return zvmsgtest::writeWith(
        [&](TextBuffer<char>* out) { writeWhiteboardCreateRequest(out, &request); });
}

TEST(WhiteboardMessages, CreateRequestRoundTrip)
{
    WhiteboardCreateRequest request{guidOf(4)};
    std::string xml = writeRequest(request);
    EXPECT_EQ(xml, "<whiteboardCreate xmlns=\"" + WB + "\" meetroomGuid=\"" + guidText(4) + "\"/>");
    EXPECT_TRUE(zvmsgtest::xmllintAccepts(xml));
    WhiteboardCreateRequestReader reader;
    EXPECT_TRUE(WhiteboardCreateRequestReader::canHandleMessage(WB.data(), WB.size(),
                                                                "whiteboardCreate", 16));
    zvmsgtest::parse(&reader, xml);
    WhiteboardCreateRequest read{};
    ASSERT_TRUE(reader.getRequest(&read));
    EXPECT_TRUE(zvmsgtest::sameRecord(read, request));
}

TEST(WhiteboardMessages, CreateRequestRefusals)
{
    // Every refusal is silent, and other attributes are ignored silently.
    conftest::expectRequestRefusals<WhiteboardCreateRequestReader, WhiteboardCreateRequest>({
        {"missing guid", "<whiteboardCreate xmlns='" + WB + "' guid='" + guidText(1) + "'/>", ""},
        {"bad guid", "<whiteboardCreate xmlns='" + WB + "' meetroomGuid='x'/>", ""},
        {"management namespace",
         "<whiteboardCreate xmlns='" ZV_NAMESPACE_MANAGEMENT_CLIENT "' meetroomGuid='" +
             guidText(1) + "'/>",
         ""},
        {"nothing read", "", ""},
    });
}

} // namespace
