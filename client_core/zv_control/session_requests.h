// Requests of a session with the management server: joining a conference (the first request on
// the road of every call) and asking why a call was disconnected.
//
// How to use:
// 1. joinConference(guid, uri, passcode, handler, client, server) or
//    joinConferenceByNumericId(...); false when nothing was sent (the handler is never called).
// 2. The handler (may be null) receives exactly one success or failure, on the XMPP receive
//    thread, or on the IQ clean-up thread after a time-out; it must outlive the request.
// sendDisconnectInfoRequest works the same way.
#pragma once

#include "protocols/zv_management_client_messages/directory_response_handlers.h"

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class JoinConferenceResponseHandler
{
public:
    virtual ~JoinConferenceResponseHandler() = default;
    virtual void success(const ZvManagementClientMessages::CallConferenceResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class DisconnectInfoResponseHandler
{
public:
    virtual ~DisconnectInfoResponseHandler() = default;
    virtual void
    success(const ZvManagementClientMessages::DisconnectedCallInfoResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class ConferenceJoiner : public ZvManagementClientMessages::CallConferenceResponseHandler
{
public:
    explicit ConferenceJoiner(JoinConferenceResponseHandler* handler) : m_handler(handler) {}
    void gotResponse() override;

private:
    JoinConferenceResponseHandler* m_handler;
};

class DisconnectInfoRequester : public ZvManagementClientMessages::DisconnectCallInfoResponseHandler
{
public:
    DisconnectInfoRequester(const ZvGuid* callGuid, DisconnectInfoResponseHandler* handler);
    // Sends the request (an IQ set); false when it did not go out (the caller deletes the
    // requester). Once sent, the requester deletes itself after the answer, possibly before
    // send() has returned, so the sender is not touched afterwards.
    bool send(::Xmpp::CommonInterface* client, const char* server);
    void gotResponse() override;

private:
    ZvGuid m_callGuid;
    DisconnectInfoResponseHandler* m_handler;
};

// Texts are cut at 199 characters; a null or empty text is left out of the message.
bool joinConference(const ZvGuid* configuredGuid, const char* uri, const char* passcode,
                    JoinConferenceResponseHandler* handler, ::Xmpp::CommonInterface* client,
                    const char* server);
bool joinConferenceByNumericId(const ZvGuid* configuredGuid, const char* numericId,
                               const char* passcode, JoinConferenceResponseHandler* handler,
                               ::Xmpp::CommonInterface* client, const char* server);

bool sendDisconnectInfoRequest(const ZvGuid* callGuid, DisconnectInfoResponseHandler* handler,
                               ::Xmpp::CommonInterface* client, const char* server);

} // namespace ZvControl
} // namespace ClientCore
