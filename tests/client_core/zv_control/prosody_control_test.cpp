// The control client against prosody and the test conferencing server: our XMPP client signs in
// as user@localhost and talks to the management server and mix hall components, whose answers
// each case scripts: server choice, hello, keepalives, joins, lookups and disconnect
// information.
// test-labels: threads network
#if __has_include("protocols/xmpp/xmpp_client.h")

#include "client_core/zv_control/keepalive_sender.h"
#include "client_core/zv_control/lookups.h"
#include "client_core/zv_control/server_choice.h"
#include "client_core/zv_control/session_requests.h"
#include "client_core/zv_control/user_profile.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/xmpp/xmpp_client.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/lookup_router.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/fakes/fake_media_services.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace ClientCore::ZvControl;
using namespace ZvTestServer;
using ZvManagementClientMessages::ConferenceUriLookupRequest;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const MIX1 = "mix1.localhost";
const char* const MIX2 = "mix2.localhost";

using Events = controltest::EventLines;

// The models' and the user interface's side of every handler interface.
class Client : public Xmpp::CommonEventHandler,
               public PreHelloResponseEventHandler,
               public HelloResponseEventHandler,
               public KeepaliveEventHandler,
               public JoinConferenceResponseHandler,
               public DisconnectInfoResponseHandler,
               public ClientCore::ZvControl::ConferenceUriLookupResponseHandler,
               public CorporateDirectoryLookupResponseHandler,
               public BrandingUriRequestResponseHandler,
               public UserProfileEventHandler
{
public:
    void userProfileReceived(const ZvManagementClientMessages::UserProfile* p) override
    {
        std::string line = "profile ";
        line += p->m_canCreateMeetroom ? "M" : "m";
        line += p->m_canCreateCall ? "C" : "c";
        line += p->m_canUseExternalDevices ? "D" : "d";
        line += p->m_canCallPhones ? "P" : "p";
        line += p->m_canChat ? "T" : "t";
        m_events.add(line);
    }
    void connected() override { m_events.add("connected"); }
    void disconnected(Xmpp::DISCONNECT_REASON reason) override
    {
        m_events.add("disconnected " + std::to_string(reason));
    }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
    void preHelloServerChosen(const char* jid) override
    {
        m_events.add(std::string("chosen ") + jid);
    }
    void preHelloNoServers(HELLO_FAILURE_REASON reason) override
    {
        m_events.add("no servers " + std::to_string(reason));
    }
    void helloSuccess(const char* jid, unsigned long length,
                      const ZvManagementClientMessages::HelloResponse* response) override
    {
        m_events.add("hello " + std::string(jid, length) + " " + response->m_displayName);
    }
    void helloFailure(HELLO_FAILURE_REASON reason) override
    {
        m_events.add("hello failure " + std::to_string(reason));
    }
    void keepaliveFailure() override { m_events.add("keepalive failure"); }
    void success(const ZvManagementClientMessages::CallConferenceResponse* response) override
    {
        char text[64];
        zv_sprintf(text, sizeof(text), "joined %G", &response->m_participantGuid);
        m_events.add(text);
    }
    void success(const ZvManagementClientMessages::DisconnectedCallInfoResponse* r) override
    {
        m_events.add(std::string("disconnect reason ") +
                     ZvManagementClientMessages::disconnectReasonText[r->m_reason]);
    }
    void failure(Xmpp::ERROR_CONDITION condition) override
    {
        m_events.add("failure " + std::to_string(condition));
    }
    void success(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* r) override
    {
        m_events.add(std::string("uri found ") + r->m_name);
    }
    void failure() override { m_events.add("lookup failed"); }
    void record(unsigned n, const ZvManagementClientMessages::DirectoryServiceRecord* r) override
    {
        m_events.add("record " + std::to_string(n) + " " + r->m_name);
    }
    void flightComplete(unsigned n) override { m_events.add("page " + std::to_string(n)); }
    void sessionComplete(unsigned n, bool more) override
    {
        m_events.add("session " + std::to_string(n) + (more ? " more" : ""));
    }
    void success(const std::string& url) override { m_events.add("branding " + url); }

    Events m_events;
};

class ProsodyControl : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        conferenceLookupInit();
        brandingLookupInit();
        s_server = new TestConferencingServer();
        s_server->addServer(MANAGEMENT, management());
        s_server->addServer(MIX1, ServerBehaviour::mixhall());
        s_server->addServer(MIX2, ServerBehaviour::mixhall());
        if (!s_server->start({"user"})) {
            s_error = s_server->error();
            return;
        }
        s_client = new Client();
        // Time-outs of a few seconds keep the silent-server cases short.
        s_xmpp = controltest::signInTestUser(s_client, &s_client->m_events, &s_allocator,
                                             s_server->port(), 1500, &s_error);
        if (!s_xmpp)
            return;
        s_router = new controltest::LookupRouter(s_xmpp);
        // The profile receiver advertises "+notify" in the capabilities of the presence that
        // follows, so the account's service sends the node's items.
        s_profile = createUserProfile(s_client, s_xmpp);
        s_xmpp->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, "testing");
        s_timers = ZvTimerSystem::Create(&s_allocator);
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        delete s_router;
        if (s_profile) {
            s_profile->suspend(true);
            delete s_profile;
        }
        if (s_client)
            controltest::signOutTestUser(s_xmpp, &s_client->m_events);
        delete s_client;
        delete s_server;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << s_error;
        s_client->m_events.clear();
        fakemedia::reset();
        s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b = management(); });
        s_server->update(MIX1, [](ServerBehaviour& b) { b = mixhall(1); });
        s_server->update(MIX2, [](ServerBehaviour& b) { b = mixhall(2); });
    }

    static ServerBehaviour management()
    {
        ServerBehaviour b = ServerBehaviour::management();
        zv_string_copy(b.m_helloResponse.m_displayName, sizeof(b.m_helloResponse.m_displayName),
                       "Ann");
        return b;
    }
    // A mix hall offering one address (127.0.0.<n>), so that its round trip can be measured.
    static ServerBehaviour mixhall(int n)
    {
        ServerBehaviour b = ServerBehaviour::mixhall();
        b.m_preHelloResponse.m_hostCount = 1;
        const std::string address = "127.0.0." + std::to_string(n);
        ipAddressFromString(&b.m_preHelloResponse.m_hosts[0].m_address, address.c_str(),
                            address.size());
        b.m_preHelloResponse.m_hosts[0].m_port = 5000;
        return b;
    }
    static Client& client() { return *s_client; }

    static xmpptest::TestAllocator s_allocator;
    static TestConferencingServer* s_server;
    static Client* s_client;
    static Xmpp::ClientInterface* s_xmpp;
    static controltest::LookupRouter* s_router;
    static UserProfileInterface* s_profile;
    static ZvTimerSystem* s_timers;
    static bool s_ready;
    static std::string s_error;
};

xmpptest::TestAllocator ProsodyControl::s_allocator;
TestConferencingServer* ProsodyControl::s_server = nullptr;
Client* ProsodyControl::s_client = nullptr;
Xmpp::ClientInterface* ProsodyControl::s_xmpp = nullptr;
controltest::LookupRouter* ProsodyControl::s_router = nullptr;
UserProfileInterface* ProsodyControl::s_profile = nullptr;
ZvTimerSystem* ProsodyControl::s_timers = nullptr;
bool ProsodyControl::s_ready = false;
std::string ProsodyControl::s_error;

TEST_F(ProsodyControl, ServerChoiceAndHello)
{
    struct Case
    {
        const char* title;
        std::function<void(ServerBehaviour&)> mix1, mix2;
        int rtt1, rtt2; // -1: not measured
        const char* expected;
    };
    auto plain = [](ServerBehaviour&) {};
    const Case cases[] = {
        {"the faster mix hall", plain, plain, 50, 10, "chosen mix2.localhost"},
        {"a mix hall that demands it",
         [](ServerBehaviour& b) { b.m_preHelloResponse.m_choiceAlways = true; }, plain, 50, 10,
         "chosen mix1.localhost"},
        {"the only one that answers", plain,
         [](ServerBehaviour& b) { b.m_preHello = Reply::error(Xmpp::ERROR_CONDITION_FORBIDDEN); },
         -1, 5, "chosen mix1.localhost"},
        {"every mix hall refuses",
         [](ServerBehaviour& b) { b.m_preHelloResponse.m_choiceNever = true; },
         [](ServerBehaviour& b) { b.m_preHelloResponse.m_choiceNever = true; }, 5, 5,
         "no servers 1"},
        {"one silent, one refuses", [](ServerBehaviour& b) { b.m_preHello = Reply::silent(); },
         [](ServerBehaviour& b) { b.m_preHelloResponse.m_choiceNever = true; }, 5, 5,
         "no servers 3"},
        {"nobody answers usefully",
         [](ServerBehaviour& b) { b.m_preHello = Reply::error(Xmpp::ERROR_CONDITION_FORBIDDEN); },
         [](ServerBehaviour& b) { b.m_preHello = Reply::error(Xmpp::ERROR_CONDITION_GONE); }, 5, 5,
         "no servers 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        client().m_events.clear();
        fakemedia::reset();
        {
            std::lock_guard<std::mutex> lock(fakemedia::state().m_mutex);
            if (c.rtt1 >= 0)
                fakemedia::state().m_mixhallRtt[MIX1] = c.rtt1;
            if (c.rtt2 >= 0)
                fakemedia::state().m_mixhallRtt[MIX2] = c.rtt2;
        }
        s_server->update(MIX1, [&](ServerBehaviour& b) {
            b = mixhall(1);
            c.mix1(b);
        });
        s_server->update(MIX2, [&](ServerBehaviour& b) {
            b = mixhall(2);
            c.mix2(b);
        });
        PreHelloSender* sender = new PreHelloSender(s_timers, s_xmpp, &client());
        ASSERT_TRUE(sender->startPreHello());
        EXPECT_TRUE(client().m_events.waitFor(c.expected, 6000)) << client().m_events.all();
        EXPECT_EQ(c.expected, client().m_events.all());
        delete sender;
    }

    // The hello to the chosen server, and its failures.
    struct Hello
    {
        const char* title;
        Reply reply;
        const char* expected;
    };
    const Hello hellos[] = {
        {"accepted", Reply::answer(), "hello mgmt.localhost Ann"},
        {"not acceptable", Reply::error(Xmpp::ERROR_CONDITION_NOT_ACCEPTABLE), "hello failure 2"},
        {"silent", Reply::silent(), "hello failure 3"},
        {"refused otherwise", Reply::error(Xmpp::ERROR_CONDITION_FORBIDDEN), "hello failure 0"},
    };
    for (const Hello& h : hellos) {
        SCOPED_TRACE(h.title);
        client().m_events.clear();
        s_server->update(MANAGEMENT, [&](ServerBehaviour& b) { b.m_hello = h.reply; });
        HelloSender* sender = new HelloSender(s_xmpp, &client(), MANAGEMENT, 30);
        ASSERT_TRUE(sender->startLookup());
        EXPECT_TRUE(client().m_events.waitFor(h.expected, 6000)) << client().m_events.all();
        EXPECT_EQ(h.expected, client().m_events.all());
    }
    auto hellosSeen = s_server->requests("clientHello");
    ASSERT_FALSE(hellosSeen.empty());
    EXPECT_EQ("60", hellosSeen.back().m_payload.attribute("nextKeepalive"));
    EXPECT_EQ("2", hellosSeen.back().m_payload.attribute("protocol"));
}

TEST_F(ProsodyControl, KeepalivesAtTheIntervalThenFailureWhenTheServerGoesSilent)
{
    KeepaliveSender* sender = new KeepaliveSender(&client(), s_timers, s_xmpp);
    sender->setManagementServer(MANAGEMENT);
    const size_t before = s_server->requests("clientKeepalive").size();
    sender->setTimerInterval(1);
    ASSERT_TRUE(s_server->waitForRequests("clientKeepalive", before + 3, 4000));
    auto keepalives = s_server->requests("clientKeepalive");
    for (size_t i = before; i < before + 3; ++i) {
        EXPECT_EQ("2", keepalives[i].m_payload.attribute("nextKeepalive"));
        if (i > before) {
            const uint64_t gap = keepalives[i].m_atMs - keepalives[i - 1].m_atMs;
            EXPECT_GE(gap, 800u);
            EXPECT_LE(gap, 1500u);
        }
    }
    EXPECT_EQ("", client().m_events.all());
    // The server stops answering: each unanswered keepalive is a failure, and they go on.
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_keepalive = Reply::silent(); });
    EXPECT_TRUE(client().m_events.waitFor("keepalive failure", 5000)) << client().m_events.all();
    const size_t silent = s_server->requests("clientKeepalive").size();
    EXPECT_TRUE(s_server->waitForRequests("clientKeepalive", silent + 1, 2500));
    sender->setTimerInterval(0);
    sender->destroy(); // the last keepalive's end (time-out or lost connection) deletes it
}

TEST_F(ProsodyControl, ConferenceJoinsAndDisconnectInformation)
{
    ZvGuid participant;
    zv_guid_generate(&participant);
    s_server->update(MANAGEMENT, [&](ServerBehaviour& b) {
        b.m_participantGuid = participant;
        b.m_disconnectInfoResponse.m_reason = 3;
    });
    char expected[64];
    zv_sprintf(expected, sizeof(expected), "joined %G", &participant);
    ZvGuid configured;
    zv_guid_generate(&configured);
    char configuredText[ZV_GUID_STRING_SIZE];
    zv_sprintf(configuredText, sizeof(configuredText), "%G", &configured);
    struct Join
    {
        const char* title;
        std::function<bool()> start;
        const char* attribute;
        std::string value;
    };
    ZvGuid none = {};
    const Join joins[] = {
        {"by GUID",
         [&] {
             return joinConference(&configured, nullptr, nullptr, &client(), s_xmpp, MANAGEMENT);
         },
         "configuredGuid", configuredText},
        {"by URI",
         [&] {
             return joinConference(&none, "room1@localhost", "4321", &client(), s_xmpp, MANAGEMENT);
         },
         "uri", "room1@localhost"},
        {"by numeric id",
         [&] {
             return joinConferenceByNumericId(&none, "5551234", nullptr, &client(), s_xmpp,
                                              MANAGEMENT);
         },
         "numericId", "5551234"},
    };
    for (const Join& j : joins) {
        SCOPED_TRACE(j.title);
        client().m_events.clear();
        const size_t before = s_server->requests("callConference").size();
        ASSERT_TRUE(j.start());
        EXPECT_TRUE(client().m_events.waitFor("joined")) << client().m_events.all();
        EXPECT_EQ(expected, client().m_events.all());
        auto calls = s_server->requests("callConference");
        ASSERT_EQ(before + 1, calls.size());
        EXPECT_EQ(j.value, calls.back().m_payload.attribute(j.attribute));
    }
    client().m_events.clear();
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        b.m_callConference = Reply::error(Xmpp::ERROR_CONDITION_FORBIDDEN);
    });
    ASSERT_TRUE(joinConference(&configured, nullptr, nullptr, &client(), s_xmpp, MANAGEMENT));
    EXPECT_TRUE(client().m_events.waitFor("failure 6")) << client().m_events.all();

    // Disconnect information asked for and answered.
    client().m_events.clear();
    ASSERT_TRUE(sendDisconnectInfoRequest(&configured, &client(), s_xmpp, MANAGEMENT));
    const std::string reason =
        std::string("disconnect reason ") + ZvManagementClientMessages::disconnectReasonText[3];
    EXPECT_TRUE(client().m_events.waitFor(reason)) << client().m_events.all();
    auto asked = s_server->requests("disconnectedCallInfo");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(configuredText, asked.back().m_payload.attribute("callGuid"));
    EXPECT_EQ("set", asked.back().m_type);
}

TEST_F(ProsodyControl, LookupsMatchedBySession)
{
    ZvGuid room;
    zv_guid_generate(&room);
    s_server->update(MANAGEMENT, [&](ServerBehaviour& b) {
        zv_string_copy(b.m_uriLookupResult.m_name, sizeof(b.m_uriLookupResult.m_name), "Room 1");
        b.m_uriLookupResult.m_configuredGuid = room;
        b.m_brandingResult.m_found = true;
        zv_string_copy(b.m_brandingResult.m_url, sizeof(b.m_brandingResult.m_url),
                       "https://cdn.localhost/brand.png");
        DirectoryPage page;
        page.m_records.resize(2);
        zv_string_copy(page.m_records[0].m_name, sizeof(page.m_records[0].m_name), "ann");
        zv_string_copy(page.m_records[1].m_name, sizeof(page.m_records[1].m_name), "bob");
        b.m_directoryPages = {page, page, page};
        b.m_directoryPages.back().m_sessionComplete = true;
        b.m_directoryPages.back().m_moreRecords = true;
    });
    // Two URI lookups at once: each result reaches its own lookup.
    ASSERT_NE(nullptr, lookupConferenceUri("room1", ConferenceUriLookupRequest::LOOKUP_TYPE_URI,
                                           &client(), s_xmpp, MANAGEMENT));
    ASSERT_NE(nullptr, lookupConferenceUri("room1", ConferenceUriLookupRequest::LOOKUP_TYPE_URI,
                                           &client(), s_xmpp, MANAGEMENT));
    ASSERT_TRUE(s_server->waitForPushAnswers(2, 5000));
    EXPECT_TRUE(client().m_events.waitFor("uri found Room 1"));
    // Directory: three pages, each pushed when the last was answered.
    ASSERT_NE(nullptr, lookupCorporateDirectory("a", 4, &client(), s_xmpp, MANAGEMENT));
    EXPECT_TRUE(client().m_events.waitFor("session 4")) << client().m_events.all();
    // Branding.
    ASSERT_NE(nullptr, lookupBrandingUri(&room, &client(), s_xmpp, MANAGEMENT));
    EXPECT_TRUE(client().m_events.waitFor("branding ")) << client().m_events.all();
    EXPECT_EQ("uri found Room 1; uri found Room 1; record 4 ann; record 4 bob; page 4; "
              "record 4 ann; record 4 bob; page 4; record 4 ann; record 4 bob; session 4 more; "
              "branding https://cdn.localhost/brand.png",
              client().m_events.all());
    for (const PushAnswer& a : s_server->pushAnswers())
        EXPECT_EQ("result", a.m_type) << a.m_kind;

    // Cancelled between pages: the next page is answered but not delivered.
    client().m_events.clear();
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_holdDirectoryPages = true; });
    const size_t answered = s_server->pushAnswers().size();
    CorporateDirectoryLookup* lookup =
        lookupCorporateDirectory("b", 5, &client(), s_xmpp, MANAGEMENT);
    ASSERT_NE(nullptr, lookup);
    ASSERT_TRUE(s_server->waitForRequests("directorySearch", 2, 5000));
    ASSERT_TRUE(s_server->waitFor([&] { return s_server->releaseDirectoryPage(); }, 5000));
    EXPECT_TRUE(client().m_events.waitFor("page 5")) << client().m_events.all();
    cancelCorporateDirectoryLookup(lookup);
    ASSERT_TRUE(s_server->releaseDirectoryPage());
    ASSERT_TRUE(s_server->waitForPushAnswers(answered + 2, 5000));
    EXPECT_EQ("record 5 ann; record 5 bob; page 5", client().m_events.all());

    // A result from a server other than the one asked is refused, even with the right session.
    client().m_events.clear();
    ZvGuid session;
    zv_guid_generate(&session);
    s_server->update(MANAGEMENT, [&](ServerBehaviour& b) {
        b.m_pushUriLookupResult = false;
        b.m_session = session;
    });
    ASSERT_NE(nullptr, lookupConferenceUri("room1", ConferenceUriLookupRequest::LOOKUP_TYPE_URI,
                                           &client(), s_xmpp, MANAGEMENT));
    ASSERT_TRUE(s_server->waitForRequests("uriLookup", 3, 5000));
    ZvManagementClientMessages::ConferenceUriLookupResultRequest result = {};
    result.m_sessionId = session;
    result.m_configuredGuid = room;
    zv_string_copy(result.m_name, sizeof(result.m_name), "Elsewhere");
    char space[512];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvManagementClientMessages::writeConferenceUriLookupResultRequest(&buffer, &result);
    char fullJid[300];
    s_xmpp->getFullJid(fullJid, sizeof(fullJid));
    size_t pushes = s_server->pushAnswers().size();
    // The session id reaches the client with the answer, which the server sends after it lists
    // the request: a ping sent after it on the server's thread and answered shows the client
    // has read it.
    const auto pinged = std::make_shared<std::atomic<bool>>(false);
    const std::string to = fullJid;
    s_server->schedule(0, [pinged, to] {
        s_server->sendPing(MANAGEMENT, to, [pinged](const XmlElement&) { *pinged = true; });
    });
    ASSERT_TRUE(s_server->waitFor([&] { return pinged->load(); }, 60000));
    // The answer to the push from one server (a late answer to an earlier push may come in
    // between under load).
    auto answerFrom = [&](const char* server) {
        PushAnswer found;
        s_server->waitFor(
            [&] {
                const std::vector<PushAnswer> answers = s_server->pushAnswers();
                for (size_t i = pushes; i < answers.size(); ++i)
                    if (answers[i].m_server == server && answers[i].m_kind == "uriLookupResult") {
                        found = answers[i];
                        return true;
                    }
                return false;
            },
            5000);
        return found;
    };
    ASSERT_TRUE(s_server->sendRequest(MIX1, fullJid, buffer.getBuffer()));
    const PushAnswer refused = answerFrom(MIX1);
    EXPECT_EQ("error", refused.m_type);
    EXPECT_EQ("item-not-found", refused.m_condition);
    EXPECT_EQ("", client().m_events.all());
    ASSERT_TRUE(s_server->sendRequest(MANAGEMENT, fullJid, buffer.getBuffer()));
    EXPECT_EQ("result", answerFrom(MANAGEMENT).m_type);
    EXPECT_EQ("uri found Elsewhere", client().m_events.all());
}

TEST_F(ProsodyControl, UserProfileReceived)
{
    const std::string node = ZV_SERVER_NAMESPACE_BASE "/management/user_profile";
    const std::string ns = "xmlns='" ZV_NAMESPACE_MANAGEMENT_CLIENT "'";
    struct Case
    {
        const char* title;
        std::string payload;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing said: all allowed", "<userProfile " + ns + "><permissions/></userProfile>",
         "profile MCDPT"},
        {"some denied",
         "<userProfile " + ns +
             "><permissions><canCreateCall enabled='false'/><canUseExternalDevices "
             "enabled='false'/></permissions></userProfile>",
         "profile McdPT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        client().m_events.clear();
        ASSERT_TRUE(s_server->publishToUser("user", node, "current", c.payload));
        EXPECT_TRUE(client().m_events.waitFor("profile", 5000)) << client().m_events.all();
        EXPECT_EQ(c.expected, client().m_events.all());
    }
}

} // namespace

#endif
