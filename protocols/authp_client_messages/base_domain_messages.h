// AuthpClientMessages: the client asks for the base domain under which its candidate servers
// live.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. writeBaseDomainRequest into the IQ's buffer; the answer goes to BaseDomainResponseHandler
//    (base_domain_response_handler.h).
#pragma once

#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

#include <string>

template <typename T> class TextBuffer;

namespace AuthpClientMessages {

struct BaseDomainRequest
{
};

struct BaseDomainResponse
{
    std::string m_baseDomain;
};

void writeBaseDomainRequest(TextBuffer<char>* out, const BaseDomainRequest* request);
void writeBaseDomainResponse(TextBuffer<char>* out, const BaseDomainResponse* response);

// Every element decides: the request is valid when the last one seen was getBaseDomain (the
// pattern of protocols/zv_messages_common/message_reader.h).
class BaseDomainRequestReader
    : public ZvMessageSet::MessageReader<BaseDomainRequestReader, BaseDomainRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_AUTHP_CLIENT;
    static constexpr const char* MESSAGE_NAME = "getBaseDomain";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr;

    // Nothing seen yet is no request.
    BaseDomainRequestReader() { m_error = true; }

private:
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override
    {
        m_error = !canHandleMessage(nameSpace, nameSpaceLength, name, nameLength);
    }
};

} // namespace AuthpClientMessages
