// The pane layout of a composed picture: which panes it holds, where each sits in the picture
// and where it came from. The record and its reference counting belong to the video pipeline;
// this header declares what the video surfaces use of it (a surface holds one reference in its
// layout field, and pane extraction reads the pane rectangles).
#pragma once

#include <cstdint>

class MemoryAllocator;

static const int LAYOUT_INFO_MAX_PANES = 128;
// Pane flags bit 7: the pane carries its source size (orig_w, orig_h).
static const uint32_t LAYOUT_PANE_FLAG_SOURCE_INFO = 0x80;

struct layout_pane
{
    uint32_t uid;
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
    uint32_t flags;
    uint16_t orig_w;
    uint16_t orig_h;
    uint16_t scale_w;
    uint16_t scale_h;
    uint16_t crop_l;
    uint16_t crop_t;
    uint16_t lgl_w;
    uint16_t lgl_h;
    uint16_t lgl_x;
    uint16_t lgl_y;
};

struct layout_info
{
    int32_t reference_count;
    uint32_t hash;
    uint32_t marker;
    uint8_t incompatible_version;
    uint8_t preferred_tx_version;
    uint8_t max_panes;
    uint8_t reserved0;
    uint8_t flags;
    uint8_t num_panes;
    uint16_t width;
    uint16_t height;
    uint16_t lgl_w;
    uint16_t lgl_h;
    uint16_t dock_min_y;
    uint16_t dock_max_y;
    uint16_t reserved1;
    // Room for max_panes + 1 entries follows the record.
    layout_pane panes[1];
};

// Creates the record allocator once; null means the media engine's default allocator.
void layout_init(MemoryAllocator* allocator);
// Housekeeping of the record allocator.
void layout_info_periodic_stuff();
// Null in, null out.
layout_info* layout_info_reference(layout_info* layout);
void layout_info_destroy(layout_info* layout);
// A layout from its serialised bytes (one reference), null when they do not hold one.
layout_info* layout_info_deserialize(const uint8_t* bytes, int length, bool verbose);
