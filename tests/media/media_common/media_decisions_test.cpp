#include "media/media_common/media_decisions/media_decisions.h"

#include <gtest/gtest.h>

namespace {

TEST(MediaDecisions, ThrottleLevels)
{
    const struct
    {
        int level;
        int macroblocks;
        int bitrate;
    } cases[] = {{-3, 0, 0},          {0, 0, 0},          {1, 270000, 4000000},
                 {3, 69120, 1500000}, {6, 17280, 750000}, {9, 17280, 750000}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.macroblocks,
                  media_decisions_max_macroblocks_per_second_by_throttle_level(c.level))
            << c.level;
        EXPECT_EQ(c.bitrate, media_decisions_max_bitrate_by_throttle_level(c.level)) << c.level;
    }
}

TEST(MediaDecisions, MinimumBitratesAndProcessorNeeds)
{
    const struct
    {
        int width;
        int height;
        int bitrate;
    } cases[] = {{352, 288, 0},          {320, 240, 0},
                 {352, 289, 250000},     {640, 360, 250000},
                 {1280, 720, 750000},    {1920, 1080, 1400000},
                 {1920, 1088, 1400000},  {3840, 2160, 2200000},
                 {7680, 4320, 10000000}, {0, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.bitrate, media_decisions_get_min_bit_rate(c.width, c.height))
            << c.width << "x" << c.height;
    }
    EXPECT_FLOAT_EQ(5760.0f, media_decisions_min_cpu_by_resolution(1280, 720, 30));
    EXPECT_FLOAT_EQ(2880.0f, media_decisions_min_cpu_by_resolution(1280, 720, 15));
}

TEST(MediaDecisions, ReducingAResolutionForABitrate)
{
    const struct
    {
        const char* title;
        int width;
        int height;
        int bitrate;
        int expectedWidth;
        int expectedHeight;
    } cases[] = {
        {"enough bitrate", 1280, 720, 750000, 1280, 720},
        {"towards 864 x 488 in single precision", 1280, 720, 500000, 865, 486},
        {"below every row: towards 352 x 288", 1280, 720, 200000, 424, 238},
        {"small picture towards 352 x 288", 400, 300, 100000, 367, 275},
        {"never larger than it was", 641, 360, 450000, 641, 360},
        {"towards 3840 x 2160", 7680, 4320, 9000000, 3840, 2160},
        {"empty picture", 0, 0, 100, 0, 0},
    };
    for (const auto& c : cases) {
        int width = c.width;
        int height = c.height;
        media_decisions_reduce_resolution_by_bitrate(&width, &height, c.bitrate);
        EXPECT_EQ(c.expectedWidth, width) << c.title;
        EXPECT_EQ(c.expectedHeight, height) << c.title;
    }
}

TEST(MediaDecisions, PixelRatesAndScores)
{
    const struct
    {
        float pixels;
        int bandwidth;
    } rates[] = {{0, 50000},       {122879, 50000},        {122880, 100000},
                 {760320, 250000}, {27647990.0f, 1400000}, {27648000, 2000000}};
    for (const auto& c : rates) {
        EXPECT_EQ(c.bandwidth, media_decisions_pixels_per_second_to_desired_bandwidth(c.pixels))
            << c.pixels;
    }

    const struct
    {
        const char* title;
        unsigned capacity;
        float rate;
        float referenceRate;
        unsigned requiredCapacity;
        float requiredRate;
        float score;
    } scores[] = {
        {"requirements met", 100, 30, 30, 100, 30, 7372800},
        {"half the frame rate", 100, 15, 30, 100, 30, 9872800},
        {"half the capacity", 50, 30, 0, 100, 30, 9872800},
        {"requirement scaled by the reference rate", 100, 15, 15, 100, 30, 7372800},
        {"both short", 0, 0, 30, 100, 30, 17372800},
    };
    for (const auto& c : scores) {
        EXPECT_EQ(c.score,
                  media_decisions_score_resolution(1280, 720, c.capacity, c.rate, c.referenceRate,
                                                   c.requiredCapacity, c.requiredRate))
            << c.title;
    }
}

} // namespace
