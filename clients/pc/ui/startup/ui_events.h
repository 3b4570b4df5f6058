// The notices of the XMPP connection for the user interface. They are called on the XMPP
// receive thread and post an event to the UI thread, where the event cannon turns it into a Qt
// signal; each may be called on any thread.
#pragma once

#include "common/zv_ssl/ssl.h"
#include "protocols/xmpp/xmpp_types.h"

namespace PcClient {
namespace Ui {

// The session is up.
void xmppConnected();
// The session ended or the attempt failed; reported with reason 3 instead when a reconnect was
// asked for.
void xmppDisconnected(::Xmpp::DISCONNECT_REASON reason);
// The server certificate failed validation; the handshake waits for
// PcClient::Xmpp::acceptBadCertificate.
void xmppCertificateFailure(Ssl::hostnameValidationResult result, Ssl::certificateStatus status);

} // namespace Ui
} // namespace PcClient
