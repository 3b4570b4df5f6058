// The conference, schedule, recording and whiteboard operations over the in-memory connection:
// the message each one sends, the line each requester prints and the handler call for a result,
// an error, a time-out and a lost connection, with and without a handler; answers without the
// GUID they must carry; sends the client refuses; and the argument rules (language, URI cuts,
// focus clearing, which medium a block touches, what the uninvites send).
#include "tests/client_core/zv_control/conference_operations.h"
#include "tests/client_core/zv_control/control_test_support.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <algorithm>

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;

const char* const SERVER = "mgmt.example.com";
const std::string MC = "xmlns=\"http://orvik.net/protocol/management_client\"";
const std::string MC1 = "xmlns='http://orvik.net/protocol/management_client'";
const std::string G1 = "11111111-1111-1111-1111-111111111111"; // configured
const std::string G2 = "22222222-2222-2222-2222-222222222222"; // instance
const std::string G3 = "33333333-3333-3333-3333-333333333333"; // participant
const std::string G4 = "44444444-4444-4444-4444-444444444444"; // participation
const std::string G5 = "55555555-5555-5555-5555-555555555555"; // whiteboard
const std::string G6 = "66666666-6666-6666-6666-666666666666"; // meetroom
const std::string G7 = "77777777-7777-7777-7777-777777777777"; // schedule
const std::string G8 = "88888888-8888-8888-8888-888888888888"; // a GUID answered

ZvGuid guid(const std::string& text)
{
    ZvGuid out;
    zv_guid_from_string(&out, text.c_str());
    return out;
}

class ConferenceRequests : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        m_guids = {guid(G1), guid(G2), guid(G3), guid(G4), guid(G5), guid(G6), guid(G7)};
        m_operations = conferenceOperations(m_guids);
    }
    const ConferenceOperation& operation(const std::string& name)
    {
        for (const ConferenceOperation& op : m_operations)
            if (name == op.name)
                return op;
        ADD_FAILURE() << "no operation " << name;
        return m_operations.front();
    }
    // The request's payload element as the client wrote it.
    static std::string payloadOf(const SentIq& iq)
    {
        const size_t start = iq.m_payload.find('>') + 1;
        return iq.m_payload.substr(start, iq.m_payload.rfind("</iq>") - start);
    }
    // What the requester printed while the answer was handled.
    std::string answered(const SentIq& iq, const std::string& payload)
    {
        return zvmsgtest::captureOutput([&] { answer(iq, payload); });
    }
    std::string failed(const SentIq& iq, const std::string& condition)
    {
        return zvmsgtest::captureOutput([&] { answerError(iq, condition); });
    }

    OperationGuids m_guids;
    std::vector<ConferenceOperation> m_operations;
    // A fixture member: still alive when TearDown ends the requests left in flight.
    FakeRequestModels m_models;
};

TEST_F(ConferenceRequests, EachOperationSendsItsMessageAndReportsItsAnswer)
{
    struct Case
    {
        const char* name;
        std::string payload; // the request's element, exactly
        std::string answer;  // the result's payload
        const char* successLine;
        std::string successEvent;
        const char* failureLine;
    };
    const std::string WB = "xmlns=\"http://orvik.net/protocol/whiteboard\"";
    const Case cases[] = {
        {"create",
         "<conferenceCreate " + MC +
             "><conference name=\"Weekly &lt;sync&gt;\" uri-required=\"false\" "
             "point-to-point=\"false\"><meetroom guid=\"" +
             G6 + "\" /></conference></conferenceCreate>",
         "<creating " + MC1 + " configuredGuid='" + G8 + "'/>",
         "Create conference succeeded with GUID 88888888-8888-8888-8888-888888888888\n",
         "create success " + G8, "Create conference failed\n"},
        {"instantiate", "<instantiate " + MC + " configuredGuid=\"" + G1 + "\" />",
         "<instantiating " + MC1 + " instanceGuid='" + G8 + "'/>",
         "Instantiate conference succeeded with GUID 88888888-8888-8888-8888-888888888888\n",
         "instantiate success " + G8, "Instantiate conference failed\n"},
        {"deinstantiate", "<deinstantiate " + MC + " instanceGuid=\"" + G2 + "\" />", "",
         "Deinstantiate conference succeeded\n", "deinstantiate success",
         "Deinstantiate conference failed\n"},
        {"destroy", "<conferenceDestroy " + MC + " configuredGuid=\"" + G1 + "\" />", "",
         "Destroy conference succeeded\n", "destroy success", "Destroy conference failed\n"},
        {"invite text",
         "<conferenceInvite " + MC + " configuredGuid=\"" + G1 +
             "\" preferredLanguage=\"en-GB\" />",
         "<conferenceInviteResponse " + MC1 +
             " language='de' lifetime='3600'>Join: "
             "<b>room</b> 42</conferenceInviteResponse>",
         "", "invite text success de 3600 [Join: room 42]", ""},
        {"invite",
         "<addConferenceParticipant " + MC + " instanceGuid=\"" + G2 +
             "\" uri=\"sip:bob@localhost\" type=\"sip\"/>",
         "<adding " + MC1 + " participantGuid='" + G8 + "'/>",
         "Add participant succeeded with guid 88888888-8888-8888-8888-888888888888\n",
         "invite success " + G8, "Add participant failed\n"},
        {"uninvite", "<removeConferenceParticipant " + MC + " participationGuid=\"" + G4 + "\"/>",
         "", "Remove participant succeeded\n", "uninvite success", "Remove participant failed\n"},
        {"block other",
         "<participantRxMediaBlockOther " + MC + " participantGuid=\"" + G3 +
             "\" conferenceGuid=\"" + G2 + "\" audio=\"mute\" video=\"nothing\"/>",
         "", "Remote block/unblock participant succeeded\n", "block other success",
         "Remote block/unblock participant failed\n"},
        {"block self",
         "<participantRxMediaBlockSelf " + MC + " conferenceGuid=\"" + G2 +
             "\" audio=\"nothing\" video=\"mute\"/>",
         "", "Remote block/unblock self succeeded\n", "block self success",
         "Remote block/unblock self failed\n"},
        {"block all",
         "<participantRxMediaBlockAllExceptSelf " + MC + " conferenceGuid=\"" + G2 +
             "\" audio=\"unmute\" video=\"nothing\"/>",
         "", "Remote mute conference succeeded\n", "block all success",
         "Remote mute conference failed\n"},
        {"focus",
         "<resourceSetFocus xmlns=\"http://orvik.net/protocol/control\" guid=\"" + G2 +
             "\" setFocusParticipantGuid=\"" + G3 + "\"/>",
         "", "Focus participant succeeded\n", "focus success", "Focus participant failed\n"},
        {"present",
         "<presentWhiteboard " + MC + " instanceGuid=\"" + G2 + "\" whiteboardGuid=\"" + G5 +
             "\" />",
         "", "", "present success", ""},
        {"unpresent",
         "<stopPresentingWhiteboard " + MC + " instanceGuid=\"" + G2 + "\" whiteboardGuid=\"" + G5 +
             "\" />",
         "", "", "unpresent success", ""},
        {"schedule",
         "<conferenceSchedule " + MC +
             " startTime=\"1800000000\" endTime=\"1800003600\" passcode=\"1234\"><meetroom>" + G6 +
             "</meetroom><name>Planning</name></conferenceSchedule>",
         "<scheduling " + MC1 + " guid='" + G8 + "'/>",
         "Schedule conference succeeded with GUID 88888888-8888-8888-8888-888888888888\n",
         "schedule success " + G8, "Schedule conference failed\n"},
        {"cancel", "<destroySchedule " + MC + " guid=\"" + G7 + "\"/>", "",
         "Destroy scheduled conference succeeded\n", "cancel success",
         "Destroy scheduled conference failed\n"},
        {"scheduled invite",
         "<addScheduledParticipant " + MC + " scheduledGuid=\"" + G7 +
             "\" uri=\"carol@localhost\" type=\"email\"/>",
         "<inviting " + MC1 + " participantGuid='" + G8 + "'/>",
         "Invite participant succeeded with GUID 88888888-8888-8888-8888-888888888888\n",
         "scheduled invite success " + G8, "Invite participant failed\n"},
        {"scheduled uninvite", "<removeScheduledParticipant " + MC + " guid=\"" + G3 + "\"/>", "",
         "Remove participant succeeded\n", "scheduled uninvite success",
         "Remove participant failed\n"},
        {"start recording", "<startRecording " + MC + " instanceGuid=\"" + G2 + "\"/>", "", "",
         "start recording success", ""},
        {"stop recording", "<stopRecording " + MC + " instanceGuid=\"" + G2 + "\"/>", "", "",
         "stop recording success", ""},
        {"whiteboard", "<whiteboardCreate " + WB + " meetroomGuid=\"" + G6 + "\"/>",
         "<creating " + WB + " guid='" + G8 + "'/>",
         "Create whiteboard succeeded with GUID 88888888-8888-8888-8888-888888888888\n",
         "whiteboard success " + G8, "Create whiteboard failed\n"},
    };
    ASSERT_EQ(m_operations.size(), sizeof(cases) / sizeof(cases[0]));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConferenceOperation& op = operation(c.name);
        // A result: the success line, then success with the answer.
        m_models.log.clear();
        ASSERT_TRUE(op.send(m_models, true, m_connection, SERVER));
        SentIq iq = sentOne();
        EXPECT_EQ(SERVER, iq.m_to);
        EXPECT_EQ("set", iq.m_type);
        EXPECT_EQ(16u, iq.m_id.size());
        EXPECT_EQ(c.payload, payloadOf(iq));
        EXPECT_EQ(c.successLine, answered(iq, c.answer));
        EXPECT_EQ(c.successEvent, m_models.log.all());
        // An error: the failure line, then failure with the condition.
        m_models.log.clear();
        ASSERT_TRUE(op.send(m_models, true, m_connection, SERVER));
        EXPECT_EQ(c.failureLine, failed(sentOne(), "item-not-found"));
        EXPECT_EQ(std::string(c.name) + " failure 9", m_models.log.all());
        // No handler: the same lines, nobody called.
        m_models.log.clear();
        ASSERT_TRUE(op.send(m_models, false, m_connection, SERVER));
        EXPECT_EQ(c.successLine, answered(sentOne(), c.answer));
        ASSERT_TRUE(op.send(m_models, false, m_connection, SERVER));
        EXPECT_EQ(c.failureLine, failed(sentOne(), "forbidden"));
        EXPECT_EQ("", m_models.log.all());
    }
}

TEST_F(ConferenceRequests, ResultsWithoutTheirGuidAreFailures)
{
    struct Case
    {
        const char* name;
        std::string answer;
        const char* line;
    };
    const Case cases[] = {
        {"create", "", "Create conference failed\n"},
        {"create", "<creating " + MC1 + " configuredGuid='not-a-guid'/>",
         "Create conference failed\n"},
        {"instantiate", "<instantiating " + MC1 + "/>", "Instantiate conference failed\n"},
        {"schedule", "<scheduling " + MC1 + "/>", "Schedule conference failed\n"},
        {"whiteboard", "", "Create whiteboard failed\n"},
        {"whiteboard",
         "<creating xmlns='http://orvik.net/protocol/whiteboard' "
         "guid='00000000-0000-0000-0000-000000000000'/>",
         "Create whiteboard failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (" " + c.answer));
        m_models.log.clear();
        ASSERT_TRUE(operation(c.name).send(m_models, true, m_connection, SERVER));
        const std::string printed = answered(sentOne(), c.answer);
        // The message set may name what was wrong first; the requester's line comes last.
        ASSERT_GE(printed.size(), strlen(c.line));
        EXPECT_EQ(c.line, printed.substr(printed.size() - strlen(c.line)));
        EXPECT_EQ(std::string(c.name) + " failure 2", m_models.log.all());
    }
}

TEST_F(ConferenceRequests, TimeOutsAndALostConnectionEndEveryRequestOnce)
{
    std::vector<std::string> expected;
    for (const ConferenceOperation& op : m_operations)
        expected.push_back(std::string(op.name) + " failure 1");
    std::sort(expected.begin(), expected.end());
    auto sortedLog = [&] {
        std::vector<std::string> lines = m_models.log.lines();
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    for (const ConferenceOperation& op : m_operations)
        ASSERT_TRUE(op.send(m_models, true, m_connection, SERVER));
    EXPECT_EQ(m_operations.size(), sent().size());
    zvmsgtest::captureOutput([&] { timeOut(); });
    EXPECT_EQ(expected, sortedLog());

    // An answer cut by the end of the stream is condition 2; the requests still waiting when
    // the connection goes end as unanswered (1). None is left behind.
    m_models.log.clear();
    for (const ConferenceOperation& op : m_operations)
        ASSERT_TRUE(op.send(m_models, true, m_connection, SERVER));
    const SentIq create = sent().front();
    m_connection->receive("<iq type='result' id='" + create.m_id + "' from='" + SERVER +
                          "'><creating " + MC1 + " configuredGuid='" + G8 + "'>");
    zvmsgtest::captureOutput(
        [&] { m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED); });
    expected[std::find(expected.begin(), expected.end(), "create failure 1") - expected.begin()] =
        "create failure 2";
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, sortedLog());

    // Nothing can be sent now: false, no line, no handler call.
    m_models.log.clear();
    const std::string printed = zvmsgtest::captureOutput([&] {
        for (const ConferenceOperation& op : m_operations)
            EXPECT_FALSE(op.send(m_models, true, m_connection, SERVER)) << op.name;
    });
    EXPECT_EQ("", printed);
    EXPECT_EQ("", m_models.log.all());
}

TEST_F(ConferenceRequests, ArgumentsBecomeTheMessage)
{
    const ZvGuid g1 = guid(G1), g2 = guid(G2), g3 = guid(G3), g4 = guid(G4);
    struct Case
    {
        const char* title;
        std::function<bool()> send;
        std::string payload;
    };
    const std::string longUri = "sip:" + std::string(300, 'u');
    const Case cases[] = {
        {"no language: no attribute",
         [&] { return getConferenceInvite(&g1, nullptr, nullptr, m_connection, SERVER); },
         "<conferenceInvite " + MC + " configuredGuid=\"" + G1 + "\" />"},
        {"a long language is cut at 15",
         [&] {
             return getConferenceInvite(&g1, "abcdefghijklmnopqrst", nullptr, m_connection, SERVER);
         },
         "<conferenceInvite " + MC + " configuredGuid=\"" + G1 +
             "\" preferredLanguage=\"abcdefghijklmno\" />"},
        {"a long URI is cut at 255",
         [&] {
             return inviteParticipant(&g2, ZvManagementClientMessages::INVITATION_TYPE_XMPP,
                                      longUri.c_str(), nullptr, m_connection, SERVER);
         },
         "<addConferenceParticipant " + MC + " instanceGuid=\"" + G2 + "\" uri=\"" +
             longUri.substr(0, 255) + "\" type=\"xmpp\"/>"},
        {"a long scheduled URI is cut at 255",
         [&] {
             return inviteScheduledParticipant(&g1,
                                               ZvManagementClientMessages::INVITATION_TYPE_PHONE,
                                               longUri.c_str(), nullptr, m_connection, SERVER);
         },
         "<addScheduledParticipant " + MC + " scheduledGuid=\"" + G1 + "\" uri=\"" +
             longUri.substr(0, 255) + "\" type=\"phone\"/>"},
        {"uninvite from another instance: the same message",
         [&] { return uninviteParticipant(&g1, &g4, nullptr, m_connection, SERVER); },
         "<removeConferenceParticipant " + MC + " participationGuid=\"" + G4 + "\"/>"},
        {"scheduled uninvite from another schedule: the same message",
         [&] { return uninviteScheduledParticipant(&g2, &g3, nullptr, m_connection, SERVER); },
         "<removeScheduledParticipant " + MC + " guid=\"" + G3 + "\"/>"},
        {"no participant clears the focus",
         [&] { return focusParticipant(&g2, nullptr, nullptr, m_connection, SERVER); },
         "<resourceSetFocus xmlns=\"http://orvik.net/protocol/control\" guid=\"" + G2 +
             "\" unsetFocus=\"true\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(c.send());
        EXPECT_EQ(c.payload, payloadOf(sentOne()));
    }
    // Which medium each block touches, blocking and unblocking.
    struct Block
    {
        const char* title;
        std::function<bool(bool)> send;
        const char* element;
        bool video;
    };
    const Block blocks[] = {
        {"participant audio",
         [&](bool b) {
             return remotelyBlockParticipantAudio(&g2, &g3, b, nullptr, m_connection, SERVER);
         },
         "participantRxMediaBlockOther", false},
        {"participant video",
         [&](bool b) {
             return remotelyBlockParticipantVideo(&g2, &g3, b, nullptr, m_connection, SERVER);
         },
         "participantRxMediaBlockOther", true},
        {"self audio",
         [&](bool b) { return remotelySelfBlockAudio(&g2, b, nullptr, m_connection, SERVER); },
         "participantRxMediaBlockSelf", false},
        {"self video",
         [&](bool b) { return remotelySelfBlockVideo(&g2, b, nullptr, m_connection, SERVER); },
         "participantRxMediaBlockSelf", true},
        {"conference audio",
         [&](bool b) {
             return remotelyBlockConferenceAudio(&g2, b, nullptr, m_connection, SERVER);
         },
         "participantRxMediaBlockAllExceptSelf", false},
        {"conference video",
         [&](bool b) {
             return remotelyBlockConferenceVideo(&g2, b, nullptr, m_connection, SERVER);
         },
         "participantRxMediaBlockAllExceptSelf", true},
    };
    for (const Block& b : blocks) {
        for (bool block : {true, false}) {
            SCOPED_TRACE(std::string(b.title) + (block ? " block" : " unblock"));
            ASSERT_TRUE(b.send(block));
            const SentIq iq = sentOne();
            const std::string word = block ? "\"mute\"" : "\"unmute\"";
            EXPECT_TRUE(iq.has("<" + std::string(b.element) + " ")) << iq.m_payload;
            EXPECT_TRUE(iq.has(" conferenceGuid=\"" + G2 + "\"")) << iq.m_payload;
            EXPECT_TRUE(iq.has(" audio=" + (b.video ? "\"nothing\"" : word))) << iq.m_payload;
            EXPECT_TRUE(iq.has(" video=" + (b.video ? word : "\"nothing\""))) << iq.m_payload;
        }
    }
}

} // namespace
