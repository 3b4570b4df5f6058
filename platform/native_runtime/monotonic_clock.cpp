#include "platform/native_runtime/monotonic_clock.h"

#include <errno.h>
#include <time.h>

static const uint64_t NANOSECONDS_PER_SECOND = 1000000000ull;

void platform_monotonic_clock_timebase(uint32_t* numerator, uint32_t* denominator)
{
    *numerator = 1;
    *denominator = 1;
}

uint64_t platform_monotonic_clock_ticks()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * NANOSECONDS_PER_SECOND + uint64_t(now.tv_nsec);
}

uint64_t platform_monotonic_clock_coarse_ticks()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return uint64_t(now.tv_sec) * NANOSECONDS_PER_SECOND + uint64_t(now.tv_nsec);
}

void platform_monotonic_clock_sleep_until(uint64_t ticks)
{
    struct timespec deadline;
    deadline.tv_sec = time_t(ticks / NANOSECONDS_PER_SECOND);
    deadline.tv_nsec = long(ticks % NANOSECONDS_PER_SECOND);
    // An absolute deadline survives signal interruptions: resuming does not extend the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

struct timespec platform_monotonic_clock_deadline(unsigned milliseconds)
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += time_t(milliseconds / 1000);
    deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= long(NANOSECONDS_PER_SECOND)) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= long(NANOSECONDS_PER_SECOND);
    }
    return deadline;
}
