// CABAC slice data of the H.264 decoder (clauses 7.3.4, 7.3.5 and 9.3): macroblock layer with
// the context selection of clause 9.3.3.1, then reconstruction and deblocking of each
// macroblock as soon as it is parsed, through the steps shared with the CAVLC decoder.
//
// Supported: I and P slices, one reference picture, 8x8 sub-macroblocks, 4x4 transform. A
// sub_mb_type other than 8x8 or more than one active reference leaves the arithmetic decoder
// out of step with the data, so the slice ends at that macroblock (error 37 or 38) and the rest
// is concealed when the picture completes.
#include "media/media_common/include/zv_media_debug.h"
#include "media/video/h264/h264_cabac.h"
#include "media/video/h264/h264_cavlc_tables.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/h264_residual.h"
#include "media/video/h264/h264_tables.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>

namespace {

// mb_qp_delta needs at most 52 one bins (-26); a longer prefix is corrupt data.
const unsigned H264_CABAC_DQP_MAX_BINS = 52;

// Block types of the residual reader and their context rows.
enum h264_cabac_block_t {
    H264_CABAC_I16_DC = 0,
    H264_CABAC_I16_AC = 1,
    H264_CABAC_LUMA = 5,
    H264_CABAC_CHROMA_DC = 6,
    H264_CABAC_CHROMA_AC = 7
};

struct h264_cabac_dec
{
    h264_decoder_slice* slice;
    h264_decoder_frame* frame;
    h264_decoder_mb* mb;
    h264_cabac_mb* cur;
    const h264_cabac_mb* left; // null when not available
    const h264_cabac_mb* top;
    int addr;
    DecodingEnvironment dep;
    int position;
    MotionInfoContexts mot;
    TextureInfoContexts tex;
    bool prev_qp_delta_nonzero;
    bool stop; // the arithmetic decoder is out of step with the data
};

void h264_cabac_stop(h264_cabac_dec* c, video_decoder_error_t code)
{
    video_decoder_set_error(&c->slice->error, code);
    c->stop = true;
}

// ---------------------------------------------------------------------------------------------
// Macroblock header elements

bool h264_cabac_read_skip(h264_cabac_dec* c)
{
    int inc = 0;
    if (c->left && !(c->left->flags & H264_MBF_SKIP)) {
        ++inc;
    }
    if (c->top && !(c->top->flags & H264_MBF_SKIP)) {
        ++inc;
    }
    return biari_decode_symbol(&c->dep, &c->mot.mb_type_contexts[1][inc]) != 0;
}

// The intra mb_type bins behind the prefix: ctx of the I_NxN bin, then the contexts of the
// Intra 16x16 bins (luma, chroma, chroma 2, prediction high and low bits).
void h264_cabac_read_intra_type(h264_cabac_dec* c, BiContextType* first, BiContextType* luma,
                                BiContextType* chroma, BiContextType* chroma2,
                                BiContextType* pred_hi, BiContextType* pred_lo)
{
    h264_decoder_mb* mb = c->mb;
    if (!biari_decode_symbol(&c->dep, first)) {
        mb->kind = H264_MB_I_NXN;
        return;
    }
    if (biari_decode_final(&c->dep)) {
        mb->kind = H264_MB_I_PCM;
        return;
    }
    mb->kind = H264_MB_I_16X16;
    int cbp_luma = biari_decode_symbol(&c->dep, luma) ? 15 : 0;
    int cbp_chroma = 0;
    if (biari_decode_symbol(&c->dep, chroma)) {
        cbp_chroma = biari_decode_symbol(&c->dep, chroma2) ? 2 : 1;
    }
    int pred = biari_decode_symbol(&c->dep, pred_hi) << 1;
    pred |= biari_decode_symbol(&c->dep, pred_lo);
    mb->i16_pred_mode = static_cast<uint8_t>(pred);
    mb->cbp = static_cast<uint16_t>(cbp_chroma << 4 | cbp_luma);
}

void h264_cabac_read_mb_type(h264_cabac_dec* c)
{
    h264_decoder_mb* mb = c->mb;
    if (c->slice->is_intra) {
        // First bin: neighbours available and not I_NxN.
        int inc = 0;
        if (c->left && !(c->left->flags & H264_MBF_I_NXN)) {
            ++inc;
        }
        if (c->top && !(c->top->flags & H264_MBF_I_NXN)) {
            ++inc;
        }
        BiContextType* t = c->mot.mb_type_contexts[0];
        h264_cabac_read_intra_type(c, &t[inc], &t[4], &t[5], &t[6], &t[7], &t[8]);
        return;
    }
    BiContextType* t = c->mot.mb_type_contexts[1];
    if (biari_decode_symbol(&c->dep, &t[4])) {
        h264_cabac_read_intra_type(c, &t[7], &t[8], &t[9], &t[9], &t[10], &t[10]);
        return;
    }
    if (!biari_decode_symbol(&c->dep, &t[5])) {
        mb->kind = biari_decode_symbol(&c->dep, &t[6]) ? H264_MB_P_8X8 : H264_MB_P_16X16;
    } else {
        mb->kind = biari_decode_symbol(&c->dep, &t[7]) ? H264_MB_P_16X8 : H264_MB_P_8X16;
    }
}

int h264_cabac_read_mvd(h264_cabac_dec* c, int left, int top, int component)
{
    int sum = (left < 0 ? -left : left) + (top < 0 ? -top : top);
    // Entry 0 below 3, 2 up to 32, 3 above, by comparisons rather than branches on the sum.
    int entry = 2 * (sum >= 3) + (sum > 32);
    BiContextType* first = &c->mot.mv_res_contexts[0][5 * component + entry];
    if (!biari_decode_symbol(&c->dep, first)) {
        return 0;
    }
    unsigned magnitude =
        1 + unary_exp_golomb_mv_decode(&c->dep, &c->mot.mv_res_contexts[1][5 * component], 3);
    // Beyond any legal vector component; keeps the arithmetic below in range on bad data.
    if (magnitude > 0x8000) {
        magnitude = 0x8000;
    }
    h264_cabac_engine e = h264_cabac_engine_load(&c->dep);
    int value = h264_cabac_engine_signed(e, static_cast<int>(magnitude));
    h264_cabac_engine_store(e);
    return value;
}

int h264_cabac_read_cbp(h264_cabac_dec* c)
{
    const h264_cabac_mb* left = c->left;
    const h264_cabac_mb* top = c->top;
    h264_cabac_engine e = h264_cabac_engine_load(&c->dep);
    int luma = 0;
    for (int q = 0; q < 4; ++q) {
        int qx = q & 1;
        int qy = q >> 1;
        // Condition 1 when the neighbouring quadrant is uncoded.
        int a;
        if (qx == 1) {
            a = !((luma >> (q - 1)) & 1);
        } else {
            a = left ? !((left->cbp >> (q + 1)) & 1) : 0;
        }
        int b;
        if (qy == 1) {
            b = !((luma >> (q - 2)) & 1);
        } else {
            b = top ? !((top->cbp >> (q + 2)) & 1) : 0;
        }
        luma |= h264_cabac_engine_bin(e, &c->tex.cbp_contexts[0][a + 2 * b]) << q;
    }
    int la = left ? (left->cbp >> 4) : 0;
    int ta = top ? (top->cbp >> 4) : 0;
    int inc = (la != 0) + 2 * (ta != 0);
    int chroma = 0;
    if (h264_cabac_engine_bin(e, &c->tex.cbp_contexts[1][inc])) {
        inc = (la == 2) + 2 * (ta == 2);
        chroma = 1 + h264_cabac_engine_bin(e, &c->tex.cbp_contexts[2][inc]);
    }
    h264_cabac_engine_store(e);
    return luma + 16 * chroma;
}

void h264_cabac_read_dqp(h264_cabac_dec* c)
{
    BiContextType* ctx = c->tex.delta_qp_contexts;
    h264_cabac_engine e = h264_cabac_engine_load(&c->dep);
    int k = 0;
    if (h264_cabac_engine_bin(e, &ctx[c->prev_qp_delta_nonzero ? 1 : 0])) {
        k = 1;
        BiContextType* next = &ctx[2];
        while (h264_cabac_engine_bin(e, next)) {
            next = &ctx[3];
            if (++k > static_cast<int>(H264_CABAC_DQP_MAX_BINS)) {
                h264_cabac_engine_store(e);
                h264_cabac_stop(c, 5);
                return;
            }
        }
    }
    h264_cabac_engine_store(e);
    int delta = (k + 1) / 2;
    if (!(k & 1)) {
        delta = -delta;
    }
    c->prev_qp_delta_nonzero = delta != 0;
    if (delta != 0) {
        if (delta > 25) {
            video_decoder_set_error(&c->slice->error, 5);
        }
        c->mb->qp_delta = static_cast<int8_t>(delta);
        h264_decoder_delta_qp(c->slice, delta);
    }
}

int h264_cabac_read_chroma_mode(h264_cabac_dec* c)
{
    int inc = 0;
    if (c->left && (c->left->flags & H264_MBF_CHROMA_MODE)) {
        ++inc;
    }
    if (c->top && (c->top->flags & H264_MBF_CHROMA_MODE)) {
        ++inc;
    }
    BiContextType* ctx = c->tex.cipr_contexts;
    if (!biari_decode_symbol(&c->dep, &ctx[inc])) {
        return 0;
    }
    return 1 + static_cast<int>(unary_bin_max_decode(&c->dep, &ctx[3], 0, 1));
}

// ---------------------------------------------------------------------------------------------
// Residual blocks

// coded_block_flag words of the left and upper neighbours (the layout of
// h264_cabac_mb::coded_block_flags): an unavailable macroblock counts as coded for intra
// macroblocks, as not coded for inter ones.
struct h264_cabac_neighbour_flags
{
    uint32_t left;
    uint32_t top;
};

h264_cabac_neighbour_flags h264_cabac_neighbour_flags_of(const h264_cabac_dec* c)
{
    uint32_t missing = c->mb->intra ? ~0u : 0u;
    return {c->left ? c->left->coded_block_flags : missing,
            c->top ? c->top->coded_block_flags : missing};
}

// The coded_block_flags of a plane's blocks and of the blocks bordering them, as one word: block
// (x, y) of a plane `size` blocks wide at bit (size + 1) * (y + 1) + x + 1, row 0 the upper
// neighbour's last row and column 0 the left neighbour's last column. The flags of both
// neighbours of a block are then two shifts of the word, with no test of which macroblock
// holds them: that test, taken or not by the block's place, mispredicted often.
// `first` is the bit of block (0, 0) in the records.
template <int SIZE> uint32_t h264_cabac_flag_grid(const h264_cabac_neighbour_flags& n, int first)
{
    uint32_t grid = 0;
    for (int i = 0; i < SIZE; ++i) {
        grid |= ((n.top >> (first + SIZE * (SIZE - 1) + i)) & 1u) << (1 + i);
        grid |= ((n.left >> (first + SIZE * i + SIZE - 1)) & 1u) << ((SIZE + 1) * (i + 1));
    }
    return grid;
}

// coeff_abs_level_minus1 behind its first bin, as unary_exp_golomb_level_decode reads it.
// Always inlined, like the bin reader, so that the engine stays in registers.
__attribute__((always_inline)) inline unsigned h264_cabac_level_rest(h264_cabac_engine& e,
                                                                     BiContextType* ctx)
{
    if (!h264_cabac_engine_bin(e, ctx)) {
        return 0;
    }
    unsigned value = 1;
    while (value < 13 && h264_cabac_engine_bin(e, ctx)) {
        ++value;
    }
    if (value < 13) {
        return value;
    }
    // Exp-Golomb of order 0 in bypass bins.
    unsigned prefix = 0;
    int k = 0;
    while (k < 32 && h264_cabac_engine_bypass(e)) {
        prefix += 1u << k;
        ++k;
    }
    unsigned binary = 0;
    while (k-- > 0) {
        binary = (binary << 1) | static_cast<unsigned>(h264_cabac_engine_bypass(e));
    }
    return 13 + prefix + binary;
}

// One block: its coefficients go dequantised to their raster places in `coeffs` (16 values,
// zero before; Intra 16x16 DC levels as they are, the chroma DC values at their positions 0-3).
// Returns the number of coefficients. One copy per block type, so that its length, scan and
// context rows are constants.
template <int TYPE>
int h264_cabac_block(h264_cabac_dec* c, int cbf_inc, int flag_bit, int16_t* coeffs)
{
    const h264_cabac_rows rows = h264_cabac_rows_of(TYPE);
    const int n = TYPE == H264_CABAC_CHROMA_DC
                      ? 4
                      : (TYPE == H264_CABAC_I16_AC || TYPE == H264_CABAC_CHROMA_AC ? 15 : 16);
    const int base = n == 15 ? 1 : 0;
    h264_cabac_engine engine = h264_cabac_engine_load(&c->dep);
    if (!h264_cabac_engine_bin(engine, &c->tex.bcbp_contexts[rows.bcbp][cbf_inc])) {
        h264_cabac_engine_store(engine);
        return 0;
    }
    c->cur->coded_block_flags |= 1u << flag_bit;
    // Significance map: positions in list order (AC lists start at scan position 1, which the
    // context rows of AC blocks index from entry 1; the chroma DC contexts 0-2 are its
    // positions). The position is written before its bin is known and kept by advancing.
    uint8_t positions[16];
    uint8_t* at = positions;
    BiContextType* map = c->tex.map_contexts[rows.map] + base;
    BiContextType* last = c->tex.last_contexts[rows.map] + base;
    int i = 0;
    for (; i < n - 1; ++i) {
        *at = static_cast<uint8_t>(i);
        if (h264_cabac_engine_bin(engine, &map[i])) {
            ++at;
            if (h264_cabac_engine_bin(engine, &last[i])) {
                break;
            }
        }
    }
    if (i == n - 1) {
        *at++ = static_cast<uint8_t>(n - 1);
    }
    const int count = static_cast<int>(at - positions);
    // Levels, highest frequency first. The contexts follow the counts of levels 1 and above 1
    // so far, kept as one node: nodes 0-3 have seen no level above 1 and 0-3 ones, nodes 4-7
    // one to four levels above 1.
    static const uint8_t first_inc[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    static const uint8_t after_one[8] = {1, 2, 3, 3, 4, 5, 6, 7};
    static const uint8_t after_more[8] = {4, 4, 4, 4, 5, 6, 7, 7};
    static const uint8_t rest_inc[2][8] = {{0, 0, 0, 0, 1, 2, 3, 4}, {0, 0, 0, 0, 1, 2, 3, 3}};
    const uint8_t* rest_row = rest_inc[rows.max_abs_ctx == 4 ? 0 : 1];
    BiContextType* one = c->tex.one_contexts[rows.level];
    BiContextType* abs = c->tex.abs_contexts[rows.level];
    const uint8_t* scan = h264_zigzag_4x4 + base;
    const bool chroma = TYPE == H264_CABAC_CHROMA_DC || TYPE == H264_CABAC_CHROMA_AC;
    const h264_decoder_slice* s = c->slice;
    const int16_t* scales = h264_dequant_scales[chroma ? s->qpc_mod6 : s->qp_mod6];
    const int factor = 1 << (chroma ? s->qpc_div6 : s->qp_div6);
    unsigned node = 0;
    for (int k = count - 1; k >= 0; --k) {
        int magnitude = 1;
        if (h264_cabac_engine_bin(engine, &one[first_inc[node]])) {
            unsigned rest = h264_cabac_level_rest(engine, &abs[rest_row[node]]);
            // Levels beyond 16 bits cannot come from a legal stream.
            magnitude = 2 + static_cast<int>(rest > 0x7FFD ? 0x7FFD : rest);
            node = after_more[node];
        } else {
            node = after_one[node];
        }
        int level = h264_cabac_engine_signed(engine, magnitude);
        int position = positions[k];
        if (TYPE == H264_CABAC_CHROMA_DC) {
            coeffs[position] = static_cast<int16_t>(level * scales[0] * factor);
        } else if (TYPE == H264_CABAC_I16_DC) {
            coeffs[scan[position]] = static_cast<int16_t>(level);
        } else {
            int raster = scan[position];
            coeffs[raster] = static_cast<int16_t>(level * scales[raster] * factor);
        }
    }
    h264_cabac_engine_store(engine);
    return count;
}

// Luma 4x4 blocks of the coded quadrants (compacted, 64 values a quadrant) or, for Intra 16x16
// AC, all 16 blocks in their places; zeroes what they cover first. Returns the mask of blocks
// with coefficients (bit 4y + x).
template <int TYPE> uint16_t h264_cabac_read_luma(h264_cabac_dec* c, int16_t* blocks)
{
    int cbp = c->mb->cbp & 15;
    int quadrants = TYPE == H264_CABAC_I16_AC ? 4 : __builtin_popcount(cbp);
    h264_zero_blocks(blocks, 4 * quadrants);
    if (c->stop) {
        return 0;
    }
    uint32_t grid = h264_cabac_flag_grid<4>(h264_cabac_neighbour_flags_of(c), 1);
    uint16_t found = 0;
    int next = 0;
    for (int q = 0; q < 4; ++q) {
        if (!((cbp >> q) & 1)) {
            // An uncoded quadrant of Intra 16x16 still takes its place (without AC).
            next += TYPE == H264_CABAC_I16_AC ? 1 : 0;
            continue;
        }
        int16_t* quadrant = blocks + 64 * next++;
        for (int s = 0; s < 4; ++s) {
            int x = 2 * (q & 1) + (s & 1);
            int y = 2 * (q >> 1) + (s >> 1);
            int at = 5 * (y + 1) + x + 1;
            int inc = static_cast<int>(((grid >> (at - 1)) & 1) | (((grid >> (at - 5)) & 1) << 1));
            uint32_t coded =
                h264_cabac_block<TYPE>(c, inc, 1 + 4 * y + x, quadrant + 16 * s) > 0 ? 1u : 0u;
            grid |= coded << at;
            found = static_cast<uint16_t>(found | (coded << (4 * y + x)));
        }
    }
    return found;
}

// Intra 16x16 DC levels in raster order, not yet scaled.
void h264_cabac_read_i16_dc(h264_cabac_dec* c, int16_t dc[16])
{
    std::memset(dc, 0, 16 * sizeof(int16_t));
    if (c->stop) {
        return;
    }
    h264_cabac_neighbour_flags n = h264_cabac_neighbour_flags_of(c);
    int inc = static_cast<int>((n.left & 1) | ((n.top & 1) << 1));
    h264_cabac_block<H264_CABAC_I16_DC>(c, inc, 0, dc);
}

// Chroma residual of a macroblock per its CBP: the dequantised DC values (Cb 0-3, Cr 4-7) and,
// for chroma CBP 2, the AC blocks (Cb then Cr).
void h264_cabac_read_chroma(h264_cabac_dec* c, int16_t* blocks, int16_t dc[8])
{
    std::memset(dc, 0, 8 * sizeof(int16_t));
    int chroma = c->mb->cbp >> 4;
    if (chroma == 0) {
        return;
    }
    h264_zero_blocks(blocks, 8);
    if (c->stop) {
        return;
    }
    const h264_cabac_neighbour_flags n = h264_cabac_neighbour_flags_of(c);
    for (int comp = 0; comp < 2; ++comp) {
        int bit = 17 + comp;
        int inc = static_cast<int>(((n.left >> bit) & 1) | (((n.top >> bit) & 1) << 1));
        h264_cabac_block<H264_CABAC_CHROMA_DC>(c, inc, bit, dc + 4 * comp);
    }
    if (chroma < 2) {
        return;
    }
    for (int comp = 0; comp < 2; ++comp) {
        int base = 19 + 4 * comp;
        uint32_t grid = h264_cabac_flag_grid<2>(n, base);
        for (int blk = 0; blk < 4; ++blk) {
            int x = blk & 1;
            int y = blk >> 1;
            int at = 3 * (y + 1) + x + 1;
            int inc = static_cast<int>(((grid >> (at - 1)) & 1) | (((grid >> (at - 3)) & 1) << 1));
            uint32_t coded = h264_cabac_block<H264_CABAC_CHROMA_AC>(
                                 c, inc, base + blk, blocks + 16 * (4 * comp + blk)) > 0
                                 ? 1u
                                 : 0u;
            grid |= coded << at;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Macroblock kinds

// mvd of the block left of / above (bx, by) for one component.
int h264_cabac_mvd_left(const h264_cabac_dec* c, int bx, int by, int component)
{
    int32_t word;
    if (bx > 0) {
        word = c->cur->mvd[4 * by + bx - 1];
    } else if (c->left) {
        word = c->left->mvd[4 * by + 3];
    } else {
        return 0;
    }
    return component ? (word >> 16) : static_cast<int16_t>(word & 0xFFFF);
}

int h264_cabac_mvd_top(const h264_cabac_dec* c, int bx, int by, int component)
{
    int32_t word;
    if (by > 0) {
        word = c->cur->mvd[4 * (by - 1) + bx];
    } else if (c->top) {
        word = c->top->mvd[12 + bx];
    } else {
        return 0;
    }
    return component ? (word >> 16) : static_cast<int16_t>(word & 0xFFFF);
}

void h264_cabac_partition(h264_cabac_dec* c, int32_t* mvs, int x, int y, int w, int h)
{
    h264_decoder_slice* s = c->slice;
    uint32_t pred = h264_get_mv_predictor(mvs, s->mv_stride, 0, x, y, w, h, c->mb->flags);
    int dx =
        h264_cabac_read_mvd(c, h264_cabac_mvd_left(c, x, y, 0), h264_cabac_mvd_top(c, x, y, 0), 0);
    int dy =
        h264_cabac_read_mvd(c, h264_cabac_mvd_left(c, x, y, 1), h264_cabac_mvd_top(c, x, y, 1), 1);
    uint32_t word = h264_mv_pack(h264_mv_x(pred) + dx, h264_mv_y(pred) + dy, 0);
    int32_t mvd = static_cast<int32_t>((static_cast<uint32_t>(dy) << 16) |
                                       (static_cast<uint32_t>(dx) & 0xFFFF));
    for (int yy = y; yy < y + h; ++yy) {
        for (int xx = x; xx < x + w; ++xx) {
            c->cur->mvd[4 * yy + xx] = mvd;
        }
    }
    h264_decoder_store_mv(mvs, s->mv_stride, x, y, w, h, word);
    h264_decoder_predict_partition(s, c->mb, word, x, y, w, h);
}

void h264_cabac_inter(h264_cabac_dec* c, int32_t* mvs)
{
    h264_decoder_mb* mb = c->mb;
    if (mb->kind == H264_MB_P_8X8) {
        for (int i = 0; i < 4; ++i) {
            if (!biari_decode_symbol(&c->dep, &c->mot.b8_type_contexts[0][1])) {
                h264_cabac_stop(c, 37);
                return;
            }
        }
    }
    if (mb->num_ref >= 2) {
        h264_cabac_stop(c, 38);
        return;
    }
    switch (mb->kind) {
    case H264_MB_P_16X16:
        h264_cabac_partition(c, mvs, 0, 0, 4, 4);
        break;
    case H264_MB_P_16X8:
        h264_cabac_partition(c, mvs, 0, 0, 4, 2);
        h264_cabac_partition(c, mvs, 0, 2, 4, 2);
        break;
    case H264_MB_P_8X16:
        h264_cabac_partition(c, mvs, 0, 0, 2, 4);
        h264_cabac_partition(c, mvs, 2, 0, 2, 4);
        break;
    default:
        for (int i = 0; i < 4; ++i) {
            h264_cabac_partition(c, mvs, 2 * (i & 1), 2 * (i >> 1), 2, 2);
        }
        break;
    }
    mb->cbp = static_cast<uint16_t>(h264_cabac_read_cbp(c));
    if (mb->cbp) {
        h264_cabac_read_dqp(c);
    } else {
        c->prev_qp_delta_nonzero = false;
    }
    alignas(16) int16_t blocks[256];
    mb->nonzero_blocks = h264_cabac_read_luma<H264_CABAC_LUMA>(c, blocks);
    h264_reconstruct_inter_luma_blocks(c->slice, mb, blocks);
    if ((mb->cbp >> 4) >= 1) {
        int16_t dc[8];
        h264_cabac_read_chroma(c, blocks, dc);
        h264_reconstruct_inter_chroma_blocks(c->slice, mb, blocks, dc);
    }
}

// I_PCM: the samples start at the byte after the bits the arithmetic decoder has taken in plus
// the stop bit of its flush; the decoder starts again behind them.
void h264_cabac_pcm(h264_cabac_dec* c)
{
    h264_decoder_slice* s = c->slice;
    int first = bs_rd_bits_used(&s->rd) / 8;
    int consumed = 8 * (c->position - first) - h264_cabac_lookahead_bits(&c->dep);
    int at = first + (consumed + 1 + 7) / 8;
    int payload = s->rd.buf_len_bits / 8;
    uint8_t samples[384];
    if (at + 384 > payload) {
        h264_cabac_stop(c, 20);
        return;
    }
    std::memcpy(samples, s->rd.buf + at, 384);
    h264_reconstruct_pcm(s, c->mb, samples);
    arideco_start_decoding(&c->dep, c->dep.length, c->dep.buffer, at + 384, &c->position);
}

void h264_cabac_intra(h264_cabac_dec* c, int32_t* mvs)
{
    h264_decoder_slice* s = c->slice;
    h264_decoder_mb* mb = c->mb;
    h264_decoder_frame* f = c->frame;
    uint8_t* modes = h264_frame_intra_modes(f, mb->mb_x, mb->mb_y);
    mb->intra = 1;
    mb->flags |= H264_MBF_INTRA | H264_MBF_ONE_VECTOR;
    h264_decoder_store_mv(mvs, s->mv_stride, 0, 0, 4, 4, H264_MV_INTRA);
    if (mb->kind == H264_MB_I_PCM) {
        std::memset(modes, 2, 16);
        // Neighbours see a PCM macroblock as fully coded.
        c->cur->coded_block_flags = 0x7FFFFFF;
        mb->cbp = 0x2F;
        mb->nonzero_blocks = 0xFFFF;
        c->prev_qp_delta_nonzero = false;
        h264_cabac_pcm(c);
        return;
    }
    if (mb->kind == H264_MB_I_NXN) {
        mb->flags |= H264_MBF_I_NXN;
        BiContextType* ipr = c->tex.ipr_contexts;
        h264_cabac_engine e = h264_cabac_engine_load(&c->dep);
        for (int b = 0; b < 16; ++b) {
            int x = h264_block_x(b) >> 2;
            int y = h264_block_y(b) >> 2;
            int pred = h264_decoder_predicted_intra_mode(s, mb, c->addr, modes, x, y);
            int mode = pred;
            if (!h264_cabac_engine_bin(e, &ipr[0])) {
                int rem = h264_cabac_engine_bin(e, &ipr[1]);
                rem |= h264_cabac_engine_bin(e, &ipr[1]) << 1;
                rem |= h264_cabac_engine_bin(e, &ipr[1]) << 2;
                mode = rem + (rem >= pred ? 1 : 0);
            }
            modes[4 * y + x] = static_cast<uint8_t>(mode);
        }
        h264_cabac_engine_store(e);
    } else {
        std::memset(modes, 2, 16);
    }
    mb->intra_chroma_pred_mode = static_cast<uint8_t>(h264_cabac_read_chroma_mode(c));
    if (mb->intra_chroma_pred_mode) {
        mb->flags |= H264_MBF_CHROMA_MODE;
    }
    if (mb->kind == H264_MB_I_16X16) {
        h264_cabac_read_dqp(c);
    } else {
        mb->cbp = static_cast<uint16_t>(h264_cabac_read_cbp(c));
        if (mb->cbp) {
            h264_cabac_read_dqp(c);
        } else {
            c->prev_qp_delta_nonzero = false;
        }
    }
    h264_decoder_intra_neighbours(s, mb, c->addr);
    alignas(16) int16_t blocks[256];
    if (mb->kind == H264_MB_I_16X16) {
        int16_t dc[16];
        h264_cabac_read_i16_dc(c, dc);
        h264_cabac_read_luma<H264_CABAC_I16_AC>(c, blocks);
        h264_reconstruct_i16_luma_blocks(s, mb, dc, blocks);
    } else {
        mb->nonzero_blocks = h264_cabac_read_luma<H264_CABAC_LUMA>(c, blocks);
        h264_reconstruct_i4_luma_blocks(s, mb, blocks);
    }
    int16_t dc[8];
    h264_cabac_read_chroma(c, blocks, dc);
    h264_reconstruct_intra_chroma_blocks(s, mb, (mb->cbp >> 4) ? blocks : nullptr, dc);
}

} // namespace

int h264_decode_slice_cabac(h264_decoder_slice* slice, int mb_x, int mb_y)
{
    h264_decoder* dec = slice->dec;
    h264_decoder_frame* f = dec->frame;
    int w = f->width_in_mbs;
    int h = f->height_in_mbs;
    int addr = mb_y * w + mb_x;
    h264_cabac_mb* records = static_cast<h264_cabac_mb*>(f->cabac_mbs);
    h264_decoder_mb mb;
    h264_cabac_dec c;
    c.slice = slice;
    c.frame = f;
    c.mb = &mb;
    c.stop = false;
    c.prev_qp_delta_nonzero = false;
    h264_encoder_init_cabac_contexts(&c.mot, &c.tex, slice->is_intra != 0, slice->qp,
                                     slice->cabac_init_idc);
    // cabac_alignment_one_bit, then the arithmetic decoder over the payload and three bytes of
    // the padding behind it.
    bs_rd_align(&slice->rd, 8);
    int first = bs_rd_bits_used(&slice->rd) / 8;
    int length = (slice->rd.buf_len_bits + 31) / 8;
    if (first >= slice->rd.buf_len_bits / 8) {
        video_decoder_set_error(&slice->error, 20);
        return addr;
    }
    arideco_start_decoding(&c.dep, length, slice->rd.buf, first, &c.position);
    // The parser keeps the flag for the CAVLC end-of-slice test of later slices.
    if (!slice->parse_only) {
        dec->sps_seen = 0;
    }
    // The macroblock to the left, when this loop decoded it as skipped, and its motion word.
    bool left_skipped = false;
    uint32_t left_word = 0;
    for (;;) {
        zv_media_assertf(mb_x >= 0 && mb_x < w, "mb_x<frame->width_in_mbs");
        h264_decoder_start_mb(slice, &mb, mb_x, mb_y, addr);
        c.addr = addr;
        c.cur = &records[addr];
        std::memset(c.cur, 0, sizeof(*c.cur));
        c.left = (mb.flags & H264_MBF_LEFT) ? &records[addr - 1] : nullptr;
        c.top = (mb.flags & H264_MBF_TOP) ? &records[addr - w] : nullptr;
        int32_t* mvs = f->mvs + 4 * mb_y * slice->mv_stride + 4 * mb_x;
        bool skip = !slice->is_intra && h264_cabac_read_skip(&c);
        uint16_t stored_flags;
        uint32_t word = 0;
        if (skip) {
            mb.kind = H264_MB_P_SKIP;
            mb.flags |= H264_MBF_SKIP | H264_MBF_ONE_VECTOR;
            word = h264_decoder_skip_macroblock(slice, mb_x, mb_y, mb.flags, mvs);
            c.prev_qp_delta_nonzero = false;
            stored_flags = static_cast<uint16_t>(slice->qp << 10 | mb.flags);
        } else {
            h264_cabac_read_mb_type(&c);
            if (mb.kind >= H264_MB_I_NXN) {
                h264_cabac_intra(&c, mvs);
                int qp = mb.kind == H264_MB_I_PCM ? 0 : slice->qp;
                stored_flags = static_cast<uint16_t>(qp << 10 | mb.flags);
            } else {
                if (mb.kind == H264_MB_P_16X16) {
                    mb.flags |= H264_MBF_ONE_VECTOR;
                }
                h264_cabac_inter(&c, mvs);
                std::memset(h264_frame_intra_modes(f, mb_x, mb_y), 2, 16);
                stored_flags = static_cast<uint16_t>(slice->qp << 10 | mb.flags);
            }
            if (c.stop && (slice->error == 37 || slice->error == 38)) {
                // Nothing of this macroblock was reconstructed: it is concealed with the rest.
                return addr;
            }
        }
        c.cur->nonzero_blocks = mb.kind == H264_MB_I_16X16 ? 0 : mb.nonzero_blocks;
        c.cur->flags = stored_flags;
        c.cur->cbp = mb.cbp;
        f->cavlc_mbs[addr].nonzero_blocks = mb.nonzero_blocks;
        f->cavlc_mbs[addr].flags = stored_flags;
        if (skip) {
            h264_decoder_finish_skipped_mb(slice, mb_x, mb_y, stored_flags,
                                           left_skipped && left_word == word);
        } else {
            h264_decoder_set_macroblock_info(f, slice, mb_x, mb_y, &mb, mvs);
            h264_decoder_finish_mb(slice, mb_x, mb_y);
        }
        left_skipped = skip;
        left_word = word;

        ++addr;
        if (++mb_x == w) {
            mb_x = 0;
            left_skipped = false;
            if (++mb_y == h) {
                return addr;
            }
        }
        if (c.stop || h264_cabac_word_position(&c.dep) >= c.dep.length) {
            return addr;
        }
        if (h264_cabac_decode_final(&c.dep)) {
            return addr;
        }
    }
}
