#include "client_core/zv_control/meetroom_message_handler.h"

namespace ClientCore {
namespace ZvControl {

MeetroomMessageHandler::MeetroomMessageHandler(::Xmpp::CommonInterface* client)
    : ServerRequestHandler(client), m_resultReader(client)
{
}

Xml::XmlParserClient* MeetroomMessageHandler::chooseReader(const char* nameSpace,
                                                           unsigned long nameSpaceLength,
                                                           const char* name,
                                                           unsigned long nameLength)
{
    if (MeetroomMessageResultReader::canHandleMessage(nameSpace, nameSpaceLength, name, nameLength))
        return &m_resultReader;
    return nullptr;
}

void MeetroomMessageHandler::payloadComplete()
{
    const ServerRequest request(m_client);
    Xml::XmlParserClient* reader = takeReader();
    if (!reader) {
        request.fail(::Xmpp::ERROR_CONDITION_FEATURE_NOT_IMPLEMENTED);
        return;
    }
    reader->payloadComplete();
    if (m_resultReader.lastPageRefused())
        request.fail(::Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND);
    else
        request.succeed();
}

} // namespace ZvControl
} // namespace ClientCore
