// The edge filters of clause 8.7.2.3 (bS < 4) and 8.7.2.4 (bS 4) over one macroblock, with the
// thresholds and tC0 values given by the caller.
#include "media/video/h264/ippi_h264.h"

#include "media/video/h264/ippi_h264_internal.h"

#include <cstdlib>

namespace {

inline int ipp_clip3(int lo, int hi, int v)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// One line across an edge: p[k] = pix[-(k + 1) step], q[k] = pix[k step].
void ipp_filter_line(Ipp8u* pix, int step, bool chroma, int bs, int alpha, int beta, int tc0)
{
    int p[4];
    int q[4];
    int n = chroma ? 2 : 4;
    for (int k = 0; k < n; ++k) {
        p[k] = pix[-(k + 1) * step];
        q[k] = pix[k * step];
    }
    if (!(std::abs(p[0] - q[0]) < alpha && std::abs(p[1] - p[0]) < beta &&
          std::abs(q[1] - q[0]) < beta)) {
        return;
    }
    if (bs < 4) {
        int ap = chroma ? beta : std::abs(p[2] - p[0]);
        int aq = chroma ? beta : std::abs(q[2] - q[0]);
        int tc = chroma ? tc0 + 1 : tc0 + (ap < beta ? 1 : 0) + (aq < beta ? 1 : 0);
        int delta = ipp_clip3(-tc, tc, ((q[0] - p[0]) * 4 + (p[1] - q[1]) + 4) >> 3);
        pix[-step] = static_cast<Ipp8u>(ipp_clip3(0, 255, p[0] + delta));
        pix[0] = static_cast<Ipp8u>(ipp_clip3(0, 255, q[0] - delta));
        if (ap < beta) {
            pix[-2 * step] = static_cast<Ipp8u>(
                p[1] + ipp_clip3(-tc0, tc0, (p[2] + ((p[0] + q[0] + 1) >> 1) - (p[1] << 1)) >> 1));
        }
        if (aq < beta) {
            pix[step] = static_cast<Ipp8u>(
                q[1] + ipp_clip3(-tc0, tc0, (q[2] + ((p[0] + q[0] + 1) >> 1) - (q[1] << 1)) >> 1));
        }
        return;
    }
    if (chroma) {
        pix[-step] = static_cast<Ipp8u>((2 * p[1] + p[0] + q[1] + 2) >> 2);
        pix[0] = static_cast<Ipp8u>((2 * q[1] + q[0] + p[1] + 2) >> 2);
        return;
    }
    bool near = std::abs(p[0] - q[0]) < ((alpha >> 2) + 2);
    if (std::abs(p[2] - p[0]) < beta && near) {
        pix[-step] = static_cast<Ipp8u>((p[2] + 2 * p[1] + 2 * p[0] + 2 * q[0] + q[1] + 4) >> 3);
        pix[-2 * step] = static_cast<Ipp8u>((p[2] + p[1] + p[0] + q[0] + 2) >> 2);
        pix[-3 * step] = static_cast<Ipp8u>((2 * p[3] + 3 * p[2] + p[1] + p[0] + q[0] + 4) >> 3);
    } else {
        pix[-step] = static_cast<Ipp8u>((2 * p[1] + p[0] + q[1] + 2) >> 2);
    }
    if (std::abs(q[2] - q[0]) < beta && near) {
        pix[0] = static_cast<Ipp8u>((p[1] + 2 * p[0] + 2 * q[0] + 2 * q[1] + q[2] + 4) >> 3);
        pix[step] = static_cast<Ipp8u>((p[0] + q[0] + q[1] + q[2] + 2) >> 2);
        pix[2 * step] = static_cast<Ipp8u>((2 * q[3] + 3 * q[2] + q[1] + q[0] + p[0] + 4) >> 3);
    } else {
        pix[0] = static_cast<Ipp8u>((2 * q[1] + q[0] + p[1] + 2) >> 2);
    }
}

// vertical: edges are columns (step 1 across, stride along).
void ipp_filter_mb(Ipp8u* base, int stride, bool vertical, bool chroma, const Ipp8u* alpha,
                   const Ipp8u* beta, const Ipp8u* thresholds, const Ipp8u* bs)
{
    int edges = chroma ? 2 : 4;
    int lines = chroma ? 8 : 16;
    int across = vertical ? 1 : stride;
    int along = vertical ? stride : 1;
    for (int e = 0; e < edges; ++e) {
        int inner = e == 0 ? 0 : 1;
        if (alpha[inner] == 0) {
            continue;
        }
        Ipp8u* edge = base + 4 * e * across;
        for (int i = 0; i < lines; ++i) {
            int segment = chroma ? i >> 1 : i >> 2;
            int strength = bs[(chroma ? 8 * e : 4 * e) + segment];
            if (strength == 0) {
                continue;
            }
            ipp_filter_line(edge + i * along, across, chroma, strength, alpha[inner], beta[inner],
                            thresholds[4 * e + segment]);
        }
    }
}

} // namespace

int ippiFilterDeblockingLuma_VerEdge_H264_8u_C1IR_scalar(Ipp8u* pSrcDst, Ipp32s step,
                                                         const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                         const Ipp8u* pThresholds, const Ipp8u* pBs)
{
    ipp_filter_mb(pSrcDst, step, true, false, pAlpha, pBeta, pThresholds, pBs);
    return IPP_H264_OK;
}

int ippiFilterDeblockingLuma_HorEdge_H264_8u_C1IR_scalar(Ipp8u* pSrcDst, Ipp32s step,
                                                         const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                         const Ipp8u* pThresholds, const Ipp8u* pBs)
{
    ipp_filter_mb(pSrcDst, step, false, false, pAlpha, pBeta, pThresholds, pBs);
    return IPP_H264_OK;
}

int ippiFilterDeblockingLuma_VerEdge_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s step, const Ipp8u* pAlpha,
                                                  const Ipp8u* pBeta, const Ipp8u* pThresholds,
                                                  const Ipp8u* pBs)
{
    ipp_h264_luma_deblock_sse2(pSrcDst, step, true, pAlpha, pBeta, pThresholds, pBs);
    return IPP_H264_OK;
}

int ippiFilterDeblockingLuma_HorEdge_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s step, const Ipp8u* pAlpha,
                                                  const Ipp8u* pBeta, const Ipp8u* pThresholds,
                                                  const Ipp8u* pBs)
{
    ipp_h264_luma_deblock_sse2(pSrcDst, step, false, pAlpha, pBeta, pThresholds, pBs);
    return IPP_H264_OK;
}

int ippiFilterDeblockingChroma_VerEdge_H264_8u_C1IR_scalar(Ipp8u* pSrcDst, Ipp32s step,
                                                           const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                           const Ipp8u* pThresholds,
                                                           const Ipp8u* pBs)
{
    ipp_filter_mb(pSrcDst, step, true, true, pAlpha, pBeta, pThresholds, pBs);
    return IPP_H264_OK;
}

int ippiFilterDeblockingChroma_VerEdge_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s step,
                                                    const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                    const Ipp8u* pThresholds, const Ipp8u* pBs)
{
    ipp_h264_chroma_deblock_sse2(pSrcDst, step, true, pAlpha, pBeta, pThresholds, pBs);
    return IPP_H264_OK;
}

int ippiFilterDeblockingChroma_HorEdge_H264_8u_C1IR_scalar(Ipp8u* pSrcDst, Ipp32s step,
                                                           const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                           const Ipp8u* pThresholds,
                                                           const Ipp8u* pBs)
{
    ipp_filter_mb(pSrcDst, step, false, true, pAlpha, pBeta, pThresholds, pBs);
    return IPP_H264_OK;
}

int ippiFilterDeblockingChroma_HorEdge_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s step,
                                                    const Ipp8u* pAlpha, const Ipp8u* pBeta,
                                                    const Ipp8u* pThresholds, const Ipp8u* pBs)
{
    ipp_h264_chroma_deblock_sse2(pSrcDst, step, false, pAlpha, pBeta, pThresholds, pBs);
    return IPP_H264_OK;
}

bool ipp_h264_has_sse41()
{
    static const bool has = __builtin_cpu_supports("sse4.1");
    return has;
}
