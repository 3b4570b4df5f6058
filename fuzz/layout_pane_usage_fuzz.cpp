// The receiver's pane usage message on arbitrary bytes, then written back and looked up.
#include "media/video/layout/layout_info.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    layout_pane_usage usage;
    layout_pane_usage_init(&usage);
    layout_pane_usage_deserialize(data, static_cast<int>(size), &usage);
    uint8_t out[2 + 9 * LAYOUT_PANE_USAGE_MAX_ENTRIES + 3];
    layout_pane_usage_serialize(&usage, out, sizeof out);
    lpu_lookup(&usage, size >= 6 ? (uint32_t(data[2]) << 24 | data[5]) : 0);
    lpu_dump(&usage);
    return 0;
}
