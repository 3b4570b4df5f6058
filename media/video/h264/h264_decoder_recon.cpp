// Macroblock reconstruction of the H.264 decoder: coefficient placement with dequantisation
// (clauses 8.5.6, 8.5.9, 8.5.10, 8.5.11), inverse transforms and the intra predictors over the
// picture. Intra prediction must see the unfiltered row above, which the deferred deblocking
// may already have changed, so the 48 samples above the macroblock are swapped with the
// slice's line buffer for the duration of the prediction.
#include "media/video/h264/h264_decoder.h"

#include "media/video/h264/h264_cavlc_tables.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/h264_residual.h"
#include "media/video/h264/h264_tables.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>

namespace {

struct h264_mb_planes
{
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int stride_y;
    int stride_uv;
};

h264_mb_planes h264_dec_planes(const h264_decoder_slice* slice, const h264_decoder_mb* mb)
{
    videosurface* pic = slice->dec->frame->recon;
    h264_mb_planes p;
    p.stride_y = pic->stride_y;
    p.stride_uv = pic->stride_uv;
    p.y = pic->y + 16 * mb->mb_y * p.stride_y + 16 * mb->mb_x;
    p.u = pic->u + 8 * mb->mb_y * p.stride_uv + 8 * mb->mb_x;
    p.v = pic->v + 8 * mb->mb_y * p.stride_uv + 8 * mb->mb_x;
    return p;
}

// Unfiltered rows of the macroblock row above: luma from 16 samples left of the macroblock.
const uint8_t* h264_dec_line_above(const h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                   int plane)
{
    h264_decoder_frame* f = slice->dec->frame;
    return h264_frame_line(f, mb->mb_y + 1, plane) + (plane == 0 ? 16 : 8) * mb->mb_x;
}

// Swaps the 48 luma samples above the macroblock (16 left to 32 right) with the unfiltered
// line; called twice, it restores the picture.
void h264_dec_swap_above(const h264_decoder_slice* slice, const h264_decoder_mb* mb, uint8_t* saved,
                         bool restore)
{
    if (mb->mb_y == 0) {
        return;
    }
    videosurface* pic = slice->dec->frame->recon;
    uint8_t* above = pic->y + (16 * mb->mb_y - 1) * pic->stride_y + 16 * mb->mb_x - 16;
    if (restore) {
        std::memcpy(above, saved, 48);
        return;
    }
    std::memcpy(saved, above, 48);
    std::memcpy(above, h264_dec_line_above(slice, mb, 0) - 16, 48);
}

// Availability of the 4x4 block at (x, y), in block units relative to the macroblock.
int h264_dec_available(unsigned neighbours, int x, int y)
{
    static const unsigned masks[2][3] = {{8, 2, 4}, {1, 0, 255}};
    unsigned mask = masks[(y >> 2) + 1][(x >> 2) + 1];
    return (neighbours & mask) == mask ? 1 : 0;
}

void h264_dec_unpack_chroma(h264_decoder_slice* slice, const h264_level_run_t* list,
                            int count_cb_dc, int count_cr_dc, int count_ac, int16_t* blocks,
                            int16_t dc[8])
{
    std::memset(dc, 0, 8 * sizeof(int16_t));
    h264_unpack_chroma_dc(dc, list, slice->qpc_mod6, slice->qpc_div6, count_cb_dc);
    h264_unpack_chroma_dc(dc + 4, list + count_cb_dc, slice->qpc_mod6, slice->qpc_div6,
                          count_cr_dc);
    std::memset(blocks, 0, 128 * sizeof(int16_t));
    h264_decoder_unpack_coeffs(blocks, list + count_cb_dc + count_cr_dc, slice->qpc_mod6,
                               slice->qpc_div6, count_ac, 128);
}

// The dequantised DC values through their transform into the first value of each block.
void h264_dec_place_chroma_dc(int16_t* blocks, int16_t dc[8])
{
    hadamard_2x2(dc);
    for (int b = 0; b < 8; ++b) {
        blocks[16 * b] = dc[b];
    }
}

// Adds the residual of one 4x4 block (dequantised coefficients, transformed in place) to the
// picture. The core transform of a block without AC values is its DC value in all 16 places, and
// that of an empty block adds nothing: most coded blocks of a P picture are one or the other, so
// they take those short ways and only the rest pay for the whole transform.
// A block's coefficients turned in place into its residual; false (and left) when all are zero.
inline bool h264_dec_transform_block(int16_t* block)
{
    uint64_t words[4];
    std::memcpy(words, block, sizeof(words));
    if (((words[0] >> 16) | words[1] | words[2] | words[3]) != 0) {
        h264_dispatch_table.inverse_transform_4x4(block, 1);
    } else if (block[0] != 0) {
        h264_dc_inverse_transform(block, 1);
    } else {
        return false;
    }
    return true;
}

inline void h264_dec_add_block(uint8_t* dst, int stride, int16_t* block)
{
    if (h264_dec_transform_block(block)) {
        h264_reconstruct_4x4(dst, stride, block);
    }
}

alignas(16) const int16_t h264_dec_no_residual[16] = {};

// The four blocks of an 8x8 quadrant: upper-left, upper-right, lower-left, lower-right.
void h264_dec_add_quadrant(uint8_t* dst, int stride, int16_t* blocks)
{
    h264_dec_add_block(dst, stride, blocks);
    h264_dec_add_block(dst + 4, stride, blocks + 16);
    h264_dec_add_block(dst + 4 * stride, stride, blocks + 32);
    h264_dec_add_block(dst + 4 * stride + 4, stride, blocks + 48);
}

void h264_dec_add_chroma(const h264_mb_planes& p, int16_t* blocks)
{
    h264_dec_add_quadrant(p.u, p.stride_uv, blocks);
    h264_dec_add_quadrant(p.v, p.stride_uv, blocks + 64);
}

} // namespace

void h264_decoder_unpack_coeffs(int16_t* blocks, const h264_level_run_t* list, int qp_mod6,
                                int qp_div6, int count, unsigned limit)
{
    unsigned p = 0;
    for (int i = 0; i < count; ++i) {
        p += list[i].run;
        unsigned raster = h264_zigzag_4x4[p % 16];
        unsigned index = 16 * (p / 16) + raster;
        if (index >= limit) {
            return;
        }
        blocks[index] = static_cast<int16_t>(list[i].level * h264_dequant_scales[qp_mod6][raster] *
                                             (1 << qp_div6));
        ++p;
    }
}

void h264_unpack_chroma_dc(int16_t dc[4], const h264_level_run_t* list, int qp_mod6, int qp_div6,
                           int count)
{
    unsigned p = 0;
    for (int i = 0; i < count; ++i) {
        p += list[i].run;
        if (p > 3) {
            return;
        }
        dc[p] =
            static_cast<int16_t>(list[i].level * h264_dequant_scales[qp_mod6][0] * (1 << qp_div6));
        ++p;
    }
}

void h264_reconstruct_inter_luma(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                 const h264_level_run_t* list, int count)
{
    if (slice->parse_only) {
        return;
    }
    int quadrants = __builtin_popcount(mb->cbp & 15);
    if (quadrants == 0) {
        return;
    }
    alignas(16) int16_t blocks[256];
    std::memset(blocks, 0, 64 * quadrants * sizeof(int16_t));
    h264_decoder_unpack_coeffs(blocks, list, slice->qp_mod6, slice->qp_div6, count, 64 * quadrants);
    h264_reconstruct_inter_luma_blocks(slice, mb, blocks);
}

void h264_reconstruct_inter_luma_blocks(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                        int16_t* blocks)
{
    int quadrants = __builtin_popcount(mb->cbp & 15);
    if (slice->parse_only || quadrants == 0) {
        return;
    }
    h264_mb_planes p = h264_dec_planes(slice, mb);
    int next = 0;
    for (int q = 0; q < 4; ++q) {
        if (mb->cbp & (1 << q)) {
            h264_dec_add_quadrant(p.y + 8 * (q >> 1) * p.stride_y + 8 * (q & 1), p.stride_y,
                                  blocks + 64 * next++);
        }
    }
}

void h264_reconstruct_inter_chroma(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                   const h264_level_run_t* list, int count_cb_dc, int count_cr_dc,
                                   int count_ac)
{
    if (slice->parse_only) {
        return;
    }
    alignas(16) int16_t blocks[128];
    int16_t dc[8];
    h264_dec_unpack_chroma(slice, list, count_cb_dc, count_cr_dc, count_ac, blocks, dc);
    h264_reconstruct_inter_chroma_blocks(slice, mb, blocks, dc);
}

void h264_reconstruct_inter_chroma_blocks(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                          int16_t* blocks, int16_t dc[8])
{
    if (slice->parse_only) {
        return;
    }
    // Blocks without AC values take the DC-only way by themselves.
    h264_dec_place_chroma_dc(blocks, dc);
    h264_dec_add_chroma(h264_dec_planes(slice, mb), blocks);
}

void h264_reconstruct_intra_chroma(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                   const h264_level_run_t* list, int count_cb_dc, int count_cr_dc,
                                   int count_ac)
{
    if (slice->parse_only) {
        return;
    }
    if (count_cb_dc + count_cr_dc + count_ac == 0) {
        h264_reconstruct_intra_chroma_blocks(slice, mb, nullptr, nullptr);
        return;
    }
    alignas(16) int16_t blocks[128];
    int16_t dc[8];
    h264_dec_unpack_chroma(slice, list, count_cb_dc, count_cr_dc, count_ac, blocks, dc);
    h264_reconstruct_intra_chroma_blocks(slice, mb, blocks, dc);
}

void h264_reconstruct_intra_chroma_blocks(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                          int16_t* blocks, int16_t dc[8])
{
    if (slice->parse_only) {
        return;
    }
    h264_mb_planes p = h264_dec_planes(slice, mb);
    int left = mb->neighbours & H264_MBF_LEFT;
    int top = (mb->neighbours & H264_MBF_TOP) ? 1 : 0;
    h264_predict_intra_chroma(p.u, p.stride_uv, h264_dec_line_above(slice, mb, 1),
                              mb->intra_chroma_pred_mode, left, top);
    h264_predict_intra_chroma(p.v, p.stride_uv, h264_dec_line_above(slice, mb, 2),
                              mb->intra_chroma_pred_mode, left, top);
    if (!blocks) {
        return;
    }
    h264_dec_place_chroma_dc(blocks, dc);
    h264_dec_add_chroma(p, blocks);
}

void h264_reconstruct_i16_macroblock_luma(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                          const h264_level_run_t* list, int count_dc, int count_ac)
{
    if (slice->parse_only) {
        return;
    }
    int16_t dc[16];
    std::memset(dc, 0, sizeof(dc));
    unsigned p = 0;
    for (int i = 0; i < count_dc; ++i) {
        p += list[i].run;
        if (p > 15) {
            break;
        }
        dc[h264_zigzag_4x4[p]] = list[i].level;
        ++p;
    }
    alignas(16) int16_t blocks[256];
    std::memset(blocks, 0, sizeof(blocks));
    h264_decoder_unpack_coeffs(blocks, list + count_dc, slice->qp_mod6, slice->qp_div6, count_ac,
                               256);
    h264_reconstruct_i16_luma_blocks(slice, mb, dc, blocks);
}

void h264_reconstruct_i16_luma_blocks(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                      int16_t dc[16], int16_t* blocks)
{
    if (slice->parse_only) {
        return;
    }
    h264_ihadamard4x4(dc);
    int scale = h264_dequant_scales[slice->qp_mod6][0];
    for (int b = 0; b < 16; ++b) {
        blocks[16 * b] = static_cast<int16_t>(
            ((scale * dc[h264_dc_raster_4x4[b]] * (1 << slice->qp_div6)) + 2) >> 2);
    }
    h264_mb_planes pl = h264_dec_planes(slice, mb);
    uint8_t saved[48];
    h264_dec_swap_above(slice, mb, saved, false);
    h264_dispatch_table.predict_i16(
        pl.y, pl.stride_y, mb->i16_pred_mode, mb->neighbours & H264_MBF_LEFT,
        (mb->neighbours & H264_MBF_TOP) ? 1 : 0, (mb->neighbours & H264_MBF_TOP_LEFT) ? 1 : 0);
    for (int q = 0; q < 4; ++q) {
        h264_dec_add_quadrant(pl.y + 8 * (q >> 1) * pl.stride_y + 8 * (q & 1), pl.stride_y,
                              blocks + 64 * q);
    }
    h264_dec_swap_above(slice, mb, saved, true);
}

void h264_reconstruct_i4_macroblock_luma(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                         const h264_level_run_t* list, int count)
{
    if (slice->parse_only) {
        return;
    }
    int quadrants = __builtin_popcount(mb->cbp & 15);
    alignas(16) int16_t blocks[256];
    if (quadrants > 0) {
        std::memset(blocks, 0, 64 * quadrants * sizeof(int16_t));
        h264_decoder_unpack_coeffs(blocks, list, slice->qp_mod6, slice->qp_div6, count,
                                   64 * quadrants);
    }
    h264_reconstruct_i4_luma_blocks(slice, mb, blocks);
}

void h264_reconstruct_i4_luma_blocks(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                                     int16_t* blocks)
{
    if (slice->parse_only) {
        return;
    }
    h264_decoder_frame* f = slice->dec->frame;
    const uint8_t* modes = h264_frame_intra_modes(f, mb->mb_x, mb->mb_y);
    h264_mb_planes pl = h264_dec_planes(slice, mb);
    uint8_t saved[48];
    h264_dec_swap_above(slice, mb, saved, false);
    // The mode changes from block to block: the vector form takes it without a jump through a
    // table of mode functions, which mispredicted on most blocks.
    bool vector = h264_i4_gather_ssse3 && h264_dispatch_table.predict_i4 == h264_predict_i4;
    int next = 0;
    for (int q = 0; q < 4; ++q) {
        bool coded = (mb->cbp >> q) & 1;
        for (int s = 0; s < 4; ++s) {
            int x = 2 * (q & 1) + (s & 1);
            int y = 2 * (q >> 1) + (s >> 1);
            uint8_t* dst = pl.y + 4 * y * pl.stride_y + 4 * x;
            unsigned n = mb->neighbours;
            int top_right = s == 3 ? 0 : h264_dec_available(n, x + 1, y - 1);
            int left = h264_dec_available(n, x - 1, y);
            int top = h264_dec_available(n, x, y - 1);
            int top_left = h264_dec_available(n, x - 1, y - 1);
            int16_t* block = coded ? blocks + 16 * next++ : nullptr;
            if (vector) {
                // A block without residual adds zeros rather than taking a branch of its own.
                const int16_t* residual =
                    block && h264_dec_transform_block(block) ? block : h264_dec_no_residual;
                h264_predict_i4_add_ssse3(dst, pl.stride_y, modes[4 * y + x], left, top, top_left,
                                          top_right, residual);
            } else {
                h264_dispatch_table.predict_i4(dst, pl.stride_y, modes[4 * y + x], left, top,
                                               top_left, top_right);
                if (block) {
                    h264_dec_add_block(dst, pl.stride_y, block);
                }
            }
        }
    }
    h264_dec_swap_above(slice, mb, saved, true);
}

void h264_reconstruct_pcm(h264_decoder_slice* slice, const h264_decoder_mb* mb,
                          const uint8_t samples[384])
{
    if (slice->parse_only) {
        return;
    }
    h264_mb_planes p = h264_dec_planes(slice, mb);
    for (int y = 0; y < 16; ++y) {
        std::memcpy(p.y + y * p.stride_y, samples + 16 * y, 16);
    }
    for (int y = 0; y < 8; ++y) {
        std::memcpy(p.u + y * p.stride_uv, samples + 256 + 8 * y, 8);
        std::memcpy(p.v + y * p.stride_uv, samples + 320 + 8 * y, 8);
    }
}
