#include "media/media_common/media_decisions/media_decisions.h"

#include <cmath>

namespace {

struct ThrottleLimits
{
    int max_macroblocks_per_second;
    int max_bitrate;
};

const ThrottleLimits kThrottleLimits[] = {
    {0, 0},           {270000, 4000000}, {135000, 2000000}, {69120, 1500000},
    {47700, 1200000}, {27000, 1000000},  {17280, 750000},
};
const int THROTTLE_LEVELS = sizeof kThrottleLimits / sizeof kThrottleLimits[0];

struct ResolutionNeed
{
    int width;
    int height;
    int min_bitrate;
};

const ResolutionNeed kResolutionNeeds[] = {
    {352, 288, 250000},   {640, 360, 400000},    {864, 488, 550000},     {1024, 576, 750000},
    {1280, 720, 1400000}, {1920, 1088, 2200000}, {3840, 2160, 10000000},
};
const int RESOLUTION_ROWS = sizeof kResolutionNeeds / sizeof kResolutionNeeds[0];
// Reduction aims at most at this row's successor.
const int REDUCE_HIGHEST_ROW = 5;

struct PixelRateBandwidth
{
    float pixels_per_second_below;
    int bandwidth;
};

const PixelRateBandwidth kPixelRateBandwidth[] = {
    {122880, 50000},    {760320, 100000},   {3041280, 250000},   {6912000, 400000},
    {12648960, 600000}, {17694720, 800000}, {27648000, 1400000},
};
const int PIXEL_RATE_MAX_BANDWIDTH = 2000000;

const float SCORE_BASE_PIXELS = 8294400.0f; // 3840 x 2160
const float SCORE_SHORTFALL = 5000000.0f;

const ThrottleLimits& throttleRow(int level)
{
    if (level < 0) {
        level = 0;
    }
    if (level > THROTTLE_LEVELS - 1) {
        level = THROTTLE_LEVELS - 1;
    }
    return kThrottleLimits[level];
}

long long rowPixels(int row)
{
    return static_cast<long long>(kResolutionNeeds[row].width) * kResolutionNeeds[row].height;
}

} // namespace

int media_decisions_max_macroblocks_per_second_by_throttle_level(int level)
{
    return throttleRow(level).max_macroblocks_per_second;
}

int media_decisions_max_bitrate_by_throttle_level(int level)
{
    return throttleRow(level).max_bitrate;
}

float media_decisions_min_cpu_by_resolution(int width, int height, float frame_rate)
{
    return static_cast<float>(width) * static_cast<float>(height) / 160.0f * frame_rate / 30.0f;
}

int media_decisions_get_min_bit_rate(int width, int height)
{
    long long pixels = static_cast<long long>(width) * height;
    int best = 0;
    for (int row = 0; row < RESOLUTION_ROWS; ++row) {
        if (rowPixels(row) < pixels && kResolutionNeeds[row].min_bitrate > best) {
            best = kResolutionNeeds[row].min_bitrate;
        }
    }
    return best;
}

void media_decisions_reduce_resolution_by_bitrate(int* width, int* height, int bitrate)
{
    if (bitrate >= media_decisions_get_min_bit_rate(*width, *height)) {
        return;
    }
    int row = -1;
    for (int i = 0; i < RESOLUTION_ROWS; ++i) {
        if (kResolutionNeeds[i].min_bitrate < bitrate) {
            row = i;
        }
    }
    if (row > REDUCE_HIGHEST_ROW) {
        row = REDUCE_HIGHEST_ROW;
    }
    long long pixels = static_cast<long long>(*width) * *height;
    if (pixels == 0) {
        return;
    }
    float ratio = static_cast<float>(rowPixels(row + 1)) / static_cast<float>(pixels);
    float x = std::sqrt(ratio < 1.0f ? ratio : 1.0f);
    *width = static_cast<int>(static_cast<float>(*width) * x);
    *height = static_cast<int>(static_cast<float>(*height) * x);
}

float media_decisions_score_resolution(unsigned width, unsigned height, unsigned capacity,
                                       float rate, float reference_rate, unsigned required_capacity,
                                       float required_rate)
{
    if (reference_rate != 0.0f && reference_rate != 30.0f) {
        required_rate *= reference_rate / 30.0f;
    }
    float score = SCORE_BASE_PIXELS - static_cast<float>(width) * static_cast<float>(height);
    if (capacity < required_capacity) {
        score += static_cast<float>(required_capacity - capacity) * SCORE_SHORTFALL /
                 static_cast<float>(required_capacity);
    }
    if (rate < required_rate) {
        score += (required_rate - rate) * SCORE_SHORTFALL / required_rate;
    }
    return score;
}

int media_decisions_pixels_per_second_to_desired_bandwidth(float pixels_per_second)
{
    for (const PixelRateBandwidth& row : kPixelRateBandwidth) {
        if (pixels_per_second < row.pixels_per_second_below) {
            return row.bandwidth;
        }
    }
    return PIXEL_RATE_MAX_BANDWIDTH;
}
