// The residual path shared by the H.264 decoder and encoder: 4x4 transforms, Hadamard
// transforms of the DC blocks, (de)quantisation, reconstruction and prediction differences.
//
// Coefficient blocks are 16 int16 values in raster order, consecutive blocks 32 bytes apart,
// runs 16-byte aligned. Inverse transforms leave 64 times the residual; reconstruction removes
// the scale. Block k of a macroblock (blkIdx order) lies at x = 8*((k>>2)&1) + 4*(k&1),
// y = 8*(k>>3) + 4*((k>>1)&1); a macroblock mask has bit (15 - k) for block k, and kernels that
// skip blocks keep the rest consecutive (compacted) in mask order. An 8x8 mask is 4 bits, bit 3
// the upper-left block. Kernels check nothing: sizes, strides and alignment are the caller's.
//
// The vectorised kernels each have a plain twin (suffix _scalar) giving the same values.
#pragma once

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

inline int h264_block_x(int k)
{
    return 8 * ((k >> 2) & 1) + 4 * (k & 1);
}
inline int h264_block_y(int k)
{
    return 8 * (k >> 3) + 4 * ((k >> 1) & 1);
}

// Zeroes `count` coefficient blocks. Plain vector stores: at these few hundred bytes a call to
// memset, or the string store the compiler puts for a fixed size, costs more than the stores.
inline void h264_zero_blocks(int16_t* blocks, int count)
{
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 16 * count; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + i), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blocks + i + 8), zero);
    }
}

// Fills a block with one value (inline: the predictions call it per 4x4 block).
inline void h264_set_block_2d(uint8_t* dst, int stride, int width, int height, uint8_t value)
{
    // The prediction block widths as one or two stores a row: a general fill per row of four
    // bytes (the chroma and Intra 4x4 DC blocks) cost several times the fill itself.
    const uint64_t bytes = 0x0101010101010101ull * value;
    if (width == 4) {
        const uint32_t word = static_cast<uint32_t>(bytes);
        for (int y = 0; y < height; ++y) {
            std::memcpy(dst + y * stride, &word, 4);
        }
        return;
    }
    if (width == 8 || width == 16) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; x += 8) {
                std::memcpy(dst + y * stride + x, &bytes, 8);
            }
        }
        return;
    }
    for (int y = 0; y < height; ++y) {
        std::memset(dst + y * stride, value, width);
    }
}

// Core transforms of clause 8.5.12, in place, no scaling.
void h264_forward_transform(int16_t* blocks, int count);
void h264_forward_transform_scalar(int16_t* blocks, int count);
void h264_inverse_transform(int16_t* blocks, int count);
void h264_inverse_transform_scalar(int16_t* blocks, int count);
// A DC-only block: its first value to all 16 positions.
void h264_dc_inverse_transform(int16_t* blocks, int count);

// Intra_16x16 DC block: forward (each result >> 1) and inverse (unscaled).
void h264_hadamard4x4(int16_t dc[16]);
void h264_ihadamard4x4(int16_t dc[16]);
// The two chroma DC blocks (Cb 0-3, Cr 4-7), each result >> 1.
void hadamard_2x2(int16_t dc[8]);

// The encoder's quantisation of one block in place: (|c| x factor[i] + rounding) >> shift, at
// most max_level (below 32768), with the sign of c. Factors below 32768, rounding below 2^23.
void h264_quantize_block(int16_t block[16], const int32_t factor[16], int32_t rounding, int shift,
                         int max_level);
void h264_quantize_block_scalar(int16_t block[16], const int32_t factor[16], int32_t rounding,
                                int shift, int max_level);

// (c x scale[i]) << shift in 16-bit arithmetic.
void h264_dequantize(int16_t* blocks, int count, const int16_t scale[16], int shift);
void h264_dequantize_scalar(int16_t* blocks, int count, const int16_t scale[16], int shift);

// dst = clip((64 dst + res + 32) >> 6).
void h264_reconstruct_4x4(uint8_t* dst, int stride, const int16_t res[16]);
void h264_reconstruct_4x4_scalar(uint8_t* dst, int stride, const int16_t res[16]);
// res: upper-left, upper-right, lower-left, lower-right 4x4 blocks.
void h264_reconstruct_8x8(uint8_t* dst, int stride, const int16_t res[64]);

void h264_difference_4x4(const uint8_t* src, int src_stride, const uint8_t* pred, int pred_stride,
                         int16_t out[16]);
// Keeps the 4x4 blocks whose SAD reaches threshold (0 keeps all): their differences go to out
// consecutively, their bits to the returned mask. Nothing is written when no block is kept.
int h264_difference_8x8(const uint8_t* src, int src_stride, const uint8_t* pred, int pred_stride,
                        int16_t* out, int threshold);
int h264_difference_8x8_scalar(const uint8_t* src, int src_stride, const uint8_t* pred,
                               int pred_stride, int16_t* out, int threshold);
int h264_difference_16x16(const uint8_t* src, int src_stride, const uint8_t* pred, int pred_stride,
                          int16_t* out, int threshold);
int h264_difference_16x16_scalar(const uint8_t* src, int src_stride, const uint8_t* pred,
                                 int pred_stride, int16_t* out, int threshold);

// Slot idct_recon_16x16: dequantise, transform and add the blocks of mask (compacted coefs).
void h264_idct_recon_16x16(uint8_t* mb, int stride, int16_t* coefs, uint32_t mask, int qp);

// Slot quantize: levels sign(c) ((rounding + |c| mf) >> shift) of the blocks of a mask_bits-bit
// mask; all-zero blocks lose their bit and, with compact, their place. Returns the new mask.
uint32_t h264_quantize(int16_t* coefs, int mask_bits, const int16_t mf[16], int32_t rounding,
                       int shift, uint32_t mask, int compact);
// The same levels whenever each fits 16 bits and rounding < 2^shift. Needs SSE4.1.
uint32_t h264_quantize_sse(int16_t* coefs, int mask_bits, const int16_t mf[16], int32_t rounding,
                           int shift, uint32_t mask, int compact);
