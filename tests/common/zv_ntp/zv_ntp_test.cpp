#include "common/zv_ntp/zv_ntp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/time.h>
#include <vector>

namespace {

TEST(Ntp, MillisecondConversions)
{
    const std::vector<std::pair<double, int64_t>> cases = {
        {1000.0, 4294967296LL}, {-0.5, -2147483LL},       {0.0, 0},
        {1.0, 4294967LL},       {-1000.0, -4294967296LL}, {86400000.0, 86400LL << 32},
    };
    for (const auto& [ms, units] : cases) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(zv_ms_to_ntp(ms), units);
    }
    EXPECT_DOUBLE_EQ(zv_ntp_to_ms(4294967296LL), 1000.0);
    EXPECT_DOUBLE_EQ(zv_ntp_to_ms(-2147483648LL), -500.0);
}

TEST(Ntp, FromUnixTime)
{
    struct Case
    {
        uint64_t seconds;
        uint32_t microseconds;
        uint64_t ntp;
    };
    const std::vector<Case> cases = {
        {0, 0, 0x83AA7E8000000000ULL},
        {0, 500000, 0x83AA7E807FFFFFFFULL},
        {0, 999999, 0x83AA7E80FFFFEF38ULL},
        // The NTP era rolls over on 2036-02-07 06:28:16 UTC.
        {2085978495, 0, 0xFFFFFFFF00000000ULL},
        {2085978496, 0, 0x0000000000000000ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(zv_ntp_time_from_unix(c.seconds, c.microseconds), c.ntp);
    }
}

TEST(Ntp, NowFollowsTheWallClock)
{
    struct timeval before;
    struct timeval after;
    gettimeofday(&before, nullptr);
    const uint64_t now = zv_ntp_time_now();
    const uint32_t shortNow = zv_ntp_short_time_now();
    gettimeofday(&after, nullptr);
    EXPECT_GE(now, zv_ntp_time_from_unix(before.tv_sec, before.tv_usec));
    EXPECT_LE(now, zv_ntp_time_from_unix(after.tv_sec, after.tv_usec));
    EXPECT_EQ(shortNow, static_cast<uint32_t>(now >> 22) & 0xFFFFFFFFu);
}

TEST(Ntp, ShortToLongPicksTheNearestFullTime)
{
    const uint64_t period = 1ULL << 54;
    struct Case
    {
        const char* title;
        uint64_t now;
        uint64_t expected; // the short form passed is expected's
    };
    const uint64_t tick = 1ULL << 22; // the short form's unit
    const uint64_t half = 1ULL << 53;
    const std::vector<Case> cases = {
        {"same time, low bits dropped", 0x83AA7E80FFFFF000ULL, 0x83AA7E80FFC00000ULL},
        {"five seconds earlier", 0x9000000012345678ULL, 0x8FFFFFFB12000000ULL},
        {"five seconds later", 0x9000000012345678ULL, 0x9000000512000000ULL},
        {"earlier, across a period edge", 3 * period + 10, 3 * period - tick},
        {"later, across a period edge", 3 * period - tick, 3 * period + tick},
        {"exactly half a period ahead stays ahead", 2 * period, 2 * period + half},
        {"more than half a period ahead goes back", 2 * period, period + half + tick},
        {"more than half a period behind goes ahead", 2 * period + half + tick, 3 * period},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const uint32_t shortForm = static_cast<uint32_t>(c.expected >> 22);
        EXPECT_EQ(zv_ntp_time_short_to_long_at(shortForm, c.now), c.expected);
    }
    const uint64_t now = zv_ntp_time_now();
    const uint64_t back = zv_ntp_time_short_to_long(static_cast<uint32_t>(now >> 22));
    EXPECT_EQ(back, now & ~0x3FFFFFULL);
}

TEST(Ntp, PrintsLocalTime)
{
    const char* savedTz = getenv("TZ");
    const std::string saved = savedTz ? savedTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    char buf[64];
    struct Case
    {
        uint64_t ntp;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0x83AA7E807FFFFFFFULL, "1970-01-01 00:00:00.499999 +0000"},
        {0x83AA7E80FFFFFFFFULL, "1970-01-01 00:00:00.999999 +0000"},
        {0x0000000000000000ULL, "2036-02-07 06:28:16.000000 +0000"},
        {0xE2C8E0D080000000ULL, "2020-07-27 05:12:48.500000 +0000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zv_sprint_ntp_time(buf, sizeof buf, c.ntp), 32);
        EXPECT_STREQ(buf, c.text);
    }
    // A short buffer keeps a terminated prefix and still reports the full length.
    EXPECT_EQ(zv_sprint_ntp_time(buf, 5, 0), 32);
    EXPECT_STREQ(buf, "2036");
    if (savedTz) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

} // namespace
