// The hub's server session against prosody and the test conferencing server, signed in as
// user@localhost: discovery (pre-hello, hello), TURN, keepalives, the server-status feed, the
// user profile, failures and retries, and the shutdown bookkeeping. The test thread plays the UI
// thread and drains the hub's events; IQ time-outs are short, so silent servers cost little.
// test-labels: threads network
#include "client_core/branding/branding_data.h"
#include "client_core/models/contact.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/models/support/hub_fixture.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace ClientCore::Models;
using namespace ZvTestServer;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const STATUS_NODE = "serverStatus/mgmt";
const unsigned IQ_TIMEOUT_MS = 1500;

class XmppEvents : public ::Xmpp::CommonEventHandler
{
public:
    void connected() override { m_lines.add("connected"); }
    void disconnected(::Xmpp::DISCONNECT_REASON reason) override
    {
        m_lines.add("disconnected " + std::to_string(reason));
    }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
    controltest::EventLines m_lines;
};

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
        if (!s_server->start({"user"})) {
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
            EXPECT_TRUE(waitForEvent(USER_MODELS_EVENT_NO_MORE_MODELS, 8000)) << typesText();
            modeltest::discardAllModelEvents(m_user);
            m_user->destroy();
            modeltest::deletePendingModels(m_user);
            EXPECT_TRUE(waitForEvent(USER_MODELS_EVENT_DESTROYED, 2000)) << typesText();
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
    std::string typesText() const
    {
        std::string text;
        for (int type : m_types)
            text += std::to_string(type) + " ";
        return text;
    }
    // Discovery up to the end of the TURN request.
    void discover()
    {
        m_user->xmppConnectionUp();
        ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED, 8000))
            << typesText();
        ASSERT_TRUE(waitUntil([&] { return m_user->getAwaitingHelloResponse() == 0; }, 5000));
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
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_USER_PROFILE_RECEIVED, 5000)) << typesText();
    ZvManagementClientMessages::UserProfile profile;
    m_user->getUserProfile(&profile);
    EXPECT_FALSE(profile.m_canChat);
    EXPECT_TRUE(profile.m_canCreateCall);

    // "serverDown" restarts discovery; "serverUp" then says hello to the stored server.
    const size_t preHellos = count("clientPreHello");
    ASSERT_TRUE(s_server->publishServerStatus(MANAGEMENT, false));
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_SERVER_STATUS, 5000)) << typesText();
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED, 8000)) << typesText();
    EXPECT_GT(count("clientPreHello"), preHellos);
    ASSERT_TRUE(waitUntil([&] { return m_user->getAwaitingHelloResponse() == 0; }, 5000));

    const size_t preHellosBeforeUp = count("clientPreHello");
    const size_t hellosBeforeUp = count("clientHello");
    ASSERT_TRUE(s_server->publishServerStatus(MANAGEMENT, true));
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_SERVER_STATUS, 5000)) << typesText();
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED, 8000)) << typesText();
    EXPECT_EQ(preHellosBeforeUp, count("clientPreHello"));
    EXPECT_GT(count("clientHello"), hellosBeforeUp);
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
    discover();
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_keepalive = Reply::silent(); });
    const size_t preHellos = count("clientPreHello");
    m_user->runWakeupTasks(30);
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_KEEPALIVE_FAILURE, IQ_TIMEOUT_MS + 3000))
        << typesText();
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED, 8000)) << typesText();
    EXPECT_GT(count("clientPreHello"), preHellos);
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_keepalive = Reply::answer(); });
}

TEST_F(ProsodyServerSession, PreHelloTimeOutsRetryWhileConnectedOnly)
{
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_preHello = Reply::silent(); });
    const size_t preHellos = count("clientPreHello");
    m_user->xmppConnectionUp();
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_PRE_HELLO_TIMED_OUT, 8000)) << typesText();
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_PRE_HELLO_TIMED_OUT, 8000)) << typesText();
    EXPECT_GE(count("clientPreHello"), preHellos + 2);
    // After the connection is lost, the pre-hello in flight still counts: no NoMoreModelsEvent
    // until it has timed out, and then no retry.
    m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_FALSE(m_user->allModelsDestroyed());
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_NO_MORE_MODELS, 8000)) << typesText();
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
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_NO_MANAGEMENT_SERVER, 8000)) << typesText();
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
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_MANAGEMENT_SERVER_DISCOVERED, 8000)) << typesText();
    EXPECT_EQ(1, m_user->getAwaitingHelloResponse()); // the TURN request
    m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    pumpFor(200);
    EXPECT_FALSE(m_user->allModelsDestroyed());
    ASSERT_TRUE(waitForEvent(USER_MODELS_EVENT_NO_MORE_MODELS, 5000)) << typesText();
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
    ASSERT_TRUE(s_server->waitForRequests("directorySearch", before + 1, 5000));
    const std::string request = s_server->requests("directorySearch").back().m_payload.toXml();
    EXPECT_NE(std::string::npos, request.find("ann.example")) << request;
    EXPECT_EQ(std::string::npos, request.find("bob")) << request;
    waitUntil([&] { return results.m_done.load(); }, 3000);
    if (!results.m_done)
        ClientCore::ZvControl::cancelCorporateDirectoryLookup(lookup);
}

} // namespace
