#include "common/zv_ntp/zv_ntp.h"

#include <assert.h>

#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace {

// The short form holds bits 22..53 of the NTP time, so it repeats every 2^54 units.
const uint64_t SHORT_FORM_PERIOD = uint64_t(1) << 54;
const uint64_t HALF_SHORT_FORM_PERIOD = uint64_t(1) << 53;

} // namespace

uint64_t zv_ntp_time_from_unix(uint64_t seconds, uint32_t microseconds)
{
    const uint32_t ntpSeconds = static_cast<uint32_t>(seconds + ZV_NTP_UNIX_EPOCH_OFFSET);
    const uint64_t fraction = uint64_t(microseconds) * 0xFFFFFFFFu / 1000000u;
    return (uint64_t(ntpSeconds) << 32) | (fraction & 0xFFFFFFFFu);
}

uint64_t zv_ntp_time_now()
{
    struct timeval tv;
    if (gettimeofday(&tv, NULL) != 0) {
        __assert_fail("0==gettimeofday(&tv, NULL)", __FILE__, __LINE__, __func__);
    }
    return zv_ntp_time_from_unix(static_cast<uint64_t>(tv.tv_sec),
                                 static_cast<uint32_t>(tv.tv_usec));
}

uint32_t zv_ntp_short_time_now()
{
    return static_cast<uint32_t>(zv_ntp_time_now() >> 22);
}

uint64_t zv_ntp_time_short_to_long_at(uint32_t shortTime, uint64_t now)
{
    uint64_t candidate = (now & ~(SHORT_FORM_PERIOD - 1)) | (uint64_t(shortTime) << 22);
    if (candidate > now && candidate - now > HALF_SHORT_FORM_PERIOD) {
        candidate -= SHORT_FORM_PERIOD;
    } else if (candidate < now && now - candidate > HALF_SHORT_FORM_PERIOD) {
        candidate += SHORT_FORM_PERIOD;
    }
    return candidate;
}

uint64_t zv_ntp_time_short_to_long(uint32_t shortTime)
{
    return zv_ntp_time_short_to_long_at(shortTime, zv_ntp_time_now());
}

int zv_sprint_ntp_time(char* buf, unsigned size, uint64_t ntp)
{
    const uint32_t unixSeconds = static_cast<uint32_t>((ntp >> 32) - ZV_NTP_UNIX_EPOCH_OFFSET);
    uint64_t microseconds = (ntp & 0xFFFFFFFFu) * 1000000u / 0xFFFFFFFFu;
    if (microseconds > 999999) {
        microseconds = 999999; // only the largest fraction rounds up to a whole second
    }
    const time_t seconds = static_cast<time_t>(unixSeconds);
    struct tm broken;
    if (localtime_r(&seconds, &broken) == nullptr) {
        return 0;
    }
    char date[64];
    char zone[16];
    if (strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &broken) == 0 ||
        strftime(zone, sizeof zone, "%z", &broken) == 0) {
        return 0;
    }
    return snprintf(buf, size, "%s.%06u %s", date, static_cast<unsigned>(microseconds), zone);
}

int64_t zv_ms_to_ntp(double ms)
{
    return static_cast<int64_t>(ms * ZV_NTP_UNITS_PER_MS);
}

double zv_ntp_to_ms(int64_t units)
{
    return static_cast<double>(units) / ZV_NTP_UNITS_PER_MS;
}
