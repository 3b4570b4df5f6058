// A tiny built-in bitmap font for debug labels on pictures (decoder and compositor overlays, the
// encoder's marks, the debug graphs). Glyphs are at most 5 x 8 pixels; the pen advances by the
// glyph width plus one, and a new line is 10 pixels further down. Only the luma plane (and the
// alpha plane when there is one) is written, with 255: the text is always white.
//
// Callers lay text out with picofont_get_extent, then draw it with picofont_write_string. Both
// run on the caller's thread and keep no state.
#pragma once

#include <cstdint>

struct videosurface;

// This font has no outline mode: passing the flag is a programming error.
static const unsigned PICOFONT_FLAG_OUTLINE = 0x1;
static const int PICOFONT_LINE_HEIGHT = 10;

struct picofont_glyph
{
    int32_t width;
    // 0: the character has no glyph (drawn as '?').
    int32_t height;
    // Bit row * 8 + column is the pixel at (column, row).
    uint64_t bits;
};

// The glyph table, indexed by character code 0..127.
const picofont_glyph* picofont_glyphs();

// YUV420 surfaces only (others are left alone). A glyph that would not lie wholly inside the
// surface is skipped, but the pen still advances past it. '\n' starts a new line at x.
void picofont_write_string(videosurface* s, char const* text, int x, int y, unsigned int flags);
// Returns the text's length; *width is the widest line, *height 10 per '\n' plus the tallest
// glyph of the last line. An empty text measures 0 x 0.
int picofont_get_extent(char const* text, int* width, int* height);
