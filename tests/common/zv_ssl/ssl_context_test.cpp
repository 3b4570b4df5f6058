// Library set-up: the DTLS identity, key and certificate loading, the Diffie-Hellman groups and
// the protocol and cipher floor, against `openssl s_server`.
#include "common/zv_ssl/dtls_srtp.h"
#include "common/zv_ssl/ssl.h"
#include "tests/common/zv_ssl/test_pki.h"
#include "tests/common/zv_ssl/tls_peer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace Ssl;

std::string fingerprintHex(const unsigned char* digest, int length)
{
    char text[3];
    std::string out;
    for (int i = 0; i < length; ++i) {
        std::snprintf(text, sizeof text, "%02X", digest[i]);
        out += text;
    }
    return out;
}

// Runs first: nothing is set up and nothing is read from the working directory.
TEST(SslContext, BeforeInitialiseThereIsNoIdentity)
{
    EXPECT_EQ(nullptr, key_path());
    EXPECT_EQ(nullptr, crt_path());
    EXPECT_EQ(nullptr, ca_bundle_path());
    unsigned char digest[32];
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, DtlsSrtpInterface::getLocalCertificateFingerprint(
                     digest, sizeof digest, DtlsSrtpInterface::FINGERPRINT_HASH_SHA256));
    EXPECT_EQ("Load localCertificate fail\n", testing::internal::GetCapturedStdout());
}

TEST(SslContext, WithoutFilesDtlsGetsAnEphemeralIdentity)
{
    testing::internal::CaptureStdout();
    EXPECT_FALSE(initialise(false, nullptr, false)) << "no key and certificate configured";
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, printed.find("Using OpenSSL 3")) << printed;
    EXPECT_FALSE(hasValidCertificate());
    EXPECT_FALSE(hasValidCertificate(defaultContext()));
    EXPECT_TRUE(hasValidCertificate(dtlsContext()));
    unsigned char digest[32];
    EXPECT_EQ(32, DtlsSrtpInterface::getLocalCertificateFingerprint(
                      digest, sizeof digest, DtlsSrtpInterface::FINGERPRINT_HASH_SHA256));
    // Debian's library is built without zlib: the attempt is reported, set-up goes on.
    testing::internal::CaptureStdout();
    initialise(false, nullptr, true);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, printed.find("Ssl::initialise: failed to add zlib compression"))
        << printed;
    EXPECT_TRUE(initialise(true, nullptr, false)) << "verification with the system store";
    EXPECT_NE(nullptr, getTrustStore());
}

TEST(SslContext, ConfiguredFilesAreLoadedIntoBothContexts)
{
    zvtest::TempDir dir;
    zvtest::TestPki pki(dir.path());
    const zvtest::Minted& first = pki.mint("first", {"first.test"});
    const zvtest::Minted& second = pki.mint("second", {"second.test"});

    setKeyAndCertificatePaths(first.keyPath.c_str(), first.certificatePath.c_str());
    EXPECT_EQ(first.keyPath, key_path());
    EXPECT_EQ(first.certificatePath, crt_path());
    EXPECT_TRUE(initialise(false, nullptr, false));
    EXPECT_TRUE(hasValidCertificate());

    // The DTLS fingerprint is that of the configured certificate, as openssl computes it.
    unsigned char digest[32];
    int length = DtlsSrtpInterface::getLocalCertificateFingerprint(
        digest, sizeof digest, DtlsSrtpInterface::FINGERPRINT_HASH_SHA256);
    FILE* f = popen(
        ("openssl x509 -noout -fingerprint -sha256 -in " + first.certificatePath).c_str(), "r");
    char line[256] = {};
    ASSERT_NE(nullptr, fgets(line, sizeof line, f));
    pclose(f);
    std::string expected;
    for (const char* p = std::strchr(line, '=') + 1; *p != 0 && *p != '\n'; ++p)
        if (*p != ':')
            expected += *p;
    EXPECT_EQ(expected, fingerprintHex(digest, length));

    struct Case
    {
        const char* title;
        std::string certificate;
        std::string key;
        bool valid;
    };
    const Case cases[] = {
        {"matching pair", second.certificatePath, second.keyPath, true},
        {"key of another certificate", first.certificatePath, second.keyPath, false},
        {"missing key file", first.certificatePath, dir.file("none.key"), false},
        {"missing certificate file", dir.file("none.crt"), first.keyPath, false},
    };
    for (const Case& c : cases) {
        SSL_CTX* context = createSSL_CTX();
        EXPECT_EQ(c.valid, loadNewCertificateAndKey(context, c.certificate.c_str(), c.key.c_str()))
            << c.title;
        SSL_CTX_free(context);
    }
    EXPECT_TRUE(loadNewCertificateAndKey(second.certificatePath.c_str(), second.keyPath.c_str()));
    EXPECT_FALSE(loadNewCertificateAndKey(first.certificatePath.c_str(), second.keyPath.c_str()));
    EXPECT_FALSE(hasValidCertificate());

    setKeyAndCertificatePaths(nullptr, nullptr);
    initialise(false, nullptr, false);
}

TEST(SslContext, OnlyLargeSafePrimeGroups)
{
    initialise(false, nullptr, false);
    EXPECT_EQ(nullptr, dhGroupForKeyLength(512));
    EXPECT_EQ(nullptr, dhGroupForKeyLength(1024));
    EXPECT_EQ(nullptr, dhGroupForKeyLength(2047));
    BN_CTX* bnContext = BN_CTX_new();
    for (int bits : {2048, 3072, 4096}) {
        EVP_PKEY* group = dhGroupForKeyLength(bits);
        ASSERT_NE(nullptr, group) << bits;
        EXPECT_EQ(bits, EVP_PKEY_get_bits(group));
        BIGNUM* p = nullptr;
        BIGNUM* g = nullptr;
        ASSERT_TRUE(EVP_PKEY_get_bn_param(group, OSSL_PKEY_PARAM_FFC_P, &p));
        ASSERT_TRUE(EVP_PKEY_get_bn_param(group, OSSL_PKEY_PARAM_FFC_G, &g));
        EXPECT_TRUE(BN_is_word(g, 2));
        // A safe prime: p and (p - 1) / 2 are both prime (the largest two are slow to check
        // and come from the same table).
        BIGNUM* q = BN_dup(p);
        BN_sub_word(q, 1);
        BN_rshift1(q, q);
        if (bits == 2048) {
            EXPECT_EQ(1, BN_check_prime(p, bnContext, nullptr)) << bits;
            EXPECT_EQ(1, BN_check_prime(q, bnContext, nullptr)) << bits;
        }
        BN_free(p);
        BN_free(g);
        BN_free(q);
    }
    BN_CTX_free(bnContext);
}

TEST(SslContext, OldProtocolsAndAnonymousSuitesAreRefused)
{
    if (!zvtest::haveProgram("openssl"))
        GTEST_SKIP() << "openssl not installed";
    initialise(false, nullptr, false);
    zvtest::TempDir dir;
    zvtest::TestPki pki(dir.path());
    const zvtest::Minted& leaf = pki.mint("server", {"server.test"});
    struct Case
    {
        const char* title;
        std::vector<std::string> serverArgs;
        bool handshake;
    };
    const Case cases[] = {
        {"TLS 1.3", {"-tls1_3"}, true},
        {"TLS 1.2", {"-tls1_2"}, true},
        {"TLS 1.1", {"-tls1_1", "-cipher", "ALL:@SECLEVEL=0"}, false},
        {"TLS 1.0", {"-tls1", "-cipher", "ALL:@SECLEVEL=0"}, false},
        {"anonymous suites only", {"-tls1_2", "-nocert", "-cipher", "aNULL:@SECLEVEL=0"}, false},
        {"NULL encryption only", {"-tls1_2", "-cipher", "eNULL:@SECLEVEL=0"}, false},
    };
    for (const Case& c : cases) {
        zvtest::TlsServer server;
        ASSERT_TRUE(server.start(dir, "s_server", leaf.certificatePath, leaf.keyPath, c.serverArgs))
            << c.title;
        bool ok = false;
        SSL* ssl = server.connect(createSsl(nullptr), ok);
        EXPECT_EQ(c.handshake, ok) << c.title << "\n" << server.log();
        SSL_free(ssl);
    }
}

TEST(SslContext, StatusKeysFollowTheEnumeration)
{
    struct Case
    {
        int value;
        const char* key;
    };
    const Case statuses[] = {{0, nullptr},
                             {1, "lan_login_bad_certificate_no_store"},
                             {4, "lan_login_bad_certificate_self_signed"},
                             {18, "lan_login_bad_certificate_untrusted"},
                             {20, "lan_login_bad_certificate_other_reason"},
                             {21, "lan_login_bad_certificate_too_weak"},
                             {22, nullptr}};
    for (const Case& c : statuses) {
        const char* key = certificateStatusKey(certificateStatus(c.value));
        EXPECT_EQ(std::string(c.key ? c.key : "-"), std::string(key ? key : "-")) << c.value;
    }
    EXPECT_STREQ("lan_login_bad_certificate_not_found",
                 hostnameValidationResultKey(HOSTNAME_VALIDATION_NOT_FOUND));
    EXPECT_STREQ("lan_login_bad_certificate_malformed_certificate",
                 hostnameValidationResultKey(HOSTNAME_VALIDATION_MALFORMED_CERTIFICATE));
}

} // namespace
