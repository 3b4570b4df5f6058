// The roster client through the stanza core over an in-memory transport: the fetch at every
// connection, which items are reported and how, pushes (acknowledged, or refused when they do
// not come from the user's own account) and the add and remove requests.
#include "protocols/xmpp/roster.h"
#include "xmpp_test_harness.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace xmpptest;

class RosterRecorder : public Xmpp::RosterEventHandler
{
public:
    void rosterParticipantAdded(const char* jid, unsigned long length,
                                Xmpp::ROSTER_SUBSCRIPTION subscription, unsigned* groupIds,
                                unsigned long groupCount) override
    {
        EXPECT_EQ(nullptr, groupIds);
        EXPECT_EQ(0u, groupCount);
        add("added " + std::string(jid, length) + " " + std::to_string(subscription));
    }
    void rosterParticipantRemoved(const char* jid, unsigned long length) override
    {
        add("removed " + std::string(jid, length));
    }
    void rosterListComplete() override { add("complete"); }
    void xmppConnectionUp() override { add("up"); }
    void xmppConnectionDown(Xmpp::DISCONNECT_REASON reason) override
    {
        add("down " + std::to_string(reason));
    }
    std::string take()
    {
        std::string all;
        for (const std::string& e : m_events)
            all += (all.empty() ? "" : ", ") + e;
        m_events.clear();
        return all;
    }

private:
    void add(const std::string& e) { m_events.push_back(e); }
    std::vector<std::string> m_events;
};

class RosterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initialiseRuntime();
        m_connection = new TestConnection(&m_events, &m_allocator);
        ASSERT_TRUE(m_connection->isValid());
        m_connection->goReady();
        m_roster = new Xmpp::Roster(m_connection, &m_handler, true);
        m_fetch = m_connection->wire();
    }
    void TearDown() override
    {
        if (m_connection->networkConnected())
            m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        delete m_roster;
        m_connection->destroy();
    }
    // As goReady, but keeps what the connection step sends: the roster fetch.
    void reconnect()
    {
        m_connection->resetParser();
        m_connection->notifyConnecting();
        m_connection->notifyConnect();
        m_connection->receive("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
                              "xmlns='jabber:client' from='example.com' version='1.0'>");
        m_connection->wire();
        m_connection->handshakeComplete();
        m_fetch = m_connection->wire();
    }
    std::string answerFetch(const std::string& items)
    {
        m_connection->receive("<iq type='result' id='" + attributeOf(m_fetch, "id") +
                              "'><query xmlns='jabber:iq:roster'>" + items + "</query></iq>");
        return m_handler.take();
    }

    TestAllocator m_allocator;
    EventRecorder m_events;
    RosterRecorder m_handler;
    TestConnection* m_connection = nullptr;
    Xmpp::Roster* m_roster = nullptr;
    std::string m_fetch;
};

TEST_F(RosterTest, FetchReportsSubscribedAndPendingItemsThenCompletes)
{
    EXPECT_NE(std::string::npos, m_fetch.find("type=\"get\""));
    EXPECT_EQ("", attributeOf(m_fetch, "to"));
    EXPECT_NE(std::string::npos, m_fetch.find("<query xmlns='jabber:iq:roster'/>"));
    EXPECT_EQ("up", m_handler.take());

    struct Case
    {
        const char* title;
        const char* item;
        const char* expected;
    } cases[] = {
        {"to", "<item jid='to@x' subscription='to' name='T'/>", "added to@x 1"},
        {"both, with groups",
         "<item jid='both@x' subscription='both'><group>A</group><group>B</group></item>",
         "added both@x 3"},
        {"from only", "<item jid='from@x' subscription='from'/>", ""},
        {"none", "<item jid='none@x' subscription='none'/>", ""},
        {"no subscription attribute", "<item jid='bare@x'/>", ""},
        {"none, asked", "<item jid='ask@x' subscription='none' ask='subscribe'/>", "added ask@x 0"},
        {"from, asked", "<item jid='fa@x' subscription='from' ask='subscribe'/>", "added fa@x 2"},
        {"remove, asked", "<item jid='ra@x' subscription='remove' ask='subscribe'/>",
         "removed ra@x, added ra@x 0"},
        {"unknown word", "<item jid='odd@x' subscription='sideways'/>", ""},
    };
    std::string all;
    std::string expected;
    for (const Case& c : cases) {
        all += c.item;
        if (*c.expected)
            expected += (expected.empty() ? "" : ", ") + std::string(c.expected);
    }
    EXPECT_EQ(expected + ", complete", answerFetch(all));

    // Each case alone, on a fresh connection each time: every connection fetches again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        EXPECT_EQ("down 3", m_handler.take());
        reconnect();
        EXPECT_NE(std::string::npos, m_fetch.find("jabber:iq:roster"));
        EXPECT_EQ("up", m_handler.take());
        EXPECT_EQ(std::string(c.expected) + (*c.expected ? ", " : "") + "complete",
                  answerFetch(c.item));
    }
}

TEST_F(RosterTest, FetchErrorsAndEmptyResultsReportNothing)
{
    m_handler.take();
    m_connection->receive("<iq type='error' id='" + attributeOf(m_fetch, "id") +
                          "'><error type='cancel'><item-not-found "
                          "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
    EXPECT_EQ("", m_handler.take());

    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    reconnect();
    m_handler.take();
    // A result without a query (RFC 6121 section 2.6.3: roster unchanged) completes nothing.
    m_connection->receive("<iq type='result' id='" + attributeOf(m_fetch, "id") + "'/>");
    EXPECT_EQ("", m_handler.take());
}

TEST_F(RosterTest, PushesFromOwnAccountAreAppliedAndAcknowledgedOthersRefused)
{
    answerFetch("");
    struct Case
    {
        const char* title;
        const char* from; // attribute text, or "" for none
        bool accepted;
    } cases[] = {
        {"no from", "", true},
        {"own bare JID", " from='user@example.com'", true},
        {"own bare JID, other case", " from='User@Example.COM'", true},
        {"another account", " from='mallory@example.com'", false},
        {"own full JID", " from='user@example.com/desk'", false},
        {"the server", " from='example.com'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_connection->receive(std::string("<iq type='set' id='push1'") + c.from +
                              "><query xmlns='jabber:iq:roster'><item jid='new@x' "
                              "subscription='both'/><item jid='old@x' subscription='remove'/>"
                              "</query></iq>");
        std::string wire = m_connection->wire();
        EXPECT_EQ("push1", attributeOf(wire, "id"));
        if (c.accepted) {
            EXPECT_EQ("added new@x 3, removed old@x", m_handler.take());
            EXPECT_NE(std::string::npos, wire.find("type=\"result\"")) << wire;
            EXPECT_EQ("", attributeOf(wire, "to"));
            EXPECT_EQ(std::string::npos, wire.find("<query")) << "an empty result";
        } else {
            EXPECT_EQ("", m_handler.take());
            EXPECT_NE(std::string::npos, wire.find("type=\"error\"")) << wire;
            EXPECT_NE(std::string::npos, wire.find("service-unavailable")) << wire;
        }
    }
}

TEST_F(RosterTest, AddAndRemoveRequests)
{
    const char* groups[] = {"Friends", "R&D <lab>"};
    struct Case
    {
        const char* title;
        const char* jid;
        const char* name;
        const char** groups;
        unsigned count;
        const char* expected;
    } cases[] = {
        {"jid only", "a@x", "", nullptr, 0, "<item jid='a@x'/>"},
        {"null name", "a@x", nullptr, nullptr, 0, "<item jid='a@x'/>"},
        {"name escaped", "a@x", "Ann \"A\" & co", nullptr, 0,
         "<item jid='a@x' name='Ann &quot;A&quot; &amp; co'/>"},
        {"groups escaped", "b@x", "B", groups, 2,
         "<item jid='b@x' name='B'><group>Friends</group><group>R&amp;D &lt;lab&gt;</group>"
         "</item>"},
        {"quote in the resource cannot break out", "c@x/it's", "", nullptr, 0,
         "<item jid='c@x/it&apos;s'/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_TRUE(m_roster->addRosterItem(c.jid, c.name, c.groups, c.count));
        std::string wire = m_connection->wire();
        EXPECT_NE(std::string::npos, wire.find("type=\"set\""));
        EXPECT_EQ("", attributeOf(wire, "to"));
        EXPECT_NE(std::string::npos, wire.find("<query xmlns='jabber:iq:roster'>" +
                                               std::string(c.expected) + "</query>"))
            << wire;
    }
    EXPECT_TRUE(m_roster->removeRosterItem("gone@x"));
    EXPECT_NE(std::string::npos,
              m_connection->wire().find("<item jid='gone@x' subscription='remove'/>"));

    // Too long for the request buffer: nothing half-written goes out.
    std::string longName(2000, 'n');
    EXPECT_FALSE(m_roster->addRosterItem("a@x", longName.c_str(), nullptr, 0));
    EXPECT_EQ("", m_connection->wire());

    // Not live: nothing is sent.
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_FALSE(m_roster->addRosterItem("a@x", "", nullptr, 0));
    EXPECT_FALSE(m_roster->removeRosterItem("a@x"));
}

} // namespace
