// CallParticipation: one participant of one call: somebody invited from here, somebody the
// server lists in the conference, or the user. The call's participant list creates, sorts and
// removes participations and feeds them the server's per-participant information; the
// participation keeps it for the UI, links the participant to a contact and offers the
// per-participant conference requests and the question why the participant was disconnected.
//
// How to use:
// 1. The participant list creates it through createCallParticipation (events mutex held) and
//    writes the server's flags into it directly, or queues an info-change event on it.
// 2. The UI thread calls processEvent() until null; each returned event changed something.
// 3. removeFromCall / setActiveSpeaker / remotelyBlock* / retry go through the call;
//    requestDisconnectInfo asks the server once.
// Reaches the hub through: HubEvents, HubSession, ModelRegistry (model_hub.h).
#pragma once

#include "client_core/models/model.h"
#include "client_core/zv_control/session_requests.h"
#include "common/zv_random/zv_guid.h"

#include <string>

namespace ClientCore {
namespace Models {

class Call;
class Contact;
class ContactMethod;
class ParticipantList;

// What the server's participant list says of one participant: the participant list copies it
// into a participation it learns of, and an info-change event carries a later word.
struct ParticipantInfo
{
    bool speaking = false;
    bool presenting = false;
    uint32_t encryptionState = 0;
    bool focused = false;
    bool muted = false;
    bool audioRemotelyBlocked = false;
    bool videoRemotelyBlocked = false;
    bool badAudio = false;
    bool ringing = false;
    bool audioOnly = false;
    char name[256] = {};
};

class CallParticipationEvent : public ModelEventBase
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_INFO_CHANGE = 0,
        EVENT_TYPE_DISCONNECT_INFO = 1,
    };
    // Events mutex held (the contact is referenced while the event lives).
    static CallParticipationEvent* createInfoChangeEvent();
    static CallParticipationEvent* createDisconnectInfoEvent();
    static CallParticipationEvent*
    createDisconnectInfoEvent(const ZvManagementClientMessages::DisconnectedCallInfoResponse* r);
    ~CallParticipationEvent() override;

    EVENT_TYPE getType() const { return m_type; }
    // Events mutex held: the event's contact (referenced, released with the event).
    void setContact(Contact* contact);
    Contact* getContact() const { return m_contact; }

    EVENT_TYPE m_type;
    ParticipantInfo m_info;
    uint32_t m_disconnectReason = 0;
    bool m_disconnectInfoAvailable = false;

private:
    explicit CallParticipationEvent(EVENT_TYPE type) : m_type(type) {}
    Contact* m_contact = nullptr;
};

class CallParticipation : public Model, public ZvControl::DisconnectInfoResponseHandler
{
public:
    enum ENCRYPTION_STATE {
        ENCRYPTION_STATE_UNKNOWN = 0,
        ENCRYPTION_STATE_UNENCRYPTED = 1,
        ENCRYPTION_STATE_ENCRYPTED = 2,
    };

    struct CreateAttributes
    {
        Call* call;
        ParticipantList* participantList;
        Contact* contact;
        const ContactMethod* contactMethod;
        const ZvGuid* guid; // null: none yet
    };

    // Events mutex held.
    CallParticipation(ModelHub* user, const CreateAttributes* attributes);
    ~CallParticipation() override;

    void writeDebug(TextWriter* writer) const override;
    const std::string& getModelName() const override;
    // UI thread: the next event that changed something, or null.
    CallParticipationEvent* processEvent();

    bool isPresenting() const { return m_info.presenting; }
    bool isSpeaking() const { return m_info.speaking; }
    bool isFocused() const { return m_info.focused; }
    bool isMuted() const { return m_info.muted; }
    bool isAudioRemotelyBlocked() const { return m_info.audioRemotelyBlocked; }
    bool isVideoRemotelyBlocked() const { return m_info.videoRemotelyBlocked; }
    bool isBadAudio() const { return m_info.badAudio; }
    bool isAudioOnly() const { return m_info.audioOnly; }
    bool isRinging() const { return m_info.ringing; }
    Contact* getContact() const { return m_contact; }
    const ContactMethod* getContactMethod() const { return m_contactMethod; }
    Call* getCall() const { return m_call; }
    unsigned uid() const { return m_uid; }
    const ZvGuid& getGuid() const { return m_guid; }
    bool everBeenInCall() const { return m_everInCall; }
    bool invitedHere() const { return m_invitedHere; }
    bool isEncrypted() const { return m_info.encryptionState == ENCRYPTION_STATE_ENCRYPTED; }
    bool isRemoved() const { return m_removed; }
    bool isLocal() const;
    bool isInCall() const;
    void getDisplayName(char* out, unsigned long size) const;
    bool matchesSearchString(const char* text) const;

    // Requests through the call (nothing without one); UI thread, events mutex not held.
    void removeFromCall();
    void setActiveSpeaker();
    void remotelyBlockAudio(bool block);
    void remotelyBlockVideo(bool block);
    void retry(Call* call);
    // Events mutex held.
    void leftCall();

    bool requestDisconnectInfo();
    bool getDisconnectInfo(ZvManagementClientMessages::DisconnectedCallInfoResponse* out) const;
    // The answer (XMPP receive thread; queues only).
    void success(const ZvManagementClientMessages::DisconnectedCallInfoResponse* r) override;
    void failure(::Xmpp::ERROR_CONDITION condition) override;

    // Events mutex held.
    void pushEvent(CallParticipationEvent* event, const char* file, unsigned line)
    {
        pushEventImpl(event, file, line);
    }

    // An invitation sent from here. Events mutex held: the call sends one, and the server
    // answers with the participant's GUID or refuses it.
    void setInvitedHere() { m_invitedHere = true; }
    void invitationAccepted(const ZvGuid& participantGuid);
    void invitationRefused();

    // The participant list's bookkeeping, events mutex held: what the server said first,
    // whether the participation was in the conference at the list's last word of it, whether
    // the server took it off (it may come back), and the list forgetting it.
    void takeServerInfo(const ParticipantInfo& info) { m_info = info; }
    const char* getServerName() const { return m_info.name; }
    bool wasInCall() const { return m_lastWasInCall; }
    void setWasInCall(bool inCall) { m_lastWasInCall = inCall; }
    void setRemoved(bool removed) { m_removed = removed; }
    void detachFromParticipantList() { m_participantList = nullptr; }
    // The list applying its events (UI thread): the participant joined the conference (it is
    // no longer only invited), or the invitation is over and rings no more; a duplicate of an
    // invitation from here takes its place.
    void joinedCall()
    {
        m_invitedHere = false;
        m_everInCall = true;
    }
    void invitationEnded()
    {
        m_invitedHere = false;
        m_info.ringing = false;
    }
    void takeOverInvitation() { m_invitedHere = true; }

private:
    // Events mutex held: the contact the participation names.
    void changeContact(Contact* contact);

    bool m_invitedHere = false;
    ParticipantInfo m_info;
    unsigned m_uid = 0;
    uint32_t m_disconnectReason = 0;
    bool m_disconnectInfoAvailable = false;
    bool m_disconnectInfoRequested = false;
    bool m_awaitingDisconnectInfo = false; // holds a reference on itself for the answer
    Contact* m_contact;
    const ContactMethod* m_contactMethod; // not referenced
    Call* m_call;
    bool m_removed = false;
    bool m_lastWasInCall = false;
    bool m_everInCall = false;
    ParticipantList* m_participantList; // not referenced
    ZvGuid m_guid;
};

CallParticipation* createCallParticipation(ModelHub* user, const ReferenceDetails& details,
                                           const CallParticipation::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
