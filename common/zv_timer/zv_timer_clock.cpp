// Milliseconds since start-up and their conversion to wall-clock and NTP-style time stamps.
#include "common/zv_timer/zv_timer.h"

#include "common/zv_environment/zv_native_clock.h"

#include <pthread.h>
#include <string.h>

static uint64_t s_frequency;
static uint64_t s_origin;
static time_t s_start_time;
static struct tm s_start_local;
static pthread_once_t s_once = PTHREAD_ONCE_INIT;

static void record_start()
{
    s_frequency = zv_native_clock_frequency();
    s_origin = zv_native_clock_value();
    s_start_time = time(nullptr);
    localtime_r(&s_start_time, &s_start_local);
}

void zv_timer_init()
{
    // Once only: a second start would move the origin under every time already handed out.
    pthread_once(&s_once, record_start);
}

uint64_t zv_timer_now()
{
    zv_timer_init();
    unsigned __int128 elapsed = zv_native_clock_value() - s_origin;
    return uint64_t(elapsed * 1000 / s_frequency);
}

void zv_timer_get_timestamp(uint64_t ms, unsigned* hours, unsigned* minutes, unsigned* seconds,
                            unsigned* milliseconds)
{
    zv_timer_init();
    *milliseconds = unsigned(ms % 1000);
    uint64_t totalSeconds = uint64_t(s_start_local.tm_sec) + ms / 1000;
    *seconds = unsigned(totalSeconds % 60);
    uint64_t totalMinutes = uint64_t(s_start_local.tm_min) + totalSeconds / 60;
    *minutes = unsigned(totalMinutes % 60);
    *hours = unsigned((uint64_t(s_start_local.tm_hour) + totalMinutes / 60) % 24);
}

void zv_timer_get_timestamp(unsigned* seconds, unsigned* fraction, uint64_t ms)
{
    zv_timer_init();
    uint64_t ticks = s_origin + uint64_t((unsigned __int128)ms * s_frequency / 1000);
    zv_native_clock_to_ntp(seconds, fraction, ticks);
}

time_t zv_timer_get_timestamp(uint64_t ms, struct tm* out, time_t* when, unsigned* milliseconds)
{
    zv_timer_init();
    uint64_t s = ms / 1000;
    struct tm local = s_start_local;
    local.tm_sec += int(s % 60);
    if (s >= 60)
        local.tm_min += int((s / 60) % 60);
    if (s >= 3600)
        local.tm_hour += int((s / 3600) % 24);
    if (s >= 86400)
        local.tm_mday += int(s / 86400);
    time_t result = mktime(&local);
    if (out)
        *out = local;
    if (when)
        *when = result;
    if (milliseconds)
        *milliseconds = unsigned(ms % 1000);
    return result;
}

bool zv_timer_get_timestamp_utc(uint64_t ms, struct tm* out, time_t* when)
{
    zv_timer_init();
    time_t at = time_t(uint32_t(uint32_t(s_start_time) + uint32_t(ms / 1000)));
    if (when)
        *when = at;
    if (out && !gmtime_r(&at, out))
        return false;
    return true;
}
