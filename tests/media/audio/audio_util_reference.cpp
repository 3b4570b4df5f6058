#include "tests/media/audio/audio_util_reference.h"

#include <cmath>

namespace zvtest {

namespace {

short clampTo16(long long v)
{
    return static_cast<short>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

short clampFloatTo16(float v)
{
    if (!(v > -32768.0f)) {
        return -32768;
    }
    return v >= 32767.0f ? 32767 : static_cast<short>(static_cast<int>(v));
}

} // namespace

void scalarFloatToS16(const float* src, short* dst, unsigned n)
{
    unsigned whole = n & ~7u;
    for (unsigned i = 0; i < whole; ++i) {
        // nearbyint rounds half to even in the default rounding mode.
        dst[i] = clampFloatTo16(std::nearbyint(src[i]));
    }
    for (unsigned i = whole; i < n; ++i) {
        dst[i] = clampFloatTo16(src[i]);
    }
}

void scalarScaleS16(short* buf, int n, float gain)
{
    if (gain == 1.0f) {
        return;
    }
    long long g = static_cast<long long>(gain * 1024.0f);
    for (int i = 0; i < n; ++i) {
        buf[i] = clampTo16((g * buf[i]) >> 10);
    }
}

int scalarMaxLevelS16(const short* buf, int n)
{
    int peak = 0;
    for (int i = 0; i < (n & ~7); ++i) {
        int magnitude = buf[i] < 0 ? -buf[i] : buf[i];
        magnitude = magnitude > 32767 ? 32767 : magnitude;
        peak = magnitude > peak ? magnitude : peak;
    }
    return peak;
}

uint32_t scalarSumsqS16(const short* buf, int n)
{
    uint32_t sum = 0;
    for (int i = 0; i < (n & ~7); ++i) {
        sum += static_cast<uint32_t>(buf[i] * buf[i]);
    }
    return sum;
}

void scalarAddS16(short* acc, const short* src, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        acc[i] = clampTo16(static_cast<long long>(acc[i]) + src[i]);
    }
}

void scalarSubtractS16(const short* a, const short* b, short* out, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        out[i] = clampTo16(static_cast<long long>(a[i]) - b[i]);
    }
}

float scalarEnergyS16(const short* buf, int n)
{
    int m = n & ~7;
    if (!buf || m == 0) {
        return -44.0f;
    }
    unsigned long long partial[8] = {};
    for (int i = 0; i < m; ++i) {
        long long v = buf[i] >> 3;
        partial[i & 7] += static_cast<unsigned long long>(v * v);
    }
    unsigned long long sum = 0;
    for (unsigned long long p : partial) {
        sum += p >> 2;
    }
    double numerator = static_cast<double>(sum) * 256.0 / (32768.0 * 32768.0);
    if (!(numerator > 0.0)) {
        return -44.0f;
    }
    float energy = static_cast<float>(5.0 * std::log10(numerator / m));
    return energy < -44.0f ? -44.0f : (energy > 0.0f ? 0.0f : energy);
}

} // namespace zvtest
