#include "client_core/zv_control/pubsub_host.h"

#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_common_interface.h"

#include <cstring>

namespace ClientCore {
namespace ZvControl {

unsigned long defaultPubSubHost(const Xmpp::CommonInterface* client, char* out, unsigned long size)
{
    if (size == 0)
        return 0;
    out[0] = '\0';
    char domain[256];
    const unsigned long length = client->getServerName(domain, sizeof(domain));
    if (length == 0 || length >= sizeof(domain))
        return 0;
    domain[length] = '\0';
    zv_sprintf(out, unsigned(size), "pubsub.%s", domain);
    return std::strlen(out);
}

} // namespace ZvControl
} // namespace ClientCore
