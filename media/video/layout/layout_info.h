// The pane layout of a composed picture: which panes it holds, where each sits in the picture
// and where it came from; its reference counting, its 32-bit hash and its bit-packed wire form
// (versions 3, 4 and 5), and the small pane usage message by which a receiver tells the sender
// how large it shows each pane.
//
// 1. layout_info_create(max panes): one reference; fill it, then layout_info_set_hash(l, true)
//    before sharing it. A shared record is never changed again.
// 2. layout_info_reference / layout_info_destroy from any thread.
// 3. layout_info_serialize writes the wire form, layout_info_deserialize reads it back.
#pragma once

#include <cstdint>

class MemoryAllocator;

static const int LAYOUT_INFO_MAX_PANES = 128;
// Pane flags bit 7: the pane carries its source size (orig_w, orig_h).
static const uint32_t LAYOUT_PANE_FLAG_SOURCE_INFO = 0x80;
static const uint32_t LAYOUT_PANE_FLAG_IMPORTANT = 0x1;
static const uint32_t LAYOUT_PANE_FLAG_UID = 0x2;
static const uint32_t LAYOUT_PANE_FLAG_CONTENT = 0x10;
static const uint32_t LAYOUT_PANE_FLAG_LOGICAL = 0x100;
// The pane flags a record may carry.
static const uint32_t LAYOUT_ALL_PANE_FLAGS = 0xfdff;
// Layout flags: the logical size is valid; the dock values are valid.
static const uint8_t LAYOUT_FLAG_HAS_LOGICAL_INFO = 0x4;
static const uint8_t LAYOUT_FLAG_HAS_DOCK = 0x8;
static const int LAYOUT_SUPPLEMENT_MAX = 256;
static const int LAYOUT_PANE_USAGE_MAX_ENTRIES = 32;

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

// One pane as the receiver shows it (count 255: not given).
struct layout_pane_usage_entry
{
    uint32_t uid;
    uint16_t width;
    uint16_t height;
    uint8_t count;
};

// The receiver's pane usage (media-control type 34). Flags bit 0: valid; bit 1: whole-picture
// consumers too; bit 2: per-pane entries present.
struct layout_pane_usage
{
    uint8_t flags;
    uint8_t num_entries;
    layout_pane_usage_entry entries[LAYOUT_PANE_USAGE_MAX_ENTRIES];
};

// Creates the record allocator once; null means the media engine's default allocator.
void layout_init(MemoryAllocator* allocator);
// Housekeeping of the record allocator; the records outstanding.
int layout_info_periodic_stuff();
// Null when max_panes is above 128 or no block is left; one reference, version 4, hash 0.
layout_info* layout_info_create(int max_panes);
// A new record (one reference) with the same header and panes; null in, null out.
layout_info* layout_info_copy(layout_info* layout);
// Null in, null out.
layout_info* layout_info_reference(layout_info* layout);
void layout_info_destroy(layout_info* layout);
// Computes the hash when forced or not yet computed.
void layout_info_set_hash(layout_info* layout, bool force);
// Writes the wire form in the record's preferred version; the bytes written, 0 when it does not
// fit or the record cannot be written (logged). Sorted: panes in reading order, the last ones
// dropped until it fits. The supplement (1 to 256 bytes, or null) enters only the check value.
int layout_info_serialize(layout_info* layout, uint8_t* buffer, int size, const uint8_t* supplement,
                          int supplement_length, bool sort, const char* name);
// A layout from its serialised bytes (one reference), null when they do not hold one. Data of
// an unknown version gives an empty record marked incompatible.
layout_info* layout_info_deserialize(const uint8_t* bytes, int length, bool skip_check);
// True when the bytes read back to a layout with the record's hash (prints both otherwise).
bool layout_info_serialize_verify(layout_info* layout, const uint8_t* bytes, int length);
// A copy of the layout for a passthrough picture of this size: one pane covering it (flags
// 0x40 main, 0x23 otherwise, plus 0x10 when the record had it). One reference.
layout_info* layout_info_passthrough_convert(layout_info* layout, int width, int height, bool main);
// A class that is equal for layouts of the same size and row structure; 0 for null.
uint32_t classify_layout(layout_info* layout, uint32_t* main_pane_uid, bool* main_pane_uid_valid);
int layout_info_dump(char* buffer, int size, layout_info* layout);
void layout_info_dump_print(layout_info* layout);
void layout_info_print(layout_info* layout);

void layout_pane_usage_init(layout_pane_usage* usage);
// The message length (a multiple of 4), 0 when the buffer is too small.
int layout_pane_usage_serialize(const layout_pane_usage* usage, uint8_t* buffer, int size);
// Reads a pane usage message payload into usage (null: nothing); at most 32 entries.
void layout_pane_usage_deserialize(const uint8_t* bytes, int length, layout_pane_usage* usage);
// The entry with this uid, or a shared all-zero entry.
const layout_pane_usage_entry* lpu_lookup(const layout_pane_usage* usage, uint32_t uid);
void lpu_dump(const layout_pane_usage* usage);
