// Window icons as other programs set them on the X server (_NET_WM_ICON): the first byte is the
// wanted size, the rest the property's 32-bit values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/x11/zv_x11_window_icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint32_t> values((size - 1) / 4);
    if (!values.empty())
        memcpy(values.data(), data + 1, values.size() * 4);
    ZvX11Icon icon;
    if (zv_x11_icon_choose(values.data(), values.size(), data[0], &icon)) {
        const size_t area = size_t(icon.width) * icon.height;
        if (icon.width > ZV_X11_ICON_MAX_SIDE || icon.height > ZV_X11_ICON_MAX_SIDE || area == 0 ||
            icon.pixels < values.data() || icon.pixels + area > values.data() + values.size())
            __builtin_trap();
        volatile uint32_t last = icon.pixels[area - 1];
        (void)last;
    }
    return 0;
}
