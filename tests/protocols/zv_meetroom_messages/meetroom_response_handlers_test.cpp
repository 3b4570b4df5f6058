// Handlers of the answers to meetroom and message-board requests: round trips, hostile strings,
// answers of the wrong form.
#include "protocols/zv_meetroom_messages/meetroom_response_handlers.h"
#include "protocols/zv_meetroom_messages/meetroom_wall_response_handlers.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvMeetroomMessages;
using zvmsgtest::answer;
using zvmsgtest::captureOutput;
using zvmsgtest::guidOf;
using zvmsgtest::sameRecord;
using zvmsgtest::set;
using zvmsgtest::writeRecord;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MEETROOM;
const std::string GUID = "0123abcd-4567-89ab-cdef-0123456789ab";
const Xmpp::ERROR_CONDITION OK = Xmpp::ERROR_CONDITION_NONE;
const Xmpp::ERROR_CONDITION BAD_FORM = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;

TEST(MeetroomResponseHandlers, CreateAnswer)
{
    MeetroomCreateResponse written{guidOf(4)}, read{};
    std::string xml = writeRecord(writeMeetroomCreateResponse, written);
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    EXPECT_EQ(answer<MeetroomCreateResponseHandler>(xml, &read), OK);
    EXPECT_TRUE(sameRecord(read, written));

    struct Case
    {
        const char* title;
        std::string xml;
        Xmpp::ERROR_CONDITION condition;
        std::string diagnostic;
    } cases[] = {
        {"no guid", "<creating xmlns='" + NS + "' id='" + GUID + "'/>", BAD_FORM,
         "Unknown attribute id in meetroom create response\n"},
        {"malformed guid", "<creating xmlns='" + NS + "' guid='abc'/>", BAD_FORM,
         "Invalid guid abc in meetroom create response\n"},
        {"an unknown attribute is reported and skipped",
         "<creating xmlns='" + NS + "' guid='" + GUID + "' guid2='x'/>", OK,
         "Unknown attribute guid2 in meetroom create response\n"},
        {"foreign element", "<created xmlns='" + NS + "' guid='" + GUID + "'/>", BAD_FORM,
         "Unexpected element when parsing MeetroomCreateResponse\n"},
        {"empty result", "", BAD_FORM, "Unexpected element when parsing MeetroomCreateResponse\n"},
    };
    for (const Case& c : cases) {
        MeetroomCreateResponse response{};
        Xmpp::ERROR_CONDITION condition;
        std::string printed = captureOutput(
            [&] { condition = answer<MeetroomCreateResponseHandler>(c.xml, &response); });
        EXPECT_EQ(condition, c.condition) << c.title;
        EXPECT_EQ(printed, c.diagnostic) << c.title;
        if (condition != OK) {
            EXPECT_TRUE(sameRecord(response, MeetroomCreateResponse{})) << c.title;
        }
    }
}

TEST(MeetroomResponseHandlers, EmptyAnswersCarryOnlyTheCondition)
{
    MeetroomEditResponse edit;
    EXPECT_EQ(answer<MeetroomEditResponseHandler>("", &edit), OK);
    MeetroomDestroyResponse destroy;
    EXPECT_EQ(answer<MeetroomDestroyResponseHandler>("<anything/>", &destroy), OK);
    AddMeetroomMemberResponse add;
    EXPECT_EQ(answer<AddMeetroomMemberResponseHandler>("", &add), OK);
    RemoveMeetroomMemberResponse remove;
    EXPECT_EQ(answer<RemoveMeetroomMemberResponseHandler>("", &remove), OK);

    // An error answer carries its own condition.
    zvmsgtest::EndedHandler<MeetroomEditResponseHandler> handler;
    handler.errorReceived(nullptr, Xmpp::ERROR_TYPE_CANCEL, Xmpp::ERROR_CONDITION_FORBIDDEN, "");
    handler.payloadComplete();
    EXPECT_EQ(handler.m_calls, 1);
    EXPECT_EQ(handler.getResponse(&edit), Xmpp::ERROR_CONDITION_FORBIDDEN);
}

UriQueryAnswer slotOf(URI_STATUS status, const char* text)
{
    UriQueryAnswer a{};
    a.m_status = status;
    set(a.m_snippet, text);
    set(a.m_snippetBase, text);
    set(a.m_hyperlink, text);
    set(a.m_sipAddress, text);
    return a;
}

TEST(MeetroomResponseHandlers, UriQueryAnswerRoundTripsWithHostileStrings)
{
    std::vector<UriQueryResponse> responses = {
        UriQueryResponse{{}, 0},
        UriQueryResponse{{slotOf(URI_STATUS_AVAILABLE, "room"), {}}, 1},
        UriQueryResponse{{slotOf(URI_STATUS_CLASH_SAME_MEETROOM, ""),
                          slotOf(URI_STATUS_CLASH_OTHER_MEETROOM, "sip:x@y")},
                         2},
        UriQueryResponse{{slotOf(URI_STATUS_INVALID, "i"), {}}, 1},
    };
    for (UriQueryResponse& written : responses) {
        std::string xml = writeRecord(writeUriQueryResponse, written);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        UriQueryResponse read{};
        ASSERT_EQ(answer<UriQueryResponseHandler>(xml, &read), OK) << xml;
        ASSERT_EQ(read.m_count, written.m_count);
        for (uint32_t i = 0; i < written.m_count; ++i) {
            EXPECT_TRUE(sameRecord(read.m_slots[i], written.m_slots[i])) << xml;
        }
    }
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        std::string xml =
            writeRecord(writeUriQueryResponse,
                        UriQueryResponse{{slotOf(URI_STATUS_AVAILABLE, s.written), {}}, 1});
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        UriQueryResponse read{};
        answer<UriQueryResponseHandler>(xml, &read);
        EXPECT_TRUE(sameRecord(read.m_slots[0], slotOf(URI_STATUS_AVAILABLE, s.readBack)))
            << s.title;
    }
}

TEST(MeetroomResponseHandlers, UriQueryAnswersOfTheWrongForm)
{
    const std::string q = "<uriQuery xmlns='" + NS + "'>";
    struct Case
    {
        const char* title;
        std::string xml;
        Xmpp::ERROR_CONDITION condition;
        uint32_t count;
        URI_STATUS firstStatus;
    } cases[] = {
        {"three uri answers", q + "<uri status='available'/><uri/><uri/></uriQuery>", BAD_FORM, 2,
         URI_STATUS_AVAILABLE},
        {"unknown status word", q + "<uri status='taken'/></uriQuery>", OK, 1, URI_STATUS_INVALID},
        {"status word in other case", q + "<uri status='Available'/></uriQuery>", OK, 1,
         URI_STATUS_INVALID},
        {"no status", q + "<uri snippet='s'/></uriQuery>", OK, 1, URI_STATUS_INVALID},
        {"foreign root", "<uriQuery xmlns='" + NS + "x'><uri status='available'/></uriQuery>",
         BAD_FORM, 0, URI_STATUS_AVAILABLE},
        {"empty result", "", BAD_FORM, 0, URI_STATUS_AVAILABLE},
    };
    for (const Case& c : cases) {
        UriQueryResponse read{};
        Xmpp::ERROR_CONDITION condition;
        captureOutput([&] { condition = answer<UriQueryResponseHandler>(c.xml, &read); });
        EXPECT_EQ(condition, c.condition) << c.title;
        EXPECT_EQ(read.m_count, c.count) << c.title;
        if (c.count > 0) {
            EXPECT_EQ(read.m_slots[0].m_status, c.firstStatus) << c.title;
        }
    }
}

TEST(MeetroomResponseHandlers, MessageBoardAnswers)
{
    MeetroomMessageGetRequestResponse fetching{guidOf(1)}, fetchingRead{};
    std::string xml = writeRecord(writeMeetroomMessageGetRequestResponse, fetching);
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    EXPECT_EQ(answer<MeetroomMessageGetRequestResponseHandler>(xml, &fetchingRead), OK);
    EXPECT_TRUE(sameRecord(fetching, fetchingRead));
    // fetching is taken in any namespace; a result without it gives a zero session.
    EXPECT_EQ(answer<MeetroomMessageGetRequestResponseHandler>(
                  "<fetching xmlns='other' sessionId='" + GUID + "'/>", &fetchingRead),
              OK);
    EXPECT_FALSE(zv_guid_null(&fetchingRead.m_sessionId));
    EXPECT_EQ(answer<MeetroomMessageGetRequestResponseHandler>("", &fetchingRead), OK);
    EXPECT_TRUE(zv_guid_null(&fetchingRead.m_sessionId));

    MeetroomMessagePostResponse post{guidOf(2)}, postRead{};
    xml = writeRecord(writeMeetroomMessagePostResponse, post);
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    EXPECT_EQ(answer<MeetroomMessagePostResponseHandler>(xml, &postRead), OK);
    EXPECT_TRUE(sameRecord(post, postRead));
    std::string printed = captureOutput([&] {
        answer<MeetroomMessagePostResponseHandler>(
            "<postRequestResponse xmlns='" + NS + "' id='12'/>", &postRead);
    });
    EXPECT_TRUE(zv_guid_null(&postRead.m_id));
    EXPECT_EQ(printed, "Invalid guid 12 in post response\n");
}

} // namespace
