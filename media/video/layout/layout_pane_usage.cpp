// The pane usage message: how large the receiver shows each pane (media-control type 34).
#include "media/video/layout/layout_info.h"

#include "common/text_utils/zv_printf.h"

#include <cstring>

void layout_pane_usage_init(layout_pane_usage* usage)
{
    std::memset(usage, 0, sizeof *usage);
}

int layout_pane_usage_serialize(const layout_pane_usage* usage, uint8_t* buffer, int size)
{
    int n = usage->num_entries;
    if (n > LAYOUT_PANE_USAGE_MAX_ENTRIES || size < 2 + 9 * n) {
        return 0;
    }
    buffer[0] = usage->flags;
    buffer[1] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
        const layout_pane_usage_entry& e = usage->entries[i];
        uint8_t* p = buffer + 2 + 9 * i;
        p[0] = static_cast<uint8_t>(e.uid >> 24);
        p[1] = static_cast<uint8_t>(e.uid >> 16);
        p[2] = static_cast<uint8_t>(e.uid >> 8);
        p[3] = static_cast<uint8_t>(e.uid);
        p[4] = static_cast<uint8_t>(e.width >> 8);
        p[5] = static_cast<uint8_t>(e.width);
        p[6] = static_cast<uint8_t>(e.height >> 8);
        p[7] = static_cast<uint8_t>(e.height);
        p[8] = e.count;
    }
    return (2 + 9 * n + 3) & ~3;
}

void layout_pane_usage_deserialize(const uint8_t* bytes, int length, layout_pane_usage* usage)
{
    if (!usage) {
        return;
    }
    usage->num_entries = 0;
    if (!bytes || length < 2) {
        return;
    }
    usage->flags = bytes[0];
    int n = bytes[1];
    if ((usage->flags & 5) != 5 || length < 2 + 9 * n) {
        usage->flags = 0;
        return;
    }
    // The record holds 32 entries; further ones are ignored.
    if (n > LAYOUT_PANE_USAGE_MAX_ENTRIES) {
        n = LAYOUT_PANE_USAGE_MAX_ENTRIES;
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

const layout_pane_usage_entry* lpu_lookup(const layout_pane_usage* usage, uint32_t uid)
{
    static const layout_pane_usage_entry none = {};
    for (int i = 0; i < usage->num_entries && i < LAYOUT_PANE_USAGE_MAX_ENTRIES; ++i) {
        if (usage->entries[i].uid == uid) {
            return &usage->entries[i];
        }
    }
    return &none;
}

void lpu_dump(const layout_pane_usage* usage)
{
    if (!(usage->flags & 1)) {
        zv_printf("lpu %p NO DATA\n", static_cast<const void*>(usage));
        return;
    }
    zv_printf("lpu %p num panes %d\n", static_cast<const void*>(usage), usage->num_entries);
    for (int i = 0; i < usage->num_entries && i < LAYOUT_PANE_USAGE_MAX_ENTRIES; ++i) {
        const layout_pane_usage_entry& e = usage->entries[i];
        zv_printf("  %d uid 0x%08x %dx%d\n", i, e.uid, e.width, e.height);
    }
}
