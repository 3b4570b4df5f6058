// Server-certificate validation against `openssl s_server` peers, with verdicts compared with
// `openssl verify`.
#include "common/zv_ssl/ssl.h"
#include "common/zv_ssl/ssl_validate.h"
#include "tests/common/zv_ssl/test_pki.h"
#include "tests/common/zv_ssl/tls_peer.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <map>

namespace {

using namespace Ssl;
using zvtest::LeafOptions;

const long kDay = 24 * 3600;

class ValidationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Ssl::initialise(true, nullptr, false);
        s_dir = new zvtest::TempDir;
        s_pki = new zvtest::TestPki(s_dir->path());
        s_context = createSSL_CTX();
        ASSERT_TRUE(set_verify(s_context, 0, s_pki->caPath().c_str()));
    }
    static void TearDownTestSuite()
    {
        SSL_CTX_free(s_context);
        delete s_pki;
        delete s_dir;
    }

    static zvtest::TempDir* s_dir;
    static zvtest::TestPki* s_pki;
    static SSL_CTX* s_context;
};

zvtest::TempDir* ValidationTest::s_dir;
zvtest::TestPki* ValidationTest::s_pki;
SSL_CTX* ValidationTest::s_context;

TEST(HostnamePattern, WildcardAndLiteralRules)
{
    struct Case
    {
        const char* host;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"www.example.com", "www.example.com", true},
        {"WWW.Example.COM", "www.example.com", true},
        {"www.example.com", "*.example.com", true},
        {"WWW.EXAMPLE.COM", "*.example.com", true},
        {"www.example.com.", "*.example.com", true},
        {"www.example.com", "*.example.com.", true},
        {"a.www.example.com", "*.example.com", false}, // one label only
        {"example.com", "*.example.com", false},
        {"wwwexample.com", "*.example.com", false},
        {"foo.com", "*.com", false},                  // one dot: compared whole
        {"*.com", "*.COM", true},                     // ... ignoring case
        {"www.example.com", "w*.example.com", false}, // star not first: compared whole
        {"w*.example.com", "W*.example.com", true},
        {"192.168.1.1", "*.168.1.1", false}, // an address literal never meets a wildcard
        {"192.168.1.1", "192.168.1.1", true},
        {"barfoo.example.com", "*foo.example.com", true},
        {"foo.example.com", "*foo.example.com", true},
        {"foo.example.com", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, matchHostnamePattern(c.host, c.pattern))
            << c.host << " vs " << c.pattern;
}

// One certificate per kind, each served by its own s_server; every row is checked against our
// expected answers and, where the rules agree, against openssl verify.
TEST_F(ValidationTest, VerdictTableAgreesWithOpensslVerify)
{
    if (!zvtest::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not installed";
    struct Cert
    {
        const char* name;
        LeafOptions options;
    };
    std::vector<Cert> certs = {
        {"dns", {"dns.test", {"www.example.test", "api.example.test"}, {}, {}}},
        {"wildcard", {"wild.test", {"*.wild.test"}, {}, {}}},
        {"ip", {"ip.test", {}, {"127.0.0.1", "::1"}, {}}},
        {"cn-only", {"cn.example.test", {}, {}, {}}},
        {"expired", {"", {"expired.test"}, {}, {}, -60 * kDay, -kDay}},
        {"not-yet-valid", {"", {"future.test"}, {}, {}, 2 * kDay, 30 * kDay}},
        {"self-signed", {"", {"self.test"}, {}, {}, -3600, 30 * kDay, true}},
        {"wrong-name", {"www.example.test", {"other.test"}, {}, {}}},
        {"no-names", {"", {}, {}, {}}},
    };
    struct Row
    {
        const char* cert;
        const char* host;
        certificateStatus status;
        hostnameValidationResult name;
        bool opensslAgrees; // false where openssl's rules differ on purpose
    };
    const Row rows[] = {
        {"dns", "www.example.test", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_OK, true},
        {"dns", "API.EXAMPLE.TEST", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_OK, true},
        {"dns", "example.test", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_NOT_FOUND, true},
        {"dns", "dns.test", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_NOT_FOUND, true},
        {"wildcard", "a.wild.test", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_OK, true},
        {"wildcard", "wild.test", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_NOT_FOUND, true},
        {"wildcard", "a.b.wild.test", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_NOT_FOUND, true},
        {"ip", "127.0.0.1", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_OK, true},
        {"ip", "::1", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_OK, true},
        {"ip", "127.0.0.2", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_NOT_FOUND, true},
        {"ip", "fe80::1%eth0", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_NOT_FOUND, false},
        // openssl falls back to the common name when subjectAltName has no dNSName; we do not.
        {"ip", "ip.test", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_NOT_FOUND, false},
        {"cn-only", "cn.example.test", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_OK, true},
        {"cn-only", "other.example.test", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_NOT_FOUND,
         true},
        {"expired", "expired.test", CERTIFICATE_STATUS_EXPIRED, HOSTNAME_VALIDATION_OK, true},
        {"not-yet-valid", "future.test", CERTIFICATE_STATUS_NOT_YET_VALID, HOSTNAME_VALIDATION_OK,
         true},
        {"self-signed", "self.test", CERTIFICATE_STATUS_SELF_SIGNED, HOSTNAME_VALIDATION_OK, true},
        {"wrong-name", "www.example.test", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_NOT_FOUND,
         true},
        {"no-names", "anything.test", CERTIFICATE_STATUS_OK, HOSTNAME_VALIDATION_CERTIFICATE_ERROR,
         true},
    };

    std::map<std::string, const zvtest::Minted*> minted;
    for (const Cert& c : certs)
        minted[c.name] = &s_pki->mint(c.name, c.options);

    for (const Cert& c : certs) {
        const zvtest::Minted& leaf = *minted[c.name];
        zvtest::TlsServer server;
        ASSERT_TRUE(server.start(*s_dir, c.name, leaf.certificatePath, leaf.keyPath)) << c.name;
        bool handshakeOk = false;
        SSL* ssl = server.connect(createSsl(s_context), handshakeOk);
        // Verification flags 0: certificate problems never fail the handshake.
        ASSERT_TRUE(handshakeOk) << c.name;
        for (const Row& row : rows) {
            if (std::string(row.cert) != c.name)
                continue;
            SCOPED_TRACE(std::string(row.cert) + " / " + row.host);
            certificateStatus status = validate_peer_certificate(ssl);
            hostnameValidationResult name = validate_remote_hostname(row.host, ssl, false);
            EXPECT_EQ(row.status, status);
            EXPECT_EQ(row.name, name);
            if (!row.opensslAgrees)
                continue;
            bool isAddress =
                std::string(row.host).find_first_not_of("0123456789.") == std::string::npos ||
                std::string(row.host).find(':') != std::string::npos;
            std::string check = std::string(isAddress ? " -verify_ip " : " -verify_hostname ") +
                                "'" + row.host + "' ";
            bool chainOk = zvtest::runQuiet("openssl verify -CAfile " + s_pki->caPath() + " " +
                                            leaf.certificatePath) == 0;
            // Trusting the leaf itself leaves only the name to decide.
            bool nameOk =
                zvtest::runQuiet("openssl verify -partial_chain -no_check_time "
                                 "-CAfile " +
                                 leaf.certificatePath + check + leaf.certificatePath) == 0;
            EXPECT_EQ(chainOk, status == CERTIFICATE_STATUS_OK);
            EXPECT_EQ(nameOk, name == HOSTNAME_VALIDATION_OK);
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
}

TEST_F(ValidationTest, FlagsDecideWhetherABadChainFailsTheHandshake)
{
    if (!zvtest::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not installed";
    LeafOptions options{"", {"expired.test"}, {}, {}, -60 * kDay, -kDay};
    const zvtest::Minted& leaf = s_pki->mint("expired-flags", options);
    zvtest::TlsServer server;
    ASSERT_TRUE(server.start(*s_dir, "expired-flags", leaf.certificatePath, leaf.keyPath));

    testing::internal::CaptureStdout();
    bool handshakeOk = false;
    SSL* lenient = server.connect(createSsl(s_context), handshakeOk);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(handshakeOk);
    EXPECT_NE(printed.find("verify: depth 0, certificate subject " + leaf.subject +
                           ": certificate has expired\n"),
              std::string::npos)
        << printed;
    SSL_free(lenient);

    SSL_CTX* strict = createSSL_CTX();
    ASSERT_TRUE(set_verify(strict, VERIFY_FLAG_ENFORCE, s_pki->caPath().c_str()));
    SSL* enforced = server.connect(createSsl(strict), handshakeOk);
    EXPECT_FALSE(handshakeOk);
    SSL_free(enforced);
    // An enforcing context refuses an unreadable bundle; a lenient one goes on.
    EXPECT_FALSE(set_verify(strict, VERIFY_FLAG_ENFORCE, "/nonexistent/bundle.pem"));
    EXPECT_TRUE(set_verify(strict, 0, "/nonexistent/bundle.pem"));
    SSL_CTX_free(strict);
}

TEST_F(ValidationTest, CertificateNamesWithoutHandshake)
{
    struct Case
    {
        const char* title;
        LeafOptions options;
        const char* host;
        bool checkXmpp;
        hostnameValidationResult expected;
    };
    const Case cases[] = {
        {"xmpp address matches when asked",
         {"", {"other.test"}, {}, {"chat.example.test"}},
         "chat.example.test",
         true,
         HOSTNAME_VALIDATION_OK},
        {"xmpp address ignored when not asked",
         {"", {"other.test"}, {}, {"chat.example.test"}},
         "chat.example.test",
         false,
         HOSTNAME_VALIDATION_NOT_FOUND},
        {"xmpp address falls through to dNSName",
         {"", {"chat.example.test"}, {}, {"x.test"}},
         "chat.example.test",
         true,
         HOSTNAME_VALIDATION_OK},
        {"empty xmpp address",
         {"", {"other.test"}, {}, {""}},
         "chat.example.test",
         true,
         HOSTNAME_VALIDATION_MALFORMED_CERTIFICATE},
        {"xmpp address with NUL",
         {"", {}, {}, {std::string("chat.example.test\0.evil", 23)}},
         "chat.example.test",
         true,
         HOSTNAME_VALIDATION_MALFORMED_CERTIFICATE},
        {"dNSName with NUL",
         {"", {std::string("a.test\0.evil.test", 17)}, {}, {}},
         "a.test",
         false,
         HOSTNAME_VALIDATION_MALFORMED_CERTIFICATE},
        {"SAN present: matching common name ignored",
         {"cn.test", {"other.test"}, {}, {}},
         "cn.test",
         false,
         HOSTNAME_VALIDATION_NOT_FOUND},
        {"IPv4 literal never matches a dNSName",
         {"", {"10.0.0.1", "*.0.0.1"}, {}, {}},
         "10.0.0.1",
         false,
         HOSTNAME_VALIDATION_NOT_FOUND},
        {"IPv6 literal matches its octets",
         {"", {}, {"2001:db8::7"}, {}},
         "2001:DB8:0::7",
         false,
         HOSTNAME_VALIDATION_OK},
        {"IPv4 literal against an IPv6 entry",
         {"", {}, {"::ffff:10.0.0.1"}, {}},
         "10.0.0.1",
         false,
         HOSTNAME_VALIDATION_NOT_FOUND},
        {"no SAN, no common name",
         {"", {}, {}, {}},
         "a.test",
         false,
         HOSTNAME_VALIDATION_CERTIFICATE_ERROR},
        {"no host name",
         {"a.test", {}, {}, {}},
         nullptr,
         false,
         HOSTNAME_VALIDATION_CERTIFICATE_ERROR},
    };
    int i = 0;
    for (const Case& c : cases) {
        const zvtest::Minted& leaf = s_pki->mint("names" + std::to_string(i++), c.options);
        EXPECT_EQ(c.expected, validate_certificate_hostname(c.host, leaf.certificate, c.checkXmpp))
            << c.title;
    }
}

TEST_F(ValidationTest, ChainAgainstGivenOrDefaultStore)
{
    const zvtest::Minted& leaf = s_pki->mint("chain", {"", {"chain.test"}, {}, {}});
    std::vector<X509*> chain = {s_pki->ca()};
    EXPECT_EQ(CERTIFICATE_STATUS_OK, validate_certificate(leaf.certificate, chain, s_context));
    // The system store does not know the test root.
    EXPECT_EQ(CERTIFICATE_STATUS_UNTRUSTED, validate_certificate(leaf.certificate, chain, nullptr));
    EXPECT_EQ(CERTIFICATE_STATUS_CA_NOT_FOUND, validate_certificate(leaf.certificate, {}, nullptr));
    EXPECT_EQ(CERTIFICATE_STATUS_NO_CERT, validate_certificate(nullptr, chain, s_context));
    EXPECT_EQ(CERTIFICATE_STATUS_NO_CERT, validate_peer_certificate(nullptr));
    EXPECT_STREQ("lan_login_bad_certificate_expired",
                 certificateStatusKey(CERTIFICATE_STATUS_EXPIRED));
    EXPECT_EQ(nullptr, certificateStatusKey(CERTIFICATE_STATUS_OK));
    EXPECT_STREQ("lan_login_bad_certificate_certificate_error",
                 hostnameValidationResultKey(HOSTNAME_VALIDATION_CERTIFICATE_ERROR));
}

// The chain check after the handshake runs at the context's security level, as the handshake's
// own check does: a small key or a SHA-1 signature is a bad certificate of its own status.
TEST_F(ValidationTest, WeakCertificatesAreJudgedAtTheContextsSecurityLevel)
{
    zvtest::TestCertificates& set = zvtest::TestCertificates::shared();
    ASSERT_TRUE(set.ok()) << set.error();
    SSL_CTX* context = createSSL_CTX();
    EXPECT_GE(SSL_CTX_get_security_level(context), 2);
    ASSERT_TRUE(set_verify(context, 0, set.rootPath().c_str()));
    const std::map<std::string, certificateStatus> cases = {
        {"good.pem", CERTIFICATE_STATUS_OK},
        {"weak-key.pem", CERTIFICATE_STATUS_TOO_WEAK},
        {"sha1.pem", CERTIFICATE_STATUS_TOO_WEAK},
    };
    for (const auto& c : cases) {
        BIO* file = BIO_new_file(set.file(c.first).c_str(), "r");
        X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
        BIO_free(file);
        ASSERT_NE(nullptr, certificate) << c.first;
        EXPECT_EQ(c.second, validate_certificate(certificate, {}, context)) << c.first;
        X509_free(certificate);
    }
    EXPECT_STREQ("lan_login_bad_certificate_too_weak",
                 certificateStatusKey(CERTIFICATE_STATUS_TOO_WEAK));
    SSL_CTX_free(context);
}

} // namespace
