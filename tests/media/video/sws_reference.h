// The system's scaling library as the tests' reference: one call converts or scales a picture
// into tightly packed planes.
#pragma once

#include <libavutil/pixfmt.h>

#include <cstdint>
#include <vector>

namespace videotest {

enum SwsMethod {
    SWS_METHOD_BILINEAR_ACCURATE, // plain conversion, accurate rounding
    SWS_METHOD_POINT_ACCURATE,    // chroma taken, not interpolated; full chroma per pixel
    SWS_METHOD_AREA,
    SWS_METHOD_LANCZOS,
    SWS_METHOD_BICUBIC
};

struct SwsPicture
{
    std::vector<uint8_t> bytes;
    uint8_t* planes[4] = {};
    int strides[4] = {};
};

// RGB sides are full range; with bt709 the YUV sides are studio-range BT.709 (else the library's
// default). Empty bytes when the library refuses.
SwsPicture swsRun(const uint8_t* const src[], const int srcStride[], AVPixelFormat from, int sw,
                  int sh, AVPixelFormat to, int dw, int dh, SwsMethod method, bool bt709);

} // namespace videotest
