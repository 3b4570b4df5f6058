// The roster list over the stanza core's in-memory connection: roster items and presence become
// contact events, the user's own resources stay apart, capabilities are learnt through
// disco#info, cached and stored only when their hash checks out, resources are chosen by the
// services they offer, and the list outlives destroy() while a disco#info answer is due.
#include "client_core/xmpp/roster_list.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_presence.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace xmpptest;
using ClientCore::Xmpp::EntityCapabilities;
using ClientCore::Xmpp::RosterListEntryInterface;

// The connection of the harness as the client the list expects.
class TestClient : public TestConnection, public Xmpp::ClientInterface
{
public:
    TestClient(Xmpp::CommonEventHandler* handler, MemoryAllocator* allocator)
        : TestConnection(handler, allocator)
    {
    }
    void setJid(const std::string&) override {}
    void setPassword(const std::string&) override {}
    void setClientType(Xmpp::CLIENT_TYPE) override {}
    void setServerAddress(const char*) override {}
    void setServerAddressAndPort(const char*, unsigned short) override {}
    unsigned long getResource(char* out, unsigned long size) const override { return 0; }
    void logon(bool, bool) override {}
    void disconnect() override {}
    bool sendMessage(const char*, unsigned long, Xmpp::CHAT_TYPE, const char*,
                     unsigned long) override
    {
        return false;
    }
    Xmpp::RosterInterface* createRoster(Xmpp::RosterEventHandler* handler) override
    {
        return new Xmpp::Roster(this, handler, networkConnected());
    }
};

// The models' side: every event as one line.
class ModelsRecorder : public ClientCore::Xmpp::RosterListEventHandler
{
public:
    void contactAdded(RosterListEntryInterface* e) override { add("added", e); }
    void contactRemoved(RosterListEntryInterface* e) override { add("removed", e); }
    void contactOnline(RosterListEntryInterface* e) override { add("online", e); }
    void contactOffline(RosterListEntryInterface* e) override { add("offline", e); }
    void contactModified(RosterListEntryInterface* e) override { add("modified", e); }
    void rosterListReceived() override { m_events.push_back("received"); }
    std::string take()
    {
        std::string all;
        for (const std::string& e : m_events)
            all += (all.empty() ? "" : ", ") + e;
        m_events.clear();
        return all;
    }

private:
    void add(const char* what, RosterListEntryInterface* entry)
    {
        m_events.push_back(std::string(what) + " " + entry->getJid() + " " +
                           std::to_string(entry->getPresence()));
    }
    std::vector<std::string> m_events;
};

// The desktop core's capabilities store, in memory.
class FakeStore : public ClientCore::Xmpp::RosterListDataStore
{
public:
    void storeEntityCapabilities(const std::string& key, const EntityCapabilities& caps) override
    {
        m_held[key] = caps;
        ++m_stores;
    }
    bool loadEntityCapabilities(const std::string& key, EntityCapabilities* caps) override
    {
        auto found = m_held.find(key);
        if (found == m_held.end())
            return false;
        *caps = found->second;
        return true;
    }
    std::map<std::string, EntityCapabilities> m_held;
    int m_stores = 0;
};

// The XEP-0115 section 5.2 example set and its hash.
const char EXODUS_NODE[] = "http://code.google.com/p/exodus";
const char EXODUS_VER[] = "QgayPKawpkPSDYmwT/WM94uAlu0=";
const char EXODUS_INFO[] = "<identity category='client' type='pc' name='Exodus 0.9.1'/>"
                           "<feature var='http://jabber.org/protocol/caps'/>"
                           "<feature var='http://jabber.org/protocol/disco#info'/>"
                           "<feature var='http://jabber.org/protocol/disco#items'/>"
                           "<feature var='http://jabber.org/protocol/muc'/>";

EntityCapabilities exodusCapabilities()
{
    EntityCapabilities caps;
    Xmpp::ServiceDiscoveryIdentity identity = {};
    std::strcpy(identity.category, "client");
    std::strcpy(identity.type, "pc");
    std::strcpy(identity.name, "Exodus 0.9.1");
    caps.identities.push_back(identity);
    for (const char* name :
         {"http://jabber.org/protocol/caps", "http://jabber.org/protocol/disco#info",
          "http://jabber.org/protocol/disco#items", "http://jabber.org/protocol/muc"}) {
        Xmpp::ServiceDiscoveryFeature feature = {};
        std::strcpy(feature.name, name);
        caps.features.push_back(feature);
    }
    return caps;
}

class RosterListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initialiseRuntime();
        m_client = new TestClient(&m_events, &m_allocator);
        ASSERT_TRUE(m_client->isValid());
        m_muc = m_client->addServiceDiscoveryFeature("http://jabber.org/protocol/muc", true);
        m_video = m_client->addServiceDiscoveryFeature("urn:example:video", true);
        ASSERT_NE(0u, m_muc);
        ASSERT_NE(0u, m_video);
        EntityCapabilities exodus = exodusCapabilities();
        m_exodus =
            m_client->getServiceDiscoveryMask(exodus.features.data(), exodus.features.size());
        ASSERT_EQ(m_muc, m_exodus & m_muc);
        m_list = static_cast<ClientCore::Xmpp::RosterList*>(
            ClientCore::Xmpp::createRosterList(&m_models, m_client, &m_store));
        connect();
    }
    void TearDown() override
    {
        // The roster goes after the connection has ended (an outstanding fetch refers to it).
        if (m_client->networkConnected())
            m_client->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        if (m_list)
            m_list->destroy();
        m_client->destroy();
    }
    // As the harness's goReady, but keeps what the session start sends: the roster fetch.
    void connect()
    {
        m_client->resetParser();
        m_client->notifyConnecting();
        m_client->notifyConnect();
        m_client->receive("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
                          "xmlns='jabber:client' from='example.com' version='1.0'>");
        m_client->wire();
        m_client->handshakeComplete();
    }
    // Answers the roster fetch with the given items (bob and carol by default).
    void answerFetch(const std::string& items = "<item jid='bob@example.com' subscription='both'/>"
                                                "<item jid='carol@example.com' "
                                                "subscription='to'/>")
    {
        std::string fetch = m_client->wire();
        m_client->receive("<iq type='result' id='" + attributeOf(fetch, "id") +
                          "'><query xmlns='jabber:iq:roster'>" + items + "</query></iq>");
    }
    void presence(const char* bare, const char* resource, Xmpp::PRESENCE_STATE state,
                  signed char priority = 0, const char* node = "", const char* ver = "")
    {
        Xmpp::PresenceData data{state, priority, "status"};
        Xmpp::CapsData caps{true, node, ver};
        m_list->presenceReceived(bare, std::strlen(bare), resource,
                                 resource ? std::strlen(resource) : 0, &data, &caps);
    }
    // Answers the next disco#info request with the given query content; returns the request.
    std::string answerInfo(const std::string& content, bool error = false)
    {
        std::string request = m_client->wire();
        std::string node = attributeOf(request, "node");
        std::string answer = "<iq type='" + std::string(error ? "error" : "result") + "' id='" +
                             attributeOf(request, "id") + "' from='" + attributeOf(request, "to") +
                             "'>";
        if (error)
            answer += "<error type='cancel'><item-not-found "
                      "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>";
        else
            answer += "<query xmlns='http://jabber.org/protocol/disco#info'" +
                      (node.empty() ? std::string() : " node='" + node + "'") + ">" + content +
                      "</query>";
        m_client->receive(answer + "</iq>");
        return request;
    }
    std::string find(const char* jid, uint64_t mask)
    {
        char out[322];
        if (!m_list->findResource(out, sizeof(out), jid, std::strlen(jid), mask))
            return "none";
        return out;
    }

    TestAllocator m_allocator;
    EventRecorder m_events;
    ModelsRecorder m_models;
    FakeStore m_store;
    TestClient* m_client = nullptr;
    ClientCore::Xmpp::RosterList* m_list = nullptr;
    uint64_t m_muc = 0;
    uint64_t m_video = 0;
    uint64_t m_exodus = 0; // the local bits of the Exodus feature set
};

TEST_F(RosterListTest, RosterItemsAndPresenceBecomeContactEvents)
{
    answerFetch();
    EXPECT_EQ("added bob@example.com 0, added carol@example.com 0, received", m_models.take());

    // Each step: a presence, and the events the models hear (presence state after the step).
    struct Step
    {
        const char* bare;
        const char* resource;
        Xmpp::PRESENCE_STATE state;
        const char* expected;
    } steps[] = {
        {"bob@example.com", "phone", Xmpp::PRESENCE_STATE_AWAY,
         "online bob@example.com 2, modified bob@example.com 2"},
        {"bob@example.com", "desk", Xmpp::PRESENCE_STATE_AVAILABLE, "modified bob@example.com 4"},
        {"bob@example.com", "desk", Xmpp::PRESENCE_STATE_NONE, "modified bob@example.com 2"},
        {"bob@example.com", "phone", Xmpp::PRESENCE_STATE_NONE,
         "offline bob@example.com 0, modified bob@example.com 0"},
        {"bob@example.com", "phone", Xmpp::PRESENCE_STATE_NONE, "modified bob@example.com 0"},
        {"carol@example.com", "a", Xmpp::PRESENCE_STATE_DND,
         "online carol@example.com 3, modified carol@example.com 3"},
        // A presence without resource takes every resource away.
        {"carol@example.com", nullptr, Xmpp::PRESENCE_STATE_NONE,
         "offline carol@example.com 0, modified carol@example.com 0"},
        // Not in the roster: ignored.
        {"mallory@example.com", "x", Xmpp::PRESENCE_STATE_AVAILABLE, ""},
        // The user's own other resource (the JID compared ignoring case): no event.
        {"User@Example.com", "tablet", Xmpp::PRESENCE_STATE_AVAILABLE, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.bare) + "/" + (s.resource ? s.resource : "") + " " +
                     std::to_string(s.state));
        presence(s.bare, s.resource, s.state);
        m_client->wire(); // disco#info requests are looked at elsewhere
        EXPECT_EQ(s.expected, m_models.take());
    }
    EXPECT_TRUE(m_list->findOurResource("tablet", 6));
    EXPECT_FALSE(m_list->findOurResource("phone", 5));
    EXPECT_EQ(0u, m_list->getServiceMask("mallory@example.com", 19));

    // A roster push removing bob reports him removed.
    m_client->receive("<iq type='set' id='p1'><query xmlns='jabber:iq:roster'>"
                      "<item jid='bob@example.com' subscription='remove'/></query></iq>");
    EXPECT_EQ("removed bob@example.com 0", m_models.take());
}

TEST_F(RosterListTest, ConnectionLossKeepsEntriesAndLogoffRemovesThem)
{
    answerFetch();
    presence("bob@example.com", "phone", Xmpp::PRESENCE_STATE_AVAILABLE);
    m_client->wire();
    m_models.take();

    m_client->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ("", m_models.take());
    EXPECT_EQ("bob@example.com/phone", find("bob@example.com", 0));

    // The next connection's fetch reports the held entries again, their presence intact.
    connect();
    answerFetch();
    EXPECT_EQ("added bob@example.com 4, added carol@example.com 0, received", m_models.take());

    m_client->notifyDisconnect(Xmpp::DISCONNECT_REASON_NONE);
    EXPECT_EQ("removed bob@example.com 4, removed carol@example.com 0", m_models.take());
    EXPECT_EQ("none", find("bob@example.com", 0));
}

TEST_F(RosterListTest, VerifiedCapabilitiesAreLearntOnceAndStored)
{
    answerFetch();
    presence("bob@example.com", "phone", Xmpp::PRESENCE_STATE_AVAILABLE, 0, EXODUS_NODE,
             EXODUS_VER);
    m_models.take();
    std::string request = answerInfo(EXODUS_INFO);
    EXPECT_EQ("bob@example.com/phone", attributeOf(request, "to"));
    EXPECT_EQ(std::string(EXODUS_NODE) + "#" + EXODUS_VER, attributeOf(request, "node"));
    EXPECT_EQ("modified bob@example.com 4", m_models.take());
    EXPECT_EQ(m_exodus, m_list->getServiceMask("bob@example.com/phone", 21));
    ASSERT_EQ(1, m_store.m_stores);
    EXPECT_EQ(1u, m_store.m_held.count(std::string(EXODUS_NODE) + "#" + EXODUS_VER));

    // Another resource with the same key: known at once, nothing asked, nothing stored again.
    presence("bob@example.com", "desk", Xmpp::PRESENCE_STATE_AVAILABLE, 0, EXODUS_NODE, EXODUS_VER);
    EXPECT_EQ("", m_client->wire());
    EXPECT_EQ(m_exodus, m_list->getServiceMask("bob@example.com/desk", 20));
    EXPECT_EQ(1, m_store.m_stores);
    // The user's own resources learn their services too.
    presence("user@example.com", "tablet", Xmpp::PRESENCE_STATE_AVAILABLE, 0, EXODUS_NODE,
             EXODUS_VER);
    EXPECT_EQ("", m_client->wire());
    struct Services : ClientCore::Xmpp::RosterListEntryEnumerator
    {
        void resource(ClientCore::Xmpp::RosterListResourceInterface* r) override
        {
            seen += r->getResourceId() + "=" + std::to_string(r->getServices()) + ";";
        }
        std::string seen;
    } own;
    m_list->enumerateOurResources(&own);
    EXPECT_EQ("tablet=" + std::to_string(m_exodus) + ";", own.seen);
}

TEST_F(RosterListTest, CapabilitiesThatDoNotMatchTheirHashAreNeitherCachedNorStored)
{
    answerFetch();
    // An answer claiming the Exodus key but listing other features: bob's own resource gets
    // what it says it offers, but the key is not learnt from it.
    presence("bob@example.com", "phone", Xmpp::PRESENCE_STATE_AVAILABLE, 0, EXODUS_NODE,
             EXODUS_VER);
    answerInfo("<identity category='client' type='pc' name='Exodus 0.9.1'/>"
               "<feature var='http://jabber.org/protocol/muc'/>");
    EXPECT_EQ(m_muc, m_list->getServiceMask("bob@example.com/phone", 21));
    EXPECT_EQ(0, m_store.m_stores);

    // So carol announcing the same key is asked herself.
    presence("carol@example.com", "a", Xmpp::PRESENCE_STATE_AVAILABLE, 0, EXODUS_NODE, EXODUS_VER);
    EXPECT_EQ("carol@example.com/a", attributeOf(answerInfo(EXODUS_INFO), "to"));
    EXPECT_EQ(m_exodus, m_list->getServiceMask("carol@example.com/a", 19));
    EXPECT_EQ(1, m_store.m_stores);

    // A tampered store entry is not believed either; a sound one saves the request.
    EntityCapabilities forged = exodusCapabilities();
    forged.features.pop_back();
    m_store.m_held["n#" + std::string(EXODUS_VER)] = forged;
    m_store.m_held["m#" + std::string(EXODUS_VER)] = exodusCapabilities();
    presence("bob@example.com", "desk", Xmpp::PRESENCE_STATE_AVAILABLE, 0, "n", EXODUS_VER);
    EXPECT_EQ("n#" + std::string(EXODUS_VER), attributeOf(answerInfo(""), "node"));
    presence("bob@example.com", "lap", Xmpp::PRESENCE_STATE_AVAILABLE, 0, "m", EXODUS_VER);
    EXPECT_EQ("", m_client->wire());
    EXPECT_EQ(m_exodus, m_list->getServiceMask("bob@example.com/lap", 19));

    // Without capabilities the resource itself is asked, with no node; an error leaves it
    // without services.
    presence("carol@example.com", "b", Xmpp::PRESENCE_STATE_AVAILABLE);
    std::string request = answerInfo("", true);
    EXPECT_EQ("carol@example.com/b", attributeOf(request, "to"));
    EXPECT_EQ("", attributeOf(request, "node"));
    EXPECT_EQ(0u, m_list->getServiceMask("carol@example.com/b", 19));
}

TEST_F(RosterListTest, FindResourcePicksByServicesStateAndPriority)
{
    answerFetch();
    m_store.m_held[std::string(EXODUS_NODE) + "#" + EXODUS_VER] = exodusCapabilities();
    auto up = [&](const char* resource, Xmpp::PRESENCE_STATE state, signed char priority,
                  bool caps) {
        presence("bob@example.com", resource, state, priority, caps ? EXODUS_NODE : "",
                 caps ? EXODUS_VER : "");
        m_client->wire();
    };
    up("a", Xmpp::PRESENCE_STATE_AWAY, 9, true);
    up("b", Xmpp::PRESENCE_STATE_AVAILABLE, 1, true);
    up("c", Xmpp::PRESENCE_STATE_AVAILABLE, 5, true);
    up("d", Xmpp::PRESENCE_STATE_CHAT, 9, false); // best presence, no services known

    struct Case
    {
        const char* jid;
        uint64_t mask;
        const char* expected;
    } cases[] = {
        {"bob@example.com", m_muc, "bob@example.com/c"},   // state, then priority
        {"bob@example.com", 0, "bob@example.com/d"},       // any resource
        {"bob@example.com/a", m_muc, "bob@example.com/a"}, // named resource offers it
        {"bob@example.com/d", m_muc, "none"},              // named resource does not
        {"bob@example.com/zz", 0, "none"},                 // no such resource
        {"bob@example.com", m_muc | m_video, "none"},      // nobody offers all bits
        {"carol@example.com", 0, "none"},                  // no resources
        {"nobody@example.com", 0, "none"},                 // not in the roster
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jid);
        EXPECT_EQ(c.expected, find(c.jid, c.mask));
    }
    EXPECT_EQ(m_exodus, m_list->getServiceMask("bob@example.com", 15));
    // A buffer too small for the answer gives no answer rather than a cut JID.
    char small[10];
    EXPECT_FALSE(m_list->findResource(small, sizeof(small), "bob@example.com", 15, 0));
}

TEST_F(RosterListTest, AddUserAsksForSubscriptionAndDestroyWaitsForDiscoAnswers)
{
    answerFetch();
    m_client->wire();
    m_list->addUser("dave@example.com", "Dave");
    std::string sent = m_client->wire();
    EXPECT_NE(std::string::npos, sent.find("jid='dave@example.com'"));
    EXPECT_NE(std::string::npos, sent.find("type=\"subscribe\""));
    m_client->receive("<iq type='result' id='" + attributeOf(sent, "id") + "'/>");
    m_models.take();

    // Two requests in flight; destroy defers, answers afterwards reach nobody.
    presence("bob@example.com", "x", Xmpp::PRESENCE_STATE_AVAILABLE, 0, EXODUS_NODE, EXODUS_VER);
    presence("carol@example.com", "y", Xmpp::PRESENCE_STATE_AVAILABLE);
    std::string requests = m_client->wire();
    m_models.take();
    m_list->destroy();
    m_list = nullptr;
    m_client->receive("<iq type='result' id='" + attributeOf(requests, "id") +
                      "' from='bob@example.com/x'><query "
                      "xmlns='http://jabber.org/protocol/disco#info' node='" +
                      std::string(EXODUS_NODE) + "#" + EXODUS_VER + "'>" + EXODUS_INFO +
                      "</query></iq>");
    EXPECT_EQ("", m_models.take());
    EXPECT_EQ(0, m_store.m_stores);
    // The second answer comes as the connection ends; the list then goes (ASan sees a leak or
    // a use after free otherwise).
}

} // namespace
