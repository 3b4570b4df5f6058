// The monotonic clock of this platform: a tick counter that never goes back and its timebase.
// Ticks are nanoseconds of CLOCK_MONOTONIC, so the timebase is 1/1; callers still convert
// through the numerator and denominator so that the conversion stays in one place.
//
// 1. platform_monotonic_clock_timebase(&numerator, &denominator) once, at start-up.
// 2. platform_monotonic_clock_ticks() whenever the time is needed.
#pragma once

#include <stdint.h>
#include <time.h>

// Nanoseconds per tick as numerator / denominator.
void platform_monotonic_clock_timebase(uint32_t* numerator, uint32_t* denominator);

// The clock's current value in ticks, counted from an arbitrary origin (the boot).
uint64_t platform_monotonic_clock_ticks();

// The clock's value as of the last scheduler tick: same origin and ticks, at most a few
// milliseconds behind platform_monotonic_clock_ticks, and much cheaper to read.
uint64_t platform_monotonic_clock_coarse_ticks();

// Blocks the calling thread until the clock reaches the given tick value (at once when past).
void platform_monotonic_clock_sleep_until(uint64_t ticks);

// The CLOCK_MONOTONIC time the given milliseconds from now, for the timed waits of the
// platform (sem_clockwait, condition variables bound to CLOCK_MONOTONIC).
struct timespec platform_monotonic_clock_deadline(unsigned milliseconds);
