// The login window shown while nobody is signed in (LoginWidget) and its sign-in form
// (SignInWidget): the form takes the JID, the password and, where the brand shows it, a server
// address; it checks them, remembers them (settings; the password in the Secret Service), hands
// them to the XMPP glue and starts the connection, then reports how the connection and the
// management server's hello went. The window closes and deletes itself once the management
// server is found.
//
// How to use (UI thread only):
// 1. new LoginWidget(autoConnect, nullptr): it shows itself (or, when a remembered account is
//    about to sign in by itself, after 3 s if it still exists) and deletes itself when closed.
// 2. Connect modelsSelected(); forward hello failures (showNoManagementServer) and connection
//    failures (connectionFailed) to it; stopAutoConnect() when a join link takes over.
// The sign-in form's states: ready; signing in (Cancel with the spinner); waiting for the
// disconnection after Cancel; waiting for the previous sign-in's models to go.
#pragma once

#include "client_core/zv_control/server_choice.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTimerEvent;

namespace PcClient {
namespace Ui {

class ConnectButton;

// The server field's meaning: the text split at ":" (empty parts kept); with exactly two parts
// the port is the second read as a decimal 16-bit number (0 when it is not one), else 5222. An
// empty host means "keep the client's server address".
struct ServerFieldAddress
{
    QString m_host;
    unsigned short m_port;
};
ServerFieldAddress parseServerField(const QString& text);

// The service name of the remembered password's item; its account is the JID as typed.
extern const char* const SIGN_IN_SECRET_SERVICE;

class SignInWidget : public QWidget
{
    Q_OBJECT

public:
    SignInWidget(bool autoConnect, QWidget* parent);
    ~SignInWidget() override;

    void showNoManagementServer(ClientCore::ZvControl::HELLO_FAILURE_REASON reason);
    void stopAutoConnect();
    void enableControls(bool enabled, bool allowCancel);
    bool hasJid() const;
    bool hasPassword() const;
    // Remembers the password field's text for the JID field's text in the Secret Service.
    void savePassword();

public Q_SLOTS:
    void connectPressed();
    void connectionFailed(::Xmpp::DISCONNECT_REASON reason);
    void allModelsDestroyed();
    void attemptJwtLoad(QString cname);
    void attemptJwtLoad();

Q_SIGNALS:
    void modelsSelected();
    void backPressed();

protected:
    void timerEvent(QTimerEvent* event) override;

private Q_SLOTS:
    void rememberPasswordChanged(int state);
    void jidEdited();
    void passwordEdited();
    void noManagementServer(ClientCore::ZvControl::HELLO_FAILURE_REASON reason);

private:
    // A refused password's field takes the focus, its text selected, once it is enabled.
    void focusRefusedPassword();
    bool serverFieldInUse() const;
    void loadRememberedPassword(bool remember);

    QPushButton* m_identityButton = nullptr;
    QLineEdit* m_jidEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_rememberPassword = nullptr;
    QLineEdit* m_serverAddressEdit = nullptr;
    QLabel* m_failureLabel = nullptr;
    ConnectButton* m_connectButton = nullptr;
    QPushButton* m_modelDebugButton = nullptr;
    bool m_connecting = false;
    int m_autoConnectTimer = 0;
    bool m_noManagementServerShown = false;
    // A refused password takes the focus once the fields are enabled again.
    bool m_passwordRefused = false;
};

class LoginWidget : public QWidget
{
    Q_OBJECT

public:
    LoginWidget(bool autoConnect, QWidget* parent);
    ~LoginWidget() override;

    void showNoManagementServer(ClientCore::ZvControl::HELLO_FAILURE_REASON reason);
    void stopAutoConnect();
    void connectionFailed(::Xmpp::DISCONNECT_REASON reason);

Q_SIGNALS:
    void modelsSelected();

protected:
    void timerEvent(QTimerEvent* event) override;

private Q_SLOTS:
    void backPressed();
    void joinCallPressed();
    void signInPressed();

private:
    QStackedLayout* m_stack = nullptr;
    SignInWidget* m_signInWidget = nullptr;
    int m_showTimer = 0;
};

} // namespace Ui
} // namespace PcClient
