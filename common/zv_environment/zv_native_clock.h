// The monotonic clock in ticks, its frequency, and the conversion of ticks into an NTP-style
// seconds-and-fraction pair (counted from the clock's own origin, not from 1900).
#pragma once

#include <stdint.h>

uint64_t zv_native_clock_value();
// The same clock as of the last scheduler tick (a few milliseconds behind at most): for time
// stamps on hot paths, at a fraction of the cost of a precise reading.
uint64_t zv_native_clock_coarse_value();
// Ticks per second.
uint64_t zv_native_clock_frequency();
void zv_native_clock_to_ntp(unsigned* seconds, unsigned* fraction, uint64_t ticks);
