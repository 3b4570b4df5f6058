// The certificate list over an in-memory store: which certificates count as accepted for a
// domain (whole-certificate comparison, null entries skipped, every entry still enumerated),
// the operations it forwards, and the core logger's line limit with and without a logger.
#include "client_core/models/certificate_list.h"
#include "client_core/models/core_logger.h"
#include "common/text_utils/zv_printf.h"
#include "tests/common/zv_ssl/test_pki.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <map>

namespace {

using ClientCore::Certificate::CertificateDataStore;
using ClientCore::Certificate::CertificateDataStoreEnumerator;

// Certificates per domain, in storage order; a null entry stands for one the store could not
// hand over whole.
class MemoryCertificateStore : public CertificateDataStore
{
public:
    ~MemoryCertificateStore() override
    {
        for (auto& domain : m_domains)
            for (X509* certificate : domain.second)
                X509_free(certificate);
    }
    void saveCertificate(X509* certificate, const std::string& domain) override
    {
        if (certificate)
            X509_up_ref(certificate);
        m_domains[domain].push_back(certificate);
    }
    unsigned enumerate(const std::string& domain,
                       CertificateDataStoreEnumerator* enumerator) override
    {
        const std::vector<X509*>& stored = m_domains[domain];
        for (X509* certificate : stored) {
            ++m_offered;
            if (enumerator)
                enumerator->certificate(certificate);
        }
        return unsigned(stored.size());
    }
    void removeCertificate(X509* certificate, const std::string& domain) override
    {
        std::vector<X509*>& stored = m_domains[domain];
        std::vector<X509*> kept;
        for (X509* candidate : stored) {
            if (candidate && X509_cmp(candidate, certificate) == 0)
                X509_free(candidate);
            else
                kept.push_back(candidate);
        }
        stored = kept;
    }

    unsigned m_offered = 0;

private:
    std::map<std::string, std::vector<X509*>> m_domains;
};

class CertificateListTest : public ::testing::Test
{
protected:
    CertificateListTest() : m_pki(m_dir.path())
    {
        zvtest::LeafOptions options;
        options.selfSigned = true;
        for (const char* name : {"a", "b"}) {
            options.commonName = std::string(name) + ".zvtest";
            m_certificates.push_back(m_pki.mint(name, options).certificate);
        }
    }

    zvtest::TempDir m_dir;
    zvtest::TestPki m_pki;
    std::vector<X509*> m_certificates; // owned by the PKI
};

TEST_F(CertificateListTest, ChecksStoredCertificatesOfTheDomain)
{
    X509* a = m_certificates[0];
    X509* b = m_certificates[1];
    struct Case
    {
        const char* title;
        std::vector<X509*> stored; // for "x.zvtest"
        const char* domain;
        bool accepted;
    } cases[] = {
        {"nothing stored for the domain", {}, "x.zvtest", false},
        {"stored once", {a}, "x.zvtest", true},
        {"stored twice", {a, a}, "x.zvtest", true},
        {"only another certificate", {b}, "x.zvtest", false},
        {"found after another one", {b, a}, "x.zvtest", true},
        {"an entry without a certificate is skipped", {nullptr, a}, "x.zvtest", true},
        {"stored for another domain", {a}, "y.zvtest", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        MemoryCertificateStore store;
        std::unique_ptr<ClientCore::Certificate::CertificateList> list(
            ClientCore::Certificate::createCertificateList(&store));
        for (X509* certificate : c.stored)
            list->saveCertificate(certificate, "x.zvtest");
        EXPECT_EQ(c.accepted, list->checkCertificate(a, c.domain));
        // The search does not stop at the first match.
        EXPECT_EQ(std::string(c.domain) == "x.zvtest" ? c.stored.size() : 0u, store.m_offered);
    }
}

TEST_F(CertificateListTest, RemovalTakesEveryCopyAndCountsForward)
{
    X509* a = m_certificates[0];
    X509* b = m_certificates[1];
    MemoryCertificateStore store;
    std::unique_ptr<ClientCore::Certificate::CertificateList> list(
        ClientCore::Certificate::createCertificateList(&store));
    list->saveCertificate(a, "x.zvtest");
    list->saveCertificate(b, "x.zvtest");
    list->saveCertificate(a, "x.zvtest");
    EXPECT_EQ(3u, list->enumerateCertificates("x.zvtest", nullptr));

    list->removeCertificate(a, "x.zvtest");
    EXPECT_FALSE(list->checkCertificate(a, "x.zvtest"));
    EXPECT_TRUE(list->checkCertificate(b, "x.zvtest"));
    EXPECT_EQ(1u, list->enumerateCertificates("x.zvtest", nullptr));
}

// Keeps what a logger is handed.
class RecordingLogger : public LoggingInterface
{
public:
    using LoggingInterface::vMessageLog;
    void vMessageLog(LOG_LEVEL level, bool audit, const char* format, va_list args) override
    {
        char text[1024];
        zv_vsprintf(text, sizeof(text), format, args);
        m_lines.push_back(std::to_string(level) + " " + text);
    }
    std::vector<std::string> m_lines;
};

TEST(CoreLogger, LinesAreCutTo255BytesWithAndWithoutALogger)
{
    const std::string longText(300, 'x');
    const std::string cut(255, 'x');
    struct Case
    {
        const char* title;
        const char* format;
        std::string argument;
        std::string expected;
    } cases[] = {
        {"short line", "peer %s left", "bob", "peer bob left"},
        {"long line", "%s", longText, cut},
        {"percent signs of the text are not formats", "%s", "100%s", "100%s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        RecordingLogger logger;
        ClientCore::setLogger(&logger);
        ClientCore::messageLog(LOG_LEVEL_WARNING, c.format, c.argument.c_str());
        ClientCore::setLogger(nullptr);
        EXPECT_EQ(std::vector<std::string>{"2 " + c.expected}, logger.m_lines);

        testing::internal::CaptureStdout();
        ClientCore::messageLog(LOG_LEVEL_ERROR, c.format, c.argument.c_str());
        std::fflush(stdout);
        EXPECT_EQ(c.expected + "\n", testing::internal::GetCapturedStdout());
    }
}

} // namespace
