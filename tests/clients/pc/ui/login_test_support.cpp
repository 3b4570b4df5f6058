#include "login_test_support.h"

#include "client_core/branding/branding_data.h"
#include "clients/pc/models/model_base.h"
#include "clients/pc/ui/sign_in/login_warning.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/text_utils/zv_string.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

// Xlib last (its macros break Qt's and gtest's headers).
#include "tests/support/xvfb_display.h"

namespace logintest {

namespace {

zvtest::TempDir* g_config = nullptr;
zvtest::TempDir* g_cache = nullptr;

QLineEdit* loginField(QWidget* window, int index)
{
    return window->findChildren<QLineEdit*>().value(index);
}

} // namespace

void initProcess()
{
    if (g_config)
        return;
    g_config = new zvtest::TempDir();
    g_cache = new zvtest::TempDir();
    setenv("XDG_CONFIG_HOME", g_config->path().c_str(), 1);
    setenv("XDG_CACHE_HOME", g_cache->path().c_str(), 1);
    uitest::initDesktop();
    // The default brand shows the server field.
    ClientCore::Branding::BrandingData options;
    PcClient::Models::ModelBase::getBrandingOptions(&options);
    options.showConnectionAddress = true;
    PcClient::Models::ModelBase::setBrandingOptions(options);
    QCoreApplication::setOrganizationName("orvik-login-test");
    QCoreApplication::setApplicationName("orvik-login-test");
}

const std::string& configDir()
{
    return g_config->path();
}

const std::string& cacheDir()
{
    return g_cache->path();
}

Server::Server()
{
    ZvTestServer::ServerBehaviour management = ZvTestServer::ServerBehaviour::management();
    management.m_preHello = ZvTestServer::Reply::answer();
    zv_string_copy(management.m_helloResponse.m_displayName, 100, "Ann Example");
    server.addServer("mgmt.localhost", management);
    server.setTls(true);
    if (!server.start({"user", "other"}))
        error = server.error();
}

QLineEdit* jidField(QWidget* window)
{
    return loginField(window, 0);
}

QLineEdit* passwordField(QWidget* window)
{
    return loginField(window, 1);
}

QLineEdit* serverField(QWidget* window)
{
    return loginField(window, 2);
}

QLabel* failureLabel(QWidget* window)
{
    return window->findChild<QLabel*>("failureLabel");
}

QPushButton* connectButton(QWidget* window)
{
    QLabel* text = window->findChild<QLabel*>("signIn");
    return text ? qobject_cast<QPushButton*>(text->parentWidget()) : nullptr;
}

std::string connectState(QWidget* window)
{
    QPushButton* button = connectButton(window);
    return button->findChild<QLabel*>("signIn")->text().toStdString() +
           (button->isEnabled() ? " enabled" : " disabled");
}

bool formReady(QWidget* window)
{
    return jidField(window)->isEnabled() && passwordField(window)->isEnabled() &&
           connectState(window) == "lan_login_sign_in enabled";
}

CertificateAnswers::CertificateAnswers(std::function<void(QWidget*)> whileOpen)
    : m_whileOpen(std::move(whileOpen))
{
    m_connection = QObject::connect(
        PcClient::Ui::eventCannon, &PcClient::Ui::UiEventCannon::xmppCertificateFailure,
        [this](Ssl::hostnameValidationResult result, Ssl::certificateStatus status) {
            if (PcClient::Xmpp::checkCertificate()) {
                PcClient::Xmpp::acceptBadCertificate(true);
                return;
            }
            PcClient::Ui::BadCertificateDialog dialog(result, status, nullptr);
            reasons.push_back(
                dialog.findChildren<QLabel*>("bodyTextLabel").value(1)->text().toStdString());
            QTimer::singleShot(0, &dialog, [this, &dialog] { m_whileOpen(&dialog); });
            const int answer = dialog.exec();
            results.push_back(answer);
            if (answer == 2)
                PcClient::Xmpp::saveBadCertificate();
            if (answer != 0)
                PcClient::Xmpp::acceptBadCertificate(true);
            else if (PcClient::Xmpp::isConnecting())
                PcClient::Xmpp::acceptBadCertificate(false);
        });
}

CertificateAnswers::~CertificateAnswers()
{
    QObject::disconnect(m_connection);
}

bool runWithShiftHeld(const std::string& filter, std::string* log, std::string* why)
{
    if (!zvtest::haveProgram("xdotool")) {
        *why = "needs xdotool";
        return false;
    }
    zvtest::XvfbDisplay display;
    if (!display.start()) {
        *why = display.why();
        return false;
    }
    char self[1024];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0 || system("xdotool keydown shift") != 0) {
        *why = "cannot hold Shift";
        return false;
    }
    self[length] = '\0';
    zvtest::TempDir dir;
    const std::string logPath = dir.file("child.log");
    const std::string command = "env ZV_LOGIN_SHIFT_CHILD=1 ZV_TEST_QT_PLATFORM=xcb"
                                " DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                                dir.file("no-bus") + " ASAN_OPTIONS=detect_leaks=0 " + self +
                                " --gtest_filter=" + filter + " > " + logPath + " 2>&1";
    const int status = system(command.c_str());
    (void)system("xdotool keyup shift");
    *log = zvtest::readFile(logPath);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           log->find("[  PASSED  ] 1 test") != std::string::npos;
}

} // namespace logintest
