// A crash server for the tests: the shared test certificates, whose root the process trusts,
// the HTTPS server of tools/crash_upload_server.py, and readers for what it received.
#pragma once

#include "common/crash_report/crash_report_slave_sender.h"

#include "tests/support/system_python.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_support.h"

#include <chrono>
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
    if (!g_resultArrived.wait_for(lock, std::chrono::seconds(120),
                                  [] { return !g_results.empty(); })) {
        return false;
    }
    *success = g_results.front();
    g_results.clear();
    return true;
}

class CrashServerTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        // OpenSSL's default verification paths read this when each context is made.
        setenv("SSL_CERT_FILE", certificates().rootPath().c_str(), 1);
    }
    static void TearDownTestSuite() { unsetenv("SSL_CERT_FILE"); }

protected:
    void SetUp() override { ASSERT_TRUE(certificates().ok()) << certificates().error(); }

    static zvtest::TestCertificates& certificates() { return zvtest::TestCertificates::shared(); }

    // Starts the test crash server with one case's certificate; returns its port, 0 on failure.
    unsigned short startServer(zvtest::TestCertificates::Case certificate, int status,
                               const std::string& reason)
    {
        const zvtest::TestCertificates::Server server = certificates().server(certificate);
        unsigned short port = zvtest::freeTcpPort();
        std::vector<std::string> argv = {
            zvtest::python(), zvtest::sourceDir() + "/tools/crash_upload_server.py",
            "--port",         std::to_string(port),
            "--cert",         server.certificate,
            "--key",          server.key,
            "--out",          m_received->path(),
            "--status",       std::to_string(status),
            "--reason",       reason};
        if (!m_server.start(argv, m_logs.file("server.log"))) {
            ADD_FAILURE() << "python3 did not start";
            return 0;
        }
        // Until it listens or ends: on a loaded machine the interpreter may take a minute to start.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (!zvtest::waitForTcpPort(port, std::chrono::milliseconds(500))) {
            if (!m_server.running() || std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the crash server does not listen: " << m_server.log();
                return 0;
            }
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

    zvtest::TempDir m_logs;
    std::unique_ptr<zvtest::TempDir> m_received{new zvtest::TempDir};
    zvtest::ChildProcess m_server;
};

} // namespace crashtest
