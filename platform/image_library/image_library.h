// The image-processing library the video wrappers call: resizing of 8-bit planes, of 32-bit
// pixels and of semi-planar 4:2:0 pictures, semi-planar 4:2:0 to 32-bit pixels, and plane copy.
// This system's own stand-in, over the system's scaling library.
//
// 1. Ask the resize functions for their work-buffer size (ippiResizeGetBufSize,
//    ippiResizeYUV420GetBufSize) and hand them a buffer of at least that size.
// 2. Call the operation; anything but ippStsNoErr means nothing was written.
// Every function may run on any thread at the same time as others. Each thread keeps its own
// scaling contexts, one per size and kind, so repeated calls allocate nothing.
#pragma once

#include <cstdint>

typedef uint8_t Ipp8u;

enum IppStatus : int {
    ippStsNoErr = 0,
    ippStsBadArgErr = -5,
    ippStsSizeErr = -6,
    ippStsNullPtrErr = -8,
    ippStsMemAllocErr = -9,
    ippStsStepErr = -14,
    ippStsInterpolationErr = -22,
    ippStsResizeFactorErr = -23,
    ippStsNotSupportedModeErr = -9999
};

struct IppiSize
{
    int width;
    int height;
};

struct IppiRect
{
    int x;
    int y;
    int width;
    int height;
};

// Interpolations the resize functions take: area averaging for reductions, a windowed sinc
// (three lobes) otherwise.
static const int IPPI_INTER_SUPER = 8;
static const int IPPI_INTER_LANCZOS = 16;

// ---------------------------------------------------------------------------------------------
// Resizing. The source rectangle is read, the destination rectangle written; the factors must
// be the ratio of the two rectangles' sizes and the shifts 0 (the whole rectangle maps onto the
// whole rectangle).

IppStatus ippiResizeGetBufSize(IppiRect srcROI, IppiRect dstROI, int nChannel, int interpolation,
                               int* pBufferSize);
IppStatus ippiResizeSqrPixel_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep,
                                    IppiRect srcROI, Ipp8u* pDst, int dstStep, IppiRect dstROI,
                                    double xFactor, double yFactor, double xShift, double yShift,
                                    int interpolation, Ipp8u* pBuffer);
// Four bytes a pixel; the first three are resized, the fourth byte of each destination pixel is
// left as it was.
IppStatus ippiResizeSqrPixel_8u_AC4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep,
                                     IppiRect srcROI, Ipp8u* pDst, int dstStep, IppiRect dstROI,
                                     double xFactor, double yFactor, double xShift, double yShift,
                                     int interpolation, Ipp8u* pBuffer);

// A luma plane with an interleaved chroma plane of half size in both directions; the two bytes
// of a chroma pair are resized alike, so either order may be passed.
IppStatus ippiResizeYUV420GetBufSize(IppiSize srcSize, IppiSize dstSize, int interpolation,
                                     int* pBufSize);
IppStatus ippiResizeYUV420_8u_P2R(const Ipp8u* pSrcY, int srcYStep, const Ipp8u* pSrcUV,
                                  int srcUVStep, IppiSize srcSize, Ipp8u* pDstY, int dstYStep,
                                  Ipp8u* pDstUV, int dstUVStep, IppiSize dstSize, int interpolation,
                                  Ipp8u* pBuffer);

// ---------------------------------------------------------------------------------------------
// Colour and copy

// The display colour of one luma and chroma sample, 0x00RRGGBB: Y' = Y - 15, U' = U - 127,
// V' = V - 127 in single precision, R = 1.164 Y' + 1.793 V', G = 1.164 Y' - 0.213 U' - 0.533 V',
// B = 1.164 Y' + 2.112 U', each truncated toward zero and clamped to 0..255.
uint32_t image_display_word(int y, int u, int v);

// A luma plane and an interleaved chroma plane of (Cr, Cb) pairs to pixels of four bytes B, G,
// R, aval (the 32-bit word 0xAARRGGBB on this processor) by image_display_word; each 2x2 block
// of pixels takes its chroma pair unfiltered. Even sizes only.
IppStatus ippiYCbCr420ToRGB_8u_P2C4R(const Ipp8u* pSrcY, int srcYStep, const Ipp8u* pSrcCbCr,
                                     int srcCbCrStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                     Ipp8u aval);

IppStatus ippiCopy_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                          IppiSize roiSize);
