// What the diagnostics and debug windows send and show of the XMPP session. A streamed
// diagnostics request is opened and closed with requestServerDiagnostics and
// endServerDiagnosticsRequest (models_facade.h); its body goes out here in pieces, and the
// answer comes to the widget's own response handler. Everything here runs on the UI thread.
#pragma once

#include "protocols/zv_control_messages/control_response_handlers.h"

class TextWriter;

namespace PcClient {
namespace Models {

// One piece of the body of the diagnostics request id; dropped while there is no XMPP client.
void sendDiagnosticsText(int id, const char* text, unsigned length);
// The XMPP client's own debug text; nothing while there is no client.
void writeXmppClientDebug(TextWriter* writer);

} // namespace Models
} // namespace PcClient
