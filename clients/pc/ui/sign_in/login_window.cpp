#include "clients/pc/ui/sign_in/login_window.h"

#include "client_core/branding/branding_data.h"
#include "client_core/branding/jid_mangling.h"
#include "clients/pc/models/jid_support.h"
#include "clients/pc/models/model_base.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/sign_in/login_widget.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/ui/startup/ui_state.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "platform/secret_store/zv_secret_store.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QStringList>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cstdio>
#include <string>

namespace PcClient {
namespace Ui {

const char* const SIGN_IN_SECRET_SERVICE = "orvik";

namespace {

// Sent as the password in common-access-card mode, where the card identifies the user.
const char kCommonAccessCardFiller[] = "common-access-card";
const unsigned short kDefaultXmppPort = 5222;

ClientCore::Branding::BrandingData signInBranding()
{
    ClientCore::Branding::BrandingData branding;
    PcClient::Models::ModelBase::getBrandingOptions(&branding);
    return branding;
}

// Without a provider nothing is remembered; saying so once is enough.
void reportNoSecretService()
{
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    printf("No Secret Service on the session bus: the password is not remembered\n");
    fflush(stdout);
}

} // namespace

ServerFieldAddress parseServerField(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    ServerFieldAddress address{parts.value(0), kDefaultXmppPort};
    if (parts.size() == 2) {
        bool ok = false;
        const unsigned short port = parts[1].toUShort(&ok, 10);
        address.m_port = ok ? port : 0;
    }
    return address;
}

SignInWidget::SignInWidget(bool autoConnect, QWidget* parent) : QWidget(parent)
{
    const ClientCore::Branding::BrandingData branding = signInBranding();
    const bool card = branding.commonAccessCard;

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);

    QLabel* title = new QLabel(tr("lan_login_sign_in"), this);
    title->setObjectName("titleLabel");
    layout->addWidget(title, 0, Qt::AlignCenter);
    QFrame* titleFrame = new QFrame(this);
    titleFrame->setObjectName("titleFrame");
    titleFrame->setFrameShape(QFrame::HLine);
    layout->addWidget(titleFrame);

    m_failureLabel = new QLabel(this);
    m_failureLabel->setAlignment(Qt::AlignCenter);
    m_failureLabel->setFixedHeight(64);
    m_failureLabel->setWordWrap(true);
    m_failureLabel->setObjectName("failureLabel");
    layout->addWidget(m_failureLabel);

    QVBoxLayout* fields = new QVBoxLayout();
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(4);
    if (card) {
        m_identityButton = new QPushButton(tr("lan_login_choose_identity"), this);
        m_identityButton->setObjectName("identity");
        m_identityButton->setFixedWidth(256);
        fields->addWidget(m_identityButton, 0, Qt::AlignCenter);
    }
    m_jidEdit = new QLineEdit(this);
    m_jidEdit->setPlaceholderText(tr("lan_login_username_placeholder"));
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setPlaceholderText(tr("lan_login_password_placeholder"));
    m_serverAddressEdit = new QLineEdit(this);
    m_serverAddressEdit->setPlaceholderText(tr("lan_login_server_address_placeholder"));
    m_serverAddressEdit->setVisible(branding.showConnectionAddress || debugControlsEnabled);
    for (QLineEdit* edit : {m_jidEdit, m_passwordEdit, m_serverAddressEdit}) {
        edit->setFixedWidth(256);
        fields->addWidget(edit, 0, Qt::AlignCenter);
    }
    layout->addLayout(fields);
    layout->addSpacing(8);

    if (card) {
        m_passwordEdit->hide();
        m_passwordEdit->setText(QString::fromLatin1(kCommonAccessCardFiller));
        layout->addSpacing(13);
        autoConnect = false;
    } else {
        m_rememberPassword = new QCheckBox(tr("lan_login_sign_me_in"), this);
        m_rememberPassword->setObjectName("rememberPassword");
        layout->addWidget(m_rememberPassword, 0, Qt::AlignCenter);
    }
    layout->addStretch(1);
    m_connectButton = new ConnectButton(this);
    layout->addWidget(m_connectButton);
    if (debugControlsEnabled) {
        m_modelDebugButton = new QPushButton("Model debug", this);
        layout->addWidget(m_modelDebugButton, 0, Qt::AlignCenter);
        m_modelDebugButton->hide();
    }
    layout->addStretch(1);
    QPushButton* back = new QPushButton(tr("lan_login_back"), this);
    back->setObjectName("backButton");
    layout->addWidget(back);

    // The models of the previous sign-in are still going: nothing can start until they are gone.
    if (!PcClient::Models::allModelsDestroyed()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        enableControls(false, false);
    }
    PcClient::Models::ModelEventHandler* handler = PcClient::Models::getEventHandler();
    connect(handler, &PcClient::Models::ModelEventHandler::signalAllModelsDestroyed, this,
            &SignInWidget::allModelsDestroyed);

    QSettings settings;
    m_jidEdit->setText(settings.value("xmpp/jid").toString());
    m_serverAddressEdit->setText(settings.value("xmpp/serverAddress").toString());
    if (m_rememberPassword) {
        const bool remember = settings.value("xmpp/rememberPassword", false).toBool();
        m_rememberPassword->setChecked(remember);
        loadRememberedPassword(remember);
        connect(m_rememberPassword, &QCheckBox::stateChanged, this,
                &SignInWidget::rememberPasswordChanged);
    }

    if (m_identityButton)
        connect(m_identityButton, &QPushButton::clicked, this,
                qOverload<>(&SignInWidget::attemptJwtLoad));
    connect(m_jidEdit, &QLineEdit::textEdited, this, &SignInWidget::jidEdited);
    connect(m_passwordEdit, &QLineEdit::textEdited, this, &SignInWidget::passwordEdited);
    connect(m_serverAddressEdit, &QLineEdit::textEdited, this, &SignInWidget::passwordEdited);
    for (QLineEdit* edit : {m_jidEdit, m_passwordEdit, m_serverAddressEdit})
        connect(edit, &QLineEdit::returnPressed, this, &SignInWidget::connectPressed);
    connect(m_connectButton, &QPushButton::clicked, this, &SignInWidget::connectPressed);
    if (m_modelDebugButton)
        connect(m_modelDebugButton, &QPushButton::clicked, this, &SignInWidget::modelsSelected);
    connect(back, &QPushButton::clicked, this, &SignInWidget::backPressed);
    connect(handler, &PcClient::Models::ModelEventHandler::signalManagementServerDiscovered, this,
            &QWidget::close);
    connect(handler, &PcClient::Models::ModelEventHandler::signalNoManagementServer, this,
            &SignInWidget::noManagementServer);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this, &SignInWidget::connectionFailed);

    // Holding Shift while the window is built keeps a remembered account from signing in.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)
        autoConnect = false;
    if (autoConnect && hasJid() && hasPassword())
        m_autoConnectTimer = startTimer(500);
}

SignInWidget::~SignInWidget()
{
    if (m_connecting)
        QApplication::restoreOverrideCursor();
}

// The remembered password comes from the Secret Service. A password that an earlier version kept
// in plain text in the settings is only moved: into the Secret Service, and out of the settings.
void SignInWidget::loadRememberedPassword(bool remember)
{
    QSettings settings;
    if (!remember) {
        settings.remove("xmpp/password");
        settings.remove("xmpp/passwordCrypt");
        return;
    }
    const QByteArray account = m_jidEdit->text().toUtf8();
    std::string secret;
    const ZvSecretStoreStatus found =
        zv_secret_store_lookup(SIGN_IN_SECRET_SERVICE, account.constData(), &secret);
    if (found == ZV_SECRET_STORE_STATUS_FOUND) {
        m_passwordEdit->setText(QString::fromUtf8(secret.data(), int(secret.size())));
    } else if (settings.contains("xmpp/password")) {
        m_passwordEdit->setText(settings.value("xmpp/password").toString());
        if (found == ZV_SECRET_STORE_STATUS_NOT_FOUND)
            savePassword();
        else
            reportNoSecretService();
        settings.remove("xmpp/password");
    } else if (found == ZV_SECRET_STORE_STATUS_NO_SERVICE) {
        reportNoSecretService();
    }
    secret.assign(secret.size(), '\0');
}

void SignInWidget::showNoManagementServer(ClientCore::ZvControl::HELLO_FAILURE_REASON reason)
{
    m_noManagementServerShown = true;
    if (parentWidget())
        parentWidget()->setVisible(true);
    switch (reason) {
    case ClientCore::ZvControl::HELLO_FAILURE_REASON_NO_SERVER:
    case ClientCore::ZvControl::HELLO_FAILURE_REASON_TIMEOUT:
        m_failureLabel->setText(tr("lan_login_failed_system_maintenance"));
        break;
    case ClientCore::ZvControl::HELLO_FAILURE_REASON_REFUSED:
        m_failureLabel->setText(tr("lan_login_failed_cluster_failure"));
        break;
    case ClientCore::ZvControl::HELLO_FAILURE_REASON_NOT_ACCEPTABLE:
        m_failureLabel->setText(tr("lan_login_failed_client_too_old"));
        break;
    default:
        break;
    }
    if (!m_connectButton->isEnabled() && PcClient::Models::allModelsDestroyed()) {
        QApplication::restoreOverrideCursor();
        m_connecting = false;
        enableControls(true, false);
        printf("Enabling controls (enabled 1 allowCancel 0) from %s:%u\n", "showNoManagementServer",
               505u);
        fflush(stdout);
    }
    repaint();
}

void SignInWidget::stopAutoConnect()
{
    if (m_autoConnectTimer) {
        killTimer(m_autoConnectTimer);
        m_autoConnectTimer = 0;
    }
}

void SignInWidget::enableControls(bool enabled, bool allowCancel)
{
    m_jidEdit->setEnabled(enabled);
    m_passwordEdit->setEnabled(enabled);
    m_serverAddressEdit->setEnabled(enabled);
    if (m_rememberPassword)
        m_rememberPassword->setEnabled(enabled);
    // Only now: a disabled field cannot take the focus, and the last session's models may end
    // after the refusal was told.
    if (enabled)
        focusRefusedPassword();
    if (m_modelDebugButton)
        m_modelDebugButton->setVisible(!PcClient::Models::allModelsDestroyed());
    if (allowCancel)
        m_connectButton->setButtonLayout(CONNECT_BUTTON_STATUS_CANCEL, false);
    else if (enabled)
        m_connectButton->setButtonLayout(CONNECT_BUTTON_STATUS_SIGN_IN, true);
    else
        m_connectButton->setButtonLayout(CONNECT_BUTTON_STATUS_WAIT_FOR_DISCONNECT, false);
}

void SignInWidget::focusRefusedPassword()
{
    if (!m_passwordRefused || !m_passwordEdit->isEnabled())
        return;
    m_passwordRefused = false;
    m_passwordEdit->setFocus(Qt::OtherFocusReason);
    m_passwordEdit->selectAll();
}

bool SignInWidget::hasJid() const
{
    return !m_jidEdit->text().isEmpty();
}

bool SignInWidget::hasPassword() const
{
    return !m_passwordEdit->text().isEmpty();
}

void SignInWidget::savePassword()
{
    const QByteArray account = m_jidEdit->text().toUtf8();
    QByteArray password = m_passwordEdit->text().toUtf8();
    const QByteArray label = "orvik (" + account + ")";
    const ZvSecretStoreStatus stored =
        zv_secret_store_store(SIGN_IN_SECRET_SERVICE, account.constData(), password.constData(),
                              size_t(password.size()), label.constData());
    password.fill('\0');
    QSettings settings;
    if (stored == ZV_SECRET_STORE_STATUS_NO_SERVICE) {
        reportNoSecretService();
        // Nothing here can keep the password, so nothing can sign in by itself next time: the
        // box says so instead of staying ticked.
        if (m_rememberPassword) {
            const QSignalBlocker quiet(m_rememberPassword);
            m_rememberPassword->setChecked(false);
        }
        settings.setValue("xmpp/rememberPassword", false);
    }
    settings.remove("xmpp/password");
}

void SignInWidget::connectPressed()
{
    if (m_connecting) {
        // Cancel: the button waits for the disconnection.
        PcClient::Xmpp::disconnect();
        enableControls(false, false);
        repaint();
        return;
    }
    ClientCore::Branding::BrandingData branding = signInBranding();
    const std::string mangled =
        ClientCore::Branding::mangleJid(m_jidEdit->text().toUtf8().toStdString(), &branding, false);
    // Only a bare JID with a node passes; one with a resource (2) does not.
    if (::Xmpp::validateJid(mangled.c_str(), true) != 1) {
        m_failureLabel->setText(tr("lan_login_enter_username_form"));
        return;
    }
    if (m_passwordEdit->text().isEmpty()) {
        m_failureLabel->setText(tr("lan_login_enter_password"));
        return;
    }
    m_connecting = true;
    enableControls(false, true);
    m_failureLabel->clear();
    PcClient::Xmpp::setJid(mangled.c_str());
    PcClient::Xmpp::setPassword(m_passwordEdit->text().toUtf8().toStdString());
    if (m_rememberPassword && m_rememberPassword->isChecked())
        savePassword();
    QSettings settings;
    settings.setValue("xmpp/jid", m_jidEdit->text());
    if (serverFieldInUse()) {
        settings.setValue("xmpp/serverAddress", m_serverAddressEdit->text());
        const ServerFieldAddress address = parseServerField(m_serverAddressEdit->text());
        if (!address.m_host.isEmpty()) {
            const QByteArray host = address.m_host.toLatin1();
            printf("Using server address %s port %u\n", host.constData(), unsigned(address.m_port));
            fflush(stdout);
            PcClient::Xmpp::setServerAddress(host.constData(), address.m_port);
        }
    }
    PcClient::Xmpp::tryConnect(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    repaint();
}

bool SignInWidget::serverFieldInUse() const
{
    return debugControlsEnabled || signInBranding().showConnectionAddress;
}

void SignInWidget::connectionFailed(::Xmpp::DISCONNECT_REASON reason)
{
    if (parentWidget())
        parentWidget()->setVisible(true);
    switch (reason) {
    case ::Xmpp::DISCONNECT_REASON_NONE:
        if (!m_noManagementServerShown)
            m_failureLabel->clear();
        break;
    case ::Xmpp::DISCONNECT_REASON_NO_NETWORK:
        m_failureLabel->setText(tr("lan_login_failed_no_network"));
        break;
    case ::Xmpp::DISCONNECT_REASON_SERVER_UNREACHABLE:
        m_failureLabel->setText(tr("lan_login_failed_check_user"));
        break;
    case ::Xmpp::DISCONNECT_REASON_CONNECTION_FAILED:
        m_failureLabel->setText(tr("lan_login_failed_unable_to_connect"));
        break;
    case ::Xmpp::DISCONNECT_REASON_CERTIFICATE_REJECTED:
        m_failureLabel->setText(tr("lan_login_failed_tls"));
        break;
    case ::Xmpp::DISCONNECT_REASON_DECOMPRESSION_FAILED:
    case ::Xmpp::DISCONNECT_REASON_PARSE_FAILED:
        m_failureLabel->setText(tr("lan_login_failed_connection_error"));
        break;
    case ::Xmpp::DISCONNECT_REASON_AUTHENTICATION_FAILED:
        m_failureLabel->setText(tr("lan_login_failed_authentication"));
        break;
    default:
        m_failureLabel->setText(tr("lan_login_failed_unknown"));
        break;
    }
    m_passwordRefused = reason == ::Xmpp::DISCONNECT_REASON_AUTHENTICATION_FAILED;
    if (PcClient::Models::allModelsDestroyed()) {
        if (m_connecting) {
            QApplication::restoreOverrideCursor();
            m_connecting = false;
        }
        enableControls(true, false);
    } else {
        // Another report (no management server) may have made the form ready before this one:
        // the field takes the focus now, not later when the last model ends, under the typing.
        focusRefusedPassword();
    }
    repaint();
}

// The end of the previous session's models may be announced after the form already became
// ready on the disconnection and a new sign-in started: that announcement is not about the
// session now connecting, and taking it would leave the form ready while connecting (a second
// press would then start a second connection).
void SignInWidget::allModelsDestroyed()
{
    if (m_connecting && PcClient::Xmpp::isConnecting())
        return;
    QApplication::restoreOverrideCursor();
    enableControls(true, false);
    m_connecting = false;
}

void SignInWidget::attemptJwtLoad(QString) {}

void SignInWidget::attemptJwtLoad() {}

void SignInWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_autoConnectTimer || m_autoConnectTimer == 0) {
        QWidget::timerEvent(event);
        return;
    }
    // At most once.
    killTimer(m_autoConnectTimer);
    m_autoConnectTimer = 0;
    if (m_connectButton->isEnabled() && !m_connecting)
        connectPressed();
}

// Switching remembering off also forgets the password kept for the JID in the field, so that no
// secret stays behind that the user asked not to keep.
void SignInWidget::rememberPasswordChanged(int state)
{
    QSettings settings;
    settings.setValue("xmpp/rememberPassword", state == Qt::Checked);
    if (state == Qt::Checked)
        return;
    settings.remove("xmpp/password");
    settings.remove("xmpp/passwordCrypt");
    const QByteArray account = m_jidEdit->text().toUtf8();
    if (zv_secret_store_clear(SIGN_IN_SECRET_SERVICE, account.constData()) ==
        ZV_SECRET_STORE_STATUS_NO_SERVICE)
        reportNoSecretService();
}

void SignInWidget::jidEdited()
{
    m_failureLabel->clear();
    m_noManagementServerShown = false;
}

void SignInWidget::passwordEdited()
{
    m_failureLabel->clear();
    m_noManagementServerShown = false;
}

void SignInWidget::noManagementServer(ClientCore::ZvControl::HELLO_FAILURE_REASON reason)
{
    if (!PcClient::Xmpp::isConnecting())
        return;
    PcClient::Xmpp::disconnect();
    showNoManagementServer(reason);
}

LoginWidget::LoginWidget(bool autoConnect, QWidget* parent)
    : QWidget(parent, Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                          Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("lan_main_window_title"));
    m_stack = new QStackedLayout(this);

    const ClientCore::Branding::BrandingData branding = signInBranding();
    if (!branding.disallowSignIn) {
        LoginOptions* options = new LoginOptions(this);
        m_stack->addWidget(options);
        connect(options, &LoginOptions::joinCallPressed, this, &LoginWidget::joinCallPressed);
        connect(options, &LoginOptions::signInPressed, this, &LoginWidget::signInPressed);
    }
    JoinCallWidget* joinCall = new JoinCallWidget(branding.disallowSignIn, this);
    m_stack->addWidget(joinCall);
    connect(joinCall, &JoinCallWidget::backPressed, this, &LoginWidget::backPressed);

    if (branding.disallowSignIn) {
        m_stack->setCurrentIndex(0);
    } else {
        m_signInWidget = new SignInWidget(autoConnect, this);
        m_stack->addWidget(m_signInWidget);
        connect(m_signInWidget, &SignInWidget::backPressed, this, &LoginWidget::backPressed);
        connect(m_signInWidget, &SignInWidget::modelsSelected, this, &LoginWidget::modelsSelected);
        m_stack->setCurrentIndex(m_signInWidget->hasJid() ? 2 : 0);
    }

    // After the form's own connections, so that the form's slots run first.
    PcClient::Models::ModelEventHandler* handler = PcClient::Models::getEventHandler();
    connect(handler, &PcClient::Models::ModelEventHandler::signalManagementServerDiscovered, this,
            &QWidget::close);
    connect(handler, &PcClient::Models::ModelEventHandler::signalNoManagementServer, this,
            &LoginWidget::signInPressed);

    const int height = debugControlsEnabled ? 460 : (branding.showConnectionAddress ? 400 : 360);
    setFixedSize(320, height);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height) / 2);
    }

    // A remembered account signs in by itself after 500 ms: the window shows only if it is
    // still there 3 s later.
    if (m_signInWidget && autoConnect && m_signInWidget->hasJid() &&
        m_signInWidget->hasPassword() && !branding.commonAccessCard)
        m_showTimer = startTimer(3000);
    else
        show();
}

LoginWidget::~LoginWidget() = default;

void LoginWidget::showNoManagementServer(ClientCore::ZvControl::HELLO_FAILURE_REASON reason)
{
    if (m_signInWidget)
        m_signInWidget->showNoManagementServer(reason);
}

void LoginWidget::stopAutoConnect()
{
    if (m_signInWidget)
        m_signInWidget->stopAutoConnect();
}

void LoginWidget::connectionFailed(::Xmpp::DISCONNECT_REASON reason)
{
    if (m_signInWidget)
        m_signInWidget->connectionFailed(reason);
}

void LoginWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_showTimer || m_showTimer == 0) {
        QWidget::timerEvent(event);
        return;
    }
    setVisible(true);
    killTimer(m_showTimer);
    m_showTimer = 0;
}

void LoginWidget::backPressed()
{
    m_stack->setCurrentIndex(0);
}

void LoginWidget::joinCallPressed()
{
    m_stack->setCurrentIndex(1);
}

void LoginWidget::signInPressed()
{
    m_stack->setCurrentIndex(2);
}

} // namespace Ui
} // namespace PcClient
