// The Qt events that carry notices from other threads to the UI thread, and the event cannon:
// the object on the UI thread that receives the XMPP notices, brings the models up to date and
// re-emits them as Qt signals for every widget that cares.
//
// How to use:
// 1. initEvents() once at start-up (ui_events.h): the three XMPP event types and the cannon.
// 2. The XMPP glue calls the posting functions of ui_events.h on its receive thread.
// 3. Widgets connect to eventCannon's signals.
// On the first connection the cannon also asks the server where crash reports go and, once an
// address arrives, starts uploading the crash reports left by earlier runs.
#pragma once

#include "clients/pc/xmpp/ui_events.h"
#include "common/zv_ssl/ssl.h"

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace PcClient {
namespace Ui {

// Event type numbers: the XMPP ones are registered by initEvents, the others by the UI start-up.
extern int EVENT_TYPE_XMPP_CONNECTED;
extern int EVENT_TYPE_XMPP_DISCONNECTED;
extern int EVENT_TYPE_XMPP_CERTIFICATE_FAILURE;
extern int EVENT_TYPE_PROCESS_RESTARTED;
extern int EVENT_TYPE_URL_PROVIDED;
extern int EVENT_TYPE_INTERFACES_CHANGED;

class EventXmppConnected : public QEvent
{
public:
    EventXmppConnected();
    ~EventXmppConnected() override;
};

class EventXmppDisconnected : public QEvent
{
public:
    explicit EventXmppDisconnected(::Xmpp::DISCONNECT_REASON reason);
    ~EventXmppDisconnected() override;
    ::Xmpp::DISCONNECT_REASON m_reason;
};

class EventXmppCertificateFailure : public QEvent
{
public:
    EventXmppCertificateFailure(Ssl::hostnameValidationResult result,
                                Ssl::certificateStatus status);
    ~EventXmppCertificateFailure() override;
    Ssl::hostnameValidationResult m_result;
    Ssl::certificateStatus m_status;
};

// For the main window: the program was started again. With argc and argv, argv is borrowed,
// not copied; with a list (a later start's arguments, without the program name) the event owns
// a copy and m_argv points into it.
class EventProcessRestarted : public QEvent
{
public:
    EventProcessRestarted(int argc, char** argv);
    explicit EventProcessRestarted(const QStringList& arguments);
    ~EventProcessRestarted() override;
    int m_argc;
    char** m_argv;

private:
    std::vector<QByteArray> m_ownedArguments;
    std::vector<char*> m_ownedArgv;
};

// For the main window: a link the program was asked to open.
class EventUrlProvided : public QEvent
{
public:
    explicit EventUrlProvided(const QUrl& url);
    ~EventUrlProvided() override;
    QUrl m_url;
};

// For the main window: the computer's network interfaces changed.
class EventInterfacesChanged : public QEvent
{
public:
    EventInterfacesChanged();
    ~EventInterfacesChanged() override;
};

class UiEventCannon : public QObject
{
    Q_OBJECT

public:
    UiEventCannon();
    ~UiEventCannon() override;
    // UI thread.
    bool event(QEvent* e) override;

Q_SIGNALS:
    void xmppConnected();
    void xmppDisconnected(::Xmpp::DISCONNECT_REASON reason);
    void xmppCertificateFailure(Ssl::hostnameValidationResult result,
                                Ssl::certificateStatus status);
};

// Made by initEvents, never destroyed.
extern UiEventCannon* eventCannon;

} // namespace Ui
} // namespace PcClient
