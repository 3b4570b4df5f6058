// PairingSession: this client paired with a room device (a tavrin) inside a meetroom. The
// server creates a session on request, clients join and leave it, and the server publishes its
// participants on the session's node.
//
// How to use (the hub and the UI):
// 1. The hub makes a session from the user's pairing-session node (with its details) or for a
//    create request (without, then create()); it registers the session by pairing GUID.
// 2. join() / leave() / destroy() send requests on the UI thread; the active session's
//    participant list runs from createParticipantList() to destroyParticipantList().
// 3. The UI thread calls processEvent() until it returns null; the desktop deletes the events.
// Reaches the hub through: HubActiveState, HubEvents, HubSession, ModelFinder, ModelRegistry,
// Retirement (model_hub.h).
#pragma once

#include "client_core/models/model.h"
#include "client_core/zv_control/pairing_participant_list.h"
#include "client_core/zv_control/pairing_requests.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_tavrin_messages/tavrin_messages.h"

#include <map>
#include <memory>
#include <string>

namespace ClientCore {
namespace Models {

class Contact;
class GenericEndpoint;
class MeetRoom;
class Tavrin;
struct PairingSessionCreateParameters;

// One participant; holds a reference on its contact from construction to destruction (events
// mutex held at both ends).
class PairingParticipant
{
public:
    PairingParticipant(const std::string& jid, const std::string& name, Contact* contact);
    ~PairingParticipant();
    PairingParticipant(const PairingParticipant&) = delete;
    PairingParticipant& operator=(const PairingParticipant&) = delete;
    const std::string& getJid() const { return m_jid; }
    const std::string& getName() const { return m_name; }
    Contact* getContact() const { return m_contact; }

private:
    std::string m_jid;
    std::string m_name;
    Contact* m_contact;
};

class PairingParticipantListEnumerator
{
public:
    virtual ~PairingParticipantListEnumerator() = default;
    virtual void participant(const PairingParticipant* participant) = 0;
};

class PairingSessionEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_GET_RESPONSE = 0,
        EVENT_TYPE_CREATE_RESPONSE = 1,
        EVENT_TYPE_CREATE_FAILED = 2,
        EVENT_TYPE_ADD = 3,
        EVENT_TYPE_REMOVE = 4,
    };
    explicit PairingSessionEvent(int32_t type) : TypedModelEvent(type) {}
};

// Codes 0 and 1: the session's details from an answer.
class PairingSessionEventResponse : public PairingSessionEvent
{
public:
    PairingSessionEventResponse(int32_t type, const ZvGuid& pairing, const ZvGuid& meetroom,
                                const std::string& jid)
        : PairingSessionEvent(type), m_pairing(pairing), m_meetroom(meetroom), m_jid(jid)
    {
    }
    ZvGuid m_pairing;
    ZvGuid m_meetroom;
    std::string m_jid;
};

class PairingSessionEventCreateFailed : public PairingSessionEvent
{
public:
    explicit PairingSessionEventCreateFailed(::Xmpp::ERROR_CONDITION condition)
        : PairingSessionEvent(EVENT_TYPE_CREATE_FAILED), m_condition(condition)
    {
    }
    ::Xmpp::ERROR_CONDITION m_condition;
};

// Holds a reference on the contact while it lives (events mutex held at both ends).
class PairingSessionEventAdd : public PairingSessionEvent
{
public:
    PairingSessionEventAdd(const std::string& jid, const std::string& name, Contact* contact);
    ~PairingSessionEventAdd() override;
    std::string m_jid;
    std::string m_name;
    Contact* m_contact;
};

class PairingSessionEventRemove : public PairingSessionEvent
{
public:
    explicit PairingSessionEventRemove(const std::string& jid)
        : PairingSessionEvent(EVENT_TYPE_REMOVE), m_jid(jid)
    {
    }
    std::string m_jid;
};

class PairingSession : public Model, public ZvControl::PairingParticipantListEventHandler
{
public:
    struct CreateAttributes
    {
        const ZvTavrinMessages::PairingSession* session; // null: no details yet
    };

    // Events mutex held.
    PairingSession(ModelHub* user, const CreateAttributes* attributes);
    ~PairingSession() override;

    const std::string& getModelName() const override;
    void writeDebug(TextWriter* writer) const override;

    // 0 without details, 3 once they are known.
    uint32_t getPairingState() const { return m_state; }
    const ZvGuid* getGuid() const { return &m_guid; }
    Tavrin* getTavrin() const { return m_tavrin; }
    GenericEndpoint* getEndpoint() const { return m_endpoint; }
    MeetRoom* getMeetroom() const { return m_meetroom; }
    // In JID order; a null enumerator only counts.
    unsigned enumerateParticipants(PairingParticipantListEnumerator* enumerator) const;

    // Requests (UI thread, events mutex not held); false when nothing was sent.
    void create(const PairingSessionCreateParameters* parameters);
    bool join();
    bool leave();
    bool destroy();

    // The participant list (UI thread).
    void createParticipantList();
    void destroyParticipantList();
    void suspend(bool suspended);

    // PairingParticipantListEventHandler (XMPP receive thread).
    void pairingParticipantListServerChanged(const char* server) override;
    void participantAdded(const ZvControl::PairingParticipantListEntryInterface* entry) override;
    void participantRemoved(const ZvControl::PairingParticipantListEntryInterface* entry) override;
    void participantModified(const ZvControl::PairingParticipantListEntryInterface* entry) override;

    // UI thread: the next event, or null; the caller deletes it under the events mutex.
    PairingSessionEvent* processEvent();

    // Events mutex held: queues an event (the answers to the session's requests).
    void queue(PairingSessionEvent* event) { pushEventImpl(event, __FILE__, __LINE__); }
    // Events mutex not held: the same, taking it.
    void queueLocking(PairingSessionEvent* event);
    // Events mutex not held: drops a reference the referrer holds.
    void releaseLocking(const void* referrer);

private:
    class PairingParticipantForwarder;
    template <typename Response, typename Request, typename Send>
    bool sendWithResponse(const Request& request, Send send);
    // Events mutex held.
    void participantAddedLocked(const std::string& jid, const std::string& name);
    void participantRemovedLocked(const std::string& jid);
    void applyDetails(const ZvGuid& pairing, const ZvGuid& meetroom, const std::string& jid);
    void forgetDetails();

    uint32_t m_state;
    std::map<std::string, std::unique_ptr<PairingParticipant>> m_participants;
    ZvControl::PairingParticipantListInterface* m_participantList;
    PairingParticipantForwarder* m_forwarder; // owns the list
    std::string m_pubsubServer;
    ZvGuid m_guid;
    MeetRoom* m_meetroom;
    Tavrin* m_tavrin;
    GenericEndpoint* m_endpoint; // not referenced
};

PairingSession* createPairingSession(ModelHub* user, const ReferenceDetails& details,
                                     const PairingSession::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
