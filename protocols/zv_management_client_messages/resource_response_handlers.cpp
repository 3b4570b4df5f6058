#include "protocols/zv_management_client_messages/resource_response_handlers.h"

#include "protocols/zv_management_client_messages/management_common_records.h"

#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

// ResourceConnectionCreateResponseHandler and ResourceCreateResponseHandler.

ResourceConnectionCreateResponseHandler::ResourceConnectionCreateResponseHandler() : m_response() {}

void ResourceConnectionCreateResponseHandler::elementStart(
    const char* nameSpace, unsigned long nameSpaceLength, const char* name,
    unsigned long nameLength, const ElementAttribute* attributes, unsigned int attributeCount)
{
    readGuidAnswer(&m_response.m_connectionGuid, nameSpace, nameSpaceLength, name, nameLength,
                   attributes, attributeCount, "connectionCreating", "guid");
}

Xmpp::ERROR_CONDITION ResourceConnectionCreateResponseHandler::getResponse(
    ResourceConnectionCreateResponse* response) const
{
    *response = m_response;
    return m_condition;
}

ResourceCreateResponseHandler::ResourceCreateResponseHandler() : m_response() {}

void ResourceCreateResponseHandler::elementStart(const char* nameSpace,
                                                 unsigned long nameSpaceLength, const char* name,
                                                 unsigned long nameLength,
                                                 const ElementAttribute* attributes,
                                                 unsigned int attributeCount)
{
    readGuidAnswer(&m_response.m_configuredGuid, nameSpace, nameSpaceLength, name, nameLength,
                   attributes, attributeCount, "creating", "configuredGuid");
}

Xmpp::ERROR_CONDITION
ResourceCreateResponseHandler::getResponse(ResourceCreateResponse* response) const
{
    *response = m_response;
    return m_condition;
}

// ActivateResourceResponseHandler.

ActivateResourceResponseHandler::ActivateResourceResponseHandler()
    : m_response(), m_activated(false)
{
}

void ActivateResourceResponseHandler::elementStart(const char* nameSpace,
                                                   unsigned long nameSpaceLength, const char* name,
                                                   unsigned long nameLength,
                                                   const ElementAttribute* attributes,
                                                   unsigned int attributeCount)
{
    if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                   "activating")) {
        zv_printf("Unexpected element when parsing ActivateResourceResponse\n");
        m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
        return;
    }
    zv_guid_clear(&m_response.m_activeGuid);
    m_activated = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (!attributeIs(a, "activeGuid")) {
            printNamed("Unknown attribute %*.*s in instantiate response\n", a.m_name,
                       a.m_nameLength);
        } else if (parseGuid(&m_response.m_activeGuid, a.m_value, a.m_valueLength)) {
            m_activated = true;
        } else {
            zv_guid_clear(&m_response.m_activeGuid);
        }
    }
    if (!m_activated) {
        m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
    }
}

Xmpp::ERROR_CONDITION
ActivateResourceResponseHandler::getResponse(ActivateResourceResponse* response) const
{
    // A result that named no active resource is no activation, payload or not.
    if (m_condition == Xmpp::ERROR_CONDITION_NONE && !m_activated) {
        *response = ActivateResourceResponse();
        return Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
    }
    *response = m_condition == Xmpp::ERROR_CONDITION_NONE ? m_response : ActivateResourceResponse();
    return m_condition;
}

// TurnServerResponseHandler.

TurnServerResponseHandler::TurnServerResponseHandler()
    : m_response(), m_depth(0), m_open(false), m_rootServer(false), m_childRead(false)
{
}

TurnServerResponseHandler::SERVER_READ
TurnServerResponseHandler::readServer(const ElementAttribute* attributes, unsigned attributeCount,
                                      TurnServerResponse::Server* server)
{
    *server = TurnServerResponse::Server();
    bool ip = false, port = false, userName = false, password = false, bad = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "ip")) {
            copyText(server->m_ip, sizeof(server->m_ip), a.m_value, a.m_valueLength);
            ip = true;
        } else if (attributeIs(a, "server_address")) {
            copyText(server->m_serverAddress, sizeof(server->m_serverAddress), a.m_value,
                     a.m_valueLength);
        } else if (attributeIs(a, "username")) {
            copyText(server->m_userName, sizeof(server->m_userName), a.m_value, a.m_valueLength);
            userName = true;
        } else if (attributeIs(a, "password")) {
            copyText(server->m_password, sizeof(server->m_password), a.m_value, a.m_valueLength);
            password = true;
        } else if (attributeIs(a, "port")) {
            // A port that does not convert leaves the server incomplete.
            port = parseUnsigned(&server->m_port, a.m_value, a.m_valueLength);
            bad = bad || !port;
        } else if (attributeIs(a, "tcpPort")) {
            bad = bad || !parseUnsigned(&server->m_tcpPort, a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "guid")) {
            bad = bad || !parseGuid(&server->m_guid, a.m_value, a.m_valueLength);
        }
    }
    if (!ip && !port && !userName && !password && !bad) {
        return SERVER_READ_ABSENT;
    }
    return ip && port && userName && password && !bad ? SERVER_READ_COMPLETE : SERVER_READ_BROKEN;
}

void TurnServerResponseHandler::fail(const char* line)
{
    // The line names the fault only: server entries hold credentials.
    if (m_condition == Xmpp::ERROR_CONDITION_NONE) {
        zv_printf("%s", line);
    }
    m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
}

void TurnServerResponseHandler::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                             const char* name, unsigned long nameLength,
                                             const ElementAttribute* attributes,
                                             unsigned int attributeCount)
{
    unsigned depth = m_depth++;
    if (depth == 0) {
        if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                       "turnServerResponse")) {
            return;
        }
        m_response.m_count = 0;
        m_open = true;
        m_childRead = false;
        SERVER_READ read = readServer(attributes, attributeCount, &m_response.m_servers[0]);
        m_rootServer = read == SERVER_READ_COMPLETE;
        if (read == SERVER_READ_BROKEN) {
            fail("Incomplete TURN server in TURN server response\n");
        }
        return;
    }
    if (depth != 1 || !m_open || !textIs(name, nameLength, "turnServer")) {
        return;
    }
    TurnServerResponse::Server server;
    SERVER_READ read = readServer(attributes, attributeCount, &server);
    if (read == SERVER_READ_ABSENT) {
        return; // an empty element names no server
    }
    m_childRead = true;
    if (read == SERVER_READ_BROKEN) {
        fail("Incomplete TURN server in TURN server response\n");
    } else if (m_response.m_count >= uint32_t(TurnServerResponse::MAX_SERVERS)) {
        fail("Too many TURN servers in TURN server response\n");
    } else {
        m_response.m_servers[m_response.m_count++] = server;
    }
}

void TurnServerResponseHandler::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                           const char* name, unsigned long nameLength)
{
    if (m_depth == 0) {
        fail("TURN server response: element end without a start\n");
        return;
    }
    if (--m_depth == 0 && m_open) {
        if (m_rootServer && !m_childRead) {
            m_response.m_count = 1;
        }
        m_open = false;
    }
}

Xmpp::ERROR_CONDITION TurnServerResponseHandler::getResponse(TurnServerResponse* response) const
{
    // Nothing of a failed answer is handed on: no half list, no stray credentials.
    if (m_condition != Xmpp::ERROR_CONDITION_NONE) {
        *response = TurnServerResponse();
    } else {
        *response = m_response;
    }
    return m_condition;
}

} // namespace ZvManagementClientMessages
