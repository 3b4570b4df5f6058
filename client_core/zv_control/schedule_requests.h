// Scheduled conferences: schedule one, cancel it, and invite or remove its participants.
//
// How to use (the client-core models' scheduled-call model does this):
// 1. scheduleConference(&request, handler, client, server) and the like: each sends one IQ set
//    to server and returns true, or false when the IQ could not be handed to the client (the
//    handler is then never called).
// 2. The handler (may be null) receives exactly one success or failure(condition), on the XMPP
//    receive thread, or on the IQ clean-up thread after a time-out (condition 1). The record
//    passed to success lives only during the call; the handler must outlive the request.
// 3. Every requester prints its line (zv_printf) before the handler is called, handler or not.
#pragma once

#include "client_core/zv_control/control_requester.h"
#include "protocols/zv_management_client_messages/conference_action_response_handlers.h"

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class ScheduleConferenceResponseHandler
{
public:
    virtual ~ScheduleConferenceResponseHandler() = default;
    virtual void success(const ZvManagementClientMessages::CreateScheduleResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class CancelConferenceResponseHandler
{
public:
    virtual ~CancelConferenceResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class ScheduledParticipantInviteResponseHandler
{
public:
    virtual ~ScheduledParticipantInviteResponseHandler() = default;
    virtual void
    success(const ZvManagementClientMessages::AddScheduledParticipantResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class ScheduledParticipantUninviteResponseHandler
{
public:
    virtual ~ScheduledParticipantUninviteResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class ConferenceScheduler
    : public RecordRequester<ZvManagementClientMessages::CreateScheduleResponseHandler,
                             ScheduleConferenceResponseHandler,
                             ZvManagementClientMessages::CreateScheduleResponse>
{
public:
    explicit ConferenceScheduler(ScheduleConferenceResponseHandler* handler);
};

class ConferenceCanceller
    : public ConditionRequester<ZvManagementClientMessages::DestroyScheduledResponseHandler,
                                CancelConferenceResponseHandler>
{
public:
    explicit ConferenceCanceller(CancelConferenceResponseHandler* handler);
};

class ScheduledParticipantInviter
    : public RecordRequester<ZvManagementClientMessages::AddScheduledParticipantResponseHandler,
                             ScheduledParticipantInviteResponseHandler,
                             ZvManagementClientMessages::AddScheduledParticipantResponse>
{
public:
    explicit ScheduledParticipantInviter(ScheduledParticipantInviteResponseHandler* handler);
};

class ScheduledParticipantRemover
    : public ConditionRequester<
          ZvManagementClientMessages::RemoveScheduledParticipantResponseHandler,
          ScheduledParticipantUninviteResponseHandler>
{
public:
    explicit ScheduledParticipantRemover(ScheduledParticipantUninviteResponseHandler* handler);
};

bool scheduleConference(const ZvManagementClientMessages::CreateScheduleRequest* request,
                        ScheduleConferenceResponseHandler* handler, ::Xmpp::CommonInterface* client,
                        const char* server);
bool cancelConference(const ZvGuid* scheduleGuid, CancelConferenceResponseHandler* handler,
                      ::Xmpp::CommonInterface* client, const char* server);
// The URI is cut at 255 characters.
bool inviteScheduledParticipant(const ZvGuid* scheduleGuid,
                                ZvManagementClientMessages::INVITATION_TYPE type, const char* uri,
                                ScheduledParticipantInviteResponseHandler* handler,
                                ::Xmpp::CommonInterface* client, const char* server);
// Only the participant GUID is sent; the schedule GUID is the caller's bookkeeping.
bool uninviteScheduledParticipant(const ZvGuid* scheduleGuid, const ZvGuid* participantGuid,
                                  ScheduledParticipantUninviteResponseHandler* handler,
                                  ::Xmpp::CommonInterface* client, const char* server);

} // namespace ZvControl
} // namespace ClientCore
