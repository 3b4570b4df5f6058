// Starting and stopping the recording of a running conference instance, and creating a
// whiteboard for a meetroom.
//
// How to use:
// 1. startRecording(instanceGuid, handler, client, server), stopRecording(...),
//    createWhiteboard(meetroomGuid, handler, client, server): each sends one IQ set and returns
//    true, or false when the IQ could not be handed to the client (no handler call then).
// 2. The handler (may be null) receives exactly one success or failure(condition), on the XMPP
//    receive thread, or on the IQ clean-up thread after a time-out (condition 1). A whiteboard
//    answer without a usable GUID is condition 2.
// 3. The whiteboard creator prints its line before the handler is called; the recording
//    requesters print nothing.
#pragma once

#include "client_core/zv_control/control_requester.h"
#include "protocols/zv_management_client_messages/conference_action_response_handlers.h"
#include "protocols/zv_whiteboard_messages/whiteboard_response_handlers.h"

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class StartRecordingResponseHandler
{
public:
    virtual ~StartRecordingResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class StopRecordingResponseHandler
{
public:
    virtual ~StopRecordingResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class WhiteboardCreateResponseHandler
{
public:
    virtual ~WhiteboardCreateResponseHandler() = default;
    virtual void success(const ZvWhiteboardMessages::WhiteboardCreateResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class RecordingStarter
    : public ConditionRequester<ZvManagementClientMessages::StartRecordingResponseHandler,
                                StartRecordingResponseHandler>
{
public:
    explicit RecordingStarter(ZvControl::StartRecordingResponseHandler* handler);
};

class RecordingStopper
    : public ConditionRequester<ZvManagementClientMessages::StopRecordingResponseHandler,
                                StopRecordingResponseHandler>
{
public:
    explicit RecordingStopper(ZvControl::StopRecordingResponseHandler* handler);
};

// Its base clears the answer's GUID when it is made, so a result without one reads as none.
class WhiteboardCreator
    : public RecordRequester<ZvWhiteboardMessages::WhiteboardCreateResponseHandler,
                             WhiteboardCreateResponseHandler,
                             ZvWhiteboardMessages::WhiteboardCreateResponse>
{
public:
    explicit WhiteboardCreator(ZvControl::WhiteboardCreateResponseHandler* handler);
};

bool startRecording(ZvGuid const& instanceGuid, StartRecordingResponseHandler* handler,
                    ::Xmpp::CommonInterface* client, const char* server);
bool stopRecording(ZvGuid const& instanceGuid, StopRecordingResponseHandler* handler,
                   ::Xmpp::CommonInterface* client, const char* server);
bool createWhiteboard(ZvGuid const& meetroomGuid, WhiteboardCreateResponseHandler* handler,
                      ::Xmpp::CommonInterface* client, const char* server);

} // namespace ZvControl
} // namespace ClientCore
