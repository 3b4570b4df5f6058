// ZvManagementClientMessages: scheduled conferences (create one, cancel it, add and remove its
// participants) and the entries of the user's recent-calls node (one `recent` element per call).
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. Fill a request record, write it with writeXxxRequest and send it as an IQ set; hand the
//    answer to its handler (conference_action_response_handlers.h).
// 2. Each item of the recent-calls node is one `recent` element:
//    RecentInvitationListEntryReader reads it, getEntry copies the entry out.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_management_client_messages/management_common_records.h"
#include "protocols/zv_messages_common/required_message_reader.h"
#include "protocols/zv_namespace.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvManagementClientMessages {

struct CreateScheduleRequest
{
    uint64_t m_startTime; // seconds since the epoch; the wire carries the low 32 bits
    uint64_t m_endTime;
    ZvGuid m_meetroomGuid; // all zero when the conference belongs to no meetroom
    char m_name[256];
    char m_passcode[16];
};

struct CreateScheduleResponse
{
    ZvGuid m_scheduleGuid;
};

struct DestroyScheduledRequest
{
    ZvGuid m_scheduleGuid;
};

struct AddScheduledParticipantRequest
{
    ZvGuid m_scheduleGuid;
    char m_uri[256];
    INVITATION_TYPE m_type;
};

struct AddScheduledParticipantResponse
{
    ZvGuid m_participantGuid;
};

struct RemoveScheduledParticipantRequest
{
    ZvGuid m_participantGuid;
};

// One participant of a recent call.
struct RecentInvitationParticipant
{
    char m_uri[256];
    INVITATION_TYPE m_uriType;
    char m_name[256];
    bool m_everConnected;
};

// One recent call.
struct RecentInvitationListEntry
{
    enum { MAX_PARTICIPANTS = 10 };
    enum Direction : uint32_t {
        DIRECTION_INCOMING = 0,
        DIRECTION_OUTGOING = 1,
        DIRECTION_SELF = 2,
    };

    char m_inviterUri[256];
    INVITATION_TYPE m_inviterUriType;
    char m_inviterName[256];
    char m_name[256]; // of the call
    bool m_accepted;
    Direction m_direction;
    DateTime m_inviteTime;
    DateTime m_acceptTime;
    DateTime m_leaveTime;
    ZvGuid m_instanceGuid;
    ZvGuid m_configuredGuid;
    char m_conferenceUri[200];
    RecentInvitationParticipant m_participants[MAX_PARTICIPANTS];
    uint32_t m_participantCount; // records filled, at most MAX_PARTICIPANTS
    uint32_t m_numParticipants;  // as the server counts them; independent of the records
};

// Writers: they never fail (overflow shows in the buffer's counts); every text is escaped.

void writeCreateScheduleRequest(TextBuffer<char>* out, const CreateScheduleRequest* request);
void writeDestroyScheduledRequest(TextBuffer<char>* out, const DestroyScheduledRequest* request);
void writeAddScheduledParticipantRequest(TextBuffer<char>* out,
                                         const AddScheduledParticipantRequest* request);
void writeRemoveScheduledParticipantRequest(TextBuffer<char>* out,
                                            const RemoveScheduledParticipantRequest* request);
// Writes at most MAX_PARTICIPANTS participant records, whatever the count says.
void writeRecentInvitationListEntry(TextBuffer<char>* out, const RecentInvitationListEntry* entry);

// Reads one recent-call item. The entry is refused as a whole (getEntry false, with a line
// naming the value) for a direction, URI type, time, GUID or count that does not parse, and for
// an item whose root is not `recent` in the set's namespace. Participants after the tenth are
// ignored.
class RecentInvitationListEntryReader
    : public ZvMessageSet::RequiredMessageReader<RecentInvitationListEntryReader,
                                                 RecentInvitationListEntry>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "recent";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing RecentInvitationListEntry\n";

    bool getEntry(RecentInvitationListEntry* entry) const { return copyRecord(entry); }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
};

} // namespace ZvManagementClientMessages
