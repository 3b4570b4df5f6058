#include "client_core/zv_control/schedule_requests.h"

#include "common/text_utils/zv_string.h"

namespace ClientCore {
namespace ZvControl {

using namespace ZvManagementClientMessages;

namespace {

const RequesterTexts SCHEDULE_TEXTS = {"Schedule conference failed\n",
                                       "Schedule conference succeeded with GUID %G\n"};
const RequesterTexts CANCEL_TEXTS = {"Destroy scheduled conference failed\n",
                                     "Destroy scheduled conference succeeded\n"};
const RequesterTexts INVITE_TEXTS = {"Invite participant failed\n",
                                     "Invite participant succeeded with GUID %G\n"};
const RequesterTexts REMOVE_TEXTS = {"Remove participant failed\n",
                                     "Remove participant succeeded\n"};

const unsigned BUFFER = 1024;

} // namespace

ConferenceScheduler::ConferenceScheduler(ScheduleConferenceResponseHandler* handler)
    : RecordRequester(handler, &SCHEDULE_TEXTS, &CreateScheduleResponse::m_scheduleGuid, true)
{
}

ConferenceCanceller::ConferenceCanceller(CancelConferenceResponseHandler* handler)
    : ConditionRequester(handler, &CANCEL_TEXTS)
{
}

ScheduledParticipantInviter::ScheduledParticipantInviter(
    ScheduledParticipantInviteResponseHandler* handler)
    : RecordRequester(handler, &INVITE_TEXTS, &AddScheduledParticipantResponse::m_participantGuid)
{
}

ScheduledParticipantRemover::ScheduledParticipantRemover(
    ScheduledParticipantUninviteResponseHandler* handler)
    : ConditionRequester(handler, &REMOVE_TEXTS)
{
}

bool scheduleConference(const CreateScheduleRequest* request,
                        ScheduleConferenceResponseHandler* handler, ::Xmpp::CommonInterface* client,
                        const char* server)
{
    return writeAndSend<BUFFER>(writeCreateScheduleRequest, *request,
                                new ConferenceScheduler(handler), client, server);
}

bool cancelConference(const ZvGuid* scheduleGuid, CancelConferenceResponseHandler* handler,
                      ::Xmpp::CommonInterface* client, const char* server)
{
    DestroyScheduledRequest request = DestroyScheduledRequest();
    request.m_scheduleGuid = *scheduleGuid;
    return writeAndSend<BUFFER>(writeDestroyScheduledRequest, request,
                                new ConferenceCanceller(handler), client, server);
}

bool inviteScheduledParticipant(const ZvGuid* scheduleGuid, INVITATION_TYPE type, const char* uri,
                                ScheduledParticipantInviteResponseHandler* handler,
                                ::Xmpp::CommonInterface* client, const char* server)
{
    AddScheduledParticipantRequest request = AddScheduledParticipantRequest();
    request.m_scheduleGuid = *scheduleGuid;
    request.m_type = type;
    if (uri)
        zv_string_copy(request.m_uri, sizeof(request.m_uri), uri);
    return writeAndSend<BUFFER>(writeAddScheduledParticipantRequest, request,
                                new ScheduledParticipantInviter(handler), client, server);
}

bool uninviteScheduledParticipant(const ZvGuid* scheduleGuid, const ZvGuid* participantGuid,
                                  ScheduledParticipantUninviteResponseHandler* handler,
                                  ::Xmpp::CommonInterface* client, const char* server)
{
    (void)scheduleGuid; // the server knows the participant by its own GUID
    RemoveScheduledParticipantRequest request = RemoveScheduledParticipantRequest();
    request.m_participantGuid = *participantGuid;
    return writeAndSend<BUFFER>(writeRemoveScheduledParticipantRequest, request,
                                new ScheduledParticipantRemover(handler), client, server);
}

} // namespace ZvControl
} // namespace ClientCore
