// DTLS-SRTP: two negotiators in one process, and ours against `openssl s_server -dtls` and
// `openssl s_client -dtls` on loopback UDP.
// test-labels: threads
#include "common/logging/logging_interface.h"
#include "common/zv_ssl/dtls_srtp.h"
#include "common/zv_ssl/ssl.h"
#include "tests/common/zv_environment/runtime_fixture.h"
#include "tests/common/zv_ssl/dtls_srtp_endpoint.h"
#include "tests/common/zv_ssl/test_pki.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Ssl::DtlsSrtpInterface;
using zvtest::Datagram;
using zvtest::DtlsEndpoint;
using Clock = std::chrono::steady_clock;

const auto kHandshakeBudget = std::chrono::seconds(10);

class DtlsSrtpTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // As in the program: lock-order checking on.
        zvtest::environmentAllocator();
        zv_environment_initialise_mutex_debug(true);
        Ssl::initialise(false, nullptr, false);
    }
};

// Moves datagrams between two in-process endpoints until both completed; `drop` may discard
// a datagram (by sender and per-sender index) to simulate loss.
bool pump(DtlsEndpoint& client, DtlsEndpoint& server,
          const std::function<bool(bool fromClient, int index)>& drop = nullptr)
{
    int indexes[2] = {0, 0};
    auto deadline = Clock::now() + kHandshakeBudget;
    while (Clock::now() < deadline) {
        bool moved = false;
        for (bool fromClient : {true, false}) {
            DtlsEndpoint& from = fromClient ? client : server;
            DtlsEndpoint& to = fromClient ? server : client;
            for (Datagram& d : from.takeOutbox()) {
                moved = true;
                if (drop && drop(fromClient, indexes[fromClient]++))
                    continue;
                to->packetReceived(d.data(), d.size());
            }
        }
        if (client.completions() > 0 && server.completions() > 0)
            return true;
        if (!moved)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string hex(const unsigned char* data, size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string block(const DtlsSrtpInterface::KeyBlock& b)
{
    return hex(b.masterKey, 16) + "/" + hex(b.masterSalt, 14);
}

// The 60 exported bytes in RFC 5764 section 4.2 order from a client's two key blocks.
std::string exportedFromClient(const DtlsSrtpInterface::KeyBlock& local,
                               const DtlsSrtpInterface::KeyBlock& remote)
{
    return hex(local.masterKey, 16) + hex(remote.masterKey, 16) + hex(local.masterSalt, 14) +
           hex(remote.masterSalt, 14);
}

TEST_F(DtlsSrtpTest, TwoNegotiatorsAgreeOnProfileKeysAndFingerprints)
{
    DtlsEndpoint client;
    DtlsEndpoint server;
    ASSERT_NE(nullptr, client.get());
    ASSERT_NE(nullptr, server.get());
    server->accept();
    client->connect();
    ASSERT_TRUE(pump(client, server));

    DtlsSrtpInterface::KeyBlock clientLocal, clientRemote, serverLocal, serverRemote;
    EXPECT_EQ(1, client->getSrtpKeys(&clientLocal, &clientRemote));
    EXPECT_EQ(1, server->getSrtpKeys(&serverLocal, &serverRemote));
    EXPECT_EQ(block(clientLocal), block(serverRemote));
    EXPECT_EQ(block(clientRemote), block(serverLocal));
    EXPECT_NE(block(clientLocal), block(clientRemote));
    EXPECT_EQ(1, client->getSrtpKeys(nullptr, nullptr)) << "null blocks are skipped";

    unsigned char local[32], remote[32];
    ASSERT_EQ(32, server->getLocalFingerprint(local));
    ASSERT_EQ(32, client->getRemoteFingerprint(remote, sizeof remote));
    EXPECT_EQ(hex(local, 32), hex(remote, 32));
    EXPECT_EQ(-1, client->getRemoteFingerprint(remote, 16));

    // Application data both ways.
    ASSERT_TRUE(client->write("ping", 4));
    EXPECT_FALSE(client->write("", 0));
    for (Datagram& d : client.takeOutbox())
        server->packetReceived(d.data(), d.size());
    char text[16] = {};
    EXPECT_EQ(4, server->read(text, sizeof text));
    EXPECT_STREQ("ping", text);
    EXPECT_EQ(1, client.completions());
    EXPECT_EQ(1, server.completions()) << "a later datagram completes nothing again";
}

TEST_F(DtlsSrtpTest, LostFlightsAreSentAgain)
{
    struct Case
    {
        const char* title;
        bool fromClient;
        int index;
    };
    const Case cases[] = {
        {"client hello lost", true, 0},
        {"server's first flight lost", false, 0},
    };
    for (const Case& c : cases) {
        DtlsEndpoint client;
        DtlsEndpoint server;
        server->accept();
        client->connect();
        bool dropped = false;
        bool done = pump(client, server, [&](bool fromClient, int index) {
            if (dropped || fromClient != c.fromClient || index != c.index)
                return false;
            dropped = true;
            return true;
        });
        EXPECT_TRUE(dropped) << c.title;
        EXPECT_TRUE(done) << c.title;
        DtlsSrtpInterface::KeyBlock a, b, x, y;
        EXPECT_EQ(1, client->getSrtpKeys(&a, &b));
        EXPECT_EQ(1, server->getSrtpKeys(&x, &y));
        EXPECT_EQ(block(a), block(y)) << c.title;
    }
}

TEST_F(DtlsSrtpTest, DatagramsOfPartialRecordsAreDropped)
{
    DtlsEndpoint client;
    client->connect();
    std::deque<Datagram> hello = client.takeOutbox();
    ASSERT_EQ(1u, hello.size());
    const Datagram clientHello = hello.front();

    Datagram twoRecords = clientHello;
    const unsigned char secondHeader[13] = {22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 9, 0x01, 0x00};
    twoRecords.insert(twoRecords.end(), secondHeader, secondHeader + 13);
    twoRecords.insert(twoRecords.end(), 20, 0); // claims 256 body bytes, has 20

    struct Case
    {
        const char* title;
        Datagram datagram;
        bool answered;
    };
    const Case cases[] = {
        {"12 bytes", Datagram(clientHello.begin(), clientHello.begin() + 12), false},
        {"header only, body missing", Datagram(clientHello.begin(), clientHello.begin() + 13),
         false},
        {"second record runs past the end", twoRecords, false},
        {"trailing bytes after the record",
         [&] {
             Datagram d = clientHello;
             d.push_back(0);
             return d;
         }(),
         false},
        {"empty", Datagram(), false},
        {"whole client hello", clientHello, true},
    };
    for (const Case& c : cases) {
        DtlsEndpoint server;
        server->accept();
        server->packetReceived(c.datagram.data(), c.datagram.size());
        EXPECT_EQ(c.answered, server.sent() > 0) << c.title;
    }
}

// Keeps every line logged to it.
class CapturingLogger : public LoggingInterface
{
public:
    void vMessageLog(LOG_LEVEL level, bool, const char* format, va_list args) override
    {
        char line[256];
        std::vsnprintf(line, sizeof line, format, args);
        lines.emplace_back(level, line);
    }
    std::vector<std::pair<LOG_LEVEL, std::string>> lines;
};

TEST_F(DtlsSrtpTest, MisuseIsLoggedAndHarmless)
{
    CapturingLogger logger;
    DtlsEndpoint client(DtlsSrtpInterface::FINGERPRINT_HASH_SHA256, &logger);
    DtlsEndpoint server;
    DtlsSrtpInterface::KeyBlock local, remote;
    EXPECT_EQ(0, client->getSrtpKeys(&local, &remote));
    client->setFingerprintHash(DtlsSrtpInterface::FINGERPRINT_HASH_SHA1); // not complete: silent
    server->accept();
    client->connect();
    ASSERT_TRUE(pump(client, server));
    client->setFingerprintHash(DtlsSrtpInterface::FINGERPRINT_HASH_SHA256);
    using Line = std::pair<LOG_LEVEL, std::string>;
    const std::vector<Line> expected = {
        {LOG_LEVEL_ERROR, "Attempting to get DTLS SRTP profile and key before DTLS completes"},
        {LOG_LEVEL_INFO, "Attempting to change has function after DTLS completes"},
    };
    EXPECT_EQ(expected, logger.lines);
    // The fingerprint taken at completion keeps the hash of that moment.
    unsigned char digest[32];
    EXPECT_EQ(20, client->getRemoteFingerprint(digest, sizeof digest));
}

TEST_F(DtlsSrtpTest, KeysBeforeCompletionAndHashChanges)
{
    DtlsEndpoint endpoint(DtlsSrtpInterface::FINGERPRINT_HASH_SHA1);
    DtlsSrtpInterface::KeyBlock local, remote;
    EXPECT_EQ(0, endpoint->getSrtpKeys(&local, &remote));
    unsigned char digest[32];
    EXPECT_EQ(0, endpoint->getRemoteFingerprint(digest, sizeof digest));
    struct Case
    {
        DtlsSrtpInterface::FINGERPRINT_HASH hash;
        int length;
    };
    const Case cases[] = {{DtlsSrtpInterface::FINGERPRINT_HASH_SHA1, 20},
                          {DtlsSrtpInterface::FINGERPRINT_HASH_SHA256, 32},
                          {DtlsSrtpInterface::FINGERPRINT_HASH_MD5, 16},
                          {DtlsSrtpInterface::FINGERPRINT_HASH(3), 0}};
    for (const Case& c : cases) {
        endpoint->setFingerprintHash(c.hash);
        EXPECT_EQ(c.length, endpoint->getLocalFingerprint(digest)) << c.hash;
    }
}

// A connected UDP socket on loopback.
class UdpLink
{
public:
    UdpLink() { m_fd = socket(AF_INET, SOCK_DGRAM, 0); }
    ~UdpLink() { close(m_fd); }
    bool bind(unsigned short port) { return ::bind(m_fd, address(port), sizeof m_addr) == 0; }
    bool connect(unsigned short port) { return ::connect(m_fd, address(port), sizeof m_addr) == 0; }
    void send(const Datagram& d) { ::send(m_fd, d.data(), d.size(), 0); }
    // Waits up to `ms` for one datagram; remembers the sender and answers it from then on.
    bool receive(Datagram& d, int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return false;
        d.resize(65536);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0)
            return false;
        d.resize(size_t(n));
        if (!m_connected) {
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&from), len);
            m_connected = true;
        }
        return true;
    }

private:
    sockaddr* address(unsigned short port)
    {
        m_addr = {};
        m_addr.sin_family = AF_INET;
        m_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_addr.sin_port = htons(port);
        return reinterpret_cast<sockaddr*>(&m_addr);
    }
    int m_fd;
    sockaddr_in m_addr{};
    bool m_connected = false;
};

bool waitForLog(const zvtest::ChildProcess& process, const std::string& text,
                std::chrono::milliseconds budget)
{
    auto deadline = Clock::now() + budget;
    while (Clock::now() < deadline) {
        if (process.log().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Runs our endpoint over the link until it completes; drops our first `dropFirst` datagrams.
bool runOverLink(DtlsEndpoint& endpoint, UdpLink& link, int dropFirst = 0)
{
    int index = 0;
    auto deadline = Clock::now() + kHandshakeBudget;
    while (Clock::now() < deadline && endpoint.completions() == 0) {
        for (Datagram& d : endpoint.takeOutbox())
            if (index++ >= dropFirst)
                link.send(d);
        Datagram in;
        if (link.receive(in, 20))
            endpoint->packetReceived(in.data(), in.size());
    }
    // A server completes before its last flight has left.
    for (Datagram& d : endpoint.takeOutbox())
        link.send(d);
    return endpoint.completions() > 0;
}

std::string keyingMaterialOf(const std::string& log)
{
    size_t at = log.find("Keying material: ");
    if (at == std::string::npos)
        return "";
    at += 17;
    size_t end = log.find_first_not_of("0123456789ABCDEFabcdef", at);
    return log.substr(at, end - at);
}

std::string opensslFingerprint(const std::string& certificate)
{
    FILE* f = popen(("openssl x509 -noout -fingerprint -sha256 -in " + certificate).c_str(), "r");
    char line[256] = {};
    if (f == nullptr)
        return "";
    if (fgets(line, sizeof line, f) == nullptr)
        line[0] = 0;
    pclose(f);
    std::string text(line);
    size_t eq = text.find('=');
    std::string out;
    for (size_t i = eq == std::string::npos ? text.size() : eq + 1; i < text.size(); ++i)
        if (std::isxdigit(static_cast<unsigned char>(text[i])))
            out += char(std::toupper(static_cast<unsigned char>(text[i])));
    return out;
}

const char kProfile[] = "SRTP_AES128_CM_SHA1_80";

TEST_F(DtlsSrtpTest, AgainstOpensslServer)
{
    if (!zvtest::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not installed";
    zvtest::TempDir dir;
    zvtest::TestPki pki(dir.path());
    const zvtest::Minted& cert = pki.mint("server", {"dtls.test"});
    // Our first ClientHello is lost: our retransmission has to carry the handshake.
    for (int dropFirst : {0, 1}) {
        SCOPED_TRACE("dropped " + std::to_string(dropFirst));
        unsigned short port = zvtest::freeUdpPort();
        zvtest::ChildProcess server;
        ASSERT_TRUE(server.start({"openssl", "s_server", "-dtls", "-accept", std::to_string(port),
                                  "-cert", cert.certificatePath, "-key", cert.keyPath, "-use_srtp",
                                  kProfile, "-keymatexport", "EXTRACTOR-dtls_srtp",
                                  "-keymatexportlen", "60", "-naccept", "1"},
                                 dir.file("s_server.log")));
        ASSERT_TRUE(waitForLog(server, "ACCEPT", std::chrono::seconds(10))) << server.log();

        UdpLink link;
        ASSERT_TRUE(link.connect(port));
        DtlsEndpoint endpoint;
        endpoint->connect();
        ASSERT_TRUE(runOverLink(endpoint, link, dropFirst)) << server.log();
        if (dropFirst > 0) {
            EXPECT_GE(endpoint.sent(), 3) << "the ClientHello went out again";
        }

        DtlsSrtpInterface::KeyBlock local, remote;
        ASSERT_EQ(1, endpoint->getSrtpKeys(&local, &remote));
        ASSERT_TRUE(waitForLog(server, "Keying material: ", std::chrono::seconds(5)));
        EXPECT_EQ(keyingMaterialOf(server.log()), exportedFromClient(local, remote));

        unsigned char fingerprint[32];
        ASSERT_EQ(32, endpoint->getRemoteFingerprint(fingerprint, sizeof fingerprint));
        EXPECT_EQ(opensslFingerprint(cert.certificatePath), hex(fingerprint, 32));

        ASSERT_TRUE(endpoint->write("hello from us\n", 14));
        for (Datagram& d : endpoint.takeOutbox())
            link.send(d);
        EXPECT_TRUE(waitForLog(server, "hello from us", std::chrono::seconds(5)));
    }
}

TEST_F(DtlsSrtpTest, AgainstOpensslClient)
{
    if (!zvtest::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not installed";
    zvtest::TempDir dir;
    zvtest::TestPki pki(dir.path());
    const zvtest::Minted& cert = pki.mint("client", {"dtls-client.test"});
    unsigned short port = zvtest::freeUdpPort();
    UdpLink link;
    ASSERT_TRUE(link.bind(port));
    DtlsEndpoint endpoint;
    endpoint->accept();

    zvtest::ChildProcess client;
    ASSERT_TRUE(client.start({"openssl", "s_client", "-dtls", "-connect",
                              "127.0.0.1:" + std::to_string(port), "-cert", cert.certificatePath,
                              "-key", cert.keyPath, "-use_srtp", kProfile, "-keymatexport",
                              "EXTRACTOR-dtls_srtp", "-keymatexportlen", "60"},
                             dir.file("s_client.log"), "\n"));
    ASSERT_TRUE(runOverLink(endpoint, link)) << client.log();

    DtlsSrtpInterface::KeyBlock local, remote;
    ASSERT_EQ(1, endpoint->getSrtpKeys(&local, &remote));
    ASSERT_TRUE(waitForLog(client, "Keying material: ", std::chrono::seconds(5)));
    // In the server role the local block is the server's key and salt.
    EXPECT_EQ(keyingMaterialOf(client.log()), exportedFromClient(remote, local));
    unsigned char fingerprint[32];
    ASSERT_EQ(32, endpoint->getRemoteFingerprint(fingerprint, sizeof fingerprint));
    EXPECT_EQ(opensslFingerprint(cert.certificatePath), hex(fingerprint, 32));
}

} // namespace
