// AuthpClientMessages: the client asks for the base domain under which its candidate servers
// live.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. writeBaseDomainRequest into the IQ's buffer; the answer goes to BaseDomainResponseHandler
//    (base_domain_response_handler.h).
#pragma once

#include "common/xml/xml_parser_client.h"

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

class BaseDomainRequestReader : public Xml::XmlParserClient
{
public:
    BaseDomainRequestReader() : m_valid(false) {}
    // Every element decides: the request is valid when the last one seen was getBaseDomain.
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void payloadComplete() override {}
    void payloadAborted() override {}

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    bool getRequest(BaseDomainRequest* request) const { return m_valid; }

private:
    bool m_valid;
};

} // namespace AuthpClientMessages
