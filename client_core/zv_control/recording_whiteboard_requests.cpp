#include "client_core/zv_control/recording_whiteboard_requests.h"

namespace ClientCore {
namespace ZvControl {

using namespace ZvManagementClientMessages;

namespace {

const RequesterTexts WHITEBOARD_TEXTS = {"Create whiteboard failed\n",
                                         "Create whiteboard succeeded with GUID %G\n"};

const unsigned RECORDING_BUFFER = 512;
const unsigned WHITEBOARD_BUFFER = 1024;

} // namespace

RecordingStarter::RecordingStarter(ZvControl::StartRecordingResponseHandler* handler)
    : ConditionRequester(handler, &SILENT_REQUESTER_TEXTS)
{
}

RecordingStopper::RecordingStopper(ZvControl::StopRecordingResponseHandler* handler)
    : ConditionRequester(handler, &SILENT_REQUESTER_TEXTS)
{
}

WhiteboardCreator::WhiteboardCreator(ZvControl::WhiteboardCreateResponseHandler* handler)
    : RecordRequester(handler, &WHITEBOARD_TEXTS,
                      &ZvWhiteboardMessages::WhiteboardCreateResponse::m_whiteboardGuid, true)
{
}

bool startRecording(ZvGuid const& instanceGuid, StartRecordingResponseHandler* handler,
                    ::Xmpp::CommonInterface* client, const char* server)
{
    StartRecordingRequest request = StartRecordingRequest();
    request.m_instanceGuid = instanceGuid;
    return writeAndSend<RECORDING_BUFFER>(writeStartRecordingRequest, request,
                                          new RecordingStarter(handler), client, server);
}

bool stopRecording(ZvGuid const& instanceGuid, StopRecordingResponseHandler* handler,
                   ::Xmpp::CommonInterface* client, const char* server)
{
    StopRecordingRequest request = StopRecordingRequest();
    request.m_instanceGuid = instanceGuid;
    return writeAndSend<RECORDING_BUFFER>(writeStopRecordingRequest, request,
                                          new RecordingStopper(handler), client, server);
}

bool createWhiteboard(ZvGuid const& meetroomGuid, WhiteboardCreateResponseHandler* handler,
                      ::Xmpp::CommonInterface* client, const char* server)
{
    ZvWhiteboardMessages::WhiteboardCreateRequest request =
        ZvWhiteboardMessages::WhiteboardCreateRequest();
    request.m_meetroomGuid = meetroomGuid;
    return writeAndSend<WHITEBOARD_BUFFER>(ZvWhiteboardMessages::writeWhiteboardCreateRequest,
                                           request, new WhiteboardCreator(handler), client, server);
}

} // namespace ZvControl
} // namespace ClientCore
