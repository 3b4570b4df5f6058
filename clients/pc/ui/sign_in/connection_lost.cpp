#include "clients/pc/ui/sign_in/connection_lost.h"

#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"

#include <QTimerEvent>

namespace PcClient {
namespace Ui {

ConnectionLostObject::ConnectionLostObject(QObject* parent)
    : QObject(parent), m_timer(0), m_interval(0), m_failures(0), m_isConnecting(Xmpp::isConnecting)
{
    startTimer(kFirstWaitMilliseconds);
    connect(eventCannon, &UiEventCannon::xmppDisconnected, this,
            &ConnectionLostObject::connectionFailed);
}

void ConnectionLostObject::startTimer(int interval)
{
    if (m_timer)
        killTimer(m_timer);
    m_interval = interval;
    m_timer = QObject::startTimer(interval, Qt::CoarseTimer);
}

void ConnectionLostObject::interfacesChanged()
{
    attempt();
}

void ConnectionLostObject::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer || m_timer == 0)
        return;
    attempt();
}

void ConnectionLostObject::attempt()
{
    // One attempt at a time; the timer, if any, fires again later.
    if (m_isConnecting())
        return;
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
    m_interval = 0;
    if (Xmpp::regenerateJwtPassword())
        Xmpp::tryConnect(true);
    else
        systemTraySignOutSelected();
}

void ConnectionLostObject::connectionFailed(::Xmpp::DISCONNECT_REASON)
{
    startTimer(kFirstWaitMilliseconds << m_failures);
    if (m_failures < kMaximumFailureShift)
        ++m_failures;
}

} // namespace Ui
} // namespace PcClient
