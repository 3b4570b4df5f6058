// test-labels: network
// The login window alone against prosody and the test conferencing server, with the desktop's
// real models, and the Secret Service on a private session bus (gnome-keyring): signing in with
// the spinner until the window closes and deletes itself, the remembered password seen from
// outside with secret-tool, each failure's text, Cancel, the remembered account's automatic
// sign-in, a legacy plain-text password moved out of the settings, a hidden server field, the
// certificate question for a server whose certificate names another host, and a sign-out
// with recent calls on the home screen that leaves a window ready to sign in again.
#include "client_core/branding/branding_data.h"
#include "clients/pc/models/model_base.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/sign_in/login_window.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/zv_ssl/ssl.h"
#include "login_test_support.h"
#include "tests/support/secret_service.h"
#include "tools/test_server/conference_request_handlers.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

using namespace logintest;
using PcClient::Ui::LoginWidget;

namespace {

class LoginSignIn : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        initProcess();
        s_bus = new zvtest::SecretServiceBus();
        if (!s_bus->start(true)) {
            s_error = s_bus->why();
            return;
        }
        s_server = new Server();
        s_error = s_server->error;
        // The test CA is trusted: only a certificate for another name raises the question.
        if (s_error.empty())
            X509_STORE_load_file(Ssl::getTrustStore(), s_server->server.prosody().caFile().c_str());
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        delete s_bus;
        s_bus = nullptr;
    }
    void SetUp() override
    {
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
        QSettings().clear();
        ASSERT_TRUE(uitest::runUntil([] {
            return !PcClient::Xmpp::isConnecting() && PcClient::Models::allModelsDestroyed();
        }));
    }
    void TearDown() override
    {
        delete m_window;
        PcClient::Xmpp::disconnect();
        uitest::runUntil([] {
            return !PcClient::Xmpp::isConnecting() && PcClient::Models::allModelsDestroyed();
        });
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(s_server->server.port()); }
    LoginWidget* open(bool autoConnect)
    {
        m_window = new LoginWidget(autoConnect, nullptr);
        return m_window;
    }
    void fill(const std::string& jid, const std::string& password, const std::string& server)
    {
        jidField(m_window)->setText(QString::fromStdString(jid));
        passwordField(m_window)->setText(QString::fromStdString(password));
        serverField(m_window)->setText(QString::fromStdString(server));
    }
    bool waitReady()
    {
        return uitest::runUntil([this] { return m_window && formReady(m_window); });
    }
    std::string remembered(const std::string& account)
    {
        std::string secret;
        return s_bus->lookup("orvik", account, &secret) ? secret : "(none)";
    }

    static zvtest::SecretServiceBus* s_bus;
    static Server* s_server;
    static std::string s_error;
    static xmpptest::ProsodyServer* s_other;
    QPointer<LoginWidget> m_window;
};

zvtest::SecretServiceBus* LoginSignIn::s_bus = nullptr;
Server* LoginSignIn::s_server = nullptr;
std::string LoginSignIn::s_error;
xmpptest::ProsodyServer* LoginSignIn::s_other = nullptr;

} // namespace

TEST_F(LoginSignIn, SignsInWithSpinnerRemembersAndCloses)
{
    open(false);
    EXPECT_TRUE(m_window->isVisible());
    fill("user@localhost", "pw", address());
    m_window->findChild<QCheckBox*>("rememberPassword")->setChecked(true);
    connectButton(m_window)->click();
    EXPECT_EQ("lan_button_cancel enabled", connectState(m_window));
    EXPECT_FALSE(jidField(m_window)->isEnabled());
    EXPECT_TRUE(PcClient::Xmpp::isConnecting());
    ASSERT_NE(nullptr, QApplication::overrideCursor());
    EXPECT_EQ(Qt::WaitCursor, QApplication::overrideCursor()->shape());
    // Found the management server: the window closes and deletes itself.
    ASSERT_TRUE(uitest::runUntil([this] { return m_window.isNull(); }));
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
    QSettings settings;
    EXPECT_EQ("user@localhost", settings.value("xmpp/jid").toString().toStdString());
    EXPECT_EQ(address(), settings.value("xmpp/serverAddress").toString().toStdString());
    EXPECT_TRUE(settings.value("xmpp/rememberPassword").toBool());
    EXPECT_FALSE(settings.contains("xmpp/password"));
    EXPECT_FALSE(settings.contains("xmpp/passwordCrypt"));
    EXPECT_EQ("pw", remembered("user@localhost"));

    // Remembering switched off forgets the password too.
    PcClient::Xmpp::disconnect();
    ASSERT_TRUE(uitest::runUntil([] { return PcClient::Models::allModelsDestroyed(); }));
    open(false);
    EXPECT_EQ("pw", passwordField(m_window)->text().toStdString());
    m_window->findChild<QCheckBox*>("rememberPassword")->setChecked(false);
    EXPECT_EQ("(none)", remembered("user@localhost"));
    EXPECT_FALSE(QSettings().value("xmpp/rememberPassword").toBool());
    delete m_window;
    open(false);
    EXPECT_EQ("", passwordField(m_window)->text().toStdString());
}

TEST_F(LoginSignIn, SignsInAgainAfterASignOutWithRecentCalls)
{
    // The home screen's rows hold the user's recent calls (of nobody the user knows: no
    // contact is made for them).
    using ZvTestServer::ConferenceService;
    for (const char* name : {"Planning", "Review"}) {
        ZvGuid configured;
        zv_guid_generate(&configured);
        ASSERT_TRUE(s_server->server.publishToUser(
            "user", ConferenceService::recentCallsNode(), name,
            ConferenceService::recentCallXml(
                ConferenceService::recentCall(name, configured, configured, {})),
            10));
    }
    open(false);
    fill("user@localhost", "pw", address());
    connectButton(m_window)->click();
    ASSERT_TRUE(uitest::runUntil([this] { return m_window.isNull(); }));
    ASSERT_TRUE(uitest::runUntil([] {
        const ClientCore::Models::ActivityList* rows = PcClient::Models::getActivityList();
        return rows && rows->enumerateRecentItems(nullptr) == 2;
    }));

    // Signed out: the next window waits for the last model, then takes the password again.
    PcClient::Xmpp::disconnect();
    open(false);
    ASSERT_TRUE(waitReady()) << connectState(m_window);
    passwordField(m_window)->clear();
    passwordField(m_window)->setFocus();
    QTest::keyClicks(passwordField(m_window), "pw");
    EXPECT_EQ("pw", passwordField(m_window)->text().toStdString());
    connectButton(m_window)->click();
    ASSERT_TRUE(uitest::runUntil([this] { return m_window.isNull(); }));
}

TEST_F(LoginSignIn, FailuresReachTheLabel)
{
    open(false);
    // Wrong password: the password field takes the focus with its text selected.
    fill("user@localhost", "wrong", address());
    connectButton(m_window)->click();
    ASSERT_TRUE(waitReady());
    EXPECT_EQ("lan_login_failed_authentication", failureLabel(m_window)->text().toStdString());
    EXPECT_EQ(passwordField(m_window), m_window->focusWidget());
    EXPECT_EQ("wrong", passwordField(m_window)->selectedText().toStdString());

    // Nothing listening on the port.
    fill("user@localhost", "pw", "127.0.0.1:" + std::to_string(zvtest::freeTcpPort()));
    connectButton(m_window)->click();
    ASSERT_TRUE(waitReady());
    EXPECT_EQ("lan_login_failed_unable_to_connect", failureLabel(m_window)->text().toStdString());

    // The management server's hello refused: the text outlives the disconnection that follows,
    // until a field is edited.
    struct Hello
    {
        std::function<void(ZvTestServer::ServerBehaviour&)> script;
        const char* text;
    } const hellos[] = {
        {[](ZvTestServer::ServerBehaviour& b) {
             b.m_hello = ZvTestServer::Reply::error(Xmpp::ERROR_CONDITION_NOT_ACCEPTABLE);
         },
         "lan_login_failed_client_too_old"},
        {[](ZvTestServer::ServerBehaviour& b) {
             b.m_hello = ZvTestServer::Reply::error(Xmpp::ERROR_CONDITION_SERVICE_UNAVAILABLE);
         },
         "lan_login_failed_system_maintenance"},
        {[](ZvTestServer::ServerBehaviour& b) { b.m_preHelloResponse.m_choiceNever = true; },
         "lan_login_failed_cluster_failure"},
    };
    for (const Hello& hello : hellos) {
        s_server->server.update("mgmt.localhost", hello.script);
        fill("user@localhost", "pw", address());
        connectButton(m_window)->click();
        ASSERT_TRUE(waitReady()) << hello.text;
        EXPECT_EQ(hello.text, failureLabel(m_window)->text().toStdString());
        EXPECT_TRUE(m_window->isVisible());
        Q_EMIT jidField(m_window)->textEdited("user@localhost");
        EXPECT_EQ("", failureLabel(m_window)->text().toStdString());
        s_server->server.update("mgmt.localhost", [](ZvTestServer::ServerBehaviour& b) {
            b.m_hello = ZvTestServer::Reply::answer();
            b.m_preHelloResponse.m_choiceNever = false;
        });
    }

    // Cancel while signing in: the button waits for the disconnection, then the form is ready.
    fill("user@localhost", "pw", address());
    connectButton(m_window)->click();
    connectButton(m_window)->click();
    EXPECT_EQ("lan_login_wait_for_disconnect disabled", connectState(m_window));
    ASSERT_TRUE(waitReady());
    EXPECT_EQ("", failureLabel(m_window)->text().toStdString());
    EXPECT_FALSE(PcClient::Xmpp::isConnecting());
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
    EXPECT_FALSE(m_window.isNull());
}

// The refusal can be told while the last session's models still end (a loaded machine): the
// fields are enabled only once they ended, and only then can the password field take the focus.
// The form is told both, in that order, while a session's models live.
TEST_F(LoginSignIn, RefusedPasswordTakesTheFocusOnceTheLastModelsEnded)
{
    open(false);
    fill("user@localhost", "pw", address());
    connectButton(m_window)->click();
    ASSERT_TRUE(uitest::runUntil([this] { return m_window.isNull(); }));
    ASSERT_FALSE(PcClient::Models::allModelsDestroyed());

    open(false);
    auto* form = m_window->findChild<PcClient::Ui::SignInWidget*>();
    ASSERT_NE(nullptr, form);
    passwordField(m_window)->setText("wrong");
    form->connectionFailed(Xmpp::DISCONNECT_REASON_AUTHENTICATION_FAILED);
    EXPECT_EQ("lan_login_failed_authentication", failureLabel(m_window)->text().toStdString());
    EXPECT_FALSE(passwordField(m_window)->isEnabled());

    form->allModelsDestroyed();
    EXPECT_TRUE(formReady(m_window));
    EXPECT_EQ(passwordField(m_window), m_window->focusWidget());
    EXPECT_EQ("wrong", passwordField(m_window)->selectedText().toStdString());
    EXPECT_EQ("lan_login_failed_authentication", failureLabel(m_window)->text().toStdString());
}

TEST_F(LoginSignIn, RememberedAccountSignsInByItself)
{
    QSettings settings;
    settings.setValue("xmpp/jid", "user@localhost");
    settings.setValue("xmpp/serverAddress", QString::fromStdString(address()));
    settings.setValue("xmpp/rememberPassword", true);
    ASSERT_TRUE(s_bus->store("orvik", "user@localhost", "pw"));
    const auto start = std::chrono::steady_clock::now();
    open(true);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ("pw", passwordField(m_window)->text().toStdString());
    EXPECT_FALSE(PcClient::Xmpp::isConnecting());
    // The window stays hidden while the sign-in runs: it may show only once 3 s have passed
    // (a loaded machine can take that long to sign in), never earlier.
    std::optional<std::chrono::steady_clock::duration> shownAfter;
    auto noteShown = [&] {
        if (!shownAfter && m_window && m_window->isVisible())
            shownAfter = std::chrono::steady_clock::now() - start;
    };
    ASSERT_TRUE(uitest::runUntil([&] {
        noteShown();
        return PcClient::Xmpp::isConnecting();
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
    ASSERT_TRUE(uitest::runUntil([&] {
        noteShown();
        return m_window.isNull();
    }));
    if (shownAfter) {
        EXPECT_GE(*shownAfter, std::chrono::milliseconds(3000));
    }
}

TEST_F(LoginSignIn, LegacyPasswordMovesIntoTheSecretService)
{
    QSettings settings;
    settings.setValue("xmpp/jid", "other@localhost");
    settings.setValue("xmpp/rememberPassword", true);
    settings.setValue("xmpp/password", "pw");
    settings.sync();
    open(false);
    EXPECT_EQ("pw", passwordField(m_window)->text().toStdString());
    EXPECT_EQ("pw", remembered("other@localhost"));
    QSettings().sync();
    EXPECT_EQ(std::string::npos,
              zvtest::readFile(configDir() + "/orvik-login-test/orvik-login-test.conf")
                  .find("password="));
    delete m_window;
    // Once only: the setting is gone; the Secret Service holds it now.
    ASSERT_TRUE(s_bus->store("orvik", "other@localhost", "from the store"));
    open(false);
    EXPECT_EQ("from the store", passwordField(m_window)->text().toStdString());
    delete m_window;

    // With remembering off a legacy password is removed unread.
    settings.setValue("xmpp/rememberPassword", false);
    settings.setValue("xmpp/password", "old");
    open(false);
    EXPECT_EQ("", passwordField(m_window)->text().toStdString());
    EXPECT_FALSE(QSettings().contains("xmpp/password"));
}

TEST_F(LoginSignIn, HiddenServerFieldIsNeitherWrittenNorUsed)
{
    ClientCore::Branding::BrandingData saved, hidden;
    PcClient::Models::ModelBase::getBrandingOptions(&saved);
    hidden = saved;
    hidden.showConnectionAddress = false;
    PcClient::Models::ModelBase::setBrandingOptions(hidden);
    QSettings().setValue("xmpp/serverAddress", "nowhere.invalid:1");
    open(false);
    EXPECT_EQ("nowhere.invalid:1", serverField(m_window)->text().toStdString());
    // The hidden field would lead to the server; unused, the client looks the domain up instead
    // and finds nothing.
    fill("user@localhost", "pw", address());
    connectButton(m_window)->click();
    const bool ready = waitReady();
    PcClient::Models::ModelBase::setBrandingOptions(saved);
    ASSERT_TRUE(ready);
    EXPECT_EQ("lan_login_failed_no_network", failureLabel(m_window)->text().toStdString());
    EXPECT_EQ("nowhere.invalid:1",
              QSettings().value("xmpp/serverAddress").toString().toStdString());
    EXPECT_EQ("user@localhost", QSettings().value("xmpp/jid").toString().toStdString());
}

TEST_F(LoginSignIn, CertificateForAnotherNameAsksOnceOrForGood)
{
    int step = 0;
    CertificateAnswers answers([&step](QWidget* dialog) {
        QPushButton* advanced = dialog->findChild<QPushButton*>("advancedLabel");
        advanced->click();
        if (step == 0) {
            dialog->findChild<QPushButton*>("connectBadCertificate")->click();
        } else if (step == 1) {
            dialog->findChild<QCheckBox*>("dialogCheckbox")->setChecked(true);
            dialog->findChild<QPushButton*>("connectBadCertificate")->click();
        } else {
            // The end of the connection answers; the guard only keeps a failure from hanging.
            QDialog* question = static_cast<QDialog*>(dialog);
            QTimer::singleShot(8000, question, [question] { question->done(7); });
            s_other->kill();
        }
    });
    open(false);
    for (step = 0; step < 3; ++step) {
        fill("user@other.zvtest", "pw", address());
        connectButton(m_window)->click();
        ASSERT_TRUE(uitest::runUntil([] { return PcClient::Xmpp::isConnected(); })) << step;
        // Signed in; that domain has no management server of ours: cancel unless the form
        // already gave up.
        ASSERT_FALSE(m_window.isNull());
        if (connectState(m_window) == "lan_button_cancel enabled")
            connectButton(m_window)->click();
        ASSERT_TRUE(waitReady()) << step;
    }
    EXPECT_EQ((std::vector<int>{1, 2}), answers.results);
    EXPECT_EQ((std::vector<std::string>{"lan_login_bad_certificate_not_found",
                                        "lan_login_bad_certificate_not_found"}),
              answers.reasons);

    // A server of another test CA: the question comes again and the server stops while it is
    // open.
    xmpptest::ProsodyServer other;
    xmpptest::ProsodyServer::Options tls;
    tls.tls = true;
    ASSERT_TRUE(other.start({"user"}, tls)) << other.error();
    s_other = &other;
    fill("user@localhost", "pw", "127.0.0.1:" + std::to_string(other.port()));
    connectButton(m_window)->click();
    ASSERT_TRUE(waitReady());
    EXPECT_EQ((std::vector<int>{1, 2, 0}), answers.results);
}
