// The control client's set-up, meetroom walls, TURN servers and diagnostics against prosody and
// the test conferencing server: two accounts sign in, each connection gets the control
// handlers; a wall receives its board's history and new posts live, pages back through older
// messages pushed by the server, survives a page pushed twice and is destroyed with a page
// outstanding; handlers removed with their set leave requests unanswered by them.
// test-labels: threads network
#include "client_core/zv_control/control_setup.h"
#include "client_core/zv_control/lookups.h"
#include "client_core/zv_control/meetroom_wall.h"
#include "client_core/zv_control/turn_diagnostics.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_client.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/fakes/fake_media_services.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tools/test_server/test_conferencing_server.h"
#include "tools/test_server/wall_handlers.h"

#include <gtest/gtest.h>

namespace {

using namespace ClientCore::ZvControl;
using namespace ZvTestServer;
using ZvManagementClientMessages::ConferenceUriLookupRequest;

const char* const MANAGEMENT = "mgmt.localhost";
const std::string NS = "xmlns='http://orvik.net/protocol/management_client'";

std::string guidText(const ZvGuid& guid)
{
    char text[40];
    zv_sprintf(text, sizeof(text), "%G", &guid);
    return text;
}

std::string freshGuid()
{
    ZvGuid guid;
    zv_guid_generate(&guid);
    return guidText(guid);
}

ZvGuid guidOf(const std::string& text)
{
    ZvGuid guid = {};
    zv_guid_from_string(&guid, text.c_str());
    return guid;
}

// One signed-in account: its connection, its control handlers and what its handlers hear.
class Account : public Xmpp::CommonEventHandler,
                public MeetroomWallEventHandler,
                public ClientCore::ZvControl::ConferenceUriLookupResponseHandler,
                public ClientCore::ZvControl::TurnServerResponseHandler,
                public ZvControlMessages::DiagnosticsResponseHandler
{
public:
    void connected() override { m_events.add("connected"); }
    void disconnected(Xmpp::DISCONNECT_REASON reason) override
    {
        m_events.add("disconnected " + std::to_string(reason));
    }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
    void messageReceived(const ZvMeetroomMessages::MeetroomMessageHeader* header,
                         const std::string& text) override
    {
        m_events.add("msg " + text + (header->m_firstMessage ? " (first)" : ""));
    }
    void oldMessageRequestComplete() override { m_events.add("complete"); }
    void success(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* r) override
    {
        m_events.add(std::string("uri ") + r->m_name);
    }
    void failure() override { m_events.add("lookup failed"); }
    void success(const ZvManagementClientMessages::TurnServerResponse* r) override
    {
        std::string line = "turn";
        for (unsigned i = 0; i < r->m_count; ++i)
            line += std::string(" ") + r->m_servers[i].m_serverAddress + ":" +
                    std::to_string(r->m_servers[i].m_port);
        m_events.add(line);
    }
    void failure(Xmpp::ERROR_CONDITION condition) override
    {
        m_events.add("turn failure " + std::to_string(condition));
    }
    void dataReceived(const char* text, unsigned long length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_diagnostics.append(text, length);
    }
    void gotResponse() override
    {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            text.swap(m_diagnostics);
        }
        m_events.add("diagnostics " + std::to_string(m_condition) + " " + text);
    }

    bool signIn(const std::string& user, unsigned short port, MemoryAllocator* allocator,
                std::string* error)
    {
        // Time-outs of 1.5 s keep the silent-server cases short.
        m_xmpp = controltest::signInTestUser(this, &m_events, allocator, port, 1500, error, user);
        if (!m_xmpp)
            return false;
        char jid[256];
        const unsigned long length = m_xmpp->getFullJid(jid, sizeof(jid));
        m_jid.assign(jid, length);
        m_handlers = configureControlOnClient(m_xmpp);
        return true;
    }
    void signOut()
    {
        deleteControlHandlers(m_handlers);
        m_handlers = nullptr;
        controltest::signOutTestUser(m_xmpp, &m_events);
        m_xmpp = nullptr;
    }

    Xmpp::ClientInterface* m_xmpp = nullptr;
    ControlHandlers* m_handlers = nullptr;
    std::string m_jid;
    controltest::EventLines m_events;

private:
    std::mutex m_mutex;
    std::string m_diagnostics;
};

class ProsodyWall : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        init(false, true, true); // once for the process
        s_server = new TestConferencingServer();
        ServerBehaviour management = ServerBehaviour::management();
        s_wall.install(management);
        s_server->addServer(MANAGEMENT, management);
        if (!s_server->start({"user", "other"})) {
            s_error = s_server->error();
            return;
        }
        for (int i = 0; i < 2; ++i) {
            s_accounts[i] = new Account();
            if (!s_accounts[i]->signIn(i == 0 ? "user" : "other", s_server->port(), &s_allocator,
                                       &s_error))
                return;
        }
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        for (Account*& account : s_accounts) {
            if (account)
                account->signOut();
            delete account;
            account = nullptr;
        }
        delete s_server;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << s_error;
        for (Account* account : s_accounts)
            account->m_events.clear();
        s_wall.change([](WallBehaviour& b) { b = WallBehaviour(); });
    }
    static Account& user() { return *s_accounts[0]; }

    // A wall on a fresh meetroom whose board node already holds `history` (the newest messages
    // of the board, published as items). Returns once the history has arrived.
    MeetroomWallInterface* openWall(const std::vector<BoardMessage>& history)
    {
        m_meetroom = freshGuid();
        for (size_t i = 0; i < history.size(); ++i)
            EXPECT_TRUE(s_server->publish(MANAGEMENT, WallScript::boardNode(m_meetroom),
                                          history[i].m_id,
                                          WallScript::boardItem(history[i], false)));
        const ZvGuid room = guidOf(m_meetroom);
        MeetroomWallInterface* wall = createMeetroomWall(&user(), &room, user().m_xmpp, MANAGEMENT,
                                                         "pubsub.localhost", false, false);
        EXPECT_TRUE(user().m_events.waitForCount("msg ", history.size())) << user().m_events.all();
        return wall;
    }

    static xmpptest::TestAllocator s_allocator;
    static TestConferencingServer* s_server;
    static WallScript s_wall;
    static Account* s_accounts[2];
    static bool s_ready;
    static std::string s_error;
    std::string m_meetroom;
};

xmpptest::TestAllocator ProsodyWall::s_allocator;
TestConferencingServer* ProsodyWall::s_server = nullptr;
WallScript ProsodyWall::s_wall;
Account* ProsodyWall::s_accounts[2] = {nullptr, nullptr};
bool ProsodyWall::s_ready = false;
std::string ProsodyWall::s_error;

TEST_F(ProsodyWall, LivePostsAndPagingBack)
{
    const std::vector<BoardMessage> board = {{freshGuid(), "m1"},
                                             {freshGuid(), "m2"},
                                             {freshGuid(), "m3"},
                                             {freshGuid(), "m4"},
                                             {freshGuid(), "m5"}};
    s_wall.setBoard(board);
    // The board's node shows its newest two messages.
    MeetroomWallInterface* wall = openWall({board[3], board[4]});

    // A new post goes to the server whole; the server publishes it and it arrives live.
    const std::string post = "hello <world> & \"all\" \xC3\xA9";
    ASSERT_TRUE(wall->sendMessage(post.c_str()));
    ASSERT_TRUE(s_server->waitFor([] { return s_wall.posts().size() == 1; }, 5000));
    EXPECT_EQ(post, s_wall.posts().front());
    ASSERT_TRUE(user().m_events.waitFor("msg " + post)) << user().m_events.all();

    // Paging back from the oldest message shown: two pages, the second ending at the first.
    user().m_events.clear();
    const ZvGuid m4 = guidOf(board[3].m_id);
    ASSERT_TRUE(wall->getMoreMessages(&m4, 2));
    EXPECT_FALSE(wall->getMoreMessages(&m4, 2)) << "one page at a time";
    ASSERT_TRUE(user().m_events.waitFor("complete")) << user().m_events.all();
    EXPECT_EQ("msg m3; msg m2; complete", user().m_events.all());
    user().m_events.clear();
    const ZvGuid m2 = guidOf(board[1].m_id);
    ASSERT_TRUE(wall->getMoreMessages(&m2, 5));
    ASSERT_TRUE(user().m_events.waitFor("complete")) << user().m_events.all();
    EXPECT_EQ("msg m1 (first); complete", user().m_events.all());
    const ZvGuid m1 = guidOf(board[0].m_id);
    EXPECT_TRUE(wall->isFirstMessage(&m1));
    EXPECT_FALSE(wall->getMoreMessages(&m1, 5)) << "nothing is older than the first message";

    // A page pushed twice is delivered once; the second push is consumed all the same. The
    // newest message of the board is the post.
    s_wall.change([](WallBehaviour& b) { b.m_pushPageTwice = true; });
    user().m_events.clear();
    const size_t answersBefore = s_server->pushAnswers().size();
    ASSERT_TRUE(wall->getMoreMessages(nullptr, 1));
    ASSERT_TRUE(s_server->waitForPushAnswers(answersBefore + 2, 5000));
    const std::vector<PushAnswer> answers = s_server->pushAnswers();
    EXPECT_EQ("result", answers[answersBefore].m_type);
    EXPECT_EQ("result", answers[answersBefore + 1].m_type);
    EXPECT_EQ("msg " + post + "; complete", user().m_events.all());

    ASSERT_TRUE(wall->deleteAllMessages());
    EXPECT_TRUE(s_server->waitFor([] { return s_wall.boardClearings() == 1; }, 5000));
    wall->destroy();
}

TEST_F(ProsodyWall, FailedAndAbandonedPages)
{
    s_wall.setBoard({{freshGuid(), "old"}});
    // The server refuses the request: nothing is reported and the wall asks no more.
    s_wall.change([](WallBehaviour& b) {
        b.m_getMessages = Reply::error(Xmpp::ERROR_CONDITION_INTERNAL_SERVER_ERROR);
    });
    MeetroomWallInterface* wall = openWall({{freshGuid(), "now"}});
    const size_t asked = s_server->requests("getMessages").size();
    ASSERT_TRUE(wall->getMoreMessages(nullptr, 5));
    ASSERT_TRUE(s_server->waitForRequests("getMessages", asked + 1, 5000));
    EXPECT_FALSE(user().m_events.waitFor("complete", 300));
    EXPECT_FALSE(wall->getMoreMessages(nullptr, 5));
    wall->destroy();

    // Destroyed while its page is held by the server: the page, pushed later, reaches nobody
    // and is still answered (the sanitizer checks that the wall was deleted once).
    s_wall.change([](WallBehaviour& b) { b.m_holdPage = true; });
    user().m_events.clear();
    wall = openWall({{freshGuid(), "again"}});
    user().m_events.clear();
    ASSERT_TRUE(wall->getMoreMessages(nullptr, 5));
    ASSERT_TRUE(s_server->waitForRequests("getMessages", asked + 2, 5000));
    wall->destroy();
    const size_t answersBefore = s_server->pushAnswers().size();
    // The page is held once the server's handler has run.
    ASSERT_TRUE(s_server->waitFor([] { return s_wall.releasePage(); }, 5000));
    ASSERT_TRUE(s_server->waitForPushAnswers(answersBefore + 1, 5000));
    EXPECT_EQ("result", s_server->pushAnswers()[answersBefore].m_type);
    EXPECT_EQ("", user().m_events.all());
}

// Each connection has its own handlers; removing one set leaves the other connection served,
// and a request after the removal finds no handler on that connection.
TEST_F(ProsodyWall, HandlersArePerConnectionAndGoWithTheirSet)
{
    Account& other = *s_accounts[1];
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        zv_guid_generate(&b.m_uriLookupResult.m_configuredGuid);
        zv_sprintf(b.m_uriLookupResult.m_name, sizeof(b.m_uriLookupResult.m_name), "Room");
    });
    // A lookup result pushed through the management handler of each connection.
    for (Account* account : s_accounts) {
        const size_t before = s_server->requests("uriLookup").size();
        ASSERT_NE(nullptr, lookupConferenceUri("room", ConferenceUriLookupRequest::LOOKUP_TYPE_ALL,
                                               account, account->m_xmpp, MANAGEMENT));
        ASSERT_TRUE(s_server->waitForRequests("uriLookup", before + 1, 5000));
        EXPECT_TRUE(account->m_events.waitFor("uri Room")) << account->m_events.all();
        // The pushed result was answered.
        EXPECT_TRUE(s_server->waitFor(
            [&] {
                for (const PushAnswer& answer : s_server->pushAnswers())
                    if (answer.m_from == account->m_jid && answer.m_kind == "uriLookupResult")
                        return true;
                return false;
            },
            5000));
    }
    // Requests that no lookup waits for, and elements nobody reads.
    struct Case
    {
        std::string payload;
        const char* condition;
    };
    const Case cases[] = {
        {"<uriLookupResult " + NS + " sessionId='" + freshGuid() + "' name='x'/>",
         "item-not-found"},
        {"<uriLookupResult " + NS + " name='x'/>", "bad-request"},
        {"<somethingNew " + NS + "/>", "feature-not-implemented"},
    };
    for (const Case& c : cases) {
        const size_t before = s_server->pushAnswers().size();
        ASSERT_TRUE(s_server->sendRequest(MANAGEMENT, other.m_jid, c.payload));
        ASSERT_TRUE(s_server->waitForPushAnswers(before + 1, 5000));
        EXPECT_EQ(c.condition, s_server->pushAnswers()[before].m_condition) << c.payload;
    }

    deleteControlHandlers(other.m_handlers);
    other.m_handlers = nullptr;
    for (Account* account : s_accounts) {
        const size_t before = s_server->pushAnswers().size();
        ASSERT_TRUE(s_server->sendRequest(MANAGEMENT, account->m_jid, cases[0].payload));
        ASSERT_TRUE(s_server->waitForPushAnswers(before + 1, 5000));
        EXPECT_EQ(account == &other ? "service-unavailable" : "item-not-found",
                  s_server->pushAnswers()[before].m_condition);
    }
    other.m_handlers = configureControlOnClient(other.m_xmpp);
}

TEST_F(ProsodyWall, TurnServersAndDiagnostics)
{
    s_wall.change([](WallBehaviour& b) {
        b.m_turnServers.m_count = 2;
        for (unsigned i = 0; i < 2; ++i) {
            ZvManagementClientMessages::TurnServerResponse::Server& s =
                b.m_turnServers.m_servers[i];
            zv_sprintf(s.m_ip, sizeof(s.m_ip), "127.0.0.%u", i + 1);
            zv_sprintf(s.m_serverAddress, sizeof(s.m_serverAddress), "turn%u.localhost", i + 1);
            s.m_port = static_cast<uint16_t>(3478 + i);
            zv_sprintf(s.m_userName, sizeof(s.m_userName), "user%u", i);
            zv_sprintf(s.m_password, sizeof(s.m_password), "secret%u", i);
        }
    });
    struct Case
    {
        const char* title;
        Reply reply;
        const char* expected;
    };
    const Case cases[] = {
        {"servers", Reply::answer(), "turn turn1.localhost:3478 turn2.localhost:3479"},
        {"refused", Reply::error(Xmpp::ERROR_CONDITION_FORBIDDEN), "turn failure 6"},
        {"silent", Reply::silent(), "turn failure 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        user().m_events.clear();
        s_wall.change([&](WallBehaviour& b) { b.m_turn = c.reply; });
        ASSERT_TRUE(getTurnServer(&user(), user().m_xmpp, MANAGEMENT));
        ASSERT_TRUE(user().m_events.waitFor("turn", 5000));
        EXPECT_EQ(c.expected, user().m_events.all());
    }

    // Diagnostics: a long text with markup streamed in pieces reaches the server whole; the
    // server's text comes back; a refusal says so.
    std::string text = "client diagnostics ]]> <x/> & more\n";
    while (text.size() < 5000)
        text += "line of log text with <markup> and ]]> in it\n";
    const Reply replies[] = {Reply::answer(),
                             Reply::error(Xmpp::ERROR_CONDITION_SERVICE_UNAVAILABLE)};
    const char* const expected[] = {"diagnostics 0 server got ",
                                    "diagnostics 21   Error response!"};
    for (int i = 0; i < 2; ++i) {
        user().m_events.clear();
        s_wall.change([&](WallBehaviour& b) { b.m_diagnostics = replies[i]; });
        const unsigned handle = requestServerDiagnostics(&user(), user().m_xmpp, MANAGEMENT);
        ASSERT_NE(0u, handle);
        ASSERT_TRUE(sendServerDiagnosticsText(user().m_xmpp, handle, text.data(), text.size()));
        endServerDiagnosticsRequest(user().m_xmpp, static_cast<int>(handle));
        ASSERT_TRUE(user().m_events.waitFor("diagnostics", 5000));
        EXPECT_EQ(0u, user().m_events.all().find(expected[i])) << user().m_events.all();
        EXPECT_EQ(text, s_wall.diagnostics().back());
    }
}

} // namespace
