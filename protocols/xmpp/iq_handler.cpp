#include "protocols/xmpp/iq_handler.h"

namespace Xmpp {

void IqResponseHandler::payloadAborted()
{
    m_condition = ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
    m_errorType = ERROR_TYPE_CANCEL;
    m_errorText = "Receive stream aborted";
    gotResponse();
}

void IqResponseHandler::errorReceived(void* userData, ERROR_TYPE type, ERROR_CONDITION condition,
                                      const char* text)
{
    m_condition = condition;
    m_errorType = type;
    m_errorText = text ? text : "";
}

void IqResponseHandler::noResponse(void* userData)
{
    m_condition = ERROR_CONDITION_NO_RESPONSE;
    m_errorType = ERROR_TYPE_CANCEL;
    m_errorText = "No response to request";
    gotResponse();
}

} // namespace Xmpp
