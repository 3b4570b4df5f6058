// The entry point: the client executable run as a whole (options, log files, the bundle
// identity, brand files), the bundle identity table, and the crash companion files.
#include "client_core/os/os.h"
#include "clients/pc/entry/entry_point.h"
#include "clients/pc/models/version_string.h"
#include "clients/pc/xmpp/certificates.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/crash_report/crash_files.h"
#include "common/zv_ssl/ssl.h"
#include "tests/clients/pc/ui/startup/startup_support.h"
#include "tests/protocols/xmpp/prosody_server.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

unsigned modeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 0777) : 0;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Puts a build file into a run's folder: a hard link, or a copy (same mode) where the temporary
// folder is on another file system or mount than the build.
bool placeFile(const std::string& from, const std::string& to)
{
    if (link(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    struct stat info;
    const std::string bytes = zvtest::readFile(from);
    if (stat(from.c_str(), &info) != 0 || bytes.empty())
        return false;
    const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
    if (fd < 0)
        return false;
    const bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    return close(fd) == 0 && written;
}

// The program's folder, rebuilt for each run: the executable (a hard link or a copy) and the
// files the run wants beside it.
void prepareFolder(const std::string& folder, bool brand, bool brandX2, const std::string& ini)
{
    const std::string build = startuptest::clientBuildFolder();
    mkdir(folder.c_str(), 0700);
    for (const char* name : {"orvik-client", "pc_client_resources_brand.rcc",
                             "pc_client_resources_brand_x2.rcc", "Info.ini"})
        unlink((folder + "/" + name).c_str());
    ASSERT_TRUE(placeFile(build + "/orvik-client", folder + "/orvik-client")) << strerror(errno);
    if (brand) {
        ASSERT_TRUE(placeFile(build + "/pc_client_resources_brand.rcc",
                              folder + "/pc_client_resources_brand.rcc"))
            << strerror(errno);
    }
    if (brandX2) {
        ASSERT_TRUE(placeFile(build + "/pc_client_resources_brand_x2.rcc",
                              folder + "/pc_client_resources_brand_x2.rcc"))
            << strerror(errno);
    }
    if (!ini.empty()) {
        FILE* f = fopen((folder + "/Info.ini").c_str(), "w");
        fputs(ini.c_str(), f);
        fclose(f);
    }
}

const char kUsageXmpp[] =
    "Use --xmppLogging=filename to log to a file or --xmppLogging to log to stdout";
const char kUsageModel[] =
    "Use --modelLogging=filename to log to a file or --modelLogging to log to stdout";
// A part the main window builds (its video display, which says so): the run reached the main
// window.
const char kStarted[] = "creating opengl display 'display'";

} // namespace

TEST(EntryPointExecutable, RunTable)
{
    struct Case
    {
        const char* title;
        std::vector<std::string> arguments;
        bool brand;
        bool brandX2;
        std::string ini;
        int exitCode; // -1 becomes 255; 0 with `runs` for a run stopped by the test
        bool runs;    // reaches the main window
        std::vector<std::string> printed; // in the output
        std::vector<std::string> files;   // created 0600, relative to the home folder
        std::vector<std::string> missing; // not created
    };
    const std::string cacheFolder = "cache/com.orvik.client/"; // without Info.ini
    // clang-format off
    const Case cases[] = {
        {"a character other than = after the option", {"--xmppLogging+x"},
         true, true, "", -1, false, {kUsageXmpp}, {}, {cacheFolder + "xmppLog.txt"}},
        {"model logging followed by a letter", {"--modelLoggingX"},
         true, true, "", -1, false, {kUsageModel}, {}, {}},
        {"a fifth file",
         {"--xmppLogging=a.txt", "--zvControlLogging=b.txt", "--modelLogging=c.txt",
          "--modelReferenceDebug=d.txt", "--xmppLogging=e.txt"},
         true, true, "", -1, false, {kUsageXmpp}, {"a.txt", "b.txt", "c.txt", "d.txt"},
         {"e.txt"}},
        {"two options sharing a file take one slot; no high-resolution brand file: goes on",
         {"--xmppLogging=s.txt", "--modelReferenceDebug=s.txt", "--zvControlLogging=b.txt",
          "--modelLogging=c.txt", "--zvControlLogging=d.txt"},
         true, false, "", 0, true, {"Couldn't load hi-res brand resources"},
         {"s.txt", "b.txt", "c.txt", "d.txt"}, {cacheFolder + "xmppLog.txt"}},
        {"four files without the wire log: no wire log at all",
         {"--zvControlLogging=a.txt", "--modelLogging=b.txt", "--modelReferenceDebug=c.txt",
          "--zvControlLogging=d.txt", "--logToConsole", "--newProcess", "--unknown"},
         true, true, "", 0, true, {"Xmpp logging to (nil)"}, {"a.txt", "d.txt"},
         {cacheFolder + "xmppLog.txt"}},
        {"the bundle identity wins over the command line; the wire log in its caches folder",
         {"--brand=cmdline", "--version=1.2"},
         true, true, "CFBundleShortVersionString=7.1\nCFBundleIdentifier=com.acme.phone\n", 0,
         true, {"Log file is =", "/cache/com.acme.phone/xmppLog.txt", "Enabled Crash Handler!"},
         {"cache/com.acme.phone/xmppLog.txt"}, {"cache/com.cmdline.client"}},
        {"no brand file: stopped", {}, false, true, "", 0, false, {"gotBrandResource"}, {}, {}},
    };
    // clang-format on
    // The clients run side by side: each start takes a while under the sanitizers.
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    std::vector<std::unique_ptr<zvtest::TempDir>> homes;
    std::vector<std::future<startuptest::ClientRun>> runs;
    for (const Case& c : cases) {
        homes.push_back(std::make_unique<zvtest::TempDir>());
        const std::string home = homes.back()->path();
        prepareFolder(home + "/bin", c.brand, c.brandX2, c.ini);
        runs.push_back(std::async(std::launch::async, [home, &c]() {
            return startuptest::runClient(home + "/bin", c.arguments, home, kStarted);
        }));
    }
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        const zvtest::TempDir& home = *homes[i];
        const startuptest::ClientRun run = runs[i].get();
        if (c.runs) {
            EXPECT_TRUE(contains(run.output, kStarted)) << c.title << "\n" << run.output;
        } else if (c.exitCode != 0) {
            EXPECT_TRUE(run.exited) << c.title << "\n" << run.output;
            EXPECT_EQ(c.exitCode & 0xff, run.exitCode) << c.title << "\n" << run.output;
            EXPECT_FALSE(contains(run.output, "Enabled Crash Handler!")) << c.title;
        } else {
            EXPECT_FALSE(run.exited && run.exitCode == 0) << c.title << "\n" << run.output;
            EXPECT_FALSE(contains(run.output, kStarted)) << c.title << "\n" << run.output;
        }
        for (const std::string& text : c.printed)
            EXPECT_TRUE(contains(run.output, text)) << c.title << ": " << text << "\n"
                                                    << run.output;
        for (const std::string& file : c.files)
            EXPECT_EQ(0600u, modeOf(home.file(file))) << c.title << ": " << file;
        for (const std::string& file : c.missing)
            EXPECT_EQ(0u, modeOf(home.file(file))) << c.title << ": " << file;
    }
}

TEST(EntryPointIdentity, InfoIniTable)
{
    struct Case
    {
        const char* title;
        std::string ini; // empty: no file
        const char* version;
        const char* brand;
        const char* application;
    };
    const Case cases[] = {
        {"no file: the command line's values", "", "2.0", "cmd", "app"},
        {"version and identifier",
         "CFBundleShortVersionString=3.4.5\nCFBundleIdentifier=com.acme.phone\n", "3.4.5", "acme",
         "phone"},
        {"identifier with one dot: brand and application kept", "CFBundleIdentifier=com.acme\n",
         "2.0", "cmd", "app"},
        {"identifier with three dots: the rest is the application",
         "CFBundleIdentifier=com.acme.phone.beta\n", "2.0", "acme", "phone.beta"},
        {"long version cut to 127 characters",
         "CFBundleShortVersionString=" + std::string(200, '9') + "\n", nullptr, "cmd", "app"},
    };
    for (const Case& c : cases) {
        zvtest::TempDir dir;
        if (!c.ini.empty())
            dir.write("Info.ini", c.ini);
        char version[PcClient::IDENTITY_SIZE] = "2.0";
        char brand[PcClient::IDENTITY_SIZE] = "cmd";
        char application[PcClient::IDENTITY_SIZE] = "app";
        PcClient::readBundleIdentity((dir.path() + "/").c_str(), version, brand, application);
        if (c.version)
            EXPECT_STREQ(c.version, version) << c.title;
        else
            EXPECT_EQ(std::string(127, '9'), version) << c.title;
        EXPECT_STREQ(c.brand, brand) << c.title;
        EXPECT_STREQ(c.application, application) << c.title;
    }
}

TEST(EntryPointCrash, CompanionFiles)
{
    zvtest::TempDir cache;
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    ClientCore::Os::setAppIdentifier("orvik", "client");
    char wireLog[512];
    ASSERT_TRUE(ClientCore::Os::writePath(wireLog, sizeof(wireLog), "xmppLog.txt",
                                          ClientCore::Os::FILESYSTEM_PATH_TYPE_CACHE));
    FILE* log = fopen(wireLog, "w");
    fputs("<stream:stream>wire</stream:stream>", log);
    fclose(log);
    strcpy(PcClient::Ui::versionStringBuffer, "1.0 <&>");

    PcClient::crashDebugCallback(nullptr);

    char folder[512];
    ASSERT_TRUE(get_dump_path(folder, sizeof(folder)));
    std::map<std::string, std::string> found; // suffix: path
    DIR* dir = opendir(folder);
    ASSERT_NE(nullptr, dir);
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        for (const char* suffix : {"_a_xmpp.txt", "_a_xml.txt", "_a_xmpp2.txt"})
            if (name.size() > strlen(suffix) &&
                name.compare(name.size() - strlen(suffix), std::string::npos, suffix) == 0 &&
                name.rfind("orvik_", 0) == 0)
                found[suffix] = std::string(folder) + name;
    }
    closedir(dir);
    ASSERT_EQ(3u, found.size());
    for (const auto& entry : found)
        EXPECT_EQ(0600u, modeOf(entry.second)) << entry.first;
    EXPECT_EQ("<stream:stream>wire</stream:stream>", zvtest::readFile(found["_a_xmpp.txt"]));
    EXPECT_EQ("<root>\n\t<user></user>\n\t<version>1.0 &lt;&amp;&gt;</version>\n\t<OS>MAC</OS>\n"
              "</root>",
              zvtest::readFile(found["_a_xml.txt"]));
    EXPECT_EQ("Connection down\n", zvtest::readFile(found["_a_xmpp2.txt"]));

    // Without a wire log the callback says so and still writes the other two.
    unlink(wireLog);
    for (const auto& entry : found)
        unlink(entry.second.c_str());
    testing::internal::CaptureStdout();
    PcClient::crashDebugCallback(nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, printed.find("Couldn't save the xmpp log! Reason:\n"));
    strcpy(PcClient::Ui::versionStringBuffer, "unknown");
    unsetenv("XDG_CACHE_HOME");
}

namespace {

// Logs every ping the server receives, before the server's own ping module answers it.
const char kPingLogModule[] = R"(
module:hook("iq-get/host/urn:xmpp:ping:ping", function(event)
    module:log("info", "zvtest ping from %s", tostring(event.stanza.attr.from));
end, 100);
)";

template <typename Fn> bool within(int ms, Fn condition)
{
    for (int i = 0; i < ms / 10 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

// Signed in to prosody: the crash files name the user and the connection; an interface change
// reconfigures the media side, tells the main window and sends a ping at once.
TEST(EntryPointSignedIn, CrashFilesAndInterfaceChange)
{
    xmpptest::initialiseRuntime();
    xmpptest::ProsodyServer server;
    server.addModule("zvtest_ping_log", kPingLogModule);
    xmpptest::ProsodyServer::Options options;
    options.tls = true;
    if (!server.start({"alice"}, options)) {
        if (server.error() == "prosody not installed")
            GTEST_SKIP() << server.error();
        FAIL() << server.error();
    }
    zvtest::TempDir cache;
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    ClientCore::Os::setAppIdentifier("orvik", "client");
    Ssl::initialise(true, nullptr, false);
    X509_STORE_load_file(Ssl::getTrustStore(), server.caFile().c_str());
    PcClient::Certificates::init();
    PcClient::Xmpp::init(nullptr);
    PcClient::Xmpp::setJid("alice@localhost");
    PcClient::Xmpp::setPassword("pw");
    PcClient::Xmpp::setServerAddress("127.0.0.1", server.port());
    PcClient::Xmpp::tryConnect(true);
    ASSERT_TRUE(within(10000, [] { return PcClient::Xmpp::isConnected(); })) << server.log();

    char folder[512];
    ASSERT_TRUE(get_dump_path(folder, sizeof(folder)));
    PcClient::crashDebugCallback(nullptr);
    std::string xml, dump;
    DIR* dir = opendir(folder);
    ASSERT_NE(nullptr, dir);
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string path = std::string(folder) + name;
        if (name.find("_a_xml.txt") != std::string::npos)
            xml = zvtest::readFile(path);
        if (name.find("_a_xmpp2.txt") != std::string::npos)
            dump = zvtest::readFile(path);
    }
    closedir(dir);
    EXPECT_NE(std::string::npos, xml.find("\t<user>alice@localhost</user>\n")) << xml;
    EXPECT_EQ(0u, dump.find("Connected to 127.0.0.1")) << dump;

    const size_t pings = count(server.log(), "zvtest ping from alice@localhost");
    const int reconfigured = startuptest::mediaReconfigurations();
    PcClient::InterfaceEventHandler handler;
    handler.interfacesChanged();
    EXPECT_EQ(reconfigured + 1, startuptest::mediaReconfigurations());
    EXPECT_TRUE(within(60000, [&] {
        return count(server.log(), "zvtest ping from alice@localhost") == pings + 1;
    })) << server.log();

    PcClient::Xmpp::disconnect();
    within(3000, [] { return !PcClient::Xmpp::isConnected(); });
    unsetenv("XDG_CACHE_HOME");
}
