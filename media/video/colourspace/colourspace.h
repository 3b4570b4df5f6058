// Pixel format conversion of video surfaces, surfaces made from raw planes or pixels, and the
// conversion of single colours.
//
// videosurface_convert(s, target) gives a new reference to the picture in the target format
// (the caller destroys it), or null for a pair this module does not convert. Results are
// registered as derived versions of their source, so a second request returns the first
// result. Conversions wait for the source's planes, so a surface still being produced may be
// passed. Conversion runs on the caller's thread.
//
// Pixel bytes: RGB32 is the word 0xAARRGGBB (conversions into it write A = 0); RGB24 bytes
// R, G, B; RGB565 R in bits 15..11, G 10..5, B 4..0; YUV422 Y0 U Y1 V; UYVY U Y0 V Y1; NV12
// holds U, V pairs and NV21 V, U pairs. YUV is studio range; results are clamped to 0..255.
#pragma once

#include "media/video/videosurface/videosurface.h"

// Null for an unsupported pair, and for a target that refuses the picture's size (an odd RGB32
// picture has no YUV420 form). A surface with alpha converts only from RGB32 to YUV420 (the
// alpha goes to the alpha plane); any other conversion of it stops the process.
videosurface* videosurface_convert(videosurface* surf, videosurface_pixel_format_t target);

// A YUV420 surface without alpha holding height rows of width luma bytes and height / 2 rows
// of width / 2 bytes of each chroma plane; sample_time and ssrc go to the metadata when given.
videosurface* videosurface_create_from_raw(int width, int height, unsigned char* y,
                                           unsigned char* u, unsigned char* v, int stride_y,
                                           int stride_u, int stride_v,
                                           unsigned long long* sample_time, unsigned int* ssrc);
// An RGB32 surface of height rows of width pixels; stride counts 32-bit pixels.
videosurface* videosurface_create_from_raw_rgb(int width, int height, unsigned int const* pixels,
                                               int stride, bool has_alpha,
                                               unsigned long long* sample_time, unsigned int* ssrc);

// One colour each way (double precision, rounded, clamped).
void convert_rgb_to_yuv_one(unsigned char r, unsigned char g, unsigned char b, unsigned char* y,
                            unsigned char* u, unsigned char* v);
void convert_yuv_to_rgb_one(unsigned char y, unsigned char u, unsigned char v, unsigned char* r,
                            unsigned char* g, unsigned char* b);
