// ZvMediaMessagesV2: the handlers of the answers to the client's media v2 messages. Every answer
// is an empty IQ result: getResponse returns the exchange's condition (ERROR_CONDITION_NONE when
// a result arrived). Use as the media set's handlers (media_response_handlers.h).
#pragma once

#include "protocols/zv_media_messages/media_response_handlers.h"
#include "protocols/zv_media_messages_v2/media_v2_session_messages.h"
#include "protocols/zv_media_messages_v2/media_v2_stream_messages.h"

namespace ZvMediaMessagesV2 {

class StreamAdvertisementResponseHandler
    : public ZvMediaMessages::EmptyAnswerResponseHandler<StreamAdvertisementResponse>
{
};
class BackChannelStreamAdvertisementResponseHandler
    : public ZvMediaMessages::EmptyAnswerResponseHandler<BackChannelStreamAdvertisementResponse>
{
};
class SessionOfferResponseHandler
    : public ZvMediaMessages::EmptyAnswerResponseHandler<SessionOfferResponse>
{
};
class SessionAnswerResponseHandler
    : public ZvMediaMessages::EmptyAnswerResponseHandler<SessionAnswerResponse>
{
};

} // namespace ZvMediaMessagesV2
