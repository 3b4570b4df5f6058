// Pictures for the conversion, fill and scaling tests: random planes, reference frames from
// ffmpeg's test sources, and plane reads that ignore the stride margins.
#pragma once

#include "media/video/videosurface/videosurface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace videotest {

// Fills every plane of s (alpha included) with bytes of a generator seeded with seed.
void fillRandom(videosurface* s, uint32_t seed);

// One frame of an ffmpeg lavfi source ("testsrc2", "gradients=seed=1", ...) as raw bytes of pix_fmt
// (yuv420p, bgra, ...); empty when ffmpeg fails.
std::vector<uint8_t> ffmpegFrame(const std::string& source, int width, int height,
                                 const std::string& pix_fmt);

// A YUV420 surface holding a raw yuv420p frame.
videosurface* yuv420FromFrame(const std::vector<uint8_t>& frame, int width, int height);

// The bytes of rows rows of bytes bytes each, stride apart.
std::vector<uint8_t> planeBytes(const uint8_t* plane, int stride, int bytes, int rows);

} // namespace videotest
