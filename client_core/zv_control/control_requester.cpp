#include "client_core/zv_control/control_requester.h"

#include "client_core/zv_control/control_request.h"
#include "protocols/xmpp/iq_handler.h"

namespace ClientCore {
namespace ZvControl {

const RequesterTexts SILENT_REQUESTER_TEXTS = {nullptr, nullptr};

bool sendOrDelete(::Xmpp::CommonInterface* client, const char* server,
                  const TextBuffer<char>& buffer, ::Xmpp::IqResponseHandler* requester)
{
    if (sendControlRequest(client, server, ::Xmpp::IQ_TYPE_SET, buffer, requester))
        return true;
    delete requester;
    return false;
}

} // namespace ZvControl
} // namespace ClientCore
