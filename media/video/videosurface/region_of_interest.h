// A region of interest: the rectangle, kept in each picture's metadata, that tells the encoder
// which macroblocks matter. An outside region means everything but the rectangle; a region that
// is not valid accepts every macroblock.
#pragma once

#include <cstdint>

struct region_of_interest
{
    uint8_t valid;
    uint8_t outside;
    // Pixels; right and bottom are exclusive.
    int16_t left;
    int16_t right;
    int16_t top;
    int16_t bottom;
};

// All fields zero: not valid.
void roi_init(region_of_interest* roi);
// The region a macroblock must lie in to be in the region of both a and b. a must not be null;
// b may be. An inside and an outside region give an invalid result (every block counts).
void roi_union(const region_of_interest* a, const region_of_interest* b, region_of_interest* out);
// x, y: the macroblock's top-left pixel.
bool roi_macroblock_in_region(const region_of_interest* roi, int x, int y);
