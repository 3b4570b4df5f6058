// Dequantisation with flat scaling matrices (clause 8.5.12.1), the 4x4 inverse transform
// (8.5.12.2) and the picture construction of 8.5.14, in 32-bit arithmetic.
#include "platform/image_library/ippi_h264.h"

namespace {

const int k_ipp_level_scale[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                     {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};

int ipp_level_scale(int qp_rem, int i, int j)
{
    if (i % 2 == 0 && j % 2 == 0) {
        return k_ipp_level_scale[qp_rem][0];
    }
    if (i % 2 == 1 && j % 2 == 1) {
        return k_ipp_level_scale[qp_rem][1];
    }
    return k_ipp_level_scale[qp_rem][2];
}

} // namespace

int ippiDequantTransformResidualAndAdd_H264_16s_C1I(const Ipp8u* pPred, Ipp16s* pSrcDst,
                                                    const Ipp16s* pDC, Ipp8u* pDst, Ipp32s PredStep,
                                                    Ipp32s DstStep, Ipp32s QP, Ipp32s AC)
{
    if (QP < 0 || QP > 51) {
        return IPP_H264_BAD_ARGUMENT;
    }
    int d[4][4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            int c = (AC || (i == 0 && j == 0)) ? pSrcDst[4 * i + j] : 0;
            d[i][j] = (c * ipp_level_scale(QP % 6, i, j)) * (1 << (QP / 6));
        }
    }
    if (pDC) {
        d[0][0] = pDC[0];
    }
    int f[4][4];
    for (int i = 0; i < 4; ++i) {
        int e0 = d[i][0] + d[i][2];
        int e1 = d[i][0] - d[i][2];
        int e2 = (d[i][1] >> 1) - d[i][3];
        int e3 = d[i][1] + (d[i][3] >> 1);
        f[i][0] = e0 + e3;
        f[i][1] = e1 + e2;
        f[i][2] = e1 - e2;
        f[i][3] = e0 - e3;
    }
    for (int j = 0; j < 4; ++j) {
        int g0 = f[0][j] + f[2][j];
        int g1 = f[0][j] - f[2][j];
        int g2 = (f[1][j] >> 1) - f[3][j];
        int g3 = f[1][j] + (f[3][j] >> 1);
        int h[4] = {g0 + g3, g1 + g2, g1 - g2, g0 - g3};
        for (int i = 0; i < 4; ++i) {
            int r = (h[i] + 32) >> 6;
            int v = pPred[i * PredStep + j] + r;
            pDst[i * DstStep + j] = static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v));
            pSrcDst[4 * i + j] = static_cast<Ipp16s>(r);
        }
    }
    return IPP_H264_OK;
}
