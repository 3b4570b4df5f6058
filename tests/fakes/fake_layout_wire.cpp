// Stand-ins for the video pipeline's pane-layout wire forms that the H.264 encoder uses, as weak
// definitions: a program that links the real module gets its. The layout form here is a short
// record (size, pane count, pane uids) that fails for a layout without panes, which is enough to
// drive both outcomes of the encoder's layout message; the pane usage reader follows the wire
// form (flags, count, 9 bytes per entry).
#include "media/video/include/layout_info.h"
#include "media/video/include/video_encoder.h"

#include <cstring>

__attribute__((weak)) int layout_info_serialize(layout_info* layout, uint8_t* buffer, int size,
                                                const uint8_t*, int, bool, const char*)
{
    if (!layout || layout->num_panes == 0) {
        return 0;
    }
    int length = 5 + 4 * layout->num_panes;
    if (length > size) {
        return 0;
    }
    buffer[0] = static_cast<uint8_t>(layout->width >> 8);
    buffer[1] = static_cast<uint8_t>(layout->width);
    buffer[2] = static_cast<uint8_t>(layout->height >> 8);
    buffer[3] = static_cast<uint8_t>(layout->height);
    buffer[4] = layout->num_panes;
    for (int i = 0; i < layout->num_panes; ++i) {
        std::memcpy(buffer + 5 + 4 * i, &layout->panes[i].uid, 4);
    }
    return length;
}

__attribute__((weak)) void layout_pane_usage_deserialize(const uint8_t* bytes, int length,
                                                         layout_pane_usage* usage)
{
    if (!usage) {
        return;
    }
    usage->num_entries = 0;
    if (length < 2) {
        return;
    }
    usage->flags = bytes[0];
    int n = bytes[1];
    if ((usage->flags & 5) != 5 || length < 2 + 9 * n || n > LAYOUT_PANE_USAGE_MAX_ENTRIES) {
        usage->flags = 0;
        return;
    }
    for (int i = 0; i < n; ++i) {
        const uint8_t* p = bytes + 2 + 9 * i;
        layout_pane_usage_entry& e = usage->entries[i];
        e.uid = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        e.width = static_cast<uint16_t>((p[4] << 8) | p[5]);
        e.height = static_cast<uint16_t>((p[6] << 8) | p[7]);
        e.count = p[8];
    }
    usage->num_entries = static_cast<uint8_t>(n);
}
