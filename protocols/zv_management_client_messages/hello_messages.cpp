#include "protocols/zv_management_client_messages/hello_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"

#include <cstring>

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

namespace {

const char* const serverDownReasonWords[] = {"unknown", "upgrade", "shutdown"};

// The permissions of a user profile, in record order: element name, value, present flag.
struct PermissionField
{
    const char* name;
    bool UserProfile::*value;
    bool UserProfile::*present;
};

const PermissionField permissionFields[] = {
    {"canCreateMeetroom", &UserProfile::m_canCreateMeetroom,
     &UserProfile::m_canCreateMeetroomPresent},
    {"canCreateCall", &UserProfile::m_canCreateCall, &UserProfile::m_canCreateCallPresent},
    {"canUseExternalDevices", &UserProfile::m_canUseExternalDevices,
     &UserProfile::m_canUseExternalDevicesPresent},
    {"canCallPhones", &UserProfile::m_canCallPhones, &UserProfile::m_canCallPhonesPresent},
    {"canChat", &UserProfile::m_canChat, &UserProfile::m_canChatPresent},
};

unsigned bounded(uint32_t count, unsigned maximum)
{
    return count < maximum ? count : maximum;
}

} // namespace

void UserProfile::fillDefaultsForUnknown()
{
    for (const PermissionField& field : permissionFields) {
        if (!(this->*field.present)) {
            this->*field.value = true;
        }
    }
}

const char* serverDownReasonToString(SERVER_DOWN_REASON reason)
{
    unsigned index = unsigned(reason);
    return index < sizeof(serverDownReasonWords) / sizeof(serverDownReasonWords[0])
               ? serverDownReasonWords[index]
               : "";
}

// Writers.

void writePreHelloRequest(TextBuffer<char>* out, const PreHelloRequest* request)
{
    out->printf("<clientPreHello xmlns=\"%s\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT);
}

void writePreHelloResponse(TextBuffer<char>* out, const PreHelloResponse* response)
{
    out->printf("<clientPreHelloResponse xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    if (response->m_choiceAlways) {
        out->printf(" choice=\"always\"");
    } else if (response->m_choiceNever) {
        out->printf(" choice=\"never\"");
    } else {
        out->printf(" score=\"%u\"", response->m_score);
    }
    out->write('>');
    for (unsigned i = 0; i < bounded(response->m_hostCount, PreHelloResponse::MAX_HOSTS); ++i) {
        const PreHelloHost& host = response->m_hosts[i];
        out->printf("<host");
        if (ipAddressIsValid(&host.m_address)) {
            out->printf(" address=\"%I\"", &host.m_address);
        }
        out->printf(" port=\"%u\" />", unsigned(host.m_port));
    }
    unsigned turnServers = bounded(response->m_turnServerCount, PreHelloResponse::MAX_TURN_SERVERS);
    for (unsigned i = 0; i < turnServers; ++i) {
        const PreHelloTurnServer& server = response->m_turnServers[i];
        out->printf("<turnServer");
        writeGuidAttribute(out, "id", &server.m_id);
        writeAttribute(out, "address", server.m_address);
        out->printf(" port=\"%u\"", unsigned(server.m_port));
        if (server.m_roundTripTimePresent) {
            out->printf(" roundTripTimeMs=\"%u\"", server.m_roundTripTimeMs);
        }
        out->printf(" />");
    }
    out->printf("</clientPreHelloResponse>");
}

void writeHelloRequest(TextBuffer<char>* out, const HelloRequest* request)
{
    out->printf("<clientHello xmlns=\"%s\" protocol=\"%u\" nextKeepalive=\"%u\"/>",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, request->m_protocol, request->m_nextKeepalive);
}

void writeHelloResponse(TextBuffer<char>* out, const HelloResponse* response)
{
    out->printf("<clientHelloResponse xmlns=\"%s\" protocol=\"%u\" minProtocol=\"%u\"",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, response->m_protocol, response->m_minProtocol);
    writeBooleanAttribute(out, "guest", response->m_guest);
    writeBooleanAttribute(out, "expectProfile", response->m_expectProfile);
    out->write('>');
    if (response->m_pubsubServer[0] != '\0' && response->m_pubsubNode[0] != '\0') {
        out->printf("<pubsub");
        writeAttribute(out, "server", response->m_pubsubServer);
        writeAttribute(out, "node", response->m_pubsubNode);
        out->printf("/>");
    }
    out->printf("<name>");
    writeOptionalTextElement(out, "display", response->m_displayName);
    writeOptionalTextElement(out, "first", response->m_firstName);
    writeOptionalTextElement(out, "last", response->m_lastName);
    out->printf("</name>");
    if (response->m_lastHelloTime != 0 || response->m_failedCount != 0) {
        out->printf("<lastHello time=\"%u\" failedCount=\"%u\"", response->m_lastHelloTime,
                    response->m_failedCount);
        writeAttribute(out, "jid", response->m_lastHelloJid);
        out->printf("/>");
    }
    out->printf("</clientHelloResponse>");
}

void writeKeepaliveRequest(TextBuffer<char>* out, const KeepaliveRequest* request)
{
    out->printf("<clientKeepalive xmlns=\"%s\" nextKeepalive=\"%u\"/>",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, request->m_nextKeepalive);
}

void writeKeepaliveResponse(TextBuffer<char>* out, const KeepaliveResponse* response) {}

void writeServerDownPubsubItem(TextBuffer<char>* out, const ServerDownMessage* message)
{
    out->printf("<serverDown xmlns=\"%s\"><reason type=\"%s\"/></serverDown>",
                ZV_NAMESPACE_MANAGEMENT_CLIENT, serverDownReasonToString(message->m_reason));
}

void writeServerUpPubsubItem(TextBuffer<char>* out, const ServerUpMessage* message)
{
    out->printf("<serverUp xmlns=\"%s\" />", ZV_NAMESPACE_MANAGEMENT_CLIENT);
}

void writeUserProfile(TextBuffer<char>* out, const UserProfile* profile)
{
    out->printf("<userProfile xmlns=\"%s\"><permissions>", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    for (const PermissionField& field : permissionFields) {
        if (profile->*field.present) {
            out->printf("<%s enabled=\"%s\" />", field.name,
                        profile->*field.value ? "true" : "false");
        }
    }
    out->printf("</permissions></userProfile>");
}

// PreHelloRequestReader.

void PreHelloRequestReader::readChild(unsigned depth, const char* nameSpace,
                                      unsigned long nameSpaceLength, const char* name,
                                      unsigned long nameLength, const ElementAttribute* attributes,
                                      unsigned attributeCount)
{
    if (!canHandleMessage(nameSpace, nameSpaceLength, name, nameLength)) {
        refuse(FOREIGN_ROOT_TEXT);
    }
}

// HelloRequestReader.

void HelloRequestReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "protocol")) {
            if (!parseUnsigned(&m_record.m_protocol, a.m_value, a.m_valueLength)) {
                refuse();
                printNamed("Failed to parse attribute %*.*s as protocol version\n", a.m_name,
                           a.m_nameLength);
            }
        } else if (attributeIs(a, "nextKeepalive")) {
            if (!parseUnsigned(&m_record.m_nextKeepalive, a.m_value, a.m_valueLength)) {
                refuse();
                printNamed("Failed to parse attribute %*.*s as seconds to next keepalive\n",
                           a.m_name, a.m_nameLength);
            }
        } else {
            printNamed("Unknown attribute %*.*s in client hello request\n", a.m_name,
                       a.m_nameLength);
        }
    }
}

// KeepaliveRequestReader.

void KeepaliveRequestReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "nextKeepalive") &&
            !parseUnsigned(&m_record.m_nextKeepalive, a.m_value, a.m_valueLength)) {
            refuse();
            printNamed("Failed to parse attribute %*.*s as seconds to next keepalive\n", a.m_name,
                       a.m_nameLength);
        }
    }
}

// UserProfileReader.

UserProfileReader::UserProfileReader() : m_inPermissions(false) {}

void UserProfileReader::readRoot(const ElementAttribute* attributes, unsigned attributeCount)
{
    m_inPermissions = false;
}

void UserProfileReader::foreignRoot(const char* name, unsigned long nameLength)
{
    printNamed("ignoring unexpected element %*.*s at root of user profile\n", name, nameLength);
}

void UserProfileReader::readChild(unsigned depth, const char* nameSpace,
                                  unsigned long nameSpaceLength, const char* name,
                                  unsigned long nameLength, const ElementAttribute* attributes,
                                  unsigned attributeCount)
{
    if (depth == 1 && !m_inPermissions) {
        m_inPermissions = textIs(name, nameLength, "permissions");
        return;
    }
    if (depth != 2 || !m_inPermissions) {
        return;
    }
    for (const PermissionField& field : permissionFields) {
        if (!textIs(name, nameLength, field.name)) {
            continue;
        }
        m_record.*field.present = true;
        m_record.*field.value = false;
        for (unsigned i = 0; i < attributeCount; ++i) {
            if (attributeIs(attributes[i], "enabled")) {
                m_record.*field.value = isTrue(attributes[i].m_value, attributes[i].m_valueLength);
            }
        }
    }
}

void UserProfileReader::childEnd(unsigned depth, const char* name, unsigned long nameLength)
{
    if (depth == 1 && m_inPermissions && textIs(name, nameLength, "permissions")) {
        m_inPermissions = false;
    }
}

void UserProfileReader::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                   const char* name, unsigned long nameLength)
{
    if (m_depth == 0) {
        // The parser pairs every end with a start; an unpaired end is a feeder's fault, and it
        // must not stop the program.
        zv_printf("user profile: element end without a start\n");
        return;
    }
    MessageReader::elementEnd(nameSpace, nameSpaceLength, name, nameLength);
}

void UserProfileReader::payloadComplete()
{
    if (m_depth != 0) {
        zv_printf("user profile: item ended inside an element\n");
    }
    MessageReader::payloadComplete();
}

bool UserProfileReader::getEntry(UserProfile* profile) const
{
    *profile = m_record;
    return true;
}

} // namespace ZvManagementClientMessages
