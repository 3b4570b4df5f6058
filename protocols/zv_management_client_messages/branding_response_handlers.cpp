// Response handlers derive from the XMPP stanza core's Xmpp::IqResponseHandler; until the core
// (protocols/xmpp/iq_handler.h) is part of the tree this file compiles to nothing.
#if __has_include("protocols/xmpp/iq_handler.h")

#include "protocols/zv_management_client_messages/branding_response_handlers.h"

#include "protocols/zv_messages_common/message_set.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

BrandingResourceLocationLookupResponseHandler::BrandingResourceLocationLookupResponseHandler()
    : m_response()
{
}

void BrandingResourceLocationLookupResponseHandler::elementStart(
    const char* nameSpace, unsigned long nameSpaceLength, const char* name,
    unsigned long nameLength, const ElementAttribute* attributes, unsigned int attributeCount)
{
    if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MANAGEMENT_CLIENT,
                   "brandingResourceLookupResponse")) {
        return;
    }
    zv_guid_clear(&m_response.m_session);
    for (unsigned i = 0; i < attributeCount; ++i) {
        if (attributeIs(attributes[i], "session") &&
            !parseGuid(&m_response.m_session, attributes[i].m_value, attributes[i].m_valueLength)) {
            zv_guid_clear(&m_response.m_session);
        }
    }
}

Xmpp::ERROR_CONDITION BrandingResourceLocationLookupResponseHandler::getResponse(
    BrandingResourceLocationLookupResponse* response) const
{
    *response = m_response;
    return m_condition;
}

} // namespace ZvManagementClientMessages

#endif
