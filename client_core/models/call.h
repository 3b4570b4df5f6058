// Call: the model of one conference as this client sees it: a call the user is creating, a
// conference of the user's conference list, one this client's device is in or rung by, or a
// meetroom's conference. It adds the call state machine and the conference requests that
// drive it (create, join, leave, cancel, ignore, ringing, end, recording, blocking) to the
// server object.
//
// How to use (the hub and the UI):
// 1. The hub creates calls through createCall with the events mutex held; the conference and
//    device lists feed them through update / updateDeviceList / removeDeviceList.
// 2. The UI makes a call active (UserModels::setActiveCall) or calls start(); the state
//    derivation that runs when a state-changed event is applied joins, creates and publishes
//    the active call as the answers and lists come in.
// 3. Requests are sent with the events mutex released; each answer handler holds a reference
//    on the call until it has run.
// Reaches the hub through: HubActiveState, HubEvents, HubSession, ModelFinder, ModelRegistry,
// Retirement (model_hub.h).
#pragma once

#include "client_core/models/meetroom_picture_parameters.h"
#include "client_core/models/server_object.h"
#include "client_core/zv_control/conference_info.h"
#include "client_core/zv_control/shared_client_state.h"
#include "protocols/zv_control_messages/control_connection_parameters.h"
#include "protocols/zv_management_client_messages/conference_messages.h"
#include "protocols/zv_management_client_messages/management_common_records.h"

#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace ClientCore {
namespace ZvControl {
class ConferenceListEntryInterface;
class DeviceListEntryInterface;
} // namespace ZvControl

namespace Models {

class CallInfoForwarder;
class CallParticipation;
class Contact;
class ContactMethod;
class LocalVideoSource;
class MeetRoom;
class MessageBoard;
class ParticipantList;
class SipEndpoint;
class Whiteboard;

// One person to invite: the contact (never null) and the method to reach them by (null: the
// contact's best one).
struct ParticipantInvitation
{
    Contact* contact;
    ContactMethod* contactMethod;
};

// The user's participations in one call, ordered by JID.
struct ParticipationStateLess
{
    bool operator()(const ClientCore::Xmpp::ParticipationState& a,
                    const ClientCore::Xmpp::ParticipationState& b) const
    {
        return a.jid < b.jid;
    }
};

enum OUTGOING_CALL_STATE {
    OUTGOING_CALL_STATE_NONE = 0,
    OUTGOING_CALL_STATE_CALLING = 1,
    OUTGOING_CALL_STATE_RINGING = 2,
    OUTGOING_CALL_STATE_CONNECTED = 3,
};

struct CallCreateParameters
{
    bool pointToPoint;
    char name[256];
    MeetRoom* meetroom; // null for a call without meetroom
};

struct CallPictureParameters
{
    bool isMeetroomCall;
    Contact* contacts[3];               // set by the participant list
    MeetRoomPictureParameters meetroom; // a meetroom call's own picture
};

class Call : public ServerObject, public ZvControl::ConferenceInfoEventHandler
{
public:
    enum CALL_STATE {
        CALL_STATE_CREATING = 0,
        CALL_STATE_FAILED_TO_CREATE = 1,
        CALL_STATE_INACTIVE = 2,
        CALL_STATE_ACTIVE = 3,
        CALL_STATE_INVITED = 4,
        CALL_STATE_IN_CALL = 5,
        CALL_STATE_ON_HOLD = 6,
        CALL_STATE_ENDED = 7,
    };

    // At most one pointer is set; none: a call made here (joins by URI or numeric id).
    struct CreateAttributes
    {
        const CallCreateParameters* createParameters;
        const ZvControl::DeviceListEntryInterface* deviceListEntry;
        const ZvControl::ConferenceListEntryInterface* conferenceListEntry;
    };

    // Events mutex held.
    Call(ModelHub* user, const CreateAttributes* attributes);
    // Events mutex held, UI thread.
    ~Call() override;

    const std::string& getModelName() const override;
    void writeDebug(TextWriter* writer) const override;
    bool getDisplayName(char* out, unsigned long size) const override;
    bool unknownEvent(ServerObjectEvent* event) override;

    // Lists (events mutex held).
    void update(const ZvControl::ConferenceListEntryInterface* entry);
    // Events mutex held: whether the conference list holds the call (it lets go of it itself).
    void setOnConferenceList(bool on) { m_onConferenceList = on; }
    // Events mutex held, at sign-out: the GUIDs the session's joins gave go. A call made or
    // joined here that no list holds (its create or join never came to a conference the lists
    // report) loses its GUIDs too, so it ends and leaves the call list.
    void sessionEnded();
    void setConferenceInstanceGuid(const ZvGuid* guid);
    void updateDeviceList(const ZvControl::DeviceListEntryInterface* entry, bool isUpdate) override;
    void removeDeviceList(const ZvControl::DeviceListEntryInterface* entry) override;
    void setMeetRoom(MeetRoom* meetroom);
    // XMPP receive thread; takes the events mutex.
    void infoReceived(const ZvManagementClientMessages::ConferenceInfo* info) override;
    // Events mutex held.
    void addToCallList();

    // Requests (UI thread, events mutex not held).
    void start();
    void providePasscode(const char* passcode);
    void cancel();
    void leave(bool keepEndpoint);
    void end();
    void deleteCall();
    void ignore();
    void ringing();
    void cancelInvite();
    void hold();
    void startRecording();
    void stopRecording();
    void blockAllAudioButSelf(bool block);
    void blockAllVideoButSelf(bool block);
    void remotelyBlockSelfAudio(bool block);
    void remotelyBlockSelfVideo(bool block);
    bool getReconnectGuid(ZvGuid* out);
    // What the hub's joins by URI or numeric id set before providePasscode (events mutex held).
    void setJoinTarget(const ZvGuid* joiningGuid, const char* uri, const char* numericId);

    // Queries (UI thread).
    CALL_STATE getCallState() const { return m_state; }
    OUTGOING_CALL_STATE getOutgoingCallState() const { return m_outgoingState; }
    bool createdHere() const { return m_createdHere; }
    uint32_t callType() const { return m_participation.m_callType; }
    MeetRoom* getMeetRoom() const { return m_meetRoom; }
    bool isMeetRoomCall() const { return m_pictureParameters.isMeetroomCall; }
    void getConferenceInfo(ZvManagementClientMessages::ConferenceInfo* out) const
    {
        *out = m_conferenceInfo;
    }
    const CallPictureParameters* getPictureParameters() const;
    // The one remote participant's contact of a call without meetroom, else null.
    Contact* getContact() const;
    // The meetroom or the single contact matches, or the text is the name (case ignored).
    bool matchesSearchString(const char* text) const;
    void updatePictureParameters(Contact* a, Contact* b, Contact* c);
    bool shouldAlertUser() const { return m_participation.m_ringing; }
    void getInviterName(char* out, unsigned long size) const;
    // The contact of the inviter's JID, or null; takes the events mutex.
    Contact* getInviter() const;
    bool canModifyParticipants() const { return m_participation.m_canAddRemoveParticipants; }
    bool canBlockOthersAudio() const { return m_participation.m_canAudioMuteOthers; }
    bool canBlockOthersVideo() const { return m_participation.m_canVideoMuteOthers; }
    bool canBlockOwnAudio() const { return m_participation.m_canAudioMuteSelf; }
    bool canBlockOwnVideo() const { return m_participation.m_canVideoMuteSelf; }
    bool canControlRecording() const { return m_participation.m_canRecordConference; }
    bool leaveWillEndConference() const { return m_participation.m_disconnectWillEndConference; }
    bool getConferenceEncryptionStatus() const { return m_participation.m_showEncryption; }
    bool canEndConference() const;
    bool isAudioRemotelyBlocked(unsigned long long* since) const;
    bool isVideoRemotelyBlocked(unsigned long long* since) const;
    bool beingRecorded() const { return m_conferenceInfo.m_recording; }
    bool shouldBeActiveCall() const { return m_shouldBeActiveCall; }
    // Events mutex held: the hub marks a call to be made active once it has been joined.
    void setShouldBeActiveCall(bool should) { m_shouldBeActiveCall = should; }
    bool joiningConference() const { return m_joiningConference; }
    bool creating() const { return m_creating; }
    bool maintainingOnHold() const { return m_maintainingOnHold; }
    // Events mutex held (the hub's lists).
    void setMaintainingOnHold(bool maintaining) { m_maintainingOnHold = maintaining; }
    const ZvGuid* getMeetRoomGuid() const { return &m_meetroomGuid; }
    const ZvControlMessages::ConferenceParticipationParameters& participationParameters() const
    {
        return m_participation;
    }
    const char* getPubsubServer() const { return m_pubsubServer; }
    // The meetroom's board for a call of a meetroom, else the call's own.
    MessageBoard* getMessageBoard() const;
    MessageBoard* getOwnMessageBoard() const { return m_messageBoard; }
    // Whether the conference's information allows posting (true until it says otherwise).
    bool messageBoardEnabled() const { return m_conferenceInfo.m_messageBoardEnabled; }
    // Events mutex held: the contact of a participation of this call, or null. The call keeps
    // no participant list yet, so no sender is known by its participation.
    Contact* findParticipantContact(const ZvGuid* participant) const;

    ParticipantList* getParticipantList() const { return m_participantList; }
    // Events mutex held: queues the recomputation of the outgoing call state.
    void setOutgoingCallState();

    // Media (UI thread, events mutex not held).
    void participateWithMedia(bool video, bool audio, void* window, bool* sessionCreated,
                              bool participationType);
    void stopParticipatingWithMedia();
    void presentStream(LocalVideoSource* source);
    LocalVideoSource* currentPresentingStream() const { return m_presentingStream; }
    bool presentWhiteboard(Whiteboard* whiteboard);
    void sendDtmf(const char* digits);
    bool okToRetryMediaSession() override;
    bool canRequestSeparatePresentation() const;
    bool receivingPresentation() const { return m_receivingPresentation; }
    // Media-session callback (media-sessions thread).
    bool serverRequestedStreams(bool a, bool b, bool presentation, bool d, bool e) override;
    // The server asked for the presentation stream or stopped asking (events mutex held).
    void reportRequestedStreams(bool presentation) override;

    // The user's own participations (UI thread).
    unsigned enumerateCallParticipations(ClientCore::Xmpp::ParticipationEnumerator* enumerator);
    bool getCallParticipation(ClientCore::Xmpp::ParticipationState* out, bool* isOurs,
                              const char* jid);
    bool getLocalParticipation(ClientCore::Xmpp::ParticipationState* out);
    bool phoneInCall();
    bool otherClientInCall();

    // Invitations and participants (UI thread, events mutex not held). A participation
    // written to out[i] holds a reference for the caller (details) through the desktop count.
    void invite(const ReferenceDetails& details, const ParticipantInvitation* invitations,
                CallParticipation** out, int count);
    void uninvite(const CallParticipation* participation);
    void remotelyBlockAudio(const CallParticipation* participation, bool block);
    void remotelyBlockVideo(const CallParticipation* participation, bool block);
    void focusParticipant(const CallParticipation* participation);
    void clearFocusedParticipant();

    // Contributions to endpoints.
    bool canContribute(const ServerObject* target) const override;
    void getContributingOptions(ZvManagementClientMessages::ResourceConnectionParameters* out,
                                const ServerObject* endpoint) const override;
    using ServerObject::contribute;
    bool contribute(SipEndpoint* endpoint, bool mainVideo, ZvMessages::Layout layout,
                    bool presentation);
    void setContributingLayout(bool mainVideo, ZvMessages::Layout layout, bool presentation);

    // The conference's custom invitation text (UI thread).
    enum CUSTOM_INVITE_STATE {
        CUSTOM_INVITE_STATE_NOT_ATTEMPTED = 0,
        CUSTOM_INVITE_STATE_IN_PROGRESS = 1,
        CUSTOM_INVITE_STATE_RECEIVED = 2,
        CUSTOM_INVITE_STATE_RETRY_PENDING = 3,
        CUSTOM_INVITE_STATE_FAILED = 4,
    };
    std::string getCustomInviteText(const std::string& preferredLanguage,
                                    unsigned long long* retryInMs, bool* valid);
    CUSTOM_INVITE_STATE customInviteState() const { return m_inviteText.state(); }
    // The answer of the conference-invite request (XMPP receive thread; queues only).
    void customInviteResponse(::Xmpp::ERROR_CONDITION condition,
                              const ZvManagementClientMessages::ConferenceInviteResponse* r);

    // The display name built from the remote participants' names (in order), falling back to
    // "Invitation from <inviter>" and "Empty call". The participant list supplies the names.
    static void writeDisplayNameFromNames(const std::vector<std::string>& names,
                                          const char* inviterName, char* out, unsigned long size);
    void writeDisplayNameFromParticipantList(char* out, unsigned long size) const;

private:
    class CallCreator;
    class ConferenceJoinObject;

    // The conference's custom invitation text and the state of its request (UI thread; the
    // answer only queues events). A part of its own, in call_invite_text.cpp.
    class InviteText
    {
    public:
        // The text as known; asks the server when none is valid or a retry is due.
        std::string get(Call* call, const std::string& preferredLanguage,
                        unsigned long long* retryInMs, bool* valid);
        CUSTOM_INVITE_STATE state() const { return m_state; }
        // Applies a text-changed or failure event; true (both go to the UI).
        bool apply(ServerObjectEvent* event);
        void writeDebug(TextWriter* writer) const;

    private:
        std::string m_text;
        time_t m_expiry = 0;
        CUSTOM_INVITE_STATE m_state = CUSTOM_INVITE_STATE_NOT_ATTEMPTED;
        unsigned long long m_retryAt = 0;
    };

    // Media and participations (call_media.cpp).
    void refreshParticipation();
    void withdrawParticipation();
    // Advertises and requests nothing more, and destroys the session unless it failed.
    void endMediaSession();
    bool applyMediaEvent(ServerObjectEvent* event);
    bool applyParticipationEvent(ServerObjectEvent* event);
    OUTGOING_CALL_STATE computeOutgoingCallState() const;
    bool isOurResource(const std::string& jid) const;
    std::string thisClientJid() const;
    void writeMediaDebug(TextWriter* writer) const;
    // Invitations.
    struct PendingInvitation
    {
        ParticipantInvitation invitation;
        CallParticipation* participation; // referenced by the call
    };
    bool performInvite(const ParticipantInvitation& invitation, CallParticipation* participation);
    void invitePendingParticipants();
    // Events mutex held: releases every pending invitation's participation.
    void dropPendingInvitations();
    // Events mutex held: hands a participation's reference to the desktop caller.
    void handToCaller(CallParticipation* participation, const ReferenceDetails& details);

    // The state derivation of a state-changed event; true when the state changed.
    bool applyStateChange(ServerObjectEvent* event);
    // Events mutex held: tells the hub's activity list that the call started or ended for the
    // user with this change of state, or, with no change, that the device
    // list showed it (so that a running call has its entry in the Calls list).
    void reportActivity(CALL_STATE old, CALL_STATE next);
    void reportShownOnDeviceList();
    void updateMeetroomPictureParameters();
    // Events mutex released.
    void refreshParticipantList();
    void publishActiveCall(const ZvGuid* guid);
    // Sends the join by configured GUID (start) or by the join target (providePasscode).
    void sendJoin(bool byJoinTarget, const char* passcode);
    std::string managementServer() const;
    std::string controlServer() const;
    ZvGuid instanceGuidCopy();

    CALL_STATE m_state;
    OUTGOING_CALL_STATE m_outgoingState;
    CallPictureParameters m_pictureParameters;
    ZvControlMessages::ConferenceParticipationParameters m_participation;
    ZvManagementClientMessages::ConferenceInfo m_conferenceInfo;
    MeetRoom* m_meetRoom;
    MessageBoard* m_messageBoard; // created with the call, referenced by it
    // Receives the conference information for the call; outlives it when the call goes first.
    CallInfoForwarder* m_infoForwarder;
    char m_pubsubServer[256];
    ZvManagementClientMessages::ConferenceParameters m_createParameters;
    ZvGuid m_meetroomGuid;
    unsigned long long m_audioBlockedSince;
    unsigned long long m_videoBlockedSince;
    bool m_shouldBeActiveCall;
    bool m_creating;
    bool m_createdHere;
    bool m_onConferenceList = false;
    bool m_sessionEnded = false; // signed out while made or joined here: no longer creating
    bool m_createFailed;
    bool m_joiningConference;
    ZvGuid m_joiningGuid;
    std::string m_joinUri;
    std::string m_joinNumericId;
    bool m_maintainingOnHold;

    ParticipantList* m_participantList;
    InviteText m_inviteText;
    // The participation this client published, and the user's participations.
    ClientCore::Xmpp::CallParticipationRegistration* m_registration;
    ClientCore::Xmpp::ParticipationState m_lastPublished;
    std::set<ClientCore::Xmpp::ParticipationState, ParticipationStateLess> m_participations;
    // Presenting and the media asked for.
    LocalVideoSource* m_presentingStream;
    bool m_presentationRequestedByServer;
    bool m_receivingPresentation;
    bool m_sendingVideo;
    bool m_sendingAudio;
    uint32_t m_videoValue;
    ZvManagementClientMessages::ResourceConnectionParameters m_contributionSettings;
    std::vector<PendingInvitation> m_pendingInvitations;
};

Call* createCall(ModelHub* user, const ReferenceDetails& details,
                 const Call::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
