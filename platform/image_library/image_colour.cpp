// Semi-planar 4:2:0 to 32-bit pixels and plane copy.
#include "platform/image_library/image_library.h"
#include "platform/image_library/scaler_cache.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>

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
    // (Cr, Cb) pairs are the scaling library's V-first layout; B, G, R, A its BGRA. Each 2x2
    // block takes its chroma sample as it is, without interpolation.
    image_scaler_key key{w,
                         h,
                         AV_PIX_FMT_NV21,
                         w,
                         h,
                         AV_PIX_FMT_BGRA,
                         SWS_POINT | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND,
                         true};
    SwsContext* c = image_scaler_context(key);
    if (c == nullptr) {
        return ippStsMemAllocErr;
    }
    const uint8_t* src[4] = {pSrcY, pSrcCbCr, nullptr, nullptr};
    int srcStride[4] = {srcYStep, srcCbCrStep, 0, 0};
    uint8_t* dst[4] = {pDst, nullptr, nullptr, nullptr};
    int dstStride[4] = {dstStep, 0, 0, 0};
    if (sws_scale(c, src, srcStride, 0, h, dst, dstStride) != h) {
        return ippStsSizeErr;
    }
    for (int row = 0; row < h; ++row) {
        Ipp8u* p = pDst + row * dstStep + 3;
        for (int x = 0; x < w; ++x) {
            p[4 * x] = aval;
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
