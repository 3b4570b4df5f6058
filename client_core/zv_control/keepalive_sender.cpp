#include "client_core/zv_control/keepalive_sender.h"

#include "client_core/zv_control/control_request.h"
#include "common/text_utils/text_writer.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/zv_namespace.h"

#include <mutex>

namespace ClientCore {
namespace ZvControl {

namespace {

// Guards every sender's in-flight count, destroy-pending and answered flags, server JID and the
// handler call. Created by the first sender and never destroyed.
ZvMutex* keepaliveMutex = nullptr;
std::once_flag keepaliveMutexOnce;

class KeepaliveLock
{
public:
    KeepaliveLock() { zv_mutex_lock(keepaliveMutex, __FILE__, __LINE__); }
    ~KeepaliveLock() { zv_mutex_unlock(keepaliveMutex, __FILE__, __LINE__); }
};

} // namespace

KeepaliveSender::KeepaliveSender(KeepaliveEventHandler* handler, ZvTimerSystem* timers,
                                 ::Xmpp::CommonInterface* client)
    : m_handler(handler), m_client(client), m_timer(timers->createTimer()), m_interval(0),
      m_inFlight(0), m_destroyPending(false), m_answered(false)
{
    std::call_once(keepaliveMutexOnce,
                   [] { keepaliveMutex = zv_mutex_create("keepaliveMutex", __FILE__, __LINE__); });
}

KeepaliveSender::~KeepaliveSender()
{
    if (m_timer)
        m_timer->Destroy();
}

void KeepaliveSender::setManagementServer(std::string jid)
{
    KeepaliveLock lock;
    m_server = std::move(jid);
    m_answered = false;
}

void KeepaliveSender::setTimerInterval(int seconds)
{
    m_interval = seconds;
    if (!m_timer)
        return;
    if (seconds <= 0) {
        m_interval = 0;
        m_timer->clear();
        return;
    }
    m_timer->setPeriodic(uint64_t(seconds) * 1000, &KeepaliveSender::timerExpired, this);
    sendNow(2 * seconds);
}

void KeepaliveSender::timerExpired(void* sender)
{
    KeepaliveSender* self = static_cast<KeepaliveSender*>(sender);
    self->sendNow(2 * self->m_interval);
}

bool KeepaliveSender::sendNow(int nextKeepaliveSeconds)
{
    std::string server;
    {
        KeepaliveLock lock;
        ++m_inFlight;
        server = m_server;
    }
    // The payload is built per call: the timer thread and the models' thread may both send.
    char space[256];
    TextBuffer<char> buffer(space, sizeof(space));
    buffer.printf("<clientKeepalive xmlns=\"%s\" nextKeepalive=\"%u\"/>",
                  ZV_NAMESPACE_MANAGEMENT_CLIENT, unsigned(nextKeepaliveSeconds));
    if (!server.empty() &&
        sendControlRequest(m_client, server.c_str(), ::Xmpp::IQ_TYPE_GET, buffer, this))
        return true;
    KeepaliveLock lock;
    --m_inFlight;
    return false;
}

void KeepaliveSender::gotResponse()
{
    ZvManagementClientMessages::KeepaliveResponse response;
    const ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
    bool stopTimer = false;
    {
        KeepaliveLock lock;
        if (condition == ::Xmpp::ERROR_CONDITION_NONE) {
            m_answered = true;
        } else if ((condition == ::Xmpp::ERROR_CONDITION_NO_RESPONSE ||
                    condition == ::Xmpp::ERROR_CONDITION_FEATURE_NOT_IMPLEMENTED) &&
                   !m_answered) {
            // This server does not take keepalives.
            m_interval = 0;
            stopTimer = !m_destroyPending;
        } else if (!m_destroyPending) {
            m_handler->keepaliveFailure();
        }
    }
    // The timer is cleared outside the keepalive lock: a timer callback holds the timer
    // system's lock while it takes the keepalive lock. This answer still counts as in flight,
    // so destroy() cannot delete the sender meanwhile.
    if (stopTimer && m_timer)
        m_timer->clear();
    bool deleteNow;
    {
        KeepaliveLock lock;
        --m_inFlight;
        deleteNow = m_inFlight == 0 && m_destroyPending;
    }
    if (deleteNow)
        delete this;
}

void KeepaliveSender::destroy()
{
    if (m_timer)
        m_timer->clear();
    bool deleteNow;
    {
        KeepaliveLock lock;
        if (m_inFlight > 0)
            m_destroyPending = true;
        deleteNow = !m_destroyPending;
    }
    // Decided under the lock: when requests were in flight the last answer deletes the sender,
    // possibly at this very moment, so nothing of it is touched here.
    if (deleteNow)
        delete this;
}

} // namespace ZvControl
} // namespace ClientCore
