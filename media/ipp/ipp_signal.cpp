// Signal primitives: Goertzel, biquad, median.
#include "media/ipp/ipp_signal.h"

#include <algorithm>
#include <cmath>
#include <vector>

double ipp_goertzel_magnitude(const int16_t* samples, int count, double relative_frequency)
{
    double w = 2.0 * M_PI * relative_frequency;
    double coeff = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (int i = 0; i < count; ++i) {
        double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double re = s1 - s2 * std::cos(w);
    double im = s2 * std::sin(w);
    return std::sqrt(re * re + im * im);
}

void ipp_iir_biquad_init(ipp_iir_biquad* f, float b0, float b1, float b2, float a1, float a2)
{
    *f = ipp_iir_biquad{b0, b1, b2, a1, a2, 0.0f, 0.0f, 0.0f, 0.0f};
}

void ipp_iir_biquad_filter(ipp_iir_biquad* f, int16_t* samples, int count)
{
    for (int i = 0; i < count; ++i) {
        float x = samples[i];
        float y = f->b0 * x + f->b1 * f->x1 + f->b2 * f->x2 - f->a1 * f->y1 - f->a2 * f->y2;
        f->x2 = f->x1;
        f->x1 = x;
        f->y2 = f->y1;
        f->y1 = y;
        float r = std::nearbyint(y);
        samples[i] = static_cast<int16_t>(r > 32767.0f ? 32767 : (r < -32768.0f ? -32768 : r));
    }
}

void ipp_median_filter(int16_t* samples, int count, int mask)
{
    if ((mask & 1) == 0) {
        --mask;
    }
    if (mask < 3 || count <= 0) {
        return;
    }
    int half = mask / 2;
    std::vector<int16_t> source(samples, samples + count);
    std::vector<int16_t> window(static_cast<size_t>(mask));
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < mask; ++j) {
            int at = std::min(std::max(i - half + j, 0), count - 1);
            window[static_cast<size_t>(j)] = source[static_cast<size_t>(at)];
        }
        std::nth_element(window.begin(), window.begin() + half, window.end());
        samples[i] = window[static_cast<size_t>(half)];
    }
}
