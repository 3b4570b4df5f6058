// Vector luma deblocking: the sixteen lines of an edge at once, in 16-bit lanes (clauses
// 8.7.2.3 and 8.7.2.4). Horizontal edges load their rows directly; vertical edges go through a
// transposed copy of the eight columns around the edge.
#include "media/video/h264/ippi_h264_internal.h"

#include <cstring>
#include <emmintrin.h>

namespace {

struct ipp_lines
{
    __m128i p[4];
    __m128i q[4];
};

inline __m128i ipp_abs_diff(__m128i a, __m128i b)
{
    __m128i d = _mm_sub_epi16(a, b);
    return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
}

inline __m128i ipp_select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

inline __m128i ipp_clip3(__m128i lo, __m128i hi, __m128i v)
{
    return _mm_min_epi16(_mm_max_epi16(v, lo), hi);
}

// Lines whose samples pass the alpha and beta tests at a nonzero strength.
inline __m128i ipp_edge_mask(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i alpha,
                             __m128i beta, __m128i bs)
{
    __m128i mask = _mm_and_si128(_mm_cmplt_epi16(ipp_abs_diff(p0, q0), alpha),
                                 _mm_and_si128(_mm_cmplt_epi16(ipp_abs_diff(p1, p0), beta),
                                               _mm_cmplt_epi16(ipp_abs_diff(q1, q0), beta)));
    return _mm_and_si128(mask, _mm_cmpgt_epi16(bs, _mm_setzero_si128()));
}

// p0 and q0 of the bS < 4 filter with the clipping bound tc.
inline void ipp_normal_p0q0(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i tc,
                            __m128i* np0, __m128i* nq0)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i delta =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2),
                                                   _mm_sub_epi16(p1, q1)),
                                     _mm_set1_epi16(4)),
                       3);
    delta = ipp_clip3(_mm_sub_epi16(zero, tc), tc, delta);
    const __m128i max = _mm_set1_epi16(255);
    *np0 = ipp_clip3(zero, max, _mm_add_epi16(p0, delta));
    *nq0 = ipp_clip3(zero, max, _mm_sub_epi16(q0, delta));
}

// Eight lines in 16-bit lanes; bs and tc0 per lane.
void ipp_filter_lanes(ipp_lines* l, __m128i alpha, __m128i beta, __m128i bs, __m128i tc0)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i two = _mm_set1_epi16(2);
    const __m128i four = _mm_set1_epi16(4);
    __m128i p0 = l->p[0], p1 = l->p[1], p2 = l->p[2], p3 = l->p[3];
    __m128i q0 = l->q[0], q1 = l->q[1], q2 = l->q[2], q3 = l->q[3];
    __m128i filter = ipp_edge_mask(p1, p0, q0, q1, alpha, beta, bs);
    __m128i ap = _mm_cmplt_epi16(ipp_abs_diff(p2, p0), beta);
    __m128i aq = _mm_cmplt_epi16(ipp_abs_diff(q2, q0), beta);
    __m128i strong_bs = _mm_cmpeq_epi16(bs, four);

    // bS < 4
    __m128i tc = _mm_add_epi16(tc0, _mm_add_epi16(_mm_and_si128(ap, one), _mm_and_si128(aq, one)));
    __m128i np0, nq0;
    ipp_normal_p0q0(p1, p0, q0, q1, tc, &np0, &nq0);
    __m128i avg = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p0, q0), one), 1);
    __m128i neg_tc0 = _mm_sub_epi16(zero, tc0);
    __m128i np1 = _mm_add_epi16(
        p1,
        ipp_clip3(neg_tc0, tc0,
                  _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(p2, avg), _mm_slli_epi16(p1, 1)), 1)));
    __m128i nq1 = _mm_add_epi16(
        q1,
        ipp_clip3(neg_tc0, tc0,
                  _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(q2, avg), _mm_slli_epi16(q1, 1)), 1)));
    np1 = ipp_select(ap, np1, p1);
    nq1 = ipp_select(aq, nq1, q1);

    // bS 4
    __m128i near =
        _mm_cmplt_epi16(ipp_abs_diff(p0, q0), _mm_add_epi16(_mm_srai_epi16(alpha, 2), two));
    __m128i sp = _mm_and_si128(ap, near);
    __m128i sq = _mm_and_si128(aq, near);
    __m128i pq0 = _mm_add_epi16(p0, q0);
    __m128i sp0 =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p2, _mm_slli_epi16(_mm_add_epi16(p1, pq0), 1)),
                                     _mm_add_epi16(q1, four)),
                       3);
    __m128i sp1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p2, p1), _mm_add_epi16(pq0, two)), 2);
    __m128i sp2 =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p3, 1),
                                                   _mm_add_epi16(_mm_slli_epi16(p2, 1), p2)),
                                     _mm_add_epi16(_mm_add_epi16(p1, pq0), four)),
                       3);
    __m128i wp0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, two)), 2);
    __m128i sq0 =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(q2, _mm_slli_epi16(_mm_add_epi16(q1, pq0), 1)),
                                     _mm_add_epi16(p1, four)),
                       3);
    __m128i sq1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(q2, q1), _mm_add_epi16(pq0, two)), 2);
    __m128i sq2 =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q3, 1),
                                                   _mm_add_epi16(_mm_slli_epi16(q2, 1), q2)),
                                     _mm_add_epi16(_mm_add_epi16(q1, pq0), four)),
                       3);
    __m128i wq0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), _mm_add_epi16(p1, two)), 2);
    __m128i s0p = ipp_select(sp, sp0, wp0);
    __m128i s1p = ipp_select(sp, sp1, p1);
    __m128i s2p = ipp_select(sp, sp2, p2);
    __m128i s0q = ipp_select(sq, sq0, wq0);
    __m128i s1q = ipp_select(sq, sq1, q1);
    __m128i s2q = ipp_select(sq, sq2, q2);

    l->p[0] = ipp_select(filter, ipp_select(strong_bs, s0p, np0), p0);
    l->p[1] = ipp_select(filter, ipp_select(strong_bs, s1p, np1), p1);
    l->p[2] = ipp_select(filter, ipp_select(strong_bs, s2p, p2), p2);
    l->q[0] = ipp_select(filter, ipp_select(strong_bs, s0q, nq0), q0);
    l->q[1] = ipp_select(filter, ipp_select(strong_bs, s1q, nq1), q1);
    l->q[2] = ipp_select(filter, ipp_select(strong_bs, s2q, q2), q2);
}

// rows[0..7] = p3 p2 p1 p0 q0 q1 q2 q3, 16 samples each; rows 1..6 are rewritten.
void ipp_filter_edge16(Ipp8u rows[8][16], int alpha, int beta, const Ipp8u* bs, const Ipp8u* tc0)
{
    const __m128i zero = _mm_setzero_si128();
    Ipp8u bs_lanes[16];
    Ipp8u tc_lanes[16];
    for (int i = 0; i < 16; ++i) {
        bs_lanes[i] = bs[i >> 2];
        tc_lanes[i] = tc0[i >> 2];
    }
    __m128i bs_v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bs_lanes));
    __m128i tc_v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tc_lanes));
    __m128i bytes[8];
    for (int k = 0; k < 8; ++k) {
        bytes[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k]));
    }
    __m128i out_lo[8], out_hi[8];
    for (int half = 0; half < 2; ++half) {
        auto widen = [&](__m128i v) {
            return half == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero);
        };
        ipp_lines l;
        for (int k = 0; k < 4; ++k) {
            l.p[k] = widen(bytes[3 - k]);
            l.q[k] = widen(bytes[4 + k]);
        }
        ipp_filter_lanes(&l, _mm_set1_epi16(static_cast<short>(alpha)),
                         _mm_set1_epi16(static_cast<short>(beta)), widen(bs_v), widen(tc_v));
        __m128i* out = half == 0 ? out_lo : out_hi;
        for (int k = 0; k < 4; ++k) {
            out[3 - k] = l.p[k];
            out[4 + k] = l.q[k];
        }
    }
    for (int k = 1; k < 7; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[k]),
                         _mm_packus_epi16(out_lo[k], out_hi[k]));
    }
}

// One chroma edge of eight lines in 16-bit lanes (p1 p0 | q0 q1); only p0 and q0 change.
void ipp_filter_chroma_lanes(__m128i* p1p, __m128i* p0p, __m128i* q0p, __m128i* q1p, __m128i alpha,
                             __m128i beta, __m128i bs, __m128i tc0)
{
    const __m128i one = _mm_set1_epi16(1);
    const __m128i two = _mm_set1_epi16(2);
    const __m128i four = _mm_set1_epi16(4);
    __m128i p1 = *p1p, p0 = *p0p, q0 = *q0p, q1 = *q1p;
    __m128i filter = ipp_edge_mask(p1, p0, q0, q1, alpha, beta, bs);
    __m128i tc = _mm_add_epi16(tc0, one);
    __m128i np0, nq0;
    ipp_normal_p0q0(p1, p0, q0, q1, tc, &np0, &nq0);
    __m128i sp0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, two)), 2);
    __m128i sq0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), _mm_add_epi16(p1, two)), 2);
    __m128i strong = _mm_cmpeq_epi16(bs, four);
    *p0p = ipp_select(filter, ipp_select(strong, sp0, np0), p0);
    *q0p = ipp_select(filter, ipp_select(strong, sq0, nq0), q0);
}

} // namespace

void ipp_h264_chroma_deblock_sse2(Ipp8u* base, int stride, bool vertical, const Ipp8u* alpha,
                                  const Ipp8u* beta, const Ipp8u* thresholds, const Ipp8u* bs)
{
    const __m128i zero = _mm_setzero_si128();
    for (int e = 0; e < 2; ++e) {
        int inner = e == 0 ? 0 : 1;
        const Ipp8u* edge_bs = bs + 8 * e;
        if (alpha[inner] == 0 || (edge_bs[0] | edge_bs[1] | edge_bs[2] | edge_bs[3]) == 0) {
            continue;
        }
        // Lines k = 0..3: p1 p0 q0 q1, eight samples along the edge each.
        Ipp8u lines[4][8];
        Ipp8u* origin = vertical ? base + 4 * e - 2 : base + (4 * e - 2) * stride;
        for (int i = 0; i < 8; ++i) {
            for (int k = 0; k < 4; ++k) {
                lines[k][i] = vertical ? origin[i * stride + k] : origin[k * stride + i];
            }
        }
        short bs_lanes[8];
        short tc_lanes[8];
        for (int i = 0; i < 8; ++i) {
            bs_lanes[i] = edge_bs[i >> 1];
            tc_lanes[i] = thresholds[4 * e + (i >> 1)];
        }
        __m128i v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lines[k])),
                                     zero);
        }
        ipp_filter_chroma_lanes(&v[0], &v[1], &v[2], &v[3], _mm_set1_epi16(alpha[inner]),
                                _mm_set1_epi16(beta[inner]),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bs_lanes)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(tc_lanes)));
        for (int k = 1; k < 3; ++k) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(lines[k]), _mm_packus_epi16(v[k], v[k]));
        }
        for (int i = 0; i < 8; ++i) {
            for (int k = 1; k < 3; ++k) {
                (vertical ? origin[i * stride + k] : origin[k * stride + i]) = lines[k][i];
            }
        }
    }
}

void ipp_h264_luma_deblock_sse2(Ipp8u* base, int stride, bool vertical, const Ipp8u* alpha,
                                const Ipp8u* beta, const Ipp8u* thresholds, const Ipp8u* bs)
{
    for (int e = 0; e < 4; ++e) {
        int inner = e == 0 ? 0 : 1;
        const Ipp8u* edge_bs = bs + 4 * e;
        if (alpha[inner] == 0 || (edge_bs[0] | edge_bs[1] | edge_bs[2] | edge_bs[3]) == 0) {
            continue;
        }
        Ipp8u rows[8][16];
        if (vertical) {
            Ipp8u* col = base + 4 * e - 4;
            for (int i = 0; i < 16; ++i) {
                for (int k = 0; k < 8; ++k) {
                    rows[k][i] = col[i * stride + k];
                }
            }
            ipp_filter_edge16(rows, alpha[inner], beta[inner], edge_bs, thresholds + 4 * e);
            for (int i = 0; i < 16; ++i) {
                for (int k = 1; k < 7; ++k) {
                    col[i * stride + k] = rows[k][i];
                }
            }
        } else {
            Ipp8u* row = base + (4 * e - 4) * stride;
            for (int k = 0; k < 8; ++k) {
                std::memcpy(rows[k], row + k * stride, 16);
            }
            ipp_filter_edge16(rows, alpha[inner], beta[inner], edge_bs, thresholds + 4 * e);
            for (int k = 1; k < 7; ++k) {
                std::memcpy(row + k * stride, rows[k], 16);
            }
        }
    }
}
