// The conference, schedule, recording and whiteboard requests and the recent-calls receiver
// against prosody and the test conferencing server's conference service: our XMPP client signs
// in as user@localhost; the management component answers from the conferences, schedules and
// whiteboards the requests made, and publishes a recent call on the user's personal node when
// an instance ends.
// test-labels: threads network
#include "client_core/zv_control/conference_requests.h"
#include "client_core/zv_control/recent_list.h"
#include "protocols/xmpp/xmpp_client.h"
#include "tests/client_core/zv_control/conference_operations.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tools/test_server/conference_request_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using namespace ClientCore::ZvControl;
using namespace ZvTestServer;
using namespace controltest;

const char* const MANAGEMENT = "mgmt.localhost";
// Requests that are answered wait as long as a loaded machine's server may take; only the case
// of a silent server shortens the wait, to keep it short.
const unsigned ANSWERED_IQ_TIMEOUT_MS = 60000;
const unsigned IQ_TIMEOUT_MS = 1500;
const unsigned ANSWER_WAIT_MS = ANSWERED_IQ_TIMEOUT_MS + 5000;

// The connection's events.
class Connection : public Xmpp::CommonEventHandler
{
public:
    void connected() override { m_log.add("connected"); }
    void disconnected(Xmpp::DISCONNECT_REASON reason) override
    {
        m_log.add("disconnected " + std::to_string(reason));
    }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
    ModelLog m_log;
};

class ProsodyConference : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_service = new ConferenceService();
        s_server = new TestConferencingServer();
        ServerBehaviour management = ServerBehaviour::management();
        s_service->install(management);
        s_server->addServer(MANAGEMENT, management);
        if (!s_server->start({"user"})) {
            s_error = s_server->error();
            return;
        }
        s_connection = new Connection();
        s_xmpp = Xmpp::createClient(s_connection, &s_allocator, 3000);
        s_xmpp->setClientType(Xmpp::CLIENT_TYPE_PC);
        s_xmpp->setJid("user@localhost");
        s_xmpp->setPassword("pw");
        s_xmpp->setServerAddressAndPort("127.0.0.1", s_server->port());
        s_xmpp->setIqTimeout(ANSWERED_IQ_TIMEOUT_MS);
        s_xmpp->logon(false, false);
        if (!s_connection->m_log.waitForCount(1, 10000) ||
            s_connection->m_log.all() != "connected") {
            s_error = "no sign-in: " + s_connection->m_log.all();
            return;
        }
        s_models = new FakeRequestModels();
        // The receiver advertises "+notify" in the capabilities of the presence that follows,
        // so the account's service sends the node's items.
        s_recent = createRecentList(&s_models->recent, s_xmpp);
        s_xmpp->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, "testing");
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        if (s_recent) {
            s_recent->suspend(true);
            delete s_recent;
        }
        if (s_xmpp) {
            const size_t before = s_connection->m_log.lines().size();
            s_xmpp->disconnect();
            s_connection->m_log.waitForCount(before + 1, 5000);
            s_xmpp->destroy();
        }
        delete s_models;
        delete s_connection;
        delete s_server;
        delete s_service;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << s_error;
        s_xmpp->setIqTimeout(ANSWERED_IQ_TIMEOUT_MS);
        s_service->reset();
        clearLog();
    }

    static FakeRequestModels& models() { return *s_models; }
    // The models' next line not yet looked at, waiting for it when needed ("" on time-out).
    static std::string next(unsigned timeoutMs = ANSWER_WAIT_MS)
    {
        if (!models().log.waitForCount(s_seen + 1, timeoutMs))
            return "";
        return models().log.lines()[s_seen++];
    }
    static void clearLog()
    {
        models().log.clear();
        s_seen = 0;
    }
    // The GUID at the end of a success line.
    static ZvGuid guidIn(const std::string& line)
    {
        ZvGuid guid = {};
        if (line.size() >= ZV_GUID_STRING_LENGTH)
            zv_guid_from_string(&guid, line.c_str() + line.size() - ZV_GUID_STRING_LENGTH);
        return guid;
    }

    static xmpptest::TestAllocator s_allocator;
    static ConferenceService* s_service;
    static TestConferencingServer* s_server;
    static Connection* s_connection;
    static Xmpp::ClientInterface* s_xmpp;
    static FakeRequestModels* s_models;
    static RecentListInterface* s_recent;
    static size_t s_seen; // lines of the models' log that next() returned
    static bool s_ready;
    static std::string s_error;
};

xmpptest::TestAllocator ProsodyConference::s_allocator;
ConferenceService* ProsodyConference::s_service = nullptr;
TestConferencingServer* ProsodyConference::s_server = nullptr;
Connection* ProsodyConference::s_connection = nullptr;
Xmpp::ClientInterface* ProsodyConference::s_xmpp = nullptr;
FakeRequestModels* ProsodyConference::s_models = nullptr;
RecentListInterface* ProsodyConference::s_recent = nullptr;
size_t ProsodyConference::s_seen = 0;
bool ProsodyConference::s_ready = false;
std::string ProsodyConference::s_error;

TEST_F(ProsodyConference, AConferenceFromCreationToItsRecentCall)
{
    FakeRequestModels& m = models();
    Xmpp::CommonInterface* c = s_xmpp;
    ZvManagementClientMessages::ConferenceParameters parameters = {};
    zv_sprintf(parameters.m_name, sizeof(parameters.m_name), "Team & friends");
    ASSERT_TRUE(createConference(&parameters, &m.create, c, MANAGEMENT));
    std::string line = next();
    ASSERT_EQ(0u, line.find("create success ")) << line;
    const ZvGuid configured = guidIn(line);
    ASSERT_FALSE(zv_guid_null(&configured));

    ASSERT_TRUE(instantiateConference(&configured, &m.instantiate, c, MANAGEMENT));
    line = next();
    ASSERT_EQ(0u, line.find("instantiate success ")) << line;
    const ZvGuid instance = guidIn(line);

    ASSERT_TRUE(inviteParticipant(&instance, ZvManagementClientMessages::INVITATION_TYPE_SIP,
                                  "sip:bob@localhost", &m.invite, c, MANAGEMENT));
    line = next();
    ASSERT_EQ(0u, line.find("invite success ")) << line;
    const ZvGuid bob = guidIn(line);

    ZvGuid meetroom;
    zv_guid_generate(&meetroom);
    ASSERT_TRUE(createWhiteboard(meetroom, &m.whiteboard, c, MANAGEMENT));
    line = next();
    ASSERT_EQ(0u, line.find("whiteboard success ")) << line;
    const ZvGuid board = guidIn(line);

    // The requests on the running conference, one after the other.
    struct Step
    {
        std::function<bool()> send;
        const char* handled; // the models' line
    };
    const Step steps[] = {
        {[&] {
             return remotelyBlockParticipantAudio(&instance, &bob, true, &m.blockOther, c,
                                                  MANAGEMENT);
         },
         "block other success"},
        {[&] { return remotelySelfBlockVideo(&instance, true, &m.blockSelf, c, MANAGEMENT); },
         "block self success"},
        {[&] { return remotelyBlockConferenceVideo(&instance, false, &m.blockAll, c, MANAGEMENT); },
         "block all success"},
        {[&] { return focusParticipant(&instance, &bob, &m.focus, c, MANAGEMENT); },
         "focus success"},
        {[&] { return focusParticipant(&instance, nullptr, &m.focus, c, MANAGEMENT); },
         "focus success"},
        {[&] { return startRecording(instance, &m.startRecording, c, MANAGEMENT); },
         "start recording success"},
        {[&] { return presentWhiteboard(instance, board, &m.present, c, MANAGEMENT); },
         "present success"},
        {[&] { return unpresentWhiteboard(instance, board, &m.unpresent, c, MANAGEMENT); },
         "unpresent success"},
        {[&] { return stopRecording(instance, &m.stopRecording, c, MANAGEMENT); },
         "stop recording success"},
        {[&] { return getConferenceInvite(&configured, "fr", &m.inviteText, c, MANAGEMENT); },
         nullptr},
        {[&] { return uninviteParticipant(&instance, &bob, &m.uninvite, c, MANAGEMENT); },
         "uninvite success"},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(step.send());
        line = next();
        if (step.handled)
            EXPECT_EQ(step.handled, line);
        else
            EXPECT_EQ("invite text success fr 3600 [Join Team & friends at " +
                          guidText(configured) + "@conference.localhost]",
                      line);
    }

    // Inviting bob again, then ending the instance: the user's recent call arrives.
    ASSERT_TRUE(inviteParticipant(&instance, ZvManagementClientMessages::INVITATION_TYPE_SIP,
                                  "sip:carol@localhost", &m.invite, c, MANAGEMENT));
    ASSERT_EQ(0u, next().find("invite success "));
    ASSERT_TRUE(deinstantiateConference(&instance, &m.deinstantiate, c, MANAGEMENT));
    EXPECT_EQ("deinstantiate success", next());
    EXPECT_EQ("recent " + guidText(instance) + " Team & friends " + guidText(configured) + " 1",
              next());
    ASSERT_TRUE(destroyConference(&configured, &m.destroy, c, MANAGEMENT));
    EXPECT_EQ("destroy success", next());

    const std::vector<std::string> expected = {
        "created " + guidText(configured) + " Team & friends",
        "instantiated " + guidText(instance),
        "added sip:bob@localhost",
        "whiteboard for " + guidText(meetroom),
        "blocked sip:bob@localhost audio=mute video=nothing",
        "blocked self audio=nothing video=mute",
        "blocked all audio=nothing video=unmute",
        "focus sip:bob@localhost",
        "focus cleared",
        "recording started",
        "presenting " + guidText(board),
        "stopped presenting " + guidText(board),
        "recording stopped",
        "invite text fr",
        "removed sip:bob@localhost",
        "added sip:carol@localhost",
        "ended " + guidText(instance),
        "destroyed " + guidText(configured),
    };
    EXPECT_EQ(expected, s_service->events());
}

TEST_F(ProsodyConference, ASchedule)
{
    FakeRequestModels& m = models();
    ZvManagementClientMessages::CreateScheduleRequest request = {};
    request.m_startTime = 1800000000;
    request.m_endTime = 1800003600;
    zv_sprintf(request.m_name, sizeof(request.m_name), "Planning");
    ASSERT_TRUE(scheduleConference(&request, &m.schedule, s_xmpp, MANAGEMENT));
    std::string line = next();
    ASSERT_EQ(0u, line.find("schedule success ")) << line;
    const ZvGuid schedule = guidIn(line);
    ASSERT_TRUE(
        inviteScheduledParticipant(&schedule, ZvManagementClientMessages::INVITATION_TYPE_EMAIL,
                                   "dave@localhost", &m.scheduledInvite, s_xmpp, MANAGEMENT));
    line = next();
    ASSERT_EQ(0u, line.find("scheduled invite success ")) << line;
    const ZvGuid dave = guidIn(line);
    ASSERT_TRUE(
        uninviteScheduledParticipant(&schedule, &dave, &m.scheduledUninvite, s_xmpp, MANAGEMENT));
    EXPECT_EQ("scheduled uninvite success", next());
    ASSERT_TRUE(cancelConference(&schedule, &m.cancel, s_xmpp, MANAGEMENT));
    EXPECT_EQ("cancel success", next());
    // Gone: cancelling again is refused.
    ASSERT_TRUE(cancelConference(&schedule, &m.cancel, s_xmpp, MANAGEMENT));
    EXPECT_EQ("cancel failure 9", next());
    const std::vector<std::string> expected = {
        "scheduled Planning", "scheduled invite dave@localhost",
        "scheduled remove " + guidText(dave), "cancelled " + guidText(schedule), "cancel unknown"};
    EXPECT_EQ(expected, s_service->events());
}

// Every operation against each way a server says no. The operations of one column go out
// together; their answers may come in any order.
TEST_F(ProsodyConference, EveryRequestByEveryOutcome)
{
    OperationGuids g;
    for (ZvGuid* guid : {&g.configured, &g.instance, &g.participant, &g.participation,
                         &g.whiteboard, &g.meetroom, &g.schedule})
        zv_guid_generate(guid);
    const std::vector<ConferenceOperation> operations = conferenceOperations(g);
    // What the service says to GUIDs it never made: the makers succeed, the rest are refused.
    const std::map<std::string, std::string> unknown = {
        {"create", "success"},
        {"instantiate", "failure 9"},
        {"deinstantiate", "failure 9"},
        {"destroy", "failure 9"},
        {"invite text", "failure 9"},
        {"invite", "failure 9"},
        {"uninvite", "failure 9"},
        {"block other", "failure 9"},
        {"block self", "failure 9"},
        {"block all", "failure 9"},
        {"focus", "failure 9"},
        {"present", "failure 9"},
        {"unpresent", "failure 9"},
        {"schedule", "success"},
        {"cancel", "failure 9"},
        {"scheduled invite", "failure 9"},
        {"scheduled uninvite", "failure 9"},
        {"start recording", "failure 9"},
        {"stop recording", "failure 9"},
        {"whiteboard", "success"},
    };
    struct Column
    {
        const char* title;
        std::function<void()> script;
        std::function<std::string(const std::string& name)> outcome;
        unsigned waitMs;
    };
    const std::set<std::string> makers = {"create", "instantiate", "schedule", "whiteboard"};
    const Column columns[] = {
        {"unknown objects", [] {}, [&](const std::string& name) { return unknown.at(name); },
         ANSWER_WAIT_MS},
        {"refused outright",
         [&] {
             for (const ConferenceOperation& op : operations)
                 s_service->script(op.kind, Reply::error(Xmpp::ERROR_CONDITION_FORBIDDEN));
         },
         [](const std::string&) { return std::string("failure 6"); }, ANSWER_WAIT_MS},
        {"results without their GUID",
         [&] {
             for (const ConferenceOperation& op : operations)
                 s_service->leaveOutGuid(op.kind);
         },
         [&](const std::string& name) {
             // A maker's result lacks what it made; the other answers carry nothing anyway.
             const std::string outcome = unknown.at(name);
             return makers.count(name) && outcome == "success" ? std::string("failure 2") : outcome;
         },
         ANSWER_WAIT_MS},
        {"no answer at all",
         [&] {
             s_xmpp->setIqTimeout(IQ_TIMEOUT_MS);
             for (const ConferenceOperation& op : operations)
                 s_service->script(op.kind, Reply::silent());
         },
         [](const std::string&) { return std::string("failure 1"); }, ANSWER_WAIT_MS},
    };
    for (const Column& column : columns) {
        SCOPED_TRACE(column.title);
        s_xmpp->setIqTimeout(ANSWERED_IQ_TIMEOUT_MS);
        s_service->reset();
        clearLog();
        column.script();
        std::vector<std::string> expected;
        for (const ConferenceOperation& op : operations) {
            ASSERT_TRUE(op.send(models(), true, s_xmpp, MANAGEMENT)) << op.name;
            expected.push_back(std::string(op.name) + " " + column.outcome(op.name));
        }
        ASSERT_TRUE(models().log.waitForCount(operations.size(), column.waitMs))
            << models().log.all();
        std::vector<std::string> lines = models().log.lines();
        // A success line carries the answer: keep its first words.
        for (std::string& l : lines) {
            const size_t at = l.find(" success");
            if (at != std::string::npos)
                l = l.substr(0, at + 8);
        }
        std::sort(lines.begin(), lines.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, lines);
    }
}

TEST_F(ProsodyConference, RecentCallsFromTheUsersNode)
{
    ZvGuid configured, instance;
    zv_guid_generate(&configured);
    zv_guid_generate(&instance);
    auto publish = [&](const char* id, const char* name, unsigned participants) {
        std::vector<std::string> uris(participants, "sip:a@localhost");
        return s_server->publishToUser(
            "user", ConferenceService::recentCallsNode(), id,
            ConferenceService::recentCallXml(
                ConferenceService::recentCall(name, configured, instance, uris)));
    };
    // The account's service takes one payload per item: one call per item.
    ASSERT_TRUE(publish("morning", "Morning", 1));
    EXPECT_EQ("recent morning Morning " + guidText(configured) + " 1", next());
    ASSERT_TRUE(publish("evening", "Evening", 2));
    EXPECT_EQ("recent evening Evening " + guidText(configured) + " 2", next());
    // Suspended: nothing arrives. Resumed: the node's last items come again (this service
    // keeps the last one; the models drop calls they hold by item id).
    s_recent->suspend(true);
    ASSERT_TRUE(publish("night", "Night", 0));
    clearLog();
    s_recent->suspend(false);
    ASSERT_TRUE(models().log.waitForCount(1)) << models().log.all();
    EXPECT_NE(std::string::npos,
              models().log.all().find("recent night Night " + guidText(configured) + " 0"))
        << models().log.all();
}

} // namespace
