// Resizing over the system's scaling library: area averaging and Lanczos map onto its methods
// of the same names; contexts come from the thread's cache.
#include "platform/image_library/image_library.h"
#include "platform/image_library/scaler_cache.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>

namespace {

const int IMAGE_RESIZE_BUFFER_SIZE = 64;

int resizeMethod(int interpolation)
{
    switch (interpolation) {
    case IPPI_INTER_SUPER:
        return SWS_AREA;
    case IPPI_INTER_LANCZOS:
        return SWS_LANCZOS;
    default:
        return -1;
    }
}

bool rectInside(IppiRect r, IppiSize size)
{
    return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= size.width &&
           r.y + r.height <= size.height;
}

bool factorMatches(double factor, int from, int to)
{
    double exact = static_cast<double>(to) / from;
    return std::fabs(factor - exact) <= 1e-9 * exact;
}

// The checks the two square-pixel resizes share.
IppStatus resizeCheck(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI,
                      Ipp8u* pDst, int dstStep, IppiRect dstROI, double xFactor, double yFactor,
                      double xShift, double yShift, int interpolation, Ipp8u* pBuffer,
                      int pixelBytes)
{
    if (pSrc == nullptr || pDst == nullptr || pBuffer == nullptr) {
        return ippStsNullPtrErr;
    }
    if (srcSize.width <= 0 || srcSize.height <= 0 || !rectInside(srcROI, srcSize) || dstROI.x < 0 ||
        dstROI.y < 0 || dstROI.width <= 0 || dstROI.height <= 0) {
        return ippStsSizeErr;
    }
    if (srcStep < srcSize.width * pixelBytes || dstStep < (dstROI.x + dstROI.width) * pixelBytes) {
        return ippStsStepErr;
    }
    if (resizeMethod(interpolation) < 0) {
        return ippStsInterpolationErr;
    }
    if (xShift != 0.0 || yShift != 0.0) {
        return ippStsNotSupportedModeErr;
    }
    if (!factorMatches(xFactor, srcROI.width, dstROI.width) ||
        !factorMatches(yFactor, srcROI.height, dstROI.height)) {
        return ippStsResizeFactorErr;
    }
    return ippStsNoErr;
}

IppStatus resizeRun(const image_scaler_key& key, const uint8_t* const src[], const int srcStride[],
                    uint8_t* const dst[], const int dstStride[])
{
    SwsContext* c = image_scaler_context(key);
    if (c == nullptr) {
        return ippStsMemAllocErr;
    }
    int rows = sws_scale(c, src, srcStride, 0, key.src_h, dst, dstStride);
    return rows == key.dst_h ? ippStsNoErr : ippStsSizeErr;
}

} // namespace

IppStatus ippiResizeGetBufSize(IppiRect srcROI, IppiRect dstROI, int nChannel, int interpolation,
                               int* pBufferSize)
{
    if (pBufferSize == nullptr) {
        return ippStsNullPtrErr;
    }
    if (srcROI.width <= 0 || srcROI.height <= 0 || dstROI.width <= 0 || dstROI.height <= 0 ||
        (nChannel != 1 && nChannel != 3 && nChannel != 4)) {
        return ippStsSizeErr;
    }
    if (resizeMethod(interpolation) < 0) {
        return ippStsInterpolationErr;
    }
    // The scaling library keeps its own state in the thread's contexts: the caller's buffer
    // only has to exist.
    *pBufferSize = IMAGE_RESIZE_BUFFER_SIZE;
    return ippStsNoErr;
}

IppStatus ippiResizeSqrPixel_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep,
                                    IppiRect srcROI, Ipp8u* pDst, int dstStep, IppiRect dstROI,
                                    double xFactor, double yFactor, double xShift, double yShift,
                                    int interpolation, Ipp8u* pBuffer)
{
    IppStatus status = resizeCheck(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, xFactor,
                                   yFactor, xShift, yShift, interpolation, pBuffer, 1);
    if (status != ippStsNoErr) {
        return status;
    }
    image_scaler_key key{srcROI.width,
                         srcROI.height,
                         AV_PIX_FMT_GRAY8,
                         dstROI.width,
                         dstROI.height,
                         AV_PIX_FMT_GRAY8,
                         resizeMethod(interpolation),
                         false};
    const uint8_t* src[4] = {pSrc + srcROI.y * srcStep + srcROI.x, nullptr, nullptr, nullptr};
    uint8_t* dst[4] = {pDst + dstROI.y * dstStep + dstROI.x, nullptr, nullptr, nullptr};
    int srcStride[4] = {srcStep, 0, 0, 0};
    int dstStride[4] = {dstStep, 0, 0, 0};
    return resizeRun(key, src, srcStride, dst, dstStride);
}

IppStatus ippiResizeSqrPixel_8u_AC4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep,
                                     IppiRect srcROI, Ipp8u* pDst, int dstStep, IppiRect dstROI,
                                     double xFactor, double yFactor, double xShift, double yShift,
                                     int interpolation, Ipp8u* pBuffer)
{
    IppStatus status = resizeCheck(pSrc, srcSize, srcStep, srcROI, pDst, dstStep, dstROI, xFactor,
                                   yFactor, xShift, yShift, interpolation, pBuffer, 4);
    if (status != ippStsNoErr) {
        return status;
    }
    // The scaling library writes whole pixels: resize into the thread's scratch rows, then
    // merge the three colour bytes so the destination's fourth byte stays.
    int w = dstROI.width;
    int h = dstROI.height;
    int scratchStride = (w * 4 + 63) & ~63;
    uint8_t* scratch = image_scaler_scratch(static_cast<unsigned long>(scratchStride) * h);
    if (scratch == nullptr) {
        return ippStsMemAllocErr;
    }
    image_scaler_key key{srcROI.width,
                         srcROI.height,
                         AV_PIX_FMT_BGRA,
                         w,
                         h,
                         AV_PIX_FMT_BGRA,
                         resizeMethod(interpolation),
                         false};
    const uint8_t* src[4] = {pSrc + srcROI.y * srcStep + srcROI.x * 4, nullptr, nullptr, nullptr};
    uint8_t* dst[4] = {scratch, nullptr, nullptr, nullptr};
    int srcStride[4] = {srcStep, 0, 0, 0};
    int dstStride[4] = {scratchStride, 0, 0, 0};
    status = resizeRun(key, src, srcStride, dst, dstStride);
    if (status != ippStsNoErr) {
        return status;
    }
    for (int row = 0; row < h; ++row) {
        const uint32_t* from = reinterpret_cast<const uint32_t*>(scratch + row * scratchStride);
        uint32_t* to =
            reinterpret_cast<uint32_t*>(pDst + (dstROI.y + row) * dstStep + dstROI.x * 4);
        for (int x = 0; x < w; ++x) {
            uint32_t keep;
            uint32_t colour;
            std::memcpy(&keep, to + x, 4);
            std::memcpy(&colour, from + x, 4);
            keep = (keep & 0xff000000u) | (colour & 0x00ffffffu);
            std::memcpy(to + x, &keep, 4);
        }
    }
    return ippStsNoErr;
}

IppStatus ippiResizeYUV420GetBufSize(IppiSize srcSize, IppiSize dstSize, int interpolation,
                                     int* pBufSize)
{
    if (pBufSize == nullptr) {
        return ippStsNullPtrErr;
    }
    if (srcSize.width < 2 || srcSize.height < 2 || dstSize.width < 2 || dstSize.height < 2) {
        return ippStsSizeErr;
    }
    if (resizeMethod(interpolation) < 0) {
        return ippStsInterpolationErr;
    }
    *pBufSize = IMAGE_RESIZE_BUFFER_SIZE;
    return ippStsNoErr;
}

IppStatus ippiResizeYUV420_8u_P2R(const Ipp8u* pSrcY, int srcYStep, const Ipp8u* pSrcUV,
                                  int srcUVStep, IppiSize srcSize, Ipp8u* pDstY, int dstYStep,
                                  Ipp8u* pDstUV, int dstUVStep, IppiSize dstSize, int interpolation,
                                  Ipp8u* pBuffer)
{
    if (pSrcY == nullptr || pSrcUV == nullptr || pDstY == nullptr || pDstUV == nullptr ||
        pBuffer == nullptr) {
        return ippStsNullPtrErr;
    }
    if (srcSize.width < 2 || srcSize.height < 2 || dstSize.width < 2 || dstSize.height < 2 ||
        (srcSize.width | srcSize.height | dstSize.width | dstSize.height) & 1) {
        return ippStsSizeErr;
    }
    if (srcYStep < srcSize.width || srcUVStep < srcSize.width || dstYStep < dstSize.width ||
        dstUVStep < dstSize.width) {
        return ippStsStepErr;
    }
    if (resizeMethod(interpolation) < 0) {
        return ippStsInterpolationErr;
    }
    image_scaler_key key{srcSize.width,
                         srcSize.height,
                         AV_PIX_FMT_NV12,
                         dstSize.width,
                         dstSize.height,
                         AV_PIX_FMT_NV12,
                         resizeMethod(interpolation),
                         false};
    const uint8_t* src[4] = {pSrcY, pSrcUV, nullptr, nullptr};
    uint8_t* dst[4] = {pDstY, pDstUV, nullptr, nullptr};
    int srcStride[4] = {srcYStep, srcUVStep, 0, 0};
    int dstStride[4] = {dstYStep, dstUVStep, 0, 0};
    return resizeRun(key, src, srcStride, dst, dstStride);
}
