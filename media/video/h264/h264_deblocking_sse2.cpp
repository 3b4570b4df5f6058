// SSE2 forms of the deblocking edge filters: the samples across an edge are gathered into
// one vector per position (p3 .. q3), a vertical edge's through an 8x8 byte transposition, and
// every line is filtered at once in 16-bit lanes with the decisions as lane masks. Each gives
// the samples of its plain twin in h264_deblocking.cpp; so does the motion comparison of the
// boundary strengths.
#include "media/video/h264/h264_deblocking.h"

#include <emmintrin.h>

namespace {

inline __m128i h264_dbk_absdiff16(__m128i a, __m128i b)
{
    return _mm_max_epi16(_mm_sub_epi16(a, b), _mm_sub_epi16(b, a));
}

inline __m128i h264_dbk_clip16(__m128i v, __m128i limit)
{
    return _mm_min_epi16(_mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), limit)), limit);
}

// mask ? a : b
inline __m128i h264_dbk_select(__m128i mask, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

inline __m128i h264_dbk_load8(const uint8_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline void h264_dbk_store8(uint8_t* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Eight rows of eight bytes (low halves of r) into out[k]: columns 2k and 2k + 1, each as
// eight bytes in row order.
inline void h264_dbk_transpose8x8(const __m128i r[8], __m128i out[4])
{
    __m128i t0 = _mm_unpacklo_epi8(r[0], r[1]);
    __m128i t1 = _mm_unpacklo_epi8(r[2], r[3]);
    __m128i t2 = _mm_unpacklo_epi8(r[4], r[5]);
    __m128i t3 = _mm_unpacklo_epi8(r[6], r[7]);
    __m128i u0 = _mm_unpacklo_epi16(t0, t1);
    __m128i u1 = _mm_unpackhi_epi16(t0, t1);
    __m128i u2 = _mm_unpacklo_epi16(t2, t3);
    __m128i u3 = _mm_unpackhi_epi16(t2, t3);
    out[0] = _mm_unpacklo_epi32(u0, u2);
    out[1] = _mm_unpackhi_epi32(u0, u2);
    out[2] = _mm_unpacklo_epi32(u1, u3);
    out[3] = _mm_unpackhi_epi32(u1, u3);
}

// The eight positions p3 p2 p1 p0 q0 q1 q2 q3 of 16 lines in 16-bit lanes: lines 0-7 in lo,
// 8-15 in hi.
struct h264_dbk_edge_lanes
{
    __m128i lo[8];
    __m128i hi[8];
};

inline void h264_dbk_widen(const __m128i bytes[8], h264_dbk_edge_lanes* l)
{
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
        l->lo[k] = _mm_unpacklo_epi8(bytes[k], zero);
        l->hi[k] = _mm_unpackhi_epi8(bytes[k], zero);
    }
}

inline __m128i h264_dbk_narrow(const h264_dbk_edge_lanes& l, int k)
{
    return _mm_packus_epi16(l.lo[k], l.hi[k]);
}

// One segment value in lanes 0-3, another in lanes 4-7.
inline __m128i h264_dbk_two_segments(int a, int b)
{
    return _mm_set_epi16(static_cast<int16_t>(b), static_cast<int16_t>(b), static_cast<int16_t>(b),
                         static_cast<int16_t>(b), static_cast<int16_t>(a), static_cast<int16_t>(a),
                         static_cast<int16_t>(a), static_cast<int16_t>(a));
}

// The luma filter of eight lines (v: p3 p2 p1 p0 q0 q1 q2 q3) with their strengths and tc0.
inline void h264_dbk_luma_lines(__m128i v[8], __m128i bs, __m128i tc0, __m128i alpha, __m128i beta)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    const __m128i four = _mm_set1_epi16(4);
    __m128i p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3];
    __m128i q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
    __m128i d0 = h264_dbk_absdiff16(p0, q0);
    __m128i filter =
        _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(bs, zero), _mm_cmplt_epi16(d0, alpha)),
                      _mm_and_si128(_mm_cmplt_epi16(h264_dbk_absdiff16(p1, p0), beta),
                                    _mm_cmplt_epi16(h264_dbk_absdiff16(q1, q0), beta)));
    if (_mm_movemask_epi8(filter) == 0) {
        return;
    }
    __m128i ap = _mm_cmplt_epi16(h264_dbk_absdiff16(p2, p0), beta);
    __m128i aq = _mm_cmplt_epi16(h264_dbk_absdiff16(q2, q0), beta);
    __m128i strong_bs = _mm_cmpgt_epi16(bs, _mm_set1_epi16(3));

    // bS < 4
    __m128i tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);
    __m128i delta = _mm_srai_epi16(
        _mm_add_epi16(
            _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1)), four),
        3);
    delta = h264_dbk_clip16(delta, tc);
    __m128i avg = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p0, q0), _mm_set1_epi16(1)), 1);
    __m128i np1 = _mm_add_epi16(
        p1,
        h264_dbk_clip16(
            _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(p2, avg), _mm_slli_epi16(p1, 1)), 1), tc0));
    __m128i nq1 = _mm_add_epi16(
        q1,
        h264_dbk_clip16(
            _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(q2, avg), _mm_slli_epi16(q1, 1)), 1), tc0));
    __m128i n_p0 = _mm_add_epi16(p0, delta);
    __m128i n_q0 = _mm_sub_epi16(q0, delta);
    __m128i n_p1 = h264_dbk_select(ap, np1, p1);
    __m128i n_q1 = h264_dbk_select(aq, nq1, q1);

    // bS 4
    __m128i strong = _mm_cmplt_epi16(d0, _mm_add_epi16(_mm_srai_epi16(alpha, 2), two));
    __m128i sp = _mm_and_si128(ap, strong);
    __m128i sq = _mm_and_si128(aq, strong);
    __m128i pq0 = _mm_add_epi16(p0, q0);
    __m128i s_p0 = _mm_srai_epi16(
        _mm_add_epi16(
            _mm_add_epi16(_mm_add_epi16(p2, q1), _mm_slli_epi16(_mm_add_epi16(p1, pq0), 1)), four),
        3);
    __m128i s_p1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p2, p1), pq0), two), 2);
    __m128i s_p2 =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(p3, p2), 1),
                                                   _mm_add_epi16(_mm_add_epi16(p2, p1), pq0)),
                                     four),
                       3);
    __m128i w_p0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), q1), two), 2);
    __m128i s_q0 = _mm_srai_epi16(
        _mm_add_epi16(
            _mm_add_epi16(_mm_add_epi16(p1, q2), _mm_slli_epi16(_mm_add_epi16(q1, pq0), 1)), four),
        3);
    __m128i s_q1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(q2, q1), pq0), two), 2);
    __m128i s_q2 =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(q3, q2), 1),
                                                   _mm_add_epi16(_mm_add_epi16(q2, q1), pq0)),
                                     four),
                       3);
    __m128i w_q0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), p1), two), 2);

    __m128i normal = _mm_andnot_si128(strong_bs, filter);
    __m128i full = _mm_and_si128(strong_bs, filter);
    __m128i fp = _mm_and_si128(full, sp);
    __m128i fq = _mm_and_si128(full, sq);
    v[1] = h264_dbk_select(fp, s_p2, p2);
    v[2] = h264_dbk_select(fp, s_p1, h264_dbk_select(normal, n_p1, p1));
    v[3] =
        h264_dbk_select(fp, s_p0, h264_dbk_select(full, w_p0, h264_dbk_select(normal, n_p0, p0)));
    v[4] =
        h264_dbk_select(fq, s_q0, h264_dbk_select(full, w_q0, h264_dbk_select(normal, n_q0, q0)));
    v[5] = h264_dbk_select(fq, s_q1, h264_dbk_select(normal, n_q1, q1));
    v[6] = h264_dbk_select(fq, s_q2, q2);
}

// The chroma filter of eight lines (v: p1 p0 q0 q1).
inline void h264_dbk_chroma_lines(__m128i v[4], __m128i bs, __m128i tc, __m128i alpha, __m128i beta)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    __m128i p1 = v[0], p0 = v[1], q0 = v[2], q1 = v[3];
    __m128i filter =
        _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(bs, zero),
                                    _mm_cmplt_epi16(h264_dbk_absdiff16(p0, q0), alpha)),
                      _mm_and_si128(_mm_cmplt_epi16(h264_dbk_absdiff16(p1, p0), beta),
                                    _mm_cmplt_epi16(h264_dbk_absdiff16(q1, q0), beta)));
    __m128i strong_bs = _mm_cmpgt_epi16(bs, _mm_set1_epi16(3));
    __m128i delta =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2),
                                                   _mm_sub_epi16(p1, q1)),
                                     _mm_set1_epi16(4)),
                       3);
    delta = h264_dbk_clip16(delta, tc);
    __m128i w_p0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), q1), two), 2);
    __m128i w_q0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), p1), two), 2);
    __m128i n_p0 = h264_dbk_select(strong_bs, w_p0, _mm_add_epi16(p0, delta));
    __m128i n_q0 = h264_dbk_select(strong_bs, w_q0, _mm_sub_epi16(q0, delta));
    v[1] = h264_dbk_select(filter, n_p0, p0);
    v[2] = h264_dbk_select(filter, n_q0, q0);
}

} // namespace

void h264_deblocking_filter_luma_lines_sse2(uint8_t* pix, int step, int along,
                                            const h264_deblocking_edge& edge)
{
    const int* bs = edge.bs;
    const int* tc0 = edge.tc0;
    const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(edge.alpha));
    const __m128i beta = _mm_set1_epi16(static_cast<int16_t>(edge.beta));
    __m128i bytes[8];
    if (step != 1) {
        for (int k = 0; k < 8; ++k) {
            bytes[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pix + (k - 4) * step));
        }
    } else {
        // Lines are rows: columns -4 .. 3 of lines 0-7 and 8-15, transposed.
        __m128i rows[8];
        __m128i top[4];
        __m128i bottom[4];
        for (int i = 0; i < 8; ++i) {
            rows[i] = h264_dbk_load8(pix + i * along - 4);
        }
        h264_dbk_transpose8x8(rows, top);
        for (int i = 0; i < 8; ++i) {
            rows[i] = h264_dbk_load8(pix + (i + 8) * along - 4);
        }
        h264_dbk_transpose8x8(rows, bottom);
        for (int k = 0; k < 4; ++k) {
            bytes[2 * k] = _mm_unpacklo_epi64(top[k], bottom[k]);
            bytes[2 * k + 1] = _mm_unpackhi_epi64(top[k], bottom[k]);
        }
    }
    h264_dbk_edge_lanes l;
    h264_dbk_widen(bytes, &l);
    h264_dbk_luma_lines(l.lo, h264_dbk_two_segments(bs[0], bs[1]),
                        h264_dbk_two_segments(tc0[0], tc0[1]), alpha, beta);
    h264_dbk_luma_lines(l.hi, h264_dbk_two_segments(bs[2], bs[3]),
                        h264_dbk_two_segments(tc0[2], tc0[3]), alpha, beta);
    if (step != 1) {
        for (int k = 1; k < 7; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pix + (k - 4) * step),
                             h264_dbk_narrow(l, k));
        }
        return;
    }
    for (int k = 0; k < 8; ++k) {
        bytes[k] = h264_dbk_narrow(l, k);
    }
    // Back to rows: the low halves are lines 0-7, the high halves lines 8-15.
    __m128i cols[8];
    __m128i out[4];
    for (int half = 0; half < 2; ++half) {
        for (int k = 0; k < 8; ++k) {
            cols[k] = half ? _mm_unpackhi_epi64(bytes[k], bytes[k]) : bytes[k];
        }
        h264_dbk_transpose8x8(cols, out);
        for (int k = 0; k < 4; ++k) {
            uint8_t* line = pix + (8 * half + 2 * k) * along - 4;
            h264_dbk_store8(line, out[k]);
            h264_dbk_store8(line + along, _mm_unpackhi_epi64(out[k], out[k]));
        }
    }
}

void h264_deblocking_filter_chroma_lines_sse2(uint8_t* pix, int step, int along,
                                              const h264_deblocking_edge& edge)
{
    int alpha_value = edge.alpha;
    int beta_value = edge.beta;
    if (alpha_value <= 1 && beta_value <= 1) {
        return; // no sample can change
    }
    const int* bs = edge.bs;
    int tc[4];
    for (int k = 0; k < 4; ++k) {
        tc[k] = bs[k] < 4 ? edge.tc0[k] + 1 : 0;
    }
    // Lanes of two lines per segment.
    __m128i bs_lanes = _mm_set_epi16(static_cast<int16_t>(bs[3]), static_cast<int16_t>(bs[3]),
                                     static_cast<int16_t>(bs[2]), static_cast<int16_t>(bs[2]),
                                     static_cast<int16_t>(bs[1]), static_cast<int16_t>(bs[1]),
                                     static_cast<int16_t>(bs[0]), static_cast<int16_t>(bs[0]));
    __m128i tc_lanes = _mm_set_epi16(static_cast<int16_t>(tc[3]), static_cast<int16_t>(tc[3]),
                                     static_cast<int16_t>(tc[2]), static_cast<int16_t>(tc[2]),
                                     static_cast<int16_t>(tc[1]), static_cast<int16_t>(tc[1]),
                                     static_cast<int16_t>(tc[0]), static_cast<int16_t>(tc[0]));
    const __m128i zero = _mm_setzero_si128();
    __m128i v[4];
    __m128i rows[8];
    __m128i cols[4];
    if (step != 1) {
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm_unpacklo_epi8(h264_dbk_load8(pix + (k - 2) * step), zero);
        }
    } else {
        // Columns -4 .. 3 of the eight lines; p1 p0 are columns 2 and 3, q0 q1 columns 4 and 5.
        for (int i = 0; i < 8; ++i) {
            rows[i] = h264_dbk_load8(pix + i * along - 4);
        }
        h264_dbk_transpose8x8(rows, cols);
        v[0] = _mm_unpacklo_epi8(cols[1], zero);
        v[1] = _mm_unpacklo_epi8(_mm_unpackhi_epi64(cols[1], cols[1]), zero);
        v[2] = _mm_unpacklo_epi8(cols[2], zero);
        v[3] = _mm_unpacklo_epi8(_mm_unpackhi_epi64(cols[2], cols[2]), zero);
    }
    h264_dbk_chroma_lines(v, bs_lanes, tc_lanes, _mm_set1_epi16(static_cast<int16_t>(alpha_value)),
                          _mm_set1_epi16(static_cast<int16_t>(beta_value)));
    __m128i p0 = _mm_packus_epi16(v[1], v[1]);
    __m128i q0 = _mm_packus_epi16(v[2], v[2]);
    if (step != 1) {
        h264_dbk_store8(pix - step, p0);
        h264_dbk_store8(pix, q0);
        return;
    }
    // Two bytes per line: p0 then q0.
    alignas(16) uint8_t pairs[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs), _mm_unpacklo_epi8(p0, q0));
    for (int i = 0; i < 8; ++i) {
        pix[i * along - 1] = pairs[2 * i];
        pix[i * along] = pairs[2 * i + 1];
    }
}

void h264_deblocking_filter_luma_edge_sse2(uint8_t* pix, int step, int along, uint32_t strengths,
                                           int index_a, int index_b)
{
    h264_deblocking_filter_luma_lines_sse2(pix, step, along,
                                           h264_deblocking_edge_at(strengths, index_a, index_b));
}

void h264_deblocking_filter_chroma_edge_sse2(uint8_t* pix, int step, int along, uint32_t strengths,
                                             int index_a, int index_b)
{
    h264_deblocking_filter_chroma_lines_sse2(pix, step, along,
                                             h264_deblocking_edge_at(strengths, index_a, index_b));
}

namespace {

// Lane bits of the vector pairs that differ in reference or by 4 or more in a component.
inline uint32_t h264_vectors_differ_sse2(__m128i a, __m128i b)
{
    __m128i same_ref = _mm_cmpeq_epi32(_mm_srli_epi32(a, 28), _mm_srli_epi32(b, 28));
    __m128i dx = _mm_sub_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                               _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
    __m128i dy = _mm_sub_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 4), 20),
                               _mm_srai_epi32(_mm_slli_epi32(b, 4), 20));
    const __m128i three = _mm_set1_epi32(3);
    const __m128i minus_three = _mm_set1_epi32(-3);
    __m128i far =
        _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(dx, three), _mm_cmplt_epi32(dx, minus_three)),
                     _mm_or_si128(_mm_cmpgt_epi32(dy, three), _mm_cmplt_epi32(dy, minus_three)));
    __m128i differ = _mm_or_si128(far, _mm_andnot_si128(same_ref, _mm_set1_epi32(-1)));
    return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(differ)));
}

} // namespace

void h264_vector_differences(const uint32_t* q, int stride, bool left, bool top, uint32_t* vertical,
                             uint32_t* horizontal)
{
    __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + stride));
    __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2 * stride));
    __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 3 * stride));
    uint32_t h = h264_vectors_differ_sse2(r1, r0) << 4 | h264_vectors_differ_sse2(r2, r1) << 8 |
                 h264_vectors_differ_sse2(r3, r2) << 12;
    if (top) {
        h |= h264_vectors_differ_sse2(
            r0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - stride)));
    }
    // Columns as lanes.
    __m128i t0 = _mm_unpacklo_epi32(r0, r1);
    __m128i t1 = _mm_unpacklo_epi32(r2, r3);
    __m128i t2 = _mm_unpackhi_epi32(r0, r1);
    __m128i t3 = _mm_unpackhi_epi32(r2, r3);
    __m128i c0 = _mm_unpacklo_epi64(t0, t1);
    __m128i c1 = _mm_unpackhi_epi64(t0, t1);
    __m128i c2 = _mm_unpacklo_epi64(t2, t3);
    __m128i c3 = _mm_unpackhi_epi64(t2, t3);
    uint32_t v = h264_vectors_differ_sse2(c1, c0) << 4 | h264_vectors_differ_sse2(c2, c1) << 8 |
                 h264_vectors_differ_sse2(c3, c2) << 12;
    if (left) {
        __m128i column = _mm_setr_epi32(static_cast<int>(q[-1]), static_cast<int>(q[stride - 1]),
                                        static_cast<int>(q[2 * stride - 1]),
                                        static_cast<int>(q[3 * stride - 1]));
        v |= h264_vectors_differ_sse2(c0, column);
    }
    *vertical = v;
    *horizontal = h;
}
