// test-labels: network threads
// Sign-in against a real prosody on loopback: the server is found through SRV records served by
// dnsmasq (the first record points at a closed port, so the second is tried), STARTTLS with a
// certificate from a test CA, SASL PLAIN and resource binding; keepalive pings; a certificate
// with the wrong name and the two answers to it; a server without STARTTLS when TLS is
// required; a wrong password; and the connection dropping mid-stream.
#include "fake_desktop_core.h"
#include "prosody_server.h"
#include "xmpp_test_harness.h"

#include "common/zv_ssl/ssl.h"
#include "protocols/xmpp/xmpp_linux_network.h"
#include "tests/support/dns_test_server.h"

#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace xmpptest;

// A wire logger that keeps everything sent and the protocol notes.
class WireLog : public Xmpp::NetworkLogger
{
public:
    void logMessage(const char* format, ...) override
    {
        char text[512];
        va_list args;
        va_start(args, format);
        zv_vsprintf(text, sizeof(text), format, args);
        va_end(args);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notes.push_back(text);
    }
    void dataRx(const char* data, unsigned long length, unsigned long) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rx.append(data, length);
    }
    void dataTx(const char* data, unsigned long length, unsigned long) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tx.push_back(std::string(data, length));
    }
    std::string tx()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string all;
        for (const std::string& t : m_tx)
            all += t;
        return all;
    }
    size_t txCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tx.size();
    }
    bool hasNote(const std::string& note)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& n : m_notes)
            if (n.find(note) != std::string::npos)
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_notes;
    std::vector<std::string> m_tx;
    std::string m_rx;
};

// One account's connection, with the fake desktop core as its event handler.
class Session
{
public:
    Session(const std::string& jid, const std::string& password, MemoryAllocator* allocator)
    {
        m_client = Xmpp::createClient(&m_core, allocator, 3000);
        m_core.setClient(m_client);
        m_client->setNetworkLogger(&m_wire);
        m_client->setClientType(Xmpp::CLIENT_TYPE_PC);
        m_client->setJid(jid);
        m_client->setPassword(password);
    }
    ~Session()
    {
        if (!m_client)
            return;
        m_core.clear();
        m_client->disconnect();
        m_core.waitFor("disconnected");
        m_client->setNetworkLogger(nullptr);
        m_client->destroy();
    }

    FakeDesktopCore m_core;
    WireLog m_wire;
    Xmpp::ClientInterface* m_client = nullptr;
};

class ProsodySignIn : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        initialiseRuntime();
        s_server = new ProsodyServer;
        ProsodyServer::Options options;
        options.tls = true;
        if (!s_server->start({"alice", "bob"}, options)) {
            s_error = s_server->error();
            return;
        }
        Ssl::initialise(true, nullptr, false);
        X509_STORE_load_file(Ssl::getTrustStore(), s_server->caFile().c_str());

        const std::string port = std::to_string(s_server->port());
        const std::string closed = std::to_string(zvtest::freeTcpPort());
        s_dns = new zvtest::DnsTestServer;
        std::vector<std::string> records = {
            // The preferred record leads to a closed port; the next one to the server.
            "--srv-host=_xmpp-client._tcp.localhost,closed.zvtest," + closed + ",5,0",
            "--srv-host=_xmpp-client._tcp.localhost,xmpp.zvtest," + port + ",10,0",
            "--srv-host=_xmpp-client._tcp.other.zvtest,xmpp.zvtest," + port + ",0,0",
            "--srv-host=_xmpp-client._tcp.plain.zvtest,xmpp.zvtest," + port + ",0,0",
        };
        if (!s_dns->start(records, "127.0.0.1 xmpp.zvtest\n127.0.0.1 closed.zvtest\n")) {
            s_error = "dnsmasq is not available";
            return;
        }
        Xmpp::LinuxNetwork::setDnsServers(s_dns->servers().c_str());
    }

    // The servers end with the program (they would outlive it otherwise).
    static void TearDownTestSuite()
    {
        delete s_dns;
        s_dns = nullptr;
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        if (s_error == "prosody not installed" || s_error == "dnsmasq is not available")
            GTEST_SKIP() << s_error;
        ASSERT_EQ("", s_error);
    }

    static ProsodyServer* s_server;
    static zvtest::DnsTestServer* s_dns;
    static std::string s_error;
    TestAllocator m_allocator;
};

ProsodyServer* ProsodySignIn::s_server = nullptr;
zvtest::DnsTestServer* ProsodySignIn::s_dns = nullptr;
std::string ProsodySignIn::s_error;

TEST_F(ProsodySignIn, FindsTheServerBySrvAndSignsInOverTls)
{
    Session alice("alice@localhost", "pw", &m_allocator);
    alice.m_client->logon(true, true);
    ASSERT_TRUE(alice.m_core.waitFor("connected")) << s_server->log();
    EXPECT_EQ("", alice.m_core.find("badCertificate"));

    // The preferred SRV target was looked up (and refused) before the one that answered.
    std::string dnsLog = s_dns->log();
    size_t closedAt = dnsLog.find("closed.zvtest");
    size_t serverAt = dnsLog.find("xmpp.zvtest");
    ASSERT_NE(std::string::npos, closedAt) << dnsLog;
    EXPECT_LT(closedAt, serverAt);

    char resource[64];
    unsigned long resourceLength = alice.m_client->getResource(resource, sizeof(resource));
    EXPECT_GT(resourceLength, 0u);
    char full[256];
    alice.m_client->getFullJid(full, sizeof(full));
    EXPECT_EQ("alice@localhost/" + std::string(resource), full);
    IpAddress server = alice.m_client->getRemoteServerAddress();
    char address[IP_ADDRESS_STRING_MAX + 1];
    address[ipAddressToString(address, IP_ADDRESS_STRING_MAX, &server)] = '\0';
    EXPECT_STREQ("127.0.0.1", address);
    X509* certificate = alice.m_client->getPeerCertificate();
    EXPECT_NE(nullptr, certificate);
    X509_free(certificate);

    // Every step went out in order, and the credentials never reached the wire log.
    std::string tx = alice.m_wire.tx();
    size_t starttls = tx.find("<starttls");
    size_t auth = tx.find("Hidden ");
    size_t bind = tx.find("<bind xmlns=\"urn:ietf:params:xml:ns:xmpp-bind\"/>");
    EXPECT_NE(std::string::npos, starttls);
    EXPECT_LT(starttls, auth);
    EXPECT_LT(auth, bind);
    EXPECT_EQ(std::string::npos, tx.find("AGFsaWNlAHB3")) << "base64 of the PLAIN message";
    EXPECT_EQ(std::string::npos, tx.find("mechanism=\"PLAIN\">"));
    EXPECT_TRUE(alice.m_wire.hasNote("Starting TLS"));

    // Keepalive pings are answered and leave the connection up.
    Xmpp::IqRequestsStats before;
    alice.m_client->getIqRequestsStats(&before);
    for (int i = 0; i < 3; ++i)
        alice.m_client->sendKeepaliveNow();
    Xmpp::IqRequestsStats after = before;
    const auto answered = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (after.requestsReturned < before.requestsReturned + 3 &&
           std::chrono::steady_clock::now() < answered) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        alice.m_client->getIqRequestsStats(&after);
    }
    EXPECT_EQ(before.requestsTaken + 3, after.requestsTaken);
    EXPECT_EQ(before.requestsReturned + 3, after.requestsReturned);
    EXPECT_EQ("", alice.m_core.find("disconnected"));

    alice.m_core.clear();
    alice.m_client->disconnect();
    ASSERT_TRUE(alice.m_core.waitFor("disconnected"));
    EXPECT_EQ("disconnected 0", alice.m_core.find("disconnected"));
}

TEST_F(ProsodySignIn, WrongCertificateNameWaitsForTheAnswer)
{
    struct Case
    {
        bool accept;
        const char* outcome;
    } cases[] = {{false, "disconnected 4"}, {true, "connected"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accept ? "accepted" : "rejected");
        Session alice(std::string("alice@") + ProsodyServer::wrongNameDomain(), "pw", &m_allocator);
        alice.m_client->logon(true, true);
        ASSERT_TRUE(alice.m_core.waitFor("badCertificate")) << s_server->log();
        // The name does not match; the chain is trusted.
        EXPECT_EQ("badCertificate 1 0", alice.m_core.find("badCertificate"));

        // Nothing goes out while the user is asked.
        size_t sent = alice.m_wire.txCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(sent, alice.m_wire.txCount());
        EXPECT_EQ("", alice.m_core.find("connected"));

        EXPECT_TRUE(alice.m_core.decide(c.accept));
        ASSERT_TRUE(alice.m_core.waitFor(c.outcome));
        if (c.accept) {
            EXPECT_NE(std::string::npos, alice.m_wire.tx().find("Hidden "));
        }
    }
}

TEST_F(ProsodySignIn, FailedSignInsEndWithTheirReason)
{
    struct Case
    {
        const char* title;
        std::string jid;
        const char* password;
        const char* outcome;
    } cases[] = {
        {"no STARTTLS while TLS is required", std::string("alice@") + ProsodyServer::plainDomain(),
         "pw", "disconnected 4"},
        {"wrong password", "alice@localhost", "not-pw", "disconnected 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Session alice(c.jid, c.password, &m_allocator);
        alice.m_client->logon(true, true);
        ASSERT_TRUE(alice.m_core.waitFor("disconnected")) << s_server->log();
        EXPECT_EQ(std::vector<std::string>{c.outcome}, alice.m_core.events());
    }
}

TEST_F(ProsodySignIn, ConnectionDroppedMidStreamReportsConnectionFailure)
{
    // The server closes the stream on the garbage that dropNetwork writes.
    {
        Session bob("bob@localhost", "pw", &m_allocator);
        bob.m_client->logon(true, true);
        ASSERT_TRUE(bob.m_core.waitFor("connected"));
        bob.m_client->dropNetwork();
        ASSERT_TRUE(bob.m_core.waitFor("disconnected"));
        EXPECT_EQ("disconnected 3", bob.m_core.find("disconnected"));
    }
    // The server process goes away while a request is outstanding.
    ProsodyServer lone;
    ASSERT_TRUE(lone.start({"carol"})) << lone.error();
    Session carol("carol@localhost", "pw", &m_allocator);
    carol.m_client->setServerAddressAndPort("127.0.0.1", lone.port());
    carol.m_client->logon(false, false);
    ASSERT_TRUE(carol.m_core.waitFor("connected")) << lone.log();
    lone.kill();
    ASSERT_TRUE(carol.m_core.waitFor("disconnected"));
    EXPECT_EQ("disconnected 3", carol.m_core.find("disconnected"));
}

} // namespace
