// The requester of a request whose answer is logged and handed to a result handler: the
// stream requests of the media sessions and the resource requests of the models.
//
// How to use: sendWithRequester(buffer, new ResultRequester<Base, Response, Handler>(handler,
// failureLine, successLine), client, to); either line may be null (nothing printed). A pair of
// handler and answer that needs another success line or call specialises SuccessDelivery.
#pragma once

#include "client_core/zv_control/control_request.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/iq_handler.h"

namespace ClientCore {
namespace ZvControl {

// How a successful answer is logged and handed on: the line as it stands, the answer itself.
template <typename Handler, typename Response> struct SuccessDelivery
{
    static void print(const char* line, const Response*) { zv_printf("%s", line); }
    static void deliver(Handler* handler, const Response* response) { handler->success(response); }
};

// The answer to a stream or resource request: logged, handed to the result handler (if any)
// once, then the requester goes.
template <typename Base, typename Response, typename Handler> class ResultRequester : public Base
{
public:
    ResultRequester(Handler* handler, const char* failureLine, const char* successLine)
        : m_handler(handler), m_failureLine(failureLine), m_successLine(successLine)
    {
    }
    void gotResponse() override
    {
        Response response{};
        ::Xmpp::ERROR_CONDITION condition = this->getResponse(&response);
        if (condition != ::Xmpp::ERROR_CONDITION_NONE) {
            if (m_failureLine)
                zv_printf("%s", m_failureLine);
            if (m_handler)
                m_handler->failure(condition);
        } else {
            if (m_successLine)
                SuccessDelivery<Handler, Response>::print(m_successLine, &response);
            if (m_handler)
                SuccessDelivery<Handler, Response>::deliver(m_handler, &response);
        }
        delete this;
    }

private:
    Handler* m_handler;
    const char* m_failureLine;
    const char* m_successLine;
};

// Sends the written request with a requester made for it; false (requester gone) when it did
// not go out.
inline bool sendWithRequester(const TextBuffer<char>& buffer, ::Xmpp::IqResponseHandler* requester,
                              ::Xmpp::CommonInterface* client, const char* to)
{
    if (!sendControlRequest(client, to, ::Xmpp::IQ_TYPE_SET, buffer, requester)) {
        delete requester;
        return false;
    }
    return true;
}

} // namespace ZvControl
} // namespace ClientCore
