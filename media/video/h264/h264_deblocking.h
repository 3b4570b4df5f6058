// The in-loop deblocking filter (ITU-T H.264 clause 8.7), in two stages. As each macroblock is
// finished, h264_deblock_mb derives its boundary strengths and QPs from side information and
// appends a compact record to the pending batch (at most 32 macroblocks of one row). Samples are
// filtered when the batch is flushed, through the table's row kernels, so intra prediction and
// the encoder's re-coding still see unfiltered samples.
//
// 1. h264_deblocking_state_init(&s, picture, "DEC", 0) per picture.
// 2. Per slice: h264_deblocking_state_new_row(...) with the side information, and (decoder)
//    h264_deblocking_state_dbf_info(...).
// 3. Per macroblock: h264_deblock_mb(&s, mb_x, mb_y, alpha offset / 2, beta offset / 2).
// 4. The encoder may drop records of re-coded macroblocks: h264_deblocking_state_remove_all_after.
// 5. h264_deblocking_state_flush(&s) when the picture ends.
// A state belongs to one coder thread.
//
// Records: word 0 the position (row in bits 0-15, mb_x in 16-31); word 1 the QPs of the
// macroblock, the one above and the one to the left in bits 0-7, 8-15, 16-23, with the kind
// H264_DEBLOCK_FULL or H264_DEBLOCK_OUTER. Full luma records carry four words
// (horizontal edge i << 16 | vertical edge i), full chroma records the words of luma edges 0 and
// 2, outer-only records one word for the macroblock edges. An edge word holds four 4-bit
// strengths, the first segment (top of a vertical edge, left of a horizontal one) in bits 12-15.
#pragma once

#include "media/video/h264/h264_tables.h"

#include <cstdint>

struct videosurface;
struct h264_cavlc_mb;
struct h264_cabac_mb;

static const uint32_t H264_DEBLOCK_FULL = 0x3000000;
static const uint32_t H264_DEBLOCK_OUTER = 0x1000000;
static const int H264_DEBLOCK_BATCH = 32;
static const int H264_DEBLOCK_LUMA_WORDS = 192;
static const int H264_DEBLOCK_CHROMA_WORDS = 128;

// Neighbour record words read by the strength derivation (the first two words of both
// macroblock record kinds).
static const uint32_t H264_MB_LEFT_AVAILABLE = 0x01;
static const uint32_t H264_MB_TOP_AVAILABLE = 0x02;
static const uint32_t H264_MB_INTRA = 0x10;
static const uint32_t H264_MB_NO_RESIDUAL = 0x40;
static const uint32_t H264_MB_ONE_VECTOR = 0x100;
inline int h264_mb_flags_qp(uint32_t flags)
{
    return (flags >> 10) & 63;
}

struct h264_deblocking_state
{
    videosurface* picture;
    int32_t width_mbs;
    int32_t last_mb_x;
    int32_t row; // of the pending batch, -1 when none
    int32_t batch_count;
    // Packed vector of 4x4 block (bx, by) of the picture at vectors[by * vector_stride + bx].
    const uint32_t* vectors;
    int32_t vector_stride;
    // Record of macroblock (x, y) at byte (y * width_mbs + x) * record_stride of the array given.
    const h264_cavlc_mb* cavlc;
    const h264_cabac_mb* cabac;
    int32_t record_stride;
    int8_t disable_deblocking_filter_idc;
    int8_t alpha_offset_div2;
    int8_t beta_offset_div2;
    int8_t chroma_qp_index_offset;
    uint32_t luma_through;
    uint32_t luma_max;
    uint32_t chroma_through;
    uint32_t chroma_max;
    uint32_t luma[H264_DEBLOCK_LUMA_WORDS];
    uint32_t chroma[H264_DEBLOCK_CHROMA_WORDS];
    const char* name;
    int32_t flag;
};

// Returns the width in macroblocks; a null state stops the process.
int h264_deblocking_state_init(h264_deblocking_state* s, videosurface* picture, const char* name,
                               int flag);
void h264_deblocking_state_new_row(h264_deblocking_state* s, int mb_x, int mb_y,
                                   const uint32_t* vectors, int vector_stride,
                                   const h264_cavlc_mb* cavlc, const h264_cabac_mb* cabac,
                                   int record_stride);
void h264_deblocking_state_dbf_info(h264_deblocking_state* s, int disable_deblocking_filter_idc,
                                    int alpha_offset_div2, int beta_offset_div2,
                                    int chroma_qp_index_offset);
void h264_deblock_mb(h264_deblocking_state* s, int mb_x, int mb_y, int alpha_offset_div2,
                     int beta_offset_div2);
// h264_deblock_mb's bookkeeping alone, for a macroblock of one vector and no residual (flags,
// its record's flags word) that queues nothing: each edge to filter borders a macroblock of one
// vector and no residual moving the same (left_same, top_same: said by the caller where that
// neighbour exists), in the pending batch under the same offsets. Returns false, changing
// nothing, otherwise: the caller then calls h264_deblock_mb. Inline so that skipped
// macroblocks, most of those of a P picture, cost no call.
__attribute__((always_inline)) inline bool
h264_deblock_quiet_mb(h264_deblocking_state* s, int mb_x, int mb_y, int alpha_offset_div2,
                      int beta_offset_div2, uint32_t flags, bool left_same, bool top_same)
{
    if (!s || mb_y != s->row || s->batch_count >= H264_DEBLOCK_BATCH ||
        alpha_offset_div2 != s->alpha_offset_div2 || beta_offset_div2 != s->beta_offset_div2 ||
        s->disable_deblocking_filter_idc == 1) {
        return false;
    }
    bool idc0 = s->disable_deblocking_filter_idc == 0;
    if (!left_same && mb_x > 0 && (idc0 || (flags & H264_MB_LEFT_AVAILABLE))) {
        return false;
    }
    if (!top_same && mb_y > 0 && (idc0 || (flags & H264_MB_TOP_AVAILABLE))) {
        return false;
    }
    s->last_mb_x = mb_x;
    s->batch_count++;
    return true;
}

// The same for any macroblock, from its record and those of its neighbours.
__attribute__((always_inline)) inline bool h264_deblock_mb_unchanged(h264_deblocking_state* s,
                                                                     int mb_x, int mb_y,
                                                                     int alpha_offset_div2,
                                                                     int beta_offset_div2)
{
    const uint32_t uniform = H264_MB_NO_RESIDUAL | H264_MB_ONE_VECTOR;
    if (!s) {
        return false;
    }
    const uint8_t* base = s->cavlc ? reinterpret_cast<const uint8_t*>(s->cavlc)
                                   : reinterpret_cast<const uint8_t*>(s->cabac);
    long stride = s->record_stride;
    long at = static_cast<long>(mb_y) * s->width_mbs + mb_x;
    uint32_t flags = reinterpret_cast<const uint32_t*>(base + at * stride)[1];
    if ((flags & uniform) != uniform) {
        return false;
    }
    const uint32_t* q = s->vectors + static_cast<long>(4 * mb_y) * s->vector_stride + 4 * mb_x;
    bool left_same =
        mb_x > 0 &&
        (reinterpret_cast<const uint32_t*>(base + (at - 1) * stride)[1] & uniform) == uniform &&
        q[-1] == q[0];
    bool top_same = mb_y > 0 &&
                    (reinterpret_cast<const uint32_t*>(base + (at - s->width_mbs) * stride)[1] &
                     uniform) == uniform &&
                    q[-s->vector_stride] == q[0];
    return h264_deblock_quiet_mb(s, mb_x, mb_y, alpha_offset_div2, beta_offset_div2, flags,
                                 left_same, top_same);
}
void h264_deblocking_state_flush(h264_deblocking_state* s);
void h264_deblocking_state_remove_all_after(h264_deblocking_state* s, int mb_x, int mb_y);

// Fills the table's row slots: the kernels below, or the image library's when is_using_ipp().
// Motion differences across the edges of an inter macroblock whose 4x4 block vectors start at
// q (row stride `stride`, packed as the decoder stores them): bit 4e + k of *vertical is set
// when the vectors on either side of segment k (row k) of vertical edge e differ in reference or
// by 4 or more quarter samples in either component, and likewise *horizontal for horizontal edge
// e (segment k is column k). Edge 0 of each direction reads the left column or the row above
// only when `left` or `top` says it exists; its bits are clear otherwise.
void h264_vector_differences(const uint32_t* q, int stride, bool left, bool top, uint32_t* vertical,
                             uint32_t* horizontal);
void h264_vector_differences_scalar(const uint32_t* q, int stride, bool left, bool top,
                                    uint32_t* vertical, uint32_t* horizontal);

void h264_setup_deblocking_dispatch();

// Row kernels: filter the records of a list (raster order).
void h264_deblocking_state_flush_luma_row_slow(h264_deblocking_state* s, int row,
                                               const uint32_t* list, int words);
void h264_deblocking_state_flush_chroma_row_slow(h264_deblocking_state* s, int row,
                                                 const uint32_t* list, int words);
// The same with the SSE2 edge filters below.
void h264_deblocking_flush_luma_row_sse2(h264_deblocking_state* s, int row, const uint32_t* list,
                                         int words);
void h264_deblocking_flush_chroma_row_sse2(h264_deblocking_state* s, int row, const uint32_t* list,
                                           int words);
// The luma row with the AVX2 edge filter; the chroma row with the AVX2 filter of both planes.
void h264_deblocking_flush_luma_row_avx2(h264_deblocking_state* s, int row, const uint32_t* list,
                                         int words);
void h264_deblocking_flush_chroma_row_avx2(h264_deblocking_state* s, int row, const uint32_t* list,
                                           int words);
void h264_deblocking_ipp_luma_row(h264_deblocking_state* s, int row, const uint32_t* list,
                                  int words);
void h264_deblocking_ipp_chroma_row(h264_deblocking_state* s, int row, const uint32_t* list,
                                    int words);

// The thresholds of one edge as values: alpha, beta and, per segment (four lines of a luma
// edge, two of a chroma edge), the strength (0 leaves the lines, 4 and above filter strongly)
// and tC0. The row kernels take them from the tables by indexA and indexB; the image library's
// deblocking entry points (ippi_h264.h) are given them by their callers.
struct h264_deblocking_edge
{
    int alpha;
    int beta;
    int bs[4];
    int tc0[4];
};

inline h264_deblocking_edge h264_deblocking_edge_at(uint32_t strengths, int index_a, int index_b)
{
    h264_deblocking_edge e;
    e.alpha = h264_alpha_table[index_a];
    e.beta = h264_beta_table[index_b];
    for (int k = 0; k < 4; ++k) {
        e.bs[k] = static_cast<int>((strengths >> (12 - 4 * k)) & 0xF);
        e.tc0[k] = e.bs[k] < 4 ? h264_tc0_table[index_a][e.bs[k]] : 0;
    }
    return e;
}

// Filters one 16-sample luma edge (8-sample chroma edge): p samples lie at -step, -2 step, ...,
// q samples at 0, step, ...; along is the distance between consecutive edge samples.
void h264_deblocking_filter_luma_edge(uint8_t* pix, int step, int along, uint32_t strengths,
                                      int index_a, int index_b);
void h264_deblocking_filter_chroma_edge(uint8_t* pix, int step, int along, uint32_t strengths,
                                        int index_a, int index_b);
// The same filters with the thresholds given as values.
void h264_deblocking_filter_luma_lines(uint8_t* pix, int step, int along,
                                       const h264_deblocking_edge& edge);
void h264_deblocking_filter_chroma_lines(uint8_t* pix, int step, int along,
                                         const h264_deblocking_edge& edge);
// SSE2 twins of the filters above, for the layouts the row kernels use: step 1 (a vertical
// edge, lines along rows) or along 1 (a horizontal edge). Both read four samples either side
// (chroma too, for its vertical edges).
void h264_deblocking_filter_luma_edge_sse2(uint8_t* pix, int step, int along, uint32_t strengths,
                                           int index_a, int index_b);
void h264_deblocking_filter_chroma_edge_sse2(uint8_t* pix, int step, int along, uint32_t strengths,
                                             int index_a, int index_b);
void h264_deblocking_filter_luma_lines_sse2(uint8_t* pix, int step, int along,
                                            const h264_deblocking_edge& edge);
void h264_deblocking_filter_chroma_lines_sse2(uint8_t* pix, int step, int along,
                                              const h264_deblocking_edge& edge);
// AVX2 twin of the luma filter, same layouts; only where the processor has AVX2.
void h264_deblocking_filter_luma_edge_avx2(uint8_t* pix, int step, int along, uint32_t strengths,
                                           int index_a, int index_b);
// AVX2 twin of the chroma filter applied to the same edge of both planes (Cb at u, Cr at v,
// same step and along), as one register per position.
void h264_deblocking_filter_chroma_pair_avx2(uint8_t* u, uint8_t* v, int step, int along,
                                             uint32_t strengths, int index_a, int index_b);
