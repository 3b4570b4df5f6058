#include "protocols/zv_control_messages/control_response_handlers.h"

#include <cstring>

namespace ZvControlMessages {

namespace {

void say(DiagnosticsResponseHandler* handler, const char* line)
{
    handler->dataReceived(line, std::strlen(line));
}

} // namespace

void DiagnosticsResponseHandler::errorReceived(void* userData, Xmpp::ERROR_TYPE type,
                                               Xmpp::ERROR_CONDITION condition, const char* text)
{
    say(this, "  Error response!\n");
    Xmpp::IqResponseHandler::errorReceived(userData, type, condition, text);
}

void DiagnosticsResponseHandler::noResponse(void* userData)
{
    say(this, "  No response!\n");
    Xmpp::IqResponseHandler::noResponse(userData);
}

} // namespace ZvControlMessages
