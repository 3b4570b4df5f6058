#include "protocols/zv_management_client_messages/schedule_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

namespace {

const char* const directionWords[] = {"incoming", "outgoing", "self"};
// Recent entries match URI types with case, unlike invitationTypeFromString.
const char* const uriTypeWords[] = {"unknown", "xmpp", "sip", "phone", "email"};

const char* uriTypeWord(INVITATION_TYPE type)
{
    const char* word = invitationTypeToString(type);
    return word != nullptr ? word : "";
}

void writeInvitation(TextBuffer<char>* out, const char* element, const ZvGuid* guid,
                     const char* guidAttribute, const char* uri, INVITATION_TYPE type)
{
    out->printf("<%s xmlns=\"%s\" %s=\"%G\"", element, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                guidAttribute, guid);
    writeAttribute(out, "uri", uri);
    out->printf(" type=\"%s\"/>", uriTypeWord(type));
}

// Reads the uriType of an inviter or participant; false (after printing the line) when the
// word is not one of the table's.
bool readUriType(INVITATION_TYPE* out, const Attribute& a, const char* unknownText)
{
    int index = wordIndex(uriTypeWords, 5, a.m_value, a.m_valueLength);
    if (index < 0) {
        printNamed(unknownText, a.m_value, a.m_valueLength);
        return false;
    }
    *out = INVITATION_TYPE(index);
    return true;
}

} // namespace

// Writers.

void writeCreateScheduleRequest(TextBuffer<char>* out, const CreateScheduleRequest* request)
{
    out->printf("<conferenceSchedule xmlns=\"%s\" startTime=\"%u\" endTime=\"%u\"",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, unsigned(request->m_startTime),
                unsigned(request->m_endTime));
    writeAttribute(out, "passcode", request->m_passcode);
    out->write('>');
    if (!zv_guid_null(&request->m_meetroomGuid)) {
        out->printf("<meetroom>%G</meetroom>", &request->m_meetroomGuid);
    }
    out->printf("<name>");
    writeEscaped(out, request->m_name);
    out->printf("</name></conferenceSchedule>");
}

void writeDestroyScheduledRequest(TextBuffer<char>* out, const DestroyScheduledRequest* request)
{
    out->printf("<destroySchedule xmlns=\"%s\" guid=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &request->m_scheduleGuid);
}

void writeAddScheduledParticipantRequest(TextBuffer<char>* out,
                                         const AddScheduledParticipantRequest* request)
{
    writeInvitation(out, "addScheduledParticipant", &request->m_scheduleGuid, "scheduledGuid",
                    request->m_uri, request->m_type);
}

void writeRemoveScheduledParticipantRequest(TextBuffer<char>* out,
                                            const RemoveScheduledParticipantRequest* request)
{
    out->printf("<removeScheduledParticipant xmlns=\"%s\" guid=\"%G\"/>",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_participantGuid);
}

void writeRecentInvitationListEntry(TextBuffer<char>* out, const RecentInvitationListEntry* entry)
{
    unsigned direction = unsigned(entry->m_direction);
    out->printf("<recent xmlns=\"%s\" accepted=\"%s\" direction=\"%s\"",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, entry->m_accepted ? "true" : "false",
                direction < 3 ? directionWords[direction] : "");
    writeDateTime(out, "inviteTime", &entry->m_inviteTime);
    if (entry->m_accepted) {
        writeDateTime(out, "acceptTime", &entry->m_acceptTime);
    }
    writeDateTime(out, "leaveTime", &entry->m_leaveTime);
    out->printf(" numParticipants=\"%u\"", entry->m_numParticipants);
    if (!zv_guid_null(&entry->m_instanceGuid)) {
        writeGuidAttribute(out, "instanceGuid", &entry->m_instanceGuid);
    }
    if (!zv_guid_null(&entry->m_configuredGuid)) {
        writeGuidAttribute(out, "configuredGuid", &entry->m_configuredGuid);
    }
    writeOptionalAttribute(out, "conferenceUri", entry->m_conferenceUri);
    writeAttribute(out, "name", entry->m_name);
    out->write('>');
    if (entry->m_direction == RecentInvitationListEntry::DIRECTION_INCOMING) {
        out->printf("<inviter uriType=\"%s\"", uriTypeWord(entry->m_inviterUriType));
        writeAttribute(out, "uri", entry->m_inviterUri);
        writeAttribute(out, "name", entry->m_inviterName);
        out->printf("/>");
    }
    const unsigned maximum = RecentInvitationListEntry::MAX_PARTICIPANTS;
    unsigned count = entry->m_participantCount < maximum ? entry->m_participantCount : maximum;
    for (unsigned i = 0; i < count; ++i) {
        const RecentInvitationParticipant& p = entry->m_participants[i];
        out->printf("<participant uriType=\"%s\"", uriTypeWord(p.m_uriType));
        writeAttribute(out, "uri", p.m_uri);
        writeAttribute(out, "name", p.m_name);
        writeBooleanAttribute(out, "everConnected", p.m_everConnected);
        out->printf("/>");
    }
    out->printf("</recent>");
}

// RecentInvitationListEntryReader.

void RecentInvitationListEntryReader::readRoot(const ElementAttribute* attributes,
                                               unsigned attributeCount)
{
    static const struct
    {
        const char* attribute;
        DateTime RecentInvitationListEntry::*field;
    } times[] = {
        {"inviteTime", &RecentInvitationListEntry::m_inviteTime},
        {"acceptTime", &RecentInvitationListEntry::m_acceptTime},
        {"leaveTime", &RecentInvitationListEntry::m_leaveTime},
    };
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        bool valid = true;
        if (attributeIs(a, "name")) {
            copyText(m_record.m_name, sizeof(m_record.m_name), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "conferenceUri")) {
            copyText(m_record.m_conferenceUri, sizeof(m_record.m_conferenceUri), a.m_value,
                     a.m_valueLength);
        } else if (attributeIs(a, "accepted")) {
            m_record.m_accepted = isTrue(a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "direction")) {
            int index = wordIndex(directionWords, 3, a.m_value, a.m_valueLength);
            valid = index >= 0;
            if (valid) {
                m_record.m_direction = RecentInvitationListEntry::Direction(index);
            }
        } else if (attributeIs(a, "instanceGuid")) {
            valid = parseGuid(&m_record.m_instanceGuid, a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "configuredGuid")) {
            valid = parseGuid(&m_record.m_configuredGuid, a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "numParticipants")) {
            valid = parseUnsigned(&m_record.m_numParticipants, a.m_value, a.m_valueLength);
        } else {
            for (const auto& time : times) {
                if (attributeIs(a, time.attribute)) {
                    valid = a.m_valueLength <= 0xFFFFFFFFul &&
                            parseDateTime(&(m_record.*time.field), a.m_value,
                                          unsigned(a.m_valueLength));
                }
            }
        }
        if (!valid) {
            int n = a.m_valueLength > 1024 ? 1024 : int(a.m_valueLength);
            zv_printf("Invalid value '%*.*s' for %s in recent entry\n", n, n, a.m_value, a.m_name);
            refuse();
        }
    }
}

void RecentInvitationListEntryReader::readChild(unsigned depth, const char* nameSpace,
                                                unsigned long nameSpaceLength, const char* name,
                                                unsigned long nameLength,
                                                const ElementAttribute* attributes,
                                                unsigned attributeCount)
{
    if (textIs(name, nameLength, "inviter")) {
        for (unsigned i = 0; i < attributeCount; ++i) {
            const ElementAttribute& a = attributes[i];
            if (attributeIs(a, "uri")) {
                copyText(m_record.m_inviterUri, sizeof(m_record.m_inviterUri), a.m_value,
                         a.m_valueLength);
            } else if (attributeIs(a, "name")) {
                copyText(m_record.m_inviterName, sizeof(m_record.m_inviterName), a.m_value,
                         a.m_valueLength);
            } else if (attributeIs(a, "uriType") &&
                       !readUriType(&m_record.m_inviterUriType, a,
                                    "Unknown value '%*.*s' in recent inviter info for "
                                    "invitation type\n")) {
                refuse();
            }
        }
        return;
    }
    if (!textIs(name, nameLength, "participant") ||
        m_record.m_participantCount >= RecentInvitationListEntry::MAX_PARTICIPANTS) {
        return;
    }
    RecentInvitationParticipant& p = m_record.m_participants[m_record.m_participantCount++];
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "uri")) {
            copyText(p.m_uri, sizeof(p.m_uri), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "name")) {
            copyText(p.m_name, sizeof(p.m_name), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "everConnected")) {
            p.m_everConnected = isTrue(a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "uriType") &&
                   !readUriType(&p.m_uriType, a,
                                "Unknown value '%*.*s' in recent participant info for "
                                "invitation type\n")) {
            refuse();
        }
    }
}

} // namespace ZvManagementClientMessages
