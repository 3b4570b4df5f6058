#include "common/zv_environment/zv_environment.h"

#include <gtest/gtest.h>

namespace {

TEST(NativeClock, TicksConvertToNtpSecondsAndFraction)
{
    const uint64_t perSecond = zv_native_clock_frequency();
    ASSERT_EQ(perSecond, 1000000000u);
    struct Case
    {
        const char* title;
        uint64_t ticks;
        unsigned seconds;
        unsigned fraction;
    } cases[] = {
        {"zero", 0, 0, 0},
        {"one and a half seconds", perSecond * 3 / 2, 1, 2147483648u},
        {"a quarter second", perSecond / 4, 0, 1073741824u},
        {"last nanosecond of a second", perSecond - 1, 0, 4294967291u},
        {"beyond 2^32 nanoseconds", perSecond * 5000 + perSecond / 2, 5000, 2147483648u},
    };
    for (const Case& c : cases) {
        unsigned seconds = 99;
        unsigned fraction = 99;
        zv_native_clock_to_ntp(&seconds, &fraction, c.ticks);
        EXPECT_EQ(seconds, c.seconds) << c.title;
        EXPECT_EQ(fraction, c.fraction) << c.title;
    }
}

TEST(NativeClock, SleepLastsAtLeastItsTimeOnTheMonotonicClock)
{
    uint64_t start = zv_native_clock_value();
    zv_sleep(15);
    uint64_t elapsed = zv_native_clock_value() - start;
    EXPECT_GE(elapsed, 15u * zv_native_clock_frequency() / 1000);
    EXPECT_LT(elapsed, zv_native_clock_frequency()); // well under a second
    zv_sleep(0);
}

} // namespace
