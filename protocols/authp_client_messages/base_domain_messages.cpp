#include "protocols/authp_client_messages/base_domain_messages.h"

#include "common/text_utils/text_writer.h"
#include "protocols/zv_messages_common/message_set.h"

namespace AuthpClientMessages {

void writeBaseDomainRequest(TextBuffer<char>* out, const BaseDomainRequest* request)
{
    out->printf("<getBaseDomain xmlns=\"%s\"/>", ZV_NAMESPACE_AUTHP_CLIENT);
}

void writeBaseDomainResponse(TextBuffer<char>* out, const BaseDomainResponse* response)
{
    out->printf("<baseDomain xmlns=\"%s\">", ZV_NAMESPACE_AUTHP_CLIENT);
    ZvMessageSet::writeEscaped(out, response->m_baseDomain.c_str());
    out->printf("</baseDomain>");
}

} // namespace AuthpClientMessages
