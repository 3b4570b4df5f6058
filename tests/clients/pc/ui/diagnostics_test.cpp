// test-labels: network
// The diagnostics dump: the writer's pieces for the server, the default file name, and the
// dialog against prosody and the test conferencing server with the desktop's models signed in
// (what the server receives, its answer in the dump, saving with the reason, cancelling, a
// silent server, a request that cannot start, the dump's privacy and removal, and the dialog
// closed before the answer).
#include "client_core/os/os.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call_quality_bar.h"
#include "clients/pc/ui/settings/diagnostics.h"
#include "clients/pc/ui/shell/user_menu.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/text_utils/zv_string.h"
#include "login_test_support.h"
#include "protocols/xmpp/xmpp_client.h"
#include "tools/test_server/wall_handlers.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;

const char* const SECRET = "Qx7-violet-Harbour-93";
const char* const SERVER_HEADER = "\n\n=== Server diagnostics ==========================\n";
const char* const SERVER_END = "=== End server diagnostics ======================\n";

TEST(DiagnosticsDump, PiecesForTheServerAreAtMost1400BytesExceptLongSingleOnes)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, bool>> writes; // text, sending
        std::vector<size_t> sent;                         // sizes of the pieces sent
    };
    const std::string a(600, 'a'), b(800, 'b'), c(801, 'c'), big(3000, 'x');
    const Case cases[] = {
        {"small text goes in one piece at the end", {{"hello", true}, {"world", true}}, {10}},
        {"exactly 1400 bytes fill one piece", {{a, true}, {b, true}}, {1400}},
        {"one byte more starts a second piece", {{a, true}, {c, true}}, {600, 801}},
        {"a long piece goes alone", {{a, true}, {big, true}, {"z", true}}, {600, 3000, 1}},
        {"unsent text only reaches the file", {{"sent", true}, {big, false}, {"too", true}}, {7}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        char path[] = "/tmp/zv_dump_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        DiagnosticsDump dump;
        dump.m_file = fdopen(fd, "w");
        std::vector<std::string> pieces;
        DiagnosticsDumpWriter writer(
            &dump, [&](const char* text, unsigned length) { pieces.emplace_back(text, length); });
        std::string all, sentText;
        for (const auto& write : test.writes) {
            writer.setSending(write.second);
            writer.stringCopy(write.first.data(), write.first.size());
            all += write.first;
            if (write.second)
                sentText += write.first;
        }
        writer.flush();
        fclose(dump.m_file);
        std::vector<size_t> sizes;
        std::string joined;
        for (const std::string& piece : pieces) {
            sizes.push_back(piece.size());
            joined += piece;
        }
        EXPECT_EQ(test.sent, sizes);
        EXPECT_EQ(sentText, joined);
        EXPECT_EQ(all, zvtest::readFile(path));
        unlink(path);
    }
}

TEST(DiagnosticsDump, DefaultFileNameIsZeroPadded)
{
    struct tm early = {};
    early.tm_year = 2026 - 1900;
    early.tm_mon = 0;
    early.tm_mday = 5;
    early.tm_hour = 7;
    early.tm_min = 3;
    early.tm_sec = 9;
    EXPECT_EQ("diag_20260105_070309.log", diagnosticsFileName(early));
    struct tm late = early;
    late.tm_mon = 11;
    late.tm_mday = 31;
    late.tm_hour = 23;
    late.tm_min = 59;
    late.tm_sec = 58;
    EXPECT_EQ("diag_20261231_235958.log", diagnosticsFileName(late));
}

// The test conferencing server with the diagnostics handler, and an account whose password is
// distinctive enough to search for.
struct DiagnosticsServer
{
    DiagnosticsServer()
    {
        ZvTestServer::ServerBehaviour management = ZvTestServer::ServerBehaviour::management();
        management.m_preHello = ZvTestServer::Reply::answer();
        zv_string_copy(management.m_helloResponse.m_displayName, 100, "Ann <b>Bold</b>");
        wall.install(management);
        server.addServer("mgmt.localhost", management);
        server.setTls(true);
        if (!server.start({"user"})) {
            error = server.error();
            return;
        }
        std::string dir = server.prosody().caFile();
        dir = dir.substr(0, dir.rfind('/'));
        const std::string command = "prosodyctl --config " + dir +
                                    "/prosody.cfg.lua register diag localhost " + SECRET +
                                    " >/dev/null 2>&1";
        if (system(command.c_str()) != 0)
            error = "cannot register the diagnostics account";
    }
    ZvTestServer::WallScript wall;
    ZvTestServer::TestConferencingServer server;
    std::string error;
};

class DiagnosticsWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        logintest::initProcess();
        if (EventServerResponse == 0)
            DiagnosticsWindow::init();
        if (!ClientCore::Os::companyName[0])
            ClientCore::Os::setAppIdentifier("orvik-test", "diagnostics");
        s_server = new DiagnosticsServer();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        m_askSave = DiagnosticsWindow::askSavePath;
        m_showMessage = showMessage;
        showMessage = [this](QWidget*, const QString& title, const QString& text) {
            m_shown.push_back(
                {title.toStdString(), QString(text).remove(QChar(0x200B)).toStdString()});
        };
        if (!s_server->error.empty())
            GTEST_SKIP() << s_server->error;
    }
    void TearDown() override
    {
        DiagnosticsWindow::askSavePath = m_askSave;
        showMessage = m_showMessage;
        QObject::disconnect(m_accept);
        if (m_signedIn) {
            PcClient::Xmpp::disconnect();
            uitest::runUntil(
                [] { return !PcClient::Xmpp::isConnecting() && Pc::allModelsDestroyed(); });
        }
        s_server->wall.change(
            [](ZvTestServer::WallBehaviour& b) { b.m_diagnostics = ZvTestServer::Reply(); });
    }
    bool signIn()
    {
        PcClient::Xmpp::setJid("diag@localhost");
        PcClient::Xmpp::setPassword(SECRET);
        PcClient::Xmpp::setServerAddress("127.0.0.1", s_server->server.port());
        m_accept = QObject::connect(PcClient::Ui::eventCannon,
                                    &PcClient::Ui::UiEventCannon::xmppCertificateFailure,
                                    [] { PcClient::Xmpp::acceptBadCertificate(true); });
        bool discovered = false;
        QMetaObject::Connection c = QObject::connect(
            Pc::getEventHandler(), &Pc::ModelEventHandler::signalManagementServerDiscovered,
            [&] { discovered = true; });
        PcClient::Xmpp::tryConnect(true);
        m_signedIn = true;
        const bool ok = uitest::runUntil([&] { return discovered; });
        QObject::disconnect(c);
        return ok;
    }
    static std::string readDump(const DiagnosticsWindow& window)
    {
        return zvtest::readFile(window.dumpPath());
    }
    static bool complete(const DiagnosticsWindow& window)
    {
        return uitest::runUntil([&] { return window.saveButton()->isEnabled(); });
    }

    static DiagnosticsServer* s_server;
    std::function<QString(QWidget*, const QString&)> m_askSave;
    std::function<void(QWidget*, const QString&, const QString&)> m_showMessage;
    std::vector<std::pair<std::string, std::string>> m_shown; // title, text
    QMetaObject::Connection m_accept;
    bool m_signedIn = false;
};

DiagnosticsServer* DiagnosticsWindowTest::s_server = nullptr;

TEST_F(DiagnosticsWindowTest, DumpReachesTheServerAndIsSavedWithTheReason)
{
    ASSERT_TRUE(signIn());
    const size_t before = s_server->wall.diagnostics().size();
    DiagnosticsWindow window(false, nullptr);
    window.show();
    ASSERT_TRUE(complete(window));
    EXPECT_EQ("lan_diagnostics_complete", window.windowTitle().toStdString());
    EXPECT_EQ("lan_button_save", window.saveButton()->text().toStdString());

    // The server got every section but the models'.
    const std::vector<std::string> received = s_server->wall.diagnostics();
    ASSERT_EQ(before + 1, received.size());
    const std::string& text = received.back();
    EXPECT_EQ(0u, text.find("PC Client version "));
    for (const char* section :
         {"=== User interface info", "=== Media sessions info", "=== Media info", "=== XMPP info",
          "=== Network interfaces", "=== End network interfaces"})
        EXPECT_NE(std::string::npos, text.find(section)) << section;
    EXPECT_EQ(std::string::npos, text.find("=== Model info"));

    // The dump holds all of it, then the server's answer between its lines; private.
    const std::string dump = readDump(window);
    EXPECT_NE(std::string::npos, dump.find("=== Model info"));
    const std::string answer = std::string(SERVER_HEADER) + "server got " +
                               std::to_string(text.size()) + " characters" + SERVER_END;
    EXPECT_NE(std::string::npos, dump.find(answer))
        << dump.substr(dump.size() > 400 ? dump.size() - 400 : 0);
    struct stat info = {};
    ASSERT_EQ(0, stat(window.dumpPath(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    EXPECT_EQ(std::string::npos, dump.find(SECRET));
    EXPECT_EQ(std::string::npos, text.find(SECRET));

    // Cancelling the save dialog keeps dialog and dump; the suggested name is the dated one.
    QString suggested;
    DiagnosticsWindow::askSavePath = [&](QWidget*, const QString& path) {
        suggested = path;
        return QString();
    };
    window.saveButton()->click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(dump, readDump(window));
    EXPECT_TRUE(suggested.contains("/diag_") && suggested.endsWith(".log"))
        << suggested.toStdString();

    // Saving adds the reason in UTF-8, closes the dialog and deletes the temporary dump.
    zvtest::TempDir folder;
    const std::string target = folder.file("saved.log");
    DiagnosticsWindow::askSavePath = [&](QWidget*, const QString&) {
        return QString::fromStdString(target);
    };
    window.reasonEditor()->setPlainText(QString::fromUtf8("Grüße: the call froze"));
    const std::string temporary = window.dumpPath();
    window.saveButton()->click();
    EXPECT_FALSE(window.isVisible());
    const std::string saved = zvtest::readFile(target);
    EXPECT_EQ(0u, saved.find(dump));
    EXPECT_EQ("\n\n=== User reason =================================\nGrüße: the call froze\n"
              "=== End user reason =============================\n",
              saved.substr(dump.size()));
    EXPECT_NE(0, access(temporary.c_str(), F_OK));
}

TEST_F(DiagnosticsWindowTest, MediaFailureModeSavesItsOwnReasonAndGathersAgain)
{
    ASSERT_TRUE(signIn());
    DiagnosticsWindow window(true, nullptr);
    EXPECT_EQ("lan_diagnostics_media_session_failed", window.windowTitle().toStdString());
    window.show();
    ASSERT_TRUE(complete(window));
    EXPECT_EQ("lan_diagnostics_save_diagnostic_file", window.saveButton()->text().toStdString());
    window.hide();
    // Hidden: the dump is gone; shown again: a new one is gathered.
    EXPECT_EQ('\0', window.dumpPath()[0]);
    window.show();
    ASSERT_TRUE(complete(window));
    zvtest::TempDir folder;
    const std::string target = folder.file("failure.log");
    DiagnosticsWindow::askSavePath = [&](QWidget*, const QString&) {
        return QString::fromStdString(target);
    };
    window.saveButton()->click();
    const std::string saved = zvtest::readFile(target);
    EXPECT_NE(std::string::npos, saved.find("=== User reason =================================\n"
                                            "From media session failure\n"));
}

// Saving says where the file went, or that it could not go there.
TEST_F(DiagnosticsWindowTest, SavingSaysWhereTheFileWentOrThatItCouldNot)
{
    ASSERT_TRUE(signIn());
    QTranslator english;
    ASSERT_TRUE(english.load(
        QString::fromStdString(uitest::binaryDir() + "/clients/pc/pc_client_language_en_US.qm")));
    QCoreApplication::installTranslator(&english);
    zvtest::TempDir folder;
    const std::pair<std::string, const char*> cases[] = {
        {folder.file("saved.log"), "The diagnostic file was saved as "},
        {folder.file("missing/saved.log"), "The diagnostic file could not be saved as "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        m_shown.clear();
        DiagnosticsWindow window(false, nullptr);
        window.show();
        ASSERT_TRUE(complete(window));
        DiagnosticsWindow::askSavePath = [&](QWidget*, const QString&) {
            return QString::fromStdString(c.first);
        };
        window.saveButton()->click();
        EXPECT_FALSE(window.isVisible());
        ASSERT_EQ(1u, m_shown.size());
        EXPECT_EQ("Save diagnostic file", m_shown[0].first);
        EXPECT_EQ(c.second + c.first, m_shown[0].second);
    }
    QCoreApplication::removeTranslator(&english);
}

TEST_F(DiagnosticsWindowTest, SilentServerGivesNoResponse)
{
    ASSERT_TRUE(signIn());
    s_server->wall.change(
        [](ZvTestServer::WallBehaviour& b) { b.m_diagnostics = ZvTestServer::Reply::silent(); });
    PcClient::Xmpp::getClient()->setIqTimeout(1500);
    DiagnosticsWindow window(false, nullptr);
    window.show();
    const bool done = complete(window);
    PcClient::Xmpp::getClient()->setIqTimeout(15000);
    ASSERT_TRUE(done);
    EXPECT_NE(std::string::npos,
              readDump(window).find(std::string(SERVER_HEADER) + "  No response!\n" + SERVER_END));
}

TEST_F(DiagnosticsWindowTest, ClosedBeforeTheAnswerArrives)
{
    ASSERT_TRUE(signIn());
    s_server->wall.change(
        [](ZvTestServer::WallBehaviour& b) { b.m_diagnostics = ZvTestServer::Reply::answer(600); });
    const size_t before = s_server->wall.diagnostics().size();
    std::string path;
    {
        DiagnosticsWindow window(false, nullptr);
        window.show();
        path = window.dumpPath();
        ASSERT_TRUE(
            uitest::runUntil([&] { return s_server->wall.diagnostics().size() == before + 1; }));
        window.close();
        EXPECT_NE(0, access(path.c_str(), F_OK));
    }
    // The answer comes to a handler whose dialog is gone: nothing is written, nothing breaks.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    uitest::runUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_NE(0, access(path.c_str(), F_OK));
}

TEST_F(DiagnosticsWindowTest, RequestThatCannotStartAndDumpThatCannotBeWritten)
{
    // Signed out: the request cannot start.
    {
        DiagnosticsWindow window(false, nullptr);
        window.show();
        EXPECT_EQ("lan_diagnostics_cant_send", window.windowTitle().toStdString());
        EXPECT_EQ("lan_diagnostics_cant_send_close", window.saveButton()->text().toStdString());
        EXPECT_TRUE(window.saveButton()->isEnabled());
        EXPECT_FALSE(window.reasonEditor()->isEnabled());
        EXPECT_EQ("", readDump(window));
    }
    // A link planted where the dump goes is not followed.
    char path[512];
    ASSERT_TRUE(ClientCore::Os::writePath(path, sizeof(path), "diagnostic_dump",
                                          ClientCore::Os::FILESYSTEM_PATH_TYPE_APPLICATION));
    zvtest::TempDir elsewhere;
    const std::string victim = elsewhere.file("victim");
    unlink(path);
    ASSERT_EQ(0, symlink(victim.c_str(), path));
    {
        DiagnosticsWindow window(false, nullptr);
        window.show();
        EXPECT_EQ("lan_diagnostics_cant_write", window.windowTitle().toStdString());
        EXPECT_EQ("lan_diagnostics_cant_write_close", window.saveButton()->text().toStdString());
        EXPECT_TRUE(window.saveButton()->isEnabled());
        window.saveButton()->click();
        EXPECT_FALSE(window.isVisible());
    }
    EXPECT_NE(0, access(victim.c_str(), F_OK));
    unlink(path);
}

// The quality bar's upload: the dump's sections reach the server in order, without the models'
// section, and the button tells whether the server took it: signed out the request never
// starts; an error answer or none is a failure.
TEST_F(DiagnosticsWindowTest, QualityBarUploadShowsWhetherTheServerTookIt)
{
    QualityMessagesLists lists(nullptr);
    QualityBar bar(true, &lists, nullptr);
    auto buttonText = [&] { return bar.sendButton()->text().toStdString(); };
    EXPECT_EQ("lan_notifications_send_diagnostics", buttonText());
    const size_t before = s_server->wall.diagnostics().size();
    bar.sendButton()->click();
    EXPECT_EQ("lan_diagnostics_send_failed", buttonText());
    EXPECT_EQ(before, s_server->wall.diagnostics().size());

    ASSERT_TRUE(signIn());
    struct Case
    {
        const char* name;
        ZvTestServer::Reply reply;
        const char* button;
    };
    const Case cases[] = {
        {"answered", ZvTestServer::Reply::answer(), "lan_notifications_sent_diagnostics"},
        {"refused", ZvTestServer::Reply::error(Xmpp::ERROR_CONDITION_FORBIDDEN),
         "lan_diagnostics_send_failed"},
        {"silent", ZvTestServer::Reply::silent(), "lan_diagnostics_send_failed"},
    };
    PcClient::Xmpp::getClient()->setIqTimeout(1500);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        s_server->wall.change(
            [&](ZvTestServer::WallBehaviour& b) { b.m_diagnostics = test.reply; });
        const size_t count = s_server->wall.diagnostics().size();
        bar.sendButton()->click();
        EXPECT_EQ("lan_notifications_sending_diagnostics", buttonText());
        EXPECT_TRUE(uitest::runUntil(
            [&] { return buttonText() != "lan_notifications_sending_diagnostics"; }));
        EXPECT_EQ(test.button, buttonText());
        const std::vector<std::string> received = s_server->wall.diagnostics();
        ASSERT_EQ(count + 1, received.size());
        const std::string& text = received.back();
        size_t at = 0;
        for (const char* section :
             {"PC Client version ", "=== User interface info =========================\n",
              "=== End user interface info =====================\n",
              "\n\n=== Media sessions info =========================\n",
              "=== End media session info ======================\n",
              "=== Media info ==================================\n",
              "=== End media info ==============================\n",
              "=== XMPP info ===================================\n",
              "=== End XMPP info ===============================\n",
              "=== Network interfaces ==========================\n",
              "=== End network interfaces ======================\n"}) {
            const size_t found = text.find(section, at);
            ASSERT_NE(std::string::npos, found) << section;
            at = found + 1;
        }
        EXPECT_EQ(0u, text.find("PC Client version "));
        EXPECT_EQ(std::string::npos, text.find("=== Model info"));
        EXPECT_EQ(std::string::npos, text.find(SECRET));
    }
    PcClient::Xmpp::getClient()->setIqTimeout(15000);
}

// The user menu's name is the signed-in user's, shown literally.
TEST_F(DiagnosticsWindowTest, UserMenuShowsTheSignedInNameLiterally)
{
    ASSERT_TRUE(signIn());
    UserInformation information(nullptr);
    ASSERT_TRUE(uitest::runUntil([&] { return !information.nameLabel()->text().isEmpty(); }));
    EXPECT_EQ("Ann &lt;b>Bold&lt;/b>", information.nameLabel()->text().toStdString());
    EXPECT_EQ("diag@localhost", information.addressLabel()->text().toStdString());
}

} // namespace
