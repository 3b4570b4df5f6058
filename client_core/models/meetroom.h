// MeetRoom: one persistent meeting room on the server: its name, GUID, the user's permissions in
// it, its members, its message board and its generated picture.
//
// How to use:
// 1. From the meetroom list: the hub creates one per list entry (createMeetRoom with the entry)
//    and passes the entry's changes on with update(entry), events mutex held. The first
//    info-changed event applied while the meetroom is on the meetroom list creates its member
//    list; the board follows the meetroom's GUID.
// 2. From the user: UserModels::createMeetRoom(details, parameters) makes one without GUID and
//    sends the create request (performCreate); invitations made meanwhile wait (at most 32)
//    and are sent once the server has given the GUID.
// 3. The UI thread drains processEvent; the member list's callbacks, the creator's and the
//    invitors' answers arrive on the XMPP receive thread and only queue events.
// Reaches the hub through: HubEvents, HubSession, ModelFinder, ModelRegistry, Retirement
// (model_hub.h).
#pragma once

#include "client_core/models/meetroom_picture_parameters.h"
#include "client_core/models/model.h"
#include "client_core/zv_control/meetroom_member_list.h"
#include "client_core/zv_control/meetroom_requests.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_meetroom_messages/meetroom_messages.h"

#include <map>
#include <set>

namespace ClientCore {
namespace ZvControl {
class MeetroomListEntryInterface;
class BrandingUriRequestResponseHandler;
} // namespace ZvControl

namespace Models {

class Call;
class Contact;
class MeetRoomActivityFeed;
class MeetRoomParticipant;
class MessageBoard;
class Sidekit;

struct MeetRoomParticipantInvitation
{
    Contact* contact;
    bool flag; // not read by the meetroom
};

// The name, URI and passcode of a new meetroom; uriFlag asks for exactly that URI.
struct MeetRoomCreateParameters
{
    char name[256];
    bool uriFlag;
    char uri[128];
    char passcode[64];
};

class MeetRoomEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_ADD = 0,
        EVENT_TYPE_REMOVE = 1,
        EVENT_TYPE_INFO_CHANGED = 2,
        EVENT_TYPE_STATE_CHANGED = 3,
        EVENT_TYPE_CALL_ADDED = 4,
        EVENT_TYPE_CALL_REMOVED = 5,
    };
    explicit MeetRoomEvent(int32_t type) : TypedModelEvent(type) {}
};

// Add and remove: the member, referenced by the event while it lives.
class MeetRoomEventMember : public MeetRoomEvent
{
public:
    MeetRoomEventMember(int32_t type, MeetRoomParticipant* participant);
    ~MeetRoomEventMember() override;
    MeetRoomParticipant* m_participant;
};

class MeetRoomEventInfoChanged : public MeetRoomEvent
{
public:
    // Reads the entry (events mutex held).
    explicit MeetRoomEventInfoChanged(const ZvControl::MeetroomListEntryInterface* entry);
    char m_name[256];
    ZvGuid m_brandingId;
    ZvMeetroomMessages::MeetroomMemberPermissions m_permissions;
    bool m_messageBoardEnabled;
};

class MeetRoomEventStateChanged : public MeetRoomEvent
{
public:
    MeetRoomEventStateChanged() : MeetRoomEvent(EVENT_TYPE_STATE_CHANGED) {}
    int m_newState = 0; // both filled when the event is applied
    int m_oldState = 0;
};

// Call added and removed: the event references the call.
class MeetRoomEventCall : public MeetRoomEvent
{
public:
    MeetRoomEventCall(int32_t type, Call* call);
    ~MeetRoomEventCall() override;
    Call* m_call;
};

class MeetRoomParticipantsEnumerator
{
public:
    virtual ~MeetRoomParticipantsEnumerator() = default;
    virtual void participant(MeetRoomParticipant* participant) = 0;
};

class MeetRoomCallsEnumerator
{
public:
    virtual ~MeetRoomCallsEnumerator() = default;
    virtual void call(Call* call) = 0;
};

class SidekitEnumerator
{
public:
    virtual ~SidekitEnumerator() = default;
    virtual void sidekit(Sidekit* sidekit) = 0;
};

class MeetRoom : public Model, public ZvControl::MeetroomMemberListEventHandler
{
public:
    enum MEETROOM_STATE {
        MEETROOM_STATE_CREATING = 0,
        MEETROOM_STATE_CREATE_FAILED = 1,
        MEETROOM_STATE_EXISTS = 2,
        MEETROOM_STATE_MEMBER = 3,
    };
    static const unsigned MAX_PENDING_INVITATIONS = 32;

    struct CreateAttributes
    {
        const ZvControl::MeetroomListEntryInterface* entry; // null for a new meetroom
        ZvGuid guid;                                        // used only without an entry
    };

    struct EditParameters
    {
        char name[256];
        bool uriGiven;
        char uri[128];
        char passcode[64];
    };

    // Events mutex held.
    MeetRoom(ModelHub* user, const CreateAttributes* attributes);
    ~MeetRoom() override;
    void writeDebug(TextWriter* writer) const override;
    const std::string& getModelName() const override;

    // Reading (UI thread).
    MEETROOM_STATE getMeetRoomState() const { return m_state; }
    void getDisplayName(char* out, unsigned long size) const;
    const MeetRoomPictureParameters* getPictureParameters() const { return &m_picture; }
    bool getBrandingId(ZvGuid* out) const;
    bool requestBrandingUrl(ZvControl::BrandingUriRequestResponseHandler* handler) const;
    MessageBoard* getMessageBoard() const { return m_messageBoard; }
    unsigned enumerateParticipants(MeetRoomParticipantsEnumerator* enumerator) const;
    bool isMember(Contact* contact) const;
    unsigned enumerateCalls(MeetRoomCallsEnumerator* enumerator) const;
    Call* getCall() const;
    unsigned enumerateSidekits(SidekitEnumerator* enumerator) const;
    Sidekit* getSidekit(int type) const;
    bool matchesSearchString(const char* text) const;
    bool canDestroyMeetRoom() const { return m_permissions.m_destroy; }
    bool canChangeMeetRoomName() const { return m_permissions.m_changeName; }
    bool canChangeMeetRoomUri() const { return m_permissions.m_changeUri; }
    bool canChangeMeetRoomDialInNumber() const { return m_permissions.m_changeDialInNumber; }
    bool canChangeMeetRoomPasscode() const { return m_permissions.m_changePasscode; }
    bool canAddRemoveMembers() const { return m_permissions.m_addRemoveMembers; }
    bool canLeaveMeetRoom() const { return m_permissions.m_removeSelf; }
    bool canMakeAnyChanges() const;
    const ZvMeetroomMessages::MeetroomMemberPermissions& getPermissions() const
    {
        return m_permissions;
    }
    const ZvGuid* getGuid() const { return &m_guid; }
    bool isOnList() const { return m_onList; }
    MeetRoomActivityFeed* getActivityFeed() const { return m_activityFeed; }

    // Requests (UI thread).
    // Returns how many invitations were taken; out (may be null) gets the participants, which
    // hold no reference for the caller.
    unsigned invite(const MeetRoomParticipantInvitation* invitations, MeetRoomParticipant** out,
                    unsigned count);
    void edit(const EditParameters* parameters) const;
    bool deleteMeetroom() const;
    void performCreate(const MeetRoomCreateParameters* parameters);
    void suspend(bool suspended);

    // From the rest of the core.
    // Events mutex held (receive thread): the list entry was added or changed.
    void update(const ZvControl::MeetroomListEntryInterface* entry);
    // Events mutex held.
    void setState();
    // UI thread: the meetroom left the meetroom list.
    void removeMemberList();
    // Events mutex held: the member of that contact, or null.
    MeetRoomParticipant* findParticipant(Contact* contact) const;
    // Events mutex held: the call's association (the call queues the events itself).
    void callAssociated(Call* call) { m_calls.insert(call); }
    void callDissociated(Call* call) { m_calls.erase(call); }
    // Events mutex held: a member enters the room as it is made, and leaves it (and, if it was
    // the user's own, the local membership) as it goes.
    void enterMember(MeetRoomParticipant* member) { m_members.insert(member); }
    void leaveMember(MeetRoomParticipant* member);
    // Events mutex held: the meetroom list model's part.
    void setOnList(bool onList) { m_onList = onList; }
    // Events mutex held: a new item is pushed on the event queue of the meetroom.
    void pushMeetRoomEvent(MeetRoomEvent* event, const char* file, unsigned line)
    {
        pushEventImpl(event, file, line);
    }

    // UI thread: the next event to show, or null; the caller deletes it under the events mutex.
    MeetRoomEvent* processEvent();

    // The member list's callbacks (XMPP receive thread).
    void memberAdded(ZvControl::MeetroomMemberListEntryInterface* entry) override;
    void memberRemoved(ZvControl::MeetroomMemberListEntryInterface* entry) override;
    void memberModified(ZvControl::MeetroomMemberListEntryInterface* entry) override;

private:
    class MeetRoomCreator;
    class MeetRoomMemberListLink;
    class MeetRoomParticipantInvitor;

    // The member list's work, events mutex held.
    void memberAddedLocked(ZvControl::MeetroomMemberListEntryInterface* entry);
    void memberRemovedLocked(ZvControl::MeetroomMemberListEntryInterface* entry);
    void memberModifiedLocked(ZvControl::MeetroomMemberListEntryInterface* entry);

    void updateMeetRoomPicture();
    // Events mutex held: the member whose contact has the JID as an XMPP address.
    MeetRoomParticipant* matchMember(const char* jid) const;
    bool performInvite(Contact* contact, MeetRoomParticipant* participant);
    void invitePendingParticipants();
    // Events mutex held: drops the pending invitations' references.
    void releasePendingInvitations();
    bool applyInfoChanged(MeetRoomEventInfoChanged* event);
    bool applyStateChanged(MeetRoomEventStateChanged* event);

    std::set<MeetRoomParticipant*> m_notifiedMembers;
    char m_name[256];
    ZvGuid m_brandingId;
    MeetRoomPictureParameters m_picture;
    MEETROOM_STATE m_state;
    ZvMeetroomMessages::MeetroomMemberPermissions m_permissions;
    MeetRoomParticipantInvitation m_pendingInvitations[MAX_PENDING_INVITATIONS];
    MeetRoomParticipant* m_pendingParticipants[MAX_PENDING_INVITATIONS];
    uint32_t m_pendingCount;
    ZvControl::MeetroomMemberList* m_memberList;
    MeetRoomMemberListLink* m_memberLink; // the member list's handler while there is one
    std::map<int, Sidekit*> m_sidekits;
    ZvGuid m_guid;
    bool m_createFailed;
    MeetRoomParticipant* m_localMembership;
    std::set<MeetRoomParticipant*> m_members;
    std::set<Call*> m_calls;
    char m_pubsubServer[256];
    bool m_onList;
    MeetRoomCreator* m_creator;
    std::set<MeetRoomParticipantInvitor*> m_invitors;
    MessageBoard* m_messageBoard;
    MeetRoomActivityFeed* m_activityFeed;
};

// The answer to a create request: holds the meetroom until it deletes itself.
class MeetRoom::MeetRoomCreator : public ZvControl::CreateMeetroomResponseHandler
{
public:
    explicit MeetRoomCreator(MeetRoom* meetroom);
    ~MeetRoomCreator() override;
    void success(const ZvMeetroomMessages::MeetroomCreateResponse* response) override;
    void failure(::Xmpp::ERROR_CONDITION condition) override;

private:
    void finish(const ZvGuid* guid);
    MeetRoom* m_meetRoom;
};

// The answer to an add-member request: holds the meetroom and the participant.
class MeetRoom::MeetRoomParticipantInvitor : public ZvControl::MeetroomMemberAddResponseHandler
{
public:
    MeetRoomParticipantInvitor(MeetRoom* meetroom, MeetRoomParticipant* participant);
    ~MeetRoomParticipantInvitor() override;
    void success() override;
    void failure(::Xmpp::ERROR_CONDITION condition) override;

private:
    void finish(bool accepted);
    MeetRoom* m_meetRoom;
    MeetRoomParticipant* m_participant;
};

MeetRoom* createMeetRoom(ModelHub* user, const ReferenceDetails& details,
                         const MeetRoom::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
