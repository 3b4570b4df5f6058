// The pairing client against prosody and the test conferencing server: our XMPP client signs in
// as user@localhost, looks a room device up, pairs it with a meetroom, hears of the session on
// its own pairing-session node and follows the session's participants on the publish-subscribe
// component while accounts join, are renamed and leave; destroying the session retracts it.
// test-labels: threads network
#include "client_core/zv_control/pairing_participant_list.h"
#include "client_core/zv_control/pairing_requests.h"
#include "client_core/zv_control/pairing_session.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_client.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tools/test_server/pairing_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

namespace {

using namespace ClientCore::ZvControl;
using namespace ZvTavrinMessages;
using namespace ZvTestServer;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";
const char* const DEVICE = "room1@localhost";

std::string guidText(const ZvGuid& guid)
{
    char text[40];
    zv_sprintf(text, sizeof(text), "%G", &guid);
    return text;
}

// The models' side: every result handler, the pairing-session handler and the participant
// list handler, each call one line.
class Client : public Xmpp::CommonEventHandler,
               public TavrinLookupResponseHandler,
               public GetPairingSessionResponseHandler,
               public CreatePairingSessionResponseHandler,
               public JoinPairingSessionResponseHandler,
               public PairingSessionEventHandler,
               public PairingParticipantListEventHandler
{
public:
    void connected() override { m_events.add("connected"); }
    void disconnected(Xmpp::DISCONNECT_REASON reason) override
    {
        m_events.add("disconnected " + std::to_string(reason));
    }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}

    void success(const TavrinLookupResponse* r) override
    {
        m_events.add("lookup " + r->m_jid + " '" + r->m_name + "'");
    }
    void success(const GetPairingSessionResponse* r) override
    {
        m_events.add("get " + r->m_jid + " " + guidText(r->m_pairing) + " " +
                     guidText(r->m_meetroom));
    }
    void success(const CreatePairingSessionResponse* r) override
    {
        m_pairing = r->m_pairing;
        m_events.add("create " + r->m_jid + " " + guidText(r->m_pairing) + " " +
                     guidText(r->m_meetroom));
    }
    void success() override { m_events.add("done"); }
    void failure(Xmpp::ERROR_CONDITION condition) override
    {
        m_events.add("failure " + std::to_string(condition));
    }

    void pairingSessionAdded(const PairingSession* s) override
    {
        m_events.add("session added " + guidText(s->m_pairing) + " " + guidText(s->m_meetroom) +
                     " " + s->m_jid + " '" + s->m_name + "'");
    }
    void pairingSessionRemoved(const PairingSession* s) override
    {
        m_events.add("session removed " + guidText(s->m_pairing));
    }

    void pairingParticipantListServerChanged(const char*) override { m_events.add("server"); }
    void participantAdded(const PairingParticipantListEntryInterface* e) override
    {
        m_events.add("added " + e->getJid() + " '" + e->getName() + "'");
    }
    void participantRemoved(const PairingParticipantListEntryInterface* e) override
    {
        m_events.add("removed " + e->getJid() + " '" + e->getName() + "'");
    }
    void participantModified(const PairingParticipantListEntryInterface* e) override
    {
        m_events.add("modified " + e->getJid() + " '" + e->getName() + "'");
    }

    controltest::EventLines m_events;
    ZvGuid m_pairing = ZvGuid();
};

class ProsodyPairing : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_server = new TestConferencingServer();
        s_pairing = new PairingService(*s_server, MANAGEMENT);
        s_pairing->addDevice(17, DEVICE, "Room 1");
        s_pairing->addDevice(18, "room2@localhost", "Room 2");
        ServerBehaviour management = ServerBehaviour::management();
        s_pairing->install(management);
        s_server->addServer(MANAGEMENT, management);
        if (!s_server->start({"user"})) {
            s_error = s_server->error();
            return;
        }
        s_client = new Client();
        s_xmpp = controltest::signInTestUser(s_client, &s_client->m_events, &s_allocator,
                                             s_server->port(), 0, &s_error);
        if (!s_xmpp)
            return;
        // Made before the presence, whose capabilities then carry the node's "+notify".
        s_sessions = createPairingSession(s_client, s_xmpp);
        s_xmpp->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, "pairing");
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        if (s_sessions) {
            s_sessions->suspend(true);
            delete s_sessions;
        }
        if (s_client)
            controltest::signOutTestUser(s_xmpp, &s_client->m_events);
        delete s_client;
        delete s_pairing;
        delete s_server;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << s_error;
        s_client->m_events.clear();
    }
    static Client& client() { return *s_client; }

    static xmpptest::TestAllocator s_allocator;
    static TestConferencingServer* s_server;
    static PairingService* s_pairing;
    static Client* s_client;
    static Xmpp::ClientInterface* s_xmpp;
    static PairingSessionInterface* s_sessions;
    static bool s_ready;
    static std::string s_error;
};

xmpptest::TestAllocator ProsodyPairing::s_allocator;
TestConferencingServer* ProsodyPairing::s_server = nullptr;
PairingService* ProsodyPairing::s_pairing = nullptr;
Client* ProsodyPairing::s_client = nullptr;
Xmpp::ClientInterface* ProsodyPairing::s_xmpp = nullptr;
PairingSessionInterface* ProsodyPairing::s_sessions = nullptr;
bool ProsodyPairing::s_ready = false;
std::string ProsodyPairing::s_error;

TEST_F(ProsodyPairing, RoomDeviceLookup)
{
    struct Case
    {
        const char* title;
        TAVRIN_LOOKUP_KIND kind;
        uint32_t uid;
        const char* jid;
        Reply reply;
        std::string expected;
    };
    const Case cases[] = {
        {"by numeric id", TAVRIN_LOOKUP_KIND_UID, 18, "", Reply::answer(),
         "lookup room2@localhost 'Room 2'"},
        {"by JID", TAVRIN_LOOKUP_KIND_JID, 0, DEVICE, Reply::answer(),
         "lookup room1@localhost 'Room 1'"},
        {"unknown device", TAVRIN_LOOKUP_KIND_UID, 99, "", Reply::answer(),
         "failure " + std::to_string(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND)},
        {"server refuses", TAVRIN_LOOKUP_KIND_UID, 17, "",
         Reply::error(Xmpp::ERROR_CONDITION_SERVICE_UNAVAILABLE),
         "failure " + std::to_string(Xmpp::ERROR_CONDITION_SERVICE_UNAVAILABLE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        client().m_events.clear();
        s_pairing->setReply("tavrinLookup", c.reply);
        TavrinLookupRequest request;
        request.m_kind = c.kind;
        request.m_uid = c.uid;
        request.m_jid = c.jid;
        ASSERT_TRUE(sendTavrinLookup(&request, &client(), s_xmpp, MANAGEMENT));
        EXPECT_TRUE(client().m_events.waitFor(c.expected)) << client().m_events.all();
        EXPECT_EQ(c.expected, client().m_events.all());
    }
    s_pairing->setReply("tavrinLookup", Reply::answer());
    // The server saw IQ sets from the signed-in resource.
    const std::vector<ReceivedRequest> seen = s_server->requests("tavrinLookup");
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ("set", seen[0].m_type);
    EXPECT_EQ(0u, seen[0].m_from.find("user@localhost/"));
}

TEST_F(ProsodyPairing, PairingSessionAndItsParticipants)
{
    Client& c = client();
    ZvGuid meetroom;
    zv_guid_generate(&meetroom);
    const std::string room = guidText(meetroom);

    // Pairing a device that the server does not know fails; pairing a known one succeeds and
    // the session arrives on the user's own node.
    CreatePairingSessionRequest create;
    create.m_jid = "nobody@localhost";
    create.m_guid = meetroom;
    ASSERT_TRUE(sendTavrinCreatePairing(&create, &c, s_xmpp, MANAGEMENT));
    ASSERT_TRUE(c.m_events.waitFor("failure")) << c.m_events.all();
    create.m_jid = DEVICE;
    ASSERT_TRUE(sendTavrinCreatePairing(&create, &c, s_xmpp, MANAGEMENT));
    ASSERT_TRUE(c.m_events.waitFor("create " + std::string(DEVICE))) << c.m_events.all();
    const ZvGuid pairing = c.m_pairing;
    const std::string id = guidText(pairing);
    EXPECT_EQ(1u, c.m_events.count("create " + std::string(DEVICE) + " " + id + " " + room));
    const std::vector<PairingRecord> held = s_pairing->sessions();
    ASSERT_EQ(1u, held.size());
    EXPECT_EQ(id, guidText(held[0].m_pairing));
    EXPECT_TRUE(c.m_events.waitFor("session added " + id + " " + room + " " + DEVICE + " 'Room 1'"))
        << c.m_events.all();

    // The session is found by the device's JID.
    GetPairingSessionRequest get;
    get.m_jid = DEVICE;
    ASSERT_TRUE(sendTavrinGetPairing(&get, &c, s_xmpp, MANAGEMENT));
    EXPECT_TRUE(c.m_events.waitFor("get " + std::string(DEVICE) + " " + id + " " + room))
        << c.m_events.all();

    // Following the participants: the join (sent after the subscription, on the same stream)
    // publishes a snapshot with the device and the user.
    c.m_events.clear();
    PairingParticipantList* participants =
        createPairingParticipantList(&c, &pairing, s_xmpp, PUBSUB, false);
    JoinPairingSessionRequest join;
    join.m_pairing = pairing;
    ASSERT_TRUE(sendTavrinJoinPairing(&join, &c, s_xmpp, MANAGEMENT));
    EXPECT_TRUE(c.m_events.waitFor("added user@localhost 'user'")) << c.m_events.all();
    EXPECT_TRUE(c.m_events.waitFor("added room1@localhost 'Room 1'")) << c.m_events.all();
    EXPECT_TRUE(c.m_events.waitFor("done"));
    // The list is read on the receive thread; the answer to a get is read only after the item that
    // came before it was handled whole, so the list may be looked at once it is in.
    auto settled = [&] {
        c.m_events.clear();
        return sendTavrinGetPairing(&get, &c, s_xmpp, MANAGEMENT) &&
               c.m_events.waitFor("get " + std::string(DEVICE) + " " + id + " " + room);
    };
    ASSERT_TRUE(settled());
    ASSERT_NE(nullptr, participants->lookupEntry("user@localhost"));

    // A rename: the next snapshot modifies both participants (named again, one renamed).
    c.m_events.clear();
    ASSERT_TRUE(s_pairing->setParticipantName(pairing, "user@localhost", "Ann"));
    EXPECT_TRUE(c.m_events.waitFor("modified user@localhost 'Ann'")) << c.m_events.all();
    EXPECT_TRUE(c.m_events.waitFor("modified room1@localhost 'Room 1'")) << c.m_events.all();

    // Leaving: the user is no longer in the snapshot, so the list removes him.
    c.m_events.clear();
    LeavePairingSessionRequest leave;
    leave.m_pairing = pairing;
    ASSERT_TRUE(sendTavrinLeavePairing(&leave, nullptr, s_xmpp, MANAGEMENT));
    EXPECT_TRUE(c.m_events.waitFor("removed user@localhost 'Ann'")) << c.m_events.all();
    EXPECT_TRUE(c.m_events.waitFor("modified room1@localhost")) << c.m_events.all();
    EXPECT_EQ(0u, c.m_events.count("added"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(nullptr, participants->lookupEntry("user@localhost"));

    // Suspended: unsubscribed, later snapshots do not reach the list.
    participants->suspend(true);
    c.m_events.clear();
    ASSERT_TRUE(s_pairing->setParticipantName(pairing, DEVICE, "Room One"));
    ASSERT_TRUE(sendTavrinJoinPairing(&join, &c, s_xmpp, MANAGEMENT));
    EXPECT_TRUE(c.m_events.waitFor("done"));
    EXPECT_EQ("done", c.m_events.all());
    delete participants;

    // Destroying the session retracts it from the user's node.
    c.m_events.clear();
    DestroyPairingSessionRequest destroy;
    destroy.m_pairing = pairing;
    ASSERT_TRUE(sendTavrinDestroyPairing(&destroy, nullptr, s_xmpp, MANAGEMENT));
    EXPECT_TRUE(c.m_events.waitFor("session removed " + id)) << c.m_events.all();
    EXPECT_TRUE(s_pairing->sessions().empty());
    // The session is gone: getting it fails.
    ASSERT_TRUE(sendTavrinGetPairing(&get, &c, s_xmpp, MANAGEMENT));
    EXPECT_TRUE(
        c.m_events.waitFor("failure " + std::to_string(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND)))
        << c.m_events.all();
}

} // namespace
