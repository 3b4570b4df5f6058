// The answers to directory searches, call conference, URI lookup and the disconnected-call
// question: round trips through the handlers, foreign answers, reason words.
// Response handlers derive from the XMPP stanza core's Xmpp::IqResponseHandler; until the core
// (protocols/xmpp/iq_handler.h) is part of the tree this file compiles to nothing.
#if __has_include("protocols/xmpp/iq_handler.h")

#include "protocols/zv_management_client_messages/directory_response_handlers.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvManagementClientMessages;
using zvmsgtest::answer;
using zvmsgtest::captureOutput;
using zvmsgtest::sameRecord;
using zvmsgtest::writeRecord;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;

ZvGuid guidOf(unsigned char seed)
{
    ZvGuid guid;
    for (int i = 0; i < 16; ++i) {
        guid.bytes[i] = static_cast<unsigned char>(seed + i);
    }
    return guid;
}

TEST(DirectoryResponseHandlers, GuidAnswersRoundTrip)
{
    for (unsigned char seed : {0, 1, 200}) {
        DirectoryServiceSearchResponse search{guidOf(seed)}, searchRead;
        std::string xml = writeRecord(writeDirectoryServiceSearchResponse, search);
        EXPECT_TRUE(xmllintAccepts(xml));
        EXPECT_EQ(answer<DirectoryServiceSearchResponseHandler>(xml, &searchRead),
                  Xmpp::ERROR_CONDITION_NONE);
        EXPECT_TRUE(sameRecord(search, searchRead));

        DirectoryServiceLookupResponse lookup{guidOf(seed)}, lookupRead;
        answer<DirectoryServiceLookupResponseHandler>(
            writeRecord(writeDirectoryServiceLookupResponse, lookup), &lookupRead);
        EXPECT_TRUE(sameRecord(lookup, lookupRead));

        CallConferenceResponse call{guidOf(seed)}, callRead;
        answer<CallConferenceResponseHandler>(writeRecord(writeCallConferenceResponse, call),
                                              &callRead);
        EXPECT_TRUE(sameRecord(call, callRead));

        ConferenceUriLookupResponse uri{guidOf(seed)}, uriRead;
        answer<ConferenceUriLookupResponseHandler>(
            writeRecord(writeConferenceUriLookupResponse, uri), &uriRead);
        EXPECT_TRUE(sameRecord(uri, uriRead));
    }
}

TEST(DirectoryResponseHandlers, ForeignOrBadAnswersLeaveTheRecordCleared)
{
    struct Case
    {
        const char* title;
        std::string xml;
        std::string printed;
    } cases[] = {
        {"foreign root",
         "<searching xmlns='" + NS + "x' sessionId='" + "00000000-0000-0000-0000-000000000001'/>",
         "unexpected element when parsing DirectoryServiceSearchResponse\n"},
        {"bad guid", "<searching xmlns='" + NS + "' sessionId='zz'/>",
         "Invalid guid zz in search response\n"},
        {"unknown attribute", "<searching xmlns='" + NS + "' other='1'/>",
         "Unknown attribute other in search response\n"},
    };
    for (const Case& c : cases) {
        DirectoryServiceSearchResponse read{guidOf(9)};
        std::string printed = captureOutput([&] {
            EXPECT_EQ(answer<DirectoryServiceSearchResponseHandler>(c.xml, &read),
                      Xmpp::ERROR_CONDITION_NONE);
        });
        EXPECT_TRUE(zv_guid_null(&read.m_sessionId)) << c.title;
        EXPECT_EQ(printed, c.printed) << c.title;
    }
    CallConferenceResponse call{guidOf(3)};
    answer<CallConferenceResponseHandler>("<calling xmlns='" + NS + "' participantGuid='1'/>",
                                          &call);
    EXPECT_TRUE(zv_guid_null(&call.m_participantGuid));
}

TEST(DirectoryResponseHandlers, DisconnectReasonsRoundTrip)
{
    for (uint32_t reason = 0; reason < DISCONNECT_REASON_COUNT; ++reason) {
        DisconnectedCallInfoResponse response{reason}, read{99};
        std::string xml = writeRecord(writeDisconnectedCallInfoResponse, response);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        EXPECT_EQ(answer<DisconnectCallInfoResponseHandler>(xml, &read),
                  Xmpp::ERROR_CONDITION_NONE);
        EXPECT_EQ(read.m_reason, reason) << xml;
    }
    struct Case
    {
        const char* text;
        uint32_t reason;
    } cases[] = {{"busy ", 0}, {"Busy", 0}, {"incorrect pin", 10}, {"", 0}};
    for (const Case& c : cases) {
        DisconnectedCallInfoResponse read{99};
        answer<DisconnectCallInfoResponseHandler>("<disconnectedCallInfo xmlns='" + NS +
                                                      "'><reason>" + c.text +
                                                      "</reason></disconnectedCallInfo>",
                                                  &read);
        EXPECT_EQ(read.m_reason, c.reason) << "'" << c.text << "'";
    }
}

} // namespace

#endif
