// Vector steps of the luma interpolators (SSE2, widths that are multiples of 8; AVX2, widths 16
// and 8), shared by h264_inter_prediction.cpp; each gives the samples of its plain form there.
// Tiles are at most 16x16; sums rows are 16 values apart.
#pragma once

#include <cstdint>

static const int H264_LUMA_TILE = 16;

// b (horizontal half samples), h (vertical half samples).
void h264_luma_b_sse2(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h);
void h264_luma_h_sse2(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h);
// The same for 16-wide blocks (AVX2; used where h264_luma_avx2 says the processor has it).
void h264_luma_b16_avx2(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int h);
void h264_luma_h16_avx2(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int h);
void h264_luma_j16_avx2(const uint8_t* src, int stride, int16_t* sums, uint8_t* dst, int dst_stride,
                        int h);
// The same for 8-wide blocks of even height, two rows at a time.
void h264_luma_b8_avx2(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int h);
void h264_luma_h8_avx2(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int h);
void h264_luma_j8_avx2(const uint8_t* src, int stride, int16_t* sums, uint8_t* dst, int dst_stride,
                       int h);
// Set at start-up from the processor's features.
extern bool h264_luma_avx2;
// j through the unrounded horizontal sums of rows -2 .. h + 2, kept in sums.
void h264_luma_j_sse2(const uint8_t* src, int stride, int16_t* sums, uint8_t* dst, int dst_stride,
                      int w, int h);
void h264_average_block_sse2(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride,
                             uint8_t* dst, int dst_stride, int w, int h);
void h264_average_block_intermediate_sse2(const uint8_t* a, int a_stride, const int16_t* sums,
                                          int sums_stride, uint8_t* dst, int dst_stride, int w,
                                          int h);
