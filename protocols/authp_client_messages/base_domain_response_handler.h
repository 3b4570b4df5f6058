// AuthpClientMessages: the handler of the base-domain answer. The domain is the text of the
// baseDomain element, joined when it arrives in pieces; an answer without text gives "".
#pragma once

#include "protocols/authp_client_messages/base_domain_messages.h"
#include "protocols/xmpp/iq_handler.h"

namespace AuthpClientMessages {

class BaseDomainResponseHandler : public Xmpp::IqResponseHandler
{
public:
    BaseDomainResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    Xmpp::ERROR_CONDITION getResponse(BaseDomainResponse* response) const;

private:
    BaseDomainResponse m_response;
    bool m_inside;
    unsigned m_depth; // elements open inside baseDomain
};

} // namespace AuthpClientMessages
