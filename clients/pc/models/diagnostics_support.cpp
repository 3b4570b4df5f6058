#include "clients/pc/models/diagnostics_support.h"

#include "clients/pc/xmpp/pc_xmpp.h"

#include "client_core/zv_control/turn_diagnostics.h"
#include "protocols/xmpp/xmpp_client.h"

namespace PcClient {
namespace Models {

void sendDiagnosticsText(int id, const char* text, unsigned length)
{
    if (::Xmpp::ClientInterface* client = PcClient::Xmpp::getClient())
        ClientCore::ZvControl::sendServerDiagnosticsText(client, unsigned(id), text, length);
}

void writeXmppClientDebug(TextWriter* writer)
{
    if (::Xmpp::ClientInterface* client = PcClient::Xmpp::getClient())
        client->writeDebug(writer);
}

} // namespace Models
} // namespace PcClient
