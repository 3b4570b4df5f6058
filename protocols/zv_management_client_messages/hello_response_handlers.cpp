// Response handlers derive from the XMPP stanza core's Xmpp::IqResponseHandler; until the core
// (protocols/xmpp/iq_handler.h) is part of the tree this file compiles to nothing.
#if __has_include("protocols/xmpp/iq_handler.h")

#include "protocols/zv_management_client_messages/hello_response_handlers.h"

#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

// PreHelloResponseHandler.

PreHelloResponseHandler::PreHelloResponseHandler() : m_response(), m_depth(0) {}

void PreHelloResponseHandler::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                           const char* name, unsigned long nameLength,
                                           const ElementAttribute* attributes,
                                           unsigned int attributeCount)
{
    unsigned depth = m_depth++;
    if (depth == 0 && elementIs(nameSpace, nameSpaceLength, name, nameLength,
                                ZV_NAMESPACE_MANAGEMENT_CLIENT, "clientPreHelloResponse")) {
        m_response.m_choiceAlways = false;
        m_response.m_choiceNever = false;
        m_response.m_score = 0;
        m_response.m_turnServerCount = 0;
        m_response.m_hostCount = 0;
        for (unsigned i = 0; i < attributeCount; ++i) {
            const ElementAttribute& a = attributes[i];
            if (attributeIs(a, "score")) {
                if (!parseUnsigned(&m_response.m_score, a.m_value, a.m_valueLength)) {
                    m_response.m_score = 0;
                    printNamed("Failed to parse attribute %*.*s as score\n", a.m_name,
                               a.m_nameLength);
                }
            } else if (attributeIs(a, "choice")) {
                if (textIsIgnoringCase(a.m_value, a.m_valueLength, "always")) {
                    m_response.m_choiceAlways = true;
                } else if (textIsIgnoringCase(a.m_value, a.m_valueLength, "never")) {
                    m_response.m_choiceNever = true;
                }
            } else {
                printNamed("Unknown attribute %*.*s in client PreHello response\n", a.m_name,
                           a.m_nameLength);
            }
        }
    } else if (depth == 1 && textIs(name, nameLength, "turnServer")) {
        readTurnServer(attributes, attributeCount);
    } else if (depth == 1 && textIs(name, nameLength, "host")) {
        readHost(attributes, attributeCount);
    }
}

void PreHelloResponseHandler::readTurnServer(const ElementAttribute* attributes,
                                             unsigned int attributeCount)
{
    if (m_response.m_turnServerCount >= PreHelloResponse::MAX_TURN_SERVERS) {
        zv_printf("Ignoring TURN server beyond the %u of a client PreHello response\n",
                  unsigned(PreHelloResponse::MAX_TURN_SERVERS));
        return;
    }
    PreHelloTurnServer& server = m_response.m_turnServers[m_response.m_turnServerCount++];
    server = PreHelloTurnServer();
    server.m_roundTripTimeMs = 10000;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "id")) {
            if (!parseGuid(&server.m_id, a.m_value, a.m_valueLength)) {
                zv_guid_clear(&server.m_id);
                printNamed("Failed to parse attribute %*.*s as preHello response TURN server "
                           "GUID\n",
                           a.m_name, a.m_nameLength);
            }
        } else if (attributeIs(a, "port")) {
            if (!parseUnsigned(&server.m_port, a.m_value, a.m_valueLength)) {
                server.m_port = 0;
                printNamed("Failed to parse attribute %*.*s as preHello response TURN server "
                           "port number\n",
                           a.m_name, a.m_nameLength);
            }
        } else if (attributeIs(a, "address")) {
            copyText(server.m_address, sizeof(server.m_address), a.m_value, a.m_valueLength);
        } else if (attributeIs(a, "roundTripTimeMs")) {
            uint32_t value;
            if (parseUnsigned(&value, a.m_value, a.m_valueLength)) {
                server.m_roundTripTimeMs = value;
                server.m_roundTripTimePresent = true;
            } else {
                printNamed("Failed to parse attribute %*.*s as preHello response TURN server "
                           "round trip time\n",
                           a.m_name, a.m_nameLength);
            }
        } else {
            printNamed("Unknown attribute %*.*s in client PreHello response host\n", a.m_name,
                       a.m_nameLength);
        }
    }
}

void PreHelloResponseHandler::readHost(const ElementAttribute* attributes,
                                       unsigned int attributeCount)
{
    if (m_response.m_hostCount >= PreHelloResponse::MAX_HOSTS) {
        zv_printf("Ignoring host beyond the %u of a client PreHello response\n",
                  unsigned(PreHelloResponse::MAX_HOSTS));
        return;
    }
    PreHelloHost& host = m_response.m_hosts[m_response.m_hostCount++];
    host = PreHelloHost();
    ipAddressMakeInvalid(&host.m_address);
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "address")) {
            if (!parseIpAddress(&host.m_address, a.m_value, a.m_valueLength)) {
                printNamed("Failed to parse attribute %*.*s as preHello response host address\n",
                           a.m_name, a.m_nameLength);
            }
        } else if (attributeIs(a, "port")) {
            if (!parseUnsigned(&host.m_port, a.m_value, a.m_valueLength)) {
                host.m_port = 0;
                printNamed("Failed to parse attribute %*.*s as preHello response host port "
                           "number\n",
                           a.m_name, a.m_nameLength);
            }
        } else {
            printNamed("Unknown attribute %*.*s in client PreHello response host\n", a.m_name,
                       a.m_nameLength);
        }
    }
}

void PreHelloResponseHandler::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                         const char* name, unsigned long nameLength)
{
    if (m_depth > 0) {
        --m_depth;
    }
}

void PreHelloResponseHandler::payloadComplete()
{
    if (m_depth != 0) {
        zv_printf("client PreHello response ended inside an element\n");
        m_depth = 0;
    }
    Xmpp::IqResponseHandler::payloadComplete();
}

void PreHelloResponseHandler::payloadAborted()
{
    m_depth = 0;
    Xmpp::IqResponseHandler::payloadAborted();
}

Xmpp::ERROR_CONDITION PreHelloResponseHandler::getResponse(PreHelloResponse* response) const
{
    *response = m_response;
    return m_condition;
}

// HelloResponseHandler.

HelloResponseHandler::HelloResponseHandler() : m_response(), m_state(PARSE_STATE_OUTSIDE) {}

void HelloResponseHandler::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                        const char* name, unsigned long nameLength,
                                        const ElementAttribute* attributes,
                                        unsigned int attributeCount)
{
    switch (m_state) {
    case PARSE_STATE_OUTSIDE:
        if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                       "clientHelloResponse")) {
            return;
        }
        m_state = PARSE_STATE_RESPONSE;
        m_response = HelloResponse();
        for (unsigned i = 0; i < attributeCount; ++i) {
            const ElementAttribute& a = attributes[i];
            if (attributeIs(a, "protocol")) {
                if (!parseUnsigned(&m_response.m_protocol, a.m_value, a.m_valueLength)) {
                    m_response.m_protocol = 0;
                    printNamed("Failed to parse attribute %*.*s as protocol version\n", a.m_name,
                               a.m_nameLength);
                }
            } else if (attributeIs(a, "minProtocol")) {
                if (!parseUnsigned(&m_response.m_minProtocol, a.m_value, a.m_valueLength)) {
                    m_response.m_minProtocol = 0;
                    printNamed("Failed to parse attribute %*.*s as minimum protocol version\n",
                               a.m_name, a.m_nameLength);
                }
            } else if (attributeIs(a, "guest")) {
                m_response.m_guest = isTrue(a.m_value, a.m_valueLength);
            } else if (attributeIs(a, "expectProfile")) {
                m_response.m_expectProfile = isTrue(a.m_value, a.m_valueLength);
            } else {
                printNamed("Unknown attribute %*.*s in client hello response\n", a.m_name,
                           a.m_nameLength);
            }
        }
        return;
    case PARSE_STATE_RESPONSE:
        if (textIs(name, nameLength, "name")) {
            m_state = PARSE_STATE_NAME;
        } else if (textIs(name, nameLength, "pubsub")) {
            for (unsigned i = 0; i < attributeCount; ++i) {
                const ElementAttribute& a = attributes[i];
                if (attributeIs(a, "server")) {
                    copyText(m_response.m_pubsubServer, sizeof(m_response.m_pubsubServer),
                             a.m_value, a.m_valueLength);
                } else if (attributeIs(a, "node")) {
                    copyText(m_response.m_pubsubNode, sizeof(m_response.m_pubsubNode), a.m_value,
                             a.m_valueLength);
                } else {
                    printNamed("Unknown attribute %*.*s in client hello pubsub\n", a.m_name,
                               a.m_nameLength);
                }
            }
        } else if (textIs(name, nameLength, "lastHello")) {
            for (unsigned i = 0; i < attributeCount; ++i) {
                const ElementAttribute& a = attributes[i];
                if (attributeIs(a, "jid")) {
                    copyText(m_response.m_lastHelloJid, sizeof(m_response.m_lastHelloJid),
                             a.m_value, a.m_valueLength);
                } else if (attributeIs(a, "failedCount")) {
                    if (!parseUnsigned(&m_response.m_failedCount, a.m_value, a.m_valueLength)) {
                        m_response.m_failedCount = 0;
                    }
                } else if (attributeIs(a, "time")) {
                    if (!parseUnsigned(&m_response.m_lastHelloTime, a.m_value, a.m_valueLength)) {
                        m_response.m_lastHelloTime = 0;
                    }
                } else {
                    printNamed("Unknown attribute %*.*s in client hello lastHello\n", a.m_name,
                               a.m_nameLength);
                }
            }
        }
        return;
    case PARSE_STATE_NAME:
        if (textIs(name, nameLength, "display")) {
            m_state = PARSE_STATE_DISPLAY;
        } else if (textIs(name, nameLength, "first")) {
            m_state = PARSE_STATE_FIRST;
        } else if (textIs(name, nameLength, "last")) {
            m_state = PARSE_STATE_LAST;
        }
        return;
    case PARSE_STATE_DISPLAY:
    case PARSE_STATE_FIRST:
    case PARSE_STATE_LAST:
        return;
    }
}

void HelloResponseHandler::bodyData(const char* text, unsigned long length)
{
    switch (m_state) {
    case PARSE_STATE_DISPLAY:
        appendText(m_response.m_displayName, sizeof(m_response.m_displayName), text, length);
        break;
    case PARSE_STATE_FIRST:
        appendText(m_response.m_firstName, sizeof(m_response.m_firstName), text, length);
        break;
    case PARSE_STATE_LAST:
        appendText(m_response.m_lastName, sizeof(m_response.m_lastName), text, length);
        break;
    default:
        break;
    }
}

void HelloResponseHandler::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                      const char* name, unsigned long nameLength)
{
    switch (m_state) {
    case PARSE_STATE_DISPLAY:
    case PARSE_STATE_FIRST:
    case PARSE_STATE_LAST:
        if (textIs(name, nameLength,
                   m_state == PARSE_STATE_DISPLAY ? "display"
                   : m_state == PARSE_STATE_FIRST ? "first"
                                                  : "last")) {
            m_state = PARSE_STATE_NAME;
        }
        break;
    case PARSE_STATE_NAME:
        if (textIs(name, nameLength, "name")) {
            m_state = PARSE_STATE_RESPONSE;
        }
        break;
    case PARSE_STATE_RESPONSE:
        if (textIs(name, nameLength, "clientHelloResponse")) {
            m_state = PARSE_STATE_OUTSIDE;
        }
        break;
    case PARSE_STATE_OUTSIDE:
        break;
    }
}

Xmpp::ERROR_CONDITION HelloResponseHandler::getResponse(HelloResponse* response) const
{
    *response = m_response;
    return m_condition;
}

} // namespace ZvManagementClientMessages

#endif
