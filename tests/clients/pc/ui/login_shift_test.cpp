// test-labels: network
// Shift held while the login window is built keeps a remembered account from signing in by
// itself; the window still waits 3 s before it shows. The keyboard is real: an X server (Xvfb)
// with xdotool holding Shift, and the test program run again as a child on that display.
#include "clients/pc/ui/sign_in/login_window.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "login_test_support.h"
#include "ui_test_support.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSettings>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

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
    std::string log, why;
    const bool passed = logintest::runWithShiftHeld("LoginShift.*", &log, &why);
    if (!why.empty())
        GTEST_SKIP() << why;
    EXPECT_TRUE(passed) << log;
}
