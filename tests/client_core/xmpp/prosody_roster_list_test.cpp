// test-labels: network threads
// The roster list against a real server: a contact added through the list accepts, signs in
// from another client, and the list shows him online with the services his client announces
// (learnt through disco#info, verified and stored); the user's own second client shows up
// among the user's own resources only; the contact's second client gets the services learnt
// once; his presence changes and his going offline reach the list.
#include "client_core/xmpp/client_factory.h"
#include "client_core/xmpp/roster_list_interface.h"
#include "protocols/xmpp/service_discovery.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_presence.h"
#include "tests/protocols/xmpp/event_log.h"
#include "tests/protocols/xmpp/prosody_server.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xmpptest;
using ClientCore::Xmpp::EntityCapabilities;
using ClientCore::Xmpp::RosterListEntryInterface;

class LockedStore : public ClientCore::Xmpp::RosterListDataStore
{
public:
    void storeEntityCapabilities(const std::string& key, const EntityCapabilities& caps) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held[key] = caps;
    }
    bool loadEntityCapabilities(const std::string& key, EntityCapabilities* caps) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_held.find(key);
        if (found == m_held.end())
            return false;
        *caps = found->second;
        return true;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held.size();
    }
    std::map<std::string, EntityCapabilities> held()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, EntityCapabilities> m_held;
};

// One signed-in program: the client core's client, and for the user under test the roster list
// with the models' side of it (presence handed on to the list, list events logged).
class Program : public Xmpp::CommonEventHandler,
                public Xmpp::PresenceEventHandler,
                public ClientCore::Xmpp::RosterListEventHandler
{
public:
    Program(const std::string& jid, unsigned short port, LockedStore* store)
    {
        m_client = ClientCore::Xmpp::createClient(this);
        m_client->setJid(jid);
        m_client->setPassword("pw");
        m_client->setServerAddressAndPort("127.0.0.1", port);
        m_client->setClientType(Xmpp::CLIENT_TYPE_PC);
        m_client->enablePresence(this);
        if (store)
            m_list = ClientCore::Xmpp::createRosterList(this, m_client, store);
    }
    ~Program()
    {
        m_client->disconnect();
        m_log.waitForPrefix("disconnected");
        if (m_list)
            m_list->destroy();
        m_client->destroy();
    }
    bool logon()
    {
        m_client->logon(false, false);
        if (!m_log.waitForPrefix("connected"))
            return false;
        m_client->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, "here");
        return true;
    }
    std::string resource()
    {
        char out[64];
        unsigned long length = m_client->getResource(out, sizeof(out));
        return std::string(out, length);
    }

    void connected() override { m_log.add("connected"); }
    void disconnected(Xmpp::DISCONNECT_REASON) override { m_log.add("disconnected"); }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}

    void subscriptionRequest(const char* from, unsigned long fromLength, const char* id,
                             unsigned long idLength) override
    {
        // Everybody is welcome here.
        m_client->sendPresenceSubscriptionResponse(from, fromLength, id, idLength, true);
    }
    void presenceReceived(const char* jid, unsigned long jidLength, const char* resource,
                          unsigned long resourceLength, const Xmpp::PresenceData* presence,
                          const Xmpp::CapsData* caps) override
    {
        if (m_list)
            m_list->presenceReceived(jid, jidLength, resource, resourceLength, presence, caps);
    }

    void contactAdded(RosterListEntryInterface* e) override { add("added", e); }
    void contactRemoved(RosterListEntryInterface* e) override { add("removed", e); }
    void contactOnline(RosterListEntryInterface* e) override { add("online", e); }
    void contactOffline(RosterListEntryInterface* e) override { add("offline", e); }
    void contactModified(RosterListEntryInterface* e) override { add("modified", e); }
    void rosterListReceived() override { m_log.add("received"); }

    Xmpp::ClientInterface* m_client = nullptr;
    ClientCore::Xmpp::RosterListInterface* m_list = nullptr;
    EventLog m_log;

private:
    void add(const char* what, RosterListEntryInterface* entry)
    {
        m_log.add(std::string(what) + " " + entry->getJid() + " " +
                  std::to_string(entry->getPresence()) + " " +
                  std::to_string(entry->getClientType()) +
                  (entry->getServices() ? " services" : ""));
    }
};

TEST(ProsodyRosterList, ContactSignedInFromAnotherClientShowsPresenceAndCapabilities)
{
    initialiseRuntime();
    ProsodyServer server;
    if (!server.start({"alice", "bob"})) {
        if (server.error() == "prosody not installed")
            GTEST_SKIP() << server.error();
        FAIL() << server.error();
    }
    LockedStore store;
    Program alice("alice@localhost", server.port(), &store);
    ASSERT_TRUE(alice.logon());
    ASSERT_TRUE(alice.m_log.waitForPrefix("received"));

    Program bob("bob@localhost", server.port(), nullptr);
    ASSERT_TRUE(bob.logon());

    // Alice adds bob; he accepts, and his presence with capabilities reaches her list.
    alice.m_list->addUser("bob@localhost", "Bob");
    EXPECT_TRUE(alice.m_log.waitForPrefix("added bob@localhost"));
    EXPECT_TRUE(alice.m_log.waitForPrefix("online bob@localhost 4"));
    EXPECT_TRUE(alice.m_log.waitForPrefix("modified bob@localhost 4 4 services"));
    EXPECT_EQ(1u, store.size());

    char out[322];
    ASSERT_TRUE(alice.m_list->findResource(out, sizeof(out), "bob@localhost", 13, 0));
    EXPECT_EQ("bob@localhost/" + bob.resource(), out);
    EXPECT_NE(0u, alice.m_list->getServiceMask("bob@localhost", 13));

    // Alice's second client: one of her own resources, not a contact.
    Program phone("alice@localhost", server.port(), nullptr);
    ASSERT_TRUE(phone.logon());
    std::string own = phone.resource();
    bool seen = false;
    for (int i = 0; i < 250 && !seen; ++i) {
        seen = alice.m_list->findOurResource(own.data(), own.size());
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(seen);

    // The stored set is the one verified: the key's ver is the XEP-0115 sha-1 hash of exactly
    // the identities and features stored, and they are those of bob's client.
    for (const auto& kept : store.held()) {
        SCOPED_TRACE(kept.first);
        const size_t hash = kept.first.rfind('#');
        ASSERT_NE(std::string::npos, hash);
        const std::string ver = kept.first.substr(hash + 1);
        const EntityCapabilities& caps = kept.second;
        EXPECT_TRUE(Xmpp::verifyEntityCapabilities(
            ver.data(), ver.size(), Xmpp::ENTITY_CAPABILITIES_HASH_SHA1, caps.identities.data(),
            caps.identities.size(), caps.features.data(), caps.features.size()));
        bool discoInfo = false;
        for (const Xmpp::ServiceDiscoveryFeature& feature : caps.features)
            discoInfo =
                discoInfo || std::string(feature.name) == "http://jabber.org/protocol/disco#info";
        EXPECT_TRUE(discoInfo);
        ASSERT_FALSE(caps.identities.empty());
        EXPECT_EQ(std::string("client"), caps.identities[0].category);
    }

    // Bob's second client announces the same capabilities: its services come from what was
    // learnt (no second set stored), so it is found by its full JID with bob's services.
    const uint64_t services = alice.m_list->getServiceMask("bob@localhost", 13);
    {
        Program bobPhone("bob@localhost", server.port(), nullptr);
        ASSERT_TRUE(bobPhone.logon());
        const std::string full = "bob@localhost/" + bobPhone.resource();
        bool found = false;
        for (int i = 0; i < 250 && !found; ++i) {
            found =
                alice.m_list->findResource(out, sizeof(out), full.data(), full.size(), services);
            if (!found)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(found);
        EXPECT_EQ(full, out);
        EXPECT_EQ(1u, store.size());
    }

    // Presence changes reach the list; bob's last client leaving makes him offline.
    bob.m_client->setPresence(Xmpp::PRESENCE_STATE_AWAY, "away");
    EXPECT_TRUE(alice.m_log.waitForPrefix("modified bob@localhost 2"));
    bob.m_client->disconnect();
    EXPECT_TRUE(bob.m_log.waitForPrefix("disconnected"));
    EXPECT_TRUE(alice.m_log.waitForPrefix("offline bob@localhost 0"));
}

} // namespace
