// Prediction and cost kernels of the H.264 codec: inter prediction of luma (six-tap, clause
// 8.4.2.2.1) and chroma (clause 8.4.2.2.2) from reference surfaces, intra prediction of 16x16
// and 4x4 luma and 8x8 chroma blocks (clause 8.3), and the SAD kernels of the motion search.
// All are reentrant plain functions over caller buffers and check nothing.
//
// A packed motion vector holds x in quarter samples in bits 0-15 (signed), y in bits 16-27
// (signed 12-bit) and the index into the 16 reference surfaces in bits 28-31. Reference
// surfaces are padded YUV420 pictures: the caller keeps vectors within the border.
#pragma once

#include <cstdint>

struct videosurface;

inline int h264_mv_x(uint32_t mv)
{
    return static_cast<int16_t>(mv & 0xFFFF);
}
inline int h264_mv_y(uint32_t mv)
{
    return static_cast<int32_t>(mv << 4) >> 20;
}
inline int h264_mv_ref(uint32_t mv)
{
    return static_cast<int>(mv >> 28);
}
inline uint32_t h264_mv_pack(int x, int y, int ref)
{
    return (static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFF) << 16) |
           (static_cast<uint32_t>(ref) << 28);
}

// ---------------------------------------------------------------------------------------------
// Inter prediction

// Slot luma_prediction: 1, or 0 with the block filled with 128 when the reference is missing.
int h264_luma_prediction(videosurface* const refs[16], int ignored, int x, int y, uint32_t mv,
                         uint8_t* dst, int dst_stride, int width, int height);
int h264_luma_prediction_scalar(videosurface* const refs[16], int ignored, int x, int y,
                                uint32_t mv, uint8_t* dst, int dst_stride, int width, int height);
// The interpolators by xfrac + 4 yfrac; src is the reference at the integer position.
typedef void (*h264_luma_interpolator_fn)(const uint8_t* src, int src_stride, uint8_t* dst,
                                          int dst_stride, int width, int height, int xfrac,
                                          int yfrac);
// Vector steps for widths that are multiples of 8; the _scalar table is their plain twin.
extern const h264_luma_interpolator_fn h264_luma_interpolators[16];
extern const h264_luma_interpolator_fn h264_luma_interpolators_scalar[16];
// A block of any size through one of those tables, in tiles of at most 16x16.
void h264_luma_interpolate(const h264_luma_interpolator_fn* table, const uint8_t* src,
                           int src_stride, uint8_t* dst, int dst_stride, int width, int height,
                           int xfrac, int yfrac);
// dst = (a + b + 1) >> 1.
void h264_average_block(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride,
                        uint8_t* dst, int dst_stride, int width, int height);
// dst = (a + clip((intermediate + 16) >> 5) + 1) >> 1 for six-tap sums.
void h264_average_block_intermediate(const uint8_t* a, int a_stride, const int16_t* sums,
                                     int sums_stride, uint8_t* dst, int dst_stride, int width,
                                     int height);

// Slot chroma_prediction: Cb into dst_u, Cr into dst_v; 1, or 0 with both filled with 128.
int h264_chroma_prediction(videosurface* const refs[16], int ignored, int x, int y, uint32_t mv,
                           uint8_t* dst_u, uint8_t* dst_v, int dst_stride, int width, int height);
// The same samples; widths 4 and 8 vectorised (SSSE3), others handed to the plain form.
int h264_chroma_prediction_sse(videosurface* const refs[16], int ignored, int x, int y, uint32_t mv,
                               uint8_t* dst_u, uint8_t* dst_v, int dst_stride, int width,
                               int height);
// The same samples; eight-wide blocks with a fractional vector through AVX2, widths 4 and 8
// otherwise as the SSSE3 form, others handed to the plain form. Needs AVX2 and SSSE3.
int h264_chroma_prediction_avx2(videosurface* const refs[16], int ignored, int x, int y,
                                uint32_t mv, uint8_t* dst_u, uint8_t* dst_v, int dst_stride,
                                int width, int height);

// A whole macroblock predicted with one vector that points at whole luma samples: the 16x16
// luma block, and the two 8x8 chroma blocks when the vector is whole in chroma too, copied
// straight from the reference (ref, not null) into dst_y / dst_u / dst_v. Returns whether it
// wrote the chroma blocks; when not, the caller predicts them by the chroma slot. The same
// samples as the luma and chroma slots give.
inline bool h264_mv_whole_luma(uint32_t mv)
{
    return (mv & 0x00030003u) == 0;
}
bool h264_predict_whole_macroblock(const videosurface* ref, int x, int y, uint32_t mv,
                                   uint8_t* dst_y, int stride_y, uint8_t* dst_u, uint8_t* dst_v,
                                   int stride_uv);

// ---------------------------------------------------------------------------------------------
// Intra prediction (missing neighbours are substituted, never fatal)

// Slot predict_i16: modes 0 vertical, 1 horizontal, 2 DC, 3 plane; above 3 writes nothing.
// The Intra 16x16 DC value from the sums of the 16 samples above and the 16 beside, either
// side counted only where it is available.
inline int h264_i16_dc(int sum_top, int sum_left, int top, int left)
{
    if (top && left) {
        return (sum_top + sum_left + 16) >> 5;
    }
    if (top) {
        return (sum_top + 8) >> 4;
    }
    return left ? (sum_left + 8) >> 4 : 128;
}
void h264_predict_i16(uint8_t* mb, int stride, int mode, int left, int top, int top_left);
void h264_predict_i16_scalar(uint8_t* mb, int stride, int mode, int left, int top, int top_left);
// Slot predict_i4: modes 0-8; nonzero when the mode needed a missing neighbour (above 8: 1).
int h264_predict_i4(uint8_t* blk, int stride, int mode, int left, int top, int top_left,
                    int top_right);
// The same prediction in two steps, for trying several modes on one block: its neighbours (with
// the substitutions) gathered once, then any mode 0-8 written to dst.
static const int H264_I4_EDGES = 13;
void h264_predict_i4_edges(const uint8_t* blk, int stride, int left, int top, int top_left,
                           int top_right, int e[H264_I4_EDGES]);
void h264_predict_i4_from_edges(const int e[H264_I4_EDGES], int mode, int left, int top,
                                uint8_t* dst, int dst_stride);
// The same predictions for trying all modes on one block: the edge samples and their filtered
// forms built once (h264_i4_line_from_edges), then each mode 0-8 gathered into a packed 4x4
// block (16 samples, rows one after another).
struct h264_i4_line
{
    uint8_t samples[48];
};
void h264_i4_line_from_edges(const int e[H264_I4_EDGES], h264_i4_line* line);
// The same line straight from the picture (the arguments of h264_predict_i4), in SSE2. Entries
// past the 13 edge positions of each form are unspecified.
void h264_i4_line_build(const uint8_t* blk, int stride, int left, int top, int top_left,
                        int top_right, h264_i4_line* line);
void h264_predict_i4_from_line(const h264_i4_line* line, int mode, int left, int top,
                               uint8_t out[16]);
// Whether the gathers above are SSSE3 byte shuffles (set with the kernel table where the
// processor has SSSE3) rather than 16 plain loads.
extern bool h264_i4_gather_ssse3;
// The decoder's form of slot predict_i4 where the processor has SSSE3: the same samples for modes
// 0-8 (no write for others) without reporting substitutions and without a branch on the mode,
// with the inverse-transformed residual res added as h264_reconstruct_4x4 adds it.
void h264_predict_i4_add_ssse3(uint8_t* blk, int stride, int mode, int left, int top, int top_left,
                               int top_right, const int16_t res[16]);
// One 8x8 chroma block: modes 0 DC, 1 horizontal, 2 vertical, 3 plane. The row above is
// top[0..7] with the above-left sample at top[-1]; the left column is dst[-1] of each row.
void h264_predict_intra_chroma(uint8_t* dst, int stride, const uint8_t* top, int mode, int left,
                               int top_avail);
void h264_predict_intra_chroma_scalar(uint8_t* dst, int stride, const uint8_t* top, int mode,
                                      int left, int top_avail);
// Predicts into pred and returns the 8x8 SAD against src, or 0xFFFFFF without predicting when
// the mode needs a missing neighbour.
int h264_intra_chroma_sad(uint8_t* pred, int pred_stride, const uint8_t* top, int mode, int left,
                          int top_avail, int top_left, const uint8_t* src, int16_t src_stride);

// ---------------------------------------------------------------------------------------------
// SAD

// The SAD against src of the Intra 16x16 prediction of mode 0 (vertical), 1 (horizontal) or 2
// (DC) of the macroblock at mb, from its neighbours in place, without writing the prediction;
// the same as h264_predict_i16 followed by a SAD.
int h264_intra16_sad(const uint8_t* mb, int stride, int mode, int left, int top, const uint8_t* src,
                     int src_stride);
// The same for modes 0, 1 and 2 at once, into sads[mode].
void h264_intra16_sads(const uint8_t* mb, int stride, int left, int top, const uint8_t* src,
                       int src_stride, int sads[3]);
int h264_intra16_sad_scalar(const uint8_t* mb, int stride, int mode, int left, int top,
                            const uint8_t* src, int src_stride);

struct h264_quadrant_sads
{
    // Lower-left, lower-right, upper-left, upper-right 8x8 quadrants.
    int32_t q[4];
};

int h264_sad_4x4(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride);
int h264_sad_4x4_scalar(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride);
int h264_sad_8x8(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride);
int h264_sad_8x8_scalar(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride);
// Slot sad_16x16_x4: out[4k..4k+3] the quadrant SADs of candidate k; cur rows 16-byte aligned.
void h264_sad_16x16_x4(const uint8_t* const refs[4], int ref_stride, const uint8_t* cur,
                       int cur_stride, int32_t out[16]);
// The same with AVX2, two candidates a register (only where the processor has AVX2).
void h264_sad_16x16_x4_avx2(const uint8_t* const refs[4], int ref_stride, const uint8_t* cur,
                            int cur_stride, int32_t out[16]);
void h264_sad_16x16_x4_scalar(const uint8_t* const refs[4], int ref_stride, const uint8_t* cur,
                              int cur_stride, int32_t out[16]);
// Quadrant SADs against the reference displaced by quarter samples, approximated by rounded
// averages along rows, then between rows (reads one column and one row beyond 16x16).
h264_quadrant_sads h264_sad_16x16(const uint8_t* ref, int ref_stride, const uint8_t* cur,
                                  int16_t cur_stride, int xfrac, int yfrac);
h264_quadrant_sads h264_sad_16x16_scalar(const uint8_t* ref, int ref_stride, const uint8_t* cur,
                                         int16_t cur_stride, int xfrac, int yfrac);
typedef h264_quadrant_sads (*h264_sad_16x16_xy_fn)(const uint8_t* ref, int ref_stride,
                                                   const uint8_t* cur, int cur_stride);
extern const h264_sad_16x16_xy_fn h264_sad_16x16_xy[16];
