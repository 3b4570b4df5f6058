// test-labels: network
// The desktop's sign-in against prosody with STARTTLS and the test conferencing server, with the
// Qt event loop on the test's main thread: PcClient::Xmpp signs in, the event cannon drains the
// hub's events, brings the models up and emits xmppConnected, the management server is
// discovered; the crash-server question goes out on each connection until one answer carries an
// address, and the uploader then sends the crash dump left in the crash folder to the test crash
// server; a reconnect asked for reports a disconnection as reason 3 once; a sign-out ends in
// signalAllModelsDestroyed, also when the home screen's rows hold the user's recent calls
// (finished, declined, missed and failed ones), and the user can sign in again.
#include "desktop_fixture.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "clients/pc/xmpp/ui_events.h"
#include "common/crash_report/crash_files.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "tests/common/crash_report/crash_server.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace ZvTestServer;
namespace Pc = PcClient::Models;

const char* const MANAGEMENT = "mgmt.localhost";
const char kDumpName[] = "orvik_20260102_090000_coredump.dmp";
const char kDumpBytes[] = "dump of an earlier run";
using ZvManagementClientMessages::RecentInvitationListEntry;

// A recent call as the service records it: who took part and whether anyone answered. The
// participants' addresses are no JIDs, so they make no contacts: the rows alone hold the calls.
RecentInvitationListEntry recentCall(const std::string& name, bool outgoing, bool answered,
                                     const std::vector<std::string>& others)
{
    ZvGuid configured;
    zv_guid_generate(&configured);
    RecentInvitationListEntry entry =
        ConferenceService::recentCall(name, configured, configured, others);
    entry.m_direction = outgoing ? RecentInvitationListEntry::DIRECTION_OUTGOING
                                 : RecentInvitationListEntry::DIRECTION_INCOMING;
    entry.m_accepted = answered;
    for (uint32_t i = 0; i < entry.m_participantCount; ++i) {
        entry.m_participants[i].m_uriType = ZvManagementClientMessages::INVITATION_TYPE_XMPP;
        zv_string_copy(entry.m_participants[i].m_uri, sizeof(entry.m_participants[i].m_uri),
                       (others[i] + "@@").c_str());
        entry.m_participants[i].m_everConnected = answered;
    }
    if (!outgoing)
        zv_string_copy(entry.m_inviterUri, sizeof(entry.m_inviterUri), (others[0] + "@@").c_str());
    return entry;
}

// What a directory look-up hears, with the look-up number of each callback (receive thread).
class DirectoryResults : public ClientCore::ZvControl::CorporateDirectoryLookupResponseHandler
{
public:
    void record(unsigned number,
                const ZvManagementClientMessages::DirectoryServiceRecord* r) override
    {
        add("record " + std::to_string(number) + " " + r->m_jid);
    }
    void flightComplete(unsigned number) override { add("page " + std::to_string(number)); }
    void sessionComplete(unsigned number, bool more) override
    {
        add("complete " + std::to_string(number) + " " + std::to_string(more));
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The management server answers pre-hello and hello, and directory searches with one page.
ServerBehaviour management()
{
    ServerBehaviour b = ServerBehaviour::management();
    b.m_preHello = Reply::answer();
    zv_string_copy(b.m_helloResponse.m_displayName, 100, "Ann Example");
    b.m_helloResponse.m_lastHelloTime = 1700000000;
    // One page of directory results with one person.
    ZvManagementClientMessages::DirectoryServiceRecord dee = {};
    zv_string_copy(dee.m_jid, sizeof(dee.m_jid), "dee@localhost");
    zv_string_copy(dee.m_displayName, sizeof(dee.m_displayName), "Dee");
    DirectoryPage page;
    page.m_records = {dee};
    page.m_sessionComplete = true;
    b.m_directoryPages = {page};
    zv_string_copy(b.m_helloResponse.m_lastHelloJid, 322, "user@localhost/elsewhere");
    return b;
}

class DesktopSignIn : public crashtest::CrashServerTest
{
protected:
    static void SetUpTestSuite()
    {
        crashtest::CrashServerTest::SetUpTestSuite();
        s_caches = new zvtest::TempDir();
        setenv("XDG_CACHE_HOME", s_caches->path().c_str(), 1);
        s_server = new TestConferencingServer();
        s_server->addServer(MANAGEMENT, management());
        s_server->setTls(true);
        if (!s_server->start({"user"}))
            s_error = s_server->error();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        unsetenv("XDG_CACHE_HOME");
        delete s_caches;
        crashtest::CrashServerTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        crashtest::CrashServerTest::SetUp();
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
        desktoptest::initDesktop();
        watch();
    }
    void TearDown() override
    {
        for (const QMetaObject::Connection& connection : m_connections)
            QObject::disconnect(connection);
    }

    void watch()
    {
        PcClient::Ui::UiEventCannon* cannon = PcClient::Ui::eventCannon;
        m_connections.push_back(QObject::connect(
            cannon, &PcClient::Ui::UiEventCannon::xmppConnected, [this] { add("connected"); }));
        m_connections.push_back(QObject::connect(cannon,
                                                 &PcClient::Ui::UiEventCannon::xmppDisconnected,
                                                 [this](::Xmpp::DISCONNECT_REASON reason) {
                                                     add("disconnected " + std::to_string(reason));
                                                 }));
        // The test CA is not trusted: the user accepts the server's certificate.
        m_connections.push_back(
            QObject::connect(cannon, &PcClient::Ui::UiEventCannon::xmppCertificateFailure,
                             [this](Ssl::hostnameValidationResult, Ssl::certificateStatus) {
                                 add("certificate");
                                 PcClient::Xmpp::acceptBadCertificate(true);
                             }));
        Pc::ModelEventHandler* handler = Pc::getEventHandler();
        m_connections.push_back(
            QObject::connect(handler, &Pc::ModelEventHandler::signalManagementServerDiscovered,
                             [this](uint32_t last) { add("discovered " + std::to_string(last)); }));
        m_connections.push_back(QObject::connect(handler,
                                                 &Pc::ModelEventHandler::signalAllModelsDestroyed,
                                                 [this] { add("allModelsDestroyed"); }));
    }
    void add(const std::string& line) { m_lines.push_back(line); }
    // Runs the event loop until the line has been seen (after the ones already waited for).
    bool waitForLine(const std::string& line)
    {
        return desktoptest::runUntil([&] {
            for (; m_checked < m_lines.size(); ++m_checked)
                if (m_lines[m_checked] == line) {
                    ++m_checked;
                    return true;
                }
            return false;
        });
    }
    std::string lines() const
    {
        std::string all;
        for (const std::string& line : m_lines)
            all += line + "; ";
        return all;
    }
    void signIn()
    {
        PcClient::Xmpp::setJid("user@localhost");
        PcClient::Xmpp::setPassword("pw");
        PcClient::Xmpp::setServerAddress("127.0.0.1", s_server->port());
        PcClient::Xmpp::tryConnect(true);
    }

    static zvtest::TempDir* s_caches;
    static TestConferencingServer* s_server;
    static std::string s_error;
    std::vector<QMetaObject::Connection> m_connections;
    std::vector<std::string> m_lines;
    size_t m_checked = 0;
};

zvtest::TempDir* DesktopSignIn::s_caches = nullptr;
TestConferencingServer* DesktopSignIn::s_server = nullptr;
std::string DesktopSignIn::s_error;

TEST_F(DesktopSignIn, SignInCrashServerReconnectAndSignOut)
{
    // A dump an earlier run left behind.
    char folder[256];
    ASSERT_TRUE(get_dump_path(folder, sizeof(folder)));
    {
        FILE* dump = fopen((std::string(folder) + kDumpName).c_str(), "w");
        ASSERT_NE(nullptr, dump);
        fputs(kDumpBytes, dump);
        fclose(dump);
    }
    const unsigned short uploadPort = startServer(zvtest::TestCertificates::GOOD, 200, "OK");
    ASSERT_NE(0, uploadPort);

    // First connection: the crash server's address comes back empty.
    s_server->setCrashServerUrl("");
    signIn();
    ASSERT_TRUE(waitForLine("connected")) << lines();
    ASSERT_TRUE(waitForLine("discovered 1700000000")) << lines();
    ASSERT_TRUE(desktoptest::runUntil([] { return s_server->crashServerRequests() == 1; }))
        << s_server->crashServerRequests();

    // The facade's directory look-up asks with the look-up number 0, which every answer names.
    DirectoryResults directory;
    ASSERT_NE(nullptr, Pc::lookupCorporateDirectory("dee", &directory));
    ASSERT_TRUE(desktoptest::runUntil([&] { return directory.lines().size() >= 2; }));
    EXPECT_EQ((std::vector<std::string>{"record 0 dee@localhost", "complete 0 0"}),
              directory.lines());

    // A reconnect asked for: the next disconnection, reason 0, is reported as 3.
    PcClient::Ui::attemptXmppReconnectOnDisconnect();
    PcClient::Xmpp::disconnect();
    ASSERT_TRUE(waitForLine("disconnected 3")) << lines();

    // Second connection: the question goes out again and is answered with an address, so the
    // uploader sends the dump.
    s_server->setCrashServerUrl("https://localhost:" + std::to_string(uploadPort) + "/crash");
    ASSERT_TRUE(desktoptest::runUntil([] { return !PcClient::Xmpp::isConnecting(); }));
    signIn();
    ASSERT_TRUE(waitForLine("connected")) << lines();
    ASSERT_TRUE(desktoptest::runUntil([] { return s_server->crashServerRequests() == 2; }))
        << s_server->crashServerRequests();
    ASSERT_TRUE(desktoptest::runUntil([&] { return !received().empty(); })) << lines();
    const auto uploads = received();
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ(0u, uploads[0].first.find("POST /crash ")) << uploads[0].first;
    EXPECT_NE(std::string::npos, uploads[0].second.find(kDumpBytes));

    // A sign-out: its own reason, then every model of the user goes.
    PcClient::Xmpp::disconnect();
    ASSERT_TRUE(waitForLine("disconnected 0")) << lines();
    ASSERT_TRUE(waitForLine("allModelsDestroyed")) << lines();

    // Third connection: the address is known, no question goes out.
    ASSERT_TRUE(desktoptest::runUntil([] { return !PcClient::Xmpp::isConnecting(); }));
    signIn();
    ASSERT_TRUE(waitForLine("connected")) << lines();
    ASSERT_TRUE(waitForLine("discovered 1700000000")) << lines();
    desktoptest::runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(2u, s_server->crashServerRequests());
    PcClient::Xmpp::disconnect();
    ASSERT_TRUE(waitForLine("disconnected 0")) << lines();
    ASSERT_TRUE(waitForLine("allModelsDestroyed")) << lines();
}

// The home screen's rows keep the recent calls they show: a sign-out still ends with every model
// gone, whatever calls the user had, and the next sign-in shows them again.
TEST_F(DesktopSignIn, SignOutEndsAfterFinishedDeclinedMissedAndFailedCalls)
{
    s_server->setCrashServerUrl("");
    const struct
    {
        const char* id;
        RecentInvitationListEntry entry;
    } calls[] = {
        {"finished", recentCall("Weekly", true, true, {"ann", "bob"})},
        {"finished-one", recentCall("Ann", true, true, {"ann"})},
        {"declined", recentCall("Bob", false, false, {"bob"})},
        {"missed", recentCall("Standup", false, false, {"cat", "dee"})},
        {"failed", recentCall("Dee", true, false, {"dee"})},
        {"failed-group", recentCall("Review", true, false, {"ann", "cat"})},
    };
    for (const auto& call : calls)
        ASSERT_TRUE(s_server->publishToUser("user", ConferenceService::recentCallsNode(), call.id,
                                            ConferenceService::recentCallXml(call.entry), 20));
    const auto rows = [] {
        const ClientCore::Models::ActivityList* list = Pc::getActivityList();
        return list ? list->enumerateCurrentItems(nullptr) + list->enumerateRecentItems(nullptr)
                    : 0u;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first sign-in" : "signed in again");
        ASSERT_TRUE(desktoptest::runUntil([] { return !PcClient::Xmpp::isConnecting(); }));
        signIn();
        ASSERT_TRUE(waitForLine("connected")) << lines();
        // The calls have rows (no contact stands for the one-to-one calls).
        ASSERT_TRUE(desktoptest::runUntil([&] { return rows() >= 3; })) << rows();
        PcClient::Xmpp::disconnect();
        ASSERT_TRUE(waitForLine("disconnected 0")) << lines();
        ASSERT_TRUE(waitForLine("allModelsDestroyed")) << lines() << [] {
            StringTextWriter debug;
            Pc::writeDebug(&debug);
            return debug.text();
        }();
        EXPECT_TRUE(Pc::allModelsDestroyed());
        EXPECT_EQ(0u, rows());
    }
}

} // namespace
