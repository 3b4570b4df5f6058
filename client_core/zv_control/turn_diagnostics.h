// Two requests of the control client that serve the media side and the diagnostics window:
// the TURN servers (RFC 8656) that media may relay through, with their credentials, and the
// server's diagnostics, asked for with a text of the client's own that is streamed to the server
// piece by piece.
//
// How to use:
// 1. getTurnServer(handler, client, server): handler->success(&servers) or failure(condition)
//    follows once, on the XMPP receive thread (the IQ clean-up thread after a time-out).
// 2. handle = requestServerDiagnostics(handler, client, server); 0: nothing was sent. Then
//    sendServerDiagnosticsText(client, handle, text, length) any number of times, and
//    endServerDiagnosticsRequest(client, handle). The answer reaches the handler as any IQ
//    answer does (its text through dataReceived, then gotResponse).
#pragma once

#include "protocols/zv_control_messages/control_response_handlers.h"
#include "protocols/zv_management_client_messages/resource_response_handlers.h"

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class TurnServerResponseHandler
{
public:
    virtual ~TurnServerResponseHandler() = default;
    // The servers live only during the call.
    virtual void success(const ZvManagementClientMessages::TurnServerResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

// The requester of one TURN server request; deletes itself after the answer.
class TurnRequest : public ZvManagementClientMessages::TurnServerResponseHandler
{
public:
    // handler: never null.
    explicit TurnRequest(ClientCore::ZvControl::TurnServerResponseHandler* handler);
    void gotResponse() override;

private:
    ClientCore::ZvControl::TurnServerResponseHandler* m_handler;
};

// True when the request was sent (the handler then hears exactly once).
bool getTurnServer(TurnServerResponseHandler* handler, ::Xmpp::CommonInterface* client,
                   const char* server);

// Opens the streamed diagnostics request; its stream handle, 0 when nothing was sent.
unsigned requestServerDiagnostics(ZvControlMessages::DiagnosticsResponseHandler* handler,
                                  ::Xmpp::CommonInterface* client, const char* server);
// One piece of the diagnostic text (any bytes: it is escaped, and cut so that nothing in it can
// end the request's character data early). False when the piece could not be queued.
bool sendServerDiagnosticsText(::Xmpp::CommonInterface* client, unsigned handle, const char* text,
                               unsigned long length);
// Closes the request; its answer follows.
void endServerDiagnosticsRequest(::Xmpp::CommonInterface* client, int handle);

} // namespace ZvControl
} // namespace ClientCore
