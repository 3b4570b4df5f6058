// Pixel operations that composition is built from: filling a rectangle with a colour (opaque or
// translucent), setting alpha, copying a rectangle between surfaces with clipping, conversion
// and alpha blending, painting a colour through a mask, whole-surface copies, and the colours
// the fills take.
//
// Geometry never fails: rectangles are clipped to the surface and to the optional clip window,
// and an empty result does nothing. Formats an operation does not serve, alpha where none is
// allowed and misaligned rectangles are the caller's mistakes and stop the process. Operations
// run on the caller's thread and wait for the planes they read; two callers must not write one
// destination at once. Null surfaces make fills, copies and blends do nothing.
//
// Colour words, by the surface's format: YUV420, NV12, NV21 hold Y in bits 0..7, U in 8..15,
// V in 16..23 and alpha in 24..31 (255 opaque); RGB32 the pixel word 0xAARRGGBB; RGB565 the
// pixel in the low 16 bits with 0xff in the top byte for opaque. Pass the results of
// videosurface_get_colour (or the colour of an index from videoutil_colour_argb).
#pragma once

#include "media/video/videosurface/videosurface.h"

#include <cstdint>

struct videosurface_rectangle
{
    int16_t x;
    int16_t y;
    int16_t w;
    int16_t h;
};

struct videosurface_coordinates
{
    int16_t x;
    int16_t y;
};

// Named colours of videosurface_get_colour; registered ARGB colours are 256 and up.
enum videosurface_colour_t {
    VIDEOSURFACE_COLOUR_BLACK = 1,
    VIDEOSURFACE_COLOUR_WHITE = 2,
    VIDEOSURFACE_COLOUR_RED = 3,
    VIDEOSURFACE_COLOUR_DARK_SLATE = 4,
    VIDEOSURFACE_COLOUR_MID_GREY = 5,
    VIDEOSURFACE_COLOUR_GREEN = 6,
    VIDEOSURFACE_COLOUR_DARK_BLUE = 7,
    VIDEOSURFACE_COLOUR_REGISTERED = 256
};

// ---------------------------------------------------------------------------------------------
// Clipping and validation

// Clips set_rect to the surface and to clip_rect (optional) in place, then validates it.
void videosurface_clip_set_window(int surf_width, int surf_height, videosurface_rectangle* set_rect,
                                  videosurface_rectangle* clip_rect);
void videosurface_validate_set_window(int surf_width, int surf_height,
                                      videosurface_rectangle* set_rect,
                                      videosurface_rectangle* clip_rect);
// Clips the source rectangle and the destination position together, then validates them.
void videosurface_clip_copy_window(int dst_width, int dst_height,
                                   videosurface_coordinates* dst_coords, videosurface* src,
                                   videosurface_rectangle* src_rect,
                                   videosurface_rectangle* dst_clip);
void videosurface_validate_copy_window(int dst_width, int dst_height,
                                       videosurface_coordinates* dst_coords, videosurface* src,
                                       videosurface_rectangle* src_rect,
                                       videosurface_rectangle* dst_clip);
void videosurface_check_rectangle_alignment(videosurface_rectangle r, int factor);
void videosurface_check_coordinate_alignment(videosurface_coordinates c, int factor);

// ---------------------------------------------------------------------------------------------
// Colours

// The colour word of a named or registered colour for the format; an unknown index stops the
// process.
unsigned int videosurface_get_colour(videosurface_pixel_format_t format, int index);
// The colour index of an ARGB colour, registered on first use (any thread). Colours stay
// registered for the life of the process.
int videoutil_colour_argb(unsigned int argb);

// ---------------------------------------------------------------------------------------------
// Fills

// A top byte below 255 blends the colour over the rectangle (YUV420 without alpha only); 255
// paints it, and sets the alpha of a surface with alpha to 255.
void videosurface_clipped_set(videosurface* s, videosurface_rectangle r, unsigned int colour,
                              videosurface_rectangle* clip);
void videosurface_set(videosurface* s, videosurface_rectangle r, unsigned int colour);
void videosurface_set(videosurface* s, int x, int y, int w, int h, unsigned int colour);
void videosurface_clear(videosurface* s, unsigned int colour);
// Black.
void videosurface_clear(videosurface* s);
void videosurface_clipped_set_alpha(videosurface* s, videosurface_rectangle r, unsigned char alpha,
                                    videosurface_rectangle* clip);
void videosurface_clear_alpha(videosurface* s, unsigned char alpha);

// ---------------------------------------------------------------------------------------------
// Copies and blends

// Copies src_rect of src to at in dst, converting src to dst's format first; alpha on either
// side composites. A source that cannot be converted copies nothing.
void videosurface_clipped_copy(videosurface* dst, videosurface_coordinates at, videosurface* src,
                               videosurface_rectangle src_rect, videosurface_rectangle* dst_clip);
void videosurface_clipped_copy(videosurface* dst, int dst_x, int dst_y, videosurface* src,
                               int src_x, int src_y, int w, int h);
// Blends src over a YUV420 dst with one alpha for the whole rectangle (255 is a plain copy).
void videosurface_clipped_copy_constant_alpha(videosurface* dst, videosurface_coordinates at,
                                              videosurface* src, videosurface_rectangle src_rect,
                                              unsigned char alpha,
                                              videosurface_rectangle* dst_clip);
// Paints colour through the mask src_alpha (GREYSCALE luma, or the luma and chroma of a YUV
// mask).
void videosurface_constant_source_blend(videosurface* dst, videosurface_coordinates at,
                                        unsigned int colour, videosurface* src_alpha,
                                        videosurface_rectangle src_rect,
                                        videosurface_rectangle* dst_clip);
// Paints white luma through the GREYSCALE mask to_blend placed at (x, y).
void videosurface_greyscale_blend(videosurface* dst, int x, int y, videosurface* to_blend);

// A new surface holding a copy of the whole picture (null for null); not a derived version.
videosurface* videosurface_copy(videosurface* src);
// An NV12 surface of random bytes, or null.
videosurface* videosurface_random(int width, int height);

// Plane copies that trust the caller for bounds: whole 16-byte blocks per row (up to 15 bytes
// past each row are written), and rows interleaving two planes byte by byte, 8 pairs a step.
void videosurface_2d_copy_unsafe(unsigned char* dst, int dst_stride, unsigned char* src,
                                 int src_stride, int width, int height);
void videosurface_2d_copy_interleave_unsafe(unsigned char* dst, int dst_stride,
                                            unsigned char* src_u, unsigned char* src_v,
                                            int src_stride, int width, int height);
// One row of alpha at chroma resolution (width / 2 samples, 8 a step): dst, the alpha plane and
// its stride must be 16-byte aligned.
void get_halved_alpha_row(unsigned char* dst, videosurface* s, int chroma_row);
