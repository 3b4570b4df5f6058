// test-labels: network
// The XMPP client against ejabberd, a second real server (one instance for the whole program,
// shared by the cases): sign-in with STARTTLS and zlib compression offered after sign-in, a
// thousand pings sent in pieces one after another and a thousand at once in both directions
// between two accounts, the server's capabilities query answered with its whole id, our own
// requests with ids up to 1023 characters answered and longer ones refused at once, a personal
// eventing item seen by a second account and a roster push, all without a drop; then the
// server's shutdown, reported as such with this side's closing tag sent. Stream errors that a
// scripted peer sends over a real socket (tools/xmpp_compression_peer.py) end the same way.
#include "compression_peer.h"
#include "ejabberd_server.h"
#include "event_log.h"
#include "fake_desktop_core.h"
#include "xmpp_test_harness.h"

#include "common/zv_ssl/ssl.h"
#include "protocols/xmpp/pubsub.h"
#include "protocols/xmpp/roster.h"
#include "protocols/xmpp/xmpp_client.h"

#include <openssl/x509_vfy.h>

#include <algorithm>
#include <condition_variable>
#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

namespace {

using namespace xmpptest;

// The wire log of one connection: notes, the text sent and received, and how many bytes the
// sent text took on the wire.
class CountingWire : public NoteLogger
{
public:
    void dataRx(const char* data, unsigned long length, unsigned long) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rx.append(data, length);
    }
    void dataTx(const char* data, unsigned long length, unsigned long wireLength) override
    {
        NoteLogger::dataTx(data, length, wireLength);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_compressing) {
            m_compressedText += length;
            m_compressedWire += wireLength;
        } else {
            m_compressing = std::string(data, length).find("<compress ") != std::string::npos;
        }
    }
    std::string notes() { return joined(m_notes, "\n"); }
    std::string tx() { return joined(m_tx, ""); }
    std::string rx()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rx;
    }
    // Text and wire bytes sent since compression was asked for.
    std::pair<unsigned long, unsigned long> compressed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return {m_compressedText, m_compressedWire};
    }

private:
    std::string joined(const std::vector<std::string>& parts, const char* separator)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string all;
        for (const std::string& part : parts)
            all += part + separator;
        return all;
    }

    std::string m_rx;
    bool m_compressing = false;
    unsigned long m_compressedText = 0;
    unsigned long m_compressedWire = 0;
};

// Counts the answers of many requests that share it.
class AnswerCounter : public Xmpp::IqResponseHandler
{
public:
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
    void resultReceived(void* userData) override
    {
        IqResponseHandler::resultReceived(userData);
        ++m_results;
    }
    void gotResponse() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_done;
        m_changed.notify_all();
    }
    // True once count exchanges have ended (within a deadline generous for a loaded machine).
    bool waitFor(unsigned count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_done >= count; });
    }
    std::atomic<unsigned> m_results{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_done = 0;
};

const char kPing[] = "<ping xmlns='urn:xmpp:ping'/>";

unsigned countOf(const std::string& text, const std::string& part)
{
    unsigned count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A ping queued whole, or in three pieces (head, payload, foot) as a streamed stanza is.
bool sendPing(Xmpp::ClientInterface* client, const std::string& to, AnswerCounter* answers,
              bool inPieces)
{
    char id[Xmpp::CommonInterface::IQ_ID_LENGTH];
    Xmpp::CommonInterface::generateId(id, sizeof(id));
    if (!inPieces)
        return client->sendIq(to.data(), to.size(), id, sizeof(id), Xmpp::IQ_TYPE_GET, kPing,
                              sizeof(kPing) - 1, answers, nullptr);
    unsigned handle = client->sendIqHeader(to.data(), to.size(), id, sizeof(id), Xmpp::IQ_TYPE_GET,
                                           answers, nullptr);
    return handle != 0 && client->sendIqData(handle, kPing, sizeof(kPing) - 1) &&
           client->sendIqFooter(handle);
}

// One signed-in resource of an account, with its wire log and roster events.
class Account : public Xmpp::RosterEventHandler
{
public:
    Account(const std::string& jid, unsigned short port, MemoryAllocator* allocator)
    {
        m_client = Xmpp::createClient(&m_core, allocator, 3000);
        m_core.setClient(m_client);
        m_client->setNetworkLogger(&m_wire);
        m_client->setClientType(Xmpp::CLIENT_TYPE_PC);
        m_client->setJid(jid);
        m_client->setPassword("pw");
        m_client->setServerAddressAndPort("127.0.0.1", port);
    }
    ~Account()
    {
        m_core.clear();
        m_client->disconnect();
        m_core.waitFor("disconnected");
        delete m_roster;
        m_client->setNetworkLogger(nullptr);
        m_client->destroy();
    }
    // STARTTLS required; true once the session is up.
    bool logon()
    {
        m_client->logon(true, true);
        // TLS and sign-in against the Erlang server are slow on a loaded machine.
        return m_core.waitFor("connected", std::chrono::seconds(120));
    }
    std::string fullJid()
    {
        char jid[512];
        unsigned long length = m_client->getFullJid(jid, sizeof(jid));
        return std::string(jid, length);
    }

    void rosterParticipantAdded(const char* jid, unsigned long length, Xmpp::ROSTER_SUBSCRIPTION,
                                unsigned*, unsigned long) override
    {
        m_rosterEvents.add("added " + std::string(jid, length));
    }
    void rosterParticipantRemoved(const char* jid, unsigned long length) override
    {
        m_rosterEvents.add("removed " + std::string(jid, length));
    }
    void rosterListComplete() override { m_rosterEvents.add("complete"); }
    void xmppConnectionUp() override {}
    void xmppConnectionDown(Xmpp::DISCONNECT_REASON) override {}

    FakeDesktopCore m_core;
    CountingWire m_wire;
    Xmpp::ClientInterface* m_client = nullptr;
    Xmpp::RosterInterface* m_roster = nullptr;
    EventLog m_rosterEvents;
};

class PepItems : public Xmpp::PubSubReceiverHandler
{
public:
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
    void bodyData(const char* text, unsigned long length) override
    {
        m_content.append(text, length);
    }
    void payloadComplete() override { m_events.add("item " + m_id + " " + m_content); }
    void payloadAborted() override {}
    void itemReceived(Xmpp::PubSubReceiverRegistrationInterface*, const char*, unsigned long,
                      const char* id, unsigned long idLength) override
    {
        m_id = id ? std::string(id, idLength) : "NULL";
        m_content.clear();
    }
    void retractReceived(Xmpp::PubSubReceiverRegistrationInterface*, const char*,
                         unsigned long) override
    {
    }
    void purgeReceived(Xmpp::PubSubReceiverRegistrationInterface*) override {}

    EventLog m_events;

private:
    std::string m_id;
    std::string m_content;
};

class EjabberdClients : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        initialiseRuntime();
        s_server = new EjabberdServer;
        if (!s_server->start({"alice", "bob"}))
            return;
        Ssl::initialise(true, nullptr, false);
        X509_STORE_load_file(Ssl::getTrustStore(), s_server->caFile().c_str());
    }
    // The server goes by its process id with the program.
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        const std::string& error = s_server->error();
        if (error == "ejabberd not installed" || error == "ejabberd needs root")
            GTEST_SKIP() << error;
        ASSERT_EQ("", error);
        // A case after the shutdown case finds the server stopped.
        ASSERT_TRUE(s_server->restart()) << s_server->error();
        m_port = s_server->port();
    }

    static EjabberdServer* s_server;
    unsigned short m_port = 0;
    TestAllocator m_allocator;
};

EjabberdServer* EjabberdClients::s_server = nullptr;

TEST_F(EjabberdClients, CompressionOverTlsCarriesAThousandPingsEachWay)
{
    Account alice("alice@localhost", m_port, &m_allocator);
    ASSERT_TRUE(alice.logon()) << s_server->log();
    EXPECT_EQ("", alice.m_core.find("badCertificate"));
    const std::string notes = alice.m_wire.notes();
    EXPECT_NE(std::string::npos, notes.find("Starting TLS")) << notes;
    EXPECT_NE(std::string::npos, notes.find("Starting compression")) << notes;
    // This server offers compression only once the user has signed in.
    const std::string tx = alice.m_wire.tx();
    EXPECT_LT(tx.find("Hidden "), tx.find("<compress ")) << tx;

    // One after another, each queued in pieces: a piece can compress to nothing.
    AnswerCounter serverPings;
    for (unsigned i = 1; i <= 1000; ++i) {
        ASSERT_TRUE(sendPing(alice.m_client, "localhost", &serverPings, true)) << i;
        ASSERT_TRUE(serverPings.waitFor(i)) << i;
    }
    EXPECT_EQ(1000u, serverPings.m_results);

    // All at once, each account pinging the other's resource (answered by its client).
    Account bob("bob@localhost", m_port, &m_allocator);
    ASSERT_TRUE(bob.logon()) << s_server->log();
    AnswerCounter toBob, toAlice;
    const std::string aliceJid = alice.fullJid(), bobJid = bob.fullJid();
    for (unsigned i = 0; i < 1000; ++i) {
        ASSERT_TRUE(sendPing(alice.m_client, bobJid, &toBob, i % 2 == 0));
        ASSERT_TRUE(sendPing(bob.m_client, aliceJid, &toAlice, i % 2 == 1));
    }
    EXPECT_TRUE(toBob.waitFor(1000));
    EXPECT_TRUE(toAlice.waitFor(1000));
    EXPECT_EQ(1000u, toBob.m_results);
    EXPECT_EQ(1000u, toAlice.m_results);

    EXPECT_EQ("", alice.m_core.find("disconnected"));
    EXPECT_EQ("", bob.m_core.find("disconnected"));
    EXPECT_EQ(std::string::npos, alice.m_wire.notes().find("sent 0 bytes"));
    // The byte counts of the wire log show compression at work.
    std::pair<unsigned long, unsigned long> bytes = alice.m_wire.compressed();
    EXPECT_GT(bytes.first, 100000u);
    EXPECT_LT(bytes.second * 3, bytes.first) << bytes.second << " of " << bytes.first;

    alice.m_core.clear();
    alice.m_client->disconnect();
    ASSERT_TRUE(alice.m_core.waitFor("disconnected"));
    EXPECT_EQ("disconnected 0", alice.m_core.find("disconnected"));
}

// The server asks every new resource for its capabilities with an id longer than 63
// characters; the answer carries it whole.
TEST_F(EjabberdClients, CapabilitiesQueryIsAnsweredWithItsWholeId)
{
    Account alice("alice@localhost", m_port, &m_allocator);
    ASSERT_TRUE(alice.logon()) << s_server->log();
    alice.m_client->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, nullptr);
    const std::regex query("<iq[^>]*\\bid='([^']+)'[^>]*>\\s*<query [^>]*"
                           "xmlns='http://jabber.org/protocol/disco#info'");
    std::smatch found;
    std::string rx;
    for (int i = 0; i < 600; ++i) {
        rx = alice.m_wire.rx();
        if (std::regex_search(rx, found, query))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(found.empty()) << rx;
    const std::string id = found[1];
    EXPECT_GT(id.size(), 63u) << id;
    std::string tx;
    for (int i = 0; i < 600; ++i) {
        tx = alice.m_wire.tx();
        if (tx.find("id=\"" + id + "\" type=\"result\"") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(std::string::npos, tx.find("id=\"" + id + "\" type=\"result\"")) << tx;
}

// Our own requests with long ids: the server echoes each id whole and the answer is matched
// (well before the 15-second time-out); an id no answer could carry is refused at once.
TEST_F(EjabberdClients, OwnRequestsWithLongIdsAreAnswered)
{
    Account alice("alice@localhost", m_port, &m_allocator);
    ASSERT_TRUE(alice.logon()) << s_server->log();
    AnswerCounter answers;
    unsigned sent = 0;
    for (size_t length : {64, 200, 1023}) {
        SCOPED_TRACE(length);
        std::string id(length, 'x');
        Xmpp::CommonInterface::generateId(&id[0], length);
        const bool inPieces = length == 200;
        if (inPieces) {
            unsigned handle = alice.m_client->sendIqHeader("localhost", 9, id.data(), id.size(),
                                                           Xmpp::IQ_TYPE_GET, &answers, nullptr);
            ASSERT_NE(0u, handle);
            ASSERT_TRUE(alice.m_client->sendIqData(handle, kPing, sizeof(kPing) - 1));
            ASSERT_TRUE(alice.m_client->sendIqFooter(handle));
        } else {
            ASSERT_TRUE(alice.m_client->sendIq("localhost", 9, id.data(), id.size(),
                                               Xmpp::IQ_TYPE_GET, kPing, sizeof(kPing) - 1,
                                               &answers, nullptr));
        }
        ++sent;
        ASSERT_TRUE(answers.waitFor(sent)) << alice.m_wire.notes();
        EXPECT_EQ(sent, answers.m_results.load());
        EXPECT_NE(std::string::npos, alice.m_wire.rx().find(id)) << "echoed whole";
    }
    const std::string tooLong(1024, 'y');
    EXPECT_FALSE(alice.m_client->sendIq("localhost", 9, tooLong.data(), tooLong.size(),
                                        Xmpp::IQ_TYPE_GET, kPing, sizeof(kPing) - 1, &answers,
                                        nullptr));
    EXPECT_EQ(std::string::npos, alice.m_wire.tx().find(tooLong));
    EXPECT_EQ("", alice.m_core.find("disconnected"));
}

TEST_F(EjabberdClients, PersonalEventingItemAndRosterPushReachTheOtherSide)
{
    Account alice("alice@localhost", m_port, &m_allocator);
    Account bob("bob@localhost", m_port, &m_allocator);
    ASSERT_TRUE(alice.logon()) << s_server->log();
    ASSERT_TRUE(bob.logon()) << s_server->log();
    // The server sends personal eventing items only to resources that announced presence.
    bob.m_client->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, nullptr);

    const char* node = "urn:zvtest:mood";
    Xmpp::PubSubConfiguration config = {
        Xmpp::PUBSUB_ACCESS_MODEL_WHITELIST,         10,    false, false,
        Xmpp::PUBSUB_SEND_LAST_PUBLISHED_ITEM_NEVER, false, true};
    Xmpp::PubSubSenderInterface* sender =
        alice.m_client->createPepSender(node, &config, true, false, nullptr);
    sender->addWhiteListMember("bob@localhost", false, true);
    ASSERT_TRUE(sender->publish("<m xmlns='urn:zvtest'>calm</m>", 0, "1"));
    PepItems items;
    Xmpp::PubSubReceiverRegistrationInterface* registration = nullptr;
    // Bob subscribes once the node and its whitelist are in place (a ping round trip later).
    AnswerCounter roundTrip;
    ASSERT_TRUE(sendPing(alice.m_client, "localhost", &roundTrip, false));
    ASSERT_TRUE(roundTrip.waitFor(1));
    registration = bob.m_client->addPubSubReceiveImpl(&items, node, "alice@localhost", 0xFFFFFFFF,
                                                      __FILE__, __LINE__);
    ASSERT_NE(nullptr, registration);
    EXPECT_TRUE(items.m_events.waitFor("item 1 calm")) << bob.m_wire.rx();
    ASSERT_TRUE(sender->publish("<m xmlns='urn:zvtest'>busy</m>", 0, "2"));
    EXPECT_TRUE(items.m_events.waitFor("item 2 busy")) << bob.m_wire.rx();

    // A roster change made on one resource is pushed to the account's other resource.
    Account phone("alice@localhost", m_port, &m_allocator);
    ASSERT_TRUE(phone.logon());
    alice.m_roster = alice.m_client->createRoster(&alice);
    phone.m_roster = phone.m_client->createRoster(&phone);
    ASSERT_TRUE(alice.m_rosterEvents.waitFor("complete"));
    ASSERT_TRUE(phone.m_rosterEvents.waitFor("complete"));
    ASSERT_TRUE(phone.m_roster->addRosterItem("carol@localhost", "Carol", nullptr, 0));
    ASSERT_TRUE(phone.m_roster->removeRosterItem("carol@localhost"));
    EXPECT_TRUE(alice.m_rosterEvents.waitFor("removed carol@localhost"));

    for (Account* a : {&alice, &bob, &phone})
        EXPECT_EQ("", a->m_core.find("disconnected"));
    bob.m_client->removePubSubReceive(registration, true);
    sender->deleteAndDestroy();
}

// Last of the suite: it stops the shared server (a later case starts it again).
TEST_F(EjabberdClients, ServerShutdownIsReportedWithOurClosingTagSent)
{
    Account alice("alice@localhost", m_port, &m_allocator);
    Account bob("bob@localhost", m_port, &m_allocator);
    ASSERT_TRUE(alice.logon()) << s_server->log();
    ASSERT_TRUE(bob.logon()) << s_server->log();
    ASSERT_TRUE(s_server->stopByCommand()) << s_server->log();
    for (Account* a : {&alice, &bob}) {
        // The control command starts an Erlang node of its own first: on a loaded 2-core machine
        // that took over 30 s, so the deadline only bounds a server that never says goodbye.
        ASSERT_TRUE(a->m_core.waitFor("disconnected", std::chrono::seconds(180)));
        EXPECT_EQ("disconnected 8", a->m_core.find("disconnected"));
        const std::string rx = a->m_wire.rx(), tx = a->m_wire.tx();
        EXPECT_NE(std::string::npos, rx.find("system-shutdown")) << rx;
        EXPECT_EQ(tx.size() - 16, tx.rfind("</stream:stream>")) << tx;
    }
}

// Stream errors from a scripted peer over a real socket (with compression): the peer ends its
// stream after the error, this side sends its closing tag, and the reason follows the error.
TEST(ScriptedStreamErrors, ShutdownAndOtherErrorsEndWithTheirReasons)
{
    initialiseRuntime();
    CompressionPeer peer;
    if (!peer.start()) {
        if (peer.error() == "python3 not installed")
            GTEST_SKIP() << peer.error();
        FAIL() << peer.error();
    }
    const unsigned short port = peer.port();

    struct Case
    {
        const char* condition;
        const char* outcome;
    } cases[] = {{"system-shutdown", "disconnected 8"}, {"conflict", "disconnected 9"}};
    unsigned closed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        TestAllocator allocator;
        FakeDesktopCore core;
        CountingWire wire;
        Xmpp::ClientInterface* client = Xmpp::createClient(&core, &allocator, 3000);
        core.setClient(client);
        client->setNetworkLogger(&wire);
        client->setJid("user@localhost");
        client->setPassword("pw");
        client->setServerAddressAndPort("127.0.0.1", port);
        client->logon(false, false);
        EXPECT_TRUE(core.waitFor("connected")) << peer.log();
        const std::string script = "<stream-error xmlns='urn:zvtest:script' condition='" +
                                   std::string(c.condition) + "'/>";
        EXPECT_TRUE(client->sendIq("localhost", 9, "s1", 2, Xmpp::IQ_TYPE_SET, script.data(),
                                   script.size(), nullptr, nullptr));
        EXPECT_TRUE(core.waitFor("disconnected"));
        EXPECT_EQ(c.outcome, core.find("disconnected"));
        const std::string tx = wire.tx();
        EXPECT_EQ(tx.size() - 16, tx.rfind("</stream:stream>")) << tx;
        // The peer saw the closing tag arrive.
        ++closed;
        std::string log;
        const auto seen = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (countOf(log = peer.log(), "client closed") < closed &&
               std::chrono::steady_clock::now() < seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(closed, countOf(log, "client closed")) << log;
        EXPECT_EQ(std::string::npos, log.find("did not close")) << log;
        core.clear();
        client->disconnect();
        client->setNetworkLogger(nullptr);
        client->destroy();
    }
}

} // namespace
