// The accepted-certificate store on disk: one PEM file per domain, checked block by block with
// the openssl tool; appending, enumeration order, removal of every copy (down to an empty file),
// a damaged file read up to the damage, a removal whose write fails leaving the store intact,
// and domains that cannot be file names.
#include "clients/pc/xmpp/certificates.h"
#include "clients/pc/xmpp/client_certificate_data_store.h"
#include "glue_fixture.h"
#include "tests/common/zv_ssl/test_pki.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using gluetest::run;

class CertificateStoreTest : public ::testing::Test
{
protected:
    CertificateStoreTest() : m_pki(m_keys.path())
    {
        zvtest::LeafOptions options;
        options.selfSigned = true;
        for (const char* name : {"a", "b", "c"}) {
            options.commonName = std::string(name) + ".zvtest";
            const zvtest::Minted& minted = m_pki.mint(name, options);
            m_certificates.push_back(minted.certificate);
            m_fingerprints.push_back(fingerprint(minted.certificatePath));
        }
    }

    static std::string fingerprint(const std::string& pemFile)
    {
        return run("openssl x509 -noout -fingerprint -sha256 -in " + pemFile + " 2>&1");
    }
    // The fingerprint of each PEM block of the file, in order.
    std::vector<std::string> blocks(const std::string& path)
    {
        static const std::string end = "-----END CERTIFICATE-----\n";
        std::string text = zvtest::readFile(path);
        std::vector<std::string> out;
        for (size_t start = 0, at; (at = text.find(end, start)) != std::string::npos;
             start = at + end.size()) {
            m_keys.write("block.pem", text.substr(start, at + end.size() - start));
            out.push_back(fingerprint(m_keys.file("block.pem")));
        }
        return out;
    }
    std::string storeFile(const std::string& domain) { return m_cache.file(domain + ".pem"); }

    gluetest::CacheFolder m_cache;
    zvtest::TempDir m_keys;
    zvtest::TestPki m_pki;
    std::vector<X509*> m_certificates; // owned by the PKI
    std::vector<std::string> m_fingerprints;
    PcClient::Certificates::ClientCertificateDataStore m_store;
};

// Collects what the store enumerates.
class Collector : public ClientCore::Certificate::CertificateDataStoreEnumerator
{
public:
    void certificate(X509* certificate) override
    {
        X509_up_ref(certificate);
        m_seen.push_back(certificate);
    }
    ~Collector() override
    {
        for (X509* certificate : m_seen)
            X509_free(certificate);
    }
    std::vector<X509*> m_seen;
};

TEST_F(CertificateStoreTest, EachAcceptedCertificateIsAppendedAsOnePemBlock)
{
    const std::string file = storeFile("xmpp.zvtest");
    EXPECT_EQ(0u, m_store.enumerate("xmpp.zvtest", nullptr));
    EXPECT_FALSE(gluetest::exists(file));

    m_store.saveCertificate(m_certificates[0], "xmpp.zvtest");
    EXPECT_EQ(std::vector<std::string>{m_fingerprints[0]}, blocks(file));
    EXPECT_EQ(0600u, gluetest::modeOf(file));

    m_store.saveCertificate(m_certificates[1], "xmpp.zvtest");
    EXPECT_EQ((std::vector<std::string>{m_fingerprints[0], m_fingerprints[1]}), blocks(file));

    Collector seen;
    EXPECT_EQ(2u, m_store.enumerate("xmpp.zvtest", &seen));
    ASSERT_EQ(2u, seen.m_seen.size());
    EXPECT_EQ(0, X509_cmp(m_certificates[0], seen.m_seen[0]));
    EXPECT_EQ(0, X509_cmp(m_certificates[1], seen.m_seen[1]));
    // Another domain has a store of its own.
    EXPECT_EQ(0u, m_store.enumerate("other.zvtest", nullptr));
}

TEST_F(CertificateStoreTest, RemovalTakesEveryCopyAndKeepsTheOrderOfTheRest)
{
    const std::string file = storeFile("xmpp.zvtest");
    PcClient::Certificates::init();
    ClientCore::Certificate::CertificateList* list = PcClient::Certificates::getCertificateList();
    ASSERT_NE(nullptr, list);
    for (int index : {0, 1, 0, 2})
        list->saveCertificate(m_certificates[index], "xmpp.zvtest");
    EXPECT_TRUE(list->checkCertificate(m_certificates[0], "xmpp.zvtest"));

    list->removeCertificate(m_certificates[0], "xmpp.zvtest");
    EXPECT_FALSE(list->checkCertificate(m_certificates[0], "xmpp.zvtest"));
    EXPECT_EQ((std::vector<std::string>{m_fingerprints[1], m_fingerprints[2]}), blocks(file));
    EXPECT_EQ(0600u, gluetest::modeOf(file));

    list->removeCertificate(m_certificates[1], "xmpp.zvtest");
    list->removeCertificate(m_certificates[2], "xmpp.zvtest");
    EXPECT_TRUE(gluetest::exists(file));
    EXPECT_EQ("", zvtest::readFile(file));
    EXPECT_EQ(0u, list->enumerateCertificates("xmpp.zvtest", nullptr));

    // Removing from a domain without a store creates nothing; the temporary files are gone.
    list->removeCertificate(m_certificates[0], "none.zvtest");
    EXPECT_FALSE(gluetest::exists(storeFile("none.zvtest")));
    EXPECT_EQ("xmpp.zvtest.pem\n", run("ls " + m_cache.file("")));
}

TEST_F(CertificateStoreTest, ADamagedFileIsReadUpToTheDamage)
{
    const std::string file = storeFile("xmpp.zvtest");
    m_store.saveCertificate(m_certificates[0], "xmpp.zvtest");
    {
        FILE* out = std::fopen(file.c_str(), "a");
        std::fputs("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n",
                   out);
        std::fclose(out);
    }
    m_store.saveCertificate(m_certificates[1], "xmpp.zvtest");

    Collector seen;
    EXPECT_EQ(1u, m_store.enumerate("xmpp.zvtest", &seen));
    ASSERT_EQ(1u, seen.m_seen.size());
    EXPECT_EQ(0, X509_cmp(m_certificates[0], seen.m_seen[0]));
}

TEST_F(CertificateStoreTest, AFailedRewriteLeavesTheStoreAsItWas)
{
    const std::string file = storeFile("xmpp.zvtest");
    for (X509* certificate : m_certificates)
        m_store.saveCertificate(certificate, "xmpp.zvtest");
    const std::string before = zvtest::readFile(file);
    // The rewrite may not grow a file beyond one certificate: writing the two kept ones fails.
    const rlim_t limit = rlim_t(before.size() / 3 + 10);
    int status = zvtest::runInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &small);
        m_store.removeCertificate(m_certificates[2], "xmpp.zvtest");
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(before, zvtest::readFile(file));
    EXPECT_EQ("xmpp.zvtest.pem\n", run("ls " + m_cache.file("")));
}

TEST_F(CertificateStoreTest, DomainsThatAreNoPlainHostNameHaveNoStore)
{
    const char* refused[] = {"",    "../escape", "..",         ".hidden",
                             "a/b", "a b",       "x.zvtest\n", "%2e%2e"};
    for (const char* domain : refused) {
        SCOPED_TRACE(domain);
        EXPECT_FALSE(PcClient::Certificates::isStorableDomain(domain));
        m_store.saveCertificate(m_certificates[0], domain);
        EXPECT_EQ(0u, m_store.enumerate(domain, nullptr));
        m_store.removeCertificate(m_certificates[0], domain);
    }
    // Nothing was written anywhere below the caches root.
    EXPECT_EQ("", run("find " + m_cache.root() + " -type f"));
    for (const char* domain : {"xmpp.zvtest", "a-b.example.com", "localhost", "10.0.0.1"})
        EXPECT_TRUE(PcClient::Certificates::isStorableDomain(domain)) << domain;
}

} // namespace
