// Tavrins: the lookup that fills an empty one, their events, and the pairing-session lookup.
#include "client_core/models/tavrin.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/pairing_session.h"
#include "client_core/models/tavrin_list.h"
#include "client_core/zv_control/pairing_requests.h"
#include "common/text_utils/text_writer.h"
#include "protocols/xmpp/xmpp_client.h"

namespace ClientCore {
namespace Models {

// The answer to one tavrin lookup; holds the tavrin until the answer is queued.
class Tavrin::TavrinCreator : public ZvControl::TavrinLookupResponseHandler
{
public:
    // Events mutex held.
    explicit TavrinCreator(Tavrin* tavrin) : m_tavrin(tavrin)
    {
        m_tavrin->signalReference(this, __FILE__, __LINE__);
    }
    void success(const ZvTavrinMessages::TavrinLookupResponse* response) override
    {
        ModelHub* user = m_tavrin->getModelHub();
        EventsLock lock(user->eventsMutex());
        m_tavrin->pushEventImpl(new TavrinEventLookupResponse(response->m_name, response->m_jid),
                                __FILE__, __LINE__);
        // The first tavrin under a JID keeps its place in the map.
        user->enterTavrin(response->m_jid, m_tavrin);
        finish();
    }
    void failure(::Xmpp::ERROR_CONDITION condition) override
    {
        EventsLock lock(m_tavrin->getModelHub()->eventsMutex());
        m_tavrin->pushEventImpl(new TavrinEventLookupFailed(condition), __FILE__, __LINE__);
        finish();
    }
    // Events mutex held.
    void finish()
    {
        m_tavrin->signalRelease(this, __FILE__, __LINE__);
        delete this;
    }

private:
    Tavrin* m_tavrin;
};

Tavrin::Tavrin(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_state(TAVRIN_STATE_NONEXISTENT), m_lastUsed(0),
      m_pairingSession(nullptr), m_uid(0)
{
    if (attributes && attributes->entry) {
        m_displayName = attributes->entry->getName();
        m_jid = attributes->entry->getJid();
        m_state = TAVRIN_STATE_CREATED;
    }
}

Tavrin::~Tavrin()
{
    iMustHaveEventsMutexLocked();
    // The hub's map holds no reference: entries naming this tavrin go with it.
    getModelHub()->leaveTavrin(this);
}

const std::string& Tavrin::getModelName() const
{
    static const std::string name("Tavrin");
    return name;
}

void Tavrin::writeDebug(TextWriter* writer) const
{
    static const char* const states[] = {"  Nonexistent\n", "  Creating\n", "  Failure\n",
                                         "  Created\n"};
    writer->printf("  %s\n", m_displayName.c_str());
    writer->printf("  Last used: %L64d\n", static_cast<long long>(m_lastUsed));
    writer->printf("  Tavrin\n");
    writer->printf("  JID: %s\n", m_jid.c_str());
    if (m_state <= TAVRIN_STATE_CREATED)
        writer->printf("%s", states[m_state]);
}

bool Tavrin::prepareLookup(const TavrinLookupParameters* parameters, PendingTavrinLookup* out)
{
    iMustHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    ZvTavrinMessages::TavrinLookupRequest& request = out->request;
    request.m_jid.clear();
    request.m_uid = 0;
    request.m_kind = ZvTavrinMessages::TAVRIN_LOOKUP_KIND_JID;
    if (m_state == TAVRIN_STATE_NONEXISTENT && parameters) {
        m_state = TAVRIN_STATE_CREATING;
        if (parameters->lookupKind == ZvTavrinMessages::TAVRIN_LOOKUP_KIND_JID) {
            user->enterTavrin(parameters->jid, this);
            m_jid = parameters->jid;
        } else {
            m_uid = parameters->uid;
        }
        request.m_jid = parameters->jid;
        request.m_uid = parameters->uid;
        request.m_kind = parameters->lookupKind == ZvTavrinMessages::TAVRIN_LOOKUP_KIND_UID
                             ? ZvTavrinMessages::TAVRIN_LOOKUP_KIND_UID
                             : ZvTavrinMessages::TAVRIN_LOOKUP_KIND_JID;
    } else if (!parameters && m_state == TAVRIN_STATE_FAILURE && !m_jid.empty()) {
        request.m_jid = m_jid;
    }
    // A request that names no device would ask the server about nothing.
    if (request.m_jid.empty() && request.m_uid == 0)
        return false;
    out->creator = new TavrinCreator(this);
    return true;
}

void Tavrin::sendLookup(ModelHub* user, PendingTavrinLookup* lookup)
{
    const std::string server = user->managementServer();
    if (!ZvControl::sendTavrinLookup(&lookup->request, lookup->creator, user->getXmppClient(),
                                     server.c_str())) {
        // No answer will come: the creator lets go of the tavrin now.
        EventsLock lock(user->eventsMutex());
        lookup->creator->finish();
    }
}

void Tavrin::lookup(const TavrinLookupParameters* parameters)
{
    ModelHub* user = getModelHub();
    PendingTavrinLookup pending;
    {
        EventsLock lock(user->eventsMutex());
        if (!prepareLookup(parameters, &pending))
            return;
    }
    sendLookup(user, &pending);
}

void Tavrin::setPairingSession(PairingSession* session)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(new TavrinEventAddPairingSession(session), __FILE__, __LINE__);
}

PairingSession* Tavrin::createPairingSession(MeetRoom* meetroom)
{
    PairingSessionCreateParameters parameters;
    parameters.jid = m_jid;
    if (meetroom)
        parameters.meetroomGuid = *meetroom->getGuid();
    else
        zv_guid_clear(&parameters.meetroomGuid);
    return getModelHub()->createPairingSession({this, __FILE__, __LINE__}, &parameters);
}

TavrinEvent* Tavrin::processEvent()
{
    ModelHub* user = getModelHub();
    TavrinEvent* event;
    {
        EventsLock lock(user->eventsMutex());
        event = popEvent<TavrinEvent>();
    }
    if (!event)
        return nullptr;
    switch (event->getType()) {
    case TavrinEvent::EVENT_TYPE_LOOKUP_RESPONSE: {
        auto* response = static_cast<TavrinEventLookupResponse*>(event);
        m_displayName = response->m_name;
        m_jid = response->m_jid;
        m_state = TAVRIN_STATE_CREATED;
        break;
    }
    case TavrinEvent::EVENT_TYPE_LOOKUP_FAILED:
        m_state = TAVRIN_STATE_FAILURE;
        break;
    case TavrinEvent::EVENT_TYPE_ADD_PAIRING_SESSION:
        m_pairingSession = static_cast<TavrinEventAddPairingSession*>(event)->m_session;
        break;
    default:
        break;
    }
    return event;
}

// The tavrin list.

TavrinList::~TavrinList()
{
    iMustHaveEventsMutexLocked();
    for (Tavrin* tavrin : m_tavrins)
        tavrin->signalRelease(this, __FILE__, __LINE__);
}

const std::string& TavrinList::getModelName() const
{
    static const std::string name("TavrinList");
    return name;
}

void TavrinList::writeDebug(TextWriter* writer) const
{
    writer->printf("  Num entries %u\n", static_cast<unsigned>(m_tavrins.size()));
}

void TavrinList::addTavrin(Tavrin* tavrin)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(TavrinListEvent::createAddEvent(tavrin), __FILE__, __LINE__);
}

void TavrinList::removeTavrin(Tavrin* tavrin)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(TavrinListEvent::createRemoveEvent(tavrin), __FILE__, __LINE__);
}

TavrinListEvent* TavrinList::processEvent()
{
    EventsLock lock(getModelHub()->eventsMutex());
    TavrinListEvent* event = popEvent<TavrinListEvent>();
    if (!event)
        return nullptr;
    Tavrin* tavrin = event->getTavrin();
    if (event->getType() == TavrinListEvent::EVENT_TYPE_ADD) {
        if (m_tavrins.insert(tavrin).second)
            tavrin->signalReference(this, __FILE__, __LINE__);
    } else if (m_tavrins.erase(tavrin)) {
        tavrin->signalRelease(this, __FILE__, __LINE__);
    }
    return event;
}

unsigned TavrinList::enumerate(TavrinListEnumerator* enumerator) const
{
    if (enumerator)
        for (Tavrin* tavrin : m_tavrins)
            enumerator->tavrin(tavrin);
    return static_cast<unsigned>(m_tavrins.size());
}

// A tavrin's pairing session: the lookup of the session its JID runs, and the event that hands
// the tavrin its session.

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
            EventsLock lock(m_user->eventsMutex());
            session = m_user->findPairingSessionByGuid(response->m_pairing);
            if (session) {
                session->signalReference(this, __FILE__, __LINE__);
            } else {
                ZvTavrinMessages::PairingSession record;
                record.m_pairing = response->m_pairing;
                record.m_meetroom = response->m_meetroom;
                record.m_jid = response->m_jid;
                const PairingSession::CreateAttributes attributes = {&record};
                session =
                    Models::createPairingSession(m_user, {this, __FILE__, __LINE__}, &attributes);
            }
        }
        m_user->sendPendingTavrinLookups();
        if (m_handler)
            m_handler->pairingSession(session);
        {
            EventsLock lock(m_user->eventsMutex());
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
    if (!ZvControl::sendTavrinGetPairing(&request, lookup, user->getXmppClient(), server.c_str()))
        delete lookup; // never answered
}

} // namespace Models
} // namespace ClientCore
