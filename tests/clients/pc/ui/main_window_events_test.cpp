// The main window's outside events offscreen, without a connection: the relaunch table (update
// offers, printed arguments with guest passwords masked, "now" ending the process with 123),
// the reconnection waits read from the connection-lost object, and an interface change trying
// at once unless an attempt runs.
#include "clients/pc/models/contact_bridges.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/sign_in/connection_lost.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using PcClient::Ui::ConnectionLostObject;
using PcClient::Ui::MainWindow;

const char* const kUpdateDialog = "PcClient::Ui::OrvikDialogBox";

class MainWindowEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::initDesktop();
        QSettings().clear();
        m_window = uitest::newMainWindow();
    }
    void TearDown() override
    {
        delete m_window;
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->deleteLater();
        uitest::runUntil([] { return false; }, std::chrono::milliseconds(1));
    }
    // Sends a relaunch with these arguments (after the program name); the printed lines.
    std::string relaunch(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "orvik-client");
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(&argument[0]);
        PcClient::Ui::EventProcessRestarted event(int(argv.size()), argv.data());
        testing::internal::CaptureStdout();
        QApplication::sendEvent(m_window, &event);
        return testing::internal::GetCapturedStdout();
    }
    MainWindow* m_window = nullptr;
};

TEST_F(MainWindowEvents, RelaunchOffersAnUpdateOnlyWithVersionAndSize)
{
    const struct
    {
        std::vector<std::string> arguments;
        int offers;
    } cases[] = {
        {{"--updateavailable=null", "--updatesize=1"}, 0},
        {{"--updateavailable=NULL7", "--updatesize=1"}, 0},
        {{"--updateavailable=2.1"}, 0},
        {{"--updateavailable=2.1", "--updatesize=0"}, 0},
        {{"--updateavailable=2.1", "--updatesize=1"}, 1},
        {{"--updatesize=5", "--updateavailable=2.2"}, 1},
    };
    for (const auto& c : cases) {
        uitest::DialogAnswerer later(kUpdateDialog, 0);
        relaunch(c.arguments);
        EXPECT_EQ(later.answered(), c.offers) << c.arguments[0];
    }
}

TEST_F(MainWindowEvents, RelaunchPrintsArgumentsWithoutGuestPasswords)
{
    const std::string out =
        relaunch({"--updatesize=x1", "?guestJid=g%40other.org&guestPw=hunter2&url=room"});
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
    EXPECT_NE(out.find("Process relaunched; arguments:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  --updatesize=x1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Bad update size\n"), std::string::npos) << out;
    EXPECT_NE(out.find("restarted event uri ?guestJid=g%40other.org&guestPw=***&url=room\n"),
              std::string::npos)
        << out;
    for (const char* bad : {"--updatesize=", "--updatesize=-1", "--updatesize=4294967296"})
        EXPECT_NE(relaunch({bad}).find("Bad update size\n"), std::string::npos) << bad;
    EXPECT_EQ(relaunch({"--updatesize=4294967295"}).find("Bad update size"), std::string::npos);
}

TEST_F(MainWindowEvents, AcceptingTheUpdateEndsTheProcessWith123)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            uitest::DialogAnswerer now(kUpdateDialog, 1);
            relaunch({"--updateavailable=2.1", "--updatesize=1"});
            exit(0);
        },
        testing::ExitedWithCode(123), "");
}

bool g_connecting = false;
bool connectingForTest()
{
    return g_connecting;
}

TEST(ConnectionLost, WaitsDoubleUpTo128Seconds)
{
    uitest::initDesktop();
    g_connecting = true; // attempts never start here
    ConnectionLostObject object(nullptr);
    object.setConnectingCheck(connectingForTest);
    EXPECT_EQ(object.currentInterval(), 500);
    std::vector<int> waits;
    for (int i = 0; i < 11; ++i) {
        Q_EMIT PcClient::Ui::eventCannon->xmppDisconnected(::Xmpp::DISCONNECT_REASON(1));
        waits.push_back(object.currentInterval());
    }
    const std::vector<int> expected = {500,   1000,  2000,   4000,   8000,  16000,
                                       32000, 64000, 128000, 128000, 128000};
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(object.failureCount(), 8);
    // An interface change while an attempt runs changes nothing.
    object.interfacesChanged();
    EXPECT_EQ(object.currentInterval(), 128000);
}

} // namespace

namespace {

namespace Models = PcClient::Models;

// A click on a notice whose contact is gone only shows the home screen.
TEST_F(MainWindowEvents, NoticeClickAfterItsContactWentShowsHome)
{
    int token = 0;
    PcClient::Models::Contact* contact =
        PcClient::Models::createContact({&token, __FILE__, __LINE__});
    ASSERT_NE(contact, nullptr);
    QPointer<QObject> watch(contact);
    ASSERT_TRUE(QMetaObject::invokeMethod(m_window, "contactMessage", Qt::DirectConnection,
                                          Q_ARG(Models::Contact*, contact),
                                          Q_ARG(time_t, time_t(1000)), Q_ARG(QString, "hi")));
    contact->release(&token, __FILE__, __LINE__);
    ASSERT_TRUE(uitest::runUntil([&] { return watch.isNull(); }));
    ASSERT_TRUE(
        QMetaObject::invokeMethod(m_window, "systemTrayMessageClicked", Qt::DirectConnection));
    EXPECT_EQ(m_window->currentScreen(), MainWindow::SCREEN_STATE_HOME);
}

} // namespace
