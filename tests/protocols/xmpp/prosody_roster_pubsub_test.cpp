// test-labels: network threads
// The roster, presence, messages and publish-subscribe against a real prosody on loopback: the
// roster fetch and a push caused by a second resource of the same account; presence announced
// to a subscribed contact and a chat message with markup characters read back intact by a
// second account; a whitelisted personal node that one account publishes to and another reads
// (past items, live items, retraction, purge); and a create of an existing node that ends in
// configure.
//
// The client tests are built once the XMPP client (protocols/xmpp/xmpp_client.h) is part of the
// tree; until then the server test alone runs.
#include "prosody_server.h"

#include <gtest/gtest.h>

#if __has_include("protocols/xmpp/xmpp_client.h")
#define ZV_XMPP_CLIENT_READY
#include "common/memory_allocator/memory_allocator.h"
#include "event_log.h"
#include "protocols/xmpp/pubsub.h"
#include "protocols/xmpp/roster.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_presence.h"
#include "xmpp_test_harness.h"

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#endif

namespace {

using namespace xmpptest;

TEST(ProsodyServer, ComesUpWithPersonalEventingAndAPubsubComponent)
{
    ProsodyServer server;
    if (!server.start({"alice", "bob"})) {
        if (server.error() == "prosody not installed")
            GTEST_SKIP() << server.error();
        FAIL() << server.error();
    }
    EXPECT_TRUE(server.waitForLog("Activated host: pubsub.localhost")) << server.log();
}

#ifdef ZV_XMPP_CLIENT_READY

class Session : public Xmpp::CommonEventHandler,
                public Xmpp::RosterEventHandler,
                public Xmpp::PresenceEventHandler,
                public Xmpp::MessageEventHandler
{
public:
    Session(const std::string& jid, unsigned short port, MemoryAllocator* allocator)
    {
        m_client = Xmpp::createClient(this, allocator, 3000);
        m_client->setJid(jid);
        m_client->setPassword("pw");
        m_client->setServerAddressAndPort("127.0.0.1", port);
    }
    ~Session()
    {
        m_client->disconnect();
        m_log.waitFor("disconnected");
        delete m_roster;
        m_client->destroy();
    }
    bool logon()
    {
        m_client->logon(false, false);
        return m_log.waitFor("connected");
    }
    // The server handles one session's stanzas in order: once a ping sent now is answered,
    // everything this session sent before has been handled.
    bool roundTrip()
    {
        RecordingHandler answer;
        char id[Xmpp::CommonInterface::IQ_ID_LENGTH + 1];
        Xmpp::CommonInterface::generateId(id, Xmpp::CommonInterface::IQ_ID_LENGTH);
        static const char kPing[] = "<ping xmlns='urn:xmpp:ping'/>";
        if (!m_client->sendIq("localhost", 9, id, Xmpp::CommonInterface::IQ_ID_LENGTH,
                              Xmpp::IQ_TYPE_GET, kPing, sizeof(kPing) - 1, &answer, nullptr))
            return false;
        for (int i = 0; i < 100 && answer.m_gotResponse == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return answer.m_gotResponse == 1;
    }

    void connected() override { m_log.add("connected"); }
    void disconnected(Xmpp::DISCONNECT_REASON) override { m_log.add("disconnected"); }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override
    {
        m_log.add("badCertificate");
    }

    void rosterParticipantAdded(const char* jid, unsigned long length,
                                Xmpp::ROSTER_SUBSCRIPTION subscription, unsigned*,
                                unsigned long) override
    {
        m_log.add("added " + std::string(jid, length) + " " + std::to_string(subscription));
    }
    void rosterParticipantRemoved(const char* jid, unsigned long length) override
    {
        m_log.add("removed " + std::string(jid, length));
    }
    void rosterListComplete() override { m_log.add("rosterComplete"); }
    void xmppConnectionUp() override { m_log.add("rosterUp"); }
    void xmppConnectionDown(Xmpp::DISCONNECT_REASON) override { m_log.add("rosterDown"); }

    void subscriptionRequest(const char* from, unsigned long fromLength, const char*,
                             unsigned long) override
    {
        m_log.add("subscribe " + std::string(from, fromLength));
    }
    void presenceReceived(const char* jid, unsigned long jidLength, const char*, unsigned long,
                          const Xmpp::PresenceData* presence, const Xmpp::CapsData* caps) override
    {
        m_log.add("presence " + std::string(jid, jidLength) + " " +
                  std::to_string(presence->state) + " " + presence->status +
                  (caps->hashIsSha1 && caps->ver[0] ? " caps" : ""));
    }
    void messageReceived(const char* from, unsigned long fromLength, const char*, unsigned long,
                         const char*, unsigned long, Xmpp::CHAT_TYPE type, char* body,
                         unsigned long bodyLength, char* subject, unsigned long, const char*,
                         unsigned long, long) override
    {
        std::string sender(from, fromLength);
        m_log.add("message " + sender.substr(0, sender.find('/')) + " " + std::to_string(type) +
                  " " + std::string(body, bodyLength));
        std::free(body);
        std::free(subject);
    }
    void chatStateReceived(const char*, unsigned long, Xmpp::CHAT_STATE) override {}

    Xmpp::ClientInterface* m_client = nullptr;
    Xmpp::RosterInterface* m_roster = nullptr;
    EventLog m_log;
};

class ItemLog : public Xmpp::PubSubReceiverHandler
{
public:
    void elementStart(const char*, unsigned long, const char* name, unsigned long length,
                      const ElementAttribute*, unsigned int) override
    {
        m_content += "<" + std::string(name, length) + ">";
    }
    void bodyData(const char* text, unsigned long length) override
    {
        m_content.append(text, length);
    }
    void payloadComplete() override { m_log.add("item " + m_id + " " + m_content); }
    void payloadAborted() override { m_log.add("aborted " + m_id); }
    void itemReceived(Xmpp::PubSubReceiverRegistrationInterface*, const char* from,
                      unsigned long fromLength, const char* id, unsigned long idLength) override
    {
        m_id = id ? std::string(id, idLength) : "NULL";
        m_content.clear();
        m_log.add("from " + std::string(from, fromLength));
    }
    void itemRequestComplete() override { m_log.add("pastItemsDone"); }
    void retractReceived(Xmpp::PubSubReceiverRegistrationInterface*, const char* id,
                         unsigned long length) override
    {
        m_log.add("retract " + std::string(id, length));
    }
    void purgeReceived(Xmpp::PubSubReceiverRegistrationInterface*) override { m_log.add("purge"); }

    EventLog m_log;

private:
    std::string m_id;
    std::string m_content;
};

// One server for every client test of this program (the tests use different nodes and leave
// nothing the others look at).
class ProsodyClients : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        initialiseRuntime();
        s_server = new ProsodyServer;
        s_started = s_server->start({"alice", "bob"});
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_started) {
            if (s_server->error() == "prosody not installed")
                GTEST_SKIP() << s_server->error();
            FAIL() << s_server->error();
        }
        m_port = s_server->port();
    }
    static ProsodyServer* s_server;
    static bool s_started;
    unsigned short m_port = 0;
    TestAllocator m_allocator;
};

ProsodyServer* ProsodyClients::s_server = nullptr;
bool ProsodyClients::s_started = false;

TEST_F(ProsodyClients, RosterFetchAndPushFromASecondResource)
{
    Session desk("alice@localhost", m_port, &m_allocator);
    ASSERT_TRUE(desk.logon());
    desk.m_roster = desk.m_client->createRoster(&desk);
    EXPECT_TRUE(desk.m_log.waitFor("rosterUp"));
    EXPECT_TRUE(desk.m_log.waitFor("rosterComplete"));

    Session phone("alice@localhost", m_port, &m_allocator);
    ASSERT_TRUE(phone.logon());
    phone.m_roster = phone.m_client->createRoster(&phone);
    ASSERT_TRUE(phone.m_log.waitFor("rosterComplete"));

    // An item without subscription is pushed but not reported; its removal is.
    ASSERT_TRUE(phone.m_roster->addRosterItem("carol@localhost", "Carol", nullptr, 0));
    ASSERT_TRUE(phone.m_roster->removeRosterItem("carol@localhost"));
    EXPECT_TRUE(desk.m_log.waitFor("removed carol@localhost"));
    EXPECT_FALSE(desk.m_log.has("added carol@localhost 0"));
}

TEST_F(ProsodyClients, PresenceAndAChatMessageReachASecondAccount)
{
    Session alice("alice@localhost", m_port, &m_allocator);
    Session bob("bob@localhost", m_port, &m_allocator);
    for (Session* s : {&alice, &bob}) {
        s->m_client->setClientType(Xmpp::CLIENT_TYPE_PC);
        s->m_client->enablePresence(s);
        s->m_client->enableMessaging(s);
        ASSERT_TRUE(s->logon());
        s->m_client->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, nullptr);
    }

    // Bob asks to see alice's presence; she agrees; her announced presence then reaches him,
    // status text (with markup characters) and entity capabilities included.
    ASSERT_TRUE(bob.m_client->sendPresenceSubscriptionRequest("alice@localhost", 15, "s1", 2));
    ASSERT_TRUE(alice.m_log.waitFor("subscribe bob@localhost"));
    ASSERT_TRUE(
        alice.m_client->sendPresenceSubscriptionResponse("bob@localhost", 13, "s1", 2, true));
    alice.m_client->setPresence(Xmpp::PRESENCE_STATE_DND, "in a <call> & busy");
    EXPECT_TRUE(bob.m_log.waitFor("presence alice@localhost 3 in a <call> & busy caps"));

    const std::string body = "if (a < b && c > d) { return \"&amp;\"; }";
    ASSERT_TRUE(alice.m_client->sendMessage("bob@localhost", 13, Xmpp::CHAT_TYPE_CHAT, body.data(),
                                            body.size()));
    EXPECT_TRUE(bob.m_log.waitFor("message alice@localhost 1 " + body));
}

TEST_F(ProsodyClients, WhitelistedPersonalNodeReachesAnotherAccount)
{
    Session alice("alice@localhost", m_port, &m_allocator);
    Session bob("bob@localhost", m_port, &m_allocator);
    ASSERT_TRUE(alice.logon());
    ASSERT_TRUE(bob.logon());

    const char* node = "urn:test:status";
    Xmpp::PubSubConfiguration config = {
        Xmpp::PUBSUB_ACCESS_MODEL_WHITELIST,         10,    false, false,
        Xmpp::PUBSUB_SEND_LAST_PUBLISHED_ITEM_NEVER, false, true};
    Xmpp::PubSubSenderInterface* sender =
        alice.m_client->createPepSender(node, &config, true, false, nullptr);
    sender->addWhiteListMember("bob@localhost", false, true);
    ASSERT_TRUE(sender->publish("<s xmlns='urn:test'>one</s>", 0, "1"));
    ASSERT_TRUE(sender->publish("<s xmlns='urn:test'>two</s>", 0, "2"));
    // Bob may ask only once the node, its whitelist and its items are in place.
    ASSERT_TRUE(alice.roundTrip());

    // Bob asks alice's account for the node: past items, then live ones.
    ItemLog items;
    Xmpp::PubSubReceiverRegistrationInterface* registration = bob.m_client->addPubSubReceiveImpl(
        &items, node, "alice@localhost", 0xFFFFFFFF, __FILE__, __LINE__);
    ASSERT_NE(nullptr, registration);
    EXPECT_TRUE(items.m_log.waitFor("item 1 <s>one"));
    EXPECT_TRUE(items.m_log.waitFor("item 2 <s>two"));
    EXPECT_TRUE(items.m_log.waitFor("pastItemsDone"));
    EXPECT_TRUE(items.m_log.has("from alice@localhost"));

    ASSERT_TRUE(sender->publish("<s xmlns='urn:test'>three</s>", 0, "3"));
    EXPECT_TRUE(items.m_log.waitFor("item 3 <s>three"));
    ASSERT_TRUE(sender->deleteItem("1", true));
    EXPECT_TRUE(items.m_log.waitFor("retract 1"));
    ASSERT_TRUE(sender->purge());
    EXPECT_TRUE(items.m_log.waitFor("purge"));

    // Creating the node again finds it there and configures it instead.
    NoteLogger wireLog;
    alice.m_client->setNetworkLogger(&wireLog);
    config.maxItems = 5;
    Xmpp::PubSubSenderInterface* again =
        alice.m_client->createPepSender(node, &config, true, false, nullptr);
    bool configured = false;
    for (int i = 0; i < 50 && !configured; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(wireLog.m_mutex);
        for (const std::string& sent : wireLog.m_tx)
            configured =
                configured || sent.find("<configure node='urn:test:status'>") != std::string::npos;
    }
    EXPECT_TRUE(configured);
    alice.m_client->setNetworkLogger(nullptr);

    bob.m_client->removePubSubReceive(registration, true);
    again->destroy();
    sender->deleteAndDestroy();
}

#endif // ZV_XMPP_CLIENT_READY

} // namespace
