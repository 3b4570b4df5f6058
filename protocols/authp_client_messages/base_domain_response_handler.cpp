// Response handlers derive from the XMPP stanza core's Xmpp::IqResponseHandler; until the core
// (protocols/xmpp/iq_handler.h) is part of the tree this file compiles to nothing.
#if __has_include("protocols/xmpp/iq_handler.h")

#include "protocols/authp_client_messages/base_domain_response_handler.h"

#include "protocols/zv_messages_common/message_set.h"

namespace AuthpClientMessages {

BaseDomainResponseHandler::BaseDomainResponseHandler() : m_response(), m_inside(false), m_depth(0)
{
}

void BaseDomainResponseHandler::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                             const char* name, unsigned long nameLength,
                                             const ElementAttribute* attributes,
                                             unsigned int attributeCount)
{
    if (m_inside) {
        ++m_depth;
    } else if (ZvMessageSet::elementIs(nameSpace, nameSpaceLength, name, nameLength,
                                       ZV_NAMESPACE_AUTHP_CLIENT, "baseDomain")) {
        m_response.m_baseDomain.clear();
        m_inside = true;
        m_depth = 0;
    }
}

void BaseDomainResponseHandler::bodyData(const char* text, unsigned long length)
{
    if (m_inside && m_depth == 0) {
        m_response.m_baseDomain.append(text, length);
    }
}

void BaseDomainResponseHandler::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                           const char* name, unsigned long nameLength)
{
    if (!m_inside) {
        return;
    }
    if (m_depth > 0) {
        --m_depth;
    } else {
        m_inside = false;
    }
}

Xmpp::ERROR_CONDITION BaseDomainResponseHandler::getResponse(BaseDomainResponse* response) const
{
    *response = m_response;
    return m_condition;
}

} // namespace AuthpClientMessages

#endif
