// Routing netlink datagrams as the interface-change watcher reads them.
#include <cstddef>
#include <cstdint>

#include "platform/netlink/zv_netlink_monitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZvNetlinkEvent events[8];
    zv_netlink_parse(data, size, events, 8);
    return 0;
}
