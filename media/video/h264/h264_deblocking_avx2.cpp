// AVX2 forms of the luma deblocking edge filter, all 16 lines of an edge in one register per
// position (16-bit lanes, line i in lane i), and of the chroma one, the eight lines of a Cb
// edge and of its Cr edge together; the decisions are lane masks. A vertical edge's
// columns come from two 8x8 byte transpositions side by side (lines 0-7 in the low 128 bits,
// lines 8-15 in the high). Gives the samples of its plain twin in h264_deblocking.cpp.
#include "media/video/h264/h264_deblocking.h"

#include "media/video/h264/h264_tables.h"

#include <immintrin.h>

#include <cstring>

#define H264_AVX2 __attribute__((target("avx2")))

namespace {

H264_AVX2 inline __m256i h264_dbk16_absdiff(__m256i a, __m256i b)
{
    return _mm256_abs_epi16(_mm256_sub_epi16(a, b));
}

H264_AVX2 inline __m256i h264_dbk16_clip(__m256i v, __m256i limit)
{
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_sub_epi16(_mm256_setzero_si256(), limit)),
                            limit);
}

// mask ? a : b (masks are whole lanes)
H264_AVX2 inline __m256i h264_dbk16_pick(__m256i mask, __m256i a, __m256i b)
{
    return _mm256_blendv_epi8(b, a, mask);
}

// Two rows of eight bytes, one per 128-bit half.
H264_AVX2 inline __m256i h264_dbk16_load_pair(const uint8_t* low, const uint8_t* high)
{
    __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(low));
    __m128i h = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(high));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(l), h, 1);
}

// In each 128-bit half: eight rows of eight bytes (low halves of r) into out[k], columns 2k
// and 2k + 1 as eight bytes each in row order.
H264_AVX2 inline void h264_dbk16_transpose(const __m256i r[8], __m256i out[4])
{
    __m256i t0 = _mm256_unpacklo_epi8(r[0], r[1]);
    __m256i t1 = _mm256_unpacklo_epi8(r[2], r[3]);
    __m256i t2 = _mm256_unpacklo_epi8(r[4], r[5]);
    __m256i t3 = _mm256_unpacklo_epi8(r[6], r[7]);
    __m256i u0 = _mm256_unpacklo_epi16(t0, t1);
    __m256i u1 = _mm256_unpackhi_epi16(t0, t1);
    __m256i u2 = _mm256_unpacklo_epi16(t2, t3);
    __m256i u3 = _mm256_unpackhi_epi16(t2, t3);
    out[0] = _mm256_unpacklo_epi32(u0, u2);
    out[1] = _mm256_unpackhi_epi32(u0, u2);
    out[2] = _mm256_unpacklo_epi32(u1, u3);
    out[3] = _mm256_unpackhi_epi32(u1, u3);
}

// The strength of each lane's segment from an edge word (segment k in bits 12 - 4k): the
// word times 16^k (`shifts`, per lane) brings segment k to the top four bits of the lane.
H264_AVX2 inline __m256i h264_dbk16_strengths(uint32_t strengths, __m256i shifts)
{
    return _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_set1_epi16(static_cast<int16_t>(strengths)), shifts), 12);
}

// Per lane, byte bs of `row` (bytes 4 and above zero: from bS 4 up no tc is used) where bs is
// the lane's strength.
H264_AVX2 inline __m256i h264_dbk16_by_strength(uint32_t row, __m256i bs)
{
    __m256i bytes = _mm256_broadcastsi128_si256(_mm_cvtsi32_si128(static_cast<int>(row)));
    // The high byte of each lane selects nothing (index bit 7 set).
    return _mm256_shuffle_epi8(
        bytes, _mm256_or_si256(bs, _mm256_set1_epi16(static_cast<int16_t>(0x8000))));
}

// tc0 of strengths 0-3 at index_a, byte k for strength k.
inline uint32_t h264_dbk16_tc0_row(int index_a)
{
    uint32_t row;
    std::memcpy(&row, h264_tc0_table[index_a], sizeof(row));
    return row;
}

// The bS < 4 change of p0 (q0 takes its negation): ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3
// within -tc .. tc.
H264_AVX2 inline __m256i h264_dbk16_delta(__m256i p1, __m256i p0, __m256i q0, __m256i q1,
                                          __m256i tc)
{
    __m256i delta = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2),
                                          _mm256_sub_epi16(p1, q1)),
                         _mm256_set1_epi16(4)),
        3);
    return h264_dbk16_clip(delta, tc);
}

// The lines an edge filters at all: bS > 0, |p0 - q0| < alpha, |p1 - p0| < beta and
// |q1 - q0| < beta.
H264_AVX2 inline __m256i h264_dbk16_filtered(__m256i bs, __m256i alpha, __m256i beta, __m256i p1,
                                             __m256i p0, __m256i q0, __m256i q1)
{
    return _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi16(bs, _mm256_setzero_si256()),
                                             _mm256_cmpgt_epi16(alpha, h264_dbk16_absdiff(p0, q0))),
                            _mm256_and_si256(_mm256_cmpgt_epi16(beta, h264_dbk16_absdiff(p1, p0)),
                                             _mm256_cmpgt_epi16(beta, h264_dbk16_absdiff(q1, q0))));
}

// The new samples x0 x1 x2 of one side of an edge (x0 next to it, x3 the farthest; y0 y1 the
// other side's nearest two). n_x0: x0 after the bS < 4 filter; a: the side's |x2 - x0| < beta.
H264_AVX2 inline void h264_dbk16_side(__m256i x3, __m256i x2, __m256i x1, __m256i x0, __m256i y0,
                                      __m256i y1, __m256i n_x0, __m256i a, __m256i masks[3],
                                      __m256i tc0, __m256i avg, __m256i out[3])
{
    const __m256i two = _mm256_set1_epi16(2);
    const __m256i four = _mm256_set1_epi16(4);
    __m256i normal = masks[0], full = masks[1], strong = masks[2];
    __m256i xy0 = _mm256_add_epi16(x0, y0);
    __m256i n_x1 = _mm256_add_epi16(
        x1, h264_dbk16_clip(
                _mm256_srai_epi16(
                    _mm256_sub_epi16(_mm256_add_epi16(x2, avg), _mm256_slli_epi16(x1, 1)), 1),
                tc0));
    __m256i s_x0 = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(x2, y1),
                                          _mm256_slli_epi16(_mm256_add_epi16(x1, xy0), 1)),
                         four),
        3);
    __m256i x210 = _mm256_add_epi16(_mm256_add_epi16(x2, x1), xy0);
    __m256i s_x1 = _mm256_srai_epi16(_mm256_add_epi16(x210, two), 2);
    __m256i s_x2 = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(x3, x2), 1), x210),
                         four),
        3);
    __m256i w_x0 = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(x1, 1), x0), y1), two),
        2);
    __m256i fx = _mm256_and_si256(_mm256_and_si256(full, a), strong);
    out[0] =
        h264_dbk16_pick(fx, s_x0, h264_dbk16_pick(full, w_x0, h264_dbk16_pick(normal, n_x0, x0)));
    out[1] = h264_dbk16_pick(fx, s_x1, h264_dbk16_pick(_mm256_and_si256(normal, a), n_x1, x1));
    out[2] = h264_dbk16_pick(fx, s_x2, x2);
}

// The luma filter of 16 lines (v: p3 p2 p1 p0 q0 q1 q2 q3). False when no line filters.
// Inlined into both edge directions: as a call, its eight rows went through memory.
H264_AVX2 __attribute__((always_inline)) inline bool
h264_dbk16_luma_lines(__m256i v[8], __m256i bs, __m256i tc0, __m256i alpha, __m256i beta)
{
    __m256i p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3];
    __m256i q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
    __m256i d0 = h264_dbk16_absdiff(p0, q0);
    __m256i filter = h264_dbk16_filtered(bs, alpha, beta, p1, p0, q0, q1);
    if (_mm256_testz_si256(filter, filter)) {
        return false;
    }
    __m256i ap = _mm256_cmpgt_epi16(beta, h264_dbk16_absdiff(p2, p0));
    __m256i aq = _mm256_cmpgt_epi16(beta, h264_dbk16_absdiff(q2, q0));
    __m256i strong_bs = _mm256_cmpgt_epi16(bs, _mm256_set1_epi16(3));
    // bS < 4: tc is tc0 plus one per side whose a holds (the masks are -1).
    __m256i tc = _mm256_sub_epi16(_mm256_sub_epi16(tc0, ap), aq);
    __m256i delta = h264_dbk16_delta(p1, p0, q0, q1, tc);
    __m256i avg = _mm256_avg_epu16(p0, q0); // (p0 + q0 + 1) >> 1
    // bS 4: the strong filter where |p0 - q0| < (alpha >> 2) + 2.
    __m256i masks[3] = {
        _mm256_andnot_si256(strong_bs, filter), _mm256_and_si256(strong_bs, filter),
        _mm256_cmpgt_epi16(_mm256_add_epi16(_mm256_srai_epi16(alpha, 2), _mm256_set1_epi16(2)),
                           d0)};
    __m256i p_side[3];
    __m256i q_side[3];
    h264_dbk16_side(p3, p2, p1, p0, q0, q1, _mm256_add_epi16(p0, delta), ap, masks, tc0, avg,
                    p_side);
    h264_dbk16_side(q3, q2, q1, q0, p0, p1, _mm256_sub_epi16(q0, delta), aq, masks, tc0, avg,
                    q_side);
    for (int k = 0; k < 3; ++k) {
        v[3 - k] = p_side[k];
        v[4 + k] = q_side[k];
    }
    return true;
}

// The same filter where no line has bS 4 (the commonest edges): only p1 p0 q0 q1 change, and
// the strong filter's terms are not computed.
H264_AVX2 __attribute__((always_inline)) inline bool
h264_dbk16_luma_lines_normal(__m256i v[8], __m256i bs, __m256i tc0, __m256i alpha, __m256i beta)
{
    __m256i p2 = v[1], p1 = v[2], p0 = v[3];
    __m256i q0 = v[4], q1 = v[5], q2 = v[6];
    __m256i filter = h264_dbk16_filtered(bs, alpha, beta, p1, p0, q0, q1);
    if (_mm256_testz_si256(filter, filter)) {
        return false;
    }
    __m256i ap = _mm256_cmpgt_epi16(beta, h264_dbk16_absdiff(p2, p0));
    __m256i aq = _mm256_cmpgt_epi16(beta, h264_dbk16_absdiff(q2, q0));
    __m256i tc = _mm256_sub_epi16(_mm256_sub_epi16(tc0, ap), aq);
    __m256i delta = h264_dbk16_delta(p1, p0, q0, q1, tc);
    __m256i avg = _mm256_avg_epu16(p0, q0);
    __m256i n_p1 = _mm256_add_epi16(
        p1, h264_dbk16_clip(
                _mm256_srai_epi16(
                    _mm256_sub_epi16(_mm256_add_epi16(p2, avg), _mm256_slli_epi16(p1, 1)), 1),
                tc0));
    __m256i n_q1 = _mm256_add_epi16(
        q1, h264_dbk16_clip(
                _mm256_srai_epi16(
                    _mm256_sub_epi16(_mm256_add_epi16(q2, avg), _mm256_slli_epi16(q1, 1)), 1),
                tc0));
    v[2] = h264_dbk16_pick(_mm256_and_si256(filter, ap), n_p1, p1);
    v[3] = h264_dbk16_pick(filter, _mm256_add_epi16(p0, delta), p0);
    v[4] = h264_dbk16_pick(filter, _mm256_sub_epi16(q0, delta), q0);
    v[5] = h264_dbk16_pick(_mm256_and_si256(filter, aq), n_q1, q1);
    return true;
}

// Either filter, by whether any segment of the edge word has bS 4 or more.
H264_AVX2 __attribute__((always_inline)) inline bool
h264_dbk16_luma_edge_lines(__m256i v[8], uint32_t strengths, __m256i bs, __m256i tc0, __m256i alpha,
                           __m256i beta)
{
    if ((strengths & 0xCCCC) == 0) {
        return h264_dbk16_luma_lines_normal(v, bs, tc0, alpha, beta);
    }
    return h264_dbk16_luma_lines(v, bs, tc0, alpha, beta);
}

// The chroma filter of 16 lines (v: p1 p0 q0 q1); writes the new p0 and q0.
H264_AVX2 inline void h264_dbk16_chroma_lines(__m256i v[4], __m256i bs, __m256i tc, __m256i alpha,
                                              __m256i beta)
{
    const __m256i two = _mm256_set1_epi16(2);
    __m256i p1 = v[0], p0 = v[1], q0 = v[2], q1 = v[3];
    __m256i filter = h264_dbk16_filtered(bs, alpha, beta, p1, p0, q0, q1);
    __m256i strong_bs = _mm256_cmpgt_epi16(bs, _mm256_set1_epi16(3));
    __m256i delta = h264_dbk16_delta(p1, p0, q0, q1, tc);
    __m256i w_p0 = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(p1, 1), p0), q1), two),
        2);
    __m256i w_q0 = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q1, 1), q0), p1), two),
        2);
    __m256i n_p0 = h264_dbk16_pick(strong_bs, w_p0, _mm256_add_epi16(p0, delta));
    __m256i n_q0 = h264_dbk16_pick(strong_bs, w_q0, _mm256_sub_epi16(q0, delta));
    v[1] = h264_dbk16_pick(filter, n_p0, p0);
    v[2] = h264_dbk16_pick(filter, n_q0, q0);
}

// Two bytes of a line, the first at p.
inline void h264_dbk16_store2(uint8_t* p, int pair)
{
    p[0] = static_cast<uint8_t>(pair);
    p[1] = static_cast<uint8_t>(pair >> 8);
}

} // namespace

H264_AVX2 void h264_deblocking_filter_chroma_pair_avx2(uint8_t* u, uint8_t* v, int step, int along,
                                                       uint32_t strengths, int index_a, int index_b)
{
    int alpha_value = h264_alpha_table[index_a];
    int beta_value = h264_beta_table[index_b];
    if (alpha_value <= 1 && beta_value <= 1) {
        return; // no sample can change
    }
    // Segment k covers lines 2k and 2k + 1 of each plane; tc is tc0 + 1 below bS 4.
    const __m256i shifts =
        _mm256_setr_epi16(1, 1, 16, 16, 256, 256, 4096, 4096, 1, 1, 16, 16, 256, 256, 4096, 4096);
    __m256i bs_lanes = h264_dbk16_strengths(strengths, shifts);
    __m256i tc_lanes = h264_dbk16_by_strength(h264_dbk16_tc0_row(index_a) + 0x01010101u, bs_lanes);
    const __m256i alpha = _mm256_set1_epi16(static_cast<int16_t>(alpha_value));
    const __m256i beta = _mm256_set1_epi16(static_cast<int16_t>(beta_value));
    // Lines of Cb in lanes 0-7, of Cr in lanes 8-15.
    __m256i x[4];
    if (step != 1) {
#pragma GCC unroll 8
        for (int k = 0; k < 4; ++k) {
            __m128i both = _mm_unpacklo_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + (k - 2) * step)),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + (k - 2) * step)));
            x[k] = _mm256_cvtepu8_epi16(both);
        }
        h264_dbk16_chroma_lines(x, bs_lanes, tc_lanes, alpha, beta);
        __m256i packed = _mm256_packus_epi16(x[1], x[2]); // per half: p0 bytes, then q0 bytes
        __m128i cb = _mm256_castsi256_si128(packed);
        __m128i cr = _mm256_extracti128_si256(packed, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u - step), cb);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u), _mm_unpackhi_epi64(cb, cb));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v - step), cr);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v), _mm_unpackhi_epi64(cr, cr));
        return;
    }
    // Lines are rows: columns -4 .. 3 of a Cb row and a Cr row side by side, transposed; p1 p0
    // are columns 2 and 3, q0 q1 columns 4 and 5.
    __m256i rows[8];
    __m256i cols[4];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        rows[i] = h264_dbk16_load_pair(u + i * along - 4, v + i * along - 4);
    }
    h264_dbk16_transpose(rows, cols);
    const __m256i zero = _mm256_setzero_si256();
    x[0] = _mm256_unpacklo_epi8(cols[1], zero);
    x[1] = _mm256_unpackhi_epi8(cols[1], zero);
    x[2] = _mm256_unpacklo_epi8(cols[2], zero);
    x[3] = _mm256_unpackhi_epi8(cols[2], zero);
    h264_dbk16_chroma_lines(x, bs_lanes, tc_lanes, alpha, beta);
    // Per half: p0 and q0 of each line next to each other.
    __m256i packed = _mm256_packus_epi16(x[1], x[2]);
    __m256i pairs = _mm256_unpacklo_epi8(packed, _mm256_srli_si256(packed, 8));
    alignas(32) uint16_t out[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), pairs);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        h264_dbk16_store2(u + i * along - 1, out[i]);
        h264_dbk16_store2(v + i * along - 1, out[8 + i]);
    }
}

H264_AVX2 void h264_deblocking_filter_luma_edge_avx2(uint8_t* pix, int step, int along,
                                                     uint32_t strengths, int index_a, int index_b)
{
    // Segment k covers lines 4k to 4k + 3.
    const __m256i shifts =
        _mm256_setr_epi16(1, 1, 1, 1, 16, 16, 16, 16, 256, 256, 256, 256, 4096, 4096, 4096, 4096);
    const __m256i bs = h264_dbk16_strengths(strengths, shifts);
    const __m256i tc0 = h264_dbk16_by_strength(h264_dbk16_tc0_row(index_a), bs);
    const __m256i alpha = _mm256_set1_epi16(h264_alpha_table[index_a]);
    const __m256i beta = _mm256_set1_epi16(h264_beta_table[index_b]);
    __m256i v[8];
    if (step != 1) {
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            v[k] = _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(pix + (k - 4) * step)));
        }
        if (!h264_dbk16_luma_edge_lines(v, strengths, bs, tc0, alpha, beta)) {
            return;
        }
        // Pairs of positions packed in-lane, then each position's 16 bytes gathered.
#pragma GCC unroll 8
        for (int k = 1; k < 7; k += 2) {
            __m256i pair = _mm256_permute4x64_epi64(_mm256_packus_epi16(v[k], v[k + 1]), 0xD8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pix + (k - 4) * step),
                             _mm256_castsi256_si128(pair));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pix + (k - 3) * step),
                             _mm256_extracti128_si256(pair, 1));
        }
        return;
    }
    // Lines are rows: columns -4 .. 3 of lines i and i + 8 side by side, transposed; widening
    // the low (high) eight bytes of each half gives column 2k (2k + 1) of all 16 lines.
    __m256i rows[8];
    __m256i cols[4];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        rows[i] = h264_dbk16_load_pair(pix + i * along - 4, pix + (i + 8) * along - 4);
    }
    h264_dbk16_transpose(rows, cols);
    const __m256i zero = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        v[2 * k] = _mm256_unpacklo_epi8(cols[k], zero);
        v[2 * k + 1] = _mm256_unpackhi_epi8(cols[k], zero);
    }
    if (!h264_dbk16_luma_edge_lines(v, strengths, bs, tc0, alpha, beta)) {
        return;
    }
    // Back to rows: packing positions 2k and 2k + 1 restores the transposed layout; column c
    // is then the low eight bytes of cols[c].
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        __m256i packed = _mm256_packus_epi16(v[2 * k], v[2 * k + 1]);
        rows[2 * k] = packed;
        rows[2 * k + 1] = _mm256_unpackhi_epi64(packed, packed);
    }
    h264_dbk16_transpose(rows, cols);
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        __m128i top = _mm256_castsi256_si128(cols[k]);
        __m128i bottom = _mm256_extracti128_si256(cols[k], 1);
        uint8_t* line = pix + 2 * k * along - 4;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line), top);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line + along), _mm_unpackhi_epi64(top, top));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line + 8 * along), bottom);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line + 9 * along),
                         _mm_unpackhi_epi64(bottom, bottom));
    }
}

#undef H264_AVX2
