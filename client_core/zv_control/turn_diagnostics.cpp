#include "client_core/zv_control/turn_diagnostics.h"

#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/escaped_pieces.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_control_messages/diagnostics_messages.h"
#include "protocols/zv_management_client_messages/turn_server_messages.h"

#include <cassert>

namespace ClientCore {
namespace ZvControl {

namespace {

// Room for the markup that writeDiagnosticsData puts around each piece of text.
const unsigned DIAGNOSTICS_PIECE_MARKUP = 16;

} // namespace

TurnRequest::TurnRequest(ClientCore::ZvControl::TurnServerResponseHandler* handler)
    : m_handler(handler)
{
    assert(handler);
}

void TurnRequest::gotResponse()
{
    ZvManagementClientMessages::TurnServerResponse response =
        ZvManagementClientMessages::TurnServerResponse();
    const ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
    if (condition != ::Xmpp::ERROR_CONDITION_NONE) {
        m_handler->failure(condition);
        zv_printf("Turn server request failed\n");
    } else {
        m_handler->success(&response);
    }
    delete this;
}

bool getTurnServer(TurnServerResponseHandler* handler, ::Xmpp::CommonInterface* client,
                   const char* server)
{
    char space[256];
    TextBuffer<char> buffer(space, sizeof(space));
    const ZvManagementClientMessages::TurnServerRequest request;
    ZvManagementClientMessages::writeTurnServerRequest(&buffer, &request);
    TurnRequest* requester = new TurnRequest(handler);
    if (sendControlRequest(client, server, ::Xmpp::IQ_TYPE_GET, buffer, requester))
        return true;
    delete requester;
    return false;
}

unsigned requestServerDiagnostics(ZvControlMessages::DiagnosticsResponseHandler* handler,
                                  ::Xmpp::CommonInterface* client, const char* server)
{
    char space[256];
    TextBuffer<char> buffer(space, sizeof(space));
    const ZvControlMessages::DiagnosticsRequest request;
    ZvControlMessages::writeDiagnosticsRequestHeader(&buffer, &request);
    char id[::Xmpp::CommonInterface::IQ_ID_LENGTH];
    ::Xmpp::CommonInterface::generateId(id, sizeof(id));
    const unsigned handle = client->sendIqHeader(server, zv_string_length(server), id, sizeof(id),
                                                 ::Xmpp::IQ_TYPE_GET, handler, nullptr);
    if (handle != 0)
        client->sendIqData(handle, buffer.getBuffer(), buffer.getLength());
    return handle;
}

bool sendServerDiagnosticsText(::Xmpp::CommonInterface* client, unsigned handle, const char* text,
                               unsigned long length)
{
    char space[1024];
    TextBuffer<char> buffer(space, sizeof(space));
    for (unsigned long at = 0; at < length;) {
        const unsigned long end =
            escapedPieceEnd(text, at, length, sizeof(space) - 1 - DIAGNOSTICS_PIECE_MARKUP);
        buffer.reset();
        ZvControlMessages::writeDiagnosticsData(&buffer, text + at, end - at);
        assert(buffer.getRequestedLength() == buffer.getLength());
        if (!client->sendIqData(handle, buffer.getBuffer(), buffer.getLength()))
            return false;
        at = end;
    }
    return true;
}

void endServerDiagnosticsRequest(::Xmpp::CommonInterface* client, int handle)
{
    char space[256];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvControlMessages::writeDiagnosticsRequestFooter(&buffer);
    client->sendIqData(handle, buffer.getBuffer(), buffer.getLength());
    client->sendIqFooter(handle);
}

} // namespace ZvControl
} // namespace ClientCore
