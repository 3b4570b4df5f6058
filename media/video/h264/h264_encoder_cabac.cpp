// CABAC macroblock writing of the encoder: mb_skip_flag, mb_type, prediction modes, vector
// differences, coded_block_pattern, mb_qp_delta and the residual blocks of one descriptor, with
// the context increments of the standard computed from a neighbour record per macroblock. The
// contexts are laid out as the decoder reads them, so the two stay mirror images. end_of_slice_flag
// is written by the descriptor flush, once the next macroblock is known to fit.
#include "media/video/h264/h264_encoder_slice.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/video/h264/h264_cabac.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/h264/h264_tables.h"

#include <cstring>

namespace {

struct cabacMb
{
    h264_encoder_slice* s;
    h264_mb_descriptor* d;
    EncodingEnvironment* e;
    MotionInfoContexts* mot;
    TextureInfoContexts* tex;
    h264_cabac_mb* cur;
    const h264_cabac_mb* left;
    const h264_cabac_mb* top;
    bool intra;
};

cabacMb cabacStart(h264_encoder_slice* s, h264_mb_descriptor* d, bool intra)
{
    cabacMb m;
    m.s = s;
    m.d = d;
    m.e = &s->cabac->eep;
    m.mot = &s->cabac->mot;
    m.tex = &s->cabac->tex;
    h264_encoder_frame_info* info = h264_frame_info(s->frame);
    int w = s->frame->mb_width;
    int addr = d->mb_y * w + d->mb_x;
    m.cur = info->cabac_records + addr;
    std::memset(m.cur, 0, sizeof(*m.cur));
    m.left = (d->neighbours & H264_NB_LEFT) ? m.cur - 1 : nullptr;
    m.top = (d->neighbours & H264_NB_TOP) ? m.cur - w : nullptr;
    m.intra = intra;
    return m;
}

// The records of the finished macroblock: the CABAC one for later contexts, the CAVLC one for
// the deblocking filter.
void cabacRecord(const cabacMb& m, uint32_t flags, uint16_t cbp, uint16_t nonzero)
{
    uint32_t word = static_cast<uint32_t>(m.s->last_qp) << 10 | (m.d->neighbours & 0xF) | flags;
    m.cur->flags = static_cast<uint16_t>(word | (m.d->neighbours & H264_NB_OUTSIDE_ROI));
    m.cur->cbp = cbp;
    m.cur->nonzero_blocks = nonzero;
    h264_encoder_frame_info* info = h264_frame_info(m.s->frame);
    h264_cavlc_mb* r = info->records + (m.cur - info->cabac_records);
    r->nonzero_blocks = m.d->coef_map;
    r->flags = word;
}

void cabacSkipFlag(const cabacMb& m, int bin)
{
    int inc = 0;
    if (m.left && !(m.left->flags & 0x40)) {
        ++inc;
    }
    if (m.top && !(m.top->flags & 0x40)) {
        ++inc;
    }
    biari_encode_symbol(m.e, static_cast<short>(bin), &m.mot->mb_type_contexts[1][inc]);
}

// The intra mb_type bins behind the prefix (contexts as the decoder takes them).
void cabacIntraType(const cabacMb& m, BiContextType* first, BiContextType* luma,
                    BiContextType* chroma, BiContextType* chroma2, BiContextType* pred_hi,
                    BiContextType* pred_lo)
{
    const h264_mb_descriptor* d = m.d;
    if (d->type == H264_MB_TYPE_I4x4) {
        biari_encode_symbol(m.e, 0, first);
        return;
    }
    biari_encode_symbol(m.e, 1, first);
    biari_encode_symbol_final(m.e, 0);
    int cbp_chroma = (d->cbp >> 4) & 3;
    biari_encode_symbol(m.e, (d->cbp & 15) ? 1 : 0, luma);
    biari_encode_symbol(m.e, cbp_chroma ? 1 : 0, chroma);
    if (cbp_chroma) {
        biari_encode_symbol(m.e, cbp_chroma == 2 ? 1 : 0, chroma2);
    }
    int pred = d->i16.luma_mode;
    biari_encode_symbol(m.e, static_cast<short>((pred >> 1) & 1), pred_hi);
    biari_encode_symbol(m.e, static_cast<short>(pred & 1), pred_lo);
}

void cabacMbType(const cabacMb& m)
{
    int type = m.d->type;
    BiContextType* t = m.mot->mb_type_contexts[1];
    if (type >= 1 && type <= 4) {
        biari_encode_symbol(m.e, 0, &t[4]);
        if (type == 1 || type == 4) {
            biari_encode_symbol(m.e, 0, &t[5]);
            biari_encode_symbol(m.e, type == 4 ? 1 : 0, &t[6]);
        } else {
            biari_encode_symbol(m.e, 1, &t[5]);
            biari_encode_symbol(m.e, type == 2 ? 1 : 0, &t[7]);
        }
        return;
    }
    zv_media_assertf(type == H264_MB_TYPE_I4x4 || type == H264_MB_TYPE_I16x16, "0");
    if (m.s->intra_slice) {
        int inc = 0;
        if (m.left && !(m.left->flags & 0x20)) {
            ++inc;
        }
        if (m.top && !(m.top->flags & 0x20)) {
            ++inc;
        }
        BiContextType* i = m.mot->mb_type_contexts[0];
        cabacIntraType(m, &i[inc], &i[4], &i[5], &i[6], &i[7], &i[8]);
        return;
    }
    biari_encode_symbol(m.e, 1, &t[4]);
    cabacIntraType(m, &t[7], &t[8], &t[9], &t[9], &t[10], &t[10]);
}

void cabacChromaMode(const cabacMb& m, int mode)
{
    int inc = 0;
    if (m.left && (m.left->flags & 0x80)) {
        ++inc;
    }
    if (m.top && (m.top->flags & 0x80)) {
        ++inc;
    }
    BiContextType* ctx = m.tex->cipr_contexts;
    if (mode == 0) {
        biari_encode_symbol(m.e, 0, &ctx[inc]);
        return;
    }
    biari_encode_symbol(m.e, 1, &ctx[inc]);
    unary_bin_max_encode(m.e, static_cast<unsigned>(mode - 1), &ctx[3], 0, 2);
}

void cabacCbp(const cabacMb& m, int cbp)
{
    int luma = cbp & 15;
    for (int q = 0; q < 4; ++q) {
        int a = (q & 1) ? !((luma >> (q - 1)) & 1) : (m.left ? !((m.left->cbp >> (q + 1)) & 1) : 0);
        int b = (q >> 1) ? !((luma >> (q - 2)) & 1) : (m.top ? !((m.top->cbp >> (q + 2)) & 1) : 0);
        biari_encode_symbol(m.e, static_cast<short>((luma >> q) & 1),
                            &m.tex->cbp_contexts[0][a + 2 * b]);
    }
    int chroma = (cbp >> 4) & 3;
    int la = m.left ? (m.left->cbp >> 4) : 0;
    int ta = m.top ? (m.top->cbp >> 4) : 0;
    biari_encode_symbol(m.e, chroma ? 1 : 0, &m.tex->cbp_contexts[1][(la != 0) + 2 * (ta != 0)]);
    if (chroma) {
        biari_encode_symbol(m.e, chroma == 2 ? 1 : 0,
                            &m.tex->cbp_contexts[2][(la == 2) + 2 * (ta == 2)]);
    }
}

void cabacQpDelta(const cabacMb& m)
{
    h264_encoder_slice* s = m.s;
    int delta = s->qp - s->last_qp;
    if (delta > 25) {
        delta -= 52;
    } else if (delta < -26) {
        delta += 52;
    }
    BiContextType* ctx = m.tex->delta_qp_contexts;
    int k = delta > 0 ? 2 * delta - 1 : -2 * delta;
    biari_encode_symbol(m.e, k ? 1 : 0, &ctx[s->last_qp_delta ? 1 : 0]);
    if (k) {
        for (int i = 1; i < k; ++i) {
            biari_encode_symbol(m.e, 1, &ctx[i == 1 ? 2 : 3]);
        }
        biari_encode_symbol(m.e, 0, &ctx[k == 1 ? 2 : 3]);
    }
    s->last_qp_delta = static_cast<int8_t>(delta);
    s->last_qp = s->qp;
}

// A neighbouring block's coded_block_flag: inside the macroblock from its own flags, else from
// the neighbour's (a missing one counts as coded for intra). Inside or not is selected by a
// mask: which blocks a macroblock codes follows its pattern, and the branch mispredicted.
inline int cabacFlag(const cabacMb& m, const h264_cabac_mb* other, bool inside, int bit_inside,
                     int bit_outside)
{
    // bit_inside means nothing (it may be negative) for a block on the macroblock's edge.
    const uint32_t own = m.cur->coded_block_flags >> (bit_inside & 31);
    const uint32_t theirs =
        other ? other->coded_block_flags >> bit_outside : static_cast<uint32_t>(m.intra ? 1 : 0);
    const uint32_t select = 0u - static_cast<uint32_t>(inside);
    return static_cast<int>(((own & select) | (theirs & ~select)) & 1);
}

// The significance map of one block from its level_run words, run by run: each zero before a
// coefficient is a 0 bin, the coefficient a 1 bin and its last flag. A coefficient at the
// block's final position has neither (it is inferred). Chroma DC's positions share context 2
// from position 2 on; the other kinds have one context per position (from map and last). The
// engine goes in and out by value, so that the caller's never has its address taken, and the
// map is inlined into the block writer: returned from a call, the engine went through memory.
template <bool ChromaDc>
__attribute__((always_inline)) inline h264_cabac_encoder_engine
cabacMap(h264_cabac_encoder_engine e, BiContextType* map, BiContextType* last, int n,
         const uint16_t* words, int count)
{
    auto context = [](int position) { return ChromaDc ? (position < 2 ? position : 2) : position; };
    int position = -1;
    for (int k = 0; k < count; ++k) {
        for (int zeros = words[k] & 15; zeros > 0; --zeros) {
            ++position;
            h264_cabac_encoder_bin(e, 0, &map[context(position)]);
        }
        ++position;
        if (position == n - 1) {
            break;
        }
        int ci = context(position);
        h264_cabac_encoder_bin(e, 1, &map[ci]);
        h264_cabac_encoder_bin(e, k == count - 1 ? 1 : 0, &last[ci]);
    }
    return e;
}

// coeff_abs_level_minus1 behind its first bin for a magnitude above 1: the common magnitude 2 is
// one bin inline, longer ones go through the binarisation.
inline h264_cabac_encoder_engine cabacLevelRest(h264_cabac_encoder_engine e, int magnitude,
                                                BiContextType* ctx)
{
    if (magnitude == 2) {
        h264_cabac_encoder_bin(e, 0, ctx);
        return e;
    }
    return h264_cabac_encoder_level(e, static_cast<unsigned>(magnitude - 2), ctx);
}

// One residual block from its level_run words, with the engine in locals throughout.
void cabacBlock(const cabacMb& m, int kind, int inc, int flag_bit, const uint16_t* words, int count)
{
    h264_cabac_rows rows = h264_cabac_rows_of(kind);
    h264_cabac_encoder_engine e = h264_cabac_encoder_load(m.e);
    h264_cabac_encoder_bin(e, count ? 1 : 0, &m.tex->bcbp_contexts[rows.bcbp][inc]);
    if (!count) {
        h264_cabac_encoder_store(e);
        return;
    }
    m.cur->coded_block_flags |= 1u << flag_bit;
    BiContextType* map = m.tex->map_contexts[rows.map];
    BiContextType* last = m.tex->last_contexts[rows.map];
    if (kind == 6) {
        e = cabacMap<true>(e, map, last, 4, words, count);
    } else if (kind == 1 || kind == 7) {
        // AC blocks start at scan position 1, which takes the first context.
        e = cabacMap<false>(e, map + 1, last + 1, 15, words, count);
    } else {
        e = cabacMap<false>(e, map, last, 16, words, count);
    }
    BiContextType* one = m.tex->one_contexts[rows.level];
    BiContextType* abs = m.tex->abs_contexts[rows.level];
    // The levels in reverse scan order, in two phases. Until the first magnitude above 1, every
    // earlier level was a 1, so the first bin's context is the count of them plus one (at most
    // 4). From then on it is context 0, and the rest's context the count of levels above 1 (at
    // most max_abs_ctx).
    int k = count - 1;
    for (; k >= 0; --k) {
        int magnitude = h264_level_run_magnitude(words[k]);
        int ones = count - 1 - k;
        BiContextType* first = &one[ones < 3 ? ones + 1 : 4];
        if (magnitude > 1) {
            h264_cabac_encoder_bin(e, 1, first);
            e = cabacLevelRest(e, magnitude, &abs[0]);
            h264_cabac_encoder_bypass(e, words[k] >> 15);
            --k;
            break;
        }
        h264_cabac_encoder_bin(e, 0, first);
        h264_cabac_encoder_bypass(e, words[k] >> 15);
    }
    BiContextType* rest = &abs[1];
    BiContextType* last_rest = &abs[rows.max_abs_ctx];
    for (; k >= 0; --k) {
        int magnitude = h264_level_run_magnitude(words[k]);
        if (magnitude > 1) {
            h264_cabac_encoder_bin(e, 1, &one[0]);
            e = cabacLevelRest(e, magnitude, rest);
            rest += rest < last_rest ? 1 : 0;
        } else {
            h264_cabac_encoder_bin(e, 0, &one[0]);
        }
        h264_cabac_encoder_bypass(e, words[k] >> 15);
    }
    h264_cabac_encoder_store(e);
}

// Luma 4x4 blocks (kind 5, or kind 1) of the 8x8 blocks in mask; returns the words after them.
const uint16_t* cabacLuma(const cabacMb& m, const uint16_t* words, unsigned mask, int kind,
                          uint16_t* nonzero)
{
    for (int k = 0; k < 16; ++k) {
        int q = k >> 2;
        if (!(mask & (1u << q))) {
            continue;
        }
        int x = 2 * (q & 1) + (k & 1);
        int y = 2 * (q >> 1) + ((k >> 1) & 1);
        int bit = 1 + 4 * y + x;
        int a = cabacFlag(m, m.left, x > 0, bit - 1, 1 + 4 * y + 3);
        int b = cabacFlag(m, m.top, y > 0, bit - 4, 1 + 12 + x);
        int count = m.d->block_words[k];
        cabacBlock(m, kind, a + 2 * b, bit, words, count);
        if (count) {
            *nonzero = static_cast<uint16_t>(*nonzero | (1u << (4 * y + x)));
        }
        words += count;
    }
    return words;
}

void cabacChroma(const cabacMb& m, const uint16_t* words)
{
    int pattern = (m.d->cbp >> 4) & 3;
    if (pattern == 0) {
        return;
    }
    for (int p = 0; p < 2; ++p) {
        int bit = 17 + p;
        int a = cabacFlag(m, m.left, false, bit, bit);
        int b = cabacFlag(m, m.top, false, bit, bit);
        int count = m.d->chroma_dc_words[p];
        cabacBlock(m, 6, a + 2 * b, bit, words, count);
        words += count;
    }
    if (pattern < 2) {
        return;
    }
    for (int p = 0; p < 2; ++p) {
        int base = 19 + 4 * p;
        for (int blk = 0; blk < 4; ++blk) {
            int x = blk & 1;
            int y = blk >> 1;
            int a = cabacFlag(m, m.left, x > 0, base + blk - 1, base + 2 * y + 1);
            int b = cabacFlag(m, m.top, y > 0, base + blk - 2, base + 2 + x);
            int count = m.d->chroma_ac_words[4 * p + blk];
            cabacBlock(m, 7, a + 2 * b, base + blk, words, count);
            words += count;
        }
    }
}

int cabacMvdComponent(const cabacMb& m, int bx, int by, int component)
{
    auto part = [component](int32_t word) {
        return component ? (word >> 16) : static_cast<int16_t>(word & 0xFFFF);
    };
    int left = 0;
    if (bx > 0) {
        left = part(m.cur->mvd[4 * by + bx - 1]);
    } else if (m.left) {
        left = part(m.left->mvd[4 * by + 3]);
    }
    int top = 0;
    if (by > 0) {
        top = part(m.cur->mvd[4 * (by - 1) + bx]);
    } else if (m.top) {
        top = part(m.top->mvd[12 + bx]);
    }
    return (left < 0 ? -left : left) + (top < 0 ? -top : top);
}

void cabacMvd(const cabacMb& m, int value, int sum, int component)
{
    int entry = sum < 3 ? 0 : (sum > 32 ? 3 : 2);
    BiContextType* first = &m.mot->mv_res_contexts[0][5 * component + entry];
    if (value == 0) {
        biari_encode_symbol(m.e, 0, first);
        return;
    }
    biari_encode_symbol(m.e, 1, first);
    unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
    unary_exp_golomb_mv_encode(m.e, magnitude - 1, &m.mot->mv_res_contexts[1][5 * component], 3);
    biari_encode_symbol_eq_prob(m.e, value < 0 ? 1 : 0);
}

void h264_write_skip_macroblock_cabac(h264_encoder_slice* s, h264_mb_descriptor* d, const uint16_t*,
                                      bool)
{
    cabacMb m = cabacStart(s, d, false);
    cabacSkipFlag(m, 1);
    s->last_qp_delta = 0;
    cabacRecord(m, 0x140, 0, 0);
    h264_frame_info(s->frame)
        ->records[m.cur - h264_frame_info(s->frame)->cabac_records]
        .nonzero_blocks = 0;
}

void h264_write_inter_macroblock_cabac(h264_encoder_slice* s, h264_mb_descriptor* d,
                                       const uint16_t* chroma, bool last)
{
    if (d->inter.zero && d->chroma_words == 0) {
        s->frame->still_mbs++;
    }
    if (d->inter.skippable && d->chroma_words == 0) {
        h264_write_skip_macroblock_cabac(s, d, chroma, last);
        return;
    }
    cabacMb m = cabacStart(s, d, false);
    cabacSkipFlag(m, 0);
    cabacMbType(m);
    if (d->type == 4) {
        for (int i = 0; i < 4; ++i) {
            biari_encode_symbol(m.e, 1, &m.mot->b8_type_contexts[0][1]);
        }
    }
    const h264_partition_layout& layout = h264_partition_layouts[d->type];
    for (int p = 0; p < layout.count; ++p) {
        const uint8_t* r = layout.rect[p];
        int bx = r[0] >> 2;
        int by = r[1] >> 2;
        int dx = d->inter.mvd_x[p];
        int dy = d->inter.mvd_y[p];
        cabacMvd(m, dx, cabacMvdComponent(m, bx, by, 0), 0);
        cabacMvd(m, dy, cabacMvdComponent(m, bx, by, 1), 1);
        int32_t word = static_cast<int32_t>((static_cast<uint32_t>(dy) << 16) |
                                            (static_cast<uint32_t>(dx) & 0xFFFF));
        for (int y = by; y < (r[1] + r[3]) >> 2; ++y) {
            for (int x = bx; x < (r[0] + r[2]) >> 2; ++x) {
                m.cur->mvd[4 * y + x] = word;
            }
        }
    }
    int cbp = d->cbp & 63;
    cabacCbp(m, cbp);
    if (cbp) {
        cabacQpDelta(m);
    } else {
        s->last_qp_delta = 0;
    }
    uint16_t nonzero = 0;
    cabacLuma(m, h264_descriptor_words(d), cbp & 15, 5, &nonzero);
    cabacChroma(m, chroma);
    cabacRecord(m, d->type == H264_MB_TYPE_P16x16 ? 0x100 : 0, static_cast<uint16_t>(cbp), nonzero);
}

void h264_write_i16_macroblock_cabac(h264_encoder_slice* s, h264_mb_descriptor* d,
                                     const uint16_t* chroma, bool)
{
    cabacMb m = cabacStart(s, d, true);
    if (!s->intra_slice) {
        cabacSkipFlag(m, 0);
    }
    cabacMbType(m);
    cabacChromaMode(m, d->i16.chroma_mode);
    cabacQpDelta(m);
    const uint16_t* words = h264_descriptor_words(d);
    int a = cabacFlag(m, m.left, false, 0, 0);
    int b = cabacFlag(m, m.top, false, 0, 0);
    cabacBlock(m, 0, a + 2 * b, 0, words, d->i16.dc_words);
    words += d->i16.dc_words;
    bool luma = (d->cbp & 15) != 0;
    uint16_t nonzero = 0;
    if (luma) {
        cabacLuma(m, words, 15, 1, &nonzero);
    }
    cabacChroma(m, chroma);
    uint32_t flags = 0x110 | (d->i16.chroma_mode ? 0x80 : 0);
    cabacRecord(m, flags, static_cast<uint16_t>((d->cbp & 0x30) | (luma ? 15 : 0)), 0);
}

void h264_write_i4_macroblock_cabac(h264_encoder_slice* s, h264_mb_descriptor* d,
                                    const uint16_t* chroma, bool)
{
    cabacMb m = cabacStart(s, d, true);
    if (!s->intra_slice) {
        cabacSkipFlag(m, 0);
    }
    cabacMbType(m);
    BiContextType* ipr = m.tex->ipr_contexts;
    for (int k = 0; k < 16; ++k) {
        int mode = d->i4.modes[k];
        if (mode == 255) {
            biari_encode_symbol(m.e, 1, &ipr[0]);
            continue;
        }
        biari_encode_symbol(m.e, 0, &ipr[0]);
        for (int bit = 0; bit < 3; ++bit) {
            biari_encode_symbol(m.e, static_cast<short>((mode >> bit) & 1), &ipr[1]);
        }
    }
    cabacChromaMode(m, d->i4.chroma_mode);
    int cbp = d->cbp & 63;
    cabacCbp(m, cbp);
    uint16_t nonzero = 0;
    if (cbp) {
        cabacQpDelta(m);
        cabacLuma(m, h264_descriptor_words(d), cbp & 15, 5, &nonzero);
        cabacChroma(m, chroma);
    } else {
        s->last_qp_delta = 0;
    }
    uint32_t flags = 0x130 | (d->i4.chroma_mode ? 0x80 : 0);
    cabacRecord(m, flags, static_cast<uint16_t>(cbp), nonzero);
}

} // namespace

const h264_mb_writer_fn cabac_encode_functions[4] = {
    h264_write_skip_macroblock_cabac, h264_write_inter_macroblock_cabac,
    h264_write_i16_macroblock_cabac, h264_write_i4_macroblock_cabac};

int h264_cabac_writer_bits(const h264_cabac_writer* w)
{
    const EncodingEnvironment* e = &w->eep;
    return bs_wr_num_bits(e->writer) + 8 * (e->pending + 1) +
           16 * static_cast<int>(e->chunks_outstanding) + (17 - e->bits_to_go);
}
