// The H.264 codec's kernel table and memory. Every H.264 record comes from h264_mem_alloc; the
// first memory request of the process builds the block allocator and fills h264_dispatch_table
// once (the codec's own kernels, their vector forms by processor capability, or the image
// library's when is_using_ipp()). Afterwards the table is constant and read without locks.
//
// 1. Any h264_mem_* call initialises; the codec then calls the hot kernels through
//    h264_dispatch_table.<slot>(...).
// 2. Records go back with h264_mem_free. Nothing is torn down.
#pragma once

#include <cstdint>

struct videosurface;
struct h264_deblocking_state;

typedef void (*h264_inverse_transform_fn)(int16_t* blocks, int count);
typedef void (*h264_sad_16x16_x4_fn)(const uint8_t* const refs[4], int ref_stride,
                                     const uint8_t* cur, int cur_stride, int32_t out[16]);
typedef int (*h264_luma_prediction_fn)(videosurface* const refs[16], int ignored, int x, int y,
                                       uint32_t mv, uint8_t* dst, int dst_stride, int width,
                                       int height);
typedef int (*h264_chroma_prediction_fn)(videosurface* const refs[16], int ignored, int x, int y,
                                         uint32_t mv, uint8_t* dst_u, uint8_t* dst_v,
                                         int dst_stride, int width, int height);
typedef void (*h264_idct_recon_16x16_fn)(uint8_t* mb, int stride, int16_t* coefs, uint32_t mask,
                                         int qp);
typedef void (*h264_predict_i16_fn)(uint8_t* mb, int stride, int mode, int left, int top,
                                    int top_left);
typedef int (*h264_predict_i4_fn)(uint8_t* blk, int stride, int mode, int left, int top,
                                  int top_left, int top_right);
typedef uint32_t (*h264_quantize_fn)(int16_t* coefs, int mask_bits, const int16_t mf[16],
                                     int32_t rounding, int shift, uint32_t mask, int compact);
typedef void (*h264_flush_row_fn)(h264_deblocking_state* state, int row, const uint32_t* list,
                                  int words);

struct h264_dispatch_table_t
{
    h264_inverse_transform_fn inverse_transform_4x4;
    h264_sad_16x16_x4_fn sad_16x16_x4;
    h264_luma_prediction_fn luma_prediction;
    h264_chroma_prediction_fn chroma_prediction;
    h264_idct_recon_16x16_fn idct_recon_16x16;
    h264_predict_i16_fn predict_i16;
    h264_predict_i4_fn predict_i4;
    h264_quantize_fn quantize;
    h264_flush_row_fn flush_luma_row;
    h264_flush_row_fn flush_chroma_row;
};

// All null until the first H.264 memory request.
extern h264_dispatch_table_t h264_dispatch_table;

// Called only from the memory initialisation.
void h264_setup_dispatch();
void h264_setup_dispatch_slow();

// Null when the allocator has no block left.
void* h264_mem_alloc(int len);
void* h264_mem_calloc(int len);
void h264_mem_free(void* p);
void h264_mem_check();
void h264_mem_check(void* p);

// The allocator behind the functions above (initialising it); for statistics and tests.
struct media_block_allocator* h264_mem_allocator();
