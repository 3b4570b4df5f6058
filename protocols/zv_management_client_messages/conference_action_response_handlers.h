// ZvManagementClientMessages: the handlers of the answers to the media-block, recording,
// presenting and schedule requests.
//
// How to use:
// 1. Derive from the handler and implement gotResponse(); send the request with the handler.
// 2. In gotResponse(), getResponse returns the condition (0 when a result arrived); the two
//    schedule handlers that read a GUID copy it into the response record. The schedule
//    creation reports condition 2 for a result without a usable GUID.
#pragma once

#include "protocols/zv_management_client_messages/media_block_messages.h"
#include "protocols/zv_management_client_messages/schedule_messages.h"
#include "protocols/zv_messages_common/guid_result_response_handler.h"

namespace ZvManagementClientMessages {

class CreateScheduleResponseHandler : public ZvMessageSet::GuidResultResponseHandler
{
public:
    CreateScheduleResponseHandler();
    Xmpp::ERROR_CONDITION getResponse(CreateScheduleResponse* response) const;
};

// Other attributes and other answer elements are ignored silently.
class AddScheduledParticipantResponseHandler : public ZvMessageSet::GuidResultResponseHandler
{
public:
    AddScheduledParticipantResponseHandler();
    Xmpp::ERROR_CONDITION getResponse(AddScheduledParticipantResponse* response) const;
};

// The answers that carry nothing the client reads.
class ParticipantRxMediaBlockOtherResponseHandler
    : public ZvMessageSet::ConditionOnlyResponseHandler
{
};
class ParticipantRxMediaBlockSelfResponseHandler : public ZvMessageSet::ConditionOnlyResponseHandler
{
};
class ParticipantRxMediaBlockAllExceptSelfResponseHandler
    : public ZvMessageSet::ConditionOnlyResponseHandler
{
};
class StartRecordingResponseHandler : public ZvMessageSet::ConditionOnlyResponseHandler
{
};
class StopRecordingResponseHandler : public ZvMessageSet::ConditionOnlyResponseHandler
{
};
class PresentWhiteboardResponseHandler : public ZvMessageSet::ConditionOnlyResponseHandler
{
};
class StopPresentingWhiteboardResponseHandler : public ZvMessageSet::ConditionOnlyResponseHandler
{
};
class DestroyScheduledResponseHandler : public ZvMessageSet::ConditionOnlyResponseHandler
{
};
class RemoveScheduledParticipantResponseHandler : public ZvMessageSet::ConditionOnlyResponseHandler
{
};

} // namespace ZvManagementClientMessages
