#include "protocols/zv_management_client_messages/turn_server_messages.h"

#include "common/text_utils/text_writer.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvManagementClientMessages {

using namespace ZvMessageSet;

namespace {

void writeServerAttributes(TextBuffer<char>* out, const TurnServerResponse::Server* server)
{
    writeAttribute(out, "ip", server->m_ip);
    writeAttribute(out, "server_address", server->m_serverAddress);
    out->printf(" port=\"%u\"", unsigned(server->m_port));
    writeAttribute(out, "username", server->m_userName);
    writeAttribute(out, "password", server->m_password);
    writeGuidAttribute(out, "guid", &server->m_guid);
    if (server->m_tcpPort != 0) {
        out->printf(" tcpPort=\"%u\"", unsigned(server->m_tcpPort));
    }
}

} // namespace

void writeTurnServerRequest(TextBuffer<char>* out, const TurnServerRequest* request)
{
    out->printf("<turnServerRequest xmlns=\"%s\"/>", ZV_NAMESPACE_MANAGEMENT_CLIENT);
}

void writeTurnServerResponseHeader(TextBuffer<char>* out, const TurnServerResponse* response)
{
    out->printf("<turnServerResponse xmlns=\"%s\"", ZV_NAMESPACE_MANAGEMENT_CLIENT);
    if (response->m_count != 0) {
        writeServerAttributes(out, &response->m_servers[0]);
    }
    out->write('>');
}

void writeTurnServerResponseItem(TextBuffer<char>* out, const TurnServerResponse::Server* server)
{
    out->printf("<turnServer");
    writeServerAttributes(out, server);
    out->printf("/>");
}

void writeTurnServerResponseFooter(TextBuffer<char>* out)
{
    out->printf("</turnServerResponse>");
}

} // namespace ZvManagementClientMessages
