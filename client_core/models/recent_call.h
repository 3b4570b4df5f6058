// RecentCall: one entry of the user's call history.
#pragma once

#include "client_core/models/model.h"
#include "protocols/zv_management_client_messages/schedule_messages.h"

namespace ClientCore {
namespace Models {

class RecentCallEvent : public TypedModelEvent
{
public:
    explicit RecentCallEvent(int32_t type) : TypedModelEvent(type) {}
};

class RecentCall : public Model
{
public:
    struct CreateAttributes
    {
        const char* itemId;
        const ZvManagementClientMessages::RecentInvitationListEntry* entry;
    };

    RecentCall(UserModels* user, const CreateAttributes* attributes) : Model(user, false)
    {
        if (!attributes || !attributes->entry)
            return;
        const ZvManagementClientMessages::RecentInvitationListEntry* entry = attributes->entry;
        m_accepted = entry->m_accepted;
        m_direction = entry->m_direction;
        m_startTime = entry->m_inviteTime.m_time;
        m_endTime = entry->m_leaveTime.m_time;
        const uint32_t count =
            entry->m_participantCount <
                    ZvManagementClientMessages::RecentInvitationListEntry::MAX_PARTICIPANTS
                ? entry->m_participantCount
                : ZvManagementClientMessages::RecentInvitationListEntry::MAX_PARTICIPANTS;
        for (uint32_t i = 0; i < count; ++i)
            m_anyParticipantsAccepted |= entry->m_participants[i].m_everConnected;
    }
    const std::string& getModelName() const override
    {
        static const std::string name("RecentCall");
        return name;
    }
    // Seconds since the epoch.
    int64_t getStartTime() const { return m_startTime; }
    int64_t getEndTime() const { return m_endTime; }
    bool getAccepted() const { return m_accepted; }
    // 0 incoming, 1 outgoing, 2 self.
    uint32_t getDirection() const { return m_direction; }
    // Whether any participant ever connected.
    bool getAnyParticipantsAccepted() const { return m_anyParticipantsAccepted; }

private:
    bool m_accepted = false;
    uint32_t m_direction = 0;
    int64_t m_startTime = 0;
    int64_t m_endTime = 0;
    bool m_anyParticipantsAccepted = false;
};

RecentCall* createRecentCall(UserModels* user, const ReferenceDetails& details,
                             const RecentCall::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
