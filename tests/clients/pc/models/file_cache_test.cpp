// test-labels: network
// The downloaded-file cache against real servers on loopback: a plain HTTP server (python3
// -m http.server) and a TLS one (openssl s_server -HTTP) whose certificate comes from a test
// authority added to Qt's default SSL configuration. One download per URL, handlers latest
// first, files served from disk afterwards and after a restart, cancelling, failures (empty
// reply, missing file, untrusted server, other schemes, oversized downloads), re-entrant
// requests, a hostile index that loses only its bad lines, and resources looked up by GUID with
// the answer arriving on another thread, also through the test conferencing server's
// branding-resource lookup after a sign-in on prosody.
#include "desktop_fixture.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/startup/file_cache.h"
#include "clients/pc/ui/startup/resource_cache_index.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_client.h"
#include "tools/test_server/test_conferencing_server.h"

#include "client_core/os/os.h"
#include "tests/support/system_python.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_support.h"

#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using PcClient::Ui::FileCache;
using PcClient::Ui::FileFetchHandler;

// Writes what it is told, in order, into a shared log; may ask again from inside a callback.
class Recorder : public FileFetchHandler
{
public:
    Recorder(const std::string& name, std::vector<std::string>* log) : m_name(name), m_log(log) {}
    void fileLoaded(const QByteArray& data) override
    {
        m_log->push_back(m_name + " loaded " + data.left(16).toStdString());
        if (m_onLoaded)
            m_onLoaded();
    }
    void fileFailed() override
    {
        m_log->push_back(m_name + " failed");
        if (m_onFailed)
            m_onFailed();
    }
    std::function<void()> m_onLoaded;
    std::function<void()> m_onFailed;

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

unsigned filesIn(const std::string& folder)
{
    unsigned count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

std::string cachesFolder()
{
    char folder[1024];
    ClientCore::Os::writePath(folder, sizeof(folder), "",
                              ClientCore::Os::FILESYSTEM_PATH_TYPE_CACHE);
    return folder;
}

class FileCacheServers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        desktoptest::initDesktop();
        s_caches = new zvtest::TempDir();
        s_site = new zvtest::TempDir();
        setenv("XDG_CACHE_HOME", s_caches->path().c_str(), 1);
        ClientCore::Os::setAppIdentifier("zvtest", "filecache");
        for (const char* name : {"one", "two", "three", "four", "five", "six"})
            s_site->write(std::string(name) + ".txt", std::string("file ") + name);
        s_site->write("empty.txt", "");
        // The TLS server sends these files as whole answers: with a length, since Qt waits for
        // the connection to close after the server's close notify.
        const std::string seven = "file seven";
        s_site->write("seven.resp", "HTTP/1.0 200 ok\r\nContent-Type: text/plain\r\n"
                                    "Content-Length: " +
                                        std::to_string(seven.size()) + "\r\n\r\n" + seven);
        // Larger than any download the cache keeps (sparse: no disk is used).
        s_site->write("big.bin", "");
        if (truncate(s_site->file("big.bin").c_str(), 33 * 1024 * 1024) != 0)
            s_error = "cannot make the large file";

        s_http = new zvtest::ChildProcess();
        s_httpPort = zvtest::freeTcpPort();
        if (!s_http->start({zvtest::python(), "-m", "http.server", std::to_string(s_httpPort),
                            "--bind", "127.0.0.1", "--directory", s_site->path()},
                           s_site->file("http.log")) ||
            !zvtest::waitForTcpPort(s_httpPort, std::chrono::seconds(60)))
            s_error = "python3 -m http.server did not start";

        zvtest::TestCertificates& set = zvtest::TestCertificates::shared();
        if (!set.ok()) {
            s_error = set.error();
            return;
        }
        s_tls = startTls(set.server(zvtest::TestCertificates::GOOD), &s_tlsPort);
        s_untrusted = startTls(set.server(zvtest::TestCertificates::UNTRUSTED), &s_untrustedPort);
        if (!s_tls || !s_untrusted)
            s_error = "openssl s_server did not start";
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> authorities = tls.caCertificates();
        authorities += QSslCertificate::fromPath(QString::fromStdString(set.rootPath()));
        tls.setCaCertificates(authorities);
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    static zvtest::ChildProcess* startTls(const zvtest::TestCertificates::Server& server,
                                          unsigned short* port)
    {
        return zvtest::startHttpsFileServer(server, s_site->path(), port);
    }
    static void TearDownTestSuite()
    {
        delete s_http;
        delete s_tls;
        delete s_untrusted;
        delete s_site;
        delete s_caches;
        unsetenv("XDG_CACHE_HOME");
    }
    void SetUp() override
    {
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
        setenv("XDG_CACHE_HOME", s_caches->path().c_str(), 1);
    }
    static QString http(const std::string& name)
    {
        return QString::fromStdString("http://127.0.0.1:" + std::to_string(s_httpPort) + "/" +
                                      name);
    }
    // How often the plain server was asked for a file.
    static int requestsFor(const std::string& name)
    {
        const std::string log = s_http->log();
        const std::string line = "\"GET /" + name + " HTTP";
        int count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    }
    bool waitFor(size_t lines)
    {
        return desktoptest::runUntil([&] { return m_log.size() >= lines; },
                                     std::chrono::milliseconds(10000));
    }

    static zvtest::TempDir* s_caches;
    static zvtest::TempDir* s_site;
    static zvtest::ChildProcess* s_http;
    static zvtest::ChildProcess* s_tls;
    static zvtest::ChildProcess* s_untrusted;
    static unsigned short s_httpPort, s_tlsPort, s_untrustedPort;
    static std::string s_error;
    std::vector<std::string> m_log;
};

zvtest::TempDir* FileCacheServers::s_caches = nullptr;
zvtest::TempDir* FileCacheServers::s_site = nullptr;
zvtest::ChildProcess* FileCacheServers::s_http = nullptr;
zvtest::ChildProcess* FileCacheServers::s_tls = nullptr;
zvtest::ChildProcess* FileCacheServers::s_untrusted = nullptr;
unsigned short FileCacheServers::s_httpPort = 0;
unsigned short FileCacheServers::s_tlsPort = 0;
unsigned short FileCacheServers::s_untrustedPort = 0;
std::string FileCacheServers::s_error;

TEST_F(FileCacheServers, DownloadsAreSharedKeptServedAndReadBackAfterARestart)
{
    FileCache cache;
    Recorder a("a", &m_log), b("b", &m_log), c("c", &m_log), d("d", &m_log), e("e", &m_log);
    struct Case
    {
        const char* title;
        std::function<void()> run;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"two requests, one download, latest first",
         [&] {
             EXPECT_FALSE(cache.getFile(http("one.txt"), &a));
             EXPECT_FALSE(cache.getFile(http("one.txt"), &b));
         },
         {"b loaded file one", "a loaded file one"}},
        {"served from disk before the return",
         [&] {
             EXPECT_TRUE(cache.getFile(http("one.txt"), &c));
             EXPECT_EQ(1u, m_log.size());
         },
         {"c loaded file one"}},
        {"a cancelled handler is not called; the others are",
         [&] {
             cache.getFile(http("two.txt"), &a);
             cache.getFile(http("two.txt"), &b);
             cache.cancelRequest(&a);
             cache.cancelRequest(&e); // not waiting: nothing changes
         },
         {"b loaded file two"}},
        {"waiting twice: one cancel leaves one call",
         [&] {
             cache.getFile(http("three.txt"), &a);
             cache.getFile(http("three.txt"), &a);
             cache.cancelRequest(&a);
         },
         {"a loaded file three"}},
        {"waiting twice: two cancels leave none",
         [&] {
             cache.getFile(http("four.txt"), &a);
             cache.getFile(http("four.txt"), &a);
             cache.cancelRequest(&a);
             cache.cancelRequest(&a);
             cache.getFile(http("five.txt"), &d); // only to know when four.txt is done
         },
         {"d loaded file five"}},
        {"an empty reply is a failure",
         [&] { cache.getFile(http("empty.txt"), &a); },
         {"a failed"}},
        {"a missing file is a failure",
         [&] { cache.getFile(http("missing.txt"), &a); },
         {"a failed"}},
        {"asking again from fileFailed joins the ending entries: no call, no download",
         [&] {
             a.m_onFailed = [&] { EXPECT_FALSE(cache.getFile(http("gone.txt"), &a)); };
             cache.getFile(http("gone.txt"), &a);
         },
         {"a failed"}},
        {"asking again from fileLoaded is served at once from the new entry",
         [&] {
             a.m_onFailed = nullptr;
             a.m_onLoaded = [&] {
                 a.m_onLoaded = nullptr;
                 EXPECT_TRUE(cache.getFile(http("six.txt"), &a));
             };
             cache.getFile(http("six.txt"), &a);
         },
         {"a loaded file six", "a loaded file six"}},
        {"https from a server the test authority signed",
         [&] {
             cache.getFile(QString::fromStdString("https://127.0.0.1:" + std::to_string(s_tlsPort) +
                                                  "/seven.resp"),
                           &a);
         },
         {"a loaded file seven"}},
        {"https from a server it did not sign fails",
         [&] {
             cache.getFile(QString::fromStdString(
                               "https://127.0.0.1:" + std::to_string(s_untrustedPort) + "/one.txt"),
                           &a);
         },
         {"a failed"}},
    };
    for (const Case& c : cases) {
        m_log.clear();
        c.run();
        EXPECT_TRUE(waitFor(c.expected.size())) << c.title;
        // Anything more would come within a few turns of the event loop.
        desktoptest::runUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(c.expected, m_log) << c.title;
    }
    cache.cancelRequest(&a);
    EXPECT_EQ(1, requestsFor("one.txt"));
    EXPECT_EQ(1, requestsFor("gone.txt"));
    EXPECT_EQ(1, requestsFor("six.txt"));

    // Cached files and the index are the user's alone.
    struct stat info;
    ASSERT_EQ(0, stat((cachesFolder() + "/resource_cache.xml").c_str(), &info));
    EXPECT_EQ(0600u, unsigned(info.st_mode & 0777));

    // A restarted program reads the index back and serves from disk without asking.
    FileCache restarted;
    m_log.clear();
    for (const char* name : {"one.txt", "two.txt", "three.txt", "five.txt", "six.txt"})
        EXPECT_TRUE(restarted.getFile(http(name), &b)) << name;
    EXPECT_TRUE(restarted.getFile(
        QString::fromStdString("https://127.0.0.1:" + std::to_string(s_tlsPort) + "/seven.resp"),
        &b));
    EXPECT_EQ(6u, m_log.size());
    EXPECT_EQ(1, requestsFor("one.txt"));
}

TEST_F(FileCacheServers, OtherSchemesAndOversizedDownloadsFailAndWriteNothing)
{
    FileCache cache;
    Recorder a("a", &m_log);
    const unsigned before = filesIn(cachesFolder());
    // A link could otherwise have Qt read local files or built-in resources.
    for (const char* url : {"file:///etc/hostname", "qrc:/monitor-left.png", "ftp://127.0.0.1/x",
                            "no scheme at all"}) {
        m_log.clear();
        EXPECT_FALSE(cache.getFile(QString::fromLatin1(url), &a)) << url;
        EXPECT_EQ(std::vector<std::string>{"a failed"}, m_log) << url;
    }
    m_log.clear();
    cache.getFile(http("big.bin"), &a);
    EXPECT_TRUE(waitFor(1));
    EXPECT_EQ(std::vector<std::string>{"a failed"}, m_log);
    EXPECT_EQ(before, filesIn(cachesFolder()));
}

TEST_F(FileCacheServers, AnIndexWithBadLinesLosesOnlyThoseLines)
{
    zvtest::TempDir caches;
    setenv("XDG_CACHE_HOME", caches.path().c_str(), 1);
    const std::string folder = cachesFolder();
    const char* names[] = {"0a0e4e4c-8f0b-4a40-9b53-0c6f2b0a0001",
                           "0a0e4e4c-8f0b-4a40-9b53-0c6f2b0a0002",
                           "0a0e4e4c-8f0b-4a40-9b53-0c6f2b0a0003"};
    for (unsigned i = 0; i < 3; ++i) {
        FILE* file = std::fopen((folder + "/" + names[i]).c_str(), "w");
        ASSERT_NE(nullptr, file);
        std::fprintf(file, "cached %u", i);
        std::fclose(file);
    }
    // A file outside the caches folder that a hostile line points at.
    caches.write("outside", "secret");
    const std::string index =
        PcClient::Ui::resourceCacheIndexLine("http://h/first?a=1&b=\"2\"", names[0]) +
        "<file uri=\"http://h/quote\"\" file=\"" + names[1] + "\"/>\n" +
        "<file uri=\"http://h/amp&b\" file=\"" + names[1] + "\"/>\n" +
        "<file uri=\"http://h/up\" file=\"../outside\"/>\n" +
        "<file uri=\"http://h/long\" file=\"" + std::string(names[1]).substr(0, 20) + "\n" +
        "<file uri=\"http://h/cut\" fi\n" + "<other uri=\"http://h/other\" file=\"" + names[1] +
        "\"/>\n" + PcClient::Ui::resourceCacheIndexLine("http://h/last", names[2]);
    {
        FILE* file = std::fopen((folder + "/resource_cache.xml").c_str(), "w");
        ASSERT_NE(nullptr, file);
        std::fwrite(index.data(), 1, index.size(), file);
        std::fclose(file);
    }
    FileCache cache;
    Recorder a("a", &m_log);
    struct Case
    {
        const char* url;
        bool served;
    };
    const Case cases[] = {
        {"http://h/first?a=1&b=\"2\"", true},
        {"http://h/quote", false},
        {"http://h/amp&b", false},
        {"http://h/up", false},
        {"http://h/long", false},
        {"http://h/cut", false},
        {"http://h/other", false},
        {"http://h/last", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.served, cache.getFile(QString::fromLatin1(c.url), &a)) << c.url;
        cache.cancelRequest(&a);
    }
    EXPECT_EQ((std::vector<std::string>{"a loaded cached 0", "a loaded cached 2"}), m_log);
    setenv("XDG_CACHE_HOME", s_caches->path().c_str(), 1);
}

TEST_F(FileCacheServers, ResourcesAreLookedUpOnceAndTheAnswerIsCarriedToTheUiThread)
{
    FileCache cache;
    Recorder a("a", &m_log), b("b", &m_log);
    ZvGuid guid;
    zv_guid_generate(&guid);
    ClientCore::ZvControl::BrandingUriRequestResponseHandler* lookup = nullptr;
    ClientCore::ZvControl::BrandingUriRequestResponseHandler* second = nullptr;
    EXPECT_FALSE(cache.getResource(&guid, &lookup, &a));
    ASSERT_NE(nullptr, lookup);
    EXPECT_FALSE(cache.getResource(&guid, &second, &b));
    EXPECT_EQ(nullptr, second); // a lookup is under way
    // The server's answer comes on the XMPP receive thread.
    std::thread([&] { lookup->success(http("three.txt").toStdString()); }).join();
    EXPECT_TRUE(m_log.empty());
    EXPECT_TRUE(waitFor(2));
    EXPECT_EQ((std::vector<std::string>{"b loaded file three", "a loaded file three"}), m_log);
    // Known now: served from disk without a lookup.
    m_log.clear();
    EXPECT_TRUE(cache.getResource(&guid, &second, &a));
    EXPECT_EQ(std::vector<std::string>{"a loaded file three"}, m_log);

    struct Case
    {
        const char* title;
        std::function<void(ClientCore::ZvControl::BrandingUriRequestResponseHandler*)> answer;
        std::string printed;
    };
    const Case failures[] = {
        {"the server cannot say where",
         [](ClientCore::ZvControl::BrandingUriRequestResponseHandler* h) { h->failure(); },
         "Failed to retrieve resource; couldn't get file URI\n"},
        {"the download fails",
         [&](ClientCore::ZvControl::BrandingUriRequestResponseHandler* h) {
             h->success(http("missing.txt").toStdString());
         },
         "Failed to retrieve resource; couldn't download file\n"},
    };
    for (const Case& c : failures) {
        ZvGuid other;
        zv_guid_generate(&other);
        m_log.clear();
        EXPECT_FALSE(cache.getResource(&other, &lookup, &a));
        EXPECT_FALSE(cache.getResource(&other, &second, &b));
        ASSERT_NE(nullptr, lookup);
        testing::internal::CaptureStdout();
        std::thread([&] { c.answer(lookup); }).join();
        const bool called = waitFor(2);
        std::fflush(stdout);
        EXPECT_EQ(c.printed, testing::internal::GetCapturedStdout()) << c.title;
        EXPECT_TRUE(called) << c.title;
        EXPECT_EQ((std::vector<std::string>{"b failed", "a failed"}), m_log) << c.title;
    }
}

TEST_F(FileCacheServers, AResourceIsFoundThroughTheServersBrandingLookup)
{
    using namespace ZvTestServer;
    const char* const management = "mgmt.localhost";
    ServerBehaviour behaviour = ServerBehaviour::management();
    behaviour.m_preHello = Reply::answer();
    behaviour.m_brandingResult.m_found = true;
    zv_string_copy(behaviour.m_brandingResult.m_url, sizeof(behaviour.m_brandingResult.m_url),
                   http("four.txt").toStdString().c_str());
    TestConferencingServer server;
    server.addServer(management, behaviour);
    server.setTls(true);
    if (!server.start({"user"}))
        GTEST_SKIP() << server.error();

    bool connected = false;
    bool discovered = false;
    bool gone = false;
    std::vector<QMetaObject::Connection> watching = {
        QObject::connect(PcClient::Ui::eventCannon, &PcClient::Ui::UiEventCannon::xmppConnected,
                         [&] { connected = true; }),
        // The test authority is not the XMPP server's: the user accepts its certificate.
        QObject::connect(PcClient::Ui::eventCannon,
                         &PcClient::Ui::UiEventCannon::xmppCertificateFailure,
                         [](Ssl::hostnameValidationResult, Ssl::certificateStatus) {
                             PcClient::Xmpp::acceptBadCertificate(true);
                         }),
        QObject::connect(PcClient::Models::getEventHandler(),
                         &PcClient::Models::ModelEventHandler::signalManagementServerDiscovered,
                         [&](uint32_t) { discovered = true; }),
        QObject::connect(PcClient::Models::getEventHandler(),
                         &PcClient::Models::ModelEventHandler::signalAllModelsDestroyed,
                         [&] { gone = true; }),
    };
    PcClient::Xmpp::setJid("user@localhost");
    PcClient::Xmpp::setPassword("pw");
    PcClient::Xmpp::setServerAddress("127.0.0.1", server.port());
    PcClient::Xmpp::tryConnect(true);
    ASSERT_TRUE(desktoptest::runUntil([&] { return connected && discovered; }));
    auto lookUp = [&](ClientCore::ZvControl::BrandingUriRequestResponseHandler* handler) {
        ZvGuid room;
        zv_guid_generate(&room);
        return ClientCore::ZvControl::lookupBrandingUri(
                   &room, handler, desktoptest::hub()->getXmppClient(), management) != nullptr;
    };

    FileCache cache;
    Recorder a("a", &m_log), b("b", &m_log);
    ZvGuid guid;
    zv_guid_generate(&guid);
    ClientCore::ZvControl::BrandingUriRequestResponseHandler* lookup = nullptr;
    ClientCore::ZvControl::BrandingUriRequestResponseHandler* none = nullptr;
    EXPECT_FALSE(cache.getResource(&guid, &lookup, &a));
    EXPECT_FALSE(cache.getResource(&guid, &none, &b));
    ASSERT_NE(nullptr, lookup);
    EXPECT_EQ(nullptr, none);
    ASSERT_TRUE(lookUp(lookup));
    EXPECT_TRUE(waitFor(2));
    EXPECT_EQ((std::vector<std::string>{"b loaded file four", "a loaded file four"}), m_log);
    EXPECT_EQ(1, requestsFor("four.txt"));

    // The server cannot say where: the line, then every waiting handler fails.
    server.update(management, [](ServerBehaviour& changed) {
        changed.m_brandingLookup = Reply::error(Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
    });
    ZvGuid other;
    zv_guid_generate(&other);
    m_log.clear();
    EXPECT_FALSE(cache.getResource(&other, &lookup, &a));
    EXPECT_FALSE(cache.getResource(&other, &none, &b));
    ASSERT_NE(nullptr, lookup);
    testing::internal::CaptureStdout();
    const bool sent = lookUp(lookup);
    const bool called = sent && waitFor(2);
    std::fflush(stdout);
    EXPECT_EQ("Failed to retrieve resource; couldn't get file URI\n",
              testing::internal::GetCapturedStdout());
    EXPECT_TRUE(called);
    EXPECT_EQ((std::vector<std::string>{"b failed", "a failed"}), m_log);

    PcClient::Xmpp::disconnect();
    EXPECT_TRUE(desktoptest::runUntil([&] { return gone; }));
    for (const QMetaObject::Connection& connection : watching)
        QObject::disconnect(connection);
}

} // namespace
