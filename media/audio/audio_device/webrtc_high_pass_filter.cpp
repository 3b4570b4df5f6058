#include "media/audio/audio_device/webrtc_high_pass_filter.h"

#include "media/audio/include/audio_assert.h"

namespace {

// b0, b1, b2 in Q12 (the output is scaled back by 12 bits), a1, a2 in Q13; the same filter
// serves 8 and 16 kHz.
const int16_t HIGH_PASS_COEFFICIENTS[5] = {4012, -8024, 4012, 8002, -3913};

} // namespace

void webrtc_high_pass_filter_init(webrtc_high_pass_filter_state* state, int sampling_rate)
{
    ZV_AUDIO_ASSERT(sampling_rate == 8000 || sampling_rate == 16000,
                    "(sampling_rate==8000)||(sampling_rate==16000)");
    state->y1_hi = state->y1_lo = state->y2_hi = state->y2_lo = 0;
    state->x1 = state->x2 = 0;
    state->coefficients = HIGH_PASS_COEFFICIENTS;
}

void webrtc_high_pass_filter(webrtc_high_pass_filter_state* state, int16_t* samples, int count)
{
    const int16_t* k = state->coefficients;
    for (int i = 0; i < count; ++i) {
        // Feedback on the split-precision outputs, then the feed-forward part.
        int32_t t = k[3] * state->y1_hi + k[4] * state->y2_hi;
        t += (k[3] * state->y1_lo + k[4] * state->y2_lo) >> 15;
        t *= 2;
        t += k[0] * samples[i] + k[1] * state->x1 + k[2] * state->x2;

        state->x2 = state->x1;
        state->x1 = samples[i];
        state->y2_hi = state->y1_hi;
        state->y2_lo = state->y1_lo;
        state->y1_hi = static_cast<int16_t>(t >> 13);
        state->y1_lo = static_cast<int16_t>((t - (static_cast<int32_t>(state->y1_hi) * 8192)) *
                                            4); // 13 low bits scaled to 15

        int32_t rounded = t + 2048;
        if (rounded > 134217727) {
            samples[i] = 32767;
        } else if (rounded < -134217728) {
            samples[i] = -32768;
        } else {
            samples[i] = static_cast<int16_t>(rounded >> 12);
        }
    }
}
