// CAVLC slice data of the H.264 decoder (clauses 7.3.4, 7.3.5 and 9.2): macroblock layer,
// motion vectors, residual blocks, then reconstruction and deblocking of each macroblock as
// soon as it is parsed.
#include "media/video/h264/h264_decoder.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/video/h264/h264_cavlc_bits.h"
#include "media/video/h264/h264_cavlc_lookup.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/h264_residual.h"
#include "media/video/h264/h264_tables.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>

namespace {

// Partition shapes in 4x4 blocks by kind (P_8x8 uses entry 4).
const uint8_t h264_part_width[8] = {1, 4, 4, 2, 2, 2, 1, 1};
const uint8_t h264_part_height[8] = {1, 4, 2, 4, 2, 1, 2, 1};

const unsigned H264_CAVLC_UE_MAX = 0x40000000;

// Index of the matching code of a table, or -1 (nothing consumed). The caller has refilled.
__attribute__((always_inline)) inline int h264_cavlc_match(h264_cavlc_bits* rd,
                                                           const h264_vlc_lookup* lookup)
{
    int length;
    int index = h264_vlc_lookup_match(lookup, h264_cavlc_bits_peek(rd, 16), &length);
    if (index >= 0) {
        h264_cavlc_bits_skip(rd, length);
    }
    return index;
}

struct h264_cavlc_ctx
{
    h264_decoder_slice* slice;
    h264_decoder_frame* frame;
    h264_decoder_mb* mb;
    h264_cavlc_bits bits; // the slice data, in place of slice->rd until the slice ends
    int addr;
    bool stop; // the slice is out of step
    // Dequantisation factors by raster position for the QP they were made for (-1: none yet).
    int scales_qp;
    int32_t luma_scales[16];
    int32_t chroma_scales[16];
    int32_t chroma_dc_scales[4]; // the first chroma factor for each DC position
};

// Every level as it is: the Intra 16x16 DC levels are scaled after their transform.
const int32_t h264_cavlc_unit_scales[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// Scan positions of the chroma DC block.
const uint8_t h264_cavlc_dc_scan[4] = {0, 1, 2, 3};

void h264_cavlc_update_scales(h264_cavlc_ctx* c)
{
    const h264_decoder_slice* s = c->slice;
    if (c->scales_qp == s->qp) {
        return;
    }
    c->scales_qp = s->qp;
    for (int i = 0; i < 16; ++i) {
        c->luma_scales[i] = h264_dequant_scales[s->qp_mod6][i] * (1 << s->qp_div6);
        c->chroma_scales[i] = h264_dequant_scales[s->qpc_mod6][i] * (1 << s->qpc_div6);
    }
    for (int32_t& scale : c->chroma_dc_scales) {
        scale = c->chroma_scales[0];
    }
}

// A level whose prefix has 14 or more leading zeros (the escapes, rare): level_code before the
// adjustment for the first level after fewer than three trailing ones. The callers count the
// levels of prefix 16 and more themselves.
int h264_cavlc_long_level_code(h264_cavlc_bits* rd, int prefix, int suffix_length)
{
    int suffix_size = suffix_length;
    if (prefix == 14 && suffix_length == 0) {
        suffix_size = 4;
    } else if (prefix >= 15) {
        suffix_size = prefix - 3;
    }
    int level_code = (prefix < 15 ? prefix : 15) << suffix_length;
    if (prefix < 15) {
        unsigned code = h264_cavlc_bits_read(rd, prefix + 1 + suffix_size);
        level_code += static_cast<int>(code & ((1u << suffix_size) - 1));
    } else {
        h264_cavlc_bits_read(rd, prefix < 32 ? prefix + 1 : 32);
        if (suffix_size > 0) {
            level_code +=
                static_cast<int>(suffix_size > 24 ? 0 : h264_cavlc_bits_read(rd, suffix_size));
        }
    }
    if (prefix >= 15 && suffix_length == 0) {
        level_code += 15;
    }
    if (prefix >= 16) {
        level_code += (1 << (prefix - 3)) - 4096;
    }
    return level_code;
}

// level_code of a level longer than its lookup (before the offset of the first level after
// fewer than three trailing ones). The caller has refilled.
inline int h264_cavlc_level_code(h264_cavlc_bits* rd, int suffix_length, int32_t* long_levels)
{
    // Leading zeros up to the first one bit (consumed with them), 32 at most.
    unsigned window = h264_cavlc_bits_peek(rd, 32);
    int prefix = window ? __builtin_clz(window) : 32;
    if (prefix < 14) {
        // Prefix, its one bit and the suffix (at most 6 bits) in one read.
        unsigned code = h264_cavlc_bits_peek(rd, prefix + 1 + suffix_length);
        h264_cavlc_bits_skip(rd, prefix + 1 + suffix_length);
        return (prefix << suffix_length) + static_cast<int>(code & ((1u << suffix_length) - 1));
    }
    *long_levels += prefix >= 16;
    h264_cavlc_bits copy = *rd;
    int level_code = h264_cavlc_long_level_code(&copy, prefix, suffix_length);
    *rd = copy;
    return level_code;
}

// run_before of a code longer than three bits (a run of seven or more, after at least seven
// zeros), from the count of leading zeros; -1 on a bad code.
int h264_cavlc_long_run(h264_cavlc_bits* rd, int zeros_left)
{
    h264_cavlc_bits_refill(rd);
    int length;
    int run = h264_run_before_match(6, h264_cavlc_bits_peek(rd, 16), &length);
    if (run < 0 || run > zeros_left) {
        return -1;
    }
    h264_cavlc_bits_skip(rd, length);
    return run;
}

// One block into coeffs (zero on entry): the coefficient of scan position p (from 0) goes to
// coeffs[scan[p]], times scale[scan[p]], in 16 bits. Returns TotalCoeff, or -1 on a bad code
// (the coefficients read until then may have been written). Inlined into each caller's loop so
// that the caller's reader stays in registers from block to block: the rare paths work on a
// copy of it, whose address alone leaves.
__attribute__((always_inline)) inline int h264_cavlc_block(h264_cavlc_bits* rd,
                                                           int32_t* long_levels, int nc,
                                                           int max_coeff, const uint8_t* scan,
                                                           const int32_t* scale, int16_t* coeffs)
{
    // The coeff_token lookup of each nC from -1 (chroma DC) to 16, the largest average.
    static const uint8_t token_tables[18] = {3, 0, 0, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    // coeff_token (16 bits at most) and the trailing ones' signs in one refill.
    h264_cavlc_bits_refill(rd);
    int index =
        h264_cavlc_match(rd, &h264_cavlc_lookups.coeff_token[token_tables[nc < 16 ? nc + 1 : 17]]);
    if (index < 0) {
        return -1;
    }
    int total = index >> 2;
    int ones = index & 3;
    if (total > max_coeff || ones > total) {
        return -1;
    }
    if (total == 0) {
        return 0;
    }
    // Levels from the highest frequency down, as the stream codes them; the positions come
    // after all of them. The trailing ones' signs are the highest of the next three bits; the
    // places past the ones are written over by the levels that follow (or unused).
    int16_t levels[16];
    unsigned signs = h264_cavlc_bits_peek(rd, 3);
    h264_cavlc_bits_skip(rd, ones);
    levels[0] = static_cast<int16_t>(1 - static_cast<int>((signs >> 1) & 2));
    levels[1] = static_cast<int16_t>(1 - static_cast<int>(signs & 2));
    levels[2] = static_cast<int16_t>(1 - static_cast<int>((signs << 1) & 2));
    // The first level after fewer than three trailing ones cannot be +-1: its code is offset
    // by 2, which its own lookup holds, so every level takes the same loop.
    int suffix_length = total > 10 && ones < 3 ? 1 : 0;
    int offset = ones < 3 ? 2 : 0;
    const h264_level_entry* lookup = ones < 3 ? h264_cavlc_lookups.first_levels[suffix_length]
                                              : h264_cavlc_lookups.levels[suffix_length];
    for (int i = ones; i < total; ++i) {
        h264_cavlc_bits_refill(rd);
        h264_level_entry e = lookup[h264_cavlc_bits_peek(rd, 8)];
        if (e.length) {
            h264_cavlc_bits_skip(rd, e.length);
            levels[i] = e.level;
            suffix_length = e.next_suffix_length;
        } else {
            levels[i] = static_cast<int16_t>(h264_cavlc_level_of_code(
                h264_cavlc_level_code(rd, suffix_length, long_levels) + offset, &suffix_length));
        }
        offset = 0;
        lookup = h264_cavlc_lookups.levels[suffix_length];
    }
    // total_zeros (9 bits at most) and the runs' short codes (3 bits at most, 15 of them at
    // most) fit in one refill; a long run refills itself.
    h264_cavlc_bits_refill(rd);
    int zeros = 0;
    if (total < max_coeff) {
        int index = max_coeff == 4
                        ? h264_cavlc_match(rd, &h264_cavlc_lookups.total_zeros_dc[total - 1])
                        : h264_cavlc_match(rd, &h264_cavlc_lookups.total_zeros[total - 1]);
        if (index < 0 || total + index > max_coeff) {
            return -1;
        }
        zeros = index;
    }
    // Each level straight to its place, walking down from the highest position, with the run
    // before each but the last. Once no zeros are left the runs' lookup gives 0 and reads
    // nothing, so that the loop ends only on the count.
    int position = total + zeros - 1;
    int zeros_left = zeros;
    for (int i = 0; i < total - 1; ++i) {
        unsigned raster = scan[position];
        coeffs[raster] = static_cast<int16_t>(levels[i] * scale[raster]);
        unsigned e =
            h264_cavlc_lookups.runs[zeros_left < 7 ? zeros_left : 7][h264_cavlc_bits_peek(rd, 3)];
        int run;
        if (!(e & H264_CAVLC_RUN_LONG)) {
            h264_cavlc_bits_skip(rd, static_cast<int>(e >> 4));
            run = static_cast<int>(e & 15);
        } else {
            h264_cavlc_bits copy = *rd;
            run = h264_cavlc_long_run(&copy, zeros_left);
            *rd = copy;
            if (run < 0) {
                return -1;
            }
        }
        zeros_left -= run;
        position -= 1 + run;
    }
    unsigned raster = scan[position];
    coeffs[raster] = static_cast<int16_t>(levels[total - 1] * scale[raster]);
    return total;
}

// TotalCoeff counts of a macroblock and of its left and upper neighbours (null when
// unavailable): 16 luma in raster order, then 4 Cb and 4 Cr.
struct h264_cavlc_counts
{
    const uint8_t* cur;
    const uint8_t* left;
    const uint8_t* top;
};

h264_cavlc_counts h264_cavlc_counts_of(const h264_cavlc_ctx* c)
{
    const h264_decoder_mb* mb = c->mb;
    h264_cavlc_counts n;
    n.cur = h264_frame_nz(c->frame, mb->mb_x, mb->mb_y);
    n.left =
        (mb->flags & H264_MBF_LEFT) ? h264_frame_nz(c->frame, mb->mb_x - 1, mb->mb_y) : nullptr;
    n.top = (mb->flags & H264_MBF_TOP) ? h264_frame_nz(c->frame, mb->mb_x, mb->mb_y - 1) : nullptr;
    return n;
}

// nC of the block at (x, y) of a plane starting at `base` in the counts, `size` blocks wide
// (luma 0 and 4, Cb 16 and 2, Cr 20 and 2): the rounded mean of the left and upper blocks'
// counts, the one available alone, or 0.
inline int h264_cavlc_nc(const h264_cavlc_counts& n, int base, int size, int x, int y)
{
    int a =
        x > 0 ? n.cur[base + size * y + x - 1] : (n.left ? n.left[base + size * y + size - 1] : -1);
    int b = y > 0 ? n.cur[base + size * (y - 1) + x]
                  : (n.top ? n.top[base + size * (size - 1) + x] : -1);
    if (a >= 0 && b >= 0) {
        return (a + b + 1) >> 1;
    }
    return a >= 0 ? a : (b >= 0 ? b : 0);
}

// TotalCoeff counts of a plane `SIZE` blocks wide with its neighbours around it: block (x, y)
// at (SIZE + 1) * (y + 1) + x + 1, row 0 the upper neighbour's last row, column 0 the left
// neighbour's last column, 64 where a neighbour is unavailable. nC is then the same sum for
// every block, with no test of where its neighbours lie (which mispredicted by the block's
// place): below 64 both count, the rounded mean; from 64 one is missing and the sum's low five
// bits are the other (counts are at most 16); 128, both missing, gives 0. `base` is the
// plane's first count in the macroblocks' arrays. The plane's own counts start at 0, as the
// macroblock's counts are cleared when it starts.
template <int SIZE> struct h264_cavlc_count_grid
{
    static const int STRIDE = SIZE + 1;
    uint8_t at[STRIDE * STRIDE];

    h264_cavlc_count_grid(const h264_cavlc_counts& n, int base)
    {
        std::memset(at, 0, sizeof(at));
        if (n.top) {
            std::memcpy(at + 1, n.top + base + SIZE * (SIZE - 1), SIZE);
        } else {
            std::memset(at + 1, 64, SIZE);
        }
        for (int i = 0; i < SIZE; ++i) {
            at[STRIDE * (i + 1)] = n.left ? n.left[base + SIZE * i + SIZE - 1] : 64;
        }
    }

    static int place(int x, int y) { return STRIDE * (y + 1) + x + 1; }

    int nc(int place) const
    {
        int sum = at[place - 1] + at[place - STRIDE];
        return (sum < 64 ? (sum + 1) >> 1 : sum) & 31;
    }
};

void h264_cavlc_error(h264_cavlc_ctx* c, video_decoder_error_t code)
{
    video_decoder_set_error(&c->slice->error, code);
    if (code == 5) {
        c->stop = true;
    }
}

// Reads one macroblock's luma blocks into `blocks`: Intra 16x16 AC (intra16 set; all 16 blocks,
// from scan position 1) or 4x4 blocks of the coded quadrants (compacted, 64 values a quadrant),
// zeroing what they cover first. Returns the mask of blocks with coefficients (bit 4y + x).
uint16_t h264_cavlc_read_luma(h264_cavlc_ctx* c, bool intra16, int16_t* blocks)
{
    int quadrants = intra16 ? 4 : __builtin_popcount(c->mb->cbp & 15);
    if (c->slice->error) {
        h264_zero_blocks(blocks, 4 * quadrants);
        return 0;
    }
    uint8_t* nz = h264_frame_nz(c->frame, c->mb->mb_x, c->mb->mb_y);
    h264_cavlc_count_grid<4> counts(h264_cavlc_counts_of(c), 0);
    int max_coeff = intra16 ? 15 : 16;
    const uint8_t* scan = intra16 ? h264_zigzag_4x4 + 1 : h264_zigzag_4x4;
    h264_cavlc_bits rd = c->bits;
    int32_t long_levels = 0;
    uint16_t mask = 0;
    int next = 0;
    for (int q = 0; q < 4; ++q) {
        if (!((c->mb->cbp >> q) & 1)) {
            // An uncoded quadrant of Intra 16x16 still takes its place (without AC).
            if (intra16) {
                h264_zero_blocks(blocks + 64 * next++, 4);
            }
            continue;
        }
        // Each quadrant zeroed as it is reached (a fixed count of stores, where zeroing the
        // coded quadrants ahead took a loop over their count).
        int16_t* quadrant = blocks + 64 * next++;
        h264_zero_blocks(quadrant, 4);
        for (int s = 0; s < 4; ++s) {
            int x = 2 * (q & 1) + (s & 1);
            int y = 2 * (q >> 1) + (s >> 1);
            int place = h264_cavlc_count_grid<4>::place(x, y);
            int total = h264_cavlc_block(&rd, &long_levels, counts.nc(place), max_coeff, scan,
                                         c->luma_scales, quadrant + 16 * s);
            if (total < 0) {
                c->bits = rd;
                c->slice->dec->long_levels += long_levels;
                h264_cavlc_error(c, 5);
                h264_zero_blocks(blocks + 64 * next, 4 * (quadrants - next));
                return mask;
            }
            nz[4 * y + x] = static_cast<uint8_t>(total);
            counts.at[place] = static_cast<uint8_t>(total);
            if (total > 0) {
                mask = static_cast<uint16_t>(mask | (1u << (4 * y + x)));
            }
        }
    }
    c->bits = rd;
    c->slice->dec->long_levels += long_levels;
    return mask;
}

// Chroma residual of a macroblock per its CBP: the AC blocks (Cb then Cr, from scan position
// 1) and the dequantised DC values.
void h264_cavlc_read_chroma(h264_cavlc_ctx* c, int16_t* blocks, int16_t dc[8])
{
    std::memset(dc, 0, 8 * sizeof(int16_t));
    int chroma = c->mb->cbp >> 4;
    if (chroma == 0) {
        return;
    }
    h264_zero_blocks(blocks, 8);
    if (c->slice->error) {
        return;
    }
    h264_cavlc_bits rd = c->bits;
    int32_t long_levels = 0;
    bool ok = true;
    for (int comp = 0; comp < 2 && ok; ++comp) {
        ok = h264_cavlc_block(&rd, &long_levels, -1, 4, h264_cavlc_dc_scan, c->chroma_dc_scales,
                              dc + 4 * comp) >= 0;
    }
    if (ok && chroma >= 2) {
        uint8_t* nz = h264_frame_nz(c->frame, c->mb->mb_x, c->mb->mb_y);
        const h264_cavlc_counts neighbours = h264_cavlc_counts_of(c);
        for (int comp = 0; comp < 2 && ok; ++comp) {
            h264_cavlc_count_grid<2> counts(neighbours, 16 + 4 * comp);
            for (int b = 0; b < 4; ++b) {
                int x = b & 1;
                int y = b >> 1;
                int place = h264_cavlc_count_grid<2>::place(x, y);
                int total =
                    h264_cavlc_block(&rd, &long_levels, counts.nc(place), 15, h264_zigzag_4x4 + 1,
                                     c->chroma_scales, blocks + 16 * (4 * comp + b));
                if (total < 0) {
                    ok = false;
                    break;
                }
                nz[16 + 4 * comp + 2 * y + x] = static_cast<uint8_t>(total);
                counts.at[place] = static_cast<uint8_t>(total);
            }
        }
    }
    c->bits = rd;
    c->slice->dec->long_levels += long_levels;
    if (!ok) {
        h264_cavlc_error(c, 5);
    }
}

bool h264_cavlc_qp_delta(h264_cavlc_ctx* c)
{
    int delta = h264_cavlc_bits_se(&c->bits);
    if (delta < -26 || delta > 25) {
        video_decoder_set_error(&c->slice->error, 5);
    }
    if (delta != 0) {
        h264_decoder_delta_qp(c->slice, delta);
    }
    return true;
}

unsigned h264_cavlc_ref_idx(h264_cavlc_ctx* c, int active)
{
    h264_cavlc_bits* rd = &c->bits;
    unsigned ref = 0;
    if (active == 2) {
        ref = 1 - h264_cavlc_bits_read(rd, 1);
    } else if (active > 2) {
        ref = h264_cavlc_bits_ue(rd, H264_CAVLC_UE_MAX) & 0xFF;
    }
    if (ref > 3) {
        video_decoder_set_error(&c->slice->error, 10);
        ref = 0;
    }
    return ref;
}

uint32_t h264_cavlc_add_mvd(h264_cavlc_ctx* c, uint32_t pred, unsigned ref)
{
    // A corrupt stream can code any 32-bit difference: add with wrap-around, as the packed
    // vector keeps only its low bits anyway.
    uint32_t dx = static_cast<uint32_t>(h264_cavlc_bits_se(&c->bits));
    uint32_t dy = static_cast<uint32_t>(h264_cavlc_bits_se(&c->bits));
    return h264_mv_pack(static_cast<int>(static_cast<uint32_t>(h264_mv_x(pred)) + dx),
                        static_cast<int>(static_cast<uint32_t>(h264_mv_y(pred)) + dy),
                        static_cast<int>(ref));
}

// Inter residual after the prediction: CBP, QP delta, luma and chroma.
void h264_cavlc_inter_residual(h264_cavlc_ctx* c)
{
    bool bad = false;
    unsigned code = h264_cavlc_bits_ue(&c->bits, 47, &bad);
    if (bad) {
        video_decoder_set_error(&c->slice->error, 42);
    }
    c->mb->cbp = h264_cbp_inter[code];
    if (c->mb->cbp) {
        h264_cavlc_qp_delta(c);
    }
    h264_cavlc_update_scales(c);
    alignas(16) int16_t blocks[256];
    c->mb->nonzero_blocks = h264_cavlc_read_luma(c, false, blocks);
    h264_reconstruct_inter_luma_blocks(c->slice, c->mb, blocks);
    if ((c->mb->cbp >> 4) >= 1) {
        int16_t dc[8];
        h264_cavlc_read_chroma(c, blocks, dc);
        h264_reconstruct_inter_chroma_blocks(c->slice, c->mb, blocks, dc);
    }
}

void h264_cavlc_inter(h264_cavlc_ctx* c, int32_t* mvs)
{
    h264_decoder_slice* s = c->slice;
    h264_decoder_mb* mb = c->mb;
    int stride = s->mv_stride;
    int active = mb->num_ref;
    if (mb->kind == H264_MB_P_16X16) {
        unsigned ref = h264_cavlc_ref_idx(c, active);
        uint32_t pred = h264_get_mv_predictor_fast(mvs, stride, ref, mb->flags);
        uint32_t word = h264_cavlc_add_mvd(c, pred, ref);
        h264_decoder_store_mv(mvs, stride, 0, 0, 4, 4, word);
        h264_decoder_predict_partition(c->slice, c->mb, word, 0, 0, 4, 4);
        h264_cavlc_inter_residual(c);
        return;
    }
    if (mb->kind == H264_MB_P_8X8) {
        uint8_t sub[4];
        for (int i = 0; i < 4; ++i) {
            bool bad = false;
            unsigned t = h264_cavlc_bits_ue(&c->bits, 4, &bad);
            if (t >= 4) {
                video_decoder_set_error(&s->error, 24);
                t = 3;
            }
            sub[i] = static_cast<uint8_t>(H264_MB_SUB_8X8 + t);
        }
        unsigned refs[4];
        for (int i = 0; i < 4; ++i) {
            refs[i] = h264_cavlc_ref_idx(c, active);
        }
        for (int i = 0; i < 4; ++i) {
            int w = h264_part_width[sub[i]];
            int h = h264_part_height[sub[i]];
            int x0 = 2 * (i & 1);
            int y0 = 2 * (i >> 1);
            for (int y = y0; y < y0 + 2; y += h) {
                for (int x = x0; x < x0 + 2; x += w) {
                    uint32_t pred =
                        h264_get_mv_predictor(mvs, stride, refs[i], x, y, w, h, mb->flags);
                    uint32_t word = h264_cavlc_add_mvd(c, pred, refs[i]);
                    h264_decoder_store_mv(mvs, stride, x, y, w, h, word);
                    h264_decoder_predict_partition(c->slice, c->mb, word, x, y, w, h);
                }
            }
        }
        h264_cavlc_inter_residual(c);
        return;
    }
    int w = h264_part_width[mb->kind];
    int h = h264_part_height[mb->kind];
    unsigned refs[2];
    for (int i = 0; i < 2; ++i) {
        refs[i] = h264_cavlc_ref_idx(c, active);
    }
    for (int i = 0; i < 2; ++i) {
        int x = mb->kind == H264_MB_P_8X16 ? 2 * i : 0;
        int y = mb->kind == H264_MB_P_16X8 ? 2 * i : 0;
        uint32_t pred = h264_get_mv_predictor(mvs, stride, refs[i], x, y, w, h, mb->flags);
        uint32_t word = h264_cavlc_add_mvd(c, pred, refs[i]);
        h264_decoder_store_mv(mvs, stride, x, y, w, h, word);
        h264_decoder_predict_partition(c->slice, c->mb, word, x, y, w, h);
    }
    h264_cavlc_inter_residual(c);
}

void h264_cavlc_intra(h264_cavlc_ctx* c, int32_t* mvs)
{
    h264_decoder_slice* s = c->slice;
    h264_decoder_mb* mb = c->mb;
    h264_decoder_frame* f = c->frame;
    h264_cavlc_bits* rd = &c->bits;
    uint8_t* modes = h264_frame_intra_modes(f, mb->mb_x, mb->mb_y);
    mb->intra = 1;
    mb->flags |= H264_MBF_INTRA | H264_MBF_ONE_VECTOR;
    h264_decoder_store_mv(mvs, s->mv_stride, 0, 0, 4, 4, H264_MV_INTRA);
    if (mb->kind == H264_MB_I_PCM) {
        // pcm_alignment_zero_bits: the bits consumed become a multiple of 8.
        h264_cavlc_bits_skip(rd, rd->count & 7);
        uint8_t samples[384];
        for (int i = 0; i < 384; ++i) {
            samples[i] = static_cast<uint8_t>(h264_cavlc_bits_read(rd, 8));
        }
        std::memset(modes, 2, 16);
        std::memset(h264_frame_nz(f, mb->mb_x, mb->mb_y), 16, 24);
        h264_reconstruct_pcm(s, mb, samples);
        mb->nonzero_blocks = 0xFFFF;
        return;
    }
    if (mb->kind == H264_MB_I_NXN) {
        mb->flags |= H264_MBF_I_NXN;
        // prev_intra4x4_pred_mode_flag, and rem_intra4x4_pred_mode when it is 0: each mode's
        // bits from one peek, with no branch on the flag. Four modes fit in a refill.
        int8_t rem[16];
        for (int b = 0; b < 16; ++b) {
            if ((b & 3) == 0) {
                h264_cavlc_bits_refill(rd);
            }
            unsigned bits = h264_cavlc_bits_peek(rd, 4);
            int predicted = static_cast<int>(bits >> 3);
            h264_cavlc_bits_skip(rd, 4 - 3 * predicted);
            rem[b] = static_cast<int8_t>(static_cast<int>(bits & 7) | -predicted);
        }
        for (int b = 0; b < 16; ++b) {
            int x = h264_block_x(b) >> 2;
            int y = h264_block_y(b) >> 2;
            int pred = h264_decoder_predicted_intra_mode(s, mb, c->addr, modes, x, y);
            // The predicted mode where rem is -1, else rem, skipping the predicted one.
            int r = rem[b];
            int keep = r >> 31;
            modes[4 * y + x] = static_cast<uint8_t>((pred & keep) | ((r + (r >= pred)) & ~keep));
        }
    } else {
        std::memset(modes, 2, 16);
    }
    bool bad = false;
    mb->intra_chroma_pred_mode = static_cast<uint8_t>(h264_cavlc_bits_ue(rd, 3, &bad));
    if (bad) {
        video_decoder_set_error(&s->error, 43);
    }
    if (mb->intra_chroma_pred_mode) {
        mb->flags |= H264_MBF_CHROMA_MODE;
    }
    if (mb->kind != H264_MB_I_16X16) {
        bad = false;
        unsigned code = h264_cavlc_bits_ue(rd, 47, &bad);
        if (bad) {
            video_decoder_set_error(&s->error, 42);
        }
        mb->cbp = h264_cbp_intra[code];
        if (mb->cbp) {
            h264_cavlc_qp_delta(c);
        }
    } else {
        h264_cavlc_qp_delta(c);
    }
    h264_decoder_intra_neighbours(s, mb, c->addr);
    h264_cavlc_update_scales(c);
    alignas(16) int16_t blocks[256];
    if (mb->kind == H264_MB_I_16X16) {
        int16_t dc[16] = {};
        if (!s->error) {
            h264_cavlc_bits dc_rd = c->bits;
            int32_t long_levels = 0;
            int total = h264_cavlc_block(&dc_rd, &long_levels,
                                         h264_cavlc_nc(h264_cavlc_counts_of(c), 0, 4, 0, 0), 16,
                                         h264_zigzag_4x4, h264_cavlc_unit_scales, dc);
            c->bits = dc_rd;
            s->dec->long_levels += long_levels;
            if (total < 0) {
                h264_cavlc_error(c, 5);
            }
        }
        mb->nonzero_blocks = h264_cavlc_read_luma(c, true, blocks);
        h264_reconstruct_i16_luma_blocks(s, mb, dc, blocks);
    } else {
        mb->nonzero_blocks = h264_cavlc_read_luma(c, false, blocks);
        h264_reconstruct_i4_luma_blocks(s, mb, blocks);
    }
    int16_t dc[8];
    h264_cavlc_read_chroma(c, blocks, dc);
    h264_reconstruct_intra_chroma_blocks(s, mb, (mb->cbp >> 4) ? blocks : nullptr, dc);
}

// Type from mb_type of an I slice (or mb_type - 5 of a P slice).
void h264_cavlc_intra_type(h264_decoder_mb* mb, unsigned type)
{
    if (type == 0) {
        mb->kind = H264_MB_I_NXN;
    } else if (type <= 24) {
        mb->kind = H264_MB_I_16X16;
        mb->i16_pred_mode = static_cast<uint8_t>((type - 1) % 4);
        mb->cbp = static_cast<uint16_t>((((type - 1) / 4) % 3) << 4 | (type >= 13 ? 15 : 0));
    } else {
        mb->kind = H264_MB_I_PCM;
    }
}

// The `left` bits (at most 32) left are rbsp_trailing_bits: a one, then zeros.
bool h264_cavlc_trailing_bits(const h264_cavlc_bits* rd, int left)
{
    if (left <= 0) {
        return true;
    }
    h264_cavlc_bits copy = *rd;
    h264_cavlc_bits_refill(&copy);
    unsigned bits = static_cast<unsigned>(copy.cache >> 32) >> (32 - left);
    return bits == (1u << (left - 1));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Macroblock steps shared with the CABAC slice decoder

namespace {

// One prefetch into every cache level. GCC 12 treats __builtin_prefetch as free of effects and
// drops it from unrolled or dead-looking loops (every one this file had was gone from the
// program), so on x86 the instruction is written out.
inline void h264_decoder_prefetch(uintptr_t address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*reinterpret_cast<const char*>(address)));
#else
    __builtin_prefetch(reinterpret_cast<const void*>(address));
#endif
}

// The same for a line about to be written: fetched for ownership, so that the first store to it
// does not wait for the other copies to be given up (a no-operation where the processor lacks
// the instruction).
inline void h264_decoder_prefetch_for_write(uintptr_t address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" : : "m"(*reinterpret_cast<const char*>(address)));
#else
    __builtin_prefetch(reinterpret_cast<const void*>(address), 1);
#endif
}

// Prefetches a share of the lines of the macroblock-sized blocks at `luma` and at `u` and `v`
// (addresses as integers: a guess may point outside the picture, where a prefetch is harmless
// but a pointer would not be): four of the 16 luma rows and one of the 8 chroma rows, chosen by
// mb_x. The four (eight) macroblocks in a row whose blocks share a line thus fetch all of its
// rows between them, evenly: a burst of prefetches would hold the loads behind it.
template <void (*prefetch)(uintptr_t)>
inline void h264_decoder_prefetch_share(uintptr_t luma, int stride_y, uintptr_t u, uintptr_t v,
                                        int stride_uv, int mb_x)
{
    uintptr_t row = static_cast<uintptr_t>(4 * (mb_x & 3)) * static_cast<uintptr_t>(stride_y);
    for (int r = 0; r < 4; ++r) {
        prefetch(luma + row + static_cast<uintptr_t>(r * stride_y));
    }
    uintptr_t chroma_row = static_cast<uintptr_t>((mb_x & 7) * stride_uv);
    prefetch(u + chroma_row);
    prefetch(v + chroma_row);
}

uint32_t h264_decoder_clamp_mv(const h264_decoder_slice* s, uint32_t word)
{
    int x = h264_clip3(s->mv_min_x, s->mv_max_x, h264_mv_x(word));
    int y = h264_clip3(s->mv_min_y, s->mv_max_y, h264_mv_y(word));
    return h264_mv_pack(x, y, h264_mv_ref(word));
}

} // namespace

void h264_decoder_prefetch_picture(const h264_decoder_frame* f, int mb_x, int mb_y)
{
    const videosurface* pic = f->recon;
    int x = mb_x + H264_PICTURE_PREFETCH_AHEAD;
    int y = mb_y;
    if (x >= f->width_in_mbs) {
        x -= f->width_in_mbs;
        if (++y >= f->height_in_mbs) {
            return;
        }
    }
    if (!pic) {
        return;
    }
    // Luma H264_PICTURE_PREFETCH_AHEAD macroblocks on, chroma twice as far (a chroma line
    // spans eight macroblocks).
    int chroma = 8 * y * pic->stride_uv + 8 * (x + H264_PICTURE_PREFETCH_AHEAD);
    h264_decoder_prefetch_share<h264_decoder_prefetch_for_write>(
        reinterpret_cast<uintptr_t>(pic->y + 16 * (y * pic->stride_y + x)), pic->stride_y,
        reinterpret_cast<uintptr_t>(pic->u) + chroma, reinterpret_cast<uintptr_t>(pic->v) + chroma,
        pic->stride_uv, x);
    // And the side information it will write, last written a picture ago: one of its four rows
    // of motion words (four macroblocks share a line), its records, modes and counts.
    int addr = y * f->width_in_mbs + x;
    h264_decoder_prefetch_for_write(
        reinterpret_cast<uintptr_t>(f->mvs + (4 * y + (x & 3)) * f->mv_stride + 4 * x));
    h264_decoder_prefetch_for_write(reinterpret_cast<uintptr_t>(f->cavlc_mbs + addr));
    h264_decoder_prefetch_for_write(reinterpret_cast<uintptr_t>(f->intra_modes + 16 * addr));
    if (f->cabac_mbs) {
        uintptr_t record =
            reinterpret_cast<uintptr_t>(static_cast<h264_cabac_mb*>(f->cabac_mbs) + addr);
        h264_decoder_prefetch_for_write(record);
        h264_decoder_prefetch_for_write(record + 64);
    } else {
        h264_decoder_prefetch_for_write(reinterpret_cast<uintptr_t>(f->nz_counts + 24 * addr));
    }
}

namespace {

// Starts loading the reference rows that the macroblock H264_PICTURE_PREFETCH_AHEAD places to
// the right will probably read (twice as far for chroma), guessed from this vector. Reference
// reads otherwise miss the cache on every row of every block.
void h264_decoder_prefetch_reference(const h264_decoder_frame* f, int mb_x, int mb_y, uint32_t mv)
{
    const videosurface* ref = f->refs[h264_mv_ref(mv)];
    if (!ref) {
        return;
    }
    int mvx = h264_mv_x(mv);
    int mvy = h264_mv_y(mv);
    // Past the row's end the macroblocks ahead are the next row's first ones, as for the
    // picture's own rows: without that the first macroblocks of every row found nothing fetched.
    int x = mb_x + H264_PICTURE_PREFETCH_AHEAD;
    int y = x >= f->width_in_mbs ? mb_y + 1 : mb_y;
    x = x >= f->width_in_mbs ? x - f->width_in_mbs : x;
    int cx = mb_x + 2 * H264_PICTURE_PREFETCH_AHEAD;
    int cy = cx >= f->width_in_mbs ? mb_y + 1 : mb_y;
    cx = cx >= f->width_in_mbs ? cx - f->width_in_mbs : cx;
    intptr_t luma =
        static_cast<intptr_t>(16 * y + (mvy >> 2)) * ref->stride_y + 16 * x + (mvx >> 2);
    intptr_t chroma =
        static_cast<intptr_t>(8 * cy + (mvy >> 3)) * ref->stride_uv + 8 * cx + (mvx >> 3);
    h264_decoder_prefetch_share<h264_decoder_prefetch>(
        reinterpret_cast<uintptr_t>(ref->y) + static_cast<uintptr_t>(luma), ref->stride_y,
        reinterpret_cast<uintptr_t>(ref->u) + static_cast<uintptr_t>(chroma),
        reinterpret_cast<uintptr_t>(ref->v) + static_cast<uintptr_t>(chroma), ref->stride_uv, mb_x);
}

// Prediction of a partition of macroblock (mb_x, mb_y) with its vector clamped.
__attribute__((always_inline)) inline void
h264_decoder_predict_clamped(h264_decoder_slice* slice, h264_decoder_frame* f, int mb_x, int mb_y,
                             uint32_t clamped, int bx, int by, int bw, int bh)
{
    videosurface* pic = f->recon;
    int x = 16 * mb_x + 4 * bx;
    int y = 16 * mb_y + 4 * by;
    if ((bx | by) == 0) {
        h264_decoder_prefetch_reference(f, mb_x, mb_y, clamped);
    }
    int off = (y >> 1) * pic->stride_uv + (x >> 1);
    const videosurface* ref = f->refs[h264_mv_ref(clamped)];
    // Whole-sample vectors of whole macroblocks (most skipped ones) are plain copies.
    if ((bw & bh) == 4 && ref && h264_mv_whole_luma(clamped)) {
        if (!h264_predict_whole_macroblock(ref, x, y, clamped, pic->y + y * pic->stride_y + x,
                                           pic->stride_y, pic->u + off, pic->v + off,
                                           pic->stride_uv)) {
            h264_dispatch_table.chroma_prediction(f->refs, 0, x, y, clamped, pic->u + off,
                                                  pic->v + off, pic->stride_uv, 8, 8);
        }
        return;
    }
    int ok = h264_dispatch_table.luma_prediction(
        f->refs, 0, x, y, clamped, pic->y + y * pic->stride_y + x, pic->stride_y, 4 * bw, 4 * bh);
    ok &= h264_dispatch_table.chroma_prediction(f->refs, 0, x, y, clamped, pic->u + off,
                                                pic->v + off, pic->stride_uv, 2 * bw, 2 * bh);
    if (!ok) {
        video_decoder_set_error(&slice->error, 10);
    }
}

} // namespace

void h264_decoder_predict_partition(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                    uint32_t word, int bx, int by, int bw, int bh)
{
    if (slice->parse_only) {
        return;
    }
    h264_decoder_predict_clamped(slice, slice->dec->frame, mb->mb_x, mb->mb_y,
                                 h264_decoder_clamp_mv(slice, word), bx, by, bw, bh);
}

namespace {

// A P_Skip macroblock whose record is started (flags: its availability bits, the vector clamp
// window set): motion word from its neighbours into all its blocks, prediction, the Intra 4x4
// modes of an inter macroblock and the hint entry. Returns the motion word.
__attribute__((always_inline)) inline uint32_t h264_decoder_skip_body(h264_decoder_slice* slice,
                                                                      h264_decoder_frame* f,
                                                                      int mb_x, int mb_y,
                                                                      unsigned flags, int32_t* mvs)
{
    const int stride = slice->mv_stride;
    uint32_t above = (flags & H264_MBF_TOP) ? static_cast<uint32_t>(mvs[-stride]) : 0;
    uint32_t left = (flags & H264_MBF_LEFT) ? static_cast<uint32_t>(mvs[-1]) : 0;
    uint32_t word = 0;
    if (left != 0 && above != 0) {
        uint32_t c = 0;
        if (flags & H264_MBF_TOP_RIGHT) {
            c = static_cast<uint32_t>(mvs[4 - stride]);
        } else if (flags & H264_MBF_TOP_LEFT) {
            c = static_cast<uint32_t>(mvs[-1 - stride]);
        }
        word = h264_skip_mv_predictor(left, above, c,
                                      (flags & (H264_MBF_TOP_RIGHT | H264_MBF_TOP_LEFT)) != 0);
    }
    // A row of four words a store.
    const int32_t words[4] = {static_cast<int32_t>(word), static_cast<int32_t>(word),
                              static_cast<int32_t>(word), static_cast<int32_t>(word)};
    for (int row = 0; row < 4; ++row) {
        std::memcpy(mvs + row * stride, words, sizeof(words));
    }
    if (!slice->parse_only) {
        h264_decoder_predict_clamped(slice, f, mb_x, mb_y, h264_decoder_clamp_mv(slice, word), 0, 0,
                                     4, 4);
    }
    std::memset(h264_frame_intra_modes(f, mb_x, mb_y), 2, 16);
    if (f->mh) {
        mhint_mb* e = mh_mb_ptr_xy(f->mh, mb_x, mb_y);
        e->flags = 16;
        e->qp = slice->qp;
        e->mode = word ? MHINT_MODE_SKIP_MV : MHINT_MODE_SKIP_ZERO_MV;
        e->mv[0] = static_cast<int16_t>(word & 0xFFFF);
        e->mv[1] = static_cast<int16_t>(static_cast<int32_t>(word << 4) >> 20);
        f->mb_kind_counts[0]++;
    }
    return word;
}

} // namespace

uint32_t h264_decoder_skip_macroblock(h264_decoder_slice* slice, int mb_x, int mb_y, unsigned flags,
                                      int32_t* mvs)
{
    return h264_decoder_skip_body(slice, slice->dec->frame, mb_x, mb_y, flags, mvs);
}

void h264_decoder_store_mv(int32_t* mvs, int stride, int bx, int by, int bw, int bh, uint32_t word)
{
    for (int y = by; y < by + bh; ++y) {
        for (int x = bx; x < bx + bw; ++x) {
            mvs[y * stride + x] = static_cast<int32_t>(word);
        }
    }
}

int h264_decoder_predicted_intra_mode(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                      int addr, const uint8_t* modes, int x, int y)
{
    h264_decoder_frame* f = slice->dec->frame;
    bool constrained = slice->pps->constrained_intra_pred_flag != 0;
    int mode_a;
    int mode_b;
    if (x > 0) {
        mode_a = modes[4 * y + x - 1];
    } else {
        if (!(mb->flags & H264_MBF_LEFT)) {
            return 2;
        }
        const h264_cavlc_mb* left = &f->cavlc_mbs[addr - 1];
        if (constrained && !(left->flags & H264_MBF_INTRA)) {
            return 2;
        }
        mode_a = h264_frame_intra_modes(f, mb->mb_x - 1, mb->mb_y)[4 * y + 3];
    }
    if (y > 0) {
        mode_b = modes[4 * (y - 1) + x];
    } else {
        if (!(mb->flags & H264_MBF_TOP)) {
            return 2;
        }
        const h264_cavlc_mb* top = &f->cavlc_mbs[addr - f->width_in_mbs];
        if (constrained && !(top->flags & H264_MBF_INTRA)) {
            return 2;
        }
        mode_b = h264_frame_intra_modes(f, mb->mb_x, mb->mb_y - 1)[12 + x];
    }
    return mode_a < mode_b ? mode_a : mode_b;
}

void h264_decoder_intra_neighbours(h264_decoder_slice* slice, h264_decoder_mb* mb, int addr)
{
    h264_decoder_frame* f = slice->dec->frame;
    mb->neighbours = mb->flags & 0xF;
    if (!slice->pps->constrained_intra_pred_flag) {
        return;
    }
    int w = f->width_in_mbs;
    const int offsets[4] = {-1, -w, -w + 1, -w - 1};
    for (int i = 0; i < 4; ++i) {
        if ((mb->neighbours & (1 << i)) &&
            !(f->cavlc_mbs[addr + offsets[i]].flags & H264_MBF_INTRA)) {
            mb->neighbours &= ~(1 << i);
        }
    }
}

namespace {

// Unfiltered bottom rows for the intra prediction of the next row.
__attribute__((always_inline)) inline void h264_decoder_keep_bottom_rows(h264_decoder_frame* f,
                                                                         int mb_x, int mb_y)
{
    videosurface* pic = f->recon;
    std::memcpy(h264_frame_line(f, mb_y, 0) + 16 * mb_x,
                pic->y + (16 * mb_y + 15) * pic->stride_y + 16 * mb_x, 16);
    std::memcpy(h264_frame_line(f, mb_y, 1) + 8 * mb_x,
                pic->u + (8 * mb_y + 7) * pic->stride_uv + 8 * mb_x, 8);
    std::memcpy(h264_frame_line(f, mb_y, 2) + 8 * mb_x,
                pic->v + (8 * mb_y + 7) * pic->stride_uv + 8 * mb_x, 8);
}

} // namespace

void h264_decoder_finish_mb(h264_decoder_slice* slice, int mb_x, int mb_y)
{
    if (slice->parse_only) {
        return;
    }
    h264_decoder_frame* f = slice->dec->frame;
    h264_decoder_keep_bottom_rows(f, mb_x, mb_y);
    if (!h264_deblock_mb_unchanged(f->deblocking, mb_x, mb_y, slice->alpha_offset_div2,
                                   slice->beta_offset_div2)) {
        h264_deblock_mb(f->deblocking, mb_x, mb_y, slice->alpha_offset_div2,
                        slice->beta_offset_div2);
    }
}

void h264_decoder_finish_skipped_mb(h264_decoder_slice* slice, int mb_x, int mb_y, uint32_t flags,
                                    bool left_same)
{
    if (slice->parse_only) {
        return;
    }
    h264_decoder_frame* f = slice->dec->frame;
    h264_decoder_keep_bottom_rows(f, mb_x, mb_y);
    const uint32_t uniform = H264_MBF_SKIP | H264_MBF_ONE_VECTOR;
    const int32_t* mvs = f->mvs + 4 * mb_y * slice->mv_stride + 4 * mb_x;
    int w = f->width_in_mbs;
    const h264_cavlc_mb* record = &f->cavlc_mbs[mb_y * w + mb_x];
    bool top_same =
        mb_y > 0 && (record[-w].flags & uniform) == uniform && mvs[-slice->mv_stride] == mvs[0];
    if (!h264_deblock_quiet_mb(f->deblocking, mb_x, mb_y, slice->alpha_offset_div2,
                               slice->beta_offset_div2, flags, left_same, top_same)) {
        h264_deblock_mb(f->deblocking, mb_x, mb_y, slice->alpha_offset_div2,
                        slice->beta_offset_div2);
    }
}

namespace {

// Position of the next macroblock of a slice.
struct h264_cavlc_position
{
    int mb_x;
    int mb_y;
    int addr;
};

// The run of slice->skip_run P_Skip macroblocks from *at, with the steps of the general loop
// (start, prediction, records, bottom rows, deblocking, end-of-slice checks) written out for
// skipped macroblocks: no residual and no bits to read, so the bits left stay what they were
// (more than 0, the caller's condition) through the run. Returns true when the slice ends
// within the run; otherwise *at is the macroblock after it, with skip_run 0.
bool h264_cavlc_skip_run(h264_decoder_slice* slice, const h264_cavlc_bits* bits,
                         h264_cavlc_position* at)
{
    h264_decoder* dec = slice->dec;
    h264_decoder_frame* f = dec->frame;
    const int w = f->width_in_mbs;
    const int h = f->height_in_mbs;
    const int stride = slice->mv_stride;
    const int bits_left = h264_cavlc_bits_left(bits);
    const int first_mb = slice->first_mb;
    const int qp = slice->qp;
    const int alpha = slice->alpha_offset_div2;
    const int beta = slice->beta_offset_div2;
    const int max_x = 4 * f->width + 8;
    const int max_y = 4 * f->height + 8;
    const uint32_t uniform = H264_MBF_SKIP | H264_MBF_ONE_VECTOR;
    videosurface* pic = f->recon;
    h264_deblocking_state* deblocking = f->deblocking;
    int mb_x = at->mb_x;
    int mb_y = at->mb_y;
    int addr = at->addr;
    int run = slice->skip_run;
    // Per row: where the unfiltered bottom rows are kept, and the picture's bottom rows.
    uint8_t* lines[3];
    const uint8_t* bottom[3];
    auto start_row = [&]() {
        for (int plane = 0; plane < 3; ++plane) {
            lines[plane] = h264_frame_line(f, mb_y, plane);
        }
        bottom[0] = pic->y + (16 * mb_y + 15) * pic->stride_y;
        bottom[1] = pic->u + (8 * mb_y + 7) * pic->stride_uv;
        bottom[2] = pic->v + (8 * mb_y + 7) * pic->stride_uv;
    };
    start_row();
    // The left neighbour is the previous macroblock of this run, moved by left_word.
    bool left_in_run = false;
    uint32_t left_word = 0;
    for (;;) {
        h264_decoder_prefetch_picture(f, mb_x, mb_y);
        slice->mv_min_x = static_cast<int16_t>(-(64 * mb_x + 76));
        slice->mv_min_y = static_cast<int16_t>(-(64 * mb_y + 76));
        slice->mv_max_x = static_cast<int16_t>(max_x - 64 * mb_x);
        slice->mv_max_y = static_cast<int16_t>(max_y - 64 * mb_y);
        int k = addr - first_mb;
        bool has_left = mb_x > 0 && k > 0;
        bool has_top = k >= w;
        bool has_top_left = mb_x > 0 && k > w;
        bool has_top_right = k >= w - 1 && mb_x < w - 1;
        uint32_t flags = uniform | (has_left ? H264_MBF_LEFT : 0) | (has_top ? H264_MBF_TOP : 0) |
                         (has_top_right ? H264_MBF_TOP_RIGHT : 0) |
                         (has_top_left ? H264_MBF_TOP_LEFT : 0);
        std::memset(h264_frame_nz(f, mb_x, mb_y), 0, 24);
        int32_t* mvs = f->mvs + 4 * mb_y * stride + 4 * mb_x;
        uint32_t word = h264_decoder_skip_body(slice, f, mb_x, mb_y, flags, mvs);
        h264_cavlc_mb* record = &f->cavlc_mbs[addr];
        record->nonzero_blocks = 0;
        record->flags = static_cast<uint16_t>(qp << 10 | flags);
        // Unfiltered bottom rows for the intra prediction of the next row.
        std::memcpy(lines[0] + 16 * mb_x, bottom[0] + 16 * mb_x, 16);
        std::memcpy(lines[1] + 8 * mb_x, bottom[1] + 8 * mb_x, 8);
        std::memcpy(lines[2] + 8 * mb_x, bottom[2] + 8 * mb_x, 8);
        // Neighbours (where they exist) of one vector, no residual and this motion leave the
        // macroblock out of the deblocking.
        bool left_same = left_in_run ? left_word == word
                                     : mb_x > 0 && (record[-1].flags & uniform) == uniform &&
                                           static_cast<uint32_t>(mvs[-1]) == word;
        bool top_same = mb_y > 0 && (record[-w].flags & uniform) == uniform &&
                        static_cast<uint32_t>(mvs[-stride]) == word;
        if (!h264_deblock_quiet_mb(deblocking, mb_x, mb_y, alpha, beta, record->flags, left_same,
                                   top_same)) {
            h264_deblock_mb(deblocking, mb_x, mb_y, alpha, beta);
        }

        ++addr;
        slice->skip_run = static_cast<int16_t>(--run);
        left_in_run = true;
        left_word = word;
        bool row_start = false;
        if (++mb_x == w) {
            mb_x = 0;
            row_start = true;
            left_in_run = false;
            if (++mb_y == h) {
                at->addr = addr;
                return true;
            }
            start_row();
        }
        if (run == 0) {
            int tolerance = row_start ? 8 + 8 * dec->sps_seen : 8;
            if (bits_left <= tolerance && h264_cavlc_trailing_bits(bits, bits_left)) {
                at->addr = addr;
                return true;
            }
        }
        if (row_start) {
            dec->sps_seen = 0;
        }
        if (run == 0) {
            at->mb_x = mb_x;
            at->mb_y = mb_y;
            at->addr = addr;
            return false;
        }
    }
}

} // namespace

namespace {

int h264_cavlc_slice_data(h264_cavlc_ctx& c, int mb_x, int mb_y)
{
    h264_decoder_slice* slice = c.slice;
    h264_decoder* dec = slice->dec;
    h264_decoder_frame* f = c.frame;
    h264_decoder_mb& mb = *c.mb;
    int w = f->width_in_mbs;
    int h = f->height_in_mbs;
    int addr = mb_y * w + mb_x;
    for (;;) {
        zv_media_assertf(mb_x >= 0 && mb_x < w, "(mb_x>=0)&&(mb_x<frame->width_in_mbs)");
        zv_media_assertf(mb_y >= 0 && mb_y < h, "(mb_y>=0)&&(mb_y<frame->height_in_mbs)");
        if (!slice->is_intra) {
            if (slice->skip_run == -1) {
                unsigned run = h264_cavlc_bits_ue(&c.bits, H264_CAVLC_UE_MAX);
                slice->skip_run = static_cast<int16_t>(run > 0x7FFF ? 0x7FFF : run);
            }
            // Runs of skipped macroblocks (most of a P picture) take their own loop.
            if (slice->skip_run > 0 && !slice->parse_only && h264_cavlc_bits_left(&c.bits) > 0) {
                h264_cavlc_position at = {mb_x, mb_y, addr};
                if (h264_cavlc_skip_run(slice, &c.bits, &at)) {
                    return at.addr;
                }
                mb_x = at.mb_x;
                mb_y = at.mb_y;
                addr = at.addr;
            }
        }
        c.addr = addr;
        h264_decoder_start_mb(slice, &mb, mb_x, mb_y, addr);
        std::memset(h264_frame_nz(f, mb_x, mb_y), 0, 24);
        int32_t* mvs = f->mvs + 4 * mb_y * slice->mv_stride + 4 * mb_x;
        bool skip = false;
        unsigned type = 0;
        if (slice->is_intra) {
            h264_cavlc_intra_type(&mb, h264_cavlc_bits_ue(&c.bits, H264_CAVLC_UE_MAX));
        } else {
            int before = slice->skip_run--;
            if (before != 0) {
                skip = true;
                mb.kind = H264_MB_P_SKIP;
            } else {
                type = h264_cavlc_bits_ue(&c.bits, H264_CAVLC_UE_MAX);
                if (type < 3) {
                    mb.kind = static_cast<uint8_t>(H264_MB_P_16X16 + type);
                } else if (type < 5) {
                    mb.kind = H264_MB_P_8X8;
                    if (type == 4) {
                        mb.num_ref = 1;
                    }
                } else {
                    h264_cavlc_intra_type(&mb, type - 5);
                }
            }
        }
        uint16_t stored_flags;
        if (skip) {
            mb.flags |= H264_MBF_SKIP | H264_MBF_ONE_VECTOR;
            h264_decoder_skip_macroblock(slice, mb_x, mb_y, mb.flags, mvs);
            stored_flags = static_cast<uint16_t>(slice->qp << 10 | mb.flags);
        } else if (mb.kind >= H264_MB_I_NXN) {
            h264_cavlc_intra(&c, mvs);
            int qp = mb.kind == H264_MB_I_PCM ? 0 : slice->qp;
            stored_flags = static_cast<uint16_t>(qp << 10 | mb.flags);
        } else {
            if (mb.kind == H264_MB_P_16X16) {
                mb.flags |= H264_MBF_ONE_VECTOR;
            }
            h264_cavlc_inter(&c, mvs);
            std::memset(h264_frame_intra_modes(f, mb_x, mb_y), 2, 16);
            stored_flags = static_cast<uint16_t>(slice->qp << 10 | mb.flags);
        }
        f->cavlc_mbs[addr].nonzero_blocks = mb.nonzero_blocks;
        f->cavlc_mbs[addr].flags = stored_flags;
        if (!skip) {
            h264_decoder_set_macroblock_info(f, slice, mb_x, mb_y, &mb, mvs);
        }

        h264_decoder_finish_mb(slice, mb_x, mb_y);

        ++addr;
        bool row_start = false;
        if (++mb_x == w) {
            mb_x = 0;
            row_start = true;
            if (++mb_y == h) {
                return addr;
            }
        }
        if (c.stop) {
            return addr;
        }
        int left = h264_cavlc_bits_left(&c.bits);
        if (left < -64) {
            video_decoder_set_error(&slice->error, 20);
            return addr;
        }
        if (slice->skip_run < 1) {
            int tolerance = row_start ? 8 + 8 * dec->sps_seen : 8;
            if (left <= tolerance && h264_cavlc_trailing_bits(&c.bits, left)) {
                return addr;
            }
        }
        if (row_start) {
            dec->sps_seen = 0;
        }
        if (left <= 0) {
            return addr;
        }
    }
}

} // namespace

int h264_decode_slice_cavlc(h264_decoder_slice* slice, int mb_x, int mb_y)
{
    h264_decoder* dec = slice->dec;
    h264_decoder_frame* f = dec->frame;
    int addr = mb_y * f->width_in_mbs + mb_x;
    if (bs_rd_bits_left(&slice->rd) <= 0) {
        return addr;
    }
    if (mb_x != 0) {
        dec->sps_seen = 0;
    }
    // The reader needs 8 zero bytes behind the data: the unit's copy has them as its padding
    // (which is 0xFF for the CABAC engine, whose reads take three bytes of it).
    int bytes = (slice->rd.buf_len_bits + 7) / 8;
    zv_media_assertf(slice->rd.buf == dec->scratch && bytes + 8 <= dec->scratch_size,
                     "slice data in the unit's padded copy");
    std::memset(dec->scratch + bytes, 0, 8);
    h264_decoder_mb mb;
    h264_cavlc_ctx c;
    c.slice = slice;
    c.frame = f;
    c.mb = &mb;
    c.bits = h264_cavlc_bits_from(&slice->rd);
    c.stop = false;
    c.scales_qp = -1;
    int next = h264_cavlc_slice_data(c, mb_x, mb_y);
    h264_cavlc_bits_to(&c.bits, &slice->rd);
    return next;
}
