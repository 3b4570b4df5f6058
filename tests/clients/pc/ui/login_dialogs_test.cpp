// The sign-in window's pieces that need no server, offscreen: the server field's reading, the
// JIDs the form refuses before anything is stored or sent, a hidden server field, the
// certificate dialog's reasons and answers, and the brand's warning notice.
#include "client_core/branding/branding_data.h"
#include "clients/pc/models/model_base.h"
#include "clients/pc/ui/sign_in/login_warning.h"
#include "clients/pc/ui/sign_in/login_window.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "clients/pc/xmpp/ui_events.h"
#include "login_test_support.h"
#include "ui_test_support.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResource>
#include <QSettings>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace PcClient::Ui;

namespace {

class LoginPieces : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { logintest::initProcess(); }
    void SetUp() override { QSettings().clear(); }
};

// The three line edits of the form, in the order the form makes them.
struct FormFields
{
    QLineEdit* jid;
    QLineEdit* password;
    QLineEdit* server;
};
FormFields formFields(QWidget* form)
{
    const QList<QLineEdit*> edits = form->findChildren<QLineEdit*>();
    return {edits.value(0), edits.value(1), edits.value(2)};
}

QLabel* failureLabel(QWidget* form)
{
    return form->findChild<QLabel*>("failureLabel");
}

// The brand options for one test, restored afterwards.
class BrandOptions
{
public:
    BrandOptions() { PcClient::Models::ModelBase::getBrandingOptions(&m_saved); }
    ~BrandOptions() { PcClient::Models::ModelBase::setBrandingOptions(m_saved); }
    void set(bool showConnectionAddress, bool disallowSignIn = false, bool commonAccessCard = false)
    {
        ClientCore::Branding::BrandingData options = m_saved;
        options.showConnectionAddress = showConnectionAddress;
        options.disallowSignIn = disallowSignIn;
        options.commonAccessCard = commonAccessCard;
        PcClient::Models::ModelBase::setBrandingOptions(options);
    }

private:
    ClientCore::Branding::BrandingData m_saved;
};

} // namespace

TEST_F(LoginPieces, ServerFieldGivesHostAndPort)
{
    struct Case
    {
        const char* text;
        const char* host;
        unsigned port;
    } const cases[] = {
        {"host", "host", 5222},
        {"host:5223", "host", 5223},
        {"host:x", "host", 0},
        {"host:65536", "host", 0},
        {"host:", "host", 0},
        {"a:b:c", "a", 5222},
        {"", "", 5222},
        {":5222", "", 5222},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
    };
    for (const Case& c : cases) {
        const ServerFieldAddress address = parseServerField(QString::fromUtf8(c.text));
        EXPECT_EQ(c.host, address.m_host.toStdString()) << c.text;
        EXPECT_EQ(c.port, address.m_port) << c.text;
    }
}

TEST_F(LoginPieces, RefusedJidsAndEmptyPasswordsStoreAndSendNothing)
{
    BrandOptions brand;
    brand.set(true);
    struct Case
    {
        const char* jid;
        const char* password;
        const char* label;
    } const cases[] = {
        {"user@localhost/desk", "pw", "lan_login_enter_username_form"},
        {"localhost", "pw", "lan_login_enter_username_form"},
        {"", "pw", "lan_login_enter_username_form"},
        {"user@", "pw", "lan_login_enter_username_form"},
        {"user@localhost", "", "lan_login_enter_password"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<LoginWidget> window(new LoginWidget(false, nullptr));
        SignInWidget* form = window->findChild<SignInWidget*>();
        ASSERT_NE(nullptr, form);
        const FormFields fields = formFields(form);
        fields.jid->setText(c.jid);
        fields.password->setText(c.password);
        fields.server->setText("127.0.0.1:1");
        form->connectPressed();
        EXPECT_EQ(c.label, failureLabel(form)->text().toStdString()) << c.jid;
        EXPECT_FALSE(PcClient::Xmpp::isConnecting()) << c.jid;
        EXPECT_TRUE(fields.jid->isEnabled()) << c.jid;
        QSettings settings;
        EXPECT_FALSE(settings.contains("xmpp/jid")) << c.jid;
        EXPECT_FALSE(settings.contains("xmpp/serverAddress")) << c.jid;
        // Typing clears the message.
        fields.jid->setText("x");
        Q_EMIT fields.jid->textEdited("x");
        EXPECT_EQ("", failureLabel(form)->text().toStdString());
    }
}

TEST_F(LoginPieces, ServerFieldShownByBrandSizeAndDeleteOnClose)
{
    BrandOptions brand;
    brand.set(false);
    QSettings().setValue("xmpp/serverAddress", "remembered.example:5223");
    QSettings().setValue("xmpp/jid", "user@localhost");
    QPointer<LoginWidget> window(new LoginWidget(false, nullptr));
    SignInWidget* form = window->findChild<SignInWidget*>();
    const FormFields fields = formFields(form);
    EXPECT_EQ("remembered.example:5223", fields.server->text().toStdString());
    EXPECT_TRUE(fields.server->isHidden());
    EXPECT_EQ(360, window->height());
    EXPECT_EQ(320, window->width());
    EXPECT_TRUE(window->isVisible());
    delete window;

    brand.set(true);
    window = new LoginWidget(false, nullptr);
    EXPECT_FALSE(formFields(window->findChild<SignInWidget*>()).server->isHidden());
    EXPECT_EQ(400, window->height());
    // Closing deletes the window.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(LoginPieces, BrandsWithoutSignInOrWithACard)
{
    BrandOptions brand;
    // Signing in not allowed: the join-a-call page alone, untouched by failures.
    brand.set(true, true, false);
    QSettings().setValue("xmpp/jid", "user@localhost");
    {
        std::unique_ptr<LoginWidget> window(new LoginWidget(true, nullptr));
        EXPECT_EQ(nullptr, window->findChild<SignInWidget*>());
        EXPECT_EQ(nullptr, window->findChild<QPushButton*>("backButton"));
        EXPECT_TRUE(window->isVisible());
        window->connectionFailed(::Xmpp::DISCONNECT_REASON_AUTHENTICATION_FAILED);
        window->showNoManagementServer(ClientCore::ZvControl::HELLO_FAILURE_REASON_REFUSED);
        window->stopAutoConnect();
    }
    // A card identifies the user: the password field is hidden and holds a filler, nothing is
    // remembered, and the window shows at once (no automatic sign-in).
    brand.set(true, false, true);
    QSettings().setValue("xmpp/rememberPassword", true);
    std::unique_ptr<LoginWidget> window(new LoginWidget(true, nullptr));
    SignInWidget* form = window->findChild<SignInWidget*>();
    ASSERT_NE(nullptr, form);
    EXPECT_NE(nullptr, form->findChild<QPushButton*>("identity"));
    EXPECT_EQ(nullptr, form->findChild<QCheckBox*>("rememberPassword"));
    EXPECT_TRUE(formFields(form).password->isHidden());
    EXPECT_TRUE(form->hasPassword());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(LoginPieces, CertificateReasonsChainFirst)
{
    struct Case
    {
        int result;
        int status;
        const char* reason;
    } const cases[] = {
        {1, 0, "lan_login_bad_certificate_not_found"},
        {2, 0, "lan_login_bad_certificate_no_san_present"},
        {3, 0, "lan_login_bad_certificate_malformed_certificate"},
        {4, 0, "lan_login_bad_certificate_certificate_error"},
        {5, 0, ""},
        {0, 1, "lan_login_bad_certificate_no_store"},
        {1, 2, "lan_login_bad_certificate_store_error"},
        {0, 3, "lan_login_bad_certificate_no_cert"},
        {0, 4, "lan_login_bad_certificate_self_signed"},
        {0, 5, "lan_login_bad_certificate_unable_to_get_issuer_certificate"},
        {0, 6, "lan_login_bad_certificate_unable_to_decrypt_cert_signature"},
        {0, 7, "lan_login_bad_certificate_unable_to_decode_issuer_public_key"},
        {0, 8, "lan_login_bad_certificate_signature_failed"},
        {1, 9, "lan_login_bad_certificate_expired"}, // the chain wins over the name
        {0, 10, "lan_login_bad_certificate_not_yet_valid"},
        {0, 11, "lan_login_bad_certificate_not_before_error"},
        {0, 12, "lan_login_bad_certificate_not_after_error"},
        {0, 13, "lan_login_bad_certificate_invalid_chain"},
        {4, 14, "lan_login_bad_certificate_ca_not_found"},
        {0, 15, "lan_login_bad_certificate_invalid_purpose"},
        {0, 16, "lan_login_bad_certificate_invalid_ca"},
        {0, 17, "lan_login_bad_certificate_rejected"},
        {0, 18, "lan_login_bad_certificate_untrusted"},
        {0, 19, "lan_login_bad_certificate_chain_too_long"},
        {0, 20, "lan_login_bad_certificate_other_reason"},
        {0, 21, "lan_login_bad_certificate_too_weak"},
        {1, 22, ""},
    };
    for (const Case& c : cases) {
        BadCertificateDialog dialog(Ssl::hostnameValidationResult(c.result),
                                    Ssl::certificateStatus(c.status), nullptr);
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>("bodyTextLabel");
        ASSERT_EQ(3, labels.size());
        EXPECT_EQ("lan_login_invalid_connecting_certificate", labels[0]->text().toStdString());
        EXPECT_EQ(c.reason, labels[1]->text().toStdString()) << c.result << " " << c.status;
        // No connection: no certificate; the issuer is shown as plain text.
        EXPECT_EQ("Unknown", labels[2]->text().toStdString());
        EXPECT_EQ(Qt::PlainText, labels[2]->textFormat());
        EXPECT_EQ("lan_login_cert_failure", dialog.windowTitle().toStdString());
    }
}

TEST_F(LoginPieces, CertificateAnswers)
{
    struct Case
    {
        const char* title;
        bool tick;
        const char* press; // object name of the button pressed, "" for the disconnection
        int result;
    } const cases[] = {
        {"connect anyway", false, "connectBadCertificate", 1},
        {"connect anyway, don't warn again", true, "connectBadCertificate", 2},
        {"cancel", true, "greenButton", 0},
        {"connection ended", false, "", 0},
    };
    for (const Case& c : cases) {
        BadCertificateDialog dialog(Ssl::HOSTNAME_VALIDATION_NOT_FOUND, Ssl::CERTIFICATE_STATUS_OK,
                                    nullptr);
        dialog.setResult(-1);
        dialog.show();
        QLabel* name = dialog.findChildren<QLabel*>("bodyTextLabel")[2];
        QCheckBox* dontWarn = dialog.findChild<QCheckBox*>("dialogCheckbox");
        QPushButton* connect = dialog.findChild<QPushButton*>("connectBadCertificate");
        QPushButton* advanced = dialog.findChild<QPushButton*>("advancedLabel");
        ASSERT_TRUE(name && dontWarn && connect && advanced);
        EXPECT_TRUE(name->isHidden() && dontWarn->isHidden() && connect->isHidden());
        advanced->click();
        EXPECT_FALSE(name->isHidden() || dontWarn->isHidden() || connect->isHidden());
        advanced->click();
        EXPECT_TRUE(name->isHidden() && dontWarn->isHidden() && connect->isHidden());
        advanced->click();
        dontWarn->setChecked(c.tick);
        if (*c.press)
            dialog.findChild<QPushButton*>(c.press)->click();
        else
            Q_EMIT eventCannon->xmppDisconnected(::Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        EXPECT_EQ(c.result, dialog.result()) << c.title;
        EXPECT_FALSE(dialog.isVisible()) << c.title;
    }
}

TEST_F(LoginPieces, LoginWarningNeedsTheBrandsText)
{
    const QString notice =
        QString::fromStdString(uitest::binaryDir() + "/tests/" + "login_warning_brand.rcc");
    ASSERT_TRUE(QResource::registerResource(notice));
    {
        LoginWarning warning(nullptr);
        QTextEdit* text = warning.findChild<QTextEdit*>();
        ASSERT_NE(nullptr, text);
        // Up to the first NUL byte, shown as rich text.
        EXPECT_EQ("Authorised use only. Activity may be monitored & recorded.",
                  text->toPlainText().trimmed().toStdString());
        EXPECT_TRUE(text->isReadOnly());
        QPushButton* accept = warning.findChild<QPushButton*>("acceptButtonGreen");
        EXPECT_TRUE(accept->isEnabled());
        accept->click();
        EXPECT_EQ(QDialog::Accepted, warning.result());
        EXPECT_EQ(QSize(600, 500), warning.size());
    }
    ASSERT_TRUE(QResource::unregisterResource(notice));
    {
        LoginWarning warning(nullptr);
        EXPECT_EQ("lan_login_warning_federal",
                  warning.findChild<QTextEdit*>()->toPlainText().toStdString());
        EXPECT_FALSE(warning.findChild<QPushButton*>("acceptButtonGreen")->isEnabled());
        // Closing the window counts as Cancel.
        warning.setResult(-1);
        warning.show();
        warning.close();
        EXPECT_EQ(QDialog::Rejected, warning.result());
    }
}
