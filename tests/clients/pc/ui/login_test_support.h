// What the sign-in window's tests share: temporary settings and cache folders for the process, the
// test conferencing server (prosody with STARTTLS and a management server), the window's parts
// found by their names or order, the form's state in one line, and a stand-in for the main
// window's answer to certificate failures.
#pragma once

#include "tests/support/test_support.h"
#include "tools/test_server/test_conferencing_server.h"

#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace logintest {

// Once per process: settings and caches in temporary folders (XDG_CONFIG_HOME, XDG_CACHE_HOME),
// the desktop's models with the default brand's server field, and the application's names. The
// folders stay until the process ends.
void initProcess();
const std::string& configDir();
const std::string& cacheDir();

// The test conferencing server with the accounts user and other (password "pw"), a management
// server at mgmt.localhost and STARTTLS; error() says why it did not start.
struct Server
{
    Server();
    ZvTestServer::TestConferencingServer server;
    std::string error;
};

// Parts of a login window (or of its sign-in form).
QLineEdit* jidField(QWidget* window);
QLineEdit* passwordField(QWidget* window);
QLineEdit* serverField(QWidget* window);
QLabel* failureLabel(QWidget* window);
QPushButton* connectButton(QWidget* window);
// The connect button's text and whether it is enabled, e.g. "lan_button_cancel enabled".
std::string connectState(QWidget* window);
// True when the form takes input again (fields and button enabled, sign-in text).
bool formReady(QWidget* window);

// Answers certificate failures as the main window does: accepted before, go on; otherwise the
// question runs (each answer counted), 2 keeps the certificate, 1 goes on, 0 drops it.
// whileOpen runs once the dialog shows, to answer it.
class CertificateAnswers
{
public:
    explicit CertificateAnswers(std::function<void(QWidget* dialog)> whileOpen);
    ~CertificateAnswers();
    std::vector<int> results;
    std::vector<std::string> reasons;

private:
    QMetaObject::Connection m_connection;
    std::function<void(QWidget*)> m_whileOpen;
};

// Runs this test program again, filtered to the suite, as a child on a private X server (Xvfb)
// while xdotool holds Shift, with ZV_LOGIN_SHIFT_CHILD set and the xcb platform. The child has
// no session bus. True when the child passed; log holds its output, why the reason to skip.
bool runWithShiftHeld(const std::string& filter, std::string* log, std::string* why);

} // namespace logintest
