#include "protocols/zv_management_client_messages/conference_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"
#include "protocols/zv_messages_common/required_guids.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

namespace {

const char* const conferenceTypeWords[] = {"",          "meetme",     "groupMeetme",
                                           "scheduled", "configured", "adHoc"};
const unsigned CONFERENCE_TYPE_WORDS = sizeof(conferenceTypeWords) / sizeof(conferenceTypeWords[0]);

// The three permission flags of a list entry, in the order written.
struct EntryFlag
{
    const char* attribute;
    bool ConferenceListEntry::*field;
};

const EntryFlag entryFlags[] = {
    {"canAddRemove", &ConferenceListEntry::m_canAddRemove},
    {"canStartEnd", &ConferenceListEntry::m_canStartEnd},
    {"canDestroy", &ConferenceListEntry::m_canDestroy},
};

// `name="value" ` with the value escaped: the attribute form of the messages whose attributes
// are each followed by a blank.
void writeTrailingBlankAttribute(TextBuffer<char>* out, const char* name, const char* value)
{
    out->printf("%s=\"", name);
    writeEscaped(out, value);
    out->printf("\" ");
}

} // namespace

const char* conferenceTypeToString(CONFERENCE_TYPE type)
{
    unsigned index = unsigned(type);
    return index < CONFERENCE_TYPE_WORDS ? conferenceTypeWords[index] : "";
}

// Writers.

void writeConferenceCreateRequest(TextBuffer<char>* out, const ConferenceCreateRequest* request)
{
    out->printf("<conferenceCreate xmlns=\"%s\">", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeConferenceParameters(out, &request->m_parameters);
    out->printf("</conferenceCreate>");
}

void writeConferenceCreateResponse(TextBuffer<char>* out, const ConferenceCreateResponse* response)
{
    out->printf("<creating xmlns=\"%s\" configuredGuid=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &response->m_configuredGuid);
}

void writeInstantiateConferenceRequest(TextBuffer<char>* out,
                                       const InstantiateConferenceRequest* request)
{
    out->printf("<instantiate xmlns=\"%s\" configuredGuid=\"%G\" />",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_configuredGuid);
}

void writeInstantiateConferenceResponse(TextBuffer<char>* out,
                                        const InstantiateConferenceResponse* response)
{
    out->printf("<instantiating xmlns=\"%s\" instanceGuid=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &response->m_instanceGuid);
}

void writeDeinstantiateConferenceRequest(TextBuffer<char>* out,
                                         const DeinstantiateConferenceRequest* request)
{
    out->printf("<deinstantiate xmlns=\"%s\" instanceGuid=\"%G\" />",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_instanceGuid);
}

void writeDeinstantiateConferenceResponse(TextBuffer<char>* out,
                                          const DeinstantiateConferenceResponse* response)
{
}

void writeConferenceDestroyRequest(TextBuffer<char>* out, const ConferenceDestroyRequest* request)
{
    out->printf("<conferenceDestroy xmlns=\"%s\" configuredGuid=\"%G\" />",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_configuredGuid);
}

void writeConferenceDestroyResponse(TextBuffer<char>* out,
                                    const ConferenceDestroyResponse* response)
{
}

void writeConferenceInviteRequest(TextBuffer<char>* out, const ConferenceInviteRequest* request)
{
    out->printf("<conferenceInvite xmlns=\"%s\" configuredGuid=\"%G\" ",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_configuredGuid);
    if (request->m_preferredLanguage[0] != '\0') {
        writeTrailingBlankAttribute(out, "preferredLanguage", request->m_preferredLanguage);
    }
    out->printf("/>");
}

void writeConferenceInviteResponseHeader(TextBuffer<char>* out,
                                         const ConferenceInviteResponse* response)
{
    out->printf("<conferenceInviteResponse xmlns=\"%s\" ", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    if (response->m_language[0] != '\0') {
        writeTrailingBlankAttribute(out, "language", response->m_language);
    }
    if (response->m_lifetime != 0) {
        // Unsigned: the same text as a signed conversion for every real lifetime, and no
        // negative text for values above 2^63 that the reader would refuse.
        out->printf("lifetime=\"%L64u\" ", response->m_lifetime);
    }
    out->write('>');
}

void writeConferenceInviteResponseFooter(TextBuffer<char>* out)
{
    out->printf("</conferenceInviteResponse>");
}

void writeConferenceInviteResponse(TextBuffer<char>* out, const ConferenceInviteResponse* response)
{
    writeConferenceInviteResponseHeader(out, response);
    writeEscaped(out, response->m_text.c_str());
    writeConferenceInviteResponseFooter(out);
}

void writeAddConferenceParticipantRequest(TextBuffer<char>* out,
                                          const AddConferenceParticipantRequest* request)
{
    const char* type = invitationTypeToString(request->m_type);
    out->printf("<addConferenceParticipant xmlns=\"%s\" instanceGuid=\"%G\"",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, &request->m_instanceGuid);
    writeAttribute(out, "uri", request->m_uri);
    out->printf(" type=\"%s\"/>", type != nullptr ? type : "");
}

void writeAddConferenceParticipantResponse(TextBuffer<char>* out,
                                           const AddConferenceParticipantResponse* response)
{
    out->printf("<adding xmlns=\"%s\" participantGuid=\"%G\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT,
                &response->m_participantGuid);
}

void writeConferenceListEntryHeader(TextBuffer<char>* out, const char* serverName)
{
    out->printf("<conferenceList xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    writeAttribute(out, "serverName", serverName);
    out->write('>');
}

void writeConferenceListEntry(TextBuffer<char>* out, const ConferenceListEntry* entry)
{
    out->printf("<conferenceListEntry");
    writeOptionalAttribute(out, "name", entry->m_name);
    writeGuidAttribute(out, "configuredGuid", &entry->m_configuredGuid);
    if (!zv_guid_null(&entry->m_instanceGuid)) {
        writeGuidAttribute(out, "instanceGuid", &entry->m_instanceGuid);
    }
    out->printf(" type=\"%s\" ", conferenceTypeToString(entry->m_type));
    for (const EntryFlag& flag : entryFlags) {
        if (entry->*flag.field) {
            out->printf("%s=\"true\" ", flag.attribute);
        }
    }
    out->printf("pubsub=\"");
    writeEscaped(out, entry->m_pubsub);
    if (zv_guid_null(&entry->m_meetroomGuid)) {
        out->printf("\"/>");
    } else {
        out->printf("\"><meetroom guid=\"%G\" /></conferenceListEntry>", &entry->m_meetroomGuid);
    }
}

void writeConferenceListEntryFooter(TextBuffer<char>* out)
{
    out->printf("</conferenceList>");
}

// ConferenceCreateRequestReader.

ConferenceCreateRequestReader::ConferenceCreateRequestReader()
    : m_parametersParser(&m_record.m_parameters), m_inParameters(false)
{
}

void ConferenceCreateRequestReader::readChild(unsigned depth, const char* nameSpace,
                                              unsigned long nameSpaceLength, const char* name,
                                              unsigned long nameLength,
                                              const ElementAttribute* attributes,
                                              unsigned attributeCount)
{
    if (depth == 1) {
        m_inParameters = textIs(name, nameLength, "conference");
        if (!m_inParameters) {
            if (!m_error) {
                refuse(FOREIGN_ROOT_TEXT);
            }
            return;
        }
        m_parametersParser.payloadAborted(); // each conference element starts afresh
    }
    if (m_inParameters) {
        m_parametersParser.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                        attributeCount);
    }
}

void ConferenceCreateRequestReader::readText(unsigned depth, const char* text, unsigned long length)
{
    if (m_inParameters) {
        m_parametersParser.bodyData(text, length);
    }
}

void ConferenceCreateRequestReader::childEnd(unsigned depth, const char* name,
                                             unsigned long nameLength)
{
    if (!m_inParameters) {
        return;
    }
    m_parametersParser.elementEnd(nullptr, 0, name, nameLength);
    if (depth == 1) {
        m_inParameters = false;
        m_parametersParser.payloadComplete();
        if (m_parametersParser.isMalformed()) {
            refuse();
        }
    }
}

// The one-GUID requests.

void InstantiateConferenceRequestReader::readRoot(const ElementAttribute* attributes,
                                                  unsigned attributeCount)
{
    if (!readGuidRequest(attributes, attributeCount, "configuredGuid", &m_record.m_configuredGuid,
                         "Unknown attribute %*.*s in instantiate request\n")) {
        refuse();
    }
}

void DeinstantiateConferenceRequestReader::readRoot(const ElementAttribute* attributes,
                                                    unsigned attributeCount)
{
    if (!readGuidRequest(attributes, attributeCount, "instanceGuid", &m_record.m_instanceGuid,
                         "Unknown attribute %*.*s in deinstantiate request\n")) {
        refuse();
    }
}

void ConferenceDestroyRequestReader::readRoot(const ElementAttribute* attributes,
                                              unsigned attributeCount)
{
    if (!readGuidRequest(attributes, attributeCount, "configuredGuid", &m_record.m_configuredGuid,
                         "Unknown attribute %*.*s in destroy request\n")) {
        refuse();
    }
}

void ConferenceInviteRequestReader::readRoot(const ElementAttribute* attributes,
                                             unsigned attributeCount)
{
    RequiredGuid guid = {"configuredGuid", &m_record.m_configuredGuid};
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (readRequiredGuid(a, &guid, 1)) {
            continue;
        }
        if (attributeIs(a, "preferredLanguage")) {
            copyText(m_record.m_preferredLanguage, sizeof(m_record.m_preferredLanguage), a.m_value,
                     a.m_valueLength);
        } else {
            printNamed("Unknown attribute %*.*s in conference invite request\n", a.m_name,
                       a.m_nameLength);
        }
    }
    if (!requiredGuidsValid(&guid, 1)) {
        refuse();
    }
}

void AddConferenceParticipantRequestReader::readRoot(const ElementAttribute* attributes,
                                                     unsigned attributeCount)
{
    RequiredGuid guid = {"instanceGuid", &m_record.m_instanceGuid};
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (readRequiredGuid(a, &guid, 1)) {
            continue;
        }
        if (attributeIs(a, "uri")) {
            copyText(m_record.m_uri, sizeof(m_record.m_uri), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "type")) {
            m_record.m_type = invitationTypeFromString(a.m_value, a.m_valueLength);
        } else {
            printNamed("Unknown attribute %*.*s in add conference participant request\n", a.m_name,
                       a.m_nameLength);
        }
    }
    if (!requiredGuidsValid(&guid, 1)) {
        refuse();
    }
}

// ConferenceListEntryReader.

void ConferenceListEntryReader::readRoot(const ElementAttribute* attributes,
                                         unsigned attributeCount)
{
    RequiredGuid configured = {"configuredGuid", &m_record.m_configuredGuid};
    bool typeMatched = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (readRequiredGuid(a, &configured, 1)) {
            continue;
        }
        if (attributeIs(a, "name")) {
            copyText(m_record.m_name, sizeof(m_record.m_name), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "instanceGuid")) {
            if (!parseGuid(&m_record.m_instanceGuid, a.m_value, a.m_valueLength)) {
                zv_guid_clear(&m_record.m_instanceGuid);
            }
        } else if (attributeIs(a, "type")) {
            // Type words are matched with case, unlike the permission flags below.
            int index =
                wordIndex(conferenceTypeWords, CONFERENCE_TYPE_WORDS, a.m_value, a.m_valueLength);
            typeMatched = index > 0;
            m_record.m_type = typeMatched ? CONFERENCE_TYPE(index) : CONFERENCE_TYPE_NONE;
        } else if (attributeIs(a, "pubsub")) {
            copyText(m_record.m_pubsub, sizeof(m_record.m_pubsub), a.m_value, a.m_valueLength);
        } else {
            bool matched = false;
            for (const EntryFlag& flag : entryFlags) {
                if (attributeIs(a, flag.attribute)) {
                    m_record.*flag.field = textIsIgnoringCase(a.m_value, a.m_valueLength, "true");
                    matched = true;
                }
            }
            if (!matched) {
                printNamed("Unknown attribute %*.*s in conference list entry\n", a.m_name,
                           a.m_nameLength);
            }
        }
    }
    if (!requiredGuidsValid(&configured, 1) || !typeMatched) {
        refuse();
    }
}

void ConferenceListEntryReader::readChild(unsigned depth, const char* nameSpace,
                                          unsigned long nameSpaceLength, const char* name,
                                          unsigned long nameLength,
                                          const ElementAttribute* attributes,
                                          unsigned attributeCount)
{
    if (!textIs(name, nameLength, "meetroom")) {
        refuse(FOREIGN_ROOT_TEXT);
        return;
    }
    RequiredGuid guid = {"guid", &m_record.m_meetroomGuid};
    for (unsigned i = 0; i < attributeCount; ++i) {
        readRequiredGuid(attributes[i], &guid, 1);
    }
    if (!requiredGuidsValid(&guid, 1)) {
        refuse();
    }
}

} // namespace ZvManagementClientMessages
