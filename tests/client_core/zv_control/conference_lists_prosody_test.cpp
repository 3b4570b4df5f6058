// The conference list, participant list, conference info and conference wall against prosody
// and the test conferencing server: our XMPP client signs in as user@localhost, the server
// publishes the user's conference list on the account's personal node and the conference's
// items on its publish-subscribe component, and the snapshot table's main rows must give the
// same reports as over the in-memory connection.
// test-labels: threads network
#if __has_include("protocols/xmpp/xmpp_client.h")

#include "client_core/zv_control/conference_info.h"
#include "client_core/zv_control/conference_list.h"
#include "client_core/zv_control/conference_wall.h"
#include "client_core/zv_control/participant_list.h"
#include "protocols/xmpp/iq_handler.h"
#include "protocols/xmpp/xmpp_client.h"
#include "tests/client_core/zv_control/fake_conference_models.h"
#include "tests/client_core/zv_control/snapshot_cases.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace ClientCore::ZvControl;
using namespace ZvTestServer;
using namespace controltest;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";

class SignInWatcher : public Xmpp::CommonEventHandler
{
public:
    void connected() override { m_connected = true; }
    void disconnected(Xmpp::DISCONNECT_REASON) override { m_disconnected = true; }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_disconnected{false};
};

bool waitUntil(const std::function<bool()>& condition, unsigned timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class ProsodyConferenceLists : public ::testing::Test, public SnapshotDriver
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_server = new TestConferencingServer();
        s_server->addServer(MANAGEMENT, ServerBehaviour::management());
        if (!s_server->start({"user"})) {
            s_error = s_server->error();
            return;
        }
        s_watcher = new SignInWatcher();
        s_xmpp = Xmpp::createClient(s_watcher, &s_allocator, 3000);
        s_xmpp->setClientType(Xmpp::CLIENT_TYPE_PC);
        s_xmpp->setJid("user@localhost");
        s_xmpp->setPassword("pw");
        s_xmpp->setServerAddressAndPort("127.0.0.1", s_server->port());
        s_xmpp->logon(false, false);
        if (!waitUntil([] { return s_watcher->m_connected.load(); }, 10000)) {
            s_error = "no sign-in";
            return;
        }
        s_models = new FakeConferenceModels();
        // The list advertises "+notify" in the capabilities of the presence that follows, so
        // the account's service sends the node's items.
        s_list = createConferenceList(s_models, s_xmpp);
        s_xmpp->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, "testing");
        s_publisher = new ConferencePublisher(*s_server, MANAGEMENT);
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        delete s_list;
        delete s_publisher;
        if (s_xmpp) {
            s_xmpp->disconnect();
            waitUntil([] { return s_watcher->m_disconnected.load(); }, 5000);
            s_xmpp->destroy();
        }
        delete s_models;
        delete s_watcher;
        delete s_server;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << s_error;
    }
    void TearDown() override
    {
        if (m_participants)
            m_participants->destroy();
    }

    // Every conference gone and the server name empty, the participant list of a new
    // conference: each row starts afresh.
    void startRow()
    {
        static unsigned char rowNumber = 0;
        m_conference = participantGuid('R');
        m_conference.bytes[1] = ++rowNumber;
        ASSERT_TRUE(s_publisher->createConferenceNodes(m_conference));
        ASSERT_TRUE(s_publisher->publishConferenceList("user", {}));
        m_participants = createParticipantList(s_models, &m_conference, s_xmpp, PUBSUB, false);
        settle();
        s_models->take();
    }

    // SnapshotDriver.
    void publishList(const std::string& payload, bool otherCase, bool foreign) override
    {
        ASSERT_FALSE(otherCase || foreign) << "not a row for prosody";
        ASSERT_TRUE(s_publisher->publishConferenceListPayload("user", payload));
    }
    void publishParticipant(
        const ZvManagementClientMessages::ConferenceParticipantListEntry& entry) override
    {
        ASSERT_TRUE(s_publisher->publishParticipant(m_conference, entry));
    }
    void retractParticipant(const ZvGuid& guid) override
    {
        ASSERT_TRUE(s_publisher->retractParticipant(m_conference, guid));
    }
    void publishExtras(EXTRAS_NODE node, const std::string& payload) override
    {
        ASSERT_TRUE(
            s_publisher->publishToConference(m_conference, extrasLeaf(node), "current", payload));
    }
    void connectionDown(Xmpp::DISCONNECT_REASON) override { FAIL() << "not a row for prosody"; }
    // A round trip to the publish-subscribe service: prosody handles one session's stanzas in
    // order, so its answer comes after every notification of what was published before and
    // after the answers to the client's earlier requests (subscriptions, past items).
    void settle() override
    {
        xmpptest::RecordingHandler handler;
        char id[Xmpp::CommonInterface::IQ_ID_LENGTH];
        Xmpp::CommonInterface::generateId(id, sizeof(id));
        const std::string query = "<query xmlns='http://jabber.org/protocol/disco#info'/>";
        ASSERT_TRUE(s_xmpp->sendIq(PUBSUB, std::strlen(PUBSUB), id, sizeof(id), Xmpp::IQ_TYPE_GET,
                                   query.data(), query.size(), &handler, nullptr));
        ASSERT_TRUE(waitUntil([&] { return handler.m_gotResponse.load() > 0; }, 5000));
    }
    ParticipantListInterface* participants() override { return m_participants; }

    static xmpptest::TestAllocator s_allocator;
    static TestConferencingServer* s_server;
    static SignInWatcher* s_watcher;
    static Xmpp::ClientInterface* s_xmpp;
    static FakeConferenceModels* s_models;
    static ConferenceListInterface* s_list;
    static ConferencePublisher* s_publisher;
    static bool s_ready;
    static std::string s_error;

    ZvGuid m_conference = {};
    ParticipantListInterface* m_participants = nullptr;
};

xmpptest::TestAllocator ProsodyConferenceLists::s_allocator;
TestConferencingServer* ProsodyConferenceLists::s_server = nullptr;
SignInWatcher* ProsodyConferenceLists::s_watcher = nullptr;
Xmpp::ClientInterface* ProsodyConferenceLists::s_xmpp = nullptr;
FakeConferenceModels* ProsodyConferenceLists::s_models = nullptr;
ConferenceListInterface* ProsodyConferenceLists::s_list = nullptr;
ConferencePublisher* ProsodyConferenceLists::s_publisher = nullptr;
bool ProsodyConferenceLists::s_ready = false;
std::string ProsodyConferenceLists::s_error;

TEST_F(ProsodyConferenceLists, PublishedItemsAreFullSnapshots)
{
    unsigned rows = 0;
    for (const SnapshotRow& row : snapshotRows()) {
        if (!row.viaProsody)
            continue;
        SCOPED_TRACE(row.title);
        startRow();
        runSnapshotRow(*this, *s_models, row);
        m_participants->destroy();
        m_participants = nullptr;
        ++rows;
    }
    EXPECT_GE(rows, 10u);
}

TEST_F(ProsodyConferenceLists, InfoAndWallPostsArriveThroughTheService)
{
    startRow();
    ConferenceInfoReceiverInterface* info =
        createConferenceInfoReceiver(&m_conference, false, s_models, s_xmpp, PUBSUB, false);
    ConferenceWallInterface* wall =
        createConferenceWall(s_models, &m_conference, s_xmpp, PUBSUB, false);
    settle();
    ZvManagementClientMessages::ConferenceInfo record;
    record.clear();
    zv_string_copy(record.m_name, sizeof(record.m_name), "Weekly <sync>");
    ASSERT_TRUE(s_publisher->publishInfo(m_conference, false, record, MANAGEMENT));
    settle();
    EXPECT_EQ("info Weekly <sync>", s_models->take());

    // Our own post comes back through the node, whole, however many pieces it went out in.
    std::string text;
    while (text.size() < 2500)
        text += "a & b < c; ";
    const ZvGuid from = participantGuid('w');
    ASSERT_TRUE(wall->sendMessage(&from, text.c_str()));
    ASSERT_TRUE(s_models->waitFor(1));
    EXPECT_EQ("post w " + text, s_models->take());

    delete wall;
    deleteConferenceInfoReceiver(info);
}

} // namespace

#endif
