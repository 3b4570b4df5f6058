// test-labels: threads
// The TLS socket against `openssl s_server` and `openssl s_client` on loopback: the server
// name sent and checked, untrusted and wrong-name certificates refused, data both ways, and
// both handshakes bounded in time against a silent peer.
#include "common/network_socket/network_socket_tls.h"

#include "common/zv_ssl/ssl.h"
#include "common/zv_timer/zv_timer.h"
#include "tests/common/network_socket/socket_fixture.h"
#include "tests/common/zv_ssl/test_pki.h"
#include "tests/common/zv_ssl/tls_peer.h"
#include "tests/support/test_certificates.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <string.h>
#include <thread>

namespace {

using zvtest::LeafOptions;
using zvtest::loopback;

class TlsSocketTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zvtest::socketLogger();
        Ssl::initialise(true, nullptr, false);
        s_dir = new zvtest::TempDir;
        s_pki = new zvtest::TestPki(s_dir->path());
        s_context = Ssl::createSSL_CTX();
        ASSERT_TRUE(Ssl::set_verify(s_context, 0, s_pki->caPath().c_str()));
    }
    static void TearDownTestSuite()
    {
        SSL_CTX_free(s_context);
        delete s_pki;
        delete s_dir;
    }
    void SetUp() override { zvtest::socketLogger()->clear(); }

    std::vector<std::string> warnings() { return zvtest::socketLogger()->lines(LOG_LEVEL_WARNING); }

    static zvtest::TempDir* s_dir;
    static zvtest::TestPki* s_pki;
    static SSL_CTX* s_context;
};

zvtest::TempDir* TlsSocketTest::s_dir;
zvtest::TestPki* TlsSocketTest::s_pki;
SSL_CTX* TlsSocketTest::s_context;

// Sends a line and reads the answer of an s_server started with -rev (the line reversed).
std::string exchange(NetworkSocket* socket, const std::string& line)
{
    std::string text = line + "\n";
    if (socket->send(reinterpret_cast<const unsigned char*>(text.data()), unsigned(text.size())) !=
        int(text.size()))
        return "send failed";
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
        unsigned char buffer[256];
        int rc = socket->receive(buffer, sizeof buffer);
        if (rc <= 0)
            return "receive failed";
        answer.append(reinterpret_cast<char*>(buffer), size_t(rc));
    }
    return answer.substr(0, answer.find('\n'));
}

TEST_F(TlsSocketTest, ServerNameIsSentAndTheServerIdentityChecked)
{
    const zvtest::Minted& good = s_pki->mint("good", LeafOptions{"good.example", {"good.example"}});
    const zvtest::Minted& other =
        s_pki->mint("other", LeafOptions{"other.example", {"other.example"}});
    LeafOptions selfSignedOptions{"self.example", {"self.example"}};
    selfSignedOptions.selfSigned = true;
    const zvtest::Minted& selfSigned = s_pki->mint("self", selfSignedOptions);

    // The server presents `other` unless the client names good.example, then `good` (so the
    // handshake only proves good.example when the name reached the server).
    struct Case
    {
        const char* title;
        const zvtest::Minted* defaultCertificate;
        const char* sni;
        const char* reason; // null: connects
    };
    const Case cases[] = {
        {"name sent, certificate switched", &other, "good.example", nullptr},
        {"another name gets the other certificate", &other, "mail.example", "host name mismatch"},
        {"no name: the address is what must match", &other, nullptr, "host name mismatch"},
        {"self-signed certificate", &selfSigned, "self.example", "certificate not trusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        zvtest::TlsServer server;
        std::vector<std::string> extra = {"-rev",      "-servername",        "good.example",
                                          "-cert2",    good.certificatePath, "-key2",
                                          good.keyPath};
        ASSERT_TRUE(server.start(*s_dir, "sni", c.defaultCertificate->certificatePath,
                                 c.defaultCertificate->keyPath, extra));
        zvtest::socketLogger()->clear();
        IpAddress address = loopback();
        NetworkSocketTls* socket = NetworkSocket::createTls(0, &address, s_context);
        ASSERT_NE(nullptr, socket);
        if (c.sni != nullptr) {
            EXPECT_TRUE(socket->set_sni(c.sni));
        }
        bool connected = socket->connect(&address, server.port());
        EXPECT_EQ(c.reason == nullptr, connected);
        if (c.reason == nullptr) {
            EXPECT_TRUE(warnings().empty());
            EXPECT_EQ("olleh", exchange(socket, "hello"));
            EXPECT_EQ(Ssl::CERTIFICATE_STATUS_OK, socket->peerCertificateStatus());
            X509* peer = socket->getPeerCertificate();
            EXPECT_EQ(0, X509_cmp(peer, good.certificate));
            X509_free(peer);
        } else {
            std::string line =
                "connection to 127.0.0.1:" + std::to_string(server.port()) + " closed: " + c.reason;
            EXPECT_EQ(std::vector<std::string>{line}, warnings());
            auto output = zvtest::capture([&] {
                unsigned char byte = 0;
                EXPECT_EQ(-1, socket->send(&byte, 1));
            });
            EXPECT_EQ("Socket not yet connected for send\n", output.out);
        }
        socket->destroy();
    }
}

TEST_F(TlsSocketTest, WrappingATcpSocketHandshakesWhenItIsConnected)
{
    const zvtest::Minted& byAddress = s_pki->mint("ip", LeafOptions{"", {}, {"127.0.0.1"}});
    zvtest::TlsServer server;
    ASSERT_TRUE(
        server.start(*s_dir, "wrap", byAddress.certificatePath, byAddress.keyPath, {"-rev"}));
    IpAddress address = loopback();

    // Connected first: the handshake runs inside createTls.
    NetworkSocketTcp* tcp = NetworkSocket::createTcp(0, &address);
    ASSERT_TRUE(tcp->connect(&address, server.port()));
    NetworkSocketTls* tls = NetworkSocket::createTls(tcp, s_context);
    ASSERT_NE(nullptr, tls);
    ASSERT_NE(nullptr, tls->ssl());
    EXPECT_EQ("dlrow", exchange(tls, "world"));
    EXPECT_EQ(Ssl::HOSTNAME_VALIDATION_OK, tls->validateRemoteHostname("127.0.0.1", false));
    EXPECT_EQ(Ssl::HOSTNAME_VALIDATION_NOT_FOUND,
              tls->validateRemoteHostname("good.example", false));
    tls->destroy();

    // Not connected yet: nothing happens until connect.
    tcp = NetworkSocket::createTcp(0, &address);
    tls = NetworkSocket::createTls(tcp, s_context);
    EXPECT_EQ(nullptr, tls->ssl());
    EXPECT_EQ(Ssl::CERTIFICATE_STATUS_NO_CERT, tls->peerCertificateStatus());
    EXPECT_EQ(Ssl::HOSTNAME_VALIDATION_CERTIFICATE_ERROR,
              tls->validateRemoteHostname("127.0.0.1", false));
    ASSERT_TRUE(tls->connect(&address, server.port()));
    EXPECT_EQ("a", exchange(tls, "a"));
    tls->destroy();
}

TEST_F(TlsSocketTest, AcceptsAnOpensslClientAndSeesItLeave)
{
    const zvtest::Minted& serverCertificate =
        s_pki->mint("server", LeafOptions{"server.example", {"server.example"}});
    SSL_CTX* serverContext = Ssl::createSSL_CTX();
    ASSERT_TRUE(Ssl::loadNewCertificateAndKey(serverContext,
                                              serverCertificate.certificatePath.c_str(),
                                              serverCertificate.keyPath.c_str()));
    IpAddress address = loopback();
    NetworkSocketTls* listener = NetworkSocket::createTls(0, &address, serverContext);
    ASSERT_TRUE(listener->listen(4));
    unsigned short port = listener->getPortNumber();

    zvtest::ChildProcess client;
    ASSERT_TRUE(
        client.start({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port),
                      "-servername", "server.example", "-verify_hostname", "server.example",
                      "-CAfile", s_pki->caPath(), "-verify_return_error"},
                     s_dir->file("s_client.log"), "ping\n"));
    IpAddress peer;
    unsigned short peerPort = 0;
    NetworkSocketTcp* accepted = listener->accept(&peer, &peerPort);
    ASSERT_NE(nullptr, accepted);
    EXPECT_TRUE(ipAddressIsLoopback(&peer));
    EXPECT_NE(0, peerPort);

    std::string got;
    while (got.find('\n') == std::string::npos) {
        unsigned char buffer[64];
        int rc = accepted->receive(buffer, sizeof buffer);
        ASSERT_GT(rc, 0);
        got.append(reinterpret_cast<char*>(buffer), size_t(rc));
    }
    EXPECT_EQ("ping\n", got);
    const unsigned char pong[] = "pong\n";
    EXPECT_EQ(5, accepted->send(pong, 5));
    EXPECT_TRUE(zvtest::eventually([&] { return client.log().find("pong") != std::string::npos; }));
    EXPECT_NE(std::string::npos, client.log().find("Verify return code: 0 (ok)"));

    // The client goes away without a close-notify: the end of stream is no error.
    client.stop();
    unsigned char buffer[16];
    zvtest::socketLogger()->clear();
    EXPECT_EQ(-1, accepted->receive(buffer, sizeof buffer));
    EXPECT_EQ(std::vector<std::string>{}, warnings());
    accepted->destroy();
    listener->destroy();
    SSL_CTX_free(serverContext);
}

TEST_F(TlsSocketTest, BothHandshakesGiveUpAfterFiveSecondsOfSilence)
{
    IpAddress address = loopback();
    // A listener that never answers: the kernel completes the TCP connection, nothing more.
    NetworkSocketTcp* silentServer = NetworkSocket::createTcp(0, &address);
    ASSERT_TRUE(silentServer->listen(4));
    // Our TLS listener, to which a client connects and then says nothing.
    NetworkSocketTls* listener = NetworkSocket::createTls(0, &address, nullptr);
    ASSERT_TRUE(listener->listen(4));

    uint64_t acceptMs = 0;
    NetworkSocketTcp* accepted = nullptr;
    std::thread acceptor([&] {
        uint64_t start = zv_timer_now();
        accepted = listener->accept(nullptr, nullptr);
        acceptMs = zv_timer_now() - start;
    });
    NetworkSocketTcp* silentClient = NetworkSocket::createTcp(0, &address);
    ASSERT_TRUE(silentClient->connect(&address, listener->getPortNumber()));

    NetworkSocketTls* client = NetworkSocket::createTls(0, &address, s_context);
    client->set_sni("silent.example");
    uint64_t start = zv_timer_now();
    EXPECT_FALSE(client->connect(&address, silentServer->getPortNumber()));
    uint64_t connectMs = zv_timer_now() - start;
    acceptor.join();

    EXPECT_GE(connectMs, 4990u);
    EXPECT_LT(connectMs, 5500u);
    EXPECT_EQ(nullptr, accepted);
    EXPECT_GE(acceptMs, 4990u);
    EXPECT_LT(acceptMs, 5500u);
    std::vector<std::string> lines = warnings();
    std::string clientLine =
        "connection to 127.0.0.1:" + std::to_string(silentServer->getPortNumber()) +
        " closed: timeout";
    EXPECT_EQ(2u, lines.size());
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), clientLine));
    client->destroy();
    silentClient->destroy();
    silentServer->destroy();
    listener->destroy();
}

// Sends one line over a connected socket and waits until s_server's transcript shows it.
bool lineReachesServer(NetworkSocket* socket, const zvtest::TlsServer& server,
                       const std::string& line)
{
    std::string text = line + "\n";
    return socket->send(reinterpret_cast<const unsigned char*>(text.data()),
                        unsigned(text.size())) == int(text.size()) &&
           zvtest::eventually([&] { return server.log().find(text) != std::string::npos; });
}

// Each certificate of the table with lenient and with enforcing verification flags: an
// enforcing context fails the handshake itself on a bad chain, and the status still names the
// real reason (expired, untrusted...), not a missing certificate.
TEST_F(TlsSocketTest, CertificateTableAgainstAnOpensslServer)
{
    using Certificates = zvtest::TestCertificates;
    Certificates& set = Certificates::shared();
    ASSERT_TRUE(set.ok()) << set.error();
    SSL_CTX* lenient = Ssl::createSSL_CTX();
    ASSERT_TRUE(Ssl::set_verify(lenient, 0, set.rootPath().c_str()));
    SSL_CTX* enforcing = Ssl::createSSL_CTX();
    ASSERT_TRUE(Ssl::set_verify(enforcing, Ssl::VERIFY_FLAG_ENFORCE, set.rootPath().c_str()));

    struct Case
    {
        Certificates::Case server;
        const char* reason; // null: connects
        Ssl::certificateStatus status;
    };
    const Case cases[] = {
        {Certificates::GOOD, nullptr, Ssl::CERTIFICATE_STATUS_OK},
        {Certificates::GOOD_INTERMEDIATE, nullptr, Ssl::CERTIFICATE_STATUS_OK},
        {Certificates::MISSING_INTERMEDIATE, "certificate not trusted",
         Ssl::CERTIFICATE_STATUS_CA_NOT_FOUND},
        {Certificates::UNTRUSTED, "certificate not trusted", Ssl::CERTIFICATE_STATUS_CA_NOT_FOUND},
        {Certificates::SELF_SIGNED, "certificate not trusted", Ssl::CERTIFICATE_STATUS_SELF_SIGNED},
        {Certificates::EXPIRED, "certificate not trusted", Ssl::CERTIFICATE_STATUS_EXPIRED},
        {Certificates::NOT_YET_VALID, "certificate not trusted",
         Ssl::CERTIFICATE_STATUS_NOT_YET_VALID},
        {Certificates::WRONG_HOST, "host name mismatch", Ssl::CERTIFICATE_STATUS_OK},
        {Certificates::NO_SERVER_AUTH, "certificate not trusted",
         Ssl::CERTIFICATE_STATUS_INVALID_PURPOSE},
        {Certificates::CA_FALSE_INTERMEDIATE, "certificate not trusted",
         Ssl::CERTIFICATE_STATUS_INVALID_CA},
        {Certificates::RSA_1024, "certificate not trusted", Ssl::CERTIFICATE_STATUS_TOO_WEAK},
        {Certificates::SHA1_SIGNED, "certificate not trusted", Ssl::CERTIFICATE_STATUS_TOO_WEAK},
        {Certificates::TLS1_1_RSA_KEY_EXCHANGE, "TLS handshake error",
         Ssl::CERTIFICATE_STATUS_NO_CERT},
    };
    for (const Case& c : cases) {
        for (SSL_CTX* context : {lenient, enforcing}) {
            SCOPED_TRACE(std::string(Certificates::name(c.server)) +
                         (context == enforcing ? ", enforcing" : ", lenient"));
            zvtest::TlsServer server;
            ASSERT_TRUE(server.start(*s_dir, "table", set.server(c.server)));
            zvtest::socketLogger()->clear();
            IpAddress address = loopback();
            NetworkSocketTls* socket = NetworkSocket::createTls(0, &address, context);
            ASSERT_NE(nullptr, socket);
            socket->set_sni("localhost");
            bool connected = socket->connect(&address, server.port());
            EXPECT_EQ(c.reason == nullptr, connected) << server.log();
            EXPECT_EQ(c.status, socket->peerCertificateStatus());
            if (c.reason == nullptr) {
                EXPECT_TRUE(lineReachesServer(socket, server, "application data")) << server.log();
            } else {
                // An enforcing handshake refuses a bad chain itself.
                const std::string reason =
                    context == enforcing && c.status != Ssl::CERTIFICATE_STATUS_OK
                        ? "TLS handshake error"
                        : c.reason;
                std::string line = "connection to 127.0.0.1:" + std::to_string(server.port()) +
                                   " closed: " + reason;
                EXPECT_EQ(std::vector<std::string>{line}, warnings());
                auto output = zvtest::capture([&] {
                    const unsigned char data[] = "application data\n";
                    EXPECT_EQ(-1, socket->send(data, sizeof data - 1));
                });
                EXPECT_EQ(std::string::npos, server.log().find("application data")) << server.log();
            }
            socket->destroy();
        }
    }
    SSL_CTX_free(lenient);
    SSL_CTX_free(enforcing);
}

// With the stapling check on, a server that sends its leaf alone is judged with the issuer
// from the trust store; a revoked or missing staple still fails the handshake, and a revoked one
// is named by the certificate status, whether the chain is enforced too or not.
TEST_F(TlsSocketTest, StapledAnswerIsCheckedAgainstTheTrustStoreIssuer)
{
    using Certificates = zvtest::TestCertificates;
    Certificates& set = Certificates::shared();
    ASSERT_TRUE(set.ok()) << set.error();
    SSL_CTX* stapling = Ssl::createSSL_CTX();
    ASSERT_TRUE(
        Ssl::set_verify(stapling, Ssl::VERIFY_FLAG_REQUIRE_OCSP_STAPLE, set.rootPath().c_str()));
    SSL_CTX* enforcing = Ssl::createSSL_CTX();
    ASSERT_TRUE(Ssl::set_verify(enforcing,
                                Ssl::VERIFY_FLAG_ENFORCE | Ssl::VERIFY_FLAG_REQUIRE_OCSP_STAPLE,
                                set.rootPath().c_str()));

    struct Case
    {
        const char* title;
        Certificates::Server server;
        std::string staple; // empty: none
        const char* printed;
        Ssl::certificateStatus status;
    };
    const Case cases[] = {
        {"good staple, leaf only", set.server(Certificates::GOOD), set.goodStaplePath(),
         "OCSP check passed: subject = /CN=localhost\n", Ssl::CERTIFICATE_STATUS_OK},
        {"revoked staple, leaf only", set.revokedServer(), set.revokedStaplePath(),
         "OCSP certficate revoked: subject = /CN=localhost\n", Ssl::CERTIFICATE_STATUS_REJECTED},
        {"no staple", set.server(Certificates::GOOD), "", "No OCSP response: /CN=localhost\n",
         Ssl::CERTIFICATE_STATUS_OK},
    };
    for (const Case& c : cases) {
        for (SSL_CTX* context : {stapling, enforcing}) {
            SCOPED_TRACE(std::string(c.title) + (context == enforcing ? ", enforcing" : ""));
            zvtest::TlsServer server;
            std::vector<std::string> staple;
            if (!c.staple.empty())
                staple = {"-status_file", c.staple};
            ASSERT_TRUE(server.start(*s_dir, "staple", c.server, staple));
            IpAddress address = loopback();
            NetworkSocketTls* socket = NetworkSocket::createTls(0, &address, context);
            socket->set_sni("localhost");
            bool connected = false;
            auto output =
                zvtest::capture([&] { connected = socket->connect(&address, server.port()); });
            bool accepted = c.staple == set.goodStaplePath();
            EXPECT_EQ(accepted, connected) << output.out << server.log();
            EXPECT_NE(std::string::npos, output.out.find(c.printed)) << output.out;
            EXPECT_EQ(std::string::npos, output.out.find("failed to find issuer")) << output.out;
            EXPECT_EQ(c.status, socket->peerCertificateStatus());
            if (accepted)
                EXPECT_TRUE(lineReachesServer(socket, server, "stapled")) << server.log();
            else
                EXPECT_EQ(std::string::npos, server.log().find("stapled"));
            socket->destroy();
        }
    }
    SSL_CTX_free(stapling);
    SSL_CTX_free(enforcing);
}

} // namespace
