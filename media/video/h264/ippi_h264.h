// The image library's H.264 primitives: quarter-sample luma interpolation, intra prediction,
// dequantisation with inverse transform and reconstruction, and the deblocking edge filters,
// each with the documented results of ITU-T H.264 (clauses 8.3, 8.4.2.2.1, 8.5.12, 8.7). They
// keep the library's interface for the codec's library path (h264_ipp.h) and compute through
// the codec's own kernels (16-bit coefficient arithmetic, as the codec's). Entry points use the
// vector kernels; the _scalar twins the plain ones, with the same bytes. All are reentrant and
// check nothing but their mode numbers.
#pragma once

#include "platform/image_library/image_library.h"

#include <cstdint>

typedef short Ipp16s;
typedef int Ipp32s;

static const int IPP_H264_OK = ippStsNoErr;
static const int IPP_H264_BAD_ARGUMENT = ippStsBadArgErr;

// Availability bits of the intra predictors.
static const int IPP_H264_UPPER = 1;
static const int IPP_H264_LEFT = 2;
static const int IPP_H264_UPPER_LEFT = 32;
static const int IPP_H264_UPPER_RIGHT = 64;

// pSrc is the reference at the integer position; dx, dy the quarter fractions 0..3.
int ippiInterpolateLuma_H264_8u_C1R(const Ipp8u* pSrc, Ipp32s srcStep, Ipp8u* pDst, Ipp32s dstStep,
                                    Ipp32s dx, Ipp32s dy, IppiSize roiSize);
int ippiInterpolateLuma_H264_8u_C1R_scalar(const Ipp8u* pSrc, Ipp32s srcStep, Ipp8u* pDst,
                                           Ipp32s dstStep, Ipp32s dx, Ipp32s dy, IppiSize roiSize);

// In place, from the neighbours in the same plane; missing ones read as 128 (above-right as the
// last sample above). Modes as numbered by the standard.
int ippiPredictIntra_16x16_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s srcDstStep, int mode,
                                        Ipp32s availability);
int ippiPredictIntra_4x4_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s srcDstStep, int mode,
                                      Ipp32s availability);

// Dequantises pSrcDst (flat 4x4 scaling at QP; the DC from pDC when given), transforms, adds
// (x + 32) >> 6 to pPred and writes pDst. AC 0: only the DC is present.
int ippiDequantTransformResidualAndAdd_H264_16s_C1I(const Ipp8u* pPred, Ipp16s* pSrcDst,
                                                    const Ipp16s* pDC, Ipp8u* pDst, Ipp32s PredStep,
                                                    Ipp32s DstStep, Ipp32s QP, Ipp32s AC);
int ippiDequantTransformResidualAndAdd_H264_16s_C1I_scalar(const Ipp8u* pPred, Ipp16s* pSrcDst,
                                                           const Ipp16s* pDC, Ipp8u* pDst,
                                                           Ipp32s PredStep, Ipp32s DstStep,
                                                           Ipp32s QP, Ipp32s AC);

// Deblocking of one macroblock's edges in one direction. pAlpha, pBeta: [0] the macroblock
// edge, [1] the inner edges. Luma: pBs and pThresholds (tC0) hold 16 values, 4 per edge
// (edges at 0, 4, 8, 12). Chroma: pThresholds holds 8 (edges at 0 and 4), pBs 16 of which
// [0..3] serve the edge at 0 and [8..11] the edge at 4, each for two samples.
int ippiFilterDeblockingLuma_VerEdge_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                  const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                  const Ipp8u* pThresholds, const Ipp8u* pBs);
int ippiFilterDeblockingLuma_HorEdge_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                  const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                  const Ipp8u* pThresholds, const Ipp8u* pBs);
int ippiFilterDeblockingLuma_VerEdge_H264_8u_C1IR_scalar(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                         const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                         const Ipp8u* pThresholds,
                                                         const Ipp8u* pBs);
int ippiFilterDeblockingLuma_HorEdge_H264_8u_C1IR_scalar(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                         const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                         const Ipp8u* pThresholds,
                                                         const Ipp8u* pBs);
int ippiFilterDeblockingChroma_VerEdge_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                    const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                    const Ipp8u* pThresholds, const Ipp8u* pBs);
int ippiFilterDeblockingChroma_HorEdge_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                    const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                    const Ipp8u* pThresholds, const Ipp8u* pBs);
int ippiFilterDeblockingChroma_VerEdge_H264_8u_C1IR_scalar(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                           const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                           const Ipp8u* pThresholds,
                                                           const Ipp8u* pBs);
int ippiFilterDeblockingChroma_HorEdge_H264_8u_C1IR_scalar(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                           const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                           const Ipp8u* pThresholds,
                                                           const Ipp8u* pBs);
