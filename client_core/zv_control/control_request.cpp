#include "client_core/zv_control/control_request.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_common_interface.h"

namespace ClientCore {
namespace ZvControl {

bool consoleLogging = false;

bool sendControlRequest(::Xmpp::CommonInterface* client, const char* server, ::Xmpp::IQ_TYPE type,
                        const TextBuffer<char>& buffer, ::Xmpp::IqResponseHandler* requester)
{
    if (buffer.getRequestedLength() != buffer.getLength()) {
        zv_printf("Request to %s not sent: %u characters do not fit its %u-byte buffer\n", server,
                  buffer.getRequestedLength(), buffer.getSize());
        return false;
    }
    char id[::Xmpp::CommonInterface::IQ_ID_LENGTH];
    ::Xmpp::CommonInterface::generateId(id, sizeof(id));
    return client->sendIq(server, zv_string_length(server), id, sizeof(id), type,
                          buffer.getBuffer(), buffer.getLength(), requester, nullptr);
}

bool currentIqIsFrom(::Xmpp::CommonInterface* client, const char* jid)
{
    const char* from = nullptr;
    unsigned long fromLength = 0;
    client->getCurrentIq(&from, &fromLength, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!from || !jid)
        return false;
    return zv_string_compare_case_insensitive(from, fromLength, jid) == 0;
}

} // namespace ZvControl
} // namespace ClientCore
