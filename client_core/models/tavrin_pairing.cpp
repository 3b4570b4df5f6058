// A tavrin's pairing session: the lookup of the session its JID runs, and the event that hands
// the tavrin its session.
#include "client_core/models/tavrin.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/pairing_session.h"
#include "client_core/zv_control/pairing_requests.h"
#include "protocols/xmpp/xmpp_client.h"

namespace ClientCore {
namespace Models {

// The answer to one pairing-session lookup: the session the hub knows by the answered GUID, or
// a new one made from the answer.
class PairingSessionLookup : public ZvControl::GetPairingSessionResponseHandler
{
public:
    PairingSessionLookup(ModelHub* user, PairingSessionLookupResponseHandler* handler)
        : m_user(user), m_handler(handler)
    {
    }
    void success(const ZvTavrinMessages::GetPairingSessionResponse* response) override
    {
        PairingSession* session;
        {
            EventsLock lock(m_user->m_eventsMutex);
            session = m_user->findPairingSessionByGuid(response->m_pairing);
            if (session) {
                session->signalReference(this, __FILE__, __LINE__);
            } else {
                ZvTavrinMessages::PairingSession record;
                record.m_pairing = response->m_pairing;
                record.m_meetroom = response->m_meetroom;
                record.m_jid = response->m_jid;
                const PairingSession::CreateAttributes attributes = {&record};
                session = Models::createPairingSession(m_user->getUserModels(),
                                                       {this, __FILE__, __LINE__}, &attributes);
            }
        }
        m_user->sendPendingTavrinLookups();
        if (m_handler)
            m_handler->pairingSession(session);
        {
            EventsLock lock(m_user->m_eventsMutex);
            session->signalRelease(this, __FILE__, __LINE__);
        }
        delete this;
    }
    void failure(::Xmpp::ERROR_CONDITION) override
    {
        if (m_handler)
            m_handler->pairingSession(nullptr);
        delete this;
    }

private:
    ModelHub* m_user;
    PairingSessionLookupResponseHandler* m_handler;
};

TavrinEventAddPairingSession::TavrinEventAddPairingSession(PairingSession* session)
    : TavrinEvent(EVENT_TYPE_ADD_PAIRING_SESSION), m_session(session)
{
    if (m_session)
        m_session->signalReference(this, __FILE__, __LINE__);
}

TavrinEventAddPairingSession::~TavrinEventAddPairingSession()
{
    if (m_session)
        m_session->signalRelease(this, __FILE__, __LINE__);
}

void Tavrin::lookupPairingSession(PairingSessionLookupResponseHandler* handler) const
{
    ModelHub* user = getModelHub();
    ZvTavrinMessages::GetPairingSessionRequest request;
    request.m_jid = m_jid;
    auto* lookup = new PairingSessionLookup(user, handler);
    const std::string server = user->managementServer();
    if (!ZvControl::sendTavrinGetPairing(&request, lookup, user->m_xmppClient, server.c_str()))
        delete lookup; // never answered
}

} // namespace Models
} // namespace ClientCore
