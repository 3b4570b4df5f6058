// test-labels: network
// Signing in with "remember me" on while the session bus has no Secret Service provider: the
// sign-in works, one line says that nothing is remembered, the box is no longer ticked, and no
// file in the settings and cache folders holds the password. (A process of its own: its session bus
// differs from the other sign-in tests'.)
#include "clients/pc/ui/sign_in/login_window.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "login_test_support.h"
#include "tests/support/secret_service.h"
#include "ui_test_support.h"

#include <QCheckBox>
#include <QPointer>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

using namespace logintest;

namespace {

const char kDistinctive[] = "Zq7-distinctive-secret-9";

// Every regular file below the folder whose bytes contain the text.
void filesHolding(const std::string& folder, const std::string& text,
                  std::vector<std::string>* found)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            filesHolding(path, text, found);
        else if (S_ISREG(info.st_mode) && zvtest::readFile(path).find(text) != std::string::npos)
            found->push_back(path);
    }
    closedir(dir);
}

} // namespace

TEST(LoginWithoutSecretService, SignsInAndKeepsThePasswordNowhere)
{
    zvtest::SecretServiceBus bus;
    ASSERT_TRUE(bus.start(false)) << bus.why();
    initProcess();
    Server server;
    if (!server.error.empty())
        GTEST_SKIP() << server.error;
    const std::string ca = server.server.prosody().caFile();
    const std::string config = ca.substr(0, ca.rfind('/')) + "/prosody.cfg.lua";
    ASSERT_EQ(0, system(("prosodyctl --config " + config + " register keeper localhost " +
                         kDistinctive + " >/dev/null 2>&1")
                            .c_str()));

    testing::internal::CaptureStdout();
    QPointer<PcClient::Ui::LoginWidget> window(new PcClient::Ui::LoginWidget(false, nullptr));
    jidField(window)->setText("keeper@localhost");
    passwordField(window)->setText(kDistinctive);
    serverField(window)->setText(
        QString::fromStdString("127.0.0.1:" + std::to_string(server.server.port())));
    window->findChild<QCheckBox*>("rememberPassword")->setChecked(true);
    CertificateAnswers answers([](QWidget* dialog) {
        dialog->findChild<QPushButton*>("advancedLabel")->click();
        dialog->findChild<QPushButton*>("connectBadCertificate")->click();
    });
    connectButton(window)->click();
    const bool closed = uitest::runUntil([&] { return window.isNull(); });
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(closed) << output;
    EXPECT_NE(std::string::npos,
              output.find("No Secret Service on the session bus: the password is not remembered"))
        << output;
    EXPECT_EQ(std::string::npos, output.find(kDistinctive));
    QSettings().sync();
    std::vector<std::string> holding;
    filesHolding(configDir(), kDistinctive, &holding);
    filesHolding(cacheDir(), kDistinctive, &holding);
    EXPECT_TRUE(holding.empty()) << holding.front();
    EXPECT_FALSE(QSettings().contains("xmpp/password"));
    // Nothing kept the password, so nothing signs in by itself: the choice is undone.
    EXPECT_FALSE(QSettings().value("xmpp/rememberPassword").toBool());

    // The next window has no password to offer, and its box is not ticked.
    PcClient::Xmpp::disconnect();
    window = new PcClient::Ui::LoginWidget(false, nullptr);
    EXPECT_EQ("", passwordField(window)->text().toStdString());
    EXPECT_FALSE(window->findChild<QCheckBox*>("rememberPassword")->isChecked());
    delete window;
    uitest::runUntil([] { return !PcClient::Xmpp::isConnecting(); });
}
