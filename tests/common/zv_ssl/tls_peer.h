// Runs `openssl s_server` as a TLS peer on a free loopback port and connects SSL objects of our
// contexts to it. Its certificates come from a TestPki or the shared TestCertificates set.
#pragma once

#include "tests/support/test_certificates.h"
#include "tests/support/test_support.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace zvtest {

class TlsServer
{
public:
    // Starts s_server with the certificate and key plus any further arguments.
    bool start(const TempDir& dir, const std::string& name, const std::string& certificate,
               const std::string& key, const std::vector<std::string>& extra = {})
    {
        m_port = freeTcpPort();
        std::vector<std::string> argv = {"openssl", "s_server",  "-accept", std::to_string(m_port),
                                         "-cert",   certificate, "-key",    key,
                                         "-quiet"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return m_process.start(argv, dir.file(name + ".log")) &&
               waitForTcpPort(m_port, std::chrono::seconds(10));
    }

    // Starts s_server as one case of the shared certificate set, plus any further arguments.
    bool start(const TempDir& dir, const std::string& name, const TestCertificates::Server& server,
               const std::vector<std::string>& extra = {}, const std::string& input = std::string())
    {
        std::vector<std::string> arguments = server.extra;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return start(dir, name, server.certificate, server.key, arguments);
    }

    // Connects and runs the client handshake; the SSL object is owned by the caller. Returns
    // the SSL object even when the handshake failed (handshakeOk tells).
    SSL* connect(SSL* ssl, bool& handshakeOk, const char* serverName = nullptr)
    {
        BIO* bio = BIO_new_connect(("127.0.0.1:" + std::to_string(m_port)).c_str());
        SSL_set_bio(ssl, bio, bio);
        if (serverName != nullptr)
            SSL_set_tlsext_host_name(ssl, serverName);
        handshakeOk = SSL_connect(ssl) == 1;
        return ssl;
    }

    // Sends text to the connected client (s_server relays its standard input). Only once a
    // client is known to be there: the port probe of start() is a client too.
    bool send(const std::string& text) { return m_process.writeInput(text); }

    unsigned short port() const { return m_port; }
    // With -quiet, s_server writes what it receives to its log: the transcript of the
    // application's bytes (besides its own error lines).
    std::string log() const { return m_process.log(); }

private:
    ChildProcess m_process;
    unsigned short m_port = 0;
};

// Exit status of a shell command (stdout and stderr discarded).
inline int runQuiet(const std::string& command)
{
    int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

} // namespace zvtest
