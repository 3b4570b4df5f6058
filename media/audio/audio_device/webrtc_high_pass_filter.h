// The second-order fixed-point high-pass filter that cleans the low band of the microphone
// signal before the speech processing (cut-off near 80 Hz at 16 kHz). The output is kept with
// 13 extra fraction bits, so a constant input decays fully to 0.
//
// 1. webrtc_high_pass_filter_init(&state, 8000 or 16000) (any other rate is a fatal assertion).
// 2. webrtc_high_pass_filter(&state, samples, count) per block, in place.
#pragma once

#include <cstdint>

struct webrtc_high_pass_filter_state
{
    int16_t y1_hi; // previous output, high and low (15-bit) parts
    int16_t y1_lo;
    int16_t y2_hi; // the output before it
    int16_t y2_lo;
    int16_t x1; // the two previous inputs
    int16_t x2;
    const int16_t* coefficients; // b0, b1, b2, a1, a2
};

void webrtc_high_pass_filter_init(webrtc_high_pass_filter_state* state, int sampling_rate);
void webrtc_high_pass_filter(webrtc_high_pass_filter_state* state, int16_t* samples, int count);
