// Adapters from the H.264 codec's kernel signatures to the image library's H.264 primitives.
#include "media/video/h264/h264_ipp.h"

#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/h264_residual.h" // block positions (inline)
#include "media/video/h264/h264_tables.h"
#include "media/video/h264/ippi_h264.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>

namespace {

int ipp_availability(int left, int top, int top_left, int top_right)
{
    return (top ? IPP_H264_UPPER : 0) | (left ? IPP_H264_LEFT : 0) |
           (top_left ? IPP_H264_UPPER_LEFT : 0) | (top_right ? IPP_H264_UPPER_RIGHT : 0);
}

// Thresholds of one direction: [0] the macroblock edge at qp_edge, [1] the inner edges at qp.
struct ipp_edge_arrays
{
    Ipp8u alpha[2];
    Ipp8u beta[2];
    Ipp8u thresholds[16];
    Ipp8u bs[16];
};

void ipp_fill_edges(ipp_edge_arrays* a, const uint32_t* words, int edges, bool horizontal, int qp,
                    int qp_edge, int alpha_offset, int beta_offset, bool chroma)
{
    int index_a[2];
    for (int k = 0; k < 2; ++k) {
        int q = k == 0 ? qp_edge : qp;
        index_a[k] = h264_clip3(0, 51, q + alpha_offset);
        a->alpha[k] = h264_alpha_table[index_a[k]];
        a->beta[k] = h264_beta_table[h264_clip3(0, 51, q + beta_offset)];
    }
    for (int i = 0; i < 16; ++i) {
        a->thresholds[i] = 0;
        a->bs[i] = 0;
    }
    for (int e = 0; e < edges; ++e) {
        uint32_t strengths = horizontal ? words[e] >> 16 : words[e] & 0xFFFF;
        for (int s = 0; s < 4; ++s) {
            int bs = (strengths >> (12 - 4 * s)) & 0xF;
            // Chroma keeps its second edge in the slots of luma edge 2.
            a->bs[(chroma ? 8 * e : 4 * e) + s] = static_cast<Ipp8u>(bs);
            a->thresholds[4 * e + s] = h264_tc0_table[index_a[e == 0 ? 0 : 1]][bs > 4 ? 4 : bs];
        }
    }
    if (edges == 1) {
        a->alpha[1] = 0;
        a->beta[1] = 0;
    }
}

void ipp_luma_edges(uint8_t* mb, int stride, uint32_t qps, const uint32_t* words, int edges,
                    int alpha_offset, int beta_offset)
{
    int qp = qps & 0xFF;
    int qp_above = (qps >> 8) & 0xFF;
    int qp_left = (qps >> 16) & 0xFF;
    ipp_edge_arrays v;
    ipp_edge_arrays h;
    ipp_fill_edges(&v, words, edges, false, qp, (qp + qp_left + 1) >> 1, alpha_offset, beta_offset,
                   false);
    ipp_fill_edges(&h, words, edges, true, qp, (qp + qp_above + 1) >> 1, alpha_offset, beta_offset,
                   false);
    ippiFilterDeblockingLuma_VerEdge_H264_8u_C1IR(mb, stride, v.alpha, v.beta, v.thresholds, v.bs);
    ippiFilterDeblockingLuma_HorEdge_H264_8u_C1IR(mb, stride, h.alpha, h.beta, h.thresholds, h.bs);
}

} // namespace

int ipp_h264_luma_prediction(videosurface* const refs[16], int, int x, int y, uint32_t mv,
                             uint8_t* dst, int dst_stride, int width, int height)
{
    videosurface* ref = refs[h264_mv_ref(mv)];
    if (!ref) {
        for (int j = 0; j < height; ++j) {
            std::memset(dst + j * dst_stride, 128, width);
        }
        return 0;
    }
    int mvx = h264_mv_x(mv);
    int mvy = h264_mv_y(mv);
    const uint8_t* src = ref->y + (y + (mvy >> 2)) * ref->stride_y + x + (mvx >> 2);
    ippiInterpolateLuma_H264_8u_C1R(src, ref->stride_y, dst, dst_stride, mvx & 3, mvy & 3,
                                    IppiSize{width, height});
    return 1;
}

void ipp_h264_idct_recon_16x16(uint8_t* mb, int stride, int16_t* coefs, uint32_t mask, int qp)
{
    for (int k = 0; k < 16; ++k) {
        if (mask & (0x8000u >> k)) {
            uint8_t* block = mb + h264_block_y(k) * stride + h264_block_x(k);
            ippiDequantTransformResidualAndAdd_H264_16s_C1I(block, coefs, nullptr, block, stride,
                                                            stride, qp, 1);
            coefs += 16;
        }
    }
}

void ipp_h264_predict_i16(uint8_t* mb, int stride, int mode, int left, int top, int top_left)
{
    ippiPredictIntra_16x16_H264_8u_C1IR(mb, stride, mode, ipp_availability(left, top, top_left, 0));
}

int ipp_h264_predict_i4(uint8_t* blk, int stride, int mode, int left, int top, int top_left,
                        int top_right)
{
    ippiPredictIntra_4x4_H264_8u_C1IR(blk, stride, mode,
                                      ipp_availability(left, top, top_left, top_right));
    return 0;
}

void ipp_luma_deblocking(uint8_t* mb, int stride, uint32_t qps, uint32_t bs0, uint32_t bs1,
                         uint32_t bs2, uint32_t bs3, int alpha_offset, int beta_offset)
{
    const uint32_t words[4] = {bs0, bs1, bs2, bs3};
    ipp_luma_edges(mb, stride, qps, words, 4, alpha_offset, beta_offset);
}

void ipp_luma_deblocking_no_middle(uint8_t* mb, int stride, uint32_t qps, uint32_t bs0,
                                   int alpha_offset, int beta_offset)
{
    ipp_luma_edges(mb, stride, qps, &bs0, 1, alpha_offset, beta_offset);
}

void ipp_chroma_deblocking(uint8_t* cb, uint8_t* cr, int stride, uint32_t qps, uint32_t bs0,
                           uint32_t bs2, int alpha_offset, int beta_offset)
{
    int qp = qps & 0xFF;
    int qp_above = (qps >> 8) & 0xFF;
    int qp_left = (qps >> 16) & 0xFF;
    const uint32_t words[2] = {bs0, bs2};
    ipp_edge_arrays v;
    ipp_edge_arrays h;
    ipp_fill_edges(&v, words, 2, false, qp, (qp + qp_left + 1) >> 1, alpha_offset, beta_offset,
                   true);
    ipp_fill_edges(&h, words, 2, true, qp, (qp + qp_above + 1) >> 1, alpha_offset, beta_offset,
                   true);
    uint8_t* const planes[2] = {cb, cr};
    for (uint8_t* plane : planes) {
        ippiFilterDeblockingChroma_VerEdge_H264_8u_C1IR(plane, stride, v.alpha, v.beta,
                                                        v.thresholds, v.bs);
        ippiFilterDeblockingChroma_HorEdge_H264_8u_C1IR(plane, stride, h.alpha, h.beta,
                                                        h.thresholds, h.bs);
    }
}
