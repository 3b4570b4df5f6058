// The answers to the conference, media-block, recording, presenting, schedule and whiteboard
// requests: round trips through the handlers, the failure marking of the handlers that must
// get a GUID, the invitation text, and the answers whose payload nothing reads.
#include "protocols/zv_management_client_messages/conference_action_response_handlers.h"
#include "protocols/zv_management_client_messages/conference_response_handlers.h"
#include "protocols/zv_namespace.h"
#include "protocols/zv_whiteboard_messages/whiteboard_response_handlers.h"
#include "tests/protocols/zv_management_client_messages/conference_test_support.h"
#include "tests/protocols/zv_messages_common/response_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvManagementClientMessages;
using conftest::guidOf;
using conftest::guidText;
using zvmsgtest::answer;
using zvmsgtest::captureOutput;
using zvmsgtest::sameRecord;
using zvmsgtest::set;
using zvmsgtest::writeRecord;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;
const std::string WB = ZV_NAMESPACE_WHITEBOARD;

TEST(ConferenceResponseHandlers, GuidAnswersRoundTrip)
{
    for (unsigned char seed : {1, 2, 200}) {
        ConferenceCreateResponse create{guidOf(seed)}, createRead;
        std::string xml = writeRecord(writeConferenceCreateResponse, create);
        EXPECT_TRUE(xmllintAccepts(xml));
        EXPECT_EQ(answer<ConferenceCreateResponseHandler>(xml, &createRead),
                  Xmpp::ERROR_CONDITION_NONE);
        EXPECT_TRUE(sameRecord(create, createRead));

        InstantiateConferenceResponse instance{guidOf(seed)}, instanceRead;
        EXPECT_EQ(answer<InstantiateConferenceResponseHandler>(
                      writeRecord(writeInstantiateConferenceResponse, instance), &instanceRead),
                  Xmpp::ERROR_CONDITION_NONE);
        EXPECT_TRUE(sameRecord(instance, instanceRead));

        AddConferenceParticipantResponse add{guidOf(seed)}, addRead;
        EXPECT_EQ(answer<AddConferenceParticipantResponseHandler>(
                      writeRecord(writeAddConferenceParticipantResponse, add), &addRead),
                  Xmpp::ERROR_CONDITION_NONE);
        EXPECT_TRUE(sameRecord(add, addRead));

        ZvWhiteboardMessages::WhiteboardCreateResponse board{guidOf(seed)}, boardRead;
        xml = zvmsgtest::writeWith([&](TextBuffer<char>* out) {
            ZvWhiteboardMessages::writeWhiteboardCreateResponse(out, &board);
        });
        EXPECT_EQ(xml, "<creating xmlns=\"" + WB + "\" guid=\"" + guidText(seed) + "\"/>");
        EXPECT_EQ(answer<ZvWhiteboardMessages::WhiteboardCreateResponseHandler>(xml, &boardRead),
                  Xmpp::ERROR_CONDITION_NONE);
        EXPECT_TRUE(sameRecord(board, boardRead));

        // The server's answers to schedule requests (the set has no writer for them).
        CreateScheduleResponse schedule{}, scheduleRead;
        schedule.m_scheduleGuid = guidOf(seed);
        EXPECT_EQ(answer<CreateScheduleResponseHandler>("<scheduling xmlns='" + NS + "' guid='" +
                                                            guidText(seed) + "'/>",
                                                        &scheduleRead),
                  Xmpp::ERROR_CONDITION_NONE);
        EXPECT_TRUE(sameRecord(schedule, scheduleRead));
        AddScheduledParticipantResponse invited{guidOf(seed)}, invitedRead;
        EXPECT_EQ(answer<AddScheduledParticipantResponseHandler>(
                      "<inviting xmlns='" + NS + "' participantGuid='" + guidText(seed) + "'/>",
                      &invitedRead),
                  Xmpp::ERROR_CONDITION_NONE);
        EXPECT_TRUE(sameRecord(invited, invitedRead));
    }
}

// The handlers that must get a GUID: a result without a usable one is a failure.
template <typename Handler, typename Record>
void expectFailureMarking(const std::string& element, const std::string& attribute,
                          const std::string& ns, const std::string& unknownText,
                          const std::string& foreignText)
{
    const std::string open = "<" + element + " xmlns='" + ns + "'";
    struct Case
    {
        const char* title;
        std::string xml;
        Xmpp::ERROR_CONDITION condition;
        bool guidRead;
        std::string printed;
    } cases[] = {
        {"no payload", "", Xmpp::ERROR_CONDITION_NONE, false, ""},
        {"no attributes", open + "/>", Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED, false, ""},
        {"other attribute only", open + " size='1'/>", Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED,
         false, unknownText},
        {"guid that does not parse", open + " " + attribute + "='x'/>",
         Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED, false, ""},
        {"bad guid, then a good one",
         open + " xmlns:p='urn:p' p:" + attribute + "='x' " + attribute + "='" + guidText(3) +
             "'/>",
         Xmpp::ERROR_CONDITION_NONE, true, ""},
        {"good guid, then a bad one",
         open + " " + attribute + "='" + guidText(3) + "' xmlns:p='urn:p' p:" + attribute +
             "='x'/>",
         Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED, false, ""},
        {"foreign root",
         "<" + element + "x xmlns='" + ns + "' " + attribute + "='" + guidText(3) + "'/>",
         Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED, false, foreignText},
    };
    for (const auto& c : cases) {
        Record read{};
        std::string printed = captureOutput(
            [&] { EXPECT_EQ(answer<Handler>(c.xml, &read), c.condition) << element << c.title; });
        EXPECT_EQ(printed, c.printed) << element << ": " << c.title;
        Record expected{};
        if (c.guidRead) {
            expected = Record{guidOf(3)};
        }
        EXPECT_TRUE(sameRecord(read, expected)) << element << ": " << c.title;
    }
}

TEST(ConferenceResponseHandlers, ResultsWithoutAGuidAreFailures)
{
    expectFailureMarking<ConferenceCreateResponseHandler, ConferenceCreateResponse>(
        "creating", "configuredGuid", NS, "Unknown attribute size in conference create response\n",
        "Unexpected element when parsing ConferenceCreateResponse\n");
    expectFailureMarking<InstantiateConferenceResponseHandler, InstantiateConferenceResponse>(
        "instantiating", "instanceGuid", NS, "Unknown attribute size in instantiate response\n",
        "Unexpected element when parsing InstantiateConferenceResponse\n");
    expectFailureMarking<CreateScheduleResponseHandler, CreateScheduleResponse>(
        "scheduling", "guid", NS, "Unknown attribute size in conference schedule response\n",
        "Unexpected element when parsing CreateScheduleResponse\n");
    expectFailureMarking<ZvWhiteboardMessages::WhiteboardCreateResponseHandler,
                         ZvWhiteboardMessages::WhiteboardCreateResponse>(
        "creating", "guid", WB, "Unknown attribute size in whiteboard create response\n",
        "Unexpected element when parsing WhiteboardCreateResponse\n");
}

TEST(ConferenceResponseHandlers, LenientHandlersNeverFail)
{
    for (const std::string& xml :
         {std::string(), "<adding xmlns='" + NS + "' participantGuid='bad' other='1'/>",
          "<added xmlns='" + NS + "'/>", "<adding xmlns='" + NS + "'><child/></adding>"}) {
        AddConferenceParticipantResponse add{guidOf(1)};
        std::string printed = captureOutput([&] {
            EXPECT_EQ(answer<AddConferenceParticipantResponseHandler>(xml, &add),
                      Xmpp::ERROR_CONDITION_NONE);
        });
        EXPECT_EQ(printed, "") << xml;
        EXPECT_TRUE(zv_guid_null(&add.m_participantGuid)) << xml;

        AddScheduledParticipantResponse invited{guidOf(1)};
        EXPECT_EQ(answer<AddScheduledParticipantResponseHandler>(xml, &invited),
                  Xmpp::ERROR_CONDITION_NONE);
    }
}

TEST(ConferenceResponseHandlers, InvitationText)
{
    const std::string open = "<conferenceInviteResponse xmlns='" + NS + "'";
    struct Case
    {
        const char* title;
        std::string xml;
        const char* language;
        std::string text;
        uint64_t lifetime;
    } cases[] = {
        {"empty result", "", "", "", 0},
        {"text with escapes and nested markup",
         open + " language='fr' lifetime='3600'>Join &lt;here&gt; &amp; <b>now</b>!" +
             "</conferenceInviteResponse>",
         "fr", "Join <here> & now!", 3600},
        {"language cut at 15",
         open + " language='abcdefghijklmnopqrs'>x</conferenceInviteResponse>", "abcdefghijklmno",
         "x", 0},
        {"lifetime that does not parse", open + " lifetime='-1'>x</conferenceInviteResponse>", "",
         "x", 0},
        {"two responses: the second counts",
         "<r>" + open + " language='de' lifetime='5'>first</conferenceInviteResponse>" + open +
             ">second</conferenceInviteResponse></r>",
         "", "second", 0},
        {"foreign element", "<conferenceInvite xmlns='" + NS + "'>text</conferenceInvite>", "", "",
         0},
    };
    for (const Case& c : cases) {
        ConferenceInviteResponse read;
        EXPECT_EQ(answer<ConferenceInviteResponseHandler>(c.xml, &read), Xmpp::ERROR_CONDITION_NONE)
            << c.title;
        EXPECT_STREQ(read.m_language, c.language) << c.title;
        EXPECT_EQ(read.m_text, c.text) << c.title;
        EXPECT_EQ(read.m_lifetime, c.lifetime) << c.title;
    }

    // Text in one-byte pieces is joined; a long text is never cut; the written form reads back.
    ConferenceInviteResponse response{};
    set(response.m_language, "en-GB");
    response.m_lifetime = 86400ull * 365 * 100;
    response.m_text = std::string(70000, 'a') + " <&> \"quoted\"\nline";
    std::vector<char> data(1 << 18);
    TextBuffer<char> buffer(data.data(), unsigned(data.size()));
    writeConferenceInviteResponse(&buffer, &response);
    std::string xml(buffer.getBuffer(), buffer.getLength());
    EXPECT_TRUE(xmllintAccepts(xml));
    zvmsgtest::EndedHandler<ConferenceInviteResponseHandler> handler;
    handler.resultReceived(nullptr);
    ASSERT_TRUE(zvmsgtest::parse(&handler, xml, 1));
    ConferenceInviteResponse read;
    EXPECT_EQ(handler.getResponse(&read), Xmpp::ERROR_CONDITION_NONE);
    EXPECT_STREQ(read.m_language, response.m_language);
    EXPECT_EQ(read.m_text, response.m_text);
    EXPECT_EQ(read.m_lifetime, response.m_lifetime);
}

TEST(ConferenceResponseHandlers, HostileStringsInTheInvitation)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        ConferenceInviteResponse response{};
        set(response.m_language, s.written);
        response.m_text = s.written;
        std::string xml = zvmsgtest::writeWith(
            [&](TextBuffer<char>* out) { writeConferenceInviteResponse(out, &response); });
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        ConferenceInviteResponse read;
        answer<ConferenceInviteResponseHandler>(xml, &read);
        EXPECT_EQ(read.m_text, s.readBack) << s.title;
        if (std::strlen(s.written) < sizeof(response.m_language)) {
            EXPECT_STREQ(read.m_language, s.readBack) << s.title;
        }
    }
}

template <typename Handler> void expectConditionOnly()
{
    for (const std::string& xml :
         {std::string(), std::string("<anything xmlns='urn:x' a='b'><c/></anything>"),
          "<recording xmlns='" + NS + "' />"}) {
        EXPECT_EQ(answer<Handler>(xml, [](Handler* h) { return h->getResponse(); }),
                  Xmpp::ERROR_CONDITION_NONE)
            << xml;
    }
    // An error answer's condition is what the handler reports.
    zvmsgtest::EndedHandler<Handler> handler;
    handler.errorReceived(nullptr, Xmpp::ERROR_TYPE_CANCEL, Xmpp::ERROR_CONDITION_BAD_REQUEST,
                          nullptr);
    handler.payloadComplete();
    EXPECT_EQ(handler.getResponse(), Xmpp::ERROR_CONDITION_BAD_REQUEST);
}

TEST(ConferenceResponseHandlers, AnswersWithoutPayloadGiveTheCondition)
{
    expectConditionOnly<DeinstantiateConferenceResponseHandler>();
    expectConditionOnly<ConferenceDestroyResponseHandler>();
    expectConditionOnly<ParticipantRxMediaBlockOtherResponseHandler>();
    expectConditionOnly<ParticipantRxMediaBlockSelfResponseHandler>();
    expectConditionOnly<ParticipantRxMediaBlockAllExceptSelfResponseHandler>();
    expectConditionOnly<StartRecordingResponseHandler>();
    expectConditionOnly<StopRecordingResponseHandler>();
    expectConditionOnly<PresentWhiteboardResponseHandler>();
    expectConditionOnly<StopPresentingWhiteboardResponseHandler>();
    expectConditionOnly<DestroyScheduledResponseHandler>();
    expectConditionOnly<RemoveScheduledParticipantResponseHandler>();
}

} // namespace
