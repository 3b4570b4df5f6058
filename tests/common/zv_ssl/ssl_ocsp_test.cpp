// OCSP: stapled responses from `openssl s_server`, fetched from an `openssl ocsp` responder or
// made by the test, and explicit requests to the responder.
#include "common/zv_ssl/ssl.h"
#include "common/zv_ssl/ssl_ocsp.h"
#include "tests/common/zv_ssl/test_pki.h"
#include "tests/common/zv_ssl/tls_peer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <openssl/ocsp.h>
#include <openssl/ssl.h>

#include <ctime>
#include <fstream>
#include <thread>

namespace {

using namespace Ssl;

// An openssl ocsp responder over an index of one good and one revoked certificate; a third
// certificate is left out of the index, so the responder answers "unknown" for it.
class OcspTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Ssl::initialise(false, nullptr, false);
        if (!zvtest::haveProgram("openssl"))
            return;
        s_dir = new zvtest::TempDir;
        s_pki = new zvtest::TestPki(s_dir->path());
        s_port = zvtest::freeTcpPort();
        s_url = "http://127.0.0.1:" + std::to_string(s_port) + "/";
        s_good =
            &s_pki->mint("good", {"good.test", {"good.test"}, {}, {}, -3600, 86400, false, s_url});
        s_revoked = &s_pki->mint(
            "revoked", {"revoked.test", {"revoked.test"}, {}, {}, -3600, 86400, false, s_url});
        s_unknown = &s_pki->mint(
            "unknown", {"unknown.test", {"unknown.test"}, {}, {}, -3600, 86400, false, s_url});
        char revokedAt[32];
        std::time_t now = std::time(nullptr) - 600;
        std::strftime(revokedAt, sizeof revokedAt, "%y%m%d%H%M%SZ", std::gmtime(&now));
        std::ofstream index(s_dir->file("index.txt"));
        index << "V\t" << s_good->notAfter << "\t\t" << s_good->serialHex << "\tunknown\t"
              << s_good->subject << "\n";
        index << "R\t" << s_revoked->notAfter << "\t" << revokedAt << "\t" << s_revoked->serialHex
              << "\tunknown\t" << s_revoked->subject << "\n";
        index.close();
        s_responder = new zvtest::ChildProcess;
        s_responder->start({"openssl", "ocsp", "-index", s_dir->file("index.txt"), "-port",
                            std::to_string(s_port), "-rsigner", s_pki->caPath(), "-rkey",
                            s_pki->caKeyPath(), "-CA", s_pki->caPath(), "-nmin", "60"},
                           s_dir->file("responder.log"));
        // Probing the port with an empty connection sends this responder into a busy loop, so
        // wait for its ready line instead.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!s_ready && std::chrono::steady_clock::now() < deadline) {
            s_ready =
                s_responder->log().find("waiting for OCSP client connections") != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static void TearDownTestSuite()
    {
        delete s_responder;
        delete s_pki;
        delete s_dir;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << "no openssl ocsp responder";
    }

    // Connects to an s_server of the certificate with a stapling-checking context; returns
    // whether the handshake succeeded and what was printed meanwhile.
    static bool handshake(const zvtest::Minted& leaf, const std::vector<std::string>& staple,
                          std::string& printed)
    {
        zvtest::TlsServer server;
        std::vector<std::string> extra = {"-cert_chain", s_pki->caPath(), "-CAfile",
                                          s_pki->caPath()};
        extra.insert(extra.end(), staple.begin(), staple.end());
        EXPECT_TRUE(server.start(*s_dir, "s_server", leaf.certificatePath, leaf.keyPath, extra));
        SSL_CTX* context = createSSL_CTX();
        EXPECT_TRUE(set_verify(context, VERIFY_FLAG_REQUIRE_OCSP_STAPLE, s_pki->caPath().c_str()));
        testing::internal::CaptureStdout();
        bool ok = false;
        SSL* ssl = server.connect(createSsl(context), ok);
        printed = testing::internal::GetCapturedStdout();
        SSL_free(ssl);
        SSL_CTX_free(context);
        return ok;
    }

    // A DER response for the certificate, signed by the CA, with the given update times.
    static std::string makeResponse(const zvtest::Minted& leaf, long thisUpdateOffset, int status)
    {
        OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
        OCSP_CERTID* id = OCSP_cert_to_id(nullptr, leaf.certificate, s_pki->ca());
        ASN1_TIME* thisUpdate = X509_gmtime_adj(nullptr, thisUpdateOffset);
        ASN1_TIME* nextUpdate = X509_gmtime_adj(nullptr, thisUpdateOffset + 86400);
        ASN1_TIME* revokedAt = X509_gmtime_adj(nullptr, -86400);
        OCSP_basic_add1_status(basic, id, status, 0,
                               status == V_OCSP_CERTSTATUS_REVOKED ? revokedAt : nullptr,
                               thisUpdate, nextUpdate);
        OCSP_basic_sign(basic, s_pki->ca(), s_pki->caKey(), EVP_sha256(), nullptr, 0);
        OCSP_RESPONSE* response = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
        std::string path = s_dir->file("staple" + std::to_string(s_files++) + ".der");
        BIO* out = BIO_new_file(path.c_str(), "wb");
        i2d_OCSP_RESPONSE_bio(out, response);
        BIO_free(out);
        OCSP_RESPONSE_free(response);
        ASN1_TIME_free(thisUpdate);
        ASN1_TIME_free(nextUpdate);
        ASN1_TIME_free(revokedAt);
        OCSP_CERTID_free(id);
        OCSP_BASICRESP_free(basic);
        return path;
    }

    static zvtest::TempDir* s_dir;
    static zvtest::TestPki* s_pki;
    static zvtest::ChildProcess* s_responder;
    static unsigned short s_port;
    static std::string s_url;
    static bool s_ready;
    static int s_files;
    static const zvtest::Minted* s_good;
    static const zvtest::Minted* s_revoked;
    static const zvtest::Minted* s_unknown;
};

zvtest::TempDir* OcspTest::s_dir;
zvtest::TestPki* OcspTest::s_pki;
zvtest::ChildProcess* OcspTest::s_responder;
unsigned short OcspTest::s_port;
std::string OcspTest::s_url;
bool OcspTest::s_ready;
int OcspTest::s_files;
const zvtest::Minted* OcspTest::s_good;
const zvtest::Minted* OcspTest::s_revoked;
const zvtest::Minted* OcspTest::s_unknown;

TEST_F(OcspTest, StapledAnswersFromTheResponder)
{
    struct Case
    {
        const zvtest::Minted* leaf;
        bool accepted;
        const char* printed;
    };
    const Case cases[] = {
        {s_good, true, "OCSP check passed: subject = "},
        {s_revoked, false, "OCSP certficate revoked: subject = "},
        {s_unknown, true, "OCSP check passed: subject = "}, // neither good nor revoked passes
    };
    for (const Case& c : cases) {
        std::string printed;
        bool ok = handshake(*c.leaf, {"-status_url", s_url}, printed);
        EXPECT_EQ(c.accepted, ok) << c.leaf->subject << "\n" << printed;
        EXPECT_NE(std::string::npos, printed.find(c.printed + c.leaf->subject + "\n")) << printed;
    }
}

TEST_F(OcspTest, StapleMissingStaleOrFromTheFuture)
{
    struct Case
    {
        const char* title;
        long thisUpdateOffset; // 0: no staple at all
        bool accepted;
        const char* printed;
    };
    const Case cases[] = {
        {"no staple", 0, false, "No OCSP response: "},
        {"a minute old", -60, true, "OCSP check passed: subject = "},
        {"two hours old", -7200, false, "OCSP failed validity check: "},
        {"a minute ahead", 60, false, "OCSP failed validity check: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> staple;
        if (c.thisUpdateOffset != 0)
            staple = {"-status_file",
                      makeResponse(*s_good, c.thisUpdateOffset, V_OCSP_CERTSTATUS_GOOD)};
        std::string printed;
        EXPECT_EQ(c.accepted, handshake(*s_good, staple, printed)) << c.title << "\n" << printed;
        EXPECT_NE(std::string::npos, printed.find(c.printed)) << c.title << "\n" << printed;
    }
}

TEST_F(OcspTest, StapleSignedByAStrangerFailsTheBasicCheck)
{
    zvtest::TempDir otherDir;
    zvtest::TestPki stranger(otherDir.path());
    // A response about our certificate, but signed by an authority nobody trusts.
    OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
    OCSP_CERTID* id = OCSP_cert_to_id(nullptr, s_good->certificate, s_pki->ca());
    ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
    OCSP_basic_add1_status(basic, id, V_OCSP_CERTSTATUS_GOOD, 0, nullptr, now, nullptr);
    OCSP_basic_sign(basic, stranger.ca(), stranger.caKey(), EVP_sha256(), nullptr, 0);
    OCSP_RESPONSE* response = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
    std::string path = otherDir.file("forged.der");
    BIO* out = BIO_new_file(path.c_str(), "wb");
    i2d_OCSP_RESPONSE_bio(out, response);
    BIO_free(out);
    OCSP_RESPONSE_free(response);
    ASN1_TIME_free(now);
    OCSP_CERTID_free(id);
    OCSP_BASICRESP_free(basic);

    std::string printed;
    EXPECT_FALSE(handshake(*s_good, {"-status_file", path}, printed));
    EXPECT_NE(std::string::npos, printed.find("OCSP basic check failed: ")) << printed;
}

TEST_F(OcspTest, ExplicitRequests)
{
    SSL_CTX* context = createSSL_CTX();
    ASSERT_TRUE(set_verify(context, 0, s_pki->caPath().c_str()));
    std::vector<X509*> chain = {s_pki->ca()};

    testing::internal::CaptureStdout();
    setKeyAndCertificatePaths(nullptr, nullptr);
    EXPECT_FALSE(ocspVerify(s_good->certificate, chain, context, "", true, 5, 3600));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, printed.find("OCSP no key/certificate pair available\n"));

    // The request is signed with the configured key pair.
    setKeyAndCertificatePaths(s_good->keyPath.c_str(), s_good->certificatePath.c_str());
    struct Case
    {
        const zvtest::Minted* leaf;
        std::string url; // empty: from the certificate
        bool useNonce;
        bool expected;
    };
    const Case cases[] = {
        {s_good, "", true, true},
        {s_good, s_url, false, true},
        {s_revoked, "", true, false},
        {s_unknown, "", true, true}, // neither good nor revoked passes
        {s_good, "http://127.0.0.1:1/", true, false},
        {s_good, "not a url", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected,
                  ocspVerify(c.leaf->certificate, chain, context, c.url, c.useNonce, 5, 3600))
            << c.leaf->subject << " " << c.url;
    setKeyAndCertificatePaths(nullptr, nullptr);
    SSL_CTX_free(context);
}

TEST(KeyCertificatePair, HoldsItsOwnReferences)
{
    zvtest::TempDir dir;
    zvtest::TestPki pki(dir.path());
    const zvtest::Minted& leaf = pki.mint("pair", {"pair.test"});
    setKeyAndCertificatePaths(leaf.keyPath.c_str(), leaf.certificatePath.c_str());
    testing::internal::CaptureStdout();
    {
        KeyCertificatePair pair = getPrivateKeyAndCert();
        ASSERT_NE(nullptr, pair.key());
        ASSERT_NE(nullptr, pair.certificate());
        KeyCertificatePair copy(pair);
        EXPECT_EQ(pair.key(), copy.key());
        EXPECT_EQ(0, X509_cmp(copy.certificate(), leaf.certificate));
    }
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, printed.find("Creating KeyCertificatePair with "));
    EXPECT_NE(std::string::npos, printed.find("Cloning KeyCertificatePair with "));
    setKeyAndCertificatePaths("/nonexistent/key.pem", nullptr);
    KeyCertificatePair none = getPrivateKeyAndCert();
    EXPECT_EQ(nullptr, none.key());
    EXPECT_EQ(nullptr, none.certificate());
    setKeyAndCertificatePaths(nullptr, nullptr);
}

} // namespace
