#include "client_core/zv_control/conference_requests.h"

#include "common/text_utils/zv_string.h"

namespace ClientCore {
namespace ZvControl {

using namespace ZvManagementClientMessages;

namespace {

const RequesterTexts CREATE_TEXTS = {"Create conference failed\n",
                                     "Create conference succeeded with GUID %G\n"};
const RequesterTexts INSTANTIATE_TEXTS = {"Instantiate conference failed\n",
                                          "Instantiate conference succeeded with GUID %G\n"};
const RequesterTexts DEINSTANTIATE_TEXTS = {"Deinstantiate conference failed\n",
                                            "Deinstantiate conference succeeded\n"};
const RequesterTexts DESTROY_TEXTS = {"Destroy conference failed\n",
                                      "Destroy conference succeeded\n"};
const RequesterTexts ADD_PARTICIPANT_TEXTS = {"Add participant failed\n",
                                              "Add participant succeeded with guid %G\n"};
const RequesterTexts REMOVE_PARTICIPANT_TEXTS = {"Remove participant failed\n",
                                                 "Remove participant succeeded\n"};
const RequesterTexts BLOCK_OTHER_TEXTS = {"Remote block/unblock participant failed\n",
                                          "Remote block/unblock participant succeeded\n"};
const RequesterTexts BLOCK_SELF_TEXTS = {"Remote block/unblock self failed\n",
                                         "Remote block/unblock self succeeded\n"};
const RequesterTexts BLOCK_ALL_TEXTS = {"Remote mute conference failed\n",
                                        "Remote mute conference succeeded\n"};
const RequesterTexts FOCUS_TEXTS = {"Focus participant failed\n", "Focus participant succeeded\n"};

const unsigned SMALL_BUFFER = 512;
const unsigned LARGE_BUFFER = 1024;

ParticipantMediaBlockRequest::Action blockAction(bool block)
{
    return block ? ParticipantMediaBlockRequest::ACTION_MUTE
                 : ParticipantMediaBlockRequest::ACTION_UNMUTE;
}

// Fills the attribute block shared by the three media-block requests: one medium changes, the
// other is left as it is.
void setBlock(ParticipantMediaBlockRequest* request, const ZvGuid* conferenceGuid, bool video,
              bool block)
{
    request->m_conferenceGuid = *conferenceGuid;
    request->m_audio = video ? ParticipantMediaBlockRequest::ACTION_NOTHING : blockAction(block);
    request->m_video = video ? blockAction(block) : ParticipantMediaBlockRequest::ACTION_NOTHING;
}

bool sendBlockOther(const ZvGuid* conferenceGuid, const ZvGuid* participantGuid, bool video,
                    bool block, ParticipantRemoteMediaBlockResponseHandler* handler,
                    ::Xmpp::CommonInterface* client, const char* server)
{
    ParticipantRxMediaBlockOtherRequest request = ParticipantRxMediaBlockOtherRequest();
    setBlock(&request, conferenceGuid, video, block);
    request.m_participantGuid = *participantGuid;
    return writeAndSend<SMALL_BUFFER>(writeParticipantRxMediaBlockOtherRequest, request,
                                      new ParticipantRemoteMediaBlocker(handler), client, server);
}

bool sendBlockSelf(const ZvGuid* conferenceGuid, bool video, bool block,
                   ParticipantRemoteMediaSelfBlockResponseHandler* handler,
                   ::Xmpp::CommonInterface* client, const char* server)
{
    ParticipantRxMediaBlockSelfRequest request = ParticipantRxMediaBlockSelfRequest();
    setBlock(&request, conferenceGuid, video, block);
    return writeAndSend<SMALL_BUFFER>(writeParticipantRxMediaBlockSelfRequest, request,
                                      new ParticipantRemoteMediaSelfBlocker(handler), client,
                                      server);
}

bool sendBlockAll(const ZvGuid* conferenceGuid, bool video, bool block,
                  ConferenceRemoteMediaBlockResponseHandler* handler,
                  ::Xmpp::CommonInterface* client, const char* server)
{
    ParticipantRxMediaBlockAllExceptSelfRequest request =
        ParticipantRxMediaBlockAllExceptSelfRequest();
    setBlock(&request, conferenceGuid, video, block);
    return writeAndSend<SMALL_BUFFER>(writeParticipantRxMediaBlockAllExceptSelfRequest, request,
                                      new ConferenceRemoteMediaBlocker(handler), client, server);
}

} // namespace

ConferenceCreater::ConferenceCreater(CreateConferenceResponseHandler* handler)
    : RecordRequester(handler, &CREATE_TEXTS, &ConferenceCreateResponse::m_configuredGuid, true)
{
}

ConferenceInstantiater::ConferenceInstantiater(
    ZvControl::InstantiateConferenceResponseHandler* handler)
    : RecordRequester(handler, &INSTANTIATE_TEXTS, &InstantiateConferenceResponse::m_instanceGuid,
                      true)
{
}

ConferenceDeinstantiater::ConferenceDeinstantiater(
    ZvControl::DeinstantiateConferenceResponseHandler* handler)
    : ConditionRequester(handler, &DEINSTANTIATE_TEXTS)
{
}

ConferenceDestroyer::ConferenceDestroyer(DestroyConferenceResponseHandler* handler)
    : ConditionRequester(handler, &DESTROY_TEXTS)
{
}

ConferenceInviteRequester::ConferenceInviteRequester(
    ConferenceInviteRequestResponseHandler* handler)
    : RecordRequester(handler, &SILENT_REQUESTER_TEXTS)
{
}

ParticipantInviter::ParticipantInviter(ParticipantInviteResponseHandler* handler)
    : RecordRequester(handler, &ADD_PARTICIPANT_TEXTS,
                      &AddConferenceParticipantResponse::m_participantGuid)
{
}

ParticipantUninviter::ParticipantUninviter(ParticipantUninviteResponseHandler* handler)
    : ConditionRequester(handler, &REMOVE_PARTICIPANT_TEXTS)
{
}

ParticipantRemoteMediaBlocker::ParticipantRemoteMediaBlocker(
    ParticipantRemoteMediaBlockResponseHandler* handler)
    : ConditionRequester(handler, &BLOCK_OTHER_TEXTS)
{
}

ParticipantRemoteMediaSelfBlocker::ParticipantRemoteMediaSelfBlocker(
    ParticipantRemoteMediaSelfBlockResponseHandler* handler)
    : ConditionRequester(handler, &BLOCK_SELF_TEXTS)
{
}

ConferenceRemoteMediaBlocker::ConferenceRemoteMediaBlocker(
    ConferenceRemoteMediaBlockResponseHandler* handler)
    : ConditionRequester(handler, &BLOCK_ALL_TEXTS)
{
}

ParticipantFocuser::ParticipantFocuser(ParticipantFocusResponseHandler* handler)
    : ConditionRequester(handler, &FOCUS_TEXTS)
{
}

WhiteboardPresenter::WhiteboardPresenter(WhiteboardPresentResponseHandler* handler)
    : ConditionRequester(handler, &SILENT_REQUESTER_TEXTS)
{
}

WhiteboardUnpresenter::WhiteboardUnpresenter(WhiteboardUnpresentResponseHandler* handler)
    : ConditionRequester(handler, &SILENT_REQUESTER_TEXTS)
{
}

bool createConference(const ConferenceParameters* parameters,
                      CreateConferenceResponseHandler* handler, ::Xmpp::CommonInterface* client,
                      const char* server)
{
    ConferenceCreateRequest request = ConferenceCreateRequest();
    request.m_parameters = *parameters;
    return writeAndSend<LARGE_BUFFER>(writeConferenceCreateRequest, request,
                                      new ConferenceCreater(handler), client, server);
}

bool instantiateConference(const ZvGuid* configuredGuid,
                           InstantiateConferenceResponseHandler* handler,
                           ::Xmpp::CommonInterface* client, const char* server)
{
    InstantiateConferenceRequest request = InstantiateConferenceRequest();
    request.m_configuredGuid = *configuredGuid;
    return writeAndSend<SMALL_BUFFER>(writeInstantiateConferenceRequest, request,
                                      new ConferenceInstantiater(handler), client, server);
}

bool deinstantiateConference(const ZvGuid* instanceGuid,
                             DeinstantiateConferenceResponseHandler* handler,
                             ::Xmpp::CommonInterface* client, const char* server)
{
    DeinstantiateConferenceRequest request = DeinstantiateConferenceRequest();
    request.m_instanceGuid = *instanceGuid;
    return writeAndSend<SMALL_BUFFER>(writeDeinstantiateConferenceRequest, request,
                                      new ConferenceDeinstantiater(handler), client, server);
}

bool destroyConference(const ZvGuid* configuredGuid, DestroyConferenceResponseHandler* handler,
                       ::Xmpp::CommonInterface* client, const char* server)
{
    ConferenceDestroyRequest request = ConferenceDestroyRequest();
    request.m_configuredGuid = *configuredGuid;
    return writeAndSend<SMALL_BUFFER>(writeConferenceDestroyRequest, request,
                                      new ConferenceDestroyer(handler), client, server);
}

bool getConferenceInvite(const ZvGuid* configuredGuid, const char* preferredLanguage,
                         ConferenceInviteRequestResponseHandler* handler,
                         ::Xmpp::CommonInterface* client, const char* server)
{
    ConferenceInviteRequest request = ConferenceInviteRequest();
    request.m_configuredGuid = *configuredGuid;
    if (preferredLanguage)
        zv_string_copy(request.m_preferredLanguage, sizeof(request.m_preferredLanguage),
                       preferredLanguage);
    return writeAndSend<SMALL_BUFFER>(writeConferenceInviteRequest, request,
                                      new ConferenceInviteRequester(handler), client, server);
}

bool inviteParticipant(const ZvGuid* instanceGuid, INVITATION_TYPE type, const char* uri,
                       ParticipantInviteResponseHandler* handler, ::Xmpp::CommonInterface* client,
                       const char* server)
{
    AddConferenceParticipantRequest request = AddConferenceParticipantRequest();
    request.m_instanceGuid = *instanceGuid;
    request.m_type = type;
    if (uri)
        zv_string_copy(request.m_uri, sizeof(request.m_uri), uri);
    return writeAndSend<SMALL_BUFFER>(writeAddConferenceParticipantRequest, request,
                                      new ParticipantInviter(handler), client, server);
}

bool uninviteParticipant(const ZvGuid* instanceGuid, const ZvGuid* participationGuid,
                         ParticipantUninviteResponseHandler* handler,
                         ::Xmpp::CommonInterface* client, const char* server)
{
    (void)instanceGuid; // the server knows the participation by its own GUID
    RemoveConferenceParticipantRequest request = RemoveConferenceParticipantRequest();
    request.m_participationGuid = *participationGuid;
    return writeAndSend<SMALL_BUFFER>(writeRemoveConferenceParticipantRequest, request,
                                      new ParticipantUninviter(handler), client, server);
}

bool remotelyBlockParticipantAudio(const ZvGuid* conferenceGuid, const ZvGuid* participantGuid,
                                   bool block, ParticipantRemoteMediaBlockResponseHandler* handler,
                                   ::Xmpp::CommonInterface* client, const char* server)
{
    return sendBlockOther(conferenceGuid, participantGuid, false, block, handler, client, server);
}

bool remotelyBlockParticipantVideo(const ZvGuid* conferenceGuid, const ZvGuid* participantGuid,
                                   bool block, ParticipantRemoteMediaBlockResponseHandler* handler,
                                   ::Xmpp::CommonInterface* client, const char* server)
{
    return sendBlockOther(conferenceGuid, participantGuid, true, block, handler, client, server);
}

bool remotelySelfBlockAudio(const ZvGuid* conferenceGuid, bool block,
                            ParticipantRemoteMediaSelfBlockResponseHandler* handler,
                            ::Xmpp::CommonInterface* client, const char* server)
{
    return sendBlockSelf(conferenceGuid, false, block, handler, client, server);
}

bool remotelySelfBlockVideo(const ZvGuid* conferenceGuid, bool block,
                            ParticipantRemoteMediaSelfBlockResponseHandler* handler,
                            ::Xmpp::CommonInterface* client, const char* server)
{
    return sendBlockSelf(conferenceGuid, true, block, handler, client, server);
}

bool remotelyBlockConferenceAudio(const ZvGuid* conferenceGuid, bool block,
                                  ConferenceRemoteMediaBlockResponseHandler* handler,
                                  ::Xmpp::CommonInterface* client, const char* server)
{
    return sendBlockAll(conferenceGuid, false, block, handler, client, server);
}

bool remotelyBlockConferenceVideo(const ZvGuid* conferenceGuid, bool block,
                                  ConferenceRemoteMediaBlockResponseHandler* handler,
                                  ::Xmpp::CommonInterface* client, const char* server)
{
    return sendBlockAll(conferenceGuid, true, block, handler, client, server);
}

bool focusParticipant(const ZvGuid* conferenceGuid, const ZvGuid* participantGuid,
                      ParticipantFocusResponseHandler* handler, ::Xmpp::CommonInterface* client,
                      const char* server)
{
    ZvControlMessages::ResourceSetFocus request = ZvControlMessages::ResourceSetFocus();
    request.m_guid = *conferenceGuid;
    if (participantGuid) {
        request.m_setFocusParticipantPresent = true;
        request.m_setFocusParticipantGuid = *participantGuid;
    } else {
        request.m_unsetFocus = true;
    }
    return writeAndSend<SMALL_BUFFER>(ZvControlMessages::writeResourceSetFocus, request,
                                      new ParticipantFocuser(handler), client, server);
}

bool presentWhiteboard(ZvGuid const& instanceGuid, ZvGuid const& whiteboardGuid,
                       WhiteboardPresentResponseHandler* handler, ::Xmpp::CommonInterface* client,
                       const char* server)
{
    PresentWhiteboardRequest request = PresentWhiteboardRequest();
    request.m_instanceGuid = instanceGuid;
    request.m_whiteboardGuid = whiteboardGuid;
    return writeAndSend<SMALL_BUFFER>(writePresentWhiteboardRequest, request,
                                      new WhiteboardPresenter(handler), client, server);
}

bool unpresentWhiteboard(ZvGuid const& instanceGuid, ZvGuid const& whiteboardGuid,
                         WhiteboardUnpresentResponseHandler* handler,
                         ::Xmpp::CommonInterface* client, const char* server)
{
    StopPresentingWhiteboardRequest request = StopPresentingWhiteboardRequest();
    request.m_instanceGuid = instanceGuid;
    request.m_whiteboardGuid = whiteboardGuid;
    return writeAndSend<SMALL_BUFFER>(writeStopPresentingWhiteboardRequest, request,
                                      new WhiteboardUnpresenter(handler), client, server);
}

} // namespace ZvControl
} // namespace ClientCore
