#include "clients/pc/ui/startup/ui_event_cannon.h"

#include "clients/pc/models/crash_server_lookup.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "clients/pc/xmpp/ui_events.h"

#include "client_core/qt_ui/qt_ui.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace PcClient {
namespace Ui {

int EVENT_TYPE_XMPP_CONNECTED = 0;
int EVENT_TYPE_XMPP_DISCONNECTED = 0;
int EVENT_TYPE_XMPP_CERTIFICATE_FAILURE = 0;
int EVENT_TYPE_PROCESS_RESTARTED = 0;
int EVENT_TYPE_URL_PROVIDED = 0;
int EVENT_TYPE_INTERFACES_CHANGED = 0;

UiEventCannon* eventCannon = nullptr;

namespace {

// Set by attemptXmppReconnectOnDisconnect on the UI thread, taken by the next disconnection on
// the receive thread.
std::atomic<bool> g_reconnectRequested{false};
} // namespace

EventXmppConnected::EventXmppConnected() : QEvent(QEvent::Type(EVENT_TYPE_XMPP_CONNECTED)) {}

EventXmppConnected::~EventXmppConnected() = default;

EventXmppDisconnected::EventXmppDisconnected(::Xmpp::DISCONNECT_REASON reason)
    : QEvent(QEvent::Type(EVENT_TYPE_XMPP_DISCONNECTED)), m_reason(reason)
{
}

EventXmppDisconnected::~EventXmppDisconnected() = default;

EventXmppCertificateFailure::EventXmppCertificateFailure(Ssl::hostnameValidationResult result,
                                                         Ssl::certificateStatus status)
    : QEvent(QEvent::Type(EVENT_TYPE_XMPP_CERTIFICATE_FAILURE)), m_result(result), m_status(status)
{
}

EventXmppCertificateFailure::~EventXmppCertificateFailure() = default;

EventProcessRestarted::EventProcessRestarted(int argc, char** argv)
    : QEvent(QEvent::Type(EVENT_TYPE_PROCESS_RESTARTED)), m_argc(argc), m_argv(argv)
{
}

EventProcessRestarted::EventProcessRestarted(const QStringList& arguments)
    : QEvent(QEvent::Type(EVENT_TYPE_PROCESS_RESTARTED)), m_argc(0), m_argv(nullptr)
{
    for (const QString& argument : arguments)
        m_ownedArguments.push_back(argument.toLocal8Bit());
    for (QByteArray& argument : m_ownedArguments)
        m_ownedArgv.push_back(argument.data());
    m_ownedArgv.push_back(nullptr);
    m_argc = int(m_ownedArguments.size());
    m_argv = m_ownedArgv.data();
}

EventProcessRestarted::~EventProcessRestarted() = default;

EventUrlProvided::EventUrlProvided(const QUrl& url)
    : QEvent(QEvent::Type(EVENT_TYPE_URL_PROVIDED)), m_url(url)
{
}

EventUrlProvided::~EventUrlProvided() = default;

EventInterfacesChanged::EventInterfacesChanged()
    : QEvent(QEvent::Type(EVENT_TYPE_INTERFACES_CHANGED))
{
}

EventInterfacesChanged::~EventInterfacesChanged() = default;

UiEventCannon::UiEventCannon() : QObject(nullptr) {}

UiEventCannon::~UiEventCannon() = default;

bool UiEventCannon::event(QEvent* e)
{
    if (e->type() == EVENT_TYPE_XMPP_CONNECTED) {
        // The hub starts its session only with an empty queue.
        PcClient::Models::getEventHandler()->processAllModelEvents();
        PcClient::Models::xmppConnectionUp();
        Q_EMIT xmppConnected();
        PcClient::Models::askForCrashServer();
        return true;
    }
    if (e->type() == EVENT_TYPE_XMPP_DISCONNECTED) {
        const ::Xmpp::DISCONNECT_REASON reason = static_cast<EventXmppDisconnected*>(e)->m_reason;
        PcClient::Models::xmppConnectionDown(reason);
        Q_EMIT xmppDisconnected(reason);
        return true;
    }
    if (e->type() == EVENT_TYPE_XMPP_CERTIFICATE_FAILURE) {
        auto* failure = static_cast<EventXmppCertificateFailure*>(e);
        Q_EMIT xmppCertificateFailure(failure->m_result, failure->m_status);
        return true;
    }
    return QObject::event(e);
}

void initEvents()
{
    EVENT_TYPE_XMPP_CONNECTED = QEvent::registerEventType(-1);
    EVENT_TYPE_XMPP_DISCONNECTED = QEvent::registerEventType(-1);
    EVENT_TYPE_XMPP_CERTIFICATE_FAILURE = QEvent::registerEventType(-1);
    eventCannon = new UiEventCannon();
}

void xmppConnected()
{
    ClientCore::QtUi::postEvent(new EventXmppConnected(), eventCannon);
}

void xmppDisconnected(::Xmpp::DISCONNECT_REASON reason)
{
    if (g_reconnectRequested.exchange(false))
        reason = ::Xmpp::DISCONNECT_REASON_CONNECTION_FAILED;
    ClientCore::QtUi::postEvent(new EventXmppDisconnected(reason), eventCannon);
}

void xmppCertificateFailure(Ssl::hostnameValidationResult result, Ssl::certificateStatus status)
{
    ClientCore::QtUi::postEvent(new EventXmppCertificateFailure(result, status), eventCannon);
}

void attemptXmppReconnectOnDisconnect()
{
    g_reconnectRequested = true;
}

} // namespace Ui
} // namespace PcClient
