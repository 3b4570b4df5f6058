// CAVLC macroblock writing of the encoder: mb_skip_run, mb_type, prediction modes, vector
// differences, coded_block_pattern, mb_qp_delta and the residual blocks of one descriptor, with
// the neighbour record and the total-coefficient counts that later macroblocks and the
// deblocking filter read.
#include "media/video/h264/h264_encoder_slice.h"

#include "media/video/h264/h264_cavlc_tables.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/h264/h264_residual.h"

#include <cstring>

namespace {

struct cavlcCbpCodes
{
    uint8_t intra[48];
    uint8_t inter[48];
    cavlcCbpCodes()
    {
        for (int code = 0; code < 48; ++code) {
            intra[h264_cbp_intra[code]] = static_cast<uint8_t>(code);
            inter[h264_cbp_inter[code]] = static_cast<uint8_t>(code);
        }
    }
};

const cavlcCbpCodes& cavlcCbp()
{
    static const cavlcCbpCodes codes;
    return codes;
}

} // namespace

namespace {

// The coeff_token table of each nC from -1 (chroma DC) to 16, so that a block picks its table
// by one load.
struct cavlcTokenTables
{
    const h264_vlc_code* by_nc[18];
};

constexpr cavlcTokenTables cavlcMakeTokenTables()
{
    cavlcTokenTables t{};
    for (int nc = -1; nc <= 16; ++nc) {
        t.by_nc[nc + 1] =
            nc >= 8 ? h264_coeff_token_fixed.codes
                    : h264_coeff_token_tables[nc < 0 ? 3 : (nc < 2 ? 0 : (nc < 4 ? 1 : 2))];
    }
    return t;
}

constexpr cavlcTokenTables kCavlcTokenTables = cavlcMakeTokenTables();

// One residual block into b, a writer the caller keeps in locals: its word stores go through a
// byte pointer, after which pending bits held in memory would be reloaded and stored again
// around every field. Inlined into the macroblock's loops, so that one copy serves all blocks.
__attribute__((always_inline)) inline void cavlcBlock(bs_wr& b, const uint16_t* words, int count,
                                                      int max_coeff, int nc)
{
    const h264_vlc_code* tokens = kCavlcTokenTables.by_nc[nc + 1];
    if (count == 0) {
        bs_wr_write(&b, tokens[0].code, tokens[0].length);
        return;
    }
    // The trailing ones (at most three magnitudes of 1 at the end of the scan), their signs
    // (the last coefficient's first) and the zeros before them, without loops: the count and
    // the magnitudes are the picture's. An index before the block's first word is clamped to
    // it, and what it reads is masked off.
    auto at = [words](int i) { return static_cast<unsigned>(words[i > 0 ? i : 0]); };
    auto one = [&at](int i) {
        return static_cast<unsigned>((i >= 0) & (h264_level_run_magnitude(at(i)) == 1));
    };
    const unsigned one1 = one(count - 1);
    const unsigned one2 = one1 & one(count - 2);
    const unsigned one3 = one2 & one(count - 3);
    const int ones = static_cast<int>(one1 + one2 + one3);
    unsigned signs = (at(count - 1) >> 15) & one1;
    signs = (signs << one2) | ((at(count - 2) >> 15) & one2);
    signs = (signs << one3) | ((at(count - 3) >> 15) & one3);
    const h264_vlc_code token = tokens[count * 4 + ones];
    // coeff_token and the signs behind it in one field of at most 19 bits.
    bs_wr_write(&b, static_cast<unsigned>(token.code) << ones | signs, token.length + ones);
    int zeros =
        static_cast<int>((at(count - 1) & 15 & (0u - one1)) + (at(count - 2) & 15 & (0u - one2)) +
                         (at(count - 3) & 15 & (0u - one3)));
    // Each level's prefix and suffix go out as one field (at most 28 bits): the prefix's zeros
    // and its 1 bit are the suffix field's leading 1 at the right length.
    int suffix_length = count > 10 && ones < 3 ? 1 : 0;
    for (int i = count - 1 - ones; i >= 0; --i) {
        unsigned word = words[i];
        zeros += static_cast<int>(word & 15);
        int magnitude = h264_level_run_magnitude(static_cast<uint16_t>(word));
        int level_code = 2 * magnitude - 2 + static_cast<int>(word >> 15);
        if (i == count - 1 - ones && ones < 3) {
            level_code -= 2;
        }
        if (suffix_length == 0) {
            if (level_code < 14) {
                bs_wr_write(&b, 1, level_code + 1);
            } else if (level_code < 30) {
                bs_wr_write(&b, static_cast<unsigned>(16 + level_code - 14), 15 + 4);
            } else {
                bs_wr_write(&b, static_cast<unsigned>((1 << 12) + level_code - 30), 16 + 12);
            }
            suffix_length = 1;
        } else if (level_code < (15 << suffix_length)) {
            unsigned suffix = static_cast<unsigned>(level_code & ((1 << suffix_length) - 1));
            bs_wr_write(&b, (1u << suffix_length) + suffix,
                        (level_code >> suffix_length) + 1 + suffix_length);
        } else {
            bs_wr_write(&b, static_cast<unsigned>((1 << 12) + level_code - (15 << suffix_length)),
                        16 + 12);
        }
        if (magnitude > (3 << (suffix_length - 1)) && suffix_length < 6) {
            ++suffix_length;
        }
    }
    if (count < max_coeff) {
        const h264_vlc_code& code = max_coeff == 4 ? h264_total_zeros_dc_tables[count - 1][zeros]
                                                   : h264_total_zeros_tables[count - 1][zeros];
        bs_wr_write(&b, code.code, code.length);
    }
    int left = zeros;
    for (int i = count - 1; i > 0 && left > 0; --i) {
        int run = words[i] & 15;
        const h264_vlc_code& code = h264_run_before_tables[(left < 7 ? left : 7) - 1][run];
        bs_wr_write(&b, code.code, code.length);
        left -= run;
    }
}

} // namespace

int h264_cavlc_write_block(bs_wr* w, const uint16_t* words, int count, int max_coeff, int nc)
{
    bs_wr b = *w;
    cavlcBlock(b, words, count, max_coeff, nc);
    *w = b;
    return count;
}

namespace {

struct cavlcMb
{
    h264_encoder_slice* s;
    h264_mb_descriptor* d;
    h264_encoder_frame_info* info;
    int luma_stride;
    int chroma_stride;
    uint8_t* nz_luma; // block (0, 0) of the macroblock
    uint8_t* nz_chroma[2];
};

cavlcMb cavlcStart(h264_encoder_slice* s, h264_mb_descriptor* d)
{
    cavlcMb m;
    m.s = s;
    m.d = d;
    m.info = h264_frame_info(s->frame);
    m.luma_stride = 4 * s->frame->mb_width;
    m.chroma_stride = 2 * s->frame->mb_width;
    m.nz_luma = m.info->nz_luma + 4 * d->mb_y * m.luma_stride + 4 * d->mb_x;
    for (int p = 0; p < 2; ++p) {
        m.nz_chroma[p] = m.info->nz_chroma[p] + 2 * d->mb_y * m.chroma_stride + 2 * d->mb_x;
    }
    for (int y = 0; y < 4; ++y) {
        std::memset(m.nz_luma + y * m.luma_stride, 0, 4);
    }
    for (int p = 0; p < 2; ++p) {
        for (int y = 0; y < 2; ++y) {
            std::memset(m.nz_chroma[p] + y * m.chroma_stride, 0, 2);
        }
    }
    return m;
}

// nC from the counts left of and above block (x, y), without branches: which neighbours a
// coded block has follows the coded block pattern. A missing neighbour's count is read from the
// block's own place (always there) and masked off.
inline int cavlcNc(const cavlcMb& m, const uint8_t* nz, int stride, int x, int y)
{
    const int has_a = (x > 0) | ((m.d->neighbours & H264_NB_LEFT) != 0);
    const int has_b = (y > 0) | ((m.d->neighbours & H264_NB_TOP) != 0);
    const int own = y * stride + x;
    const int a = nz[has_a ? own - 1 : own] & -has_a;
    const int b = nz[has_b ? own - stride : own] & -has_b;
    // Both: their rounded mean; one: its count; none: 0.
    const int both = has_a & has_b;
    return (a + b + both) >> both;
}

void cavlcRecord(const cavlcMb& m, uint32_t flags)
{
    h264_encoder_frame* f = m.s->frame;
    h264_cavlc_mb* r = m.info->records + m.d->mb_y * f->mb_width + m.d->mb_x;
    r->nonzero_blocks = m.d->coef_map;
    r->flags = static_cast<uint32_t>(m.s->last_qp) << 10 | (m.d->neighbours & 0xF) | flags;
}

void cavlcQpDelta(h264_encoder_slice* s)
{
    int delta = s->qp - s->last_qp;
    if (delta > 25) {
        delta -= 52;
    } else if (delta < -26) {
        delta += 52;
    }
    bs_wr_write_se(&s->bits, delta);
    s->last_qp_delta = static_cast<int8_t>(delta);
    s->last_qp = s->qp;
}

// Luma 4x4 blocks (kind 5, or kind 1 with 15 coefficients) of the 8x8 blocks in mask.
const uint16_t* cavlcLuma(const cavlcMb& m, const uint16_t* words, unsigned mask, int max_coeff)
{
    bs_wr b = m.s->bits;
    for (int k = 0; k < 16; ++k) {
        if (!(mask & (1u << (k >> 2)))) {
            continue;
        }
        int x = h264_block_x(k) >> 2;
        int y = h264_block_y(k) >> 2;
        int nc = cavlcNc(m, m.nz_luma, m.luma_stride, x, y);
        int count = m.d->block_words[k];
        cavlcBlock(b, words, count, max_coeff, nc);
        m.nz_luma[y * m.luma_stride + x] = static_cast<uint8_t>(count);
        words += count;
    }
    m.s->bits = b;
    return words;
}

void cavlcChroma(const cavlcMb& m, const uint16_t* words)
{
    int pattern = (m.d->cbp >> 4) & 3;
    if (pattern == 0) {
        return;
    }
    for (int p = 0; p < 2; ++p) {
        int count = m.d->chroma_dc_words[p];
        h264_cavlc_write_block(&m.s->bits, words, count, 4, -1);
        words += count;
    }
    if (pattern < 2) {
        return;
    }
    bs_wr b = m.s->bits;
    for (int p = 0; p < 2; ++p) {
        for (int blk = 0; blk < 4; ++blk) {
            int x = blk & 1;
            int y = blk >> 1;
            int nc = cavlcNc(m, m.nz_chroma[p], m.chroma_stride, x, y);
            int count = m.d->chroma_ac_words[4 * p + blk];
            cavlcBlock(b, words, count, 15, nc);
            m.nz_chroma[p][y * m.chroma_stride + x] = static_cast<uint8_t>(count);
            words += count;
        }
    }
    m.s->bits = b;
}

void cavlcSkipRun(h264_encoder_slice* s)
{
    if (!s->intra_slice) {
        bs_wr_write_ue(&s->bits, s->skip_run);
        s->skip_run = 0;
    }
}

void h264_write_skip_macroblock_cavlc(h264_encoder_slice* s, h264_mb_descriptor* d, const uint16_t*,
                                      bool)
{
    cavlcMb m = cavlcStart(s, d);
    s->skip_run++;
    s->last_qp_delta = 0;
    h264_encoder_frame* f = s->frame;
    h264_cavlc_mb* r = m.info->records + d->mb_y * f->mb_width + d->mb_x;
    r->nonzero_blocks = 0;
    r->flags = static_cast<uint32_t>(s->last_qp) << 10 | (d->neighbours & 0xF) | 0x140;
}

void h264_write_inter_macroblock_cavlc(h264_encoder_slice* s, h264_mb_descriptor* d,
                                       const uint16_t* chroma, bool last)
{
    if (d->inter.zero && d->chroma_words == 0) {
        s->frame->still_mbs++;
    }
    if (d->inter.skippable && d->chroma_words == 0) {
        h264_write_skip_macroblock_cavlc(s, d, chroma, last);
        return;
    }
    cavlcMb m = cavlcStart(s, d);
    bs_wr* w = &s->bits;
    cavlcSkipRun(s);
    bs_wr_write_ue(w, d->type - 1u);
    int parts = d->inter.part_count;
    if (d->type == 4) {
        for (int i = 0; i < 4; ++i) {
            bs_wr_write_ue(w, 0);
        }
    }
    for (int i = 0; i < parts; ++i) {
        bs_wr_write_se(w, d->inter.mvd_x[i]);
        bs_wr_write_se(w, d->inter.mvd_y[i]);
    }
    bs_wr_write_ue(w, cavlcCbp().inter[d->cbp & 63]);
    if (d->cbp) {
        cavlcQpDelta(s);
    } else {
        s->last_qp_delta = 0;
    }
    cavlcLuma(m, h264_descriptor_words(d), d->cbp & 15, 16);
    cavlcChroma(m, chroma);
    cavlcRecord(m, d->type == H264_MB_TYPE_P16x16 ? 0x100 : 0);
}

void h264_write_i16_macroblock_cavlc(h264_encoder_slice* s, h264_mb_descriptor* d,
                                     const uint16_t* chroma, bool)
{
    cavlcMb m = cavlcStart(s, d);
    bs_wr* w = &s->bits;
    cavlcSkipRun(s);
    bool luma = (d->cbp & 15) != 0;
    int mb_type =
        (s->intra_slice ? 0 : 5) + 1 + d->i16.luma_mode + 4 * ((d->cbp >> 4) & 3) + (luma ? 12 : 0);
    bs_wr_write_ue(w, static_cast<unsigned>(mb_type));
    bs_wr_write_ue(w, d->i16.chroma_mode);
    cavlcQpDelta(s);
    const uint16_t* words = h264_descriptor_words(d);
    int nc = cavlcNc(m, m.nz_luma, m.luma_stride, 0, 0);
    h264_cavlc_write_block(w, words, d->i16.dc_words, 16, nc);
    words += d->i16.dc_words;
    if (luma) {
        cavlcLuma(m, words, 15, 15);
    }
    cavlcChroma(m, chroma);
    cavlcRecord(m, 0x110);
}

void h264_write_i4_macroblock_cavlc(h264_encoder_slice* s, h264_mb_descriptor* d,
                                    const uint16_t* chroma, bool)
{
    cavlcMb m = cavlcStart(s, d);
    bs_wr* w = &s->bits;
    cavlcSkipRun(s);
    bs_wr_write_ue(w, s->intra_slice ? 0 : 5);
    for (int k = 0; k < 16; ++k) {
        if (d->i4.modes[k] == 255) {
            bs_wr_write(w, 1, 1);
        } else {
            bs_wr_write(w, d->i4.modes[k], 4);
        }
    }
    bs_wr_write_ue(w, d->i4.chroma_mode);
    bs_wr_write_ue(w, cavlcCbp().intra[d->cbp & 63]);
    if (d->cbp) {
        cavlcQpDelta(s);
        cavlcLuma(m, h264_descriptor_words(d), d->cbp & 15, 16);
        cavlcChroma(m, chroma);
    } else {
        s->last_qp_delta = 0;
    }
    cavlcRecord(m, 0x110);
}

} // namespace

const h264_mb_writer_fn cavlc_encode_functions[4] = {
    h264_write_skip_macroblock_cavlc, h264_write_inter_macroblock_cavlc,
    h264_write_i16_macroblock_cavlc, h264_write_i4_macroblock_cavlc};
