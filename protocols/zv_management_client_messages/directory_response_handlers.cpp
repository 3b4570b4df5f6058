// Response handlers derive from the XMPP stanza core's Xmpp::IqResponseHandler; until the core
// (protocols/xmpp/iq_handler.h) is part of the tree this file compiles to nothing.
#if __has_include("protocols/xmpp/iq_handler.h")

#include "protocols/zv_management_client_messages/directory_response_handlers.h"

#include "protocols/zv_management_client_messages/management_common_records.h"

#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"

#include <cstring>

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

// DirectorySearchingResponseHandler.

DirectorySearchingResponseHandler::DirectorySearchingResponseHandler(const char* foreignRootText)
    : m_sessionId(), m_foreignRootText(foreignRootText)
{
}

void DirectorySearchingResponseHandler::elementStart(const char* nameSpace,
                                                     unsigned long nameSpaceLength,
                                                     const char* name, unsigned long nameLength,
                                                     const ElementAttribute* attributes,
                                                     unsigned int attributeCount)
{
    if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                   "searching")) {
        zv_printf("%s", m_foreignRootText);
        return;
    }
    zv_guid_clear(&m_sessionId);
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (!attributeIs(a, "sessionId")) {
            printNamed("Unknown attribute %*.*s in search response\n", a.m_name, a.m_nameLength);
        } else if (!parseGuid(&m_sessionId, a.m_value, a.m_valueLength)) {
            zv_guid_clear(&m_sessionId);
            printNamed("Invalid guid %*.*s in search response\n", a.m_value, a.m_valueLength);
            break;
        }
    }
}

DirectoryServiceSearchResponseHandler::DirectoryServiceSearchResponseHandler()
    : DirectorySearchingResponseHandler(
          "unexpected element when parsing DirectoryServiceSearchResponse\n")
{
}

Xmpp::ERROR_CONDITION
DirectoryServiceSearchResponseHandler::getResponse(DirectoryServiceSearchResponse* response) const
{
    response->m_sessionId = m_sessionId;
    return m_condition;
}

DirectoryServiceLookupResponseHandler::DirectoryServiceLookupResponseHandler()
    : DirectorySearchingResponseHandler(
          "unexpected element when parsing DirectoryServiceLookupResponse\n")
{
}

Xmpp::ERROR_CONDITION
DirectoryServiceLookupResponseHandler::getResponse(DirectoryServiceLookupResponse* response) const
{
    response->m_sessionId = m_sessionId;
    return m_condition;
}

// CallConferenceResponseHandler.

CallConferenceResponseHandler::CallConferenceResponseHandler() : m_response() {}

void CallConferenceResponseHandler::elementStart(const char* nameSpace,
                                                 unsigned long nameSpaceLength, const char* name,
                                                 unsigned long nameLength,
                                                 const ElementAttribute* attributes,
                                                 unsigned int attributeCount)
{
    readGuidAnswer(&m_response.m_participantGuid, nameSpace, nameSpaceLength, name, nameLength,
                   attributes, attributeCount, "calling", "participantGuid");
}

Xmpp::ERROR_CONDITION
CallConferenceResponseHandler::getResponse(CallConferenceResponse* response) const
{
    *response = m_response;
    return m_condition;
}

// ConferenceUriLookupResponseHandler.

ConferenceUriLookupResponseHandler::ConferenceUriLookupResponseHandler() : m_response() {}

void ConferenceUriLookupResponseHandler::elementStart(const char* nameSpace,
                                                      unsigned long nameSpaceLength,
                                                      const char* name, unsigned long nameLength,
                                                      const ElementAttribute* attributes,
                                                      unsigned int attributeCount)
{
    readGuidAnswer(&m_response.m_sessionId, nameSpace, nameSpaceLength, name, nameLength,
                   attributes, attributeCount, "lookingUp", "sessionId");
}

Xmpp::ERROR_CONDITION
ConferenceUriLookupResponseHandler::getResponse(ConferenceUriLookupResponse* response) const
{
    *response = m_response;
    return m_condition;
}

// DisconnectCallInfoResponseHandler.

DisconnectCallInfoResponseHandler::DisconnectCallInfoResponseHandler()
    : m_response(), m_state(PARSE_STATE_IDLE), m_reasonText()
{
}

void DisconnectCallInfoResponseHandler::elementStart(const char* nameSpace,
                                                     unsigned long nameSpaceLength,
                                                     const char* name, unsigned long nameLength,
                                                     const ElementAttribute* attributes,
                                                     unsigned int attributeCount)
{
    if (m_state == PARSE_STATE_IDLE &&
        elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                  "disconnectedCallInfo")) {
        m_response.m_reason = 0;
        m_state = PARSE_STATE_ANSWER;
    } else if (m_state == PARSE_STATE_ANSWER && textIs(name, nameLength, "reason")) {
        m_reasonText[0] = '\0';
        m_state = PARSE_STATE_REASON;
    }
}

void DisconnectCallInfoResponseHandler::bodyData(const char* text, unsigned long length)
{
    if (m_state == PARSE_STATE_REASON) {
        appendText(m_reasonText, sizeof(m_reasonText), text, length);
    }
}

void DisconnectCallInfoResponseHandler::elementEnd(const char* nameSpace,
                                                   unsigned long nameSpaceLength, const char* name,
                                                   unsigned long nameLength)
{
    if (m_state == PARSE_STATE_REASON && textIs(name, nameLength, "reason")) {
        int reason = wordIndex(disconnectReasonText, DISCONNECT_REASON_COUNT, m_reasonText,
                               std::strlen(m_reasonText));
        if (reason >= 0) {
            m_response.m_reason = uint32_t(reason);
        }
        m_state = PARSE_STATE_ANSWER;
    } else if (m_state == PARSE_STATE_ANSWER && textIs(name, nameLength, "disconnectedCallInfo")) {
        m_state = PARSE_STATE_IDLE;
    }
}

void DisconnectCallInfoResponseHandler::resultReceived(void* userData)
{
    m_state = PARSE_STATE_IDLE;
    Xmpp::IqResponseHandler::resultReceived(userData);
}

Xmpp::ERROR_CONDITION
DisconnectCallInfoResponseHandler::getResponse(DisconnectedCallInfoResponse* response) const
{
    *response = m_response;
    return m_condition;
}

} // namespace ZvManagementClientMessages

#endif
