// test-labels: network
// STARTTLS sign-in against `openssl s_server` with the table of test certificates: a small
// front on loopback speaks the plaintext part of the stream (header, features, <proceed/>) and
// then relays the bytes to s_server, whose transcript shows every byte the client sent over
// TLS. A good certificate lets the new stream header through; any other is put to the
// application as badCertificate(host-name result, status) before a byte of the stream or the
// credentials goes out, and a refused protocol ends the connection.
#include "fake_desktop_core.h"
#include "xmpp_test_harness.h"

#include "common/zv_ssl/ssl.h"
#include "tests/common/zv_ssl/tls_peer.h"
#include "tests/support/test_certificates.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace xmpptest;
using Certificates = zvtest::TestCertificates;

// Accepts one client, answers its stream header with STARTTLS as the only (required) feature,
// and after <proceed/> relays both directions to the TLS server's port until one side closes.
class StartTlsFront
{
public:
    explicit StartTlsFront(unsigned short tlsPort) : m_tlsPort(tlsPort)
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, 1) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~StartTlsFront()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        close(m_listener);
    }
    unsigned short port() const { return m_port; }

private:
    static sockaddr_in loopback(unsigned short port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    // Waits (in short steps, so the destructor is heard) until fd is readable.
    bool readable(int fd)
    {
        pollfd p = {fd, POLLIN, 0};
        while (!m_stop) {
            int ready = poll(&p, 1, 20);
            if (ready != 0)
                return ready > 0;
        }
        return false;
    }

    // Reads until the text holds `until` followed by a '>'.
    bool readUntil(int fd, std::string& text, const char* until)
    {
        for (;;) {
            size_t at = text.find(until);
            if (at != std::string::npos && text.find('>', at) != std::string::npos)
                return true;
            char buffer[512];
            if (!readable(fd))
                return false;
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            text.append(buffer, size_t(n));
        }
    }

    static bool sendAll(int fd, const std::string& text)
    {
        return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }

    void run()
    {
        if (!readable(m_listener))
            return;
        int client = accept(m_listener, nullptr, nullptr);
        std::string text;
        if (client >= 0 && readUntil(client, text, "<stream:stream") &&
            sendAll(client, "<?xml version='1.0'?><stream:stream "
                            "xmlns:stream='http://etherx.jabber.org/streams' "
                            "xmlns='jabber:client' from='localhost' id='t1' version='1.0'>"
                            "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'>"
                            "<required/></starttls></stream:features>") &&
            readUntil(client, text, "<starttls") &&
            sendAll(client, "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"))
            relay(client);
        if (client >= 0)
            close(client);
    }

    void relay(int client)
    {
        int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(m_tlsPort);
        if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            bool open = true;
            while (open && !m_stop) {
                if (poll(fds, 2, 20) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (fds[i].revents == 0)
                        continue;
                    char buffer[4096];
                    ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
                    open = n > 0 && sendAll(fds[1 - i].fd, std::string(buffer, size_t(n)));
                }
            }
        }
        close(server);
    }

    unsigned short m_tlsPort;
    int m_listener = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class XmppTlsCertificates : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        initialiseRuntime();
        Ssl::initialise(true, nullptr, false);
        if (Certificates::shared().ok())
            X509_STORE_load_file(Ssl::getTrustStore(), Certificates::shared().rootPath().c_str());
    }
    void SetUp() override
    {
        ASSERT_TRUE(Certificates::shared().ok()) << Certificates::shared().error();
    }

    zvtest::TempDir m_dir;
    TestAllocator m_allocator;
};

TEST_F(XmppTlsCertificates, SignInTableAgainstAnOpensslServer)
{
    struct Case
    {
        Certificates::Case server;
        const char* outcome; // "connects", "badCertificate <host-name> <status>" or an ending
    };
    const Case cases[] = {
        {Certificates::GOOD, "connects"},
        {Certificates::GOOD_INTERMEDIATE, "connects"},
        {Certificates::MISSING_INTERMEDIATE, "badCertificate 0 14"},
        {Certificates::UNTRUSTED, "badCertificate 0 14"},
        {Certificates::SELF_SIGNED, "badCertificate 0 4"},
        {Certificates::EXPIRED, "badCertificate 0 9"},
        {Certificates::NOT_YET_VALID, "badCertificate 0 10"},
        {Certificates::WRONG_HOST, "badCertificate 1 0"},
        {Certificates::NO_SERVER_AUTH, "badCertificate 0 15"},
        {Certificates::CA_FALSE_INTERMEDIATE, "badCertificate 0 16"},
        {Certificates::RSA_1024, "badCertificate 0 21"},
        {Certificates::SHA1_SIGNED, "badCertificate 0 21"},
        {Certificates::TLS1_1_RSA_KEY_EXCHANGE, "disconnected 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Certificates::name(c.server));
        zvtest::TlsServer server;
        ASSERT_TRUE(server.start(m_dir, "s_server", Certificates::shared().server(c.server)));
        StartTlsFront front(server.port());
        ASSERT_NE(0, front.port());

        FakeDesktopCore core;
        Xmpp::ClientInterface* client = Xmpp::createClient(&core, &m_allocator, 3000);
        ASSERT_NE(nullptr, client);
        core.setClient(client);
        client->setClientType(Xmpp::CLIENT_TYPE_PC);
        client->setJid("alice@localhost");
        client->setPassword("secret");
        client->setServerAddressAndPort("127.0.0.1", front.port());
        client->logon(true, true);

        const std::string outcome = c.outcome;
        if (outcome == "connects") {
            // The new stream over TLS reaches the server; nothing was put to the application.
            bool streamed = false;
            for (int i = 0; i < 500 && !streamed; ++i) {
                streamed = server.log().find("<stream:stream") != std::string::npos;
                if (!streamed)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(streamed) << server.log();
            EXPECT_EQ("", core.find("badCertificate"));
        } else {
            const std::string first = outcome.substr(0, outcome.find(' '));
            ASSERT_TRUE(core.waitFor(first)) << server.log();
            EXPECT_EQ(outcome, core.find(first));
            if (first == "badCertificate") {
                EXPECT_TRUE(core.decide(false));
                ASSERT_TRUE(core.waitFor("disconnected"));
                EXPECT_EQ("disconnected 4", core.find("disconnected"));
            }
            EXPECT_EQ(std::string::npos, server.log().find("<stream")) << server.log();
            EXPECT_EQ(std::string::npos, server.log().find("<auth")) << server.log();
        }
        EXPECT_EQ("", core.find("connected"));
        core.clear();
        client->disconnect();
        EXPECT_TRUE(core.waitFor("disconnected"));
        client->destroy();
    }
}

} // namespace
