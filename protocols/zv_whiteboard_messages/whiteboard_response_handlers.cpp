#include "protocols/zv_whiteboard_messages/whiteboard_response_handlers.h"

namespace ZvWhiteboardMessages {

namespace {

const ZvMessageSet::GuidResultResponseHandler::Form createForm = {
    ZV_NAMESPACE_WHITEBOARD,
    "creating",
    "guid",
    "Unknown attribute %*.*s in whiteboard create response\n",
    "Unexpected element when parsing WhiteboardCreateResponse\n",
    true};

} // namespace

WhiteboardCreateResponseHandler::WhiteboardCreateResponseHandler()
    : GuidResultResponseHandler(&createForm)
{
}

Xmpp::ERROR_CONDITION
WhiteboardCreateResponseHandler::getResponse(WhiteboardCreateResponse* response) const
{
    response->m_whiteboardGuid = *guid();
    return m_condition;
}

} // namespace ZvWhiteboardMessages
