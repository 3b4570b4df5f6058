#include "protocols/zv_tavrin_messages/tavrin_response_handlers.h"

#include "common/text_utils/zv_printf.h"
#include "protocols/zv_tavrin_messages/tavrin_message_traits.h"

namespace ZvTavrinMessages {

using namespace ZvMessageSet;
using Detail::Traits;

namespace {

// Reads the answer element of a response with content; true when it had the expected form.
template <typename Response>
bool readAnswer(Response* response, const char* nameSpace, unsigned long nameSpaceLength,
                const char* name, unsigned long nameLength,
                const Xml::XmlParserClient::ElementAttribute* attributes,
                unsigned int attributeCount, std::true_type)
{
    typedef Traits<Response> T;
    if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_TAVRIN, T::element)) {
        zv_printf("Unexpected element when parsing %s\n", T::recordName);
        return false;
    }
    std::string unknown = std::string("Unknown attribute %*.*s in ") + T::words + "\n";
    unsigned seen = 0;
    for (unsigned i = 0; i < attributeCount; ++i) {
        if (!T::read(response, attributes[i], &seen)) {
            printNamed(unknown.c_str(), attributes[i].m_name, attributes[i].m_nameLength);
        }
    }
    if (!T::complete(*response, seen)) {
        zv_printf("Missing or invalid required attribute in %s\n", T::words);
        return false;
    }
    return true;
}

// The empty answers read nothing.
template <typename Response>
bool readAnswer(Response*, const char*, unsigned long, const char*, unsigned long,
                const Xml::XmlParserClient::ElementAttribute*, unsigned int, std::false_type)
{
    return true;
}

} // namespace

template <typename Response>
ResponseHandler<Response>::ResponseHandler() : m_response(), m_depth(0), m_answered(false)
{
}

template <typename Response>
void ResponseHandler<Response>::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                             const char* name, unsigned long nameLength,
                                             const ElementAttribute* attributes,
                                             unsigned int attributeCount)
{
    if (m_depth++ > 0) {
        return;
    }
    m_answered = true;
    m_response = Response();
    if (!readAnswer(&m_response, nameSpace, nameSpaceLength, name, nameLength, attributes,
                    attributeCount, std::integral_constant<bool, Traits<Response>::hasContent>())) {
        m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
    }
}

template <typename Response>
void ResponseHandler<Response>::elementEnd(const char*, unsigned long, const char*, unsigned long)
{
    if (m_depth > 0) {
        --m_depth;
    }
}

template <typename Response> void ResponseHandler<Response>::payloadComplete()
{
    if (Traits<Response>::hasContent && !m_answered && m_condition == Xmpp::ERROR_CONDITION_NONE) {
        // A result without its answer element carries none of the required values.
        zv_printf("Unexpected element when parsing %s\n", Traits<Response>::recordName);
        m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
    }
    m_depth = 0;
    gotResponse();
}

template <typename Response>
Xmpp::ERROR_CONDITION ResponseHandler<Response>::getResponse(Response* response) const
{
    *response = m_response;
    return m_condition;
}

template class ResponseHandler<CreatePairingSessionResponse>;
template class ResponseHandler<DestroyPairingSessionResponse>;
template class ResponseHandler<GetPairingSessionResponse>;
template class ResponseHandler<JoinPairingSessionResponse>;
template class ResponseHandler<LeavePairingSessionResponse>;
template class ResponseHandler<TavrinLookupResponse>;

} // namespace ZvTavrinMessages
