// ParticipantList: the participants of one call. It follows the server's participant list of
// the call's running conference instance (reported on the XMPP receive thread), turns each
// participant into a CallParticipation and sorts them into those in the conference (active)
// and those invited but not in it. It reports the conference's first join and last leave, the
// call becoming or ceasing to be one-to-one, focus changes and the call's picture. The models'
// participant list: it follows the control client's list of the same name
// (ZvControl::ParticipantList), and the desktop's Qt object (PcClient::Models::ParticipantList)
// is made around it.
//
// How to use (the call does this):
// 1. Created with its call through createParticipantList (events mutex held).
// 2. instanceGuidChanged(guid, server) attaches it to a conference instance (mutex released);
//    true asks the caller to clearParticipants() under the mutex.
// 3. Participants invited from here enter through addParticipant (mutex held).
// 4. The UI thread drains processEvent(); the two sets change only there.
// 5. callDestroyed() when the call goes (after instanceGuidChanged(null, ...)).
// stopFollowing() (mutex released) when nothing can follow the server's list any more (the
// server lost): the list forgets its participants until the next instanceGuidChanged.
// Reaches the hub through: HubEvents, HubSession, ModelFinder, ModelRegistry, Retirement
// (model_hub.h).
#pragma once

#include "client_core/models/model.h"
#include "client_core/zv_control/participant_list.h"
#include "common/zv_random/zv_guid.h"

#include <set>

namespace ClientCore {
namespace Models {

class Call;
class CallParticipation;
class Contact;
class ContactMethod;

class ParticipantListEvent : public ModelEventBase
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_PARTICIPANT_ADDED = 0,
        EVENT_TYPE_PARTICIPANT_REMOVED = 1,
        EVENT_TYPE_INVITED_PARTICIPANT_ADDED = 2,
        EVENT_TYPE_INVITED_PARTICIPANT_REMOVED = 3,
        EVENT_TYPE_PARTICIPANT_JOINED = 4,
        EVENT_TYPE_PARTICIPANT_LEFT = 5,
        EVENT_TYPE_PARTICIPANT_DUPLICATE = 6,
        EVENT_TYPE_PARTICIPANT_INVITED_LOCALLY = 7,
        EVENT_TYPE_FOCUS_CHANGED = 8,
    };
    // Events mutex held: references both participations while it lives.
    ParticipantListEvent(EVENT_TYPE type, CallParticipation* participant,
                         CallParticipation* existing);
    ~ParticipantListEvent() override;

    EVENT_TYPE getType() const { return m_type; }
    CallParticipation* getParticipant() const { return m_participant; }
    CallParticipation* getExistingParticipant() const { return m_existing; }

private:
    EVENT_TYPE m_type;
    CallParticipation* m_participant;
    CallParticipation* m_existing;
};

class ParticipantListEnumerator
{
public:
    virtual ~ParticipantListEnumerator() = default;
    virtual void participant(CallParticipation* participation) = 0;
};

class ParticipantList : public Model, public ZvControl::ParticipantListEventHandler
{
public:
    struct CreateAttributes
    {
        Call* call;
    };

    // Events mutex held.
    ParticipantList(ModelHub* user, const CreateAttributes* attributes);
    ~ParticipantList() override;

    void writeDebug(TextWriter* writer) const override;
    const std::string& getModelName() const override;

    // The call's side.
    bool instanceGuidChanged(const ZvGuid* guid, const char* serverAddress);
    // Events mutex held.
    void clearParticipants();
    // UI thread, mutex released. Without a session nobody can know who is in the conference,
    // so the list shows nobody rather than whom it last heard of: its participants are marked
    // removed and the server's list object goes with the instance it followed. The next
    // instanceGuidChanged (the call's refresh once its lists report it again) attaches it
    // afresh, and the server's entries bring the participants back.
    void stopFollowing();
    void callDestroyed();
    CallParticipation* addParticipant(const ReferenceDetails& details, Contact* contact,
                                      const ContactMethod* method, const ZvGuid* guid);
    // The hub's side.
    void suspend(bool suspended);
    void registerForSpeakerAndPresenter(bool enable);

    // Server callbacks (XMPP receive thread; take the events mutex).
    void participantAdded(ZvControl::ParticipantListEntryInterface* entry) override;
    void participantRemoved(ZvControl::ParticipantListEntryInterface* entry) override;
    void participantModified(ZvControl::ParticipantListEntryInterface* entry) override;

    // Queries (UI thread, or with the events mutex held).
    CallParticipation* findParticipant(const ZvGuid* guid) const;
    CallParticipation* findParticipant(const char* address) const;
    unsigned enumerateParticipants(ParticipantListEnumerator* enumerator) const;
    unsigned enumerateInvitedParticipants(ParticipantListEnumerator* enumerator) const;
    unsigned enumerateInvitedHereParticipants(ParticipantListEnumerator* enumerator) const;
    bool isInCall(const CallParticipation* participation) const;
    bool isInCall(const Contact* contact) const;
    CallParticipation* getFocusedParticipant() const;
    CallParticipation* getParticipant(unsigned uid) const;
    // Every participation of the call the list knows (set order).
    const std::set<CallParticipation*>& knownParticipants() const { return m_participants; }
    // Events mutex held: a participation made for this list enters its set, and leaves it as
    // it goes.
    void enterParticipation(CallParticipation* participation)
    {
        m_participants.insert(participation);
    }
    void leaveParticipation(CallParticipation* participation)
    {
        m_participants.erase(participation);
    }

    // UI thread: the next event, or null.
    ParticipantListEvent* processEvent();

    // Events mutex held: queue one event on the list.
    void queue(ParticipantListEvent::EVENT_TYPE type, CallParticipation* participant,
               CallParticipation* existing = nullptr);
    void appropriateParticipantRemovedEvent(CallParticipation* participation);

private:
    // The drain's reports, each under the events mutex and only with a call.
    void reportFirstJoined();
    void reportLastLeft();
    void reportPointToPoint();
    void reportPicture();
    // Events mutex held: the contact of an entry (referenced for the caller), or null.
    Contact* contactForEntry(ZvControl::ParticipantListEntryInterface* entry, uint32_t source,
                             bool withName, ContactMethod** method);
    // Events mutex held: a call without a name of its own refreshes its participant-derived one.
    void refreshCallName();
    // Drops an event whose set membership does not hold (server order the sets cannot follow).
    bool membershipHolds(const ParticipantListEvent* event) const;

    std::set<CallParticipation*> m_activeParticipants;
    std::set<CallParticipation*> m_invitedParticipants;
    ZvControl::ParticipantListInterface* m_participantList;
    bool m_suspended;
    bool m_registeredForSpeakerAndPresenter;
    ZvGuid m_instanceGuid;
    char m_serverAddress[256];
    std::set<CallParticipation*> m_participants;
    Call* m_call;
};

ParticipantList* createParticipantList(ModelHub* user, const ReferenceDetails& details,
                                       const ParticipantList::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
