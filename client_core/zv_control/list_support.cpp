#include "client_core/zv_control/list_support.h"

#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_messages_common/message_set_reader.h"

namespace ClientCore {
namespace ZvControl {

bool isOwnAccount(::Xmpp::CommonInterface* client, const char* from, unsigned long fromLength)
{
    if (fromLength == 0)
        return true;
    char bare[257];
    unsigned long bareLength = client->getBareJid(bare, sizeof(bare));
    if (bareLength == 0 || bareLength >= sizeof(bare))
        return false;
    bare[bareLength] = 0;
    return ZvMessageSet::textIsIgnoringCase(from, fromLength, bare);
}

} // namespace ZvControl
} // namespace ClientCore
