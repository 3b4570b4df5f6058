// Pairing sessions: their requests to the server and the answers that come back as events, and
// their participants from the session's node with their details.
#include "client_core/models/pairing_session.h"

#include "client_core/models/contact.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/generic_endpoint.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/tavrin.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_client.h"

namespace ClientCore {
namespace Models {

namespace {
std::string guidText(const ZvGuid* guid)
{
    char text[40];
    zv_guid_to_string(text, guid);
    return text;
}

void queueOn(PairingSession* session, PairingSessionEvent* event)
{
    session->queueLocking(event);
}
} // namespace

// What each answer does to the session.
void zvControlSuccess(PairingSession* session,
                      const ZvTavrinMessages::CreatePairingSessionResponse* response)
{
    queueOn(session, new PairingSessionEventResponse(
                         PairingSessionEvent::EVENT_TYPE_CREATE_RESPONSE, response->m_pairing,
                         response->m_meetroom, response->m_jid));
}
void zvControlSuccess(PairingSession* session,
                      const ZvTavrinMessages::GetPairingSessionResponse* response)
{
    queueOn(session, new PairingSessionEventResponse(PairingSessionEvent::EVENT_TYPE_GET_RESPONSE,
                                                     response->m_pairing, response->m_meetroom,
                                                     response->m_jid));
}
void zvControlFailure(PairingSession* session, ZvControl::CreatePairingSessionResponseHandler*,
                      ::Xmpp::ERROR_CONDITION condition)
{
    queueOn(session, new PairingSessionEventCreateFailed(condition));
}
// Failed joins, leaves and gets are not reported.
template <typename Handler>
void zvControlFailure(PairingSession*, Handler*, ::Xmpp::ERROR_CONDITION)
{
}

// Turns a control-protocol answer into an event on a model; holds the model from its creation
// until the answer (or until it is known that none will come) and then deletes itself.
template <typename Handler, typename Target, typename Response>
class ZvControlResponse : public Handler
{
public:
    // Events mutex held.
    explicit ZvControlResponse(Target* target) : m_target(target)
    {
        m_target->signalReference(this, __FILE__, __LINE__);
    }
    void success(const Response* response) override
    {
        zvControlSuccess(m_target, response);
        finish();
    }
    void failure(::Xmpp::ERROR_CONDITION condition) override
    {
        zvControlFailure(m_target, static_cast<Handler*>(this), condition);
        finish();
    }
    // Events mutex not held.
    void finish()
    {
        m_target->releaseLocking(this);
        delete this;
    }

private:
    Target* m_target;
};

template <typename Handler, typename Target>
class ZvControlResponse<Handler, Target, void> : public Handler
{
public:
    explicit ZvControlResponse(Target* target) : m_target(target)
    {
        m_target->signalReference(this, __FILE__, __LINE__);
    }
    void success() override { finish(); }
    void failure(::Xmpp::ERROR_CONDITION condition) override
    {
        zvControlFailure(m_target, static_cast<Handler*>(this), condition);
        finish();
    }
    void finish()
    {
        m_target->releaseLocking(this);
        delete this;
    }

private:
    Target* m_target;
};

typedef ZvControlResponse<ZvControl::CreatePairingSessionResponseHandler, PairingSession,
                          ZvTavrinMessages::CreatePairingSessionResponse>
    CreatePairingResponse;
typedef ZvControlResponse<ZvControl::JoinPairingSessionResponseHandler, PairingSession, void>
    JoinPairingResponse;
typedef ZvControlResponse<ZvControl::LeavePairingSessionResponseHandler, PairingSession, void>
    LeavePairingResponse;
typedef ZvControlResponse<ZvControl::GetPairingSessionResponseHandler, PairingSession,
                          ZvTavrinMessages::GetPairingSessionResponse>
    GetPairingResponse;

void PairingSession::releaseLocking(const void* referrer)
{
    EventsLock lock(getModelHub()->eventsMutex());
    signalRelease(referrer, __FILE__, __LINE__);
}

void PairingSession::queueLocking(PairingSessionEvent* event)
{
    EventsLock lock(getModelHub()->eventsMutex());
    queue(event);
}

// Sends one request with a new answer object; an unsent request's object goes at once.
template <typename Response, typename Request, typename Send>
bool PairingSession::sendWithResponse(const Request& request, Send send)
{
    PairingSession* session = this;
    ModelHub* user = session->getModelHub();
    Response* response;
    {
        EventsLock lock(user->eventsMutex());
        response = new Response(session);
    }
    char server[256];
    user->getManagementServerAddress(server, sizeof(server));
    if (send(&request, response, user->getXmppClient(), server))
        return true;
    response->finish();
    return false;
}

// The participant list's receiver: it reaches the session only while the session lives, and it
// owns the list, which goes with it (outside the events mutex).
class PairingSession::PairingParticipantForwarder
    : public ZvControl::PairingParticipantListEventHandler,
      public Retirement::Retired
{
public:
    PairingParticipantForwarder(ModelHub* user, PairingSession* session)
        : m_user(user), m_session(session), m_list(nullptr)
    {
    }
    ~PairingParticipantForwarder() override
    {
        if (m_list) {
            m_list->suspend(true);
            delete m_list;
        }
    }
    void pairingParticipantListServerChanged(const char* server) override
    {
        EventsLock lock(m_user->eventsMutex());
        if (m_session)
            m_session->pairingParticipantListServerChanged(server);
    }
    void participantAdded(const ZvControl::PairingParticipantListEntryInterface* entry) override
    {
        const std::string jid = entry->getJid();
        const std::string name = entry->getName();
        EventsLock lock(m_user->eventsMutex());
        if (m_session)
            m_session->participantAddedLocked(jid, name);
    }
    void participantRemoved(const ZvControl::PairingParticipantListEntryInterface* entry) override
    {
        const std::string jid = entry->getJid();
        EventsLock lock(m_user->eventsMutex());
        if (m_session)
            m_session->participantRemovedLocked(jid);
    }
    void participantModified(const ZvControl::PairingParticipantListEntryInterface* entry) override
    {
        EventsLock lock(m_user->eventsMutex());
        if (m_session)
            m_session->participantModified(entry);
    }

    ModelHub* m_user;
    // Cleared under the events mutex when the session goes.
    PairingSession* m_session;
    ZvControl::PairingParticipantListInterface* m_list;
};

PairingParticipant::PairingParticipant(const std::string& jid, const std::string& name,
                                       Contact* contact)
    : m_jid(jid), m_name(name), m_contact(contact)
{
    if (m_contact)
        m_contact->signalReference(this, __FILE__, __LINE__);
}

PairingParticipant::~PairingParticipant()
{
    if (m_contact)
        m_contact->signalRelease(this, __FILE__, __LINE__);
}

PairingSessionEventAdd::PairingSessionEventAdd(const std::string& jid, const std::string& name,
                                               Contact* contact)
    : PairingSessionEvent(EVENT_TYPE_ADD), m_jid(jid), m_name(name), m_contact(contact)
{
    if (m_contact)
        m_contact->signalReference(this, __FILE__, __LINE__);
}

PairingSessionEventAdd::~PairingSessionEventAdd()
{
    if (m_contact)
        m_contact->signalRelease(this, __FILE__, __LINE__);
}

PairingSession::PairingSession(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_state(0), m_participantList(nullptr), m_forwarder(nullptr),
      m_meetroom(nullptr), m_tavrin(nullptr), m_endpoint(nullptr)
{
    zv_guid_clear(&m_guid);
    if (attributes && attributes->session)
        applyDetails(attributes->session->m_pairing, attributes->session->m_meetroom,
                     attributes->session->m_jid);
}

PairingSession::~PairingSession()
{
    iMustHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    user->leavePairingSession(guidText(&m_guid), this);
    user->forgetActivePairingSession(this);
    forgetDetails();
    m_participants.clear();
    if (m_participantList) {
        // The list may be delivering on the receive thread: it is cut off from the session now
        // and deleted once the events mutex is given back.
        m_forwarder->m_session = nullptr;
        user->retire(m_forwarder);
        m_forwarder = nullptr;
        m_participantList = nullptr;
    }
}

const std::string& PairingSession::getModelName() const
{
    static const std::string name("PairingSession");
    return name;
}

void PairingSession::writeDebug(TextWriter*) const
{
    zv_printf("TODO(%s) %s %s:%d\n", "models", "PairingSession::writeDebug", __FILE__, __LINE__);
}

void PairingSession::forgetDetails()
{
    if (m_meetroom)
        m_meetroom->signalRelease(this, __FILE__, __LINE__);
    m_meetroom = nullptr;
    if (m_tavrin)
        m_tavrin->signalRelease(this, __FILE__, __LINE__);
    m_tavrin = nullptr;
    m_endpoint = nullptr;
}

unsigned PairingSession::enumerateParticipants(PairingParticipantListEnumerator* enumerator) const
{
    if (enumerator)
        for (const auto& participant : m_participants)
            enumerator->participant(participant.second.get());
    return static_cast<unsigned>(m_participants.size());
}

// Requests.

void PairingSession::create(const PairingSessionCreateParameters* parameters)
{
    ZvTavrinMessages::CreatePairingSessionRequest request;
    request.m_jid = parameters->jid;
    request.m_guid = parameters->meetroomGuid;
    sendWithResponse<CreatePairingResponse>(request, ZvControl::sendTavrinCreatePairing);
}

bool PairingSession::join()
{
    ZvTavrinMessages::JoinPairingSessionRequest request;
    request.m_pairing = m_guid;
    return sendWithResponse<JoinPairingResponse>(request, ZvControl::sendTavrinJoinPairing);
}

bool PairingSession::leave()
{
    ZvTavrinMessages::LeavePairingSessionRequest request;
    request.m_pairing = m_guid;
    return sendWithResponse<LeavePairingResponse>(request, ZvControl::sendTavrinLeavePairing);
}

bool PairingSession::destroy()
{
    ModelHub* user = getModelHub();
    ZvTavrinMessages::DestroyPairingSessionRequest request;
    request.m_pairing = m_guid;
    char server[256];
    user->getManagementServerAddress(server, sizeof(server));
    return ZvControl::sendTavrinDestroyPairing(&request, nullptr, user->getXmppClient(), server);
}

// The participant list.

void PairingSession::createParticipantList()
{
    if (m_participantList)
        return;
    ModelHub* user = getModelHub();
    // Nothing names the session's own server: without one the list could never subscribe, so
    // the publish-subscribe server of the user's session (from the hello) serves.
    std::string server = m_pubsubServer;
    if (server.empty()) {
        EventsLock lock(user->eventsMutex());
        server = user->serverStatusServer();
    }
    auto* forwarder = new PairingParticipantForwarder(user, this);
    forwarder->m_list = ZvControl::createPairingParticipantList(
        forwarder, &m_guid, user->getXmppClient(), server.c_str(), user->lowTrafficInForce());
    m_participantList = forwarder->m_list;
    m_forwarder = forwarder;
}

void PairingSession::destroyParticipantList()
{
    if (!m_participantList)
        return;
    PairingParticipantForwarder* forwarder = m_forwarder;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        forwarder->m_session = nullptr;
    }
    delete forwarder; // suspends and deletes the list
    m_forwarder = nullptr;
    m_participantList = nullptr;
}

void PairingSession::suspend(bool)
{
    zv_printf("TODO(%s) %s %s:%d\n", "models", "PairingSession::suspend", __FILE__, __LINE__);
}

void PairingSession::pairingParticipantListServerChanged(const char*)
{
    zv_printf("TODO(%s) %s %s:%d\n", "models",
              "PairingSession::pairingParticipantListServerChanged", __FILE__, __LINE__);
}

void PairingSession::participantModified(const ZvControl::PairingParticipantListEntryInterface*)
{
    zv_printf("TODO(%s) %s %s:%d\n", "models", "PairingSession::participantModified", __FILE__,
              __LINE__);
}

void PairingSession::participantAdded(const ZvControl::PairingParticipantListEntryInterface* entry)
{
    const std::string jid = entry->getJid();
    const std::string name = entry->getName();
    EventsLock lock(getModelHub()->eventsMutex());
    participantAddedLocked(jid, name);
}

void PairingSession::participantRemoved(
    const ZvControl::PairingParticipantListEntryInterface* entry)
{
    const std::string jid = entry->getJid();
    EventsLock lock(getModelHub()->eventsMutex());
    participantRemovedLocked(jid);
}

void PairingSession::participantAddedLocked(const std::string& jid, const std::string& name)
{
    ModelHub* user = getModelHub();
    // A session that lost its last reference takes no more participants.
    if (isDestroyed())
        return;
    Contact* contact =
        user->findOrCreateContact({this, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_XMPP, jid.c_str(),
                                  0, CONTACT_METHOD_SOURCE_PARTICIPANT, nullptr, name.c_str());
    // The JID is the server's data: one that makes no contact is dropped.
    if (!contact) {
        zv_printf("Pairing participant with an invalid JID dropped\n");
        return;
    }
    queue(new PairingSessionEventAdd(jid, name, contact));
    contact->signalRelease(this, __FILE__, __LINE__);
}

void PairingSession::participantRemovedLocked(const std::string& jid)
{
    if (!isDestroyed())
        queue(new PairingSessionEventRemove(jid));
}

// Applying events.

PairingSessionEvent* PairingSession::processEvent()
{
    ModelHub* user = getModelHub();
    PairingSessionEvent* event;
    {
        EventsLock lock(user->eventsMutex());
        event = popEvent<PairingSessionEvent>();
        if (!event)
            return nullptr;
        switch (event->getType()) {
        case PairingSessionEvent::EVENT_TYPE_GET_RESPONSE:
        case PairingSessionEvent::EVENT_TYPE_CREATE_RESPONSE: {
            auto* response = static_cast<PairingSessionEventResponse*>(event);
            applyDetails(response->m_pairing, response->m_meetroom, response->m_jid);
            break;
        }
        case PairingSessionEvent::EVENT_TYPE_ADD: {
            auto* add = static_cast<PairingSessionEventAdd*>(event);
            if (m_participants.find(add->m_jid) == m_participants.end())
                m_participants[add->m_jid].reset(
                    new PairingParticipant(add->m_jid, add->m_name, add->m_contact));
            break;
        }
        case PairingSessionEvent::EVENT_TYPE_REMOVE:
            m_participants.erase(static_cast<PairingSessionEventRemove*>(event)->m_jid);
            break;
        default:
            break;
        }
    }
    // A device the hub did not know is looked up now that the lock is given back.
    user->sendPendingTavrinLookups();
    return event;
}

// The details a pairing session is told of: its GUID (its key in the hub's map), its meetroom
// and the tavrin or generic endpoint of its JID.
void PairingSession::applyDetails(const ZvGuid& pairing, const ZvGuid& meetroom,
                                  const std::string& jid)
{
    iMustHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    forgetDetails();
    // A session answered with another GUID leaves its old entry.
    char key[40];
    zv_guid_to_string(key, &m_guid);
    if (!zv_guids_equal(&m_guid, &pairing))
        user->leavePairingSession(key, this);
    m_guid = pairing;
    m_meetroom = user->findOrCreateMeetroomByGuid({this, __FILE__, __LINE__}, &meetroom);
    if (!jid.empty()) {
        if (user->useGenericEndpointList()) {
            m_endpoint = user->findTavrinEndpointByJid(jid);
        } else {
            m_tavrin = user->findOrLookupTavrinByJid({this, __FILE__, __LINE__}, jid);
        }
    }
    // The first model of a GUID stays the one the lists find.
    zv_guid_to_string(key, &m_guid);
    user->enterPairingSession(key, this);
    m_state = 3;
}

} // namespace Models
} // namespace ClientCore
