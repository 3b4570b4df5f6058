// Wall-clock time in the 64-bit NTP time-stamp format (as RTCP sender reports carry it):
// the high 32 bits are seconds since 1 January 1900 (modulo 2^32), the low 32 bits the
// fraction of a second. The short form is the NTP time shifted right by 22 bits (22 bits of
// seconds, 10 of fraction) and wraps every 2^22 seconds.
#pragma once

#include <cstdint>

// Seconds from 1 January 1900 to 1 January 1970 (RFC 5905 section 6).
const uint32_t ZV_NTP_UNIX_EPOCH_OFFSET = 2208988800u;
// NTP units in one millisecond: 2^32 / 1000.
const double ZV_NTP_UNITS_PER_MS = 4294967.296;

// The NTP time of a Unix time (seconds and microseconds since 1970).
uint64_t zv_ntp_time_from_unix(uint64_t seconds, uint32_t microseconds);

// The current wall-clock time.
uint64_t zv_ntp_time_now();
uint32_t zv_ntp_short_time_now();

// The full NTP time nearest to `now` whose short form is `shortTime`.
uint64_t zv_ntp_time_short_to_long_at(uint32_t shortTime, uint64_t now);
// The same, nearest to the current time.
uint64_t zv_ntp_time_short_to_long(uint32_t shortTime);

// Writes the time stamp in local time as "YYYY-MM-DD HH:MM:SS.uuuuuu +zzzz" into buf (at most
// size - 1 characters, terminated). Returns what snprintf returns, or 0 when the time cannot
// be broken down (nothing is written then).
int zv_sprint_ntp_time(char* buf, unsigned size, uint64_t ntp);

// Milliseconds to NTP units, truncated toward zero, and back.
int64_t zv_ms_to_ntp(double ms);
double zv_ntp_to_ms(int64_t units);
