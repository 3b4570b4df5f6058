#include "client_core/zv_control/pubsub_server.h"

#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"

namespace ClientCore {
namespace ZvControl {

const char* const DEFAULT_PUBSUB_HOST = "pubsub.orvik.net";

void copyPubsubServerAddress(const char* server, char* buffer, unsigned long size)
{
    if (server == nullptr || server[0] == '\0') {
        zv_printf("Unknown pubsub server; falling back to %s\n", DEFAULT_PUBSUB_HOST);
        server = DEFAULT_PUBSUB_HOST;
    }
    zv_string_copy(buffer, size, server);
}

} // namespace ZvControl
} // namespace ClientCore
