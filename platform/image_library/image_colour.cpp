// Semi-planar 4:2:0 to 32-bit pixels and plane copy.
#include "platform/image_library/image_library.h"

#include <cstring>

uint32_t image_display_word(int y, int u, int v)
{
    float yy = 1.164f * static_cast<float>(y - 15);
    float up = static_cast<float>(u - 127);
    float vp = static_cast<float>(v - 127);
    auto channel = [](float f) {
        int i = static_cast<int>(f);
        return static_cast<uint32_t>(i < 0 ? 0 : i > 255 ? 255 : i);
    };
    return channel(yy + 1.793f * vp) << 16 | channel(yy - 0.213f * up - 0.533f * vp) << 8 |
           channel(yy + 2.112f * up);
}

IppStatus ippiYCbCr420ToRGB_8u_P2C4R(const Ipp8u* pSrcY, int srcYStep, const Ipp8u* pSrcCbCr,
                                     int srcCbCrStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                     Ipp8u aval)
{
    if (pSrcY == nullptr || pSrcCbCr == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    int w = roiSize.width;
    int h = roiSize.height;
    if (w < 2 || h < 2 || ((w | h) & 1) != 0) {
        return ippStsSizeErr;
    }
    if (srcYStep < w || srcCbCrStep < w || dstStep < 4 * w) {
        return ippStsStepErr;
    }
    // The surfaces' own display formulas, so that a picture looks the same whichever path
    // converted it; each 2x2 block takes its (Cr, Cb) pair as it is.
    const uint32_t alpha = static_cast<uint32_t>(aval) << 24;
    for (int row = 0; row < h; ++row) {
        const Ipp8u* luma = pSrcY + row * srcYStep;
        const Ipp8u* pairs = pSrcCbCr + (row / 2) * srcCbCrStep;
        Ipp8u* out = pDst + row * dstStep;
        for (int x = 0; x < w; ++x) {
            const Ipp8u* pair = pairs + (x & ~1);
            uint32_t word = alpha | image_display_word(luma[x], pair[1], pair[0]);
            std::memcpy(out + 4 * x, &word, sizeof(word));
        }
    }
    return ippStsNoErr;
}

IppStatus ippiCopy_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                          IppiSize roiSize)
{
    if (pSrc == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    if (roiSize.width <= 0 || roiSize.height <= 0) {
        return ippStsSizeErr;
    }
    if (srcStep < roiSize.width || dstStep < roiSize.width) {
        return ippStsStepErr;
    }
    for (int row = 0; row < roiSize.height; ++row) {
        std::memmove(pDst + row * dstStep, pSrc + row * srcStep,
                     static_cast<size_t>(roiSize.width));
    }
    return ippStsNoErr;
}
