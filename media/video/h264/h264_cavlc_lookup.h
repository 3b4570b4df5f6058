// Table-driven matching of the CAVLC code tables (h264_cavlc_tables.h) for the decoder: each
// table becomes a two-level lookup on the next 16 bits of the stream (8 bits or fewer, then as
// many more as the longest code behind that prefix needs), so a code is found with at most two
// loads instead of a scan over the table. h264_vlc_lookup_scan is the plain scan it replaces; both
// give the same code for every 16-bit window.
//
// The lookups are built once per process with the codec's kernel table (h264_setup_dispatch)
// and only read afterwards.
#pragma once

#include "media/video/h264/h264_cavlc_tables.h"

#include <cstdint>

struct h264_vlc_entry
{
    uint8_t length; // bits of the code; 0: no code (or a second level, below)
    uint8_t value;  // the code's index in its table, or the second level's bits
    uint16_t next;  // first entry of the second level, 0 when none
};

static const int H264_VLC_LOOKUP_ENTRIES = 544;

struct h264_vlc_lookup
{
    // Bits of the first level: 8, or the longest code when shorter, so that a table of short
    // codes occupies only the few entries (and cache lines) its codes need.
    int32_t first_bits;
    h264_vlc_entry entries[H264_VLC_LOOKUP_ENTRIES];
};

// A level code of at most 8 bits (prefix, its one bit and the suffix) for one suffix_length:
// the level, the code's length (0: longer, or the 8 bits hold no code) and the suffix_length
// of the next level. Not for the first level after fewer than three trailing ones, whose code
// is offset.
struct h264_level_entry
{
    int16_t level;
    uint8_t length;
    uint8_t next_suffix_length;
};

struct h264_cavlc_lookups_t
{
    // The four variable-length tables, then the fixed-length code of 8 <= nC.
    h264_vlc_lookup coeff_token[5];
    h264_vlc_lookup total_zeros[15];
    h264_vlc_lookup total_zeros_dc[3];
    h264_vlc_lookup run_before[7];
    // run_before by min(zerosLeft, 7) - 1 and the next 3 bits: the run in the low 4 bits, the
    // length above; 0 where the code is longer (only the unary codes of runs from 7).
    uint8_t run_before_short[7][8];
    // run_before by min(zerosLeft, 7) and the next 3 bits, as run_before_short but with the
    // row of no zeros left first (a run of 0 that reads nothing), and H264_CAVLC_RUN_LONG
    // where the code is longer.
    uint8_t runs[8][8];
    // Levels by suffix_length and the next 8 bits.
    h264_level_entry levels[7][256];
    // The first level after fewer than three trailing ones (its code offset by 2), by its
    // suffix_length (0 or 1) and the next 8 bits.
    h264_level_entry first_levels[2][256];
};

static const unsigned H264_CAVLC_RUN_LONG = 0x80;

extern h264_cavlc_lookups_t h264_cavlc_lookups;

// Builds every lookup of h264_cavlc_lookups; false when a table does not fit its lookup.
bool h264_cavlc_build_lookups();
bool h264_vlc_lookup_build(h264_vlc_lookup* lookup, const h264_vlc_code* table, int count);

// The index of the code at the start of bits (the next 16 bits of the stream, first bit
// highest) with its length in *length, or -1.
inline int h264_vlc_lookup_match(const h264_vlc_lookup* lookup, unsigned bits, int* length)
{
    h264_vlc_entry e = lookup->entries[bits >> (16 - lookup->first_bits)];
    if (e.next) {
        e = lookup->entries[e.next + ((bits & 0xFF) >> (8 - e.value))];
    }
    *length = e.length;
    return e.length ? e.value : -1;
}

// run_before of min(zeros_left, 7) - 1 = t at the start of bits (as above) with its length, or
// -1: the short codes from their table, the longer ones (runs 7 to 14, t = 6 only) from the
// count of leading zeros.
inline int h264_run_before_match(int t, unsigned bits, int* length)
{
    unsigned e = h264_cavlc_lookups.run_before_short[t][bits >> 13];
    if (e) {
        *length = static_cast<int>(e >> 4);
        return static_cast<int>(e & 15);
    }
    int zeros = __builtin_clz((bits << 16) | 0x8000u);
    if (t < 6 || zeros > 10) {
        *length = 0;
        return -1;
    }
    *length = zeros + 1;
    return zeros + 4;
}

// The level of level_code and the suffix_length that follows it, from suffix_length.
inline int h264_cavlc_level_of_code(int level_code, int* suffix_length)
{
    int magnitude = (level_code + 2) >> 1;
    int length = *suffix_length == 0 ? 1 : *suffix_length;
    if (magnitude > (3 << (length - 1)) && length < 6) {
        ++length;
    }
    *suffix_length = length;
    return (level_code & 1) ? -magnitude : magnitude;
}

// The first code of the table that starts bits, by scanning it; -1 when none.
int h264_vlc_lookup_scan(const h264_vlc_code* table, int count, unsigned bits, int* length);
