// ZvManagementClientMessages: asking the server for the TURN servers (RFC 8656) the client's
// media may relay through, with the credentials it issues for them.
//
// How to use:
// 1. writeTurnServerRequest, sent as a get; derive from TurnServerResponseHandler
//    (resource_response_handlers.h) and read the answer with getResponse in gotResponse().
// 2. The answer is written as a header (carrying the first server), one item per server and a
//    footer.
// The user names and passwords are credentials: nothing here writes them to a log line.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvManagementClientMessages {

struct TurnServerRequest
{
};

struct TurnServerResponse
{
    enum { MAX_SERVERS = 16 };
    struct Server
    {
        ZvGuid m_guid;
        char m_ip[100];
        char m_serverAddress[100];
        uint16_t m_port;
        uint16_t m_tcpPort; // 0 for none
        char m_userName[256];
        char m_password[256];
    };
    Server m_servers[MAX_SERVERS];
    uint32_t m_count;
};

// Writers: they never fail (overflow shows in the buffer's counts); every text is escaped.
void writeTurnServerRequest(TextBuffer<char>* out, const TurnServerRequest* request);
// The opening of the answer; it carries the first server's attributes when there is one.
void writeTurnServerResponseHeader(TextBuffer<char>* out, const TurnServerResponse* response);
void writeTurnServerResponseItem(TextBuffer<char>* out, const TurnServerResponse::Server* server);
void writeTurnServerResponseFooter(TextBuffer<char>* out);

// The serving side's reader of the request; it holds nothing.
class TurnServerRequestReader
    : public ZvMessageSet::MessageReader<TurnServerRequestReader, TurnServerRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "turnServerRequest";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing TurnServerRequest\n";
};

} // namespace ZvManagementClientMessages
