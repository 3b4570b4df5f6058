// ZvManagementClientMessages: the handler of the answer to a branding-resource lookup (the
// session id under which the server will push the result).
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "protocols/zv_management_client_messages/branding_messages.h"

namespace ZvManagementClientMessages {

class BrandingResourceLocationLookupResponseHandler : public Xmpp::IqResponseHandler
{
public:
    BrandingResourceLocationLookupResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    Xmpp::ERROR_CONDITION getResponse(BrandingResourceLocationLookupResponse* response) const;

private:
    BrandingResourceLocationLookupResponse m_response;
};

} // namespace ZvManagementClientMessages
