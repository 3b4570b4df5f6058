// ZvMeetroomMessages: the handlers of the answers to the message-board requests (post and get
// messages).
//
// How to use:
// 1. Derive from the handler and implement gotResponse(); send the request with the handler.
// 2. In gotResponse(), getResponse copies the answer out and returns the condition (0 when a
//    result arrived). A malformed or missing id reads as all zero.
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "protocols/zv_meetroom_messages/meetroom_wall_messages.h"

namespace ZvMeetroomMessages {

// Takes sessionId from an element named fetching in any namespace; a result without it gives
// an all-zero session id with condition 0.
class MeetroomMessageGetRequestResponseHandler : public Xmpp::IqResponseHandler
{
public:
    MeetroomMessageGetRequestResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;

    Xmpp::ERROR_CONDITION getResponse(MeetroomMessageGetRequestResponse* response) const;

private:
    MeetroomMessageGetRequestResponse m_response;
};

class MeetroomMessagePostResponseHandler : public Xmpp::IqResponseHandler
{
public:
    MeetroomMessagePostResponseHandler();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;

    Xmpp::ERROR_CONDITION getResponse(MeetroomMessagePostResponse* response) const;

private:
    MeetroomMessagePostResponse m_response;
};

} // namespace ZvMeetroomMessages
