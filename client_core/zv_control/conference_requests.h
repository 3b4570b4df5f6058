// The operations that act on one conference: create, instantiate, de-instantiate and destroy it,
// fetch its invitation text, invite and remove participants, block and unblock the media that
// one participant, oneself or everybody but oneself receives, focus a participant, and present
// a whiteboard or stop presenting it.
//
// How to use (the client-core models do this from a call model):
// 1. createConference(&parameters, handler, client, server) and the like: each sends one IQ set
//    to server and returns true, or returns false when the IQ could not be handed to the client
//    (the handler is then never called).
// 2. The handler (may be null) receives exactly one success or failure(condition), on the XMPP
//    receive thread, or on the IQ clean-up thread after a time-out (condition 1); a lost stream
//    is condition 2. The record passed to success lives only during the call. The handler must
//    stay alive until then; nothing cancels a request.
// 3. Every requester prints its line (zv_printf) before the handler is called, handler or not.
// The operations send what they are given: which GUID of a call (configured, instance) goes to
// which operation is the models' choice.
#pragma once

#include "client_core/zv_control/control_requester.h"
#include "protocols/zv_control_messages/control_response_handlers.h"
#include "protocols/zv_management_client_messages/conference_action_response_handlers.h"
#include "protocols/zv_management_client_messages/conference_response_handlers.h"
#include "protocols/zv_management_client_messages/resource_response_handlers.h"

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

// Handler interfaces, implemented by the models (or passed as null).

class CreateConferenceResponseHandler
{
public:
    virtual ~CreateConferenceResponseHandler() = default;
    virtual void success(const ZvManagementClientMessages::ConferenceCreateResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class InstantiateConferenceResponseHandler
{
public:
    virtual ~InstantiateConferenceResponseHandler() = default;
    virtual void
    success(const ZvManagementClientMessages::InstantiateConferenceResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class DeinstantiateConferenceResponseHandler
{
public:
    virtual ~DeinstantiateConferenceResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class DestroyConferenceResponseHandler
{
public:
    virtual ~DestroyConferenceResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class ConferenceInviteRequestResponseHandler
{
public:
    virtual ~ConferenceInviteRequestResponseHandler() = default;
    virtual void success(const ZvManagementClientMessages::ConferenceInviteResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class ParticipantInviteResponseHandler
{
public:
    virtual ~ParticipantInviteResponseHandler() = default;
    virtual void
    success(const ZvManagementClientMessages::AddConferenceParticipantResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class ParticipantUninviteResponseHandler
{
public:
    virtual ~ParticipantUninviteResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class ParticipantRemoteMediaBlockResponseHandler
{
public:
    virtual ~ParticipantRemoteMediaBlockResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class ParticipantRemoteMediaSelfBlockResponseHandler
{
public:
    virtual ~ParticipantRemoteMediaSelfBlockResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class ConferenceRemoteMediaBlockResponseHandler
{
public:
    virtual ~ConferenceRemoteMediaBlockResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class ParticipantFocusResponseHandler
{
public:
    virtual ~ParticipantFocusResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class WhiteboardPresentResponseHandler
{
public:
    virtual ~WhiteboardPresentResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class WhiteboardUnpresentResponseHandler
{
public:
    virtual ~WhiteboardUnpresentResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

// Requesters: one heap object per request in flight; each deletes itself in gotResponse().

class ConferenceCreater
    : public RecordRequester<ZvManagementClientMessages::ConferenceCreateResponseHandler,
                             CreateConferenceResponseHandler,
                             ZvManagementClientMessages::ConferenceCreateResponse>
{
public:
    explicit ConferenceCreater(CreateConferenceResponseHandler* handler);
};

class ConferenceInstantiater
    : public RecordRequester<ZvManagementClientMessages::InstantiateConferenceResponseHandler,
                             InstantiateConferenceResponseHandler,
                             ZvManagementClientMessages::InstantiateConferenceResponse>
{
public:
    explicit ConferenceInstantiater(ZvControl::InstantiateConferenceResponseHandler* handler);
};

class ConferenceDeinstantiater
    : public ConditionRequester<ZvManagementClientMessages::DeinstantiateConferenceResponseHandler,
                                DeinstantiateConferenceResponseHandler>
{
public:
    explicit ConferenceDeinstantiater(ZvControl::DeinstantiateConferenceResponseHandler* handler);
};

class ConferenceDestroyer
    : public ConditionRequester<ZvManagementClientMessages::ConferenceDestroyResponseHandler,
                                DestroyConferenceResponseHandler>
{
public:
    explicit ConferenceDestroyer(DestroyConferenceResponseHandler* handler);
};

class ConferenceInviteRequester
    : public RecordRequester<ZvManagementClientMessages::ConferenceInviteResponseHandler,
                             ConferenceInviteRequestResponseHandler,
                             ZvManagementClientMessages::ConferenceInviteResponse>
{
public:
    explicit ConferenceInviteRequester(ConferenceInviteRequestResponseHandler* handler);
};

class ParticipantInviter
    : public RecordRequester<ZvManagementClientMessages::AddConferenceParticipantResponseHandler,
                             ParticipantInviteResponseHandler,
                             ZvManagementClientMessages::AddConferenceParticipantResponse>
{
public:
    explicit ParticipantInviter(ParticipantInviteResponseHandler* handler);
};

class ParticipantUninviter
    : public ConditionRequester<
          ZvManagementClientMessages::RemoveConferenceParticipantResponseHandler,
          ParticipantUninviteResponseHandler>
{
public:
    explicit ParticipantUninviter(ParticipantUninviteResponseHandler* handler);
};

class ParticipantRemoteMediaBlocker
    : public ConditionRequester<
          ZvManagementClientMessages::ParticipantRxMediaBlockOtherResponseHandler,
          ParticipantRemoteMediaBlockResponseHandler>
{
public:
    explicit ParticipantRemoteMediaBlocker(ParticipantRemoteMediaBlockResponseHandler* handler);
};

class ParticipantRemoteMediaSelfBlocker
    : public ConditionRequester<
          ZvManagementClientMessages::ParticipantRxMediaBlockSelfResponseHandler,
          ParticipantRemoteMediaSelfBlockResponseHandler>
{
public:
    explicit ParticipantRemoteMediaSelfBlocker(
        ParticipantRemoteMediaSelfBlockResponseHandler* handler);
};

class ConferenceRemoteMediaBlocker
    : public ConditionRequester<
          ZvManagementClientMessages::ParticipantRxMediaBlockAllExceptSelfResponseHandler,
          ConferenceRemoteMediaBlockResponseHandler>
{
public:
    explicit ConferenceRemoteMediaBlocker(ConferenceRemoteMediaBlockResponseHandler* handler);
};

class ParticipantFocuser
    : public ConditionRequester<ZvControlMessages::ResourceSetFocusResponseHandler,
                                ParticipantFocusResponseHandler>
{
public:
    explicit ParticipantFocuser(ParticipantFocusResponseHandler* handler);
};

class WhiteboardPresenter
    : public ConditionRequester<ZvManagementClientMessages::PresentWhiteboardResponseHandler,
                                WhiteboardPresentResponseHandler>
{
public:
    explicit WhiteboardPresenter(WhiteboardPresentResponseHandler* handler);
};

class WhiteboardUnpresenter
    : public ConditionRequester<ZvManagementClientMessages::StopPresentingWhiteboardResponseHandler,
                                WhiteboardUnpresentResponseHandler>
{
public:
    explicit WhiteboardUnpresenter(WhiteboardUnpresentResponseHandler* handler);
};

// Operations. Each sends an IQ set to server; true when the client took it.

// The parameters are copied whole into the message.
bool createConference(const ZvManagementClientMessages::ConferenceParameters* parameters,
                      CreateConferenceResponseHandler* handler, ::Xmpp::CommonInterface* client,
                      const char* server);
bool instantiateConference(const ZvGuid* configuredGuid,
                           InstantiateConferenceResponseHandler* handler,
                           ::Xmpp::CommonInterface* client, const char* server);
bool deinstantiateConference(const ZvGuid* instanceGuid,
                             DeinstantiateConferenceResponseHandler* handler,
                             ::Xmpp::CommonInterface* client, const char* server);
bool destroyConference(const ZvGuid* configuredGuid, DestroyConferenceResponseHandler* handler,
                       ::Xmpp::CommonInterface* client, const char* server);
// A null language sends none; a longer one is cut at 15 characters.
bool getConferenceInvite(const ZvGuid* configuredGuid, const char* preferredLanguage,
                         ConferenceInviteRequestResponseHandler* handler,
                         ::Xmpp::CommonInterface* client, const char* server);
// The URI is cut at 255 characters.
bool inviteParticipant(const ZvGuid* instanceGuid, ZvManagementClientMessages::INVITATION_TYPE type,
                       const char* uri, ParticipantInviteResponseHandler* handler,
                       ::Xmpp::CommonInterface* client, const char* server);
// Only the participation GUID is sent; the instance GUID is the caller's bookkeeping.
bool uninviteParticipant(const ZvGuid* instanceGuid, const ZvGuid* participationGuid,
                         ParticipantUninviteResponseHandler* handler,
                         ::Xmpp::CommonInterface* client, const char* server);

// Media blocking: block sends "mute", unblock "unmute"; the other medium is left alone
// ("nothing"). conferenceGuid is the GUID the caller holds for the running conference.
bool remotelyBlockParticipantAudio(const ZvGuid* conferenceGuid, const ZvGuid* participantGuid,
                                   bool block, ParticipantRemoteMediaBlockResponseHandler* handler,
                                   ::Xmpp::CommonInterface* client, const char* server);
bool remotelyBlockParticipantVideo(const ZvGuid* conferenceGuid, const ZvGuid* participantGuid,
                                   bool block, ParticipantRemoteMediaBlockResponseHandler* handler,
                                   ::Xmpp::CommonInterface* client, const char* server);
bool remotelySelfBlockAudio(const ZvGuid* conferenceGuid, bool block,
                            ParticipantRemoteMediaSelfBlockResponseHandler* handler,
                            ::Xmpp::CommonInterface* client, const char* server);
bool remotelySelfBlockVideo(const ZvGuid* conferenceGuid, bool block,
                            ParticipantRemoteMediaSelfBlockResponseHandler* handler,
                            ::Xmpp::CommonInterface* client, const char* server);
bool remotelyBlockConferenceAudio(const ZvGuid* conferenceGuid, bool block,
                                  ConferenceRemoteMediaBlockResponseHandler* handler,
                                  ::Xmpp::CommonInterface* client, const char* server);
bool remotelyBlockConferenceVideo(const ZvGuid* conferenceGuid, bool block,
                                  ConferenceRemoteMediaBlockResponseHandler* handler,
                                  ::Xmpp::CommonInterface* client, const char* server);

// A null participant asks the server to clear the conference's focus.
bool focusParticipant(const ZvGuid* conferenceGuid, const ZvGuid* participantGuid,
                      ParticipantFocusResponseHandler* handler, ::Xmpp::CommonInterface* client,
                      const char* server);

bool presentWhiteboard(ZvGuid const& instanceGuid, ZvGuid const& whiteboardGuid,
                       WhiteboardPresentResponseHandler* handler, ::Xmpp::CommonInterface* client,
                       const char* server);
bool unpresentWhiteboard(ZvGuid const& instanceGuid, ZvGuid const& whiteboardGuid,
                         WhiteboardUnpresentResponseHandler* handler,
                         ::Xmpp::CommonInterface* client, const char* server);

} // namespace ZvControl
} // namespace ClientCore
