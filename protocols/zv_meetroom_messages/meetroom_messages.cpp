#include "protocols/zv_meetroom_messages/meetroom_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvMeetroomMessages {

using namespace ZvMessageSet;

namespace {

// The nine permission flags in record order, each with the attribute named like it.
struct PermissionField
{
    const char* name;
    bool MeetroomMemberPermissions::*flag;
};

const PermissionField permissionFields[] = {
    {"destroy", &MeetroomMemberPermissions::m_destroy},
    {"change_name", &MeetroomMemberPermissions::m_changeName},
    {"change_uri", &MeetroomMemberPermissions::m_changeUri},
    {"change_dial_in_number", &MeetroomMemberPermissions::m_changeDialInNumber},
    {"change_passcode", &MeetroomMemberPermissions::m_changePasscode},
    {"add_remove_members", &MeetroomMemberPermissions::m_addRemoveMembers},
    {"remove_self", &MeetroomMemberPermissions::m_removeSelf},
    {"post_messages", &MeetroomMemberPermissions::m_postMessages},
    {"delete_all_messages", &MeetroomMemberPermissions::m_deleteAllMessages},
};

const char* const uriStatusWords[] = {"available", "invalid", "clashSamemeetRoom",
                                      "clashOthermeetRoom"};

unsigned bounded(uint32_t count, unsigned maximum)
{
    return count < maximum ? count : maximum;
}

void writeTrueIfSet(TextWriter* out, const char* name, bool value)
{
    if (value) {
        out->printf(" %s=\"true\"", name);
    }
}

} // namespace

const char* uriStatusToString(URI_STATUS status)
{
    unsigned index = unsigned(status);
    return index < sizeof(uriStatusWords) / sizeof(uriStatusWords[0]) ? uriStatusWords[index]
                                                                      : nullptr;
}

// Writers.

void writeMeetroomCreateRequest(TextBuffer<char>* out, const MeetroomCreateRequest* request)
{
    out->printf("<meetroomCreate xmlns=\"%s\"><meetroom", ZV_NAMESPACE_MEETROOM);
    writeOptionalAttribute(out, "name", request->m_name);
    if (request->m_uriPresent) {
        writeAttribute(out, "uri", request->m_uri);
        writeTrueIfSet(out, "uriExact", request->m_uriExact);
    }
    writeOptionalAttribute(out, "passcode", request->m_passcode);
    writeTrueIfSet(out, "assignDialIn", request->m_assignDialIn);
    out->printf("/></meetroomCreate>");
}

void writeMeetroomCreateResponse(TextBuffer<char>* out, const MeetroomCreateResponse* response)
{
    out->printf("<creating xmlns=\"%s\"", ZV_NAMESPACE_MEETROOM);
    writeGuidAttribute(out, "guid", &response->m_guid);
    out->printf("/>");
}

void writeMeetroomEditRequest(TextBuffer<char>* out, const MeetroomEditRequest* request)
{
    out->printf("<meetroomEdit xmlns=\"%s\"><meetroom", ZV_NAMESPACE_MEETROOM);
    writeGuidAttribute(out, "guid", &request->m_guid);
    writeOptionalAttribute(out, "name", request->m_name);
    if (request->m_uriPresent) {
        writeOptionalAttribute(out, "uri", request->m_uri);
        writeTrueIfSet(out, "uriExact", request->m_uriExact);
    }
    if (request->m_passcodePresent) {
        writeAttribute(out, "passcode", request->m_passcode);
    }
    writeTrueIfSet(out, "assignDialIn", request->m_assignDialIn);
    out->printf("/></meetroomEdit>");
}

void writeMeetroomDestroyRequest(TextBuffer<char>* out, const MeetroomDestroyRequest* request)
{
    out->printf("<meetroomDestroy xmlns=\"%s\"", ZV_NAMESPACE_MEETROOM);
    writeGuidAttribute(out, "guid", &request->m_guid);
    out->printf("/>");
}

namespace {

void writeMemberRequest(TextBuffer<char>* out, const char* element, const ZvGuid* meetroom,
                        const char* jid)
{
    out->printf("<%s xmlns=\"%s\"", element, ZV_NAMESPACE_MEETROOM);
    writeGuidAttribute(out, "meetroomGuid", meetroom);
    writeAttribute(out, "jid", jid);
    out->printf("/>");
}

} // namespace

void writeAddMeetroomMemberRequest(TextBuffer<char>* out, const AddMeetroomMemberRequest* request)
{
    writeMemberRequest(out, "addMember", &request->m_meetroomGuid, request->m_jid);
}

void writeRemoveMeetroomMemberRequest(TextBuffer<char>* out,
                                      const RemoveMeetroomMemberRequest* request)
{
    writeMemberRequest(out, "removeMember", &request->m_meetroomGuid, request->m_jid);
}

void writeMeetroomEditResponse(TextBuffer<char>*, const MeetroomEditResponse*) {}
void writeMeetroomDestroyResponse(TextBuffer<char>*, const MeetroomDestroyResponse*) {}
void writeAddMeetroomMemberResponse(TextBuffer<char>*, const AddMeetroomMemberResponse*) {}
void writeRemoveMeetroomMemberResponse(TextBuffer<char>*, const RemoveMeetroomMemberResponse*) {}

void writeUriQueryRequest(TextBuffer<char>* out, const UriQueryRequest* request)
{
    out->printf("<uriQuery xmlns=\"%s\"", ZV_NAMESPACE_MEETROOM);
    if (!zv_guid_null(&request->m_meetroomGuid)) {
        writeGuidAttribute(out, "meetroomGuid", &request->m_meetroomGuid);
    }
    out->write('>');
    for (unsigned i = 0; i < bounded(request->m_count, UriQueryRequest::MAX_SLOTS); ++i) {
        out->printf("<uri");
        writeAttribute(out, "uri", request->m_slots[i].m_uri);
        writeBooleanAttribute(out, "uriIsHint", request->m_slots[i].m_uriIsHint);
        out->printf("/>");
    }
    out->printf("</uriQuery>");
}

void writeUriQueryResponse(TextBuffer<char>* out, const UriQueryResponse* response)
{
    out->printf("<uriQuery xmlns=\"%s\">", ZV_NAMESPACE_MEETROOM);
    for (unsigned i = 0; i < bounded(response->m_count, UriQueryResponse::MAX_SLOTS); ++i) {
        const UriQueryAnswer& slot = response->m_slots[i];
        out->printf("<uri");
        const char* status = uriStatusToString(slot.m_status);
        if (status != nullptr) {
            out->printf(" status=\"%s\"", status);
        }
        writeOptionalAttribute(out, "hyperlink", slot.m_hyperlink);
        writeOptionalAttribute(out, "sipAddress", slot.m_sipAddress);
        writeOptionalAttribute(out, "snippet", slot.m_snippet);
        writeOptionalAttribute(out, "snippetBase", slot.m_snippetBase);
        out->printf("/>");
    }
    out->printf("</uriQuery>");
}

void writeMeetroomListEntryHeader(TextBuffer<char>* out, const char* serverName)
{
    out->printf("<meetroomList xmlns=\"%s\"", ZV_NAMESPACE_MEETROOM);
    writeAttribute(out, "serverName", serverName);
    out->write('>');
}

void writeMeetroomListEntry(TextBuffer<char>* out, const MeetroomListEntry* entry)
{
    out->printf("<meetroomListEntry");
    writeOptionalAttribute(out, "name", entry->m_name);
    writeGuidAttribute(out, "guid", &entry->m_guid);
    writeTrueIfSet(out, "member", entry->m_member);
    writeTrueIfSet(out, "administrator", entry->m_administrator);
    writeBooleanAttribute(out, "message_board_enabled", entry->m_messageBoardEnabled);
    writeAttribute(out, "pubsub", entry->m_pubsub);
    out->printf("><permissions");
    for (const PermissionField& field : permissionFields) {
        writeTrueIfSet(out, field.name, entry->m_permissions.*field.flag);
    }
    out->printf("/>");
    if (entry->m_brandingPresent) {
        out->printf("<branding");
        writeGuidAttribute(out, "call_branding_id", &entry->m_callBrandingId);
        out->printf("/>");
    }
    out->printf("</meetroomListEntry>");
}

void writeMeetroomListEntryFooter(TextBuffer<char>* out)
{
    out->printf("</meetroomList>");
}

void writeMeetroomMemberListHeader(TextBuffer<char>* out)
{
    out->printf("<memberList xmlns=\"%s\">", ZV_NAMESPACE_MEETROOM);
}

void writeMeetroomMemberListEntry(TextBuffer<char>* out, const MeetroomMemberListEntry* entry)
{
    out->printf("<memberListEntry");
    writeOptionalAttribute(out, "name", entry->m_name);
    writeAttribute(out, "jid", entry->m_jid);
    writeTrueIfSet(out, "member", entry->m_member);
    writeTrueIfSet(out, "administrator", entry->m_administrator);
    out->printf("/>");
}

void writeMeetroomMemberListFooter(TextBuffer<char>* out)
{
    out->printf("</memberList>");
}

// MeetroomMemberPermissionsReader.

MeetroomMemberPermissionsReader::MeetroomMemberPermissionsReader(
    MeetroomMemberPermissions* permissions)
    : m_permissions(permissions), m_depth(0), m_error(false)
{
}

void MeetroomMemberPermissionsReader::elementStart(const char* nameSpace,
                                                   unsigned long nameSpaceLength, const char* name,
                                                   unsigned long nameLength,
                                                   const ElementAttribute* attributes,
                                                   unsigned int attributeCount)
{
    unsigned depth = m_depth++;
    if (depth > 0) {
        int n = int(nameLength > 1024 ? 1024 : nameLength);
        zv_printf("Ignoring unknown child element %*.*s when parsing permissions (depth = %u)\n", n,
                  n, name, depth);
        return;
    }
    m_error = false;
    if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MEETROOM,
                   "permissions")) {
        m_error = true;
        zv_printf("Unexpected element when parsing permissions\n");
        return;
    }
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        for (const PermissionField& field : permissionFields) {
            if (attributeIs(a, field.name)) {
                m_permissions->*field.flag = textIsIgnoringCase(a.m_value, a.m_valueLength, "true");
            }
        }
    }
}

void MeetroomMemberPermissionsReader::elementEnd(const char* nameSpace,
                                                 unsigned long nameSpaceLength, const char* name,
                                                 unsigned long nameLength)
{
    if (m_depth == 0) {
        m_error = true;
        zv_printf("permissions parse error\n");
        return;
    }
    if (--m_depth == 0 && !elementIs(nameSpace, nameSpaceLength, name, nameLength,
                                     ZV_NAMESPACE_MEETROOM, "permissions")) {
        m_error = true;
        zv_printf("Unexpected element closure when parsing permissions\n");
    }
}

// MeetroomListEntryReader.

MeetroomListEntryReader::MeetroomListEntryReader()
    : m_permissionsReader(&m_record.m_permissions), m_inPermissions(false)
{
    refuse(); // nothing read yet
}

void MeetroomListEntryReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    m_record.m_messageBoardEnabled = true;
    bool guidPresent = false;
    bool guidParsed = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "pubsub")) {
            copyText(m_record.m_pubsub, sizeof(m_record.m_pubsub), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "name")) {
            copyText(m_record.m_name, sizeof(m_record.m_name), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "member")) {
            m_record.m_member = textIsIgnoringCase(a.m_value, a.m_valueLength, "true");
        } else if (attributeIs(a, "administrator")) {
            m_record.m_administrator = textIsIgnoringCase(a.m_value, a.m_valueLength, "true");
        } else if (attributeIs(a, "message_board_enabled")) {
            m_record.m_messageBoardEnabled = textIsIgnoringCase(a.m_value, a.m_valueLength, "true");
        } else if (attributeIs(a, "guid")) {
            guidPresent = true;
            guidParsed = parseGuid(&m_record.m_guid, a.m_value, a.m_valueLength);
            if (!guidParsed) {
                zv_guid_clear(&m_record.m_guid);
                printNamed("Invalid guid %*.*s in meetroom list entry\n", a.m_value,
                           a.m_valueLength);
            }
        } else {
            printNamed("Ignoring unknown attribute %*.*s in meetroom list entry\n", a.m_name,
                       a.m_nameLength);
        }
    }
    if (!guidPresent) {
        zv_printf("Missing guid in meetroom list entry\n");
    }
    if (!guidParsed) {
        refuse();
    }
}

void MeetroomListEntryReader::readChild(unsigned depth, const char* nameSpace,
                                        unsigned long nameSpaceLength, const char* name,
                                        unsigned long nameLength,
                                        const ElementAttribute* attributes, unsigned attributeCount)
{
    if (m_inPermissions) {
        m_permissionsReader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                         attributeCount);
        return;
    }
    if (depth == 1 && elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MEETROOM,
                                "permissions")) {
        m_record.m_permissionsPresent = true;
        m_record.m_permissions = MeetroomMemberPermissions();
        m_inPermissions = true;
        m_permissionsReader.payloadAborted(); // a fresh depth for this element
        m_permissionsReader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                         attributeCount);
        return;
    }
    if (depth == 1 && elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MEETROOM,
                                "branding")) {
        for (unsigned i = 0; i < attributeCount; ++i) {
            const ElementAttribute& a = attributes[i];
            if (attributeIs(a, "call_branding_id")) {
                m_record.m_brandingPresent =
                    parseGuid(&m_record.m_callBrandingId, a.m_value, a.m_valueLength);
                if (!m_record.m_brandingPresent) {
                    zv_guid_clear(&m_record.m_callBrandingId);
                    printNamed("Invalid guid %*.*s in meetroom list entry branding\n", a.m_value,
                               a.m_valueLength);
                }
            }
        }
        return;
    }
    int n = int(nameLength > 1024 ? 1024 : nameLength);
    zv_printf("Ignoring unknown child element %*.*s when parsing MeetroomListEntry (depth = %u)\n",
              n, n, name, depth);
}

void MeetroomListEntryReader::childEnd(unsigned depth, const char* name, unsigned long nameLength)
{
    if (!m_inPermissions) {
        return;
    }
    // The namespace of an end tag is that of its start tag, checked there already.
    m_permissionsReader.elementEnd(ZV_NAMESPACE_MEETROOM, sizeof(ZV_NAMESPACE_MEETROOM) - 1, name,
                                   nameLength);
    if (depth == 1) {
        finishPermissions();
    }
}

void MeetroomListEntryReader::finishPermissions()
{
    m_permissionsReader.payloadComplete();
    if (m_permissionsReader.failed()) {
        refuse();
    }
    m_inPermissions = false;
}

void MeetroomListEntryReader::payloadComplete()
{
    if (m_inPermissions) {
        finishPermissions();
    }
    MessageReader::payloadComplete();
}

void MeetroomListEntryReader::payloadAborted()
{
    if (m_inPermissions) {
        finishPermissions();
    }
    MessageReader::payloadAborted();
}

// MeetroomMemberListEntryReader.

MeetroomMemberListEntryReader::MeetroomMemberListEntryReader()
{
    refuse(); // nothing read yet
}

void MeetroomMemberListEntryReader::foreignRoot(const char* name, unsigned long nameLength)
{
    printNamed("Unexpected element %*.*s when parsing MeetroomMemberListEntry\n", name, nameLength);
    refuse();
}

void MeetroomMemberListEntryReader::readRoot(const ElementAttribute* attributes,
                                             unsigned attributeCount)
{
    bool jidPresent = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "jid")) {
            copyText(m_record.m_jid, sizeof(m_record.m_jid), a.m_value, a.m_valueLength);
            jidPresent = true;
        } else if (attributeIs(a, "name")) {
            copyText(m_record.m_name, sizeof(m_record.m_name), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "member")) {
            m_record.m_member = isTrue(a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "administrator")) {
            m_record.m_administrator = isTrue(a.m_value, a.m_valueLength);
        } else {
            printNamed("Unknown attribute %*.*s in meetroom member list entry\n", a.m_name,
                       a.m_nameLength);
        }
    }
    if (!jidPresent) {
        refuse("Missing jid in meetroom member list entry\n");
    }
}

// MeetroomCreateRequestReader and MeetroomEditRequestReader: the root element, then one child
// named meetroom carrying the attributes.

namespace {

// Reads the attributes create and edit share; false for an attribute it does not know.
template <typename Request> bool readCommonAttribute(Request* request, const Attribute& a)
{
    if (attributeIs(a, "name")) {
        copyText(request->m_name, sizeof(request->m_name), a.m_value, a.m_valueLength);
    } else if (attributeIs(a, "uri")) {
        copyText(request->m_uri, sizeof(request->m_uri), a.m_value, a.m_valueLength);
        request->m_uriPresent = true;
    } else if (attributeIs(a, "passcode")) {
        copyText(request->m_passcode, sizeof(request->m_passcode), a.m_value, a.m_valueLength);
    } else if (attributeIs(a, "uriExact")) {
        request->m_uriExact = isTrue(a.m_value, a.m_valueLength);
    } else if (attributeIs(a, "assignDialIn")) {
        request->m_assignDialIn = isTrue(a.m_value, a.m_valueLength);
    } else {
        return false;
    }
    return true;
}

} // namespace

void MeetroomCreateRequestReader::readChild(unsigned depth, const char*, unsigned long,
                                            const char* name, unsigned long nameLength,
                                            const ElementAttribute* attributes,
                                            unsigned attributeCount)
{
    if (m_error || depth != 1) {
        return;
    }
    if (!textIs(name, nameLength, "meetroom")) {
        refuse("Unexpected element when parsing MeetroomCreateRequest\n");
        return;
    }
    for (unsigned i = 0; i < attributeCount; ++i) {
        if (!readCommonAttribute(&m_record, attributes[i])) {
            printNamed("Unknown attribute %*.*s in meetroom create request\n", attributes[i].m_name,
                       attributes[i].m_nameLength);
        }
    }
}

MeetroomEditRequestReader::MeetroomEditRequestReader() : m_guidParsed(false) {}

void MeetroomEditRequestReader::readRoot(const ElementAttribute*, unsigned)
{
    m_guidParsed = false;
}

void MeetroomEditRequestReader::readChild(unsigned depth, const char*, unsigned long,
                                          const char* name, unsigned long nameLength,
                                          const ElementAttribute* attributes,
                                          unsigned attributeCount)
{
    if (m_error || depth != 1) {
        return;
    }
    if (!textIs(name, nameLength, "meetroom")) {
        refuse("Unexpected element when parsing MeetroomEditRequest\n");
        return;
    }
    bool guidPresent = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "guid")) {
            guidPresent = true;
            m_guidParsed = parseGuid(&m_record.m_guid, a.m_value, a.m_valueLength);
            if (!m_guidParsed) {
                printNamed("Invalid guid %*.*s in meetroom edit request\n", a.m_value,
                           a.m_valueLength);
                refuse();
            }
        } else if (attributeIs(a, "passcode")) {
            readCommonAttribute(&m_record, a);
            m_record.m_passcodePresent = true;
        } else if (!readCommonAttribute(&m_record, a)) {
            printNamed("Unknown attribute %*.*s in meetroom edit request\n", a.m_name,
                       a.m_nameLength);
        }
    }
    if (!guidPresent) {
        refuse("Missing guid in meetroom edit request\n");
    }
}

void MeetroomEditRequestReader::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                           const char* name, unsigned long nameLength)
{
    bool rootEnds = m_depth == 1 && inMessage();
    MessageReader::elementEnd(nameSpace, nameSpaceLength, name, nameLength);
    if (rootEnds && !m_error && !m_guidParsed) {
        // An edit names the meetroom it changes: one without a meetroom child is refused too.
        refuse("Missing guid in meetroom edit request\n");
    }
}

bool MeetroomEditRequestReader::getRequest(MeetroomEditRequest* request) const
{
    return m_guidParsed && copyRecord(request);
}

// MeetroomDestroyRequestReader.

void MeetroomDestroyRequestReader::readRoot(const ElementAttribute* attributes,
                                            unsigned attributeCount)
{
    bool guidPresent = false;
    bool guidParsed = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "guid")) {
            guidPresent = true;
            guidParsed = parseGuid(&m_record.m_guid, a.m_value, a.m_valueLength);
            if (!guidParsed) {
                printNamed("Invalid guid %*.*s in destroy request\n", a.m_value, a.m_valueLength);
            }
        } else {
            printNamed("Unknown attribute %*.*s in destroy request\n", a.m_name, a.m_nameLength);
        }
    }
    if (!guidPresent) {
        zv_printf("Missing guid in destroy request\n");
    }
    if (!guidParsed) {
        refuse();
    }
}

// The add and remove member requests: meetroomGuid (required) and jid.

namespace {

struct MemberRequestTexts
{
    const char* unknownAttribute;
    const char* badGuid;
    const char* missingGuid;
};

const MemberRequestTexts addMemberTexts = {
    "Unknown attribute %*.*s in add meetroom member request\n",
    "Invalid guid %*.*s in add meetroom member request\n",
    "Missing meetroomGuid in add meetroom member request\n"};
const MemberRequestTexts removeMemberTexts = {
    "Unknown attribute %*.*s in remove meetroom member request\n",
    "Invalid guid %*.*s in remove meetroom member request\n",
    "Missing meetroomGuid in remove meetroom member request\n"};

// True when the meetroomGuid parsed.
bool readMemberRequest(ZvGuid* meetroom, char* jid, unsigned jidSize,
                       const Xml::XmlParserClient::ElementAttribute* attributes,
                       unsigned attributeCount, const MemberRequestTexts& texts)
{
    bool guidPresent = false;
    bool guidParsed = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const Attribute& a = attributes[i];
        if (attributeIs(a, "meetroomGuid")) {
            guidPresent = true;
            guidParsed = parseGuid(meetroom, a.m_value, a.m_valueLength);
            if (!guidParsed) {
                printNamed(texts.badGuid, a.m_value, a.m_valueLength);
            }
        } else if (attributeIs(a, "jid")) {
            copyText(jid, jidSize, a.m_value, a.m_valueLength);
        } else {
            printNamed(texts.unknownAttribute, a.m_name, a.m_nameLength);
        }
    }
    if (!guidPresent) {
        zv_printf("%s", texts.missingGuid);
    }
    return guidParsed;
}

} // namespace

void AddMeetroomMemberRequestReader::readRoot(const ElementAttribute* attributes,
                                              unsigned attributeCount)
{
    if (!readMemberRequest(&m_record.m_meetroomGuid, m_record.m_jid, sizeof(m_record.m_jid),
                           attributes, attributeCount, addMemberTexts)) {
        refuse();
    }
}

void RemoveMeetroomMemberRequestReader::readRoot(const ElementAttribute* attributes,
                                                 unsigned attributeCount)
{
    if (!readMemberRequest(&m_record.m_meetroomGuid, m_record.m_jid, sizeof(m_record.m_jid),
                           attributes, attributeCount, removeMemberTexts)) {
        refuse();
    }
}

// UriQueryRequestReader.

void UriQueryRequestReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "meetroomGuid") &&
            !parseGuid(&m_record.m_meetroomGuid, a.m_value, a.m_valueLength)) {
            printNamed("Invalid guid %*.*s in URI query request\n", a.m_value, a.m_valueLength);
            refuse();
        }
    }
}

void UriQueryRequestReader::readChild(unsigned depth, const char*, unsigned long, const char* name,
                                      unsigned long nameLength, const ElementAttribute* attributes,
                                      unsigned attributeCount)
{
    if (depth != 1 || !textIs(name, nameLength, "uri")) {
        return;
    }
    if (m_record.m_count >= UriQueryRequest::MAX_SLOTS) {
        refuse("Too many uri elements in URI query request\n");
        return;
    }
    UriQuerySlot& slot = m_record.m_slots[m_record.m_count++];
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "uri")) {
            copyText(slot.m_uri, sizeof(slot.m_uri), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "uriIsHint")) {
            slot.m_uriIsHint = textIsIgnoringCase(a.m_value, a.m_valueLength, "true");
        }
    }
}

} // namespace ZvMeetroomMessages
