// test-labels: network threads
// The desktop's XMPP session against a real prosody with STARTTLS whose test CA the client does
// not trust: the certificate failure and the user's decisions (accepted before, saved, accepted,
// refused), a host without STARTTLS, the certificate's issuer name, the session flags, the
// presence a second account sees, a keepalive on an interface change, and capabilities learnt
// from a second account's client that outlive a restart of the entity cache.
#include "clients/pc/xmpp/certificates.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "clients/pc/xmpp/xmpp_roster_data_store.h"
#include "glue_fixture.h"
#include "recording_ui_events.h"
#include "tests/common/zv_environment/runtime_fixture.h"
#include "tests/protocols/xmpp/prosody_server.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include "client_core/xmpp/roster_list_interface.h"
#include "common/text_utils/text_writer.h"
#include "common/zv_ssl/ssl.h"
#include "protocols/xmpp/file_network_logger.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_presence.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>

namespace {

using uitest::findNotice;
using uitest::waitForNotice;

// Logs every ping the server receives, before the server's own ping module answers it.
const char PING_LOG_MODULE[] = R"(
module:hook("iq-get/host/urn:xmpp:ping:ping", function(event)
    module:log("info", "zvtest ping from %s", tostring(event.stanza.attr.from));
end, 100);
)";

// Another account's plain client: records its events, answers nothing by itself.
class OtherClient : public Xmpp::CommonEventHandler, public Xmpp::PresenceEventHandler
{
public:
    // identityName, when given, becomes the name of the client's service-discovery identity
    // (kept by address).
    OtherClient(const std::string& jid, unsigned short port, MemoryAllocator* allocator,
                const char* identityName = nullptr)
    {
        Xmpp::Client* client = new Xmpp::Client(this, allocator, 3000);
        if (identityName)
            client->serviceDiscovery()->addIdentity("client", "pc", identityName);
        else
            client->setClientType(Xmpp::CLIENT_TYPE_PC);
        m_client = client;
        m_client->setJid(jid);
        m_client->setPassword("pw");
        m_client->setServerAddressAndPort("127.0.0.1", port);
        m_client->enablePresence(this);
    }
    ~OtherClient()
    {
        m_client->enablePresence(nullptr);
        m_client->disconnect();
        waitFor("disconnected");
        m_client->destroy();
    }
    bool logon()
    {
        m_client->logon(false, false);
        return waitFor("connected");
    }

    void connected() override { add("connected"); }
    void disconnected(Xmpp::DISCONNECT_REASON) override { add("disconnected"); }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
    void subscriptionRequest(const char* from, unsigned long fromLength, const char*,
                             unsigned long) override
    {
        add("subscribe " + std::string(from, fromLength));
    }
    void presenceReceived(const char* jid, unsigned long jidLength, const char*, unsigned long,
                          const Xmpp::PresenceData* presence, const Xmpp::CapsData*) override
    {
        add("presence " + std::string(jid, jidLength) + " " + std::to_string(presence->state) +
            " " + presence->status);
    }

    bool waitFor(const std::string& event)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(8), [&] {
            return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
        });
    }

    Xmpp::ClientInterface* m_client = nullptr;

private:
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// One server, one caches folder and one desktop session for the whole program, as in the
// application; every test leaves the session idle.
class ProsodyGlue : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_server = new xmpptest::ProsodyServer;
        s_server->addModule("zvtest_ping_log", PING_LOG_MODULE);
        xmpptest::ProsodyServer::Options options;
        options.tls = true;
        if (!s_server->start({"alice", "bob"}, options)) {
            s_error = s_server->error();
            return;
        }
        // The test CA stays out of the trust store: every host's certificate fails validation.
        Ssl::initialise(true, nullptr, false);
        s_cache = new gluetest::CacheFolder;
        PcClient::Certificates::init();
        s_wireLog = Xmpp::FileNetworkLogger::openLogFile(s_cache->file("wire.log").c_str());
        PcClient::Xmpp::init(&s_wireLog);
        s_error = subscribeBothWays();
    }
    // The session is idle by now; the logger finds its file gone and writes nothing more.
    static void TearDownTestSuite()
    {
        if (s_wireLog)
            fclose(s_wireLog);
        s_wireLog = nullptr;
        delete s_cache;
        s_cache = nullptr;
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (s_error == "prosody not installed")
            GTEST_SKIP() << s_error;
        ASSERT_EQ("", s_error);
        uitest::clearNotices();
    }

    // Alice and bob see each other's presence from now on.
    static std::string subscribeBothWays()
    {
        OtherClient alice("alice@localhost", s_server->port(), &s_allocator);
        OtherClient bob("bob@localhost", s_server->port(), &s_allocator);
        if (!alice.logon() || !bob.logon())
            return "the accounts cannot sign in: " + s_server->log();
        // Presence stanzas reach available resources only.
        alice.m_client->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, nullptr);
        bob.m_client->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, nullptr);
        struct Way
        {
            OtherClient* asker;
            OtherClient* owner;
            const char* askerJid;
            const char* ownerJid;
        } ways[] = {{&bob, &alice, "bob@localhost", "alice@localhost"},
                    {&alice, &bob, "alice@localhost", "bob@localhost"}};
        for (const Way& w : ways) {
            w.asker->m_client->sendPresenceSubscriptionRequest(w.ownerJid, strlen(w.ownerJid), "s1",
                                                               2);
            if (!w.owner->waitFor(std::string("subscribe ") + w.askerJid))
                return std::string("no subscription request from ") + w.askerJid;
            w.owner->m_client->sendPresenceSubscriptionResponse(w.askerJid, strlen(w.askerJid),
                                                                "s1", 2, true);
        }
        // Both ends of the second way are settled once the asker sees the owner.
        bob.m_client->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, "settled");
        if (!alice.waitFor("presence bob@localhost 4 settled"))
            return "the subscriptions did not settle";
        return "";
    }

    // Sign-in through the desktop session, accepting the certificate.
    static void signIn(const char* jid)
    {
        PcClient::Xmpp::setJid(jid);
        PcClient::Xmpp::setPassword("pw");
        PcClient::Xmpp::setServerAddress("127.0.0.1", s_server->port());
        PcClient::Xmpp::tryConnect(true);
        ASSERT_TRUE(waitForNotice("certificateFailure")) << s_server->log();
        PcClient::Xmpp::acceptBadCertificate(true);
        ASSERT_TRUE(waitForNotice("connected"));
    }
    static void signOut()
    {
        uitest::clearNotices();
        PcClient::Xmpp::disconnect();
        ASSERT_TRUE(waitForNotice("disconnected"));
        EXPECT_EQ("disconnected 0", findNotice("disconnected"));
    }
    static size_t pingsFromAlice()
    {
        const std::string log = s_server->log();
        size_t count = 0;
        for (size_t at = 0;
             (at = log.find("zvtest ping from alice@localhost", at)) != std::string::npos; ++at)
            ++count;
        return count;
    }

    static xmpptest::ProsodyServer* s_server;
    static gluetest::CacheFolder* s_cache;
    static FILE* s_wireLog;
    static std::string s_error;
    static xmpptest::TestAllocator s_allocator;
};

xmpptest::ProsodyServer* ProsodyGlue::s_server = nullptr;
gluetest::CacheFolder* ProsodyGlue::s_cache = nullptr;
FILE* ProsodyGlue::s_wireLog = nullptr;
std::string ProsodyGlue::s_error;
xmpptest::TestAllocator ProsodyGlue::s_allocator;

TEST_F(ProsodyGlue, CertificateFailureAndTheUsersDecisions)
{
    char name[256];
    PcClient::Xmpp::getCertificateName(name, sizeof(name));
    EXPECT_STREQ("Unknown", name);
    EXPECT_FALSE(PcClient::Xmpp::checkCertificate());

    // First sign-in: the certificate is unknown; the user accepts and keeps it.
    PcClient::Xmpp::setJid("alice@localhost");
    PcClient::Xmpp::setPassword("pw");
    PcClient::Xmpp::setServerAddress("127.0.0.1", s_server->port());
    PcClient::Xmpp::tryConnect(true);
    ASSERT_TRUE(waitForNotice("certificateFailure")) << s_server->log();
    const std::string failure = findNotice("certificateFailure");
    EXPECT_EQ(0u, failure.find("certificateFailure 0 ")) << "the name matches: " << failure;
    EXPECT_NE("certificateFailure 0 0", failure);
    EXPECT_TRUE(PcClient::Xmpp::isConnecting());
    EXPECT_FALSE(PcClient::Xmpp::isConnected());
    // Only an idle session may be started.
    int status = zvtest::runInChild([] { PcClient::Xmpp::tryConnect(true); });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    EXPECT_FALSE(PcClient::Xmpp::checkCertificate());
    PcClient::Xmpp::getCertificateName(name, sizeof(name));
    EXPECT_STREQ("/CN=zvtest-ca", name);
    PcClient::Xmpp::getCertificateName(name, 5);
    EXPECT_STREQ("/CN=", name);
    PcClient::Xmpp::saveBadCertificate();
    const std::string store = s_cache->file("localhost.pem");
    const std::string ca = s_server->caFile();
    const std::string serverFingerprint =
        gluetest::run("openssl x509 -noout -fingerprint -sha256 -in " +
                      ca.substr(0, ca.rfind('/')) + "/server.crt");
    EXPECT_EQ(serverFingerprint,
              gluetest::run("openssl x509 -noout -fingerprint -sha256 -in " + store));
    PcClient::Xmpp::acceptBadCertificate(true);
    ASSERT_TRUE(waitForNotice("connected"));
    EXPECT_EQ((std::vector<std::string>{failure, "connected"}), uitest::notices());
    signOut();
    EXPECT_FALSE(PcClient::Xmpp::isConnecting());
    EXPECT_FALSE(PcClient::Xmpp::isConnected());

    // Second sign-in: the certificate is found among the accepted ones.
    uitest::clearNotices();
    PcClient::Xmpp::tryConnect(true);
    ASSERT_TRUE(waitForNotice("certificateFailure"));
    EXPECT_TRUE(PcClient::Xmpp::checkCertificate());
    PcClient::Xmpp::acceptBadCertificate(true);
    ASSERT_TRUE(waitForNotice("connected"));
    signOut();

    // Third: the user refuses.
    uitest::clearNotices();
    PcClient::Xmpp::tryConnect(true);
    ASSERT_TRUE(waitForNotice("certificateFailure"));
    PcClient::Xmpp::acceptBadCertificate(false);
    ASSERT_TRUE(waitForNotice("disconnected"));
    EXPECT_EQ("disconnected 4", findNotice("disconnected"));
    EXPECT_FALSE(PcClient::Xmpp::isConnecting());

    // The same certificate shown for another domain was not accepted for that one.
    uitest::clearNotices();
    PcClient::Xmpp::setJid("alice@other.zvtest");
    PcClient::Xmpp::setServerAddress("127.0.0.1", s_server->port());
    PcClient::Xmpp::tryConnect(true);
    ASSERT_TRUE(waitForNotice("certificateFailure"));
    EXPECT_EQ(0u, findNotice("certificateFailure").find("certificateFailure 1 "));
    EXPECT_FALSE(PcClient::Xmpp::checkCertificate());
    PcClient::Xmpp::acceptBadCertificate(false);
    ASSERT_TRUE(waitForNotice("disconnected 4"));

    // A host without STARTTLS: TLS is required, so the attempt ends without a question.
    uitest::clearNotices();
    PcClient::Xmpp::setJid("alice@plain.zvtest");
    PcClient::Xmpp::setServerAddress("127.0.0.1", s_server->port());
    PcClient::Xmpp::tryConnect(true);
    ASSERT_TRUE(waitForNotice("disconnected"));
    EXPECT_EQ(std::vector<std::string>{"disconnected 4"}, uitest::notices());
    EXPECT_FALSE(PcClient::Xmpp::isConnecting());
    EXPECT_FALSE(PcClient::Xmpp::isConnected());
}

TEST_F(ProsodyGlue, PresenceFlagsAndKeepaliveOnInterfaceChange)
{
    OtherClient bob("bob@localhost", s_server->port(), &s_allocator);
    ASSERT_TRUE(bob.logon());
    bob.m_client->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, nullptr);

    StringTextWriter down;
    PcClient::Xmpp::writeDebug(&down);
    EXPECT_EQ("Connection down\n", down.text());

    signIn("alice@localhost");
    EXPECT_TRUE(PcClient::Xmpp::isConnecting());
    EXPECT_TRUE(PcClient::Xmpp::isConnected());
    EXPECT_TRUE(bob.waitFor("presence alice@localhost 4 Online with Orvik"));
    StringTextWriter up;
    PcClient::Xmpp::writeDebug(&up);
    EXPECT_EQ(0u, up.text().find("Connected to 127.0.0.1\n")) << up.text();
    // The wire log holds the session's traffic, never the password.
    fflush(s_wireLog);
    const std::string wire = zvtest::readFile(s_cache->file("wire.log"));
    EXPECT_NE(std::string::npos, wire.find("Online with Orvik"));
    EXPECT_EQ(std::string::npos, wire.find("AGFsaWNlAHB3")) << "base64 of the PLAIN message";

    const size_t before = pingsFromAlice();
    PcClient::Xmpp::interfacesChanged();
    EXPECT_TRUE(zvtest::eventually([&] { return pingsFromAlice() == before + 1; }))
        << s_server->log();
    signOut();
    EXPECT_FALSE(PcClient::Xmpp::isConnecting());
    EXPECT_FALSE(PcClient::Xmpp::isConnected());

    // Disconnected: an interface change sends nothing.
    PcClient::Xmpp::interfacesChanged();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(before + 1, pingsFromAlice());
}

// Hands the desktop session's presence to the roster list, as the user models do.
class PresenceToRosterList : public Xmpp::PresenceEventHandler,
                             public ClientCore::Xmpp::RosterListEventHandler
{
public:
    void subscriptionRequest(const char*, unsigned long, const char*, unsigned long) override {}
    void presenceReceived(const char* jid, unsigned long jidLength, const char* resource,
                          unsigned long resourceLength, const Xmpp::PresenceData* presence,
                          const Xmpp::CapsData* caps) override
    {
        ClientCore::Xmpp::RosterListInterface* list = m_list.load();
        if (list)
            list->presenceReceived(jid, jidLength, resource, resourceLength, presence, caps);
    }
    void contactAdded(ClientCore::Xmpp::RosterListEntryInterface*) override {}
    void contactRemoved(ClientCore::Xmpp::RosterListEntryInterface*) override {}
    void contactOnline(ClientCore::Xmpp::RosterListEntryInterface*) override {}
    void contactOffline(ClientCore::Xmpp::RosterListEntryInterface*) override {}
    void contactModified(ClientCore::Xmpp::RosterListEntryInterface*) override {}
    void rosterListReceived() override { m_received = true; }

    std::atomic<ClientCore::Xmpp::RosterListInterface*> m_list{nullptr};
    std::atomic<bool> m_received{false};
};

TEST_F(ProsodyGlue, CapabilitiesOfAContactsClientOutliveARestart)
{
    static const char identityName[] = "Bob's \"desk\" <pc> & co";
    OtherClient bob("bob@localhost", s_server->port(), &s_allocator, identityName);
    ASSERT_TRUE(bob.logon());

    // The store and the list live to the end of the program, as in the application.
    static PcClient::Xmpp::XmppRosterDataStore* store = new PcClient::Xmpp::XmppRosterDataStore;
    static PresenceToRosterList* glue = new PresenceToRosterList;
    glue->m_list = ClientCore::Xmpp::createRosterList(glue, PcClient::Xmpp::getClient(), store);
    PcClient::Xmpp::getClient()->enablePresence(glue);
    signIn("alice@localhost");
    ASSERT_TRUE(zvtest::eventually([&] { return glue->m_received.load(); }));
    // Bob's presence, with his capabilities, now reaches a list that knows him.
    bob.m_client->setPresence(Xmpp::PRESENCE_STATE_AVAILABLE, "here");

    // The name is written escaped.
    const std::string cacheFile = s_cache->file("entity_cache.xml");
    EXPECT_TRUE(zvtest::eventually([&] {
        return zvtest::readFile(cacheFile).find("&quot;desk&quot;") != std::string::npos;
    })) << zvtest::readFile(cacheFile);
    PcClient::Xmpp::getClient()->enablePresence(nullptr);
    signOut();

    // Every client learnt about (the user's own included) was filed; bob's is read back whole
    // by a new store.
    const std::string text = zvtest::readFile(cacheFile);
    PcClient::Xmpp::XmppRosterDataStore restarted;
    int bobs = 0;
    for (size_t at = 0; (at = text.find("node=\"", at)) != std::string::npos; ++at) {
        const size_t start = at + 6;
        const std::string node = text.substr(start, text.find('"', start) - start);
        ClientCore::Xmpp::EntityCapabilities learnt;
        ASSERT_TRUE(restarted.loadEntityCapabilities(node, &learnt)) << text;
        ClientCore::Xmpp::EntityCapabilities first;
        ASSERT_TRUE(store->loadEntityCapabilities(node, &first));
        ASSERT_EQ(1u, learnt.identities.size());
        EXPECT_EQ(first.features.size(), learnt.features.size());
        if (std::string(learnt.identities[0].name) != identityName)
            continue;
        ++bobs;
        EXPECT_STREQ("pc", learnt.identities[0].type);
        EXPECT_EQ(Xmpp::CLIENT_TYPE_PC, learnt.identities[0].clientType);
        EXPECT_STREQ(first.identities[0].name, learnt.identities[0].name);
    }
    EXPECT_EQ(1, bobs) << text;

    glue->m_list.load()->destroy();
    glue->m_list = nullptr;
}

} // namespace
