// The recent calls of calls between the test conferencing server's accounts, sent by two
// signed-in XMPP clients as the desktop sends them: the inviter joins and adds the other
// account, which rings; the call is answered (a session offer), declined or not answered, and
// ends when a side leaves (a call of three when the last but one leaves). Each account then
// finds the call on its recent-calls node: outgoing and accepted for the inviter, incoming for
// the invited, accepted only when answered.
// test-labels: network
#include "protocols/xmpp/xmpp_network_logger.h"
#include "protocols/zv_control_messages/resource_messages.h"
#include "protocols/zv_management_client_messages/conference_messages.h"
#include "protocols/zv_management_client_messages/directory_messages.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/client_core/zv_control/xmpp_event_lines.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tools/test_server/call_routing.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace ZvTestServer;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";
const auto WAIT = std::chrono::seconds(15);
const ZvGuid MEETROOM = {{0x6d, 0x72}};

std::string written(const std::function<void(TextBuffer<char>*)>& write)
{
    std::vector<char> space(4096);
    TextBuffer<char> out(space.data(), unsigned(space.size()));
    write(&out);
    return std::string(out.getBuffer(), out.getLength());
}

// Whether the tag carries the attribute with the value (the server may quote either way).
bool has(const std::string& tag, const std::string& attribute, const std::string& value)
{
    return tag.find(" " + attribute + "='" + value + "'") != std::string::npos ||
           tag.find(" " + attribute + "=\"" + value + "\"") != std::string::npos;
}

std::string guidText(const ZvGuid& guid)
{
    char text[ZV_GUID_STRING_SIZE];
    zv_guid_to_string(text, &guid);
    return text;
}

// One account's client; what it reads is kept as text.
class Account : public Xmpp::NetworkLogger
{
public:
    ~Account() override { signOut(); }
    // The client's session ends: it closes its connection.
    void signOut()
    {
        controltest::signOutTestUser(m_client, &m_events.m_lines);
        m_client = nullptr;
        // A sign-in after this one waits for its own connection.
        m_events.m_lines.clear();
    }
    bool signIn(const std::string& name, unsigned short port, std::string* error)
    {
        m_client = controltest::signInTestUser(&m_events, &m_events.m_lines, &m_allocator, port,
                                               1500, error, name);
        m_jid = name + "@localhost";
        if (!m_client)
            return false;
        m_client->setNetworkLogger(this);
        // The desktop's first words to the management server, after which it counts as signed
        // in there (an account signed in nowhere is not rung).
        const size_t before = read().size();
        set(MANAGEMENT, "<clientKeepalive xmlns='urn:zv:test'/>");
        return !waitForAttribute(before, "iq", "type").empty();
    }
    void set(const std::string& to, const std::string& payload,
             Xmpp::IQ_TYPE type = Xmpp::IQ_TYPE_SET)
    {
        const std::string id = "t" + std::to_string(++m_sent);
        m_client->sendIq(to.c_str(), to.size(), id.c_str(), id.size(), type, payload.c_str(),
                         payload.size(), nullptr, nullptr);
    }
    // Waits for the value of the attribute in the first element named `element` read after
    // `from` (an offset into what was read); "" when none came.
    std::string waitForAttribute(size_t from, const std::string& element,
                                 const std::string& attribute)
    {
        std::string value;
        waitUntil([&] {
            std::lock_guard<std::mutex> lock(m_mutex);
            const size_t at = m_read.find("<" + element, from);
            if (at == std::string::npos)
                return false;
            const std::string tag = m_read.substr(at, m_read.find('>', at) - at);
            const size_t name = tag.find(" " + attribute + "=");
            if (name == std::string::npos)
                return false;
            const size_t start = name + attribute.size() + 3;
            value = tag.substr(start, tag.find(tag[start - 1], start) - start);
            return true;
        });
        return value;
    }
    // The opening tags of the calls on the account's recent-calls node, asked for until one
    // names the instance; "" when none does. `whole` takes that call's whole element.
    std::string recentCall(const ZvGuid& instance, std::vector<std::string>* all = nullptr,
                           std::chrono::milliseconds wait = WAIT, std::string* whole = nullptr)
    {
        const std::string guid = guidText(instance);
        std::string tag;
        waitUntil(
            [&] {
                const size_t before = read().size();
                set(m_jid,
                    std::string("<pubsub xmlns='http://jabber.org/protocol/pubsub'><items "
                                "node='") +
                        ConferenceService::recentCallsNode() + "'/></pubsub>",
                    Xmpp::IQ_TYPE_GET);
                waitForAttribute(before, "iq", "type");
                const std::string text = read().substr(before);
                if (all)
                    all->clear();
                for (size_t at = text.find("<recent "); at != std::string::npos;
                     at = text.find("<recent ", at + 1)) {
                    const std::string candidate = text.substr(at, text.find('>', at) - at);
                    if (all)
                        all->push_back(candidate);
                    if (candidate.find(guid) != std::string::npos) {
                        tag = candidate;
                        if (whole)
                            *whole = text.substr(at, text.find("</recent>", at) - at);
                    }
                }
                return !tag.empty();
            },
            wait);
        return tag;
    }
    std::string read()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_read;
    }

    void logMessage(const char*, ...) override {}
    void dataRx(const char* data, unsigned long length, unsigned long) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_read.append(data, length);
    }
    void dataTx(const char*, unsigned long, unsigned long) override {}

private:
    static void waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds wait = WAIT)
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    controltest::XmppEventLines m_events;
    xmpptest::TestAllocator m_allocator;
    Xmpp::ClientInterface* m_client = nullptr;
    std::string m_jid;
    unsigned m_sent = 0;
    std::mutex m_mutex;
    std::string m_read;
};

class CallRoutingRecent : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_server = new TestConferencingServer();
        s_conferences = new ConferenceService();
        s_calls =
            new CallRouting(*s_server, *s_conferences, MANAGEMENT, PUBSUB, {"ann", "bob", "cid"});
        // The cases end their calls long before an invitation runs out.
        s_calls->setRingTimeout(60000);
        // One conference is a meetroom's: its call runs until its last participant goes.
        s_meetroomConference = s_conferences->runConference("Team room", "cid", ZvGuid());
        s_calls->setMeetrooms([](const ZvGuid& configured) {
            return zv_guids_equal(&configured, &s_meetroomConference) ? MEETROOM : ZvGuid();
        });
        ServerBehaviour b = ServerBehaviour::management();
        s_conferences->install(b);
        s_calls->install(b);
        s_server->addServer(MANAGEMENT, b);
        if (!s_server->start({"ann", "bob", "cid"}))
            s_error = s_server->error();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_calls;
        delete s_conferences;
    }
    void SetUp() override
    {
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
        ASSERT_TRUE(m_ann.signIn("ann", s_server->port(), &s_error)) << s_error;
        ASSERT_TRUE(m_bob.signIn("bob", s_server->port(), &s_error)) << s_error;
    }
    // An invitee's media session offer answers its ringing call.
    static void answers(Account* who)
    {
        const size_t before = who->read().size();
        who->set(MANAGEMENT, "<sessionOffer xmlns='urn:zv:test'/>");
        who->waitForAttribute(before, "iq", "type");
    }

    // A join of the configured conference, dialled by the address when one is given; the
    // participant GUID.
    static std::string joins(Account* who, const ZvGuid& configured, const char* uri = "")
    {
        ZvManagementClientMessages::CallConferenceRequest join;
        std::memset(&join, 0, sizeof(join));
        join.m_configuredGuid = configured;
        zv_string_copy(join.m_uri, sizeof(join.m_uri), uri);
        const size_t before = who->read().size();
        who->set(MANAGEMENT, written([&](TextBuffer<char>* out) {
                     ZvManagementClientMessages::writeCallConferenceRequest(out, &join);
                 }));
        return who->waitForAttribute(before, "calling", "participantGuid");
    }
    // A join of a new conference by ann, its instance and ann's participant GUID.
    void annJoins(ZvGuid* instance, std::string* annActive)
    {
        const ZvGuid configured = s_conferences->runConference("", "ann@localhost", ZvGuid());
        *annActive = joins(&m_ann, configured);
        *instance = s_conferences->instanceOf(configured);
    }
    // ann adds bob (or another account), whose clients ring; the invitee's participant GUID.
    std::string annAddsBob(const ZvGuid& instance, const char* invitee = "bob@localhost")
    {
        ZvManagementClientMessages::AddConferenceParticipantRequest add;
        std::memset(&add, 0, sizeof(add));
        add.m_instanceGuid = instance;
        zv_string_copy(add.m_uri, sizeof(add.m_uri), invitee);
        add.m_type = ZvManagementClientMessages::INVITATION_TYPE_XMPP;
        const size_t before = m_ann.read().size();
        m_ann.set(MANAGEMENT, written([&](TextBuffer<char>* out) {
                      ZvManagementClientMessages::writeAddConferenceParticipantRequest(out, &add);
                  }));
        return m_ann.waitForAttribute(before, "adding", "participantGuid");
    }
    static void leave(Account* who, const std::string& active)
    {
        ZvControlMessages::ResourceCancelRequest cancel;
        std::memset(&cancel, 0, sizeof(cancel));
        ASSERT_TRUE(zv_guid_from_string(&cancel.m_guid, active.c_str())) << active;
        const size_t before = who->read().size();
        who->set(MANAGEMENT, written([&](TextBuffer<char>* out) {
                     ZvControlMessages::writeResourceCancelRequest(out, &cancel);
                 }));
        // The answer is an empty result or an error: any IQ back.
        who->waitForAttribute(before, "iq", "type");
    }

    static TestConferencingServer* s_server;
    static ConferenceService* s_conferences;
    static CallRouting* s_calls;
    static std::string s_error;
    static ZvGuid s_meetroomConference;
    Account m_ann, m_bob;
    std::vector<std::string> m_bobCalls;
};

TestConferencingServer* CallRoutingRecent::s_server = nullptr;
ConferenceService* CallRoutingRecent::s_conferences = nullptr;
CallRouting* CallRoutingRecent::s_calls = nullptr;
std::string CallRoutingRecent::s_error;
ZvGuid CallRoutingRecent::s_meetroomConference;

TEST_F(CallRoutingRecent, FinishedDeclinedAndMissedCallsReachBothRecentCallLists)
{
    struct Case
    {
        const char* title;
        bool answered;
        bool declined;
        bool bobEnds; // bob leaves rather than ann
    };
    const Case cases[] = {
        {"finished, ann hangs up", true, false, false},
        {"finished, bob hangs up", true, false, true},
        {"declined by bob, then ann hangs up", false, true, false},
        {"missed: ann gives up while it rings", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ZvGuid instance;
        std::string annActive;
        annJoins(&instance, &annActive);
        ASSERT_FALSE(annActive.empty());
        ASSERT_FALSE(zv_guid_null(&instance));
        const std::string bobActive = annAddsBob(instance);
        ASSERT_FALSE(bobActive.empty());
        if (c.answered)
            answers(&m_bob);
        if (c.declined) {
            ZvControlMessages::ResourceIgnore ignore;
            std::memset(&ignore, 0, sizeof(ignore));
            ASSERT_TRUE(zv_guid_from_string(&ignore.m_guid, bobActive.c_str()));
            const size_t before = m_bob.read().size();
            m_bob.set(MANAGEMENT, written([&](TextBuffer<char>* out) {
                          ZvControlMessages::writeResourceIgnore(out, &ignore);
                      }));
            m_bob.waitForAttribute(before, "iq", "type");
        }
        if (c.bobEnds)
            leave(&m_bob, bobActive);
        else
            leave(&m_ann, annActive);

        const std::string annRecent = m_ann.recentCall(instance);
        EXPECT_TRUE(has(annRecent, "accepted", "true")) << annRecent;
        EXPECT_TRUE(has(annRecent, "direction", "outgoing")) << annRecent;
        const std::string bobRecent = m_bob.recentCall(instance, &m_bobCalls);
        EXPECT_TRUE(has(bobRecent, "accepted", c.answered ? "true" : "false")) << bobRecent;
        EXPECT_TRUE(has(bobRecent, "direction", "incoming")) << bobRecent;
    }
    // The node keeps every call, not only the newest.
    EXPECT_EQ(4u, m_bobCalls.size());
}

// A call of three goes on when one leaves, by its leave or by its client going: only the leave
// of the last but one ends it (and records it).
TEST_F(CallRoutingRecent, ACallOfThreeGoesOnWhenOneLeaves)
{
    for (const bool clientGoes : {false, true}) {
        SCOPED_TRACE(clientGoes ? "cid's client signs out" : "cid leaves");
        Account cid;
        ASSERT_TRUE(cid.signIn("cid", s_server->port(), &s_error)) << s_error;
        ZvGuid instance;
        std::string annActive;
        annJoins(&instance, &annActive);
        ASSERT_FALSE(zv_guid_null(&instance));
        const std::string bobActive = annAddsBob(instance);
        const std::string cidActive = annAddsBob(instance, "cid@localhost");
        ASSERT_FALSE(bobActive.empty());
        ASSERT_FALSE(cidActive.empty());
        answers(&m_bob);
        answers(&cid);
        if (clientGoes)
            cid.signOut();
        else
            leave(&cid, cidActive);
        // Before, cid's leave ended the call for ann and bob: it was recorded at once.
        EXPECT_EQ("", m_ann.recentCall(instance, nullptr, std::chrono::milliseconds(3000)));
        leave(&m_bob, bobActive);
        const std::string annRecent = m_ann.recentCall(instance);
        EXPECT_TRUE(has(annRecent, "accepted", "true")) << annRecent;
        if (!clientGoes) {
            const std::string cidRecent = cid.recentCall(instance);
            EXPECT_TRUE(has(cidRecent, "accepted", "true")) << cidRecent;
        }
    }
}

// A participant whose client went takes part no more, as if it had left: its session ended (its
// connection closed), or its media leg went silent past the consent time. In a call of two the
// call ends, and the other finds it in its recent calls.
TEST_F(CallRoutingRecent, AParticipantWhoseClientWentLeavesTheCall)
{
    enum GONE { GONE_BOB_SIGNS_OUT, GONE_ANN_SIGNS_OUT, GONE_BOB_SILENT };
    const struct
    {
        const char* title;
        GONE gone;
    } cases[] = {
        {"the answering client's connection closes", GONE_BOB_SIGNS_OUT},
        {"the inviting client's connection closes", GONE_ANN_SIGNS_OUT},
        {"the answering client's media goes silent", GONE_BOB_SILENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ZvGuid instance;
        std::string annActive;
        annJoins(&instance, &annActive);
        ASSERT_FALSE(zv_guid_null(&instance));
        const std::string bobActive = annAddsBob(instance);
        ASSERT_FALSE(bobActive.empty());
        answers(&m_bob);
        Account& survivor = c.gone == GONE_ANN_SIGNS_OUT ? m_bob : m_ann;
        if (c.gone == GONE_BOB_SILENT)
            s_calls->mediaSilent(bobActive);
        else
            (c.gone == GONE_ANN_SIGNS_OUT ? m_ann : m_bob).signOut();
        const std::string recent = survivor.recentCall(instance);
        EXPECT_TRUE(has(recent, "accepted", "true")) << recent;
        if (c.gone == GONE_ANN_SIGNS_OUT) {
            ASSERT_TRUE(m_ann.signIn("ann", s_server->port(), &s_error)) << s_error;
        } else if (c.gone == GONE_BOB_SIGNS_OUT) {
            ASSERT_TRUE(m_bob.signIn("bob", s_server->port(), &s_error)) << s_error;
        }
    }
}

// One who joins a conference that rings nobody (a configured conference, or a meetroom's) finds
// the stay in its recent calls when it leaves, when its client goes and when the conference
// ends: named as the conference, with its configured GUID and the address the join dialled,
// outgoing and taken, listing the others who were connected meanwhile (never itself).
TEST_F(CallRoutingRecent, AStayInAConferenceReachesTheRecentCalls)
{
    const auto element = [](Account* who, const ZvGuid& instance, std::string* whole) {
        return who->recentCall(instance, nullptr, WAIT, whole);
    };
    {
        SCOPED_TRACE("alone in a conference dialled by its address, then the leave");
        const ZvGuid configured =
            s_conferences->runConference("Demo conference", "ann@localhost", ZvGuid());
        const std::string active = joins(&m_ann, configured, "conference");
        ASSERT_FALSE(active.empty());
        const ZvGuid instance = s_conferences->instanceOf(configured);
        leave(&m_ann, active);
        std::string whole;
        const std::string tag = element(&m_ann, instance, &whole);
        EXPECT_TRUE(has(tag, "name", "Demo conference")) << tag;
        EXPECT_TRUE(has(tag, "configuredGuid", guidText(configured))) << tag;
        EXPECT_TRUE(has(tag, "conferenceUri", "conference")) << tag;
        EXPECT_TRUE(has(tag, "direction", "outgoing")) << tag;
        EXPECT_TRUE(has(tag, "accepted", "true")) << tag;
        EXPECT_TRUE(has(tag, "numParticipants", "1")) << tag;
        EXPECT_EQ(std::string::npos, whole.find("<participant")) << whole;
    }
    {
        SCOPED_TRACE("two joined: ann leaves, then bob's client goes");
        const ZvGuid configured = s_conferences->runConference("Board", "ann@localhost", ZvGuid());
        const std::string annActive = joins(&m_ann, configured);
        const std::string bobActive = joins(&m_bob, configured);
        ASSERT_FALSE(annActive.empty());
        ASSERT_FALSE(bobActive.empty());
        const ZvGuid instance = s_conferences->instanceOf(configured);
        leave(&m_ann, annActive);
        std::string annWhole, bobWhole;
        const std::string annTag = element(&m_ann, instance, &annWhole);
        EXPECT_TRUE(has(annTag, "name", "Board")) << annTag;
        EXPECT_TRUE(has(annTag, "numParticipants", "2")) << annTag;
        // Dialled by no address: none is kept.
        EXPECT_EQ(std::string::npos, annTag.find("conferenceUri")) << annTag;
        EXPECT_TRUE(has(annWhole, "uri", "bob@localhost")) << annWhole;
        EXPECT_TRUE(has(annWhole, "name", "Bob User")) << annWhole;
        EXPECT_EQ(std::string::npos, annWhole.find("ann@localhost")) << annWhole;
        m_bob.signOut();
        ASSERT_TRUE(m_bob.signIn("bob", s_server->port(), &s_error)) << s_error;
        const std::string bobTag = element(&m_bob, instance, &bobWhole);
        EXPECT_TRUE(has(bobTag, "direction", "outgoing")) << bobTag;
        EXPECT_TRUE(has(bobWhole, "uri", "ann@localhost")) << bobWhole;
    }
    {
        SCOPED_TRACE("a meetroom's call that is ended while ann is in it");
        const std::string active = joins(&m_ann, s_meetroomConference, "team");
        ASSERT_FALSE(active.empty());
        const ZvGuid instance = s_conferences->instanceOf(s_meetroomConference);
        ZvManagementClientMessages::DeinstantiateConferenceRequest end;
        end.m_instanceGuid = instance;
        const size_t before = m_ann.read().size();
        m_ann.set(MANAGEMENT, written([&](TextBuffer<char>* out) {
                      ZvManagementClientMessages::writeDeinstantiateConferenceRequest(out, &end);
                  }));
        m_ann.waitForAttribute(before, "iq", "type");
        std::string whole;
        const std::string tag = element(&m_ann, instance, &whole);
        EXPECT_TRUE(has(tag, "name", "Team room")) << tag;
        EXPECT_TRUE(has(tag, "configuredGuid", guidText(s_meetroomConference))) << tag;
        EXPECT_TRUE(has(tag, "conferenceUri", "team")) << tag;
    }
    {
        SCOPED_TRACE("a conference that rang bob: its call is recorded once");
        ZvGuid instance;
        std::string annActive;
        annJoins(&instance, &annActive);
        const std::string bobActive = annAddsBob(instance);
        ASSERT_FALSE(bobActive.empty());
        answers(&m_bob);
        leave(&m_ann, annActive);
        std::vector<std::string> all;
        ASSERT_NE("", m_ann.recentCall(instance, &all));
        EXPECT_EQ(1, std::count_if(all.begin(), all.end(), [&](const std::string& tag) {
                      return tag.find(guidText(instance)) != std::string::npos;
                  }));
    }
}

} // namespace
