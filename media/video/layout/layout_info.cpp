// The layout record: allocation, reference counting, hashing, copies, the passthrough
// conversion, the classifier and the dumps. The wire forms live in layout_wire.cpp.
#include "media/video/layout/layout_internal.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstring>

namespace {

zv_media_once s_layout_once;
media_block_allocator* s_layout_allocator;

media_block_allocator* layoutAllocator()
{
    layout_init(nullptr);
    return s_layout_allocator;
}

void putLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void putLe32(uint8_t* p, uint32_t v)
{
    putLe16(p, static_cast<uint16_t>(v));
    putLe16(p + 2, static_cast<uint16_t>(v >> 16));
}

} // namespace

void layout_init(MemoryAllocator* allocator)
{
    zv_media_once_run(&s_layout_once, [allocator] {
        MemoryAllocator* source = allocator ? allocator : zv_media_get_default_allocator();
        s_layout_allocator = media_block_allocator_create(source, "layout_info", 8, 0);
        media_environment* env = nullptr;
        ensure_media_environment(&env);
        media_environment_register_block_allocator(env, s_layout_allocator);
    });
}

int layout_info_periodic_stuff()
{
    media_block_allocator* allocator = layoutAllocator();
    media_block_allocator_periodic_stuff(allocator);
    return media_block_allocator_get_outstanding_allocations(allocator);
}

layout_info* layout_info_create(int max_panes)
{
    if (max_panes < 0 || max_panes > LAYOUT_INFO_MAX_PANES) {
        zv_printf("layout_info_create: bad max_panes %d\n", max_panes);
        return nullptr;
    }
    unsigned size = sizeof(layout_info) + max_panes * sizeof(layout_pane);
    auto* li = static_cast<layout_info*>(media_block_alloc(layoutAllocator(), size));
    if (!li) {
        return nullptr;
    }
    std::memset(li, 0, size);
    li->reference_count = 1;
    li->preferred_tx_version = 4;
    li->max_panes = static_cast<uint8_t>(max_panes);
    zv_media_marker_init(&li->marker);
    return li;
}

layout_info* layout_info_copy(layout_info* layout)
{
    if (!layout) {
        return nullptr;
    }
    zv_media_marker_check(&layout->marker, "layout_info_copy");
    layout_info* li = layout_info_create(layout->num_panes);
    if (!li) {
        return nullptr;
    }
    li->hash = layout->hash;
    li->incompatible_version = layout->incompatible_version;
    li->preferred_tx_version = layout->preferred_tx_version;
    li->flags = layout->flags;
    li->num_panes = layout->num_panes;
    li->width = layout->width;
    li->height = layout->height;
    li->lgl_w = layout->lgl_w;
    li->lgl_h = layout->lgl_h;
    li->dock_min_y = layout->dock_min_y;
    li->dock_max_y = layout->dock_max_y;
    std::memcpy(li->panes, layout->panes, layout->num_panes * sizeof(layout_pane));
    return li;
}

layout_info* layout_info_reference(layout_info* layout)
{
    if (!layout) {
        return nullptr;
    }
    zv_media_marker_check(&layout->marker, "layout_info_reference");
    int prev = __atomic_fetch_add(&layout->reference_count, 1, __ATOMIC_ACQ_REL);
    zv_media_assertf(prev > 0, "prev>0");
    return layout;
}

void layout_info_destroy(layout_info* layout)
{
    if (!layout) {
        return;
    }
    zv_media_marker_check(&layout->marker, "layout_info_destroy");
    int prev = __atomic_fetch_sub(&layout->reference_count, 1, __ATOMIC_ACQ_REL);
    zv_media_assertf(prev > 0, "prev>0");
    if (prev == 1) {
        zv_media_marker_destroy(&layout->marker, "layout_info_destroy");
        media_block_free(layoutAllocator(), layout);
    }
}

// The hashed image: flags onwards, 16 + 36 bytes per pane, little-endian.
uint32_t layout_info_compute_hash(const layout_info* li)
{
    uint32_t words[(16 + 36 * (LAYOUT_INFO_MAX_PANES + 1)) / 4];
    auto* image = reinterpret_cast<uint8_t*>(words);
    image[0] = li->flags;
    image[1] = li->num_panes;
    const uint16_t header[7] = {li->width,      li->height,     li->lgl_w, li->lgl_h,
                                li->dock_min_y, li->dock_max_y, 0};
    for (int i = 0; i < 7; ++i) {
        putLe16(image + 2 + 2 * i, header[i]);
    }
    uint8_t* p = image + 16;
    for (int i = 0; i < li->num_panes; ++i, p += 36) {
        const layout_pane& pane = li->panes[i];
        putLe32(p, pane.uid);
        const uint16_t rect[4] = {pane.x, pane.y, pane.width, pane.height};
        for (int k = 0; k < 4; ++k) {
            putLe16(p + 4 + 2 * k, rect[k]);
        }
        putLe32(p + 12, pane.flags);
        const uint16_t rest[10] = {pane.orig_w, pane.orig_h, pane.scale_w, pane.scale_h,
                                   pane.crop_l, pane.crop_t, pane.lgl_w,   pane.lgl_h,
                                   pane.lgl_x,  pane.lgl_y};
        for (int k = 0; k < 10; ++k) {
            putLe16(p + 16 + 2 * k, rest[k]);
        }
    }
    uint32_t h = zv_media_util_block_hash(image, 16 + 36 * li->num_panes);
    return h ? h : 1;
}

void layout_info_set_hash(layout_info* layout, bool force)
{
    if (!layout) {
        return;
    }
    zv_media_marker_check(&layout->marker, "layout_info_set_hash");
    if (force || layout->hash == 0) {
        layout->hash = layout_info_compute_hash(layout);
    }
}

layout_info* layout_info_passthrough_convert(layout_info* layout, int width, int height, bool main)
{
    zv_media_marker_check(&layout->marker, "layout_info_passthrough_convert");
    layout_info* li = layout_info_copy(layout);
    zv_media_assertf(li != nullptr, "li");
    if (layout->num_panes == 0) {
        zv_printf("layout_info_passthrough_convert: no panes\n");
        return li;
    }
    li->flags = static_cast<uint8_t>((main ? 0x40 : 0x23) | (layout->flags & 0x10));
    // The new flags announce neither logical size nor dock values, so they go with them:
    // the record stays writable.
    li->lgl_w = li->lgl_h = 0;
    li->dock_min_y = li->dock_max_y = 0;
    const layout_pane& first = layout->panes[0];
    layout_pane& pane = li->panes[0];
    std::memset(&pane, 0, sizeof pane);
    pane.width = static_cast<uint16_t>(width);
    pane.height = static_cast<uint16_t>(height);
    pane.flags = LAYOUT_PANE_FLAG_IMPORTANT;
    if (first.flags & LAYOUT_PANE_FLAG_CONTENT) {
        pane.flags = 0x91;
        pane.orig_w = pane.scale_w = static_cast<uint16_t>(width);
        pane.orig_h = pane.scale_h = static_cast<uint16_t>(height);
    }
    if (first.flags & LAYOUT_PANE_FLAG_UID) {
        pane.flags |= LAYOUT_PANE_FLAG_UID;
        pane.uid = first.uid;
    }
    pane.flags |= first.flags & 0x38;
    li->num_panes = 1;
    layout_info_set_hash(li, true);
    return li;
}

uint32_t classify_layout(layout_info* layout, uint32_t* main_pane_uid, bool* main_pane_uid_valid)
{
    if (!layout) {
        return 0;
    }
    zv_media_assertf(main_pane_uid != nullptr, "main_pane_uid");
    zv_media_assertf(main_pane_uid_valid != nullptr, "main_pane_uid_valid");
    uint16_t ys[16];
    uint16_t weights[16] = {};
    int rows = 0;
    int mains = 0;
    for (int i = 0; i < layout->num_panes; ++i) {
        const layout_pane& pane = layout->panes[i];
        if ((pane.flags & 3) == 3) {
            *main_pane_uid = pane.uid;
            ++mains;
        }
        int k = 0;
        while (k < rows && ys[k] < pane.y) {
            ++k;
        }
        if (k == rows || ys[k] != pane.y) {
            if (rows == 16) {
                continue;
            }
            std::memmove(ys + k + 1, ys + k, (rows - k) * sizeof ys[0]);
            std::memmove(weights + k + 1, weights + k, (rows - k) * sizeof weights[0]);
            ys[k] = pane.y;
            weights[k] = 0;
            ++rows;
        }
        uint16_t w = (pane.flags & LAYOUT_PANE_FLAG_IMPORTANT) ? 33 : 1;
        if (pane.flags & LAYOUT_PANE_FLAG_CONTENT) {
            w = static_cast<uint16_t>(w + 1024);
        }
        weights[k] = static_cast<uint16_t>(weights[k] + w);
    }
    uint32_t words[38 / 4 + 1] = {};
    auto* c = reinterpret_cast<uint8_t*>(words);
    putLe16(c, layout->width);
    putLe16(c + 2, layout->height);
    putLe16(c + 4, static_cast<uint16_t>(rows));
    for (int k = 0; k < 16; ++k) {
        putLe16(c + 6 + 2 * k, weights[k]);
    }
    *main_pane_uid_valid = mains == 1;
    uint32_t h = zv_media_util_block_hash(c, 38);
    return h ? h : 1;
}

int layout_info_dump(char* buffer, int size, layout_info* li)
{
    unsigned n = 0;
    unsigned s = size > 0 ? static_cast<unsigned>(size) : 0;
    if (!li) {
        return static_cast<int>(zv_text_append(buffer, s, "Layout info NULL\n"));
    }
    n += zv_text_append(buffer + n, s - n, "Layout info %p\n", static_cast<void*>(li));
    n += zv_text_append(buffer + n, s - n, "hash 0x%08x flags 0x%x num_panes %d\n", li->hash,
                        li->flags, li->num_panes);
    n += zv_text_append(buffer + n, s - n, "incompatible_version %d preferred_tx_version %d\n",
                        li->incompatible_version, li->preferred_tx_version);
    n += zv_text_append(buffer + n, s - n, "size_hint %dx%d logical %dx%d dock %d,%d\n", li->width,
                        li->height, li->lgl_w, li->lgl_h, li->dock_min_y, li->dock_max_y);
    for (int i = 0; i < li->num_panes; ++i) {
        const layout_pane& p = li->panes[i];
        n += zv_text_append(buffer + n, s - n, "  pane %d: flags 0x%04x", i, p.flags);
        if (p.flags & LAYOUT_PANE_FLAG_UID) {
            n += zv_text_append(buffer + n, s - n, " uid 0x%08x\n", p.uid);
        } else {
            n += zv_text_append(buffer + n, s - n, "\n");
        }
        n += zv_text_append(buffer + n, s - n, "    physical %dx%d at %d,%d\n", p.width, p.height,
                            p.x, p.y);
        if (p.flags & LAYOUT_PANE_FLAG_LOGICAL) {
            n += zv_text_append(buffer + n, s - n, "    logical %dx%d at %d,%d\n", p.lgl_w, p.lgl_h,
                                p.lgl_x, p.lgl_y);
        }
        if (p.flags & LAYOUT_PANE_FLAG_SOURCE_INFO) {
            n += zv_text_append(buffer + n, s - n, "    source %dx%d->%dx%d crop %d,%d\n", p.orig_w,
                                p.orig_h, p.scale_w, p.scale_h, p.crop_l, p.crop_t);
        }
    }
    n += zv_text_append(buffer + n, s - n, "Layout info %p end\n", static_cast<void*>(li));
    return static_cast<int>(n);
}

void layout_info_dump_print(layout_info* layout)
{
    char text[8192];
    int n = layout_info_dump(text, sizeof text - 1, layout);
    text[n] = 0;
    zv_printf("%s", text);
}

void layout_info_print(layout_info* li)
{
    if (!li) {
        zv_printf("(null layout)");
        return;
    }
    zv_printf("layout %d panes\n", li->num_panes);
    zv_printf("layout flags %x size hint %d x %d\n", li->flags, li->width, li->height);
    for (int i = 0; i < li->num_panes; ++i) {
        const layout_pane& p = li->panes[i];
        zv_printf("layout pane %d : %d %d %d %d flg %x\n", i, p.x, p.y, p.width, p.height, p.flags);
    }
}
