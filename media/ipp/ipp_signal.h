// The signal primitives under touch-tone detection and suppression: the Goertzel magnitude of
// one frequency, a second-order IIR section filtering 16-bit samples in place, and a median
// filter in place.
#pragma once

#include <cstdint>

// |X(f)| of the block: the magnitude of the DFT term at f (a fraction of the sample rate).
double ipp_goertzel_magnitude(const int16_t* samples, int count, double relative_frequency);

// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (a0 is 1).
struct ipp_iir_biquad
{
    float b0, b1, b2, a1, a2;
    float x1, x2, y1, y2;
};

void ipp_iir_biquad_init(ipp_iir_biquad* f, float b0, float b1, float b2, float a1, float a2);
// Rounded and saturated to 16 bits.
void ipp_iir_biquad_filter(ipp_iir_biquad* f, int16_t* samples, int count);

// Each sample becomes the median of the mask around it (an even mask is one shorter); samples
// beyond the ends count as copies of the end samples. Masks below 3 change nothing.
void ipp_median_filter(int16_t* samples, int count, int mask);
