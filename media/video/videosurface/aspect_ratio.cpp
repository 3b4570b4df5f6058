#include "media/video/videosurface/aspect_ratio.h"

namespace {

// Sample aspect ratios of the H.264 VUI aspect_ratio_idc codes 0 to 16 (Table E-1).
const aspect_ratio k_h264_sar[17] = {{0, 0},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                     {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                     {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};

uint32_t aspectRatioGcd(uint32_t a, uint32_t b)
{
    while (b != 0) {
        uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

} // namespace

int aspect_ratio_to_h264_code(aspect_ratio ar)
{
    if (ar.den == 0) {
        return 0;
    }
    for (int i = 1; i <= 16; ++i) {
        if (k_h264_sar[i].num * ar.den == k_h264_sar[i].den * ar.num) {
            return i;
        }
    }
    return ASPECT_RATIO_H264_EXTENDED_SAR;
}

aspect_ratio h264_code_to_aspect_ratio(int code)
{
    if (code < 0 || code > 16) {
        return aspect_ratio_make(0, 0);
    }
    return k_h264_sar[code];
}

aspect_ratio aspect_ratio_reduce(aspect_ratio ar)
{
    if (ar.num * ar.den == 0) {
        return aspect_ratio_make(0, 0);
    }
    uint32_t g = aspectRatioGcd(ar.num, ar.den);
    return aspect_ratio_make(ar.num / g, ar.den / g);
}

aspect_ratio aspect_ratio_multiply(aspect_ratio a, aspect_ratio b)
{
    return aspect_ratio_reduce(aspect_ratio_make(a.num * b.num, a.den * b.den));
}

aspect_ratio aspect_ratio_divide(aspect_ratio a, aspect_ratio b)
{
    return aspect_ratio_reduce(aspect_ratio_make(a.num * b.den, a.den * b.num));
}

aspect_ratio guess_par_from_size(int width, int height)
{
    if (height <= 0) {
        return aspect_ratio_make(0, 0);
    }
    // A common laptop panel size whose shape is close to 16:9 but whose pixels are square.
    if (width == 1280 && height == 768) {
        return aspect_ratio_make(1, 1);
    }
    float r = static_cast<float>(static_cast<double>(width) / height);
    uint32_t w = static_cast<uint32_t>(width);
    uint32_t h = static_cast<uint32_t>(height);
    if (r > 1.5f && static_cast<double>(r) < 1.85) {
        return aspect_ratio_reduce(aspect_ratio_make(16 * h, 9 * w));
    }
    if (r <= 1.5f && static_cast<double>(r) > 1.1) {
        return aspect_ratio_reduce(aspect_ratio_make(4 * h, 3 * w));
    }
    return aspect_ratio_make(1, 1);
}
