#include "protocols/zv_meetroom_messages/meetroom_wall_response_handlers.h"

#include "protocols/zv_messages_common/message_set.h"

namespace ZvMeetroomMessages {

using namespace ZvMessageSet;

namespace {

// Reads the one GUID attribute of an answer element; malformed reads as all zero.
void readGuidAttribute(ZvGuid* out, const char* attribute,
                       const Xml::XmlParserClient::ElementAttribute* attributes,
                       unsigned int attributeCount, const char* failure)
{
    for (unsigned i = 0; i < attributeCount; ++i) {
        const Attribute& a = attributes[i];
        if (attributeIs(a, attribute) && !parseGuid(out, a.m_value, a.m_valueLength)) {
            zv_guid_clear(out);
            printNamed(failure, a.m_value, a.m_valueLength);
        }
    }
}

} // namespace

MeetroomMessageGetRequestResponseHandler::MeetroomMessageGetRequestResponseHandler() : m_response()
{
}

void MeetroomMessageGetRequestResponseHandler::elementStart(const char*, unsigned long,
                                                            const char* name,
                                                            unsigned long nameLength,
                                                            const ElementAttribute* attributes,
                                                            unsigned int attributeCount)
{
    if (textIs(name, nameLength, "fetching")) {
        readGuidAttribute(&m_response.m_sessionId, "sessionId", attributes, attributeCount,
                          "Invalid guid %*.*s in get messages response\n");
    }
}

Xmpp::ERROR_CONDITION MeetroomMessageGetRequestResponseHandler::getResponse(
    MeetroomMessageGetRequestResponse* response) const
{
    *response = m_response;
    return m_condition;
}

MeetroomMessagePostResponseHandler::MeetroomMessagePostResponseHandler() : m_response() {}

void MeetroomMessagePostResponseHandler::elementStart(const char* nameSpace,
                                                      unsigned long nameSpaceLength,
                                                      const char* name, unsigned long nameLength,
                                                      const ElementAttribute* attributes,
                                                      unsigned int attributeCount)
{
    if (elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_MEETROOM,
                  "postRequestResponse")) {
        readGuidAttribute(&m_response.m_id, "id", attributes, attributeCount,
                          "Invalid guid %*.*s in post response\n");
    }
}

Xmpp::ERROR_CONDITION
MeetroomMessagePostResponseHandler::getResponse(MeetroomMessagePostResponse* response) const
{
    *response = m_response;
    return m_condition;
}

} // namespace ZvMeetroomMessages
