// MeetRoomParticipant: one member of one meetroom, tying the meetroom to a contact with the name
// and flags the member list gives. Made by its meetroom (an invitation or the member list); it
// enters the meetroom's member set and the contact's memberships while it lives.
// Reaches the hub through: HubEvents, HubSession (model_hub.h).
#pragma once

#include "client_core/models/model.h"

namespace ClientCore {
namespace Models {

class Contact;
class MeetRoom;

class MeetRoomParticipantEvent : public TypedModelEvent
{
public:
    enum EVENT_TYPE { EVENT_TYPE_INFO_CHANGED = 0 };
    explicit MeetRoomParticipantEvent(int32_t type) : TypedModelEvent(type) {}
};

class MeetRoomParticipantEventInfoChanged : public MeetRoomParticipantEvent
{
public:
    MeetRoomParticipantEventInfoChanged(bool member, bool administrator, const char* name);
    bool m_member;
    bool m_administrator;
    char m_name[256];
};

class MeetRoomParticipant : public Model
{
public:
    struct CreateAttributes
    {
        MeetRoom* meetroom;
        Contact* contact;
    };

    // Events mutex held; references the contact and the meetroom.
    MeetRoomParticipant(ModelHub* user, const CreateAttributes* attributes);
    ~MeetRoomParticipant() override;
    void writeDebug(TextWriter* writer) const override;
    const std::string& getModelName() const override;

    Contact* getContact() const { return m_contact; }
    MeetRoom* getMeetRoom() const { return m_meetRoom; }
    // The member list's name, else the contact's, else empty.
    void getDisplayName(char* out, unsigned long size) const;
    bool isMember() const { return m_member; }
    bool isAdministrator() const { return m_administrator; }
    bool isInvited() const { return m_invited; }
    bool isLocal() const;
    // Asks the server to remove the member (UI thread); the member list reports the result.
    void removeFromMeetRoom();

    // Events mutex held.
    void setInvited(bool invited) { m_invited = invited; }
    // Events mutex held: what the member list said when it first listed the member.
    void setInitialInfo(const char* name, bool member, bool administrator);
    void pushInfoChanged(bool member, bool administrator, const char* name);

    // UI thread: the next event that changed something, or null.
    MeetRoomParticipantEvent* processEvent();

private:
    Contact* m_contact;
    char m_name[256];
    bool m_member;
    bool m_administrator;
    bool m_invited;
    MeetRoom* m_meetRoom;
};

MeetRoomParticipant* createMeetRoomParticipant(ModelHub* user, const ReferenceDetails& details,
                                               const MeetRoomParticipant::CreateAttributes* a);

} // namespace Models
} // namespace ClientCore
