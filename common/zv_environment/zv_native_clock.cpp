#include "common/zv_environment/zv_native_clock.h"

#include "platform/native_runtime/monotonic_clock.h"

uint64_t zv_native_clock_value()
{
    return platform_monotonic_clock_ticks();
}

uint64_t zv_native_clock_coarse_value()
{
    return platform_monotonic_clock_coarse_ticks();
}

uint64_t zv_native_clock_frequency()
{
    uint32_t numerator;
    uint32_t denominator;
    platform_monotonic_clock_timebase(&numerator, &denominator);
    return uint64_t(denominator) * 1000000000ull / numerator;
}

void zv_native_clock_to_ntp(unsigned* seconds, unsigned* fraction, uint64_t ticks)
{
    uint32_t numerator;
    uint32_t denominator;
    platform_monotonic_clock_timebase(&numerator, &denominator);
    uint64_t ns = uint64_t((unsigned __int128)ticks * numerator / denominator);
    *seconds = unsigned(ns / 1000000000ull);
    // 2^32 / 10^9 reduces to 8388608 / 1953125, which keeps the product within 64 bits.
    *fraction = unsigned((ns % 1000000000ull) * 8388608ull / 1953125ull);
}
