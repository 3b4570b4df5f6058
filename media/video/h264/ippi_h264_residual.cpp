// Dequantisation with flat scaling matrices (clause 8.5.12.1), the 4x4 inverse transform
// (8.5.12.2) and the picture construction of 8.5.14, in 32-bit arithmetic.
#include "media/video/h264/ippi_h264.h"

#include "media/video/h264/ippi_h264_internal.h"

#include <cstring>
#include <smmintrin.h>

namespace {

const int k_ipp_level_scale[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                     {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};

alignas(16) const int k_ipp_level_rows[6][4][4] = {
#define IPP_ROWS(a, b, c)                                                                          \
    {                                                                                              \
        {a, c, a, c}, {c, b, c, b}, {a, c, a, c},                                                  \
        {                                                                                          \
            c, b, c, b                                                                             \
        }                                                                                          \
    }
    IPP_ROWS(10, 16, 13), IPP_ROWS(11, 18, 14), IPP_ROWS(13, 20, 16), IPP_ROWS(14, 23, 18),
    IPP_ROWS(16, 25, 20), IPP_ROWS(18, 29, 23)
#undef IPP_ROWS
};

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

int ippiDequantTransformResidualAndAdd_H264_16s_C1I_scalar(const Ipp8u* pPred, Ipp16s* pSrcDst,
                                                           const Ipp16s* pDC, Ipp8u* pDst,
                                                           Ipp32s PredStep, Ipp32s DstStep,
                                                           Ipp32s QP, Ipp32s AC)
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

namespace {

inline void ipp_transpose4_epi32(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    __m128i t0 = _mm_unpacklo_epi32(a, b);
    __m128i t1 = _mm_unpacklo_epi32(c, d);
    __m128i t2 = _mm_unpackhi_epi32(a, b);
    __m128i t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

// One pass of the inverse core transform; lane k of v[i] is element i of line k.
inline void ipp_inverse_pass(__m128i v[4])
{
    __m128i e0 = _mm_add_epi32(v[0], v[2]);
    __m128i e1 = _mm_sub_epi32(v[0], v[2]);
    __m128i e2 = _mm_sub_epi32(_mm_srai_epi32(v[1], 1), v[3]);
    __m128i e3 = _mm_add_epi32(v[1], _mm_srai_epi32(v[3], 1));
    v[0] = _mm_add_epi32(e0, e3);
    v[1] = _mm_add_epi32(e1, e2);
    v[2] = _mm_sub_epi32(e1, e2);
    v[3] = _mm_sub_epi32(e0, e3);
}

__attribute__((target("sse4.1"))) void ipp_dequant_add_sse41(const Ipp8u* pred, Ipp16s* coefs,
                                                             const Ipp16s* dc, Ipp8u* dst,
                                                             int pred_step, int dst_step, int qp,
                                                             int ac)
{
    __m128i rows[4];
    __m128i shift = _mm_cvtsi32_si128(qp / 6);
    for (int i = 0; i < 4; ++i) {
        __m128i c =
            _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(coefs + 4 * i)));
        if (!ac) {
            c = i == 0 ? _mm_and_si128(c, _mm_cvtsi32_si128(-1)) : _mm_setzero_si128();
        }
        __m128i scale =
            _mm_load_si128(reinterpret_cast<const __m128i*>(k_ipp_level_rows[qp % 6][i]));
        rows[i] = _mm_sll_epi32(_mm_mullo_epi32(c, scale), shift);
    }
    if (dc) {
        rows[0] = _mm_insert_epi32(rows[0], dc[0], 0);
    }
    // Rows first: lanes become rows, vectors the elements of a row.
    ipp_transpose4_epi32(rows[0], rows[1], rows[2], rows[3]);
    ipp_inverse_pass(rows);
    ipp_transpose4_epi32(rows[0], rows[1], rows[2], rows[3]);
    ipp_inverse_pass(rows);
    const __m128i round = _mm_set1_epi32(32);
    for (int i = 0; i < 4; ++i) {
        __m128i r = _mm_srai_epi32(_mm_add_epi32(rows[i], round), 6);
        int p;
        std::memcpy(&p, pred + i * pred_step, 4);
        __m128i sum = _mm_add_epi32(r, _mm_cvtepu8_epi32(_mm_cvtsi32_si128(p)));
        __m128i words = _mm_packs_epi32(sum, sum);
        int out = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(dst + i * dst_step, &out, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(coefs + 4 * i), _mm_packs_epi32(r, r));
    }
}

} // namespace

int ippiDequantTransformResidualAndAdd_H264_16s_C1I(const Ipp8u* pPred, Ipp16s* pSrcDst,
                                                    const Ipp16s* pDC, Ipp8u* pDst, Ipp32s PredStep,
                                                    Ipp32s DstStep, Ipp32s QP, Ipp32s AC)
{
    if (QP < 0 || QP > 51) {
        return IPP_H264_BAD_ARGUMENT;
    }
    if (!ipp_h264_has_sse41()) {
        return ippiDequantTransformResidualAndAdd_H264_16s_C1I_scalar(pPred, pSrcDst, pDC, pDst,
                                                                      PredStep, DstStep, QP, AC);
    }
    ipp_dequant_add_sse41(pPred, pSrcDst, pDC, pDst, PredStep, DstStep, QP, AC);
    return IPP_H264_OK;
}
