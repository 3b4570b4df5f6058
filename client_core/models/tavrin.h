// Tavrin: a room device the user can pair this client with, known by its JID and the name the
// server supplies. It is made from an entry of the server's tavrin list, or empty and then
// filled by a lookup by JID or numeric uid; it can look up the pairing session it is in and
// start one with a meetroom.
//
// How to use (the hub and the UI):
// 1. The hub makes tavrins (UserModels::lookupTavrinByJid / ByUid, or from a list entry) and
//    keeps them in its map by JID; lookup() fills an empty one from the server.
// 2. The UI thread calls processEvent() until it returns null; the desktop deletes the events.
// Reaches the hub through: HubEvents, HubSession, ModelFinder, ModelRegistry (model_hub.h).
#pragma once

#include "client_core/models/endpoint.h"
#include "client_core/models/model.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/xmpp_types.h"
#include "protocols/zv_tavrin_messages/tavrin_messages.h"

#include <string>

namespace ClientCore {
namespace ZvControl {
class TavrinListEntryInterface;
}

namespace Models {

class MeetRoom;
class PairingSession;

struct PendingTavrinLookup;

struct TavrinLookupParameters
{
    std::string jid;
    uint32_t uid;
    uint32_t lookupKind; // 0 by JID, 1 by uid
};

struct PairingSessionCreateParameters
{
    std::string jid; // the device
    ZvGuid meetroomGuid;
};

// Called once with the session a pairing-session lookup found (null when it failed); a handler
// that keeps the session takes its own reference during the call.
class PairingSessionLookupResponseHandler
{
public:
    virtual ~PairingSessionLookupResponseHandler() = default;
    virtual void pairingSession(PairingSession* session) = 0;
};

class TavrinEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_LOOKUP_RESPONSE = 0,
        EVENT_TYPE_LOOKUP_FAILED = 1,
        EVENT_TYPE_ADD_PAIRING_SESSION = 2,
    };
    explicit TavrinEvent(int32_t type) : TypedModelEvent(type) {}
};

class TavrinEventLookupResponse : public TavrinEvent
{
public:
    TavrinEventLookupResponse(const std::string& name, const std::string& jid)
        : TavrinEvent(EVENT_TYPE_LOOKUP_RESPONSE), m_name(name), m_jid(jid)
    {
    }
    std::string m_name;
    std::string m_jid;
};

class TavrinEventLookupFailed : public TavrinEvent
{
public:
    explicit TavrinEventLookupFailed(::Xmpp::ERROR_CONDITION condition)
        : TavrinEvent(EVENT_TYPE_LOOKUP_FAILED), m_condition(condition)
    {
    }
    ::Xmpp::ERROR_CONDITION m_condition;
};

// Holds a reference on the session while it lives (events mutex held at both ends).
class TavrinEventAddPairingSession : public TavrinEvent
{
public:
    explicit TavrinEventAddPairingSession(PairingSession* session);
    ~TavrinEventAddPairingSession() override;
    PairingSession* m_session;
};

class Tavrin : public Model, public Endpoint
{
public:
    enum TAVRIN_STATE : uint32_t {
        TAVRIN_STATE_NONEXISTENT = 0,
        TAVRIN_STATE_CREATING = 1,
        TAVRIN_STATE_FAILURE = 2,
        TAVRIN_STATE_CREATED = 3,
    };

    struct CreateAttributes
    {
        const ZvControl::TavrinListEntryInterface* entry; // null: looked up later
    };

    // Events mutex held.
    Tavrin(ModelHub* user, const CreateAttributes* attributes);
    ~Tavrin() override;

    const std::string& getModelName() const override;
    void writeDebug(TextWriter* writer) const override;

    uint32_t getTavrinState() const { return m_state; }
    std::string getJid() const { return m_jid; }
    uint32_t getUid() const { return m_uid; }
    bool paired() const { return false; }
    PairingSession* getPairingSession() const { return m_pairingSession; }

    // Endpoint.
    bool connected() const override { return false; }
    std::string getDisplayName() const override { return m_displayName; }
    bool matchesSearchString(std::string) const override { return false; }
    int compare(Endpoint*) const override { return 0; }
    int64_t lastUsed() const override { return m_lastUsed; }

    // Null parameters retry the lookup of a tavrin in failure by its JID. Events mutex not
    // held.
    void lookup(const TavrinLookupParameters* parameters);
    // Events mutex held: the same, prepared for sendLookup; false when there is nothing to ask
    // (a lookup carrying neither a JID nor a uid is not sent).
    bool prepareLookup(const TavrinLookupParameters* parameters, PendingTavrinLookup* out);
    // Events mutex not held.
    static void sendLookup(ModelHub* user, PendingTavrinLookup* lookup);
    // Events mutex not held.
    void lookupPairingSession(PairingSessionLookupResponseHandler* handler) const;
    // Events mutex held.
    void setPairingSession(PairingSession* session);
    // Events mutex not held: the new session, created on the server.
    PairingSession* createPairingSession(MeetRoom* meetroom);

    // UI thread: the next event, or null; the caller deletes it under the events mutex.
    TavrinEvent* processEvent();

    // The answer handler of a lookup (defined with the tavrin's requests).
    class TavrinCreator;

private:
    uint32_t m_state;
    int64_t m_lastUsed;
    std::string m_displayName;
    PairingSession* m_pairingSession; // not referenced
    std::string m_jid;
    uint32_t m_uid;
};

// A lookup prepared with the events mutex held, sent once it is released.
struct PendingTavrinLookup
{
    ZvTavrinMessages::TavrinLookupRequest request;
    Tavrin::TavrinCreator* creator;
};

Tavrin* createTavrin(ModelHub* user, const ReferenceDetails& details,
                     const Tavrin::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
