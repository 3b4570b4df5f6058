// The hub's server session against prosody and the test conferencing server, signed in as
// user@localhost: discovery (pre-hello, hello), TURN, keepalives, the server-status feed, the
// user profile, failures and retries, the shutdown bookkeeping, the special contacts with the
// last-login line, presence subscription requests from other@ and third@localhost, the roster
// and the user's contact list on the server feeding the contacts, contact edits reaching both,
// directory results, and chat with two resources of other@localhost; a server that plays the
// service, whose accounts become mutual contacts when one asks.
// The test thread plays the UI thread and drains the hub's events; IQ time-outs are short.
// test-labels: threads network
#include "client_core/branding/branding_data.h"
#include "client_core/models/contact.h"
#include "client_core/models/contact_list.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/roster.h"
#include "protocols/xmpp/xmpp_network_logger.h"
#include "tests/client_core/models/support/hub_fixture.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/client_core/zv_control/xmpp_event_lines.h"
#include "tools/test_server/contact_meetroom_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

// Generous: a loaded CI machine can hold the server or the receive thread back for seconds.
const int kWaitMs = 20000;

using namespace ClientCore::Models;
using namespace ZvTestServer;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const STATUS_NODE = "serverStatus/mgmt";
const unsigned IQ_TIMEOUT_MS = 1500;

using XmppEvents = controltest::XmppEventLines;

// The management server answers pre-hello and hello, and TURN requests with one server.
ServerBehaviour management()
{
    ServerBehaviour b = ServerBehaviour::management();
    b.m_preHello = Reply::answer();
    zv_string_copy(b.m_helloResponse.m_displayName, 100, "Ann Example");
    zv_string_copy(b.m_helloResponse.m_firstName, 100, "Ann");
    zv_string_copy(b.m_helloResponse.m_lastName, 100, "Example");
    zv_string_copy(b.m_helloResponse.m_pubsubServer, 256, "pubsub.localhost");
    zv_string_copy(b.m_helloResponse.m_pubsubNode, 256, STATUS_NODE);
    b.m_helloResponse.m_lastHelloTime = 1700000000;
    b.m_helloResponse.m_failedCount = 2;
    zv_string_copy(b.m_helloResponse.m_lastHelloJid, 322, "user@localhost/elsewhere");
    b.m_handlers["turnServerRequest"] = [](RequestContext& context) {
        ZvManagementClientMessages::TurnServerResponse turn = {};
        turn.m_count = 1;
        zv_string_copy(turn.m_servers[0].m_serverAddress, 100, "turn.localhost");
        zv_string_copy(turn.m_servers[0].m_ip, 100, "127.0.0.1");
        turn.m_servers[0].m_port = 3478;
        zv_string_copy(turn.m_servers[0].m_userName, 256, "u");
        zv_string_copy(turn.m_servers[0].m_password, 256, "p");
        char data[2048];
        TextBuffer<char> out(data, sizeof(data));
        ZvManagementClientMessages::writeTurnServerResponseHeader(&out, &turn);
        ZvManagementClientMessages::writeTurnServerResponseItem(&out, &turn.m_servers[0]);
        ZvManagementClientMessages::writeTurnServerResponseFooter(&out);
        context.answer(std::string(out.getBuffer(), out.getLength()));
    };
    return b;
}

class ProsodyServerSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        ClientCore::ZvControl::conferenceLookupInit();
        s_server = new TestConferencingServer();
        s_server->addServer(MANAGEMENT, management());
        if (!s_server->start({"user", "other", "third"})) {
            s_error = s_server->error();
            return;
        }
        // The status node exists before anybody follows it.
        if (!s_server->publish(MANAGEMENT, STATUS_NODE, "init", "<init xmlns='urn:test'/>")) {
            s_error = "status node not created";
            return;
        }
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << s_error;
        s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b = management(); });
        m_client = controltest::signInTestUser(&m_xmpp, &m_xmpp.m_lines, &m_allocator,
                                               s_server->port(), IQ_TIMEOUT_MS, &m_signInError);
        ASSERT_NE(nullptr, m_client) << m_signInError;
        ModelCreateParameters parameters = modeltest::hubParameters(&m_owner, m_client);
        m_user = createModels(&parameters);
        // The receivers' "+notify" goes out with this presence.
        m_client->setPresence(::Xmpp::PRESENCE_STATE_AVAILABLE, "testing");
    }
    void TearDown() override
    {
        if (m_user) {
            m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_NONE);
            EXPECT_TRUE(waitForEvent(USER_MODELS_EVENT_NO_MORE_MODELS, kWaitMs))
                << typesText() << debugText();
            modeltest::discardAllModelEvents(m_user);
            m_user->destroy();
            modeltest::deletePendingModels(m_user);
            EXPECT_TRUE(waitForEvent(USER_MODELS_EVENT_DESTROYED, kWaitMs)) << typesText();
            EXPECT_EQ(nullptr, m_user);
        }
        EXPECT_EQ(0, modeltest::liveModels());
        controltest::signOutTestUser(m_client, &m_xmpp.m_lines);
    }

    // Plays the UI thread until an event of the type has been processed (counting from the
    // last call that found one).
    bool waitForEvent(int type, unsigned timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (; m_checked < m_types.size(); ++m_checked)
                if (m_types[m_checked] == type) {
                    ++m_checked;
                    return true;
                }
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::vector<int> types = modeltest::drainHubEvents(&m_user, inspector());
            m_types.insert(m_types.end(), types.begin(), types.end());
            if (types.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Plays the UI thread for a while; returns the events processed meanwhile.
    std::vector<int> pumpFor(unsigned ms)
    {
        const size_t before = m_types.size();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            std::vector<int> types = modeltest::drainHubEvents(&m_user, inspector());
            m_types.insert(m_types.end(), types.begin(), types.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_checked = m_types.size();
        return std::vector<int>(m_types.begin() + before, m_types.end());
    }
    bool waitUntil(const std::function<bool()>& condition, unsigned timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::vector<int> types = modeltest::drainHubEvents(&m_user, inspector());
            m_types.insert(m_types.end(), types.begin(), types.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    std::function<void(ModelEvent*)> inspector()
    {
        return [this](ModelEvent* event) {
            if (event->getType() == USER_MODELS_EVENT_NO_MANAGEMENT_SERVER)
                m_noServerReasons.push_back(
                    static_cast<NoManagementServerEvent*>(event)->getReason());
        };
    }
    std::string debugText() const
    {
        char data[20000];
        TextBuffer<char> out(data, sizeof(data));
        m_user->writeDebug(&out);
        return std::string(out.getBuffer(), out.getLength()) + " awaiting " +
               std::to_string(m_user->getAwaitingHelloResponse());
    }
    std::string typesText() const
    {
        std::string text;
        for (int type : m_types)
            text += std::to_string(type) + " ";
        return text;
    }
    // Discovery up to the end of the TURN request, and until the service lists this client among
    // the status node's followers: the client subscribes without waiting for the answer, and a
    // status published before the subscription lands reaches nobody.
    void discover()
    {
        m_user->xmppConnectionUp();
        ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED, kWaitMs))
            << typesText();
        ASSERT_TRUE(waitUntil([&] { return m_user->getAwaitingHelloResponse() == 0; }, kWaitMs));
        char jid[322];
        m_client->getFullJid(jid, sizeof(jid));
        ASSERT_TRUE(
            waitUntil([&] { return s_server->followsNode(MANAGEMENT, STATUS_NODE, jid); }, kWaitMs))
            << jid << " never followed " << STATUS_NODE;
    }
    static size_t count(const char* kind) { return s_server->requests(kind).size(); }

    static TestConferencingServer* s_server;
    static bool s_ready;
    static std::string s_error;

    xmpptest::TestAllocator m_allocator;
    XmppEvents m_xmpp;
    modeltest::TestOwner m_owner;
    ::Xmpp::ClientInterface* m_client = nullptr;
    std::string m_signInError;
    UserModels* m_user = nullptr;
    std::vector<int> m_types;
    size_t m_checked = 0;
    std::vector<int> m_noServerReasons;
};

TestConferencingServer* ProsodyServerSession::s_server = nullptr;
bool ProsodyServerSession::s_ready = false;
std::string ProsodyServerSession::s_error;

TEST_F(ProsodyServerSession, DiscoveryHelloTurnKeepaliveProfileAndServerStatus)
{
    const size_t hellos = count("clientHello");
    const size_t keepalives = count("clientKeepalive");
    fakemodelmedia::factory().turnCalls();
    const size_t turnCalls = fakemodelmedia::factory().turnCalls().size();
    discover();

    char address[256];
    m_user->getManagementServerAddress(address, sizeof(address));
    EXPECT_STREQ(MANAGEMENT, address);
    EXPECT_EQ(2u, m_user->getServerProtocol());
    EXPECT_FALSE(m_user->runningAsGuest());
    EXPECT_EQ("Ann", m_user->getSelfContact()->getFirstName());
    EXPECT_EQ("Example", m_user->getSelfContact()->getLastName());
    EXPECT_EQ(1700000000u, m_user->getLastLogin());

    // The hello asked for 30-second keepalives (the next one within twice that), and the
    // keepalive sender got the 30 seconds.
    auto helloRequests = s_server->requests("clientHello");
    ASSERT_GT(helloRequests.size(), hellos);
    EXPECT_EQ("60", helloRequests.back().m_payload.attribute("nextKeepalive"));
    ASSERT_TRUE(s_server->waitForRequests("clientKeepalive", keepalives + 1, 3000));
    EXPECT_EQ("60",
              s_server->requests("clientKeepalive").back().m_payload.attribute("nextKeepalive"));

    // The TURN answer reached the media side.
    auto calls = fakemodelmedia::factory().turnCalls();
    ASSERT_GT(calls.size(), turnCalls);
    EXPECT_EQ("configure turn.localhost:3478", calls.back());
    ZvManagementClientMessages::TurnServerResponse turn;
    EXPECT_TRUE(m_user->getTurnServerConfiguration(&turn));
    EXPECT_EQ(1u, turn.m_count);

    // The user profile is stored.
    const std::string ns = "xmlns='" ZV_NAMESPACE_MANAGEMENT_CLIENT "'";
    ASSERT_TRUE(s_server->publishToUser("user", ZV_SERVER_NAMESPACE_BASE "/management/user_profile",
                                        "current",
                                        "<userProfile " + ns +
                                            "><permissions><canChat enabled='false'/></permissions>"
                                            "</userProfile>"));
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_USER_PROFILE_RECEIVED, kWaitMs)) << typesText();
    ZvManagementClientMessages::UserProfile profile;
    m_user->getUserProfile(&profile);
    EXPECT_FALSE(profile.m_canChat);
    EXPECT_TRUE(profile.m_canCreateCall);
    // The server would hand the stored profile to the next sign-in, before its hub is up.
    EXPECT_TRUE(s_server->retractFromUser(
        "user", ZV_SERVER_NAMESPACE_BASE "/management/user_profile", "current"));

    // "serverDown" restarts discovery; "serverUp" then says hello to the stored server.
    const size_t preHellos = count("clientPreHello");
    ASSERT_TRUE(s_server->publishServerStatus(MANAGEMENT, false));
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_SERVER_STATUS, kWaitMs)) << typesText();
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED, kWaitMs))
        << typesText();
    EXPECT_GT(count("clientPreHello"), preHellos);
    ASSERT_TRUE(waitUntil([&] { return m_user->getAwaitingHelloResponse() == 0; }, kWaitMs));

    const size_t preHellosBeforeUp = count("clientPreHello");
    const size_t hellosBeforeUp = count("clientHello");
    ASSERT_TRUE(s_server->publishServerStatus(MANAGEMENT, true));
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_SERVER_STATUS, kWaitMs)) << typesText();
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED, kWaitMs))
        << typesText();
    EXPECT_EQ(preHellosBeforeUp, count("clientPreHello"));
    EXPECT_GT(count("clientHello"), hellosBeforeUp);
}

TEST_F(ProsodyServerSession, ProfileQueuedBeforeTheConnectionComesUpIsKept)
{
    // A profile the server pushes during sign-in may be queued before the desktop reports the
    // connection: it belongs to the new session.
    const std::string ns = "xmlns='" ZV_NAMESPACE_MANAGEMENT_CLIENT "'";
    ASSERT_TRUE(s_server->publishToUser("user", ZV_SERVER_NAMESPACE_BASE "/management/user_profile",
                                        "current",
                                        "<userProfile " + ns +
                                            "><permissions><canChat enabled='false'/></permissions>"
                                            "</userProfile>"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (m_user->getEventCount() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(m_user->getEventCount(), 0u);
    discover();
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::count(m_types.begin(), m_types.end(),
                              USER_MODELS_EVENT_USER_PROFILE_RECEIVED) > 0;
        },
        kWaitMs))
        << typesText();
    ZvManagementClientMessages::UserProfile profile;
    m_user->getUserProfile(&profile);
    EXPECT_FALSE(profile.m_canChat);
    EXPECT_TRUE(s_server->retractFromUser(
        "user", ZV_SERVER_NAMESPACE_BASE "/management/user_profile", "current"));
}

TEST_F(ProsodyServerSession, LowTrafficAsksForLongKeepalivesAndStopsThem)
{
    m_user->setLowTraffic(true);
    EXPECT_TRUE(m_user->lowTrafficInForce());
    discover();
    EXPECT_EQ("1200",
              s_server->requests("clientHello").back().m_payload.attribute("nextKeepalive"));
    EXPECT_TRUE(m_user->lowTrafficInForce());
    const size_t keepalives = count("clientKeepalive");
    pumpFor(500);
    EXPECT_EQ(keepalives, count("clientKeepalive"));
    // Withdrawn once a server is known: keepalives start.
    m_user->setLowTraffic(false);
    EXPECT_FALSE(m_user->lowTrafficInForce());
    EXPECT_TRUE(s_server->waitForRequests("clientKeepalive", keepalives + 1, 3000));
}

TEST_F(ProsodyServerSession, SilentKeepaliveRestartsDiscovery)
{
    const size_t answered = count("clientKeepalive");
    discover();
    // A server that never answered a keepalive is taken not to support them: the first one is
    // answered before the server falls silent.
    ASSERT_TRUE(s_server->waitForRequests("clientKeepalive", answered + 1, 3000));
    pumpFor(200);
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_keepalive = Reply::silent(); });
    const size_t preHellos = count("clientPreHello");
    m_user->runWakeupTasks(30);
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_KEEPALIVE_FAILURE, IQ_TIMEOUT_MS + 3000))
        << typesText();
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED, kWaitMs))
        << typesText();
    EXPECT_GT(count("clientPreHello"), preHellos);
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_keepalive = Reply::answer(); });
}

TEST_F(ProsodyServerSession, PreHelloTimeOutsRetryWhileConnectedOnly)
{
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_preHello = Reply::silent(); });
    const size_t preHellos = count("clientPreHello");
    m_user->xmppConnectionUp();
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_PRE_HELLO_TIMED_OUT, kWaitMs)) << typesText();
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_PRE_HELLO_TIMED_OUT, kWaitMs)) << typesText();
    EXPECT_GE(count("clientPreHello"), preHellos + 2);
    // After the connection is lost, the pre-hello in flight still counts: no NoMoreModelsEvent
    // until it has timed out, and then no retry.
    m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_FALSE(m_user->allModelsDestroyed());
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_NO_MORE_MODELS, kWaitMs)) << typesText();
    const size_t afterLoss = count("clientPreHello");
    std::vector<int> later = pumpFor(IQ_TIMEOUT_MS + 500);
    EXPECT_EQ(afterLoss, count("clientPreHello"));
    EXPECT_TRUE(later.empty()) << typesText();
    EXPECT_TRUE(m_user->allModelsDestroyed());
    // Reconnected: discovery works again.
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_preHello = Reply::answer(); });
    discover();
}

TEST_F(ProsodyServerSession, NoManagementServerCarriesItsReason)
{
    s_server->update(MANAGEMENT,
                     [](ServerBehaviour& b) { b.m_preHelloResponse.m_choiceNever = true; });
    m_user->xmppConnectionUp();
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_NO_MANAGEMENT_SERVER, kWaitMs)) << typesText();
    EXPECT_EQ(0, m_user->getAwaitingHelloResponse());
    // The reason reaches the caller of processEvent: every server refused.
    EXPECT_EQ(std::vector<int>{ClientCore::ZvControl::HELLO_FAILURE_REASON_REFUSED},
              m_noServerReasons);
    const size_t keepalives = count("clientKeepalive");
    pumpFor(300);
    EXPECT_EQ(keepalives, count("clientKeepalive"));
}

TEST_F(ProsodyServerSession, NoMoreModelsWaitsForTheTurnRequestInFlight)
{
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        auto turn = b.m_handlers["turnServerRequest"];
        b.m_handlers["turnServerRequest"] = [turn](RequestContext& context) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            turn(context);
        };
    });
    m_user->xmppConnectionUp();
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED, kWaitMs))
        << typesText();
    EXPECT_EQ(1, m_user->getAwaitingHelloResponse()); // the TURN request
    m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    pumpFor(200);
    EXPECT_FALSE(m_user->allModelsDestroyed());
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_NO_MORE_MODELS, kWaitMs)) << typesText();
    EXPECT_TRUE(m_user->allModelsDestroyed());
    pumpFor(300);
    int noMore = 0;
    for (int type : m_types)
        noMore += type == USER_MODELS_EVENT_NO_MORE_MODELS;
    EXPECT_EQ(1, noMore);
}

class DirectoryResults : public ClientCore::ZvControl::CorporateDirectoryLookupResponseHandler
{
public:
    void record(unsigned, const ZvManagementClientMessages::DirectoryServiceRecord*) override {}
    void flightComplete(unsigned) override {}
    void sessionComplete(unsigned, bool) override { m_done = true; }
    std::atomic<bool> m_done{false};
};

TEST_F(ProsodyServerSession, DirectoryLookupsGoThroughThePartialForwardRules)
{
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        DirectoryPage last;
        last.m_sessionComplete = true;
        b.m_directoryPages = {last};
    });
    discover();
    ClientCore::Branding::BrandingData branding;
    branding.mangling.forward = {{"/^ann$/ann.example/", true}, {"/ann/bob/", false}};
    m_user->setBrandingOptions(branding);
    DirectoryResults results;
    const size_t before = count("directorySearch");
    ClientCore::ZvControl::CorporateDirectoryLookup* lookup =
        m_user->lookupCorporateDirectory("ann", 10, &results);
    ASSERT_NE(nullptr, lookup);
    ASSERT_TRUE(s_server->waitForRequests("directorySearch", before + 1, kWaitMs));
    const std::string request = s_server->requests("directorySearch").back().m_payload.toXml();
    EXPECT_NE(std::string::npos, request.find("ann.example")) << request;
    EXPECT_EQ(std::string::npos, request.find("bob")) << request;
    waitUntil([&] { return results.m_done.load(); }, 3000);
    if (!results.m_done)
        ClientCore::ZvControl::cancelCorporateDirectoryLookup(lookup);
}

// The stanzas a connection writes or reads, for the ids of presence answers.
class WireLog : public ::Xmpp::NetworkLogger
{
public:
    void logMessage(const char*, ...) override {}
    void dataRx(const char* data, unsigned long length, unsigned long) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rx.append(data, length);
    }
    void dataTx(const char* data, unsigned long length, unsigned long) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tx.append(data, length);
    }
    // The ids of the "subscribed" presences read (or written) so far, in order.
    std::vector<std::string> subscribedIds(bool written)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string& text = written ? m_tx : m_rx;
        std::vector<std::string> ids;
        for (size_t at = text.find("<presence"); at != std::string::npos;
             at = text.find("<presence", at + 1)) {
            const std::string tag = text.substr(at, text.find('>', at) - at);
            if (tag.find("type='subscribed'") == std::string::npos &&
                tag.find("type=\"subscribed\"") == std::string::npos)
                continue;
            size_t id = tag.find(" id=");
            if (id == std::string::npos) {
                ids.push_back("");
                continue;
            }
            const char quote = tag[id + 4];
            ids.push_back(tag.substr(id + 5, tag.find(quote, id + 5) - (id + 5)));
        }
        return ids;
    }

    // How often text occurs in what was read (or written) so far.
    size_t occurrences(const std::string& text, bool written)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string& wire = written ? m_tx : m_rx;
        size_t count = 0;
        for (size_t at = wire.find(text); at != std::string::npos; at = wire.find(text, at + 1))
            ++count;
        return count;
    }
    // The "to" attribute of the last message written.
    std::string lastMessageTo()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t at = m_tx.rfind("<message");
        if (at == std::string::npos)
            return "";
        const std::string tag = m_tx.substr(at, m_tx.find('>', at) - at);
        const size_t to = tag.find(" to=");
        if (to == std::string::npos)
            return "";
        const char quote = tag[to + 4];
        return tag.substr(to + 5, tag.find(quote, to + 5) - (to + 5));
    }

private:
    std::mutex m_mutex;
    std::string m_rx;
    std::string m_tx;
};

// Another account signed in with our XMPP client; its roster reports what the server pushes.
class Peer : public ::Xmpp::RosterEventHandler
{
public:
    bool signIn(const std::string& account, unsigned short port, std::string* error)
    {
        m_jid = account + "@localhost";
        m_client = controltest::signInTestUser(&m_events, &m_events.m_lines, &m_allocator, port,
                                               IQ_TIMEOUT_MS, error, account);
        if (!m_client)
            return false;
        m_client->setNetworkLogger(&m_wire);
        m_roster = m_client->createRoster(this);
        return m_lines.waitFor("roster complete", kWaitMs);
    }
    ~Peer() override { close(); }
    // Signs out and destroys the client; a derived handler calls it first, so that the receive
    // thread is gone before the handler is.
    void close()
    {
        if (!m_client)
            return;
        // The server keeps rosters between tests: user leaves this account's roster, which
        // also withdraws its subscription and any request still waiting at user.
        if (m_leaveUsersRoster && m_roster->removeRosterItem("user@localhost"))
            m_lines.waitFor("removed user@localhost", 3000);
        // The roster goes after the connection and before the client.
        m_client->disconnect();
        m_events.m_lines.waitFor("disconnected", kWaitMs);
        delete m_roster;
        m_client->destroy();
        m_client = nullptr;
    }
    bool askForSubscription(const char* to)
    {
        return m_client->sendPresenceSubscriptionRequest(to, std::strlen(to), "sub", 3);
    }
    bool withdrawSubscription(const char* to)
    {
        return m_client->sendPresence(to, std::strlen(to), "unsub", 5, "unsubscribe");
    }
    void rosterParticipantAdded(const char* jid, unsigned long length,
                                ::Xmpp::ROSTER_SUBSCRIPTION subscription, unsigned*,
                                unsigned long) override
    {
        m_lines.add("item " + std::string(jid, length) + " " + std::to_string(subscription));
    }
    void rosterParticipantRemoved(const char* jid, unsigned long length) override
    {
        m_lines.add("removed " + std::string(jid, length));
    }
    void rosterListComplete() override { m_lines.add("roster complete"); }
    void xmppConnectionUp() override {}
    void xmppConnectionDown(::Xmpp::DISCONNECT_REASON) override {}

    std::string m_jid;
    // Off for peers that never joined user's roster: nothing to wait for.
    bool m_leaveUsersRoster = true;
    XmppEvents m_events;
    xmpptest::TestAllocator m_allocator;
    ::Xmpp::ClientInterface* m_client = nullptr;
    ::Xmpp::RosterInterface* m_roster = nullptr;
    controltest::EventLines m_lines;
    WireLog m_wire;
};

class ProsodyContacts : public ProsodyServerSession
{
protected:
    // The UI's part for every model: contacts and contact lists apply their events.
    void pumpModels() { modeltest::discardAllModelEvents(m_user); }
    // Waits until the condition holds while playing the UI thread for models and hub.
    bool pumpUntil(const std::function<bool()>& condition, unsigned timeoutMs)
    {
        return waitUntil(
            [&] {
                pumpModels();
                return condition();
            },
            timeoutMs);
    }
    Contact* contactOf(const std::string& jid) { return m_user->findContactByJid(jid.c_str()); }
    // Ends the roster (the connection goes) and lets the UI drop the contacts it holds.
    void releaseContacts(const std::vector<Contact*>& heldByUi)
    {
        // The peers leave user's roster on the server too (the server keeps it between tests).
        for (const char* jid : {"other@localhost", "third@localhost"}) {
            const std::string remove = "<query xmlns='jabber:iq:roster'><item jid='" +
                                       std::string(jid) + "' subscription='remove'/></query>";
            m_client->sendIq(jid, std::strlen(jid), ::Xmpp::IQ_TYPE_SET, remove.c_str(),
                             remove.size(), nullptr, nullptr);
        }
        pumpUntil(
            [&] {
                Contact* contact = contactOf("other@localhost");
                return !contact || !contact->isOnRoster();
            },
            3000);
        m_client->disconnect();
        ASSERT_TRUE(m_xmpp.m_lines.waitFor("disconnected", kWaitMs));
        pumpModels();
        for (Contact* contact : heldByUi)
            modeltest::desktopRelease(contact);
        pumpUntil(
            [&] {
                modeltest::deletePendingModels(m_user);
                return !contactOf("other@localhost") && !contactOf("third@localhost");
            },
            3000);
    }
};

TEST_F(ProsodyContacts, SubscriptionRequestsAreAnsweredForKeptContactsOnly)
{
    WireLog wire;
    m_client->setNetworkLogger(&wire);
    Peer other;
    ASSERT_TRUE(other.signIn("other", s_server->port(), &m_signInError)) << m_signInError;

    // user asks other first: other is on user's roster (asked for), and so a kept contact.
    ASSERT_TRUE(m_client->sendPresenceSubscriptionRequest("other@localhost", 15, "ask1", 4));
    ASSERT_TRUE(pumpUntil(
        [&] {
            Contact* contact = contactOf("other@localhost");
            return contact && contact->isOnRoster() && m_user->getContactList()->contains(contact);
        },
        kWaitMs));
    Contact* kept = contactOf("other@localhost");

    // other asks user: the answer reaches other's roster as a subscription to user.
    ASSERT_TRUE(other.askForSubscription("user@localhost"));
    ASSERT_TRUE(
        pumpUntil([&] { return other.m_lines.count("item user@localhost 1") == 1; }, kWaitMs))
        << other.m_lines.all();
    EXPECT_TRUE(kept->getRequestedOurSubscription());
    std::vector<std::string> answers = wire.subscribedIds(true);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(16u, answers[0].size());

    // Withdrawn and asked again: answered again, with a new id.
    ASSERT_TRUE(other.withdrawSubscription("user@localhost"));
    ASSERT_TRUE(other.askForSubscription("user@localhost"));
    ASSERT_TRUE(
        pumpUntil([&] { return other.m_lines.count("item user@localhost 1") == 2; }, kWaitMs))
        << other.m_lines.all();
    answers = wire.subscribedIds(true);
    ASSERT_EQ(2u, answers.size());
    EXPECT_NE(answers[0], answers[1]);

    // A stranger: the UI is asked, nothing is answered.
    Peer third;
    ASSERT_TRUE(third.signIn("third", s_server->port(), &m_signInError)) << m_signInError;
    ASSERT_TRUE(third.askForSubscription("user@localhost"));
    Contact* stranger = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            stranger = contactOf("third@localhost");
            return stranger && stranger->getRequestedOurSubscription();
        },
        kWaitMs));
    EXPECT_FALSE(stranger->isOnRoster());
    EXPECT_FALSE(m_user->getContactList()->contains(stranger));
    pumpFor(700);
    EXPECT_EQ(2u, wire.subscribedIds(true).size());
    EXPECT_TRUE(third.m_wire.subscribedIds(false).empty());
    EXPECT_EQ(0u, third.m_lines.count("item user@localhost 1")) << third.m_lines.all();

    // The stranger's contact was made for the request: nobody holds it once the request was
    // shown.
    releaseContacts({});
    EXPECT_EQ(nullptr, contactOf("third@localhost"));
    EXPECT_EQ(nullptr, contactOf("other@localhost"));
    m_client->setNetworkLogger(nullptr);
}

TEST_F(ProsodyContacts, SpecialContactsAndTheLastLoginLine)
{
    ClientCore::Branding::BrandingData branding;
    branding.lastLoginMessage = true;
    m_user->setBrandingOptions(branding);
    discover();

    struct Expected
    {
        Contact* contact;
        const char* address;
    };
    for (const Expected& e : {Expected{m_user->getSelfContact(), "user@localhost"},
                              Expected{m_user->getServerContact(), "localhost"}}) {
        ContactMethod* method = e.contact->getContactMethod();
        ASSERT_NE(nullptr, method);
        EXPECT_EQ(1u, e.contact->enumerateContactMethods(nullptr));
        EXPECT_EQ(CONTACT_METHOD_TYPE_XMPP, method->getType());
        EXPECT_EQ(e.address, method->getAddress());
        EXPECT_EQ(static_cast<uint32_t>(CONTACT_METHOD_SOURCE_ACCOUNT), method->getSource());
        EXPECT_EQ("Orvik", method->getLabel());
    }
    EXPECT_EQ(m_user->getSelfContact(),
              m_user->findContactByJid("USER@localhost")); // any letter case

    // The hello answer's last login reaches the server contact as a headline.
    auto lastLoginLines = [&] {
        std::vector<std::string> lines;
        Contact* server = m_user->getServerContact();
        while (ContactEvent* event = server->processEvent()) {
            const char* body = nullptr;
            unsigned long length = 0;
            ::Xmpp::CHAT_TYPE type = ::Xmpp::CHAT_TYPE_NORMAL;
            if (event->getType() == ContactEvent::EVENT_TYPE_MESSAGE_RECEIVED) {
                event->getMessage(nullptr, &body, &length, nullptr, nullptr, &type);
                EXPECT_EQ(::Xmpp::CHAT_TYPE_HEADLINE, type);
                lines.emplace_back(body, length);
            }
            m_user->deletingObject();
            delete event;
            m_user->doneDeletingObject();
        }
        return lines;
    };
    auto expectedLine = [](time_t when, unsigned failed) {
        struct tm local;
        localtime_r(&when, &local);
        char text[128];
        std::strftime(text, sizeof(text), "%c", &local);
        return std::string("Last login at ") + text +
               "; failed attempts since last successful login " + std::to_string(failed) + "\n";
    };
    EXPECT_EQ(std::vector<std::string>{expectedLine(1700000000, 2)}, lastLoginLines());

    // Another hello: the same time is not shown again, nor a login of this very client.
    auto helloAgain = [&](bool up) {
        ASSERT_TRUE(s_server->publishServerStatus(MANAGEMENT, up));
        ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_SERVER_STATUS, kWaitMs)) << typesText();
        ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED, kWaitMs))
            << typesText();
        ASSERT_TRUE(waitUntil([&] { return m_user->getAwaitingHelloResponse() == 0; }, kWaitMs));
    };
    helloAgain(false);
    EXPECT_TRUE(lastLoginLines().empty());
    char ownJid[322];
    m_client->getFullJid(ownJid, sizeof(ownJid));
    const std::string own = ownJid;
    s_server->update(MANAGEMENT, [own](ServerBehaviour& b) {
        b.m_helloResponse.m_lastHelloTime = 1700000100;
        zv_string_copy(b.m_helloResponse.m_lastHelloJid, 322, own.c_str());
    });
    helloAgain(true);
    EXPECT_TRUE(lastLoginLines().empty());
    EXPECT_EQ(1700000100u, m_user->getLastLogin());
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        b.m_helloResponse.m_lastHelloTime = 1700000200;
        b.m_helloResponse.m_failedCount = 0;
        zv_string_copy(b.m_helloResponse.m_lastHelloJid, 322, "user@localhost/elsewhere");
    });
    helloAgain(false);
    EXPECT_EQ(std::vector<std::string>{expectedLine(1700000200, 0)}, lastLoginLines());
    // The session ends with the server up again.
    helloAgain(true);
    EXPECT_TRUE(lastLoginLines().empty());
}

// The user's contact list on the server, edited from another connection of the user (as
// another client of the user would): a connection follows the contacts node with one list.
class OwnContactList : public ClientCore::ZvControl::ContactListEventHandler,
                       public ZvManagementClientMessages::AddContactResponseHandler
{
public:
    bool signIn(unsigned short port, std::string* error)
    {
        m_client = controltest::signInTestUser(&m_events, &m_events.m_lines, &m_allocator, port,
                                               IQ_TIMEOUT_MS, error);
        if (!m_client)
            return false;
        m_list = ClientCore::ZvControl::createContactList(this, m_client);
        m_list->setServerAddress(MANAGEMENT);
        return true;
    }
    ~OwnContactList() override
    {
        delete m_list;
        controltest::signOutTestUser(m_client, &m_events.m_lines);
    }
    void contactAdded(const ZvManagementClientMessages::Contact*) override {}
    void contactRemoved(const ZvGuid*) override {}
    void gotResponse() override { m_answered = true; }
    bool add(const char* display, const char* jid)
    {
        ZvManagementClientMessages::AddContactRequest request;
        std::memset(&request, 0, sizeof(request));
        zv_string_copy(request.m_display, sizeof(request.m_display), display);
        request.m_methodCount = 1;
        request.m_methods[0].m_type = ZvManagementClientMessages::INVITATION_TYPE_XMPP;
        zv_string_copy(request.m_methods[0].m_value, sizeof(request.m_methods[0].m_value), jid);
        return m_list->addContact(&request, this);
    }
    // Removes every entry the store holds for user; true once it is empty.
    bool clear(ContactMeetroomStore* store)
    {
        for (const auto& entry : store->contacts("user"))
            m_list->removeContact(&entry.second.m_guid);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!store->contacts("user").empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return store->contacts("user").empty();
    }

    XmppEvents m_events;
    xmpptest::TestAllocator m_allocator;
    ::Xmpp::ClientInterface* m_client = nullptr;
    ClientCore::ZvControl::ContactListInterface* m_list = nullptr;
    std::atomic<bool> m_answered{false};
};

class ProsodyContactStores : public ProsodyContacts
{
protected:
    void SetUp() override
    {
        ProsodyContacts::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_store.reset(new ContactMeetroomStore(s_server));
        s_server->update(MANAGEMENT, [this](ServerBehaviour& b) { m_store->install(&b); });
        m_client->setNetworkLogger(&m_wire);
        discover();
    }
    void TearDown() override
    {
        if (m_client)
            m_client->setNetworkLogger(nullptr);
        ProsodyContacts::TearDown();
        m_store.reset();
    }
    // The server's entries go while the store that made them lives: the contacts node keeps
    // its items between tests.
    void clearServerEntries(OwnContactList* own) { EXPECT_TRUE(own->clear(m_store.get())); }
    // Requests of each kind since the last call.
    std::vector<size_t> requestCounts()
    {
        return {count("addContact"), count("modifyContact"), count("removeContact")};
    }
    std::string lastPayload(const char* kind)
    {
        const std::vector<ReceivedRequest> requests = s_server->requests(kind);
        return requests.empty() ? "" : requests.back().m_payload.toXml();
    }

    std::unique_ptr<ContactMeetroomStore> m_store;
    WireLog m_wire;
};

TEST_F(ProsodyContactStores, RosterAndFavouritesShareOneContact)
{
    Peer other;
    ASSERT_TRUE(other.signIn("other", s_server->port(), &m_signInError)) << m_signInError;
    OwnContactList own;
    ASSERT_TRUE(own.signIn(s_server->port(), &m_signInError)) << m_signInError;

    // The roster: user asks other, other agrees and comes online, then goes.
    ASSERT_TRUE(m_client->sendPresenceSubscriptionRequest("other@localhost", 15, "ask1", 4));
    ASSERT_TRUE(pumpUntil(
        [&] {
            Contact* contact = contactOf("other@localhost");
            return contact && contact->isOnRoster() && m_user->getContactList()->contains(contact);
        },
        kWaitMs));
    Contact* kept = contactOf("other@localhost");
    ASSERT_TRUE(
        other.m_client->sendPresenceSubscriptionResponse("user@localhost", 14, "ok1", 3, true));
    other.m_client->setPresence(::Xmpp::PRESENCE_STATE_AVAILABLE, "here");
    ASSERT_TRUE(pumpUntil([&] { return kept->getPresence() == PRESENCE_STATUS_ONLINE; }, kWaitMs));
    ASSERT_TRUE(other.m_client->sendUnavailablePresence());
    ASSERT_TRUE(pumpUntil([&] { return kept->getPresence() != PRESENCE_STATUS_ONLINE; }, kWaitMs));

    // Saving a name sends the contact as a new entry; its answer's GUID matches the published
    // entry to this contact, which gains one reference for the favourites.
    pumpModels();
    const int32_t rosterOnly = kept->getCoreReferenceCount();
    const std::vector<size_t> before = requestCounts();
    kept->setName("Olly", "Other", "Olly Other");
    ASSERT_TRUE(pumpUntil(
        [&] {
            return kept->getFavouriteListGuids().size() == 1 &&
                   zv_guid_null(kept->getPendingGuid());
        },
        kWaitMs))
        << count("addContact");
    pumpModels();
    EXPECT_EQ(rosterOnly + 1, kept->getCoreReferenceCount());
    EXPECT_EQ((std::vector<size_t>{before[0] + 1, before[1], before[2]}), requestCounts());
    EXPECT_EQ(kept, contactOf("other@localhost"));

    // A change goes out as a modify of that entry.
    kept->setOrganisation("Boss", "Example Ltd");
    ASSERT_TRUE(s_server->waitForRequests("modifyContact", before[1] + 1, kWaitMs));
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto entries = m_store->contacts("user");
            return entries.size() == 1 && std::string(entries.begin()->second.m_jobTitle) == "Boss";
        },
        kWaitMs));

    // The entry goes (another client removed it): only the favourites reference goes with it.
    const ZvGuid guid = *kept->getFavouriteListGuids().begin();
    own.m_list->removeContact(&guid);
    ASSERT_TRUE(pumpUntil([&] { return kept->getFavouriteListGuids().empty(); }, kWaitMs));
    pumpModels();
    EXPECT_EQ(rosterOnly, kept->getCoreReferenceCount());
    EXPECT_TRUE(kept->isOnRoster());
    EXPECT_TRUE(m_user->getContactList()->contains(kept));

    // A new entry for somebody not on the roster: a contact on the list, then on the roster
    // under the entry's display name.
    ASSERT_TRUE(own.add("Third Person", "third@localhost"));
    Contact* third = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            third = contactOf("third@localhost");
            return third && third->isOnRoster() && m_user->getContactList()->contains(third) &&
                   third->getFavouriteListGuids().size() == 1;
        },
        kWaitMs));
    EXPECT_EQ("Third Person", third->getDisplayName());
    EXPECT_LE(1u, m_wire.occurrences("name='Third Person'", true) +
                      m_wire.occurrences("name=\"Third Person\"", true));

    // The roster item goes: the contact leaves the roster and keeps its entry.
    const std::string remove = "<query xmlns='jabber:iq:roster'><item jid='third@localhost' "
                               "subscription='remove'/></query>";
    m_client->sendIq("third@localhost", 15, ::Xmpp::IQ_TYPE_SET, remove.c_str(), remove.size(),
                     nullptr, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !third->isOnRoster(); }, kWaitMs));
    EXPECT_TRUE(m_user->getContactList()->contains(third));

    clearServerEntries(&own);
    releaseContacts({});
}

TEST_F(ProsodyContactStores, EditsReachTheStoresOncePerUnlock)
{
    OwnContactList own;
    ASSERT_TRUE(own.signIn(s_server->port(), &m_signInError)) << m_signInError;
    Contact* contact = m_user->findOrCreateContact(
        {this, __FILE__, __LINE__}, "xmpp:fourth@localhost", nullptr, CONTACT_METHOD_TYPE_UNKNOWN);
    ASSERT_NE(nullptr, contact);
    Contact* listed = m_user->findOrCreateContact(
        {this, __FILE__, __LINE__}, "xmpp:fifth@localhost", nullptr, CONTACT_METHOD_TYPE_UNKNOWN);
    ASSERT_NE(nullptr, listed);
    Contact* self = m_user->getSelfContact();
    // The UI shows listed on the "Contact list" before the stores have it.
    m_user->deletingObject();
    m_user->getContactList()->addContact(listed);
    m_user->doneDeletingObject();
    pumpModels();

    struct Case
    {
        const char* title;
        std::function<void()> edit;
        std::vector<size_t> requests; // add, modify, remove, roster changes
        std::function<void()> check;
        // The entries the server publishes back: one per add and modify unless given.
        int published = -1;
    };
    std::string smallest;
    const Case cases[] = {
        {"listed, edited under the data-store lock: one roster change and one add at unlock",
         [&] {
             listed->lockDataStore();
             listed->setName("Fred", "Fifth", "Fred Fifth");
             listed->setOrganisation("Clerk", "Example Ltd");
             listed->addContactMethod("Phone", CONTACT_METHOD_TYPE_PHONE,
                                      CONTACT_METHOD_SOURCE_CONTACT_LIST, "555 0200", 0);
             listed->unlockDataStore();
         },
         {1, 0, 0, 1},
         [&] {
             EXPECT_TRUE(pumpUntil(
                 [&] {
                     return listed->isOnRoster() && listed->getFavouriteListGuids().size() == 1;
                 },
                 kWaitMs));
         }},
        {"saved: on the roster and sent as an add; the entry joins the list",
         [&] { contact->setInContactList(true); },
         {1, 0, 0, 1},
         [&] {
             EXPECT_TRUE(pumpUntil(
                 [&] {
                     return contact->isOnRoster() && m_user->getContactList()->contains(contact) &&
                            contact->getFavouriteListGuids().size() == 1;
                 },
                 kWaitMs));
         }},
        {"edits under the data-store lock: one request at unlock",
         [&] {
             contact->lockDataStore();
             contact->setName("Fay", "Fourth", "Fay Fourth");
             contact->setOrganisation("Chief", "Example Ltd");
             contact->addContactMethod("Phone", CONTACT_METHOD_TYPE_PHONE,
                                       CONTACT_METHOD_SOURCE_CONTACT_LIST, "555 0100", 0);
             contact->unlockDataStore();
         },
         {0, 1, 0, 0},
         nullptr},
        {"edits without the lock: one request each",
         [&] {
             contact->setName("Fay", "Fourth", "Fay");
             contact->clearContactMethods();
         },
         {0, 2, 0, 0},
         [&] { EXPECT_EQ(1u, contact->enumerateContactMethods(nullptr)); }},
        {"more than eight addresses: the first eight are sent",
         [&] {
             contact->lockDataStore();
             for (int i = 0; i < 10; ++i)
                 contact->addContactMethod("Phone", CONTACT_METHOD_TYPE_PHONE,
                                           CONTACT_METHOD_SOURCE_CONTACT_LIST,
                                           ("555 01" + std::to_string(10 + i)).c_str(), 0);
             contact->unlockDataStore();
         },
         {0, 1, 0, 0},
         [&] {
             const std::string payload = lastPayload("modifyContact");
             size_t methods = 0;
             for (size_t at = payload.find("<method"); at != std::string::npos;
                  at = payload.find("<method", at + 1))
                 ++methods;
             EXPECT_EQ(8u, methods) << payload;
             EXPECT_NE(std::string::npos, payload.find("555 0116")) << payload;
             EXPECT_EQ(std::string::npos, payload.find("555 0117")) << payload;
         }},
        {"three entries: a modify of the smallest GUID and two removes",
         [&] {
             m_user->deletingObject();
             for (int i = 0; i < 2; ++i) {
                 ZvManagementClientMessages::Contact entry;
                 std::memset(&entry, 0, sizeof(entry));
                 zv_guid_generate(&entry.m_guid);
                 contact->update(&entry);
             }
             char text[ZV_GUID_STRING_SIZE];
             zv_guid_to_string(text, &*contact->getFavouriteListGuids().begin());
             smallest = text;
             EXPECT_EQ(3u, contact->getFavouriteListGuids().size());
             m_user->doneDeletingObject();
             contact->setOrganisation("Chief", "Other Ltd");
         },
         {0, 1, 2, 0},
         [&] { EXPECT_NE(std::string::npos, lastPayload("modifyContact").find(smallest)); },
         // The server has only one of the three entries: whether it publishes depends on
         // whether that one is the smallest.
         0},
        {"the local contact sends nothing",
         [&] {
             self->setName("Ann", "Example", "Ann");
             self->setInContactList(true);
         },
         {0, 0, 0, 0},
         nullptr},
    };
    // Requests of each kind so far, and the roster changes user's connection wrote.
    auto counts = [&] {
        std::vector<size_t> all = requestCounts();
        all.push_back(m_wire.occurrences("jabber:iq:roster", true));
        return all;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::vector<size_t> before = counts();
        const size_t eventsBefore = m_wire.occurrences("pubsub#event", false);
        c.edit();
        std::vector<size_t> expected = before;
        for (size_t i = 0; i < 4; ++i)
            expected[i] += c.requests[i];
        const char* kinds[] = {"addContact", "modifyContact", "removeContact"};
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(s_server->waitForRequests(kinds[i], expected[i], kWaitMs)) << kinds[i];
        // The published entries come back and are applied before the next row: a late one
        // would undo the next row's edits.
        const size_t published =
            c.published < 0 ? c.requests[0] + c.requests[1] : size_t(c.published);
        EXPECT_TRUE(waitUntil(
            [&] { return m_wire.occurrences("pubsub#event", false) >= eventsBefore + published; },
            kWaitMs));
        pumpFor(200);
        pumpModels();
        EXPECT_EQ(expected, counts());
        if (c.check)
            c.check();
    }

    // Taken off both lists: the roster item and the entries go. The two entries the server
    // never had keep the contact listed: the UI takes it off.
    contact->setInContactList(false);
    listed->setInContactList(false);
    ASSERT_TRUE(pumpUntil(
        [&] {
            return !contact->isOnRoster() && !listed->isOnRoster() &&
                   listed->getFavouriteListGuids().empty() && m_store->contacts("user").empty();
        },
        kWaitMs));
    m_user->deletingObject();
    m_user->getContactList()->removeContact(contact);
    m_user->getContactList()->removeContact(listed);
    m_user->doneDeletingObject();
    pumpModels();
    clearServerEntries(&own);
    // A contact the UI form of findOrCreateContact made carries one desktop count: the
    // caller's.
    EXPECT_EQ(1, modeltest::desktopReferences(contact));
    releaseContacts({contact, listed});
}

TEST_F(ProsodyContactStores, DirectoryResultsAreFoundRefreshedOrMade)
{
    ZvManagementClientMessages::DirectoryServiceRecord dee;
    std::memset(&dee, 0, sizeof(dee));
    zv_string_copy(dee.m_key, sizeof(dee.m_key), "key-dee");
    zv_string_copy(dee.m_jid, sizeof(dee.m_jid), "third@localhost");
    zv_string_copy(dee.m_displayName, sizeof(dee.m_displayName), "Dee Directory");
    s_server->update(MANAGEMENT, [&](ServerBehaviour& b) {
        DirectoryPage page;
        page.m_records = {dee};
        page.m_sessionComplete = true;
        b.m_directoryPages = {page};
    });
    class Results : public ClientCore::ZvControl::CorporateDirectoryLookupResponseHandler
    {
    public:
        void record(unsigned, const ZvManagementClientMessages::DirectoryServiceRecord* r) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_records.push_back(*r);
        }
        void flightComplete(unsigned) override {}
        void sessionComplete(unsigned, bool) override { m_done = true; }
        std::mutex m_mutex;
        std::vector<ZvManagementClientMessages::DirectoryServiceRecord> m_records;
        std::atomic<bool> m_done{false};
    } results;
    ClientCore::Branding::BrandingData branding;
    branding.mangling.forward = {{"/^dee$/third/", true}};
    m_user->setBrandingOptions(branding);
    ClientCore::ZvControl::CorporateDirectoryLookup* lookup =
        m_user->lookupCorporateDirectory("dee", 10, &results);
    ASSERT_NE(nullptr, lookup);
    ASSERT_TRUE(waitUntil([&] { return results.m_done.load(); }, kWaitMs));
    EXPECT_NE(std::string::npos, lastPayload("directorySearch").find("third"));
    ASSERT_EQ(1u, results.m_records.size());

    // Nobody has it yet: the UI makes the contact from the record.
    EXPECT_EQ(nullptr, m_user->findAndUpdateContact(&results.m_records[0]));
    Contact* made = m_user->createContact({this, __FILE__, __LINE__}, &results.m_records[0]);
    EXPECT_EQ("Dee Directory", made->getDisplayName());
    ASSERT_NE(nullptr, made->getContactMethod(CONTACT_METHOD_TYPE_XMPP));

    // The roster arrives (again): the directory contact joins it under its display name.
    ((ClientCore::Xmpp::RosterListEventHandler*)m_user)->rosterListReceived();
    ASSERT_TRUE(pumpUntil([&] { return made->isOnRoster(); }, kWaitMs));
    EXPECT_LE(1u, m_wire.occurrences("name='Dee Directory'", true) +
                      m_wire.occurrences("name=\"Dee Directory\"", true));

    // Now held by the roster: a later result refreshes the same contact.
    zv_string_copy(results.m_records[0].m_displayName, 256, "Dee Renamed");
    EXPECT_EQ(made, m_user->findAndUpdateContact(&results.m_records[0]));
    EXPECT_EQ("Dee Renamed", made->getDisplayName());
    EXPECT_FALSE(made->isDataStoreLocked());
    releaseContacts({made});
}

// Another resource of other@localhost that chats: its messages are lines "message <body>".
class ChatPeer : public Peer, public ::Xmpp::MessageEventHandler
{
public:
    bool signInChat(unsigned short port, std::string* error)
    {
        if (!signIn("other", port, error))
            return false;
        m_client->enableMessaging(this);
        m_client->setPresence(::Xmpp::PRESENCE_STATE_AVAILABLE, "here");
        m_leaveUsersRoster = false;
        return true;
    }
    ~ChatPeer() override
    {
        if (m_client)
            m_client->enableMessaging(nullptr);
        close();
    }
    void messageReceived(const char*, unsigned long, const char*, unsigned long, const char*,
                         unsigned long, ::Xmpp::CHAT_TYPE, char* body, unsigned long bodyLength,
                         char* subject, unsigned long, const char*, unsigned long, long) override
    {
        m_lines.add("message " + std::string(body, bodyLength));
        std::free(body);
        std::free(subject);
    }
    void chatStateReceived(const char*, unsigned long, ::Xmpp::CHAT_STATE) override {}
    bool say(const std::string& text)
    {
        return m_client->sendMessage("user@localhost", 14, ::Xmpp::CHAT_TYPE_CHAT, text.c_str(),
                                     text.size());
    }
    std::string resource() const
    {
        char out[322];
        return std::string(out, m_client->getResource(out, sizeof(out)));
    }
};

TEST_F(ProsodyContactStores, ChatFollowsTheSendersResources)
{
    ChatPeer phone;
    ChatPeer desk;
    ASSERT_TRUE(phone.signInChat(s_server->port(), &m_signInError)) << m_signInError;
    ASSERT_TRUE(desk.signInChat(s_server->port(), &m_signInError)) << m_signInError;
    ASSERT_NE(phone.resource(), desk.resource());

    // Applies the contact's message events: their conversations and bodies, in order.
    std::vector<const ConversationHandle*> handles;
    std::vector<std::string> bodies;
    Contact* other = nullptr;
    auto collect = [&](size_t count) {
        return waitUntil(
            [&] {
                other = other ? other : contactOf("other@localhost");
                if (!other)
                    return false;
                while (ContactEvent* event = other->processEvent()) {
                    const char* body = nullptr;
                    unsigned long length = 0;
                    if (event->getType() == ContactEvent::EVENT_TYPE_MESSAGE_RECEIVED) {
                        handles.push_back(
                            event->getMessage(nullptr, &body, &length, nullptr, nullptr, nullptr));
                        bodies.emplace_back(body, length);
                    }
                    m_user->deletingObject();
                    delete event;
                    m_user->doneDeletingObject();
                }
                return bodies.size() >= count;
            },
            kWaitMs);
    };
    // The network thread logs what it writes: wait for the message to go out.
    auto writtenTo = [&](const std::string& to) {
        return waitUntil([&] { return m_wire.lastMessageTo() == to; }, 3000);
    };
    const std::string awkward = "a < b & c > d \xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80";
    ASSERT_TRUE(phone.say("from the phone"));
    ASSERT_TRUE(collect(1));
    ASSERT_TRUE(desk.say(awkward));
    ASSERT_TRUE(collect(2));
    EXPECT_EQ((std::vector<std::string>{"from the phone", awkward}), bodies);
    ASSERT_NE(handles[0], handles[1]);
    EXPECT_EQ(phone.resource(), handles[0]->getResource());
    EXPECT_EQ(desk.resource(), handles[1]->getResource());

    // The answer through the desk's conversation reaches the desk only.
    ASSERT_TRUE(other->sendMessage(handles[1], "to the desk"));
    EXPECT_TRUE(writtenTo("other@localhost/" + desk.resource())) << m_wire.lastMessageTo();
    ASSERT_TRUE(desk.m_lines.waitFor("message to the desk", kWaitMs));
    EXPECT_EQ(0u, phone.m_lines.count("message to the desk"));
    EXPECT_EQ(3u, other->enumerateMessagesOldestToNewest(nullptr));

    // The desk goes unavailable: its conversation goes, the phone's stays.
    const size_t offBefore = m_wire.occurrences("unavailable", false);
    ASSERT_TRUE(desk.m_client->sendPresence("user@localhost", 14, "off1", 4, "unavailable"));
    ASSERT_TRUE(
        waitUntil([&] { return m_wire.occurrences("unavailable", false) > offBefore; }, kWaitMs));
    ASSERT_TRUE(phone.say("still here"));
    ASSERT_TRUE(collect(3));
    EXPECT_EQ(handles[0], handles[2]);
    ASSERT_TRUE(other->sendMessage(handles[1], "to nobody in particular"));
    EXPECT_TRUE(writtenTo("other@localhost")) << m_wire.lastMessageTo();
    ASSERT_TRUE(other->sendMessage(handles[0], "to the phone"));
    EXPECT_TRUE(writtenTo("other@localhost/" + phone.resource())) << m_wire.lastMessageTo();
    ASSERT_TRUE(phone.m_lines.waitFor("message to the phone", kWaitMs));

    // A burst from the phone is stored once each, in order.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(phone.say("burst " + std::to_string(i)));
    ASSERT_TRUE(collect(1003));
    class Texts : public ContactMessageEnumerator
    {
    public:
        void message(const ContactMessage* m) override
        {
            if (m->getIncoming())
                m_texts.push_back(m->getText());
        }
        std::vector<std::string> m_texts;
    } texts;
    other->enumerateMessagesOldestToNewest(&texts);
    ASSERT_EQ(1003u, texts.m_texts.size());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ("burst " + std::to_string(i), texts.m_texts[3 + i]);

    // The history alone holds the sender's contact: the sign-out clears it, and the contact
    // goes.
    m_user->deletingObject();
    other->clearStoredMessages();
    m_user->doneDeletingObject();
    releaseContacts({});
}

// A server that plays the service: two of its accounts are contacts both ways as soon as one
// asks, and each sees the other's presence.
class ProsodyServiceRoster : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_server = new TestConferencingServer();
        s_server->addServer(MANAGEMENT, ServerBehaviour::management());
        s_server->setMutualSubscriptions(true);
        if (!s_server->start({"ann", "bob"}))
            s_error = s_server->error();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
    }
    static TestConferencingServer* s_server;
    static std::string s_error;
};

TestConferencingServer* ProsodyServiceRoster::s_server = nullptr;
std::string ProsodyServiceRoster::s_error;

TEST_F(ProsodyServiceRoster, AccountsThatAskAreMutualContactsAndSeeEachOthersPresence)
{
    Peer ann, bob;
    ann.m_leaveUsersRoster = bob.m_leaveUsersRoster = false;
    std::string error;
    ASSERT_TRUE(ann.signIn("ann", s_server->port(), &error)) << error;
    ASSERT_TRUE(bob.signIn("bob", s_server->port(), &error)) << error;
    ann.m_client->setPresence(::Xmpp::PRESENCE_STATE_AVAILABLE, "here");
    bob.m_client->setPresence(::Xmpp::PRESENCE_STATE_AVAILABLE, "here");

    // Only ann asks; both rosters end with subscription "both" (never waiting at "ask").
    ASSERT_TRUE(ann.askForSubscription("bob@localhost"));
    const std::string both = " " + std::to_string(::Xmpp::ROSTER_SUBSCRIPTION_BOTH);
    EXPECT_TRUE(ann.m_lines.waitFor("item bob@localhost" + both, kWaitMs)) << ann.m_lines.all();
    EXPECT_TRUE(bob.m_lines.waitFor("item ann@localhost" + both, kWaitMs)) << bob.m_lines.all();
    const auto presenceFrom = [](Peer& to, const std::string& account) {
        return to.m_wire.occurrences("from='" + account + "@localhost/", false) +
               to.m_wire.occurrences("from=\"" + account + "@localhost/", false);
    };
    const auto seen = [&] { return presenceFrom(ann, "bob") > 0 && presenceFrom(bob, "ann") > 0; };
    for (int i = 0; i < 200 && !seen(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(seen());

    // A later sign-in of bob is seen by ann at once: the subscription is kept.
    const size_t before = presenceFrom(ann, "bob");
    bob.close();
    Peer again;
    again.m_leaveUsersRoster = false;
    ASSERT_TRUE(again.signIn("bob", s_server->port(), &error)) << error;
    again.m_client->setPresence(::Xmpp::PRESENCE_STATE_AVAILABLE, "back");
    EXPECT_TRUE(again.m_lines.count("item ann@localhost" + both) == 1) << again.m_lines.all();
    for (int i = 0; i < 200 && presenceFrom(ann, "bob") < before + 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(presenceFrom(ann, "bob"), before + 2) << "unavailable, then available again";
    // The server keeps rosters: both leave each other's roster for the next run.
    ann.m_roster->removeRosterItem("bob@localhost");
    EXPECT_TRUE(ann.m_lines.waitFor("removed bob@localhost", kWaitMs));
}

} // namespace
