// KeepaliveSender: after a successful hello, tells the management server at a fixed period that
// the client is still there (clientKeepalive), and how long to wait for the next one. It goes
// quiet by itself when the server shows it does not take keepalives, reports later failures to
// the models, and outlives destroy() until the last keepalive in flight has been answered.
//
// How to use (the client-core models do this):
// 1. sender = new KeepaliveSender(handler, timers, client) with the connection.
// 2. After each successful hello: setManagementServer(jid); setTimerInterval(30) (one keepalive
//    at once, then one every 30 s) or setTimerInterval(0) (none, low-traffic mode).
// 3. sender->destroy() instead of delete.
// keepaliveFailure() is called with the keepalive lock held, on the XMPP receive thread or the
// IQ clean-up thread: the handler must not call back into the sender.
#pragma once

#include "protocols/zv_management_client_messages/hello_response_handlers.h"

#include <atomic>
#include <string>

class ZvTimer;
class ZvTimerSystem;

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class KeepaliveEventHandler
{
public:
    virtual ~KeepaliveEventHandler() = default;
    virtual void keepaliveFailure() = 0;
};

class KeepaliveSender : public ZvManagementClientMessages::KeepaliveResponseHandler
{
public:
    KeepaliveSender(KeepaliveEventHandler* handler, ZvTimerSystem* timers,
                    ::Xmpp::CommonInterface* client);

    void setManagementServer(std::string jid);
    // Seconds between keepalives; 0 stops them. Otherwise one is sent at once.
    void setTimerInterval(int seconds);
    // Sends one keepalive announcing the next within nextKeepaliveSeconds; false when it could
    // not be sent (not reported: the next period tries again).
    bool sendNow(int nextKeepaliveSeconds);
    // Ends the sender: at once, or when the last keepalive in flight is answered.
    void destroy();

    void gotResponse() override;

private:
    ~KeepaliveSender() override;
    static void timerExpired(void* sender);

    KeepaliveEventHandler* m_handler;
    ::Xmpp::CommonInterface* m_client;
    ZvTimer* m_timer;
    std::atomic<int> m_interval; // seconds; 0 = off
    unsigned m_inFlight;
    bool m_destroyPending;
    bool m_answered;
    std::string m_server; // under the keepalive lock: set by the models, read by the timer
};

} // namespace ZvControl
} // namespace ClientCore
