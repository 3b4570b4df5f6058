// ZvWhiteboardMessages: the handler of the answer to a whiteboard creation.
//
// How to use: derive, implement gotResponse(); there getResponse copies the new whiteboard's
// GUID out and returns the condition (2 when the result carried no usable GUID).
#pragma once

#include "protocols/zv_messages_common/guid_result_response_handler.h"
#include "protocols/zv_whiteboard_messages/whiteboard_messages.h"

namespace ZvWhiteboardMessages {

class WhiteboardCreateResponseHandler : public ZvMessageSet::GuidResultResponseHandler
{
public:
    WhiteboardCreateResponseHandler();
    Xmpp::ERROR_CONDITION getResponse(WhiteboardCreateResponse* response) const;
};

} // namespace ZvWhiteboardMessages
