// ZvMediaMessages: the handlers of the answers to the client's media messages. Every answer is
// an empty IQ result, so a handler only keeps the exchange's condition.
//
// How to use:
// 1. Derive from the message's handler and implement gotResponse(); send the request with it.
// 2. In gotResponse(), getResponse returns the condition (ERROR_CONDITION_NONE when a result
//    arrived); the response record is left as it was.
// A derived handler that reads a payload (the offer's answer may carry a description) overrides
// elementStart; by default any payload is ignored.
#pragma once

#include "protocols/xmpp/iq_handler.h"
#include "protocols/zv_media_messages/media_session_messages.h"
#include "protocols/zv_media_messages/media_stream_messages.h"

namespace ZvMediaMessages {

template <typename Response> class EmptyAnswerResponseHandler : public Xmpp::IqResponseHandler
{
public:
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
    }
    Xmpp::ERROR_CONDITION getResponse(Response* response) const { return m_condition; }
};

class SessionOfferResponseHandler : public EmptyAnswerResponseHandler<SessionOfferResponse>
{
};
class SessionAnswerResponseHandler : public EmptyAnswerResponseHandler<SessionAnswerResponse>
{
};
class SessionMediaFailureResponseHandler
    : public EmptyAnswerResponseHandler<SessionMediaFailureResponse>
{
};
class ClientStreamAdvertisementResponseHandler
    : public EmptyAnswerResponseHandler<ClientStreamAdvertisementResponse>
{
};
class StreamSelectionResponseHandler : public EmptyAnswerResponseHandler<StreamSelectionResponse>
{
};
class StreamConfigurationResponseHandler
    : public EmptyAnswerResponseHandler<StreamConfigurationResponse>
{
};
class MediaSessionStatusResponseHandler
    : public EmptyAnswerResponseHandler<MediaSessionStatusResponse>
{
};
class DtmfDataResponseHandler : public EmptyAnswerResponseHandler<DtmfDataResponse>
{
};

} // namespace ZvMediaMessages
