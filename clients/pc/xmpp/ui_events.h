// The notices of the XMPP connection for the user interface. They are called on the XMPP
// receive thread and post an event to the UI thread, where the event cannon (ui_event_cannon.h)
// updates the models and turns it into a Qt signal; each may be called on any thread.
#pragma once

#include "common/zv_ssl/ssl.h"
#include "protocols/xmpp/xmpp_types.h"

namespace PcClient {
namespace Ui {

// Once at start-up, before the main window exists: the event types and the event cannon.
void initEvents();
// The session is up.
void xmppConnected();
// The session ended or the attempt failed; reported with reason 3 instead when a reconnect was
// asked for.
void xmppDisconnected(::Xmpp::DISCONNECT_REASON reason);
// The server certificate failed validation; the handshake waits for
// PcClient::Xmpp::acceptBadCertificate.
void xmppCertificateFailure(Ssl::hostnameValidationResult result, Ssl::certificateStatus status);
// The next disconnection is reported with reason 3 (a failed connection) whatever its own reason;
// the one after that carries its own again.
void attemptXmppReconnectOnDisconnect();

} // namespace Ui
} // namespace PcClient
