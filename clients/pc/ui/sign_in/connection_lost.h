// Reconnection after the XMPP session dropped while the user was signed in. The object waits,
// tries again with the stored credentials, and doubles its wait after every failed attempt
// (500 ms x 2^n, n at most 8); a change of the network interfaces tries at once unless an
// attempt is under way. It never gives up: the main window deletes it once the management
// server is found again or the user ends the session.
#pragma once

#include "clients/pc/xmpp/pc_xmpp.h"

#include <QObject>

namespace PcClient {
namespace Ui {

class ConnectionLostObject : public QObject
{
    Q_OBJECT
public:
    static const int kFirstWaitMilliseconds = 500;
    static const int kMaximumFailureShift = 8;

    explicit ConnectionLostObject(QObject* parent);

    // The wait before the next attempt; 0 while an attempt runs.
    int currentInterval() const { return m_interval; }
    int failureCount() const { return m_failures; }
    // Replaces the check for a running attempt (tests).
    void setConnectingCheck(bool (*isConnecting)()) { m_isConnecting = isConnecting; }

public Q_SLOTS:
    void interfacesChanged();

private Q_SLOTS:
    void connectionFailed(::Xmpp::DISCONNECT_REASON reason);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void startTimer(int interval);
    void attempt();

    int m_timer;
    int m_interval;
    int m_failures;
    bool (*m_isConnecting)();
};

} // namespace Ui
} // namespace PcClient
