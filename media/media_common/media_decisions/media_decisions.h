// The engine's fixed tables for video sizing: the limits of each throttle level, the minimum
// bitrate by resolution, the processor need of a resolution and frame rate, a score to rank
// candidate resolutions and the bandwidth wanted for a pixel rate. Pure functions, any thread.
#pragma once

// Throttle levels are clamped to 0..6; level 0 allows nothing, higher levels allow less.
int media_decisions_max_macroblocks_per_second_by_throttle_level(int level);
int media_decisions_max_bitrate_by_throttle_level(int level);
// In the units of the processor score.
float media_decisions_min_cpu_by_resolution(int width, int height, float frame_rate);
// The largest minimum bitrate (bit/s) of the known resolutions with fewer pixels; 0 for
// 352 x 288 and smaller.
int media_decisions_get_min_bit_rate(int width, int height);
// Shrinks the size in place, keeping its aspect ratio, when the bitrate is below what the size
// needs.
void media_decisions_reduce_resolution_by_bitrate(int* width, int* height, int bitrate);
// Lower is better: larger pictures score lower, and a shortfall of capacity or frame rate
// against its requirement adds up to 5,000,000 each.
float media_decisions_score_resolution(unsigned width, unsigned height, unsigned capacity,
                                       float rate, float reference_rate, unsigned required_capacity,
                                       float required_rate);
// Bit/s wanted for a pixel rate.
int media_decisions_pixels_per_second_to_desired_bandwidth(float pixels_per_second);
