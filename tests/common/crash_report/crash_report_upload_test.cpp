// test-labels: threads network
#include "common/crash_report/crash_report_boost_https_slave_sender.h"
#include "common/crash_report/crash_report_master_sender.h"

#include "tests/common/crash_report/crash_file_names.h"
#include "tests/common/crash_report/crash_server.h"
#include "tests/common/zv_ssl/tls_peer.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace crashtest;

namespace {

// Binary content: NUL bytes, line breaks and the boundary's dashes must all survive.
const char kDumpLiteral[] = "dump\0\r\n--\xff\x01 end";
const std::string kDumpBytes(kDumpLiteral, sizeof(kDumpLiteral) - 1);

class CrashUpload : public CrashServerTest
{
};

// A concrete sender for the body format; the transport is never started.
class BodyOnly : public CrashReport::BoostHttpsSlaveSender
{
};

} // namespace

TEST(CrashUploadBody, TwoFilesGiveTheExactMultipartLayout)
{
    zvtest::TempDir dir;
    dir.write(kLogY, "line 1\nline 2\n");
    dir.write(kDumpZ, kDumpBytes);
    BodyOnly sender;
    std::string body = "kept:";
    std::vector<std::string> files = {dir.file(kLogY), dir.file(kDumpZ)};
    ASSERT_TRUE(sender.getPostData(&files, body));
    const std::string delimiter = std::string("--") + CrashReport::BOUNDARY;
    EXPECT_EQ(42u, std::string(CrashReport::BOUNDARY).size());
    EXPECT_EQ("kept:" + delimiter + "\r\n" +
                  "Content-Disposition: form-data; name=\"log\"; filename=\"" + kLogY + "\"\r\n" +
                  "Content-Type: text/plain\r\n\r\n" + "line 1\nline 2\n" + "\r\n" + delimiter +
                  "\r\n" + "Content-Disposition: form-data; name=\"uploaded\"; filename=\"" +
                  kDumpZ + "\"\r\n" + "Content-Type: application/octet-stream\r\n\r\n" +
                  kDumpBytes + "\r\n" + delimiter + "--\r\n",
              body);

    // A plain form field: no file name, no content type.
    std::string field;
    sender.sendVariable(field, "version", "1.2.3");
    EXPECT_EQ("Content-Disposition: form-data; name=\"version\"\r\n\r\n1.2.3", field);
}

TEST(CrashUploadBody, FieldOfEachFileAndFilesThatCannotBeSent)
{
    zvtest::TempDir dir;
    const std::vector<std::string> names = {kLogY, kXmppZ, kXmpp2Z, kXmlZ, kDumpZ, kRawDump};
    std::vector<std::string> files;
    for (const std::string& name : names) {
        dir.write(name, "content of " + name);
        files.push_back(dir.file(name));
    }
    BodyOnly sender;
    std::string body;
    ASSERT_TRUE(sender.getPostData(&files, body));
    std::vector<Part> parts = parseMultipart(body);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"log", "text/plain"},
        {"xmppLog", "text/plain"},
        {"xmppLog2", "text/plain"},
        {"xml", "text/plain"},
        {"uploaded", "application/octet-stream"},
        {"uploaded", "application/octet-stream"}};
    ASSERT_EQ(expected.size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(expected[i].first, parts[i].field);
        EXPECT_EQ(expected[i].second, parts[i].contentType);
        EXPECT_EQ(names[i], parts[i].fileName);
        EXPECT_EQ("content of " + names[i], parts[i].data);
    }

    struct Case
    {
        const char* title;
        std::string file;
    };
    dir.write("notes.txt", "x");
    dir.write("a\"b_log.txt", "x");
    const Case refused[] = {
        {"a file that has vanished", dir.file("orvik_20260102_090000_coredump.gone.dmp")},
        {"a name that fits no field", dir.file("notes.txt")},
        {"a name that would break the header", dir.file("a\"b_log.txt")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.title);
        std::vector<std::string> one = {dir.file(kLogY), c.file};
        std::string ignored;
        EXPECT_FALSE(sender.getPostData(&one, ignored));
        EXPECT_FALSE(sender.addRequest("https://localhost/crash", one, "1"));
    }
}

TEST(CrashUploadBody, UrlsThatAreRefused)
{
    zvtest::TempDir dir;
    dir.write(kDumpZ, kDumpBytes);
    const std::vector<std::string> files = {dir.file(kDumpZ)};
    const char* const urls[] = {
        "localhost/crash",           // no scheme
        "http://localhost/crash",    // not TLS
        "HTTPS://localhost/crash",   // the scheme is compared as written
        "ftp://localhost/crash",     //
        "https:///crash",            // no host
        "https://localhost:0/crash", // ports 1 to 65535 only
        "https://localhost:65536/",  //
        "https://localhost:12a/",    //
        "https://[::1/crash",        // unclosed IPv6 literal
        "https://local host/crash",  // a blank would end up in the Host header
    };
    BodyOnly sender;
    for (const char* url : urls) {
        EXPECT_FALSE(sender.addRequest(url, files, "1")) << url;
    }
}

TEST_F(CrashUpload, TrustedServerReceivesEveryCrashAndItsFilesAreDeleted)
{
    zvtest::TempDir folder;
    const std::vector<std::string> names = {kRawDump, kLogX, kLogY, kXmlZ, kXmppZ, kXmpp2Z, kDumpZ};
    for (const std::string& name : names) {
        folder.write(name, name == kDumpZ || name == kRawDump ? kDumpBytes : "text of " + name);
    }
    unsigned short port = startServer(zvtest::TestCertificates::GOOD, 200, "OK");
    ASSERT_NE(0, port);
    const std::string url = "https://localhost:" + std::to_string(port) + "/crash/upload";

    new CrashReport::MasterSender(CrashReport::createBoostHttpsSlaveSender(), folder.path(), url,
                                  onResult);
    bool success = false;
    ASSERT_TRUE(waitForResult(&success)) << m_server.log();
    EXPECT_TRUE(success);

    std::vector<std::pair<std::string, std::string>> requests = received();
    ASSERT_EQ(2u, requests.size());
    std::map<std::string, std::vector<Part>> byDump; // the dump's file name -> parts
    for (const auto& request : requests) {
        const std::string& head = request.first;
        EXPECT_EQ(0u, head.find("POST /crash/upload HTTP/1.1 \r\n")) << head;
        EXPECT_NE(std::string::npos, head.find("Host: localhost:" + std::to_string(port) + "\n"));
        EXPECT_NE(std::string::npos,
                  head.find(std::string("Content-Type: multipart/form-data; boundary=") +
                            CrashReport::BOUNDARY));
        std::vector<Part> parts = parseMultipart(request.second);
        ASSERT_FALSE(parts.empty());
        byDump[parts.back().fileName] = parts;
    }
    ASSERT_EQ(1u, byDump.count(kRawDump));
    ASSERT_EQ(1u, byDump[kRawDump].size());
    EXPECT_EQ(kDumpBytes, byDump[kRawDump][0].data);

    const std::vector<Part>& crash = byDump[kDumpZ];
    const std::vector<std::pair<std::string, std::string>> expected = {{"log", kLogY},
                                                                       {"xmppLog", kXmppZ},
                                                                       {"xmppLog2", kXmpp2Z},
                                                                       {"xml", kXmlZ},
                                                                       {"uploaded", kDumpZ}};
    ASSERT_EQ(expected.size(), crash.size());
    for (size_t i = 0; i < crash.size(); ++i) {
        EXPECT_EQ(expected[i].first, crash[i].field);
        EXPECT_EQ(expected[i].second, crash[i].fileName);
    }
    EXPECT_EQ(std::string("text of ") + kXmlZ, crash[3].data);
    EXPECT_EQ(kDumpBytes, crash[4].data);

    // Everything sent is gone; the log of the run that did not crash stays.
    for (const std::string& name : names) {
        EXPECT_EQ(name == kLogX, access(folder.file(name).c_str(), F_OK) == 0) << name;
    }
}

TEST_F(CrashUpload, FilesStayWhenTheServerRefusesOrCannotBeTrusted)
{
    struct Case
    {
        const char* title;
        zvtest::TestCertificates::Case certificate;
        int status;
        bool reachesServer;
    };
    const Case cases[] = {
        {"status 201 is not acceptance", zvtest::TestCertificates::GOOD, 201, true},
        {"status 500", zvtest::TestCertificates::GOOD, 500, true},
        {"self-signed certificate", zvtest::TestCertificates::SELF_SIGNED, 200, false},
        {"certificate for another host", zvtest::TestCertificates::WRONG_HOST, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_server.stop();
        m_received.reset(new zvtest::TempDir);
        zvtest::TempDir folder;
        for (const char* name : {kLogY, kXmlZ, kDumpZ}) {
            folder.write(name, name);
        }
        unsigned short port = startServer(c.certificate, c.status, "Not Taken");
        ASSERT_NE(0, port);
        // No path: the request goes to "/".
        new CrashReport::MasterSender(CrashReport::createBoostHttpsSlaveSender(), folder.path(),
                                      "https://localhost:" + std::to_string(port), onResult);
        bool success = true;
        ASSERT_TRUE(waitForResult(&success)) << m_server.log();
        EXPECT_FALSE(success);
        std::vector<std::pair<std::string, std::string>> requests = received();
        if (c.reachesServer) {
            ASSERT_EQ(1u, requests.size());
            EXPECT_EQ(0u, requests[0].first.find("POST / HTTP/1.1 \r\n"));
        } else {
            EXPECT_TRUE(requests.empty());
        }
        for (const char* name : {kLogY, kXmlZ, kDumpZ}) {
            EXPECT_EQ(0, access(folder.file(name).c_str(), F_OK)) << name;
        }
    }
}

// Every faulty certificate or protocol refuses the upload before the request is written. The
// server is s_server: its transcript shows what it received, and the test answers a whole
// request with status 200 through it.
TEST_F(CrashUpload, CertificateTableAgainstAnOpensslServer)
{
    using Certificates = zvtest::TestCertificates;
    struct Case
    {
        Certificates::Case server;
        bool uploads;
    };
    const Case cases[] = {
        {Certificates::GOOD, true},
        {Certificates::GOOD_INTERMEDIATE, true},
        {Certificates::MISSING_INTERMEDIATE, false},
        {Certificates::UNTRUSTED, false},
        {Certificates::SELF_SIGNED, false},
        {Certificates::EXPIRED, false},
        {Certificates::NOT_YET_VALID, false},
        {Certificates::WRONG_HOST, false},
        {Certificates::NO_SERVER_AUTH, false},
        {Certificates::CA_FALSE_INTERMEDIATE, false},
        {Certificates::RSA_1024, false},
        {Certificates::SHA1_SIGNED, false},
        {Certificates::TLS1_1_RSA_KEY_EXCHANGE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Certificates::name(c.server));
        zvtest::TempDir folder;
        for (const char* name : {kLogY, kDumpZ}) {
            folder.write(name, name);
        }
        zvtest::TlsServer server;
        ASSERT_TRUE(server.start(m_logs, "s_server", certificates().server(c.server)));
        new CrashReport::MasterSender(
            CrashReport::createBoostHttpsSlaveSender(), folder.path(),
            "https://127.0.0.1:" + std::to_string(server.port()) + "/crash", onResult);
        const std::string requestEnd = std::string(CrashReport::BOUNDARY) + "--\r\n";
        if (c.uploads) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (server.log().find(requestEnd) == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_NE(std::string::npos, server.log().find("POST /crash HTTP/1.1 \r\n"))
                << server.log();
            EXPECT_TRUE(server.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
        }
        bool success = !c.uploads;
        ASSERT_TRUE(waitForResult(&success)) << server.log();
        EXPECT_EQ(c.uploads, success) << server.log();
        if (!c.uploads) {
            EXPECT_EQ(std::string::npos, server.log().find("POST")) << server.log();
        }
        for (const char* name : {kLogY, kDumpZ}) {
            EXPECT_EQ(!c.uploads, access(folder.file(name).c_str(), F_OK) == 0) << name;
        }
    }
}

TEST_F(CrashUpload, NothingToSendOrNoFolderEndsAtOnce)
{
    zvtest::TempDir folder;
    folder.write(kLogX, "a run without a crash");
    struct Case
    {
        const char* title;
        std::string folder;
        bool success;
    };
    const Case cases[] = {
        {"only a log: nothing to send", folder.path(), true},
        {"no such folder", folder.file("missing"), false},
        {"a file instead of a folder", folder.file(kLogX), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        new CrashReport::MasterSender(CrashReport::createBoostHttpsSlaveSender(), c.folder,
                                      "https://localhost:1/", onResult);
        bool success = !c.success;
        ASSERT_TRUE(waitForResult(&success));
        EXPECT_EQ(c.success, success);
    }
    EXPECT_EQ(0, access(folder.file(kLogX).c_str(), F_OK));
}
