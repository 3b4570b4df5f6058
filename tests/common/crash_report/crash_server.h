// A crash server for the tests: a test CA that the process trusts, server certificates, the
// HTTPS server of tools/crash_upload_server.py, and readers for what it received.
#pragma once

#include "common/crash_report/crash_report_slave_sender.h"

#include "tests/support/test_support.h"

#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace crashtest {

struct Part
{
    std::string field;
    std::string fileName;
    std::string contentType;
    std::string data;
};

// Splits a multipart/form-data body (RFC 7578) into its parts; fails the test on any deviation
// from the layout delimiter CRLF headers CRLF CRLF data CRLF ... delimiter "--" CRLF.
inline std::vector<Part> parseMultipart(const std::string& body)
{
    const std::string delimiter = std::string("--") + CrashReport::BOUNDARY;
    std::vector<Part> parts;
    size_t pos = 0;
    EXPECT_EQ(0u, body.find(delimiter));
    pos = delimiter.size();
    while (body.compare(pos, 4, "--\r\n") != 0) {
        EXPECT_EQ(0, body.compare(pos, 2, "\r\n"));
        size_t headersEnd = body.find("\r\n\r\n", pos + 2);
        size_t next = body.find("\r\n" + delimiter, headersEnd);
        if (headersEnd == std::string::npos || next == std::string::npos) {
            ADD_FAILURE() << "truncated body";
            return parts;
        }
        std::string headers = body.substr(pos + 2, headersEnd - pos - 2);
        Part part;
        part.data = body.substr(headersEnd + 4, next - headersEnd - 4);
        const std::string disposition = "Content-Disposition: form-data; name=\"";
        EXPECT_EQ(0u, headers.find(disposition)) << headers;
        size_t fieldEnd = headers.find('"', disposition.size());
        part.field = headers.substr(disposition.size(), fieldEnd - disposition.size());
        size_t fileStart = headers.find("; filename=\"", fieldEnd) + 12;
        part.fileName = headers.substr(fileStart, headers.find('"', fileStart) - fileStart);
        size_t type = headers.find("\r\nContent-Type: ");
        part.contentType = headers.substr(type + 16);
        parts.push_back(part);
        pos = next + 2 + delimiter.size();
    }
    EXPECT_EQ(pos + 4, body.size());
    return parts;
}

// What the coordinator told its creator.
inline std::mutex g_resultMutex;
inline std::condition_variable g_resultArrived;
inline std::vector<bool> g_results;

inline void onResult(bool success)
{
    std::lock_guard<std::mutex> lock(g_resultMutex);
    g_results.push_back(success);
    g_resultArrived.notify_all();
}

inline bool waitForResult(bool* success)
{
    std::unique_lock<std::mutex> lock(g_resultMutex);
    if (!g_resultArrived.wait_for(lock, std::chrono::seconds(20),
                                  [] { return !g_results.empty(); })) {
        return false;
    }
    *success = g_results.front();
    g_results.clear();
    return true;
}

inline bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A test CA, a server certificate it signed for localhost, one it signed for another name,
// and a self-signed one for localhost that nobody trusts. The CA becomes the trusted store.
class Certificates
{
public:
    Certificates()
    {
        const std::string d = m_dir.path() + "/";
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        m_ok = run("openssl req -x509" + key + " -keyout " + d + "ca.key -out " + d +
                   "ca.pem -days 2 -subj /CN=Crash-Test-CA"
                   " -addext basicConstraints=critical,CA:TRUE"
                   " -addext keyUsage=critical,keyCertSign") &&
               issue("localhost", "DNS:localhost,IP:127.0.0.1") &&
               issue("otherhost", "DNS:otherhost") &&
               run("openssl req -x509" + key + " -keyout " + d + "self.key -out " + d +
                   "self.pem -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost");
    }
    bool ok() const { return m_ok; }
    std::string file(const std::string& name) const { return m_dir.file(name); }

private:
    bool issue(const std::string& name, const std::string& altNames)
    {
        const std::string d = m_dir.path() + "/";
        m_dir.write(name + ".ext", "subjectAltName=" + altNames + "\n");
        return run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                   " -keyout " +
                   d + name + ".key -out " + d + name + ".csr -subj /CN=" + name) &&
               run("openssl x509 -req -in " + d + name + ".csr -CA " + d + "ca.pem -CAkey " + d +
                   "ca.key -CAcreateserial -days 2 -out " + d + name + ".pem -extfile " + d + name +
                   ".ext");
    }

    zvtest::TempDir m_dir;
    bool m_ok = false;
};

class CrashServerTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        s_certificates = new Certificates();
        // OpenSSL's default verification paths read this when each context is made.
        setenv("SSL_CERT_FILE", s_certificates->file("ca.pem").c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        unsetenv("SSL_CERT_FILE");
        delete s_certificates;
    }

protected:
    void SetUp() override { ASSERT_TRUE(s_certificates->ok()); }

    // Starts the test crash server with the named certificate; returns its port, 0 on failure.
    unsigned short startServer(const std::string& certificate, int status,
                               const std::string& reason)
    {
        unsigned short port = zvtest::freeTcpPort();
        std::vector<std::string> argv = {
            "python3",  zvtest::sourceDir() + "/tools/crash_upload_server.py",
            "--port",   std::to_string(port),
            "--cert",   s_certificates->file(certificate + ".pem"),
            "--key",    s_certificates->file(certificate + ".key"),
            "--out",    m_received->path(),
            "--status", std::to_string(status),
            "--reason", reason};
        if (!m_server.start(argv, m_logs.file("server.log")) ||
            !zvtest::waitForTcpPort(port, std::chrono::seconds(30))) {
            ADD_FAILURE() << m_server.log();
            return 0;
        }
        return port;
    }

    // The requests the server stored: head and body per request.
    std::vector<std::pair<std::string, std::string>> received()
    {
        std::vector<std::pair<std::string, std::string>> requests;
        for (int n = 1;
             access(m_received->file("request-" + std::to_string(n) + ".head").c_str(), F_OK) == 0;
             ++n) {
            std::string base = m_received->file("request-" + std::to_string(n));
            requests.emplace_back(zvtest::readFile(base + ".head"),
                                  zvtest::readFile(base + ".body"));
        }
        return requests;
    }

    static inline Certificates* s_certificates = nullptr;
    zvtest::TempDir m_logs;
    std::unique_ptr<zvtest::TempDir> m_received{new zvtest::TempDir};
    zvtest::ChildProcess m_server;
};

} // namespace crashtest
