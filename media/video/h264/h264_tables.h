// Constant tables of the H.264 kernels: the 4x4 dequantisation scales and the deblocking
// thresholds and chroma QP mapping of ITU-T H.264 clause 8.7.2.
#pragma once

#include <cstdint>

// Header-only, so the image-library adapters share them without linking the codec.
// normAdjust4x4 of clause 8.5.9 by qp % 6, raster order.
// alpha' and beta' of Table 8-16 by indexA / indexB 0..51; tC0 of Table 8-17 by indexA with
// five columns for bS 0..4 (bS 0 gives 0, bS 4 repeats bS 3); QPc of Table 8-15 by qPI.
alignas(16) inline constexpr int16_t h264_dequant_scales[6][16] = {
    {10, 13, 10, 13, 13, 16, 13, 16, 10, 13, 10, 13, 13, 16, 13, 16},
    {11, 14, 11, 14, 14, 18, 14, 18, 11, 14, 11, 14, 14, 18, 14, 18},
    {13, 16, 13, 16, 16, 20, 16, 20, 13, 16, 13, 16, 16, 20, 16, 20},
    {14, 18, 14, 18, 18, 23, 18, 23, 14, 18, 14, 18, 18, 23, 18, 23},
    {16, 20, 16, 20, 20, 25, 20, 25, 16, 20, 16, 20, 20, 25, 20, 25},
    {18, 23, 18, 23, 23, 29, 23, 29, 18, 23, 18, 23, 23, 29, 23, 29}};

inline constexpr uint8_t h264_alpha_table[52] = {
    0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  4,  4,
    5,  6,  7,  8,  9,  10, 12,  13,  15,  17,  20,  22,  25,  28,  32,  36, 40, 45,
    50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};

inline constexpr uint8_t h264_beta_table[52] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
    6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};

inline constexpr uint8_t h264_tc0_table[52][5] = {
    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},     {0, 0, 0, 0, 0},     {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},     {0, 0, 0, 0, 0},     {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},     {0, 0, 0, 0, 0},     {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},     {0, 0, 0, 0, 0},     {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},    {0, 0, 0, 1, 1},     {0, 0, 0, 1, 1},     {0, 0, 0, 1, 1},
    {0, 0, 0, 1, 1},    {0, 0, 1, 1, 1},     {0, 0, 1, 1, 1},     {0, 1, 1, 1, 1},
    {0, 1, 1, 1, 1},    {0, 1, 1, 1, 1},     {0, 1, 1, 1, 1},     {0, 1, 1, 2, 2},
    {0, 1, 1, 2, 2},    {0, 1, 1, 2, 2},     {0, 1, 1, 2, 2},     {0, 1, 2, 3, 3},
    {0, 1, 2, 3, 3},    {0, 2, 2, 3, 3},     {0, 2, 2, 4, 4},     {0, 2, 3, 4, 4},
    {0, 2, 3, 4, 4},    {0, 3, 3, 5, 5},     {0, 3, 4, 6, 6},     {0, 3, 4, 6, 6},
    {0, 4, 5, 7, 7},    {0, 4, 5, 8, 8},     {0, 4, 6, 9, 9},     {0, 5, 7, 10, 10},
    {0, 6, 8, 11, 11},  {0, 6, 8, 13, 13},   {0, 7, 10, 14, 14},  {0, 8, 11, 16, 16},
    {0, 9, 12, 18, 18}, {0, 10, 13, 20, 20}, {0, 11, 15, 23, 23}, {0, 13, 17, 25, 25}};

inline constexpr uint8_t h264_chroma_qp_table[52] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
    18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33,
    34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

inline int h264_clip3(int lo, int hi, int v)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
inline uint8_t h264_clip_pixel(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
// QPc for a luma QP and the picture's chroma offset.
inline int h264_chroma_qp(int qp, int offset)
{
    return h264_chroma_qp_table[h264_clip3(0, 51, qp + offset)];
}
