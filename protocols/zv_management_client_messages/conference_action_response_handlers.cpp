#include "protocols/zv_management_client_messages/conference_action_response_handlers.h"

namespace ZvManagementClientMessages {

namespace {

const ZvMessageSet::GuidResultResponseHandler::Form scheduleForm = {
    ZV_NAMESPACE_MANAGEMENT_CLIENT,
    "scheduling",
    "guid",
    "Unknown attribute %*.*s in conference schedule response\n",
    "Unexpected element when parsing CreateScheduleResponse\n",
    true};

const ZvMessageSet::GuidResultResponseHandler::Form addScheduledParticipantForm = {
    ZV_NAMESPACE_MANAGEMENT_CLIENT, "inviting", "participantGuid", nullptr, nullptr, false};

} // namespace

CreateScheduleResponseHandler::CreateScheduleResponseHandler()
    : GuidResultResponseHandler(&scheduleForm)
{
}

Xmpp::ERROR_CONDITION
CreateScheduleResponseHandler::getResponse(CreateScheduleResponse* response) const
{
    response->m_scheduleGuid = *guid();
    return m_condition;
}

AddScheduledParticipantResponseHandler::AddScheduledParticipantResponseHandler()
    : GuidResultResponseHandler(&addScheduledParticipantForm)
{
}

Xmpp::ERROR_CONDITION
AddScheduledParticipantResponseHandler::getResponse(AddScheduledParticipantResponse* response) const
{
    response->m_participantGuid = *guid();
    return m_condition;
}

} // namespace ZvManagementClientMessages
