// ZvControlMessages: the handlers of the answers to the resource requests and the diagnostics
// request. (The resource query's handler is in resource_query_messages.h.)
//
// How to use:
// 1. Derive from the handler, implement gotResponse(), and send the request with it.
// 2. In gotResponse(), getResponse returns the condition (0 when a result arrived).
// 3. DiagnosticsResponseHandler: implement dataReceived as well; it gets the answer's text piece
//    by piece, and a line saying what went wrong before an error or a missing answer ends the
//    exchange.
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "protocols/zv_control_messages/resource_messages.h"
#include "protocols/zv_messages_common/empty_result_response_handler.h"

namespace ZvControlMessages {

class ResourceCancelResponseHandler
    : public ZvMessageSet::EmptyResultResponseHandler<ResourceCancelResponse>
{
};

class ResourceIgnoreResponseHandler
    : public ZvMessageSet::EmptyResultResponseHandler<ResourceIgnoreResponse>
{
};

class ResourceRingingResponseHandler
    : public ZvMessageSet::EmptyResultResponseHandler<ResourceRingingResponse>
{
};

class ResourceSetFocusResponseHandler
    : public ZvMessageSet::EmptyResultResponseHandler<ResourceSetFocusResponse>
{
};

class DiagnosticsResponseHandler : public Xmpp::IqResponseHandler
{
public:
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
    }
    // The answer's text, piece by piece, as it arrives.
    void bodyData(const char* text, unsigned long length) override { dataReceived(text, length); }
    // Tell the reader of the text what happened, then end the exchange as every handler does.
    void errorReceived(void* userData, Xmpp::ERROR_TYPE type, Xmpp::ERROR_CONDITION condition,
                       const char* text) override;
    void noResponse(void* userData) override;

    virtual void dataReceived(const char* text, unsigned long length) = 0;
};

} // namespace ZvControlMessages
