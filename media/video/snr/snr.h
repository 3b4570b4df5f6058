// Picture comparison: the peak signal-to-noise ratio of the Y, U and V planes of two pictures
// (with a dump of the blocks that differ on request), and an exact equality test of chosen
// planes. Both work on the YUV420 form of the pictures and leave the pictures unchanged; they
// wait for planes still being written. Null pictures and unequal sizes in videosurface_compare_eq
// stop the process.
#pragma once

struct videosurface;

// Stores the ratio of each plane whose output is not null: 10 log10(255^2 / mean squared
// error) in dB, 1000 for identical planes. Pictures of different sizes print a size error and
// leave the outputs unchanged. verbose prints every differing block (16x16 luma, 8x8 chroma).
void videosurface_psnr(videosurface* a, videosurface* b, float* psnr_y, float* psnr_u,
                       float* psnr_v, bool verbose);
// True when every requested plane is identical; planes not requested are not compared.
bool videosurface_compare_eq(videosurface* a, videosurface* b, bool luma, bool chroma_u,
                             bool chroma_v);
