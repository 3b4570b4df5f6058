// Pixel and picture aspect ratios: a value type of two unsigned 32-bit integers, its arithmetic,
// the mapping to and from the H.264 aspect_ratio_idc code, and the ratio assumed for a picture
// of a given size.
//
// 0:0 means that no ratio is known; every operation that meets a zero product returns 0:0.
// All arithmetic is unsigned 32-bit, as the H.264 writers and the compositor expect.
#pragma once

#include <cstdint>

// Passed and returned by value as one 64-bit word, numerator in the low half.
struct aspect_ratio
{
    uint32_t num;
    uint32_t den;
};

static const int ASPECT_RATIO_H264_EXTENDED_SAR = 255;

inline aspect_ratio aspect_ratio_make(uint32_t num, uint32_t den)
{
    aspect_ratio r;
    r.num = num;
    r.den = den;
    return r;
}

// 0 for a denominator of 0; the first code 1 to 16 whose ratio is equal by cross-multiplication;
// 255 (the caller then writes the ratio itself) when none is.
int aspect_ratio_to_h264_code(aspect_ratio ar);
// The table entry for codes 0 to 16; 0:0 for any other code, Extended_SAR included.
aspect_ratio h264_code_to_aspect_ratio(int code);
// Both divided by their greatest common divisor; 0:0 when num x den (32-bit) is 0.
aspect_ratio aspect_ratio_reduce(aspect_ratio ar);
aspect_ratio aspect_ratio_multiply(aspect_ratio a, aspect_ratio b);
// a / b.
aspect_ratio aspect_ratio_divide(aspect_ratio a, aspect_ratio b);
// Pictures near a 16:9 or 4:3 shape are taken to be meant for such a display; others get square
// pixels. A height of 0 or less gives 0:0.
aspect_ratio guess_par_from_size(int width, int height);
