// test-labels: network
// Shift held while the login window is built keeps a remembered account from signing in by
// itself; the window still waits 3 s before it shows. The keyboard is real: an X server (Xvfb)
// with xdotool holding Shift, and the test program run again as a child on that display.
#include "clients/pc/ui/pc_client_ui_login_window.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "login_test_support.h"
#include "tests/support/test_support.h"
#include "ui_test_support.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSettings>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Xlib after gtest (its macros break gtest's headers).
#include "tests/support/xvfb_display.h"

namespace {

bool loginShiftChild()
{
    return getenv("ZV_LOGIN_SHIFT_CHILD") != nullptr;
}

// In the child: the remembered account (a legacy password, so no keyring is needed) and the
// window built with Shift held.
void loginShiftInChild()
{
    logintest::initProcess();
    ASSERT_TRUE(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
    QSettings settings;
    settings.setValue("xmpp/jid", "user@localhost");
    settings.setValue("xmpp/serverAddress", "127.0.0.1:1");
    settings.setValue("xmpp/rememberPassword", true);
    settings.setValue("xmpp/password", "pw");
    const auto start = std::chrono::steady_clock::now();
    QPointer<PcClient::Ui::LoginWidget> window(new PcClient::Ui::LoginWidget(true, nullptr));
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(
        uitest::runUntil([&] { return window->isVisible(); }, std::chrono::milliseconds(5000)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
    EXPECT_FALSE(PcClient::Xmpp::isConnecting());
    delete window;
}

} // namespace

TEST(LoginShift, HeldShiftStopsTheAutomaticSignIn)
{
    if (loginShiftChild()) {
        loginShiftInChild();
        return;
    }
    if (!zvtest::haveProgram("xdotool"))
        GTEST_SKIP() << "needs xdotool";
    zvtest::XvfbDisplay display;
    if (!display.start())
        GTEST_SKIP() << display.why();
    ASSERT_EQ(0, system("xdotool keydown shift"));
    char self[1024];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    zvtest::TempDir dir;
    const std::string log = dir.file("child.log");
    // The child has no session bus (and starts none): the legacy password fills the field.
    const std::string command = std::string("env ZV_LOGIN_SHIFT_CHILD=1 ZV_TEST_QT_PLATFORM=xcb") +
                                " DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.file("no-bus") +
                                " ASAN_OPTIONS=detect_leaks=0 " + self +
                                " --gtest_filter=LoginShift.* > " + log + " 2>&1";
    const int status = system(command.c_str());
    system("xdotool keyup shift");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << zvtest::readFile(log);
    EXPECT_NE(std::string::npos, zvtest::readFile(log).find("[  PASSED  ] 1 test"))
        << zvtest::readFile(log);
}
