// The test conferencing server against prosody: a probe component sends the client's requests
// through the real server and sees the scripted answers, delays, silence, pushed results and
// published items.
// test-labels: threads
#include "tools/test_server/account_directory.h"
#include "tools/test_server/component_connection.h"
#include "tools/test_server/test_conferencing_server.h"

#include "common/text_utils/zv_string.h"
#include "protocols/zv_namespace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <poll.h>

namespace {

using namespace ZvTestServer;

const char* const PROBE = "probe.localhost";
const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;

// Plays a client: sends requests through prosody and reads what comes back.
class Probe
{
public:
    Probe() : m_connection(PROBE, TestConferencingServer::componentSecret()) {}
    bool connect(unsigned short port, std::string* error)
    {
        return m_connection.connect(port, error);
    }
    // The next stanza within timeoutMs; false when none came.
    bool next(XmlElement* out, unsigned timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_stanzas.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p = {m_connection.fd(), POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                return false;
            if (!m_connection.readAvailable(
                    [this](const XmlElement& s) { m_stanzas.push_back(s); }))
                return false;
        }
        *out = m_stanzas.front();
        m_stanzas.pop_front();
        return true;
    }
    std::string send(const std::string& to, const std::string& type, const std::string& payload)
    {
        const std::string id = "probe" + std::to_string(++m_id);
        m_connection.send("<iq from='" + std::string(PROBE) + "' to='" + to + "' id='" + id +
                          "' type='" + type + "'>" + payload + "</iq>");
        return id;
    }
    void answer(const XmlElement& request)
    {
        m_connection.send("<iq from='" + std::string(PROBE) + "' to='" + request.attribute("from") +
                          "' id='" + request.attribute("id") + "' type='result'/>");
    }

private:
    ComponentConnection m_connection;
    std::deque<XmlElement> m_stanzas;
    unsigned m_id = 0;
};

std::string errorCondition(const XmlElement& iq)
{
    const XmlElement* error = iq.child("error");
    return error && !error->m_children.empty() ? error->m_children.front().m_name : "";
}

class TestServerFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new TestConferencingServer();
        s_server->addServer("mgmt.localhost", ServerBehaviour::management());
        s_server->addServer("mix1.localhost", ServerBehaviour::mixhall());
        s_server->prosody().addComponent(PROBE, TestConferencingServer::componentSecret());
        s_started = s_server->start({"user"});
        s_probe = new Probe();
        std::string error = s_server->error();
        if (s_started)
            s_started = s_probe->connect(s_server->port() ? s_server->prosody().componentPort() : 0,
                                         &error);
        s_error = error;
    }
    static void TearDownTestSuite()
    {
        delete s_probe;
        delete s_server;
    }
    void SetUp() override
    {
        if (!s_started)
            GTEST_SKIP() << s_error;
        s_server->update("mgmt.localhost",
                         [](ServerBehaviour& b) { b = ServerBehaviour::management(); });
        s_server->update("mix1.localhost",
                         [](ServerBehaviour& b) { b = ServerBehaviour::mixhall(); });
    }
    static TestConferencingServer* s_server;
    static Probe* s_probe;
    static bool s_started;
    static std::string s_error;
};

TestConferencingServer* TestServerFixture::s_server = nullptr;
Probe* TestServerFixture::s_probe = nullptr;
bool TestServerFixture::s_started = false;
std::string TestServerFixture::s_error;

TEST_F(TestServerFixture, AnswersAsScripted)
{
    struct Case
    {
        const char* title;
        const char* server;
        std::function<void(ServerBehaviour&)> script;
        std::string payload;
        const char* type;      // expected answer type, "" for no answer
        const char* element;   // expected payload root, "" for none
        const char* condition; // expected error condition
        unsigned minDelayMs;
    };
    const std::string preHello = "<clientPreHello xmlns='" + NS + "'/>";
    const std::string hello = "<clientHello xmlns='" + NS + "' protocol='2' nextKeepalive='60'/>";
    const std::string keepalive = "<clientKeepalive xmlns='" + NS + "' nextKeepalive='60'/>";
    const Case cases[] = {
        {"mix hall pre-hello", "mix1.localhost", nullptr, preHello, "result",
         "clientPreHelloResponse", "", 0},
        {"management refuses pre-hello", "mgmt.localhost", nullptr, preHello, "error", "",
         "feature-not-implemented", 0},
        {"hello answered", "mgmt.localhost", nullptr, hello, "result", "clientHelloResponse", "",
         0},
        {"hello refused not acceptable", "mgmt.localhost",
         [](ServerBehaviour& b) { b.m_hello = Reply::error(Xmpp::ERROR_CONDITION_NOT_ACCEPTABLE); },
         hello, "error", "", "not-acceptable", 0},
        {"keepalive after a delay", "mgmt.localhost",
         [](ServerBehaviour& b) { b.m_keepalive = Reply::answer(300); }, keepalive, "result", "",
         "", 300},
        {"keepalive silent", "mgmt.localhost",
         [](ServerBehaviour& b) { b.m_keepalive = Reply::silent(); }, keepalive, "", "", "", 0},
        {"unknown message", "mgmt.localhost", nullptr, "<nonsense xmlns='" + NS + "'/>", "error",
         "", "feature-not-implemented", 0},
        {"foreign namespace", "mgmt.localhost", nullptr, "<x xmlns='urn:other'/>", "error", "",
         "feature-not-implemented", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.script)
            s_server->update(c.server, c.script);
        const auto sent = std::chrono::steady_clock::now();
        s_probe->send(c.server, "get", c.payload);
        XmlElement answer;
        const bool answered = s_probe->next(&answer, std::string(c.type).empty() ? 500 : 5000);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - sent);
        if (std::string(c.type).empty()) {
            EXPECT_FALSE(answered) << answer.toXml();
        } else {
            ASSERT_TRUE(answered);
            EXPECT_EQ(c.type, answer.attribute("type"));
            EXPECT_EQ(c.server, answer.attribute("from"));
            EXPECT_EQ(c.element, answer.m_children.empty() || answer.attribute("type") == "error"
                                     ? std::string()
                                     : answer.m_children.front().m_name);
            EXPECT_EQ(c.condition, errorCondition(answer));
            EXPECT_GE(waited.count(), long(c.minDelayMs));
        }
        s_server->update(c.server, [&](ServerBehaviour& b) {
            b = std::string(c.server) == "mix1.localhost" ? ServerBehaviour::mixhall()
                                                          : ServerBehaviour::management();
        });
    }
    // Every request was recorded with its sender.
    auto keepalives = s_server->requests("clientKeepalive");
    ASSERT_EQ(2u, keepalives.size());
    EXPECT_EQ(PROBE, keepalives[0].m_from);
    EXPECT_EQ("60", keepalives[0].m_payload.attribute("nextKeepalive"));
}

TEST_F(TestServerFixture, PushesLookupResultsUnderTheSessionOfTheAnswer)
{
    s_server->update("mgmt.localhost", [](ServerBehaviour& b) {
        zv_string_copy(b.m_uriLookupResult.m_name, sizeof(b.m_uriLookupResult.m_name), "Room 1");
        zv_guid_generate(&b.m_uriLookupResult.m_configuredGuid);
        b.m_brandingResult.m_found = true;
        zv_string_copy(b.m_brandingResult.m_url, sizeof(b.m_brandingResult.m_url),
                       "https://brand.example/x.png");
        DirectoryPage page;
        page.m_records.resize(2);
        b.m_directoryPages = {page, page};
        b.m_directoryPages.back().m_sessionComplete = true;
    });
    struct Case
    {
        const char* title;
        std::string payload;
        const char* answer;
        const char* sessionAttribute;
        std::vector<const char*> pushes; // pushed payload roots, in order
    };
    const Case cases[] = {
        {"uri lookup",
         "<uriLookup xmlns='" + NS + "' uri='room1'/>",
         "lookingUp",
         "sessionId",
         {"uriLookupResult"}},
        {"directory in two pages",
         "<directorySearch xmlns='" + NS + "'>smith</directorySearch>",
         "searching",
         "sessionId",
         {"directoryResults", "directoryResults"}},
        {"branding",
         "<brandingResourceLookup xmlns='" + NS +
             "' type='meetroom' id='00000000-0000-0000-0000-000000000001'/>",
         "brandingResourceLookupResponse",
         "session",
         {"brandingResourceLookupResult"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        s_probe->send("mgmt.localhost", "get", c.payload);
        XmlElement answer;
        ASSERT_TRUE(s_probe->next(&answer, 5000));
        ASSERT_EQ(1u, answer.m_children.size());
        EXPECT_EQ(c.answer, answer.m_children[0].m_name);
        const std::string session = answer.m_children[0].attribute(c.sessionAttribute);
        EXPECT_EQ(36u, session.size());
        for (const char* expected : c.pushes) {
            XmlElement push;
            ASSERT_TRUE(s_probe->next(&push, 5000));
            EXPECT_EQ("set", push.attribute("type"));
            ASSERT_EQ(1u, push.m_children.size());
            EXPECT_EQ(expected, push.m_children[0].m_name);
            EXPECT_EQ(session, push.m_children[0].attribute(c.sessionAttribute));
            // The next page goes out only once this one was answered.
            XmlElement early;
            EXPECT_FALSE(s_probe->next(&early, 100));
            s_probe->answer(push);
        }
    }
    EXPECT_TRUE(s_server->waitForPushAnswers(4, 5000));
    for (const PushAnswer& a : s_server->pushAnswers())
        EXPECT_EQ("result", a.m_type) << a.m_kind;
}

// A resolver answers each lookup by its term (a meeting link's address), in place of the one
// scripted result.
TEST_F(TestServerFixture, LookupResultsComeFromTheResolverByTerm)
{
    ZvGuid room;
    zv_guid_generate(&room);
    s_server->update("mgmt.localhost", [room](ServerBehaviour& b) {
        b.m_resolveUriLookup = [room](const std::string& term) {
            ZvManagementClientMessages::ConferenceUriLookupResultRequest r =
                ZvManagementClientMessages::ConferenceUriLookupResultRequest();
            r.m_failed = term != "room1";
            r.m_configuredGuid = room;
            zv_string_copy(r.m_name, sizeof(r.m_name), ("Room of " + term).c_str());
            return r;
        };
    });
    const std::pair<const char*, std::string> cases[] = {{"room1", "Room of room1"}, {"room2", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        s_probe->send("mgmt.localhost", "get",
                      "<uriLookup xmlns='" + NS + "' term='" + c.first + "' type='uri'/>");
        XmlElement answer, push;
        ASSERT_TRUE(s_probe->next(&answer, 5000));
        ASSERT_TRUE(s_probe->next(&push, 5000));
        ASSERT_EQ(1u, push.m_children.size());
        const XmlElement& result = push.m_children[0];
        EXPECT_EQ("uriLookupResult", result.m_name);
        EXPECT_EQ(c.second, result.attribute("name"));
        EXPECT_EQ(c.second.empty() ? "true" : "", result.attribute("failed"));
        ZvGuid configured;
        const std::string text = result.attribute("configuredGuid");
        if (!c.second.empty()) {
            EXPECT_TRUE(zv_guid_from_string(&configured, text.c_str()) &&
                        zv_guids_equal(&configured, &room))
                << text;
        }
        s_probe->answer(push);
    }
    s_server->update("mgmt.localhost", [](ServerBehaviour& b) { b.m_resolveUriLookup = nullptr; });
}

// The accounts' directory answers each search by its term: the accounts whose address holds it,
// in any letter case, in one complete page.
TEST_F(TestServerFixture, TheAccountDirectoryFindsAccountsByTerm)
{
    s_server->update("mgmt.localhost", [](ServerBehaviour& b) {
        b.m_searchDirectory = [](const std::string& term) {
            return searchAccounts({"user", "other", "ann"}, term);
        };
    });
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"OTH", {"other@localhost"}},
        {"localhost", {"user@localhost", "other@localhost", "ann@localhost"}},
        {"nobody", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        s_probe->send("mgmt.localhost", "get",
                      "<directorySearch xmlns='" + NS + "'>" + c.first + "</directorySearch>");
        XmlElement answer, push;
        ASSERT_TRUE(s_probe->next(&answer, 5000));
        ASSERT_TRUE(s_probe->next(&push, 5000));
        ASSERT_EQ(1u, push.m_children.size());
        const XmlElement& page = push.m_children[0];
        EXPECT_EQ("directoryResults", page.m_name);
        std::vector<std::string> found;
        for (const XmlElement& record : page.m_children)
            if (record.m_name == "record" && record.child("jid"))
                found.push_back(record.child("jid")->m_text);
        EXPECT_EQ(c.second, found);
        s_probe->answer(push);
    }
    s_server->update("mgmt.localhost", [](ServerBehaviour& b) { b.m_searchDirectory = nullptr; });
}

// Each account says hello under a name of its own: the answer's display name is the one given
// for the sender's JID, and the scripted one without a namer.
TEST_F(TestServerFixture, HelloNamesItsSender)
{
    const std::string hello = "<clientHello xmlns='" + NS + "' protocol='2' nextKeepalive='60'/>";
    auto displayName = [&] {
        s_probe->send("mgmt.localhost", "get", hello);
        XmlElement answer;
        if (!s_probe->next(&answer, 5000) || answer.m_children.empty())
            return std::string("(no answer)");
        const XmlElement* names = answer.m_children.front().child("name");
        const XmlElement* display = names ? names->child("display") : nullptr;
        return display ? display->m_text : std::string();
    };
    s_server->update("mgmt.localhost", [](ServerBehaviour& b) {
        zv_string_copy(b.m_helloResponse.m_displayName, sizeof(b.m_helloResponse.m_displayName),
                       "Everybody");
    });
    EXPECT_EQ("Everybody", displayName());
    s_server->update("mgmt.localhost", [](ServerBehaviour& b) {
        b.m_helloDisplayName = [](const std::string& from) { return "Name of " + from; };
    });
    EXPECT_EQ(std::string("Name of ") + PROBE, displayName());

    const std::pair<const char*, const char*> names[] = {
        {"user@localhost/desktop", "Test User"},
        {"other@localhost", "Other User"},
        {"third", "Third User"},
        {"@localhost", ""},
    };
    for (const auto& n : names)
        EXPECT_EQ(n.second, accountDisplayName(n.first)) << n.first;
}

TEST_F(TestServerFixture, HeldDirectoryPagesWaitForTheTest)
{
    s_server->update("mgmt.localhost", [](ServerBehaviour& b) {
        b.m_holdDirectoryPages = true;
        b.m_directoryPages.resize(2);
    });
    s_probe->send("mgmt.localhost", "get",
                  "<directorySearch xmlns='" + NS + "'>x</directorySearch>");
    XmlElement stanza;
    ASSERT_TRUE(s_probe->next(&stanza, 5000));
    EXPECT_FALSE(s_probe->next(&stanza, 200));
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(s_server->releaseDirectoryPage());
        ASSERT_TRUE(s_probe->next(&stanza, 5000));
        EXPECT_EQ("directoryResults", stanza.m_children.at(0).m_name);
        s_probe->answer(stanza);
    }
    EXPECT_FALSE(s_server->releaseDirectoryPage());
}

TEST_F(TestServerFixture, PublishesItems)
{
    const std::string payload = "<userProfile xmlns='" + NS + "'><permissions/></userProfile>";
    EXPECT_TRUE(s_server->publishToUser("user", ZV_SERVER_NAMESPACE_BASE "/management/user_profile",
                                        "current", payload));
    EXPECT_TRUE(s_server->publish("mgmt.localhost", "conferences", "item1", payload));
    std::vector<PushAnswer> answers = s_server->pushAnswers();
    ASSERT_GE(answers.size(), 2u);
    EXPECT_EQ("result", answers[answers.size() - 2].m_type)
        << answers[answers.size() - 2].m_condition;
    EXPECT_EQ("result", answers.back().m_type) << answers.back().m_condition;
    // The item is on the publish-subscribe component.
    s_probe->send(
        "pubsub.localhost", "get",
        "<pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='conferences'/></pubsub>");
    XmlElement items;
    ASSERT_TRUE(s_probe->next(&items, 5000));
    EXPECT_NE(std::string::npos, items.toXml().find("userProfile")) << items.toXml();
}

TEST_F(TestServerFixture, RetractsItems)
{
    const std::string payload = "<userProfile xmlns='" + NS + "'/>";
    const std::string userNode = ZV_SERVER_NAMESPACE_BASE "/management/user_profile";
    ASSERT_TRUE(s_server->publishToUser("user", userNode, "gone", payload));
    ASSERT_TRUE(s_server->publish("mgmt.localhost", "retracting", "gone", payload));
    const size_t before = s_server->pushAnswers().size();
    EXPECT_TRUE(s_server->retractFromUser("user", userNode, "gone"));
    EXPECT_TRUE(s_server->retract("mgmt.localhost", "retracting", "gone"));
    // Retracting an item that is no longer there is refused.
    EXPECT_TRUE(s_server->retract("mgmt.localhost", "retracting", "gone"));
    std::vector<PushAnswer> answers = s_server->pushAnswers();
    ASSERT_EQ(before + 3, answers.size());
    EXPECT_EQ("result", answers[before].m_type) << answers[before].m_condition;
    EXPECT_EQ("result", answers[before + 1].m_type) << answers[before + 1].m_condition;
    EXPECT_EQ("error", answers[before + 2].m_type);
    s_probe->send(
        "pubsub.localhost", "get",
        "<pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='retracting'/></pubsub>");
    XmlElement items;
    ASSERT_TRUE(s_probe->next(&items, 5000));
    EXPECT_EQ(std::string::npos, items.toXml().find("userProfile")) << items.toXml();
}

// A test's own handler answers its request kind, ahead of the built-in answers, and can push a
// request of its own to the client afterwards.
TEST_F(TestServerFixture, TestHandlersAnswerTheirRequestKinds)
{
    s_server->update("mgmt.localhost", [](ServerBehaviour& b) {
        b.m_handlers["clientKeepalive"] = [](RequestContext& r) {
            r.fail(Xmpp::ERROR_CONDITION_NOT_AUTHORIZED);
        };
        b.m_handlers["createThing"] = [](RequestContext& r) {
            const std::string name = r.payload().attribute("name");
            TestConferencingServer* server = &r.server();
            const std::string jid = r.serverJid(), client = r.client();
            r.answer("<thing xmlns='urn:test' name='" + xmlEscape(name) + "'/>",
                     [=] { server->sendRequest(jid, client, "<thingReady xmlns='urn:test'/>"); });
        };
    });
    s_probe->send("mgmt.localhost", "set", "<clientKeepalive xmlns='" + NS + "'/>");
    XmlElement stanza;
    ASSERT_TRUE(s_probe->next(&stanza, 5000));
    EXPECT_EQ("not-authorized", errorCondition(stanza));
    s_probe->send("mgmt.localhost", "set", "<createThing xmlns='urn:test' name='a&amp;b'/>");
    ASSERT_TRUE(s_probe->next(&stanza, 5000));
    ASSERT_EQ("result", stanza.attribute("type"));
    EXPECT_EQ("a&b", stanza.m_children.at(0).attribute("name"));
    ASSERT_TRUE(s_probe->next(&stanza, 5000));
    EXPECT_EQ("thingReady", stanza.m_children.at(0).m_name);
    EXPECT_EQ(1u, s_server->requests("createThing").size());
}

} // namespace
