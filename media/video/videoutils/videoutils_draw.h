// Drawing aids that other stages put on pictures: the translucent text plaques behind pane
// texts, lines, boxes and crosses for debug overlays, a frame-number pattern that survives lossy
// coding, picture checksums, and the macroblock-hint overlay.
//
// Everything here is stateless and runs on the caller's thread; it writes only the surface it is
// given (callers serialise access to a surface). Drawing outside a surface is clipped.
#pragma once

#include "media/video/videosurface/videosurface.h"

struct mhint;

// Plaque styles of videosurface_create_plaque.
enum videosurface_plaque_style_t {
    // text_width x text_height, invisible (alpha 0); a, b, c unused.
    VIDEOSURFACE_PLAQUE_STYLE_INVISIBLE = 0,
    // The text plus margins; a, b the corner radii x and y; c the YUV colour word whose top
    // byte is the opacity.
    VIDEOSURFACE_PLAQUE_STYLE_ROUNDED = 1,
    // A bar a wide around the text; b the colour word; c the vertical margin.
    VIDEOSURFACE_PLAQUE_STYLE_BAR = 2
};

// A new YUV420 surface with alpha (one reference, the caller's); *text_x, *text_y receive where
// the text goes. Sizes are clamped to 2..4096 and rounded up to even. An unknown style stops
// the process.
videosurface* videosurface_create_plaque(int text_width, int text_height, int style, unsigned int a,
                                         unsigned int b, unsigned int c, unsigned int margin_x,
                                         unsigned int margin_y, int* text_x, int* text_y);

// YUV420 only (other formats and null: nothing). The colour is a named or registered colour
// index of videosurface_get_colour. A line runs from (x, y) by (dx, dy); chroma is drawn at
// halved coordinates.
void videosurface_draw_line(videosurface* s, int x, int y, int dx, int dy, int colour_index);
void videosurface_draw_box(videosurface* s, int x, int y, int w, int h, int colour_index);
void videosurface_draw_cross(videosurface* s, int x, int y, int size, int colour_index);

// Writes two patterns of 16 blocks of 8 x 8 luma pixels (16 or 240) carrying the low 16 bits of
// number: one at (16, 16), one at (width - 96, height - 32). YUV420 only; blocks outside the
// picture are left out.
void videosurface_write_number(videosurface* s, int number);
// The number of the two patterns, or -1 when they disagree or do not fit the picture. Other
// formats are converted to YUV420 first.
int videosurface_read_number(videosurface* s);

// A 32-bit hash of the YUV420 form of the picture (0 for null, or when it has no YUV420 form):
// luma, and with_chroma also both chroma planes. Whole 32-bit words of each row only.
uint32_t videosurface_checksum_full(videosurface* s, bool with_chroma);
// With flags bit VIDEOSURFACE_CHECKSUM_LUMA, computes the luma checksum of a YUV420 surface
// into s->checksum once (checksum_state 17).
static const unsigned VIDEOSURFACE_CHECKSUM_LUMA = 0x10;
void videosurface_checksum(videosurface* s, unsigned int flags);

// A full copy of s with the macroblock modes and motion vectors of mh drawn on it (the
// caller's reference), or null when either is null or their sizes differ.
videosurface* mhint_overlay(videosurface* s, mhint* mh);
