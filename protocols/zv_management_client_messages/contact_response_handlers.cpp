#include "protocols/zv_management_client_messages/contact_response_handlers.h"

#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

AddContactResponseHandler::AddContactResponseHandler() : m_response(), m_guidParsed(false) {}

void AddContactResponseHandler::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                             const char* name, unsigned long nameLength,
                                             const ElementAttribute* attributes,
                                             unsigned int attributeCount)
{
    if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                   "addingContact")) {
        return;
    }
    for (unsigned i = 0; i < attributeCount; ++i) {
        const ElementAttribute& a = attributes[i];
        if (attributeIs(a, "guid")) {
            m_guidParsed = parseGuid(&m_response.m_guid, a.m_value, a.m_valueLength);
            if (!m_guidParsed) {
                zv_guid_clear(&m_response.m_guid);
                printNamed("Invalid guid %*.*s in add contact response\n", a.m_value,
                           a.m_valueLength);
            }
        }
    }
}

void AddContactResponseHandler::payloadComplete()
{
    // A result that does not name the new contact cannot be used as one.
    if (m_condition == Xmpp::ERROR_CONDITION_NONE && !m_guidParsed) {
        zv_printf("No contact guid in add contact response\n");
        m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
    }
    gotResponse();
}

Xmpp::ERROR_CONDITION AddContactResponseHandler::getResponse(AddContactResponse* response) const
{
    *response = m_response;
    return m_condition;
}

} // namespace ZvManagementClientMessages
