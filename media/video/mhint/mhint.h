// Macroblock hint maps: a picture described macroblock by macroblock (a flags byte, a mode byte,
// the quantiser, the intra modes and a motion vector per 16x16 block) plus picture-level facts.
// A map travels with a videosurface (its mh field); producers fill the entries before attaching
// the map, consumers only read them afterwards.
//
// 1. mh = mhint_create(width, height, clear): one reference; never null (running out of blocks
//    stops the process).
// 2. mhint_reference for every further holder (any thread: the count is atomic).
// 3. mhint_destroy or mhint_safe_destroy per holder; the last one frees the map.
#pragma once

#include <cstdint>

// Block modes shared by the producers, the encoder and the debug overlay.
enum mhint_mode_t {
    MHINT_MODE_NONE = 0,
    MHINT_MODE_SKIP_ZERO_MV = 1,
    MHINT_MODE_SKIP_MV = 2,
    MHINT_MODE_INTER_16X16 = 3,
    MHINT_MODE_INTRA_4X4 = 4,
    MHINT_MODE_INTRA_16X16 = 5,
    MHINT_MODE_INTER_8X16 = 6,
    MHINT_MODE_INTER_16X8 = 7,
    MHINT_MODE_INTER_8X8 = 8
};

// One macroblock, 8 bytes.
struct mhint_mb
{
    uint8_t flags;
    uint8_t mode;
    uint8_t qp;
    // 16 x Intra 16x16 prediction mode + intra chroma prediction mode.
    uint8_t intra_modes;
    // Horizontal then vertical, quarter pixels.
    int16_t mv[2];
};

struct mhint
{
    // num_mbs entries row by row (index x + y x mb_stride), then the marker word.
    mhint_mb* mbs;
    int16_t mb_stride;
    int16_t width;
    int16_t height;
    int16_t mb_width;
    int16_t mb_height;
    int32_t num_mbs;
    uint64_t reference_sample_time;
    uint64_t surface_sample_time;
    uint8_t intra_frame;
    uint8_t is_reference;
    int32_t reference_count;
    uint32_t* marker;
};

// Spare bytes after the entries, for readers that run a little past the last row.
static const int MHINT_SPARE_BYTES = 1024;

mhint* mhint_create(int width, int height, bool clear);
// Null gives null.
mhint* mhint_reference(mhint* mh);
void mhint_destroy(mhint* mh);
// Null, or a pointer to null, does nothing; clears the pointer.
void mhint_safe_destroy(mhint** mh);
// Zeroes the entries; null does nothing.
void mhint_clear(mhint* mh);
void mhint_set_reference_sample_time(mhint* mh, uint64_t t);
// 0 for null.
uint64_t mhint_get_reference_sample_time(mhint* mh);
// Asserts a live map; null does nothing.
void mhint_check(mhint* mh);
// Debug comparison printed on standard output; maps of different sizes stop the process.
void mhint_compare(mhint* a, mhint* b);

// The entry of macroblock n (0 <= n < num_mbs, checked).
mhint_mb* mh_mb_ptr(mhint* mh, int n);
inline mhint_mb* mh_mb_ptr_xy(mhint* mh, int x, int y)
{
    return mh_mb_ptr(mh, x + y * mh->mb_stride);
}
