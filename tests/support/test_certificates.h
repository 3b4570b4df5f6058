// A set of server certificates for the TLS tests, made with the `openssl` command (req, x509,
// ca, ocsp) once per test program: a trusted root, good and faulty leaves for "localhost" and
// 127.0.0.1, intermediates, and stapled OCSP answers. Each case is a ready set of arguments for
// `openssl s_server`.
//
// How to use:
//  1. TestCertificates& set = TestCertificates::shared(); ASSERT_TRUE(set.ok()) << set.error();
//  2. Trust set.rootPath() (a CA bundle, or SSL_CERT_FILE for the default paths).
//  3. Start s_server with set.server(TestCertificates::EXPIRED) and compare what the client did.
// Key generation is kept small: one RSA-2048 key serves every leaf (RSA key exchange needs an
// RSA certificate), one RSA-1024 key the weak leaf, and the authorities use EC keys.
#pragma once

#include <string>
#include <vector>

namespace zvtest {

class ChildProcess;

class TestCertificates
{
public:
    // Server set-ups; every leaf names DNS:localhost and IP:127.0.0.1 unless told otherwise.
    enum Case {
        GOOD,                    // signed by the root
        GOOD_INTERMEDIATE,       // signed by an intermediate that the server sends along
        MISSING_INTERMEDIATE,    // the same leaf without its intermediate
        UNTRUSTED,               // signed by a root nobody trusts
        SELF_SIGNED,             //
        EXPIRED,                 //
        NOT_YET_VALID,           //
        WRONG_HOST,              // names "otherhost" only
        NO_SERVER_AUTH,          // extended key usage clientAuth only
        CA_FALSE_INTERMEDIATE,   // issued by a certificate that is no authority (CA:FALSE)
        RSA_1024,                // a 1024-bit key
        SHA1_SIGNED,             // signed with SHA-1
        TLS1_1_RSA_KEY_EXCHANGE, // the good leaf, but the server speaks only TLS 1.1 with RSA
                                 // key exchange (AES128-SHA)
        CASE_COUNT
    };

    struct Server
    {
        std::string certificate;
        std::string key;
        std::vector<std::string> extra; // chain, protocol and cipher arguments for s_server
    };

    // The set of this test program, made on first use.
    static TestCertificates& shared();

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    static const char* name(Case c);

    std::string rootPath() const { return file("root.pem"); }
    Server server(Case c) const;

    // DER OCSP answers from the root about the good leaf ("good") and about a revoked leaf;
    // revokedServer() presents that revoked leaf. Answers are fresh for a day.
    std::string goodStaplePath() const { return file("good.ocsp"); }
    std::string revokedStaplePath() const { return file("revoked.ocsp"); }
    Server revokedServer() const;

    std::string file(const std::string& name) const { return m_folder + "/" + name; }

private:
    TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    std::string m_folder;
    std::string m_error;
};

// `openssl s_server -HTTP` on 127.0.0.1 and a free port (written to *port) with the set-up's
// certificate, serving the files of a folder as whole HTTP answers (each file holds its own
// header); its log goes to that folder. Null when it did not start.
ChildProcess* startHttpsFileServer(const TestCertificates::Server& server,
                                   const std::string& folder, unsigned short* port);

} // namespace zvtest
