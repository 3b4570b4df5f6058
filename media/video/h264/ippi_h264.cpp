// The image library's H.264 primitives as adapters over the codec's own kernels: each entry
// point checks its mode numbers, turns the library's arguments into the kernels' and calls
// the vector kernels (the _scalar twins call their plain forms).
#include "media/video/h264/ippi_h264.h"

#include "media/video/h264/h264_deblocking.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/h264_residual.h"
#include "media/video/h264/h264_tables.h"

namespace {

bool ipp_fraction_valid(Ipp32s dx, Ipp32s dy)
{
    return dx >= 0 && dx <= 3 && dy >= 0 && dy <= 3;
}

int ipp_interpolate_luma(const h264_luma_interpolator_fn* table, const Ipp8u* src, Ipp32s src_step,
                         Ipp8u* dst, Ipp32s dst_step, Ipp32s dx, Ipp32s dy, IppiSize roi)
{
    if (!ipp_fraction_valid(dx, dy)) {
        return IPP_H264_BAD_ARGUMENT;
    }
    h264_luma_interpolate(table, src, src_step, dst, dst_step, roi.width, roi.height, dx, dy);
    return IPP_H264_OK;
}

// The residual kernels of one form: plain or vector.
struct ipp_residual_kernels
{
    void (*dequantize)(int16_t* blocks, int count, const int16_t scale[16], int shift);
    void (*inverse_transform)(int16_t* blocks, int count);
    void (*reconstruct)(uint8_t* dst, int stride, const int16_t res[16]);
};

const ipp_residual_kernels ipp_residual_plain = {
    h264_dequantize_scalar, h264_inverse_transform_scalar, h264_reconstruct_4x4_scalar};
const ipp_residual_kernels ipp_residual_vector = {h264_dequantize, h264_inverse_transform,
                                                  h264_reconstruct_4x4};

int ipp_dequant_add(const ipp_residual_kernels& k, const Ipp8u* pred, Ipp16s* coefs,
                    const Ipp16s* dc, Ipp8u* dst, Ipp32s pred_step, Ipp32s dst_step, Ipp32s qp,
                    Ipp32s ac)
{
    if (qp < 0 || qp > 51) {
        return IPP_H264_BAD_ARGUMENT;
    }
    alignas(16) int16_t block[16];
    for (int i = 0; i < 16; ++i) {
        block[i] = (ac || i == 0) ? coefs[i] : 0;
    }
    k.dequantize(block, 1, h264_dequant_scales[qp % 6], qp / 6);
    if (dc) {
        block[0] = dc[0];
    }
    k.inverse_transform(block, 1);
    if (dst != pred) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                dst[y * dst_step + x] = pred[y * pred_step + x];
            }
        }
    }
    k.reconstruct(dst, dst_step, block);
    // The library hands the residual back in place of the coefficients.
    for (int i = 0; i < 16; ++i) {
        coefs[i] = static_cast<Ipp16s>((block[i] + 32) >> 6);
    }
    return IPP_H264_OK;
}

typedef void (*ipp_edge_filter_fn)(uint8_t* pix, int step, int along,
                                   const h264_deblocking_edge& edge);

// The edges of one macroblock in one direction: luma edges at 0, 4, 8, 12 with strengths
// bs[4e..4e+3], chroma edges at 0 and 4 with bs[8e..8e+3]; tC0 of edge e at thresholds[4e..].
int ipp_deblock(ipp_edge_filter_fn filter, bool chroma, Ipp8u* base, Ipp32s stride, bool vertical,
                const Ipp8u* alpha, const Ipp8u* beta, const Ipp8u* thresholds, const Ipp8u* bs)
{
    int across = vertical ? 1 : stride;
    int along = vertical ? stride : 1;
    for (int e = 0; e < (chroma ? 2 : 4); ++e) {
        int inner = e == 0 ? 0 : 1;
        const Ipp8u* edge_bs = bs + (chroma ? 8 * e : 4 * e);
        if (alpha[inner] == 0 || (edge_bs[0] | edge_bs[1] | edge_bs[2] | edge_bs[3]) == 0) {
            continue; // no line of the edge filters
        }
        h264_deblocking_edge edge;
        edge.alpha = alpha[inner];
        edge.beta = beta[inner];
        for (int s = 0; s < 4; ++s) {
            edge.bs[s] = edge_bs[s];
            edge.tc0[s] = thresholds[4 * e + s];
        }
        filter(base + 4 * e * across, across, along, edge);
    }
    return IPP_H264_OK;
}

} // namespace

int ippiInterpolateLuma_H264_8u_C1R(const Ipp8u* pSrc, Ipp32s srcStep, Ipp8u* pDst, Ipp32s dstStep,
                                    Ipp32s dx, Ipp32s dy, IppiSize roiSize)
{
    return ipp_interpolate_luma(h264_luma_interpolators, pSrc, srcStep, pDst, dstStep, dx, dy,
                                roiSize);
}

int ippiInterpolateLuma_H264_8u_C1R_scalar(const Ipp8u* pSrc, Ipp32s srcStep, Ipp8u* pDst,
                                           Ipp32s dstStep, Ipp32s dx, Ipp32s dy, IppiSize roiSize)
{
    return ipp_interpolate_luma(h264_luma_interpolators_scalar, pSrc, srcStep, pDst, dstStep, dx,
                                dy, roiSize);
}

int ippiPredictIntra_16x16_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s srcDstStep, int mode,
                                        Ipp32s availability)
{
    if (mode < 0 || mode > 3) {
        return IPP_H264_BAD_ARGUMENT;
    }
    h264_predict_i16(pSrcDst, srcDstStep, mode, (availability & IPP_H264_LEFT) != 0,
                     (availability & IPP_H264_UPPER) != 0,
                     (availability & IPP_H264_UPPER_LEFT) != 0);
    return IPP_H264_OK;
}

int ippiPredictIntra_4x4_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s srcDstStep, int mode,
                                      Ipp32s availability)
{
    if (mode < 0 || mode > 8) {
        return IPP_H264_BAD_ARGUMENT;
    }
    h264_predict_i4(pSrcDst, srcDstStep, mode, (availability & IPP_H264_LEFT) != 0,
                    (availability & IPP_H264_UPPER) != 0, (availability & IPP_H264_UPPER_LEFT) != 0,
                    (availability & IPP_H264_UPPER_RIGHT) != 0);
    return IPP_H264_OK;
}

int ippiDequantTransformResidualAndAdd_H264_16s_C1I(const Ipp8u* pPred, Ipp16s* pSrcDst,
                                                    const Ipp16s* pDC, Ipp8u* pDst, Ipp32s PredStep,
                                                    Ipp32s DstStep, Ipp32s QP, Ipp32s AC)
{
    return ipp_dequant_add(ipp_residual_vector, pPred, pSrcDst, pDC, pDst, PredStep, DstStep, QP,
                           AC);
}

int ippiDequantTransformResidualAndAdd_H264_16s_C1I_scalar(const Ipp8u* pPred, Ipp16s* pSrcDst,
                                                           const Ipp16s* pDC, Ipp8u* pDst,
                                                           Ipp32s PredStep, Ipp32s DstStep,
                                                           Ipp32s QP, Ipp32s AC)
{
    return ipp_dequant_add(ipp_residual_plain, pPred, pSrcDst, pDC, pDst, PredStep, DstStep, QP,
                           AC);
}

int ippiFilterDeblockingLuma_VerEdge_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                  const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                  const Ipp8u* pThresholds, const Ipp8u* pBs)
{
    return ipp_deblock(h264_deblocking_filter_luma_lines_sse2, false, pSrcDst, srcdstStep, true,
                       pAlpha, pBeta, pThresholds, pBs);
}

int ippiFilterDeblockingLuma_HorEdge_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                  const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                  const Ipp8u* pThresholds, const Ipp8u* pBs)
{
    return ipp_deblock(h264_deblocking_filter_luma_lines_sse2, false, pSrcDst, srcdstStep, false,
                       pAlpha, pBeta, pThresholds, pBs);
}

int ippiFilterDeblockingLuma_VerEdge_H264_8u_C1IR_scalar(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                         const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                         const Ipp8u* pThresholds, const Ipp8u* pBs)
{
    return ipp_deblock(h264_deblocking_filter_luma_lines, false, pSrcDst, srcdstStep, true, pAlpha,
                       pBeta, pThresholds, pBs);
}

int ippiFilterDeblockingLuma_HorEdge_H264_8u_C1IR_scalar(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                         const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                         const Ipp8u* pThresholds, const Ipp8u* pBs)
{
    return ipp_deblock(h264_deblocking_filter_luma_lines, false, pSrcDst, srcdstStep, false, pAlpha,
                       pBeta, pThresholds, pBs);
}

int ippiFilterDeblockingChroma_VerEdge_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                    const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                    const Ipp8u* pThresholds, const Ipp8u* pBs)
{
    return ipp_deblock(h264_deblocking_filter_chroma_lines_sse2, true, pSrcDst, srcdstStep, true,
                       pAlpha, pBeta, pThresholds, pBs);
}

int ippiFilterDeblockingChroma_HorEdge_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                    const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                    const Ipp8u* pThresholds, const Ipp8u* pBs)
{
    return ipp_deblock(h264_deblocking_filter_chroma_lines_sse2, true, pSrcDst, srcdstStep, false,
                       pAlpha, pBeta, pThresholds, pBs);
}

int ippiFilterDeblockingChroma_VerEdge_H264_8u_C1IR_scalar(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                           const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                           const Ipp8u* pThresholds,
                                                           const Ipp8u* pBs)
{
    return ipp_deblock(h264_deblocking_filter_chroma_lines, true, pSrcDst, srcdstStep, true, pAlpha,
                       pBeta, pThresholds, pBs);
}

int ippiFilterDeblockingChroma_HorEdge_H264_8u_C1IR_scalar(Ipp8u* pSrcDst, Ipp32s srcdstStep,
                                                           const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                           const Ipp8u* pThresholds,
                                                           const Ipp8u* pBs)
{
    return ipp_deblock(h264_deblocking_filter_chroma_lines, true, pSrcDst, srcdstStep, false,
                       pAlpha, pBeta, pThresholds, pBs);
}
