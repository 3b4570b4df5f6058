// test-labels: network threads
// The shared client state against a real server: two of our clients signed in as two resources
// of one account share, through the account's personal nodes, the active call, the active
// endpoint with its mute state, the call participations and the message-board history; a third
// client signing in later is handed the current items.
#include "client_core/xmpp/client_factory.h"
#include "client_core/zv_control/shared_client_state.h"
#include "protocols/xmpp/xmpp_client.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/protocols/xmpp/prosody_server.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace ClientCore::Xmpp;

std::string text(const ZvGuid& guid)
{
    char out[ZV_GUID_STRING_SIZE];
    zv_guid_to_string(out, &guid);
    return out;
}

ZvGuid fresh()
{
    ZvGuid guid;
    zv_guid_generate(&guid);
    return guid;
}

// One of the user's programs: the client core's client and the shared state, with the models'
// side logging every event as one line.
class Program : public ::Xmpp::CommonEventHandler, public ClientStateEventHandler
{
public:
    explicit Program(unsigned short port)
    {
        m_client = ClientCore::Xmpp::createClient(this);
        m_client->setJid("user@localhost");
        m_client->setPassword("pw");
        m_client->setServerAddressAndPort("127.0.0.1", port);
        m_client->setClientType(::Xmpp::CLIENT_TYPE_PC);
    }
    ~Program()
    {
        delete m_state;
        m_client->disconnect();
        m_log.waitFor("disconnected");
        m_client->destroy();
    }
    // Signs in, then makes the state before the presence, whose capabilities then carry the
    // nodes' "+notify".
    bool logon()
    {
        m_client->logon(false, false);
        if (!m_log.waitFor("connected", 10000))
            return false;
        m_state = createClientState(m_client, this);
        m_client->setPresence(::Xmpp::PRESENCE_STATE_AVAILABLE, "here");
        char out[400];
        m_jid = std::string(out, m_client->getFullJid(out, sizeof(out)));
        return m_state != nullptr;
    }

    void connected() override { m_log.add("connected"); }
    void disconnected(::Xmpp::DISCONNECT_REASON) override { m_log.add("disconnected"); }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}

    void activeEndpointChanged(const ActiveEndpointState* s) override
    {
        m_log.add("endpoint " + (zv_guid_null(&s->activeGuid) ? "none" : text(s->activeGuid)) +
                  " " + s->setBy + (s->audioMuted ? " A" : "") + (s->videoMuted ? " V" : ""));
    }
    void activeCallRemoved(const ActiveCallState* s, const char* setBy) override
    {
        m_log.add("call removed " + text(s->guid) + " " + setBy);
    }
    void activeCallAdded(const ActiveCallState* s, const char* setBy) override
    {
        m_log.add("call added " + text(s->guid) + " " + setBy);
    }
    void activeCallModified(const ActiveCallState* s, const char* setBy) override
    {
        m_log.add("call modified " + text(s->guid) + " " + setBy);
    }
    void callParticipationRemoved(const ParticipationState* s) override
    {
        m_log.add("participation removed " + describe(s));
    }
    void callParticipationAdded(const ParticipationState* s) override
    {
        m_log.add("participation added " + describe(s));
    }
    void callParticipationModified(const ParticipationState* s) override
    {
        m_log.add("participation modified " + describe(s));
    }
    void meetroomMessageBoardRead(const ZvGuid* guid, long timestamp) override
    {
        m_log.add("meetroom read " + text(*guid) + " " + std::to_string(timestamp));
    }
    void conferenceMessageBoardRead(const ZvGuid* guid, long timestamp) override
    {
        m_log.add("conference read " + text(*guid) + " " + std::to_string(timestamp));
    }

    ::Xmpp::ClientInterface* m_client = nullptr;
    ClientStateInterface* m_state = nullptr;
    std::string m_jid;
    controltest::EventLines m_log;

private:
    static std::string describe(const ParticipationState* s)
    {
        return s->jid + " " + text(s->conference) + (s->mainAudio ? " audio" : "") +
               (s->mainVideo ? " video" : "") + (s->presenting ? " presenting" : "");
    }
};

ParticipationState participation(const std::string& jid, const ZvGuid& conference, bool video)
{
    ParticipationState state = ParticipationState();
    state.jid = jid;
    state.conference = conference;
    state.mainAudio = true;
    state.mainVideo = video;
    return state;
}

class ProsodySharedState : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_server = new xmpptest::ProsodyServer();
        if (!s_server->start({"user"}))
            s_error = s_server->error();
    }
    static void TearDownTestSuite() { delete s_server; }
    void SetUp() override
    {
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
    }
    static xmpptest::ProsodyServer* s_server;
    static std::string s_error;
};

xmpptest::ProsodyServer* ProsodySharedState::s_server = nullptr;
std::string ProsodySharedState::s_error;

TEST_F(ProsodySharedState, TwoResourcesOfOneAccountShareTheirState)
{
    Program desk(s_server->port());
    ASSERT_TRUE(desk.logon());
    Program laptop(s_server->port());
    ASSERT_TRUE(laptop.logon());
    ASSERT_NE(desk.m_jid, laptop.m_jid);

    // The active call set on the desk reaches both (the server echoes it to the publisher too).
    const ZvGuid call = fresh();
    desk.m_state->setActiveCall(&call);
    const std::string callAdded = "call added " + text(call) + " " + desk.m_jid;
    EXPECT_TRUE(laptop.m_log.waitFor(callAdded)) << laptop.m_log.all();
    EXPECT_TRUE(desk.m_log.waitFor(callAdded)) << desk.m_log.all();
    ActiveCallState found = ActiveCallState();
    std::string setBy;
    EXPECT_TRUE(laptop.m_state->lookupCall(&found, &setBy, &call));
    EXPECT_EQ(desk.m_jid, setBy);

    // The laptop becomes the active endpoint, muted for audio.
    const ZvGuid endpoint = fresh();
    laptop.m_state->setActiveEndpoint(&endpoint, true, false);
    const std::string endpointLine = "endpoint " + text(endpoint) + " " + laptop.m_jid + " A";
    EXPECT_TRUE(desk.m_log.waitFor(endpointLine)) << desk.m_log.all();
    bool audioMuted = false;
    bool videoMuted = true;
    EXPECT_TRUE(desk.m_state->lookupEndpoint(&endpoint, &audioMuted, &videoMuted));
    EXPECT_TRUE(audioMuted);
    EXPECT_FALSE(videoMuted);

    // Participations: one per client in the same conference; updated, then one removed.
    const ZvGuid conference = fresh();
    const ParticipationState onDesk = participation(desk.m_jid, conference, false);
    CallParticipationRegistration* deskItem = desk.m_state->addCallParticipation(&onDesk);
    ASSERT_NE(nullptr, deskItem);
    const ParticipationState onLaptop = participation(laptop.m_jid, conference, true);
    CallParticipationRegistration* laptopItem = laptop.m_state->addCallParticipation(&onLaptop);
    ASSERT_NE(nullptr, laptopItem);
    const std::string c = text(conference);
    EXPECT_TRUE(laptop.m_log.waitFor("participation added " + desk.m_jid + " " + c + " audio"))
        << laptop.m_log.all();
    EXPECT_TRUE(
        desk.m_log.waitFor("participation added " + laptop.m_jid + " " + c + " audio video"))
        << desk.m_log.all();
    EXPECT_TRUE(desk.m_log.waitFor("participation added " + desk.m_jid));
    EXPECT_TRUE(laptop.m_log.waitFor("participation added " + laptop.m_jid));
    EXPECT_EQ(2u, desk.m_state->enumerateCallParticipations(nullptr, &conference));
    EXPECT_EQ(2u, laptop.m_state->enumerateCallParticipations(nullptr, &conference));

    ParticipationState presenting = onDesk;
    presenting.presenting = true;
    desk.m_state->updateCallParticipation(deskItem, &presenting);
    EXPECT_TRUE(laptop.m_log.waitFor("participation modified " + desk.m_jid + " " + c +
                                     " audio presenting"))
        << laptop.m_log.all();
    laptop.m_state->removeCallParticipation(laptopItem);
    EXPECT_TRUE(desk.m_log.waitFor("participation removed " + laptop.m_jid)) << desk.m_log.all();
    EXPECT_EQ(1u, desk.m_state->enumerateCallParticipations(nullptr, &conference));

    // The message-board history written by the laptop is read on the desk.
    const ZvGuid meetroom = fresh();
    const ZvGuid board = fresh();
    ASSERT_TRUE(laptop.m_state->startMessageBoardHistory());
    laptop.m_state->meetroomMessageBoardHistory(&meetroom, 1765670400);
    laptop.m_state->conferenceMessageBoardHistory(&board, 1765670500);
    laptop.m_state->endMessageBoardHistory();
    EXPECT_TRUE(desk.m_log.waitFor("conference read " + text(board) + " 1765670500"))
        << desk.m_log.all();
    EXPECT_EQ(1u, desk.m_log.count("meetroom read " + text(meetroom) + " 1765670400"));
    // The history is complete at the end of its item, just after the last entry's event.
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(complete = desk.m_state->hasMessageBoardHistory()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(complete);
    EXPECT_EQ(1765670400, desk.m_state->getMessageBoardHistory(&meetroom));
    EXPECT_EQ(1765670500, desk.m_state->getMessageBoardHistory(&board));

    // A third client signing in later is handed the current call and endpoint.
    {
        Program phone(s_server->port());
        ASSERT_TRUE(phone.logon());
        EXPECT_TRUE(phone.m_log.waitFor(callAdded)) << phone.m_log.all();
        EXPECT_TRUE(phone.m_log.waitFor(endpointLine)) << phone.m_log.all();
    }

    // Clearing the call on the laptop removes it everywhere.
    laptop.m_state->setActiveCall(nullptr);
    EXPECT_TRUE(desk.m_log.waitFor("call removed " + text(call))) << desk.m_log.all();
    EXPECT_FALSE(desk.m_state->lookupCall(&found, &setBy, &call));

    desk.m_state->removeCallParticipation(deskItem);
    EXPECT_TRUE(laptop.m_log.waitFor("participation removed " + desk.m_jid));
}

} // namespace
