// The two-level lookups of the CAVLC code tables, built from the codes: every 8-bit prefix of a
// code of at most 8 bits points at it; longer codes share a second level per prefix, sized by
// the longest code behind it.
#include "media/video/h264/h264_cavlc_lookup.h"

#include <cstring>

h264_cavlc_lookups_t h264_cavlc_lookups;

bool h264_vlc_lookup_build(h264_vlc_lookup* lookup, const h264_vlc_code* table, int count)
{
    std::memset(lookup, 0, sizeof(*lookup));
    h264_vlc_entry* e = lookup->entries;
    int longest = 1;
    for (int i = 0; i < count; ++i) {
        longest = table[i].length > longest ? table[i].length : longest;
    }
    // Second levels exist only behind a first level of 8 bits.
    int first = longest < 8 ? longest : 8;
    lookup->first_bits = first;
    // Second-level bits per prefix.
    uint8_t extra[256] = {};
    for (int i = 0; i < count; ++i) {
        int len = table[i].length;
        if (len > 8) {
            unsigned prefix = table[i].code >> (len - 8);
            extra[prefix] = static_cast<uint8_t>(len - 8 > extra[prefix] ? len - 8 : extra[prefix]);
        }
    }
    int used = 1 << first;
    for (int p = 0; p < 256; ++p) {
        if (extra[p]) {
            if (used + (1 << extra[p]) > H264_VLC_LOOKUP_ENTRIES) {
                return false;
            }
            e[p].value = extra[p];
            e[p].next = static_cast<uint16_t>(used);
            used += 1 << extra[p];
        }
    }
    // Last to first, so that the first of overlapping codes wins as in a scan.
    for (int i = count - 1; i >= 0; --i) {
        int len = table[i].length;
        unsigned code = table[i].code;
        if (len == 0) {
            continue;
        }
        h264_vlc_entry* level = e;
        int bits = first;
        if (len > 8) {
            unsigned prefix = code >> (len - 8);
            level = e + e[prefix].next;
            bits = e[prefix].value;
            len -= 8;
            code &= (1u << len) - 1;
        }
        unsigned start = code << (bits - len);
        for (unsigned k = 0; k < (1u << (bits - len)); ++k) {
            level[start + k].length = table[i].length;
            level[start + k].value = static_cast<uint8_t>(i);
            level[start + k].next = 0;
        }
    }
    return true;
}

namespace {

// The level coded at the start of the 8 bits v for suffix_length, its code offset by `offset`.
void h264_level_build_entry(h264_level_entry* e, int suffix_length, int offset, unsigned v)
{
    *e = h264_level_entry{};
    int prefix = v ? __builtin_clz(v) - 24 : 8;
    int length = prefix + 1 + suffix_length;
    if (length > 8) {
        return;
    }
    int suffix = static_cast<int>(v >> (8 - length)) & ((1 << suffix_length) - 1);
    int next = suffix_length;
    e->level = static_cast<int16_t>(
        h264_cavlc_level_of_code((prefix << suffix_length) + suffix + offset, &next));
    e->length = static_cast<uint8_t>(length);
    e->next_suffix_length = static_cast<uint8_t>(next);
}

} // namespace

bool h264_cavlc_build_lookups()
{
    bool ok = true;
    for (int t = 0; t < 4; ++t) {
        ok &= h264_vlc_lookup_build(&h264_cavlc_lookups.coeff_token[t], h264_coeff_token_tables[t],
                                    68);
    }
    ok &=
        h264_vlc_lookup_build(&h264_cavlc_lookups.coeff_token[4], h264_coeff_token_fixed.codes, 68);
    for (int t = 0; t < 15; ++t) {
        ok &= h264_vlc_lookup_build(&h264_cavlc_lookups.total_zeros[t], h264_total_zeros_tables[t],
                                    16);
    }
    for (int t = 0; t < 3; ++t) {
        ok &= h264_vlc_lookup_build(&h264_cavlc_lookups.total_zeros_dc[t],
                                    h264_total_zeros_dc_tables[t], 4);
    }
    for (int t = 0; t < 7; ++t) {
        ok &=
            h264_vlc_lookup_build(&h264_cavlc_lookups.run_before[t], h264_run_before_tables[t], 15);
    }
    for (int t = 0; t < 7; ++t) {
        for (unsigned v = 0; v < 8; ++v) {
            int length = 0;
            int run = h264_vlc_lookup_scan(h264_run_before_tables[t], 15, v << 13, &length);
            h264_cavlc_lookups.run_before_short[t][v] =
                run >= 0 && length <= 3 ? static_cast<uint8_t>(length << 4 | run) : 0;
        }
    }
    for (int t = 0; t < 8; ++t) {
        for (unsigned v = 0; v < 8; ++v) {
            unsigned e = t == 0 ? 0 : h264_cavlc_lookups.run_before_short[t - 1][v];
            h264_cavlc_lookups.runs[t][v] =
                static_cast<uint8_t>(t > 0 && e == 0 ? H264_CAVLC_RUN_LONG : e);
        }
    }
    for (int suffix_length = 0; suffix_length < 7; ++suffix_length) {
        for (unsigned v = 0; v < 256; ++v) {
            h264_level_build_entry(&h264_cavlc_lookups.levels[suffix_length][v], suffix_length, 0,
                                   v);
            if (suffix_length < 2) {
                h264_level_build_entry(&h264_cavlc_lookups.first_levels[suffix_length][v],
                                       suffix_length, 2, v);
            }
        }
    }
    return ok;
}

int h264_vlc_lookup_scan(const h264_vlc_code* table, int count, unsigned bits, int* length)
{
    for (int i = 0; i < count; ++i) {
        int len = table[i].length;
        if (len && (bits >> (16 - len)) == table[i].code) {
            *length = len;
            return i;
        }
    }
    *length = 0;
    return -1;
}
