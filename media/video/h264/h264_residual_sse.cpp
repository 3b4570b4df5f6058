// Vector forms of the residual kernels (SSE2 unless marked), bit for bit equal to the plain
// forms in h264_residual.cpp.
#include "media/video/h264/h264_residual.h"

#include <cstring>
#include <emmintrin.h>
#include <smmintrin.h>
#include <tmmintrin.h>

namespace {

// Transposes four rows of four int16 held in the low halves of r0..r3.
inline void h264_transpose_4x4_epi16(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3)
{
    __m128i t0 = _mm_unpacklo_epi16(r0, r1); // a0 b0 a1 b1 a2 b2 a3 b3
    __m128i t1 = _mm_unpacklo_epi16(r2, r3); // c0 d0 c1 d1 ...
    __m128i lo = _mm_unpacklo_epi32(t0, t1); // a0 b0 c0 d0 a1 b1 c1 d1
    __m128i hi = _mm_unpackhi_epi32(t0, t1); // a2 b2 c2 d2 a3 b3 c3 d3
    r0 = lo;
    r1 = _mm_unpackhi_epi64(lo, lo);
    r2 = hi;
    r3 = _mm_unpackhi_epi64(hi, hi);
}

// One pass of the inverse core transform over four vectors d0..d3 (lane i of each is one row).
inline void h264_idct_pass(__m128i& d0, __m128i& d1, __m128i& d2, __m128i& d3)
{
    __m128i e = _mm_add_epi16(d0, d2);
    __m128i f = _mm_sub_epi16(d0, d2);
    __m128i g = _mm_sub_epi16(_mm_srai_epi16(d1, 1), d3);
    __m128i h = _mm_add_epi16(d1, _mm_srai_epi16(d3, 1));
    d0 = _mm_add_epi16(e, h);
    d1 = _mm_add_epi16(f, g);
    d2 = _mm_sub_epi16(f, g);
    d3 = _mm_sub_epi16(e, h);
}

// One pass of the forward core transform (Cf of clause 8.5.12's inverse), as h264_idct_pass.
inline void h264_fdct_pass(__m128i& p0, __m128i& p1, __m128i& p2, __m128i& p3)
{
    __m128i s03 = _mm_add_epi16(p0, p3);
    __m128i d03 = _mm_sub_epi16(p0, p3);
    __m128i s12 = _mm_add_epi16(p1, p2);
    __m128i d12 = _mm_sub_epi16(p1, p2);
    p0 = _mm_add_epi16(s03, s12);
    p1 = _mm_add_epi16(_mm_slli_epi16(d03, 1), d12);
    p2 = _mm_sub_epi16(s03, s12);
    p3 = _mm_sub_epi16(d03, _mm_slli_epi16(d12, 1));
}

} // namespace

void h264_forward_transform(int16_t* blocks, int count)
{
    for (int b = 0; b < count; ++b) {
        int16_t* c = blocks + 16 * b;
        __m128i r0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
        __m128i r1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 4));
        __m128i r2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 8));
        __m128i r3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 12));
        h264_transpose_4x4_epi16(r0, r1, r2, r3);
        h264_fdct_pass(r0, r1, r2, r3);
        h264_transpose_4x4_epi16(r0, r1, r2, r3);
        h264_fdct_pass(r0, r1, r2, r3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(c), r0);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(c + 4), r1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(c + 8), r2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(c + 12), r3);
    }
}

void h264_quantize_block(int16_t block[16], const int32_t factor[16], int32_t rounding, int shift,
                         int max_level)
{
    // |c| x factor in 32 bits from the two 16-bit halves of the unsigned product; the shifted
    // magnitudes saturate to 16 bits before the clamp, which is below that.
    const __m128i round = _mm_set1_epi32(rounding);
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(max_level));
    for (int half = 0; half < 2; ++half) {
        __m128i* p = reinterpret_cast<__m128i*>(block + 8 * half);
        const __m128i* fp = reinterpret_cast<const __m128i*>(factor + 8 * half);
        __m128i c = _mm_loadu_si128(p);
        __m128i f = _mm_packs_epi32(_mm_loadu_si128(fp), _mm_loadu_si128(fp + 1));
        __m128i sign = _mm_srai_epi16(c, 15);
        __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(c, sign), sign);
        __m128i lo = _mm_mullo_epi16(magnitude, f);
        __m128i hi = _mm_mulhi_epu16(magnitude, f);
        __m128i q0 = _mm_srl_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), count);
        __m128i q1 = _mm_srl_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), count);
        __m128i level = _mm_min_epi16(_mm_packs_epi32(q0, q1), limit);
        _mm_storeu_si128(p, _mm_sub_epi16(_mm_xor_si128(level, sign), sign));
    }
}

void h264_inverse_transform(int16_t* blocks, int count)
{
    for (int b = 0; b < count; ++b) {
        int16_t* c = blocks + 16 * b;
        __m128i r0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
        __m128i r1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 4));
        __m128i r2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 8));
        __m128i r3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 12));
        // Transposed, lane i holds row i: the row pass works on columns of the vectors.
        h264_transpose_4x4_epi16(r0, r1, r2, r3);
        h264_idct_pass(r0, r1, r2, r3);
        h264_transpose_4x4_epi16(r0, r1, r2, r3);
        h264_idct_pass(r0, r1, r2, r3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(c), r0);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(c + 4), r1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(c + 8), r2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(c + 12), r3);
    }
}

void h264_dequantize(int16_t* blocks, int count, const int16_t scale[16], int shift)
{
    __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scale));
    __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scale + 8));
    __m128i sh = _mm_cvtsi32_si128(shift);
    for (int b = 0; b < count; ++b) {
        __m128i* p = reinterpret_cast<__m128i*>(blocks + 16 * b);
        __m128i c0 = _mm_loadu_si128(p);
        __m128i c1 = _mm_loadu_si128(p + 1);
        _mm_storeu_si128(p, _mm_sll_epi16(_mm_mullo_epi16(c0, s0), sh));
        _mm_storeu_si128(p + 1, _mm_sll_epi16(_mm_mullo_epi16(c1, s1), sh));
    }
}

void h264_reconstruct_4x4(uint8_t* dst, int stride, const int16_t res[16])
{
    // (64 d + r + 32) >> 6 == d + ((r + 32) >> 6); a saturated r + 32 still clips to 255.
    const __m128i round = _mm_set1_epi16(32);
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 4; y += 2) {
        __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(res + 4 * y));
        r = _mm_srai_epi16(_mm_adds_epi16(r, round), 6);
        int a, b;
        __builtin_memcpy(&a, dst + y * stride, 4);
        __builtin_memcpy(&b, dst + (y + 1) * stride, 4);
        __m128i d =
            _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)), zero);
        __m128i out = _mm_packus_epi16(_mm_add_epi16(d, r), zero);
        a = _mm_cvtsi128_si32(out);
        b = _mm_cvtsi128_si32(_mm_srli_si128(out, 4));
        __builtin_memcpy(dst + y * stride, &a, 4);
        __builtin_memcpy(dst + (y + 1) * stride, &b, 4);
    }
}

namespace {

// The differences of the 4x4 block at sb and pb into out, 16 values in raster order.
void h264_difference_block(const uint8_t* sb, int src_stride, const uint8_t* pb, int pred_stride,
                           int16_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 4; ++r) {
        int sv;
        int pv;
        __builtin_memcpy(&sv, sb + r * src_stride, 4);
        __builtin_memcpy(&pv, pb + r * pred_stride, 4);
        __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(sv), zero),
                                  _mm_unpacklo_epi8(_mm_cvtsi32_si128(pv), zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * r), d);
    }
}

} // namespace

int h264_difference_8x8(const uint8_t* src, int src_stride, const uint8_t* pred, int pred_stride,
                        int16_t* out, int threshold)
{
    auto row8 = [](const uint8_t* p, int stride, int y) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + y * stride));
    };
    // Two rows interleaved by 4 bytes: the left block's samples in the low half, the right
    // block's in the high half.
    auto pair = [row8](const uint8_t* p, int stride, int y) {
        return _mm_unpacklo_epi32(row8(p, stride, y), row8(p, stride, y + 1));
    };
    // SADs first, straight from the loads: most blocks stay below the threshold, so only kept
    // blocks pay for their differences (from the rows loaded again).
    __m128i band_sads[2];
    for (int band = 0; band < 2; ++band) {
        const int y = 4 * band;
        __m128i a = _mm_sad_epu8(pair(src, src_stride, y), pair(pred, pred_stride, y));
        __m128i b = _mm_sad_epu8(pair(src, src_stride, y + 2), pair(pred, pred_stride, y + 2));
        band_sads[band] = _mm_add_epi64(a, b);
    }
    // The four SADs in block order (upper-left, upper-right, lower-left, lower-right) and the
    // blocks below the threshold by one compare.
    __m128i sads = _mm_castps_si128(_mm_shuffle_ps(
        _mm_castsi128_ps(band_sads[0]), _mm_castsi128_ps(band_sads[1]), _MM_SHUFFLE(2, 0, 2, 0)));
    int below = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(threshold), sads)));
    int kept = ~below & 15;
    const __m128i zero = _mm_setzero_si128();
    int mask = 0;
    auto row4 = [](const uint8_t* p, int stride, int y) {
        int32_t v;
        std::memcpy(&v, p + y * stride, 4);
        return _mm_cvtsi32_si128(v);
    };
    while (kept) {
        const int k = __builtin_ctz(static_cast<unsigned>(kept));
        kept &= kept - 1;
        const uint8_t* s = src + 4 * (k >> 1) * src_stride + 4 * (k & 1);
        const uint8_t* p = pred + 4 * (k >> 1) * pred_stride + 4 * (k & 1);
        for (int r = 0; r < 4; r += 2) {
            // Rows r and r + 1 of the block side by side, widened and subtracted.
            __m128i sr = _mm_unpacklo_epi32(row4(s, src_stride, r), row4(s, src_stride, r + 1));
            __m128i pr = _mm_unpacklo_epi32(row4(p, pred_stride, r), row4(p, pred_stride, r + 1));
            __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(sr, zero), _mm_unpacklo_epi8(pr, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * r), d);
        }
        out += 16;
        mask |= 8 >> k;
    }
    return mask;
}

int h264_difference_16x16(const uint8_t* src, int src_stride, const uint8_t* pred, int pred_stride,
                          int16_t* out, int threshold)
{
    // SADs first, as in the 8x8 form: two rows interleaved by 4 bytes put one block's samples
    // in each half. Only kept blocks pay for their differences.
    int sads[16]; // raster order
    for (int band = 0; band < 4; ++band) {
        __m128i left = _mm_setzero_si128();
        __m128i right = _mm_setzero_si128();
        for (int r = 0; r < 4; r += 2) {
            const int y = 4 * band + r;
            auto row = [](const uint8_t* p, int stride, int y) {
                return _mm_load_si128(reinterpret_cast<const __m128i*>(p + y * stride));
            };
            __m128i s0 = row(src, src_stride, y);
            __m128i s1 = row(src, src_stride, y + 1);
            __m128i p0 = row(pred, pred_stride, y);
            __m128i p1 = row(pred, pred_stride, y + 1);
            left = _mm_add_epi64(
                left, _mm_sad_epu8(_mm_unpacklo_epi32(s0, s1), _mm_unpacklo_epi32(p0, p1)));
            right = _mm_add_epi64(
                right, _mm_sad_epu8(_mm_unpackhi_epi32(s0, s1), _mm_unpackhi_epi32(p0, p1)));
        }
        sads[4 * band + 0] = _mm_cvtsi128_si32(left);
        sads[4 * band + 1] = _mm_cvtsi128_si32(_mm_srli_si128(left, 8));
        sads[4 * band + 2] = _mm_cvtsi128_si32(right);
        sads[4 * band + 3] = _mm_cvtsi128_si32(_mm_srli_si128(right, 8));
    }
    // Raster position of each block in coding order.
    static const uint8_t kRaster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
    int mask = 0;
    for (int k = 0; k < 16; ++k) {
        const int raster = kRaster[k];
        if (sads[raster] < threshold) {
            continue;
        }
        const int y = raster & ~3; // 4 * (raster / 4): the block's first row
        const int x = 4 * (raster & 3);
        h264_difference_block(src + y * src_stride + x, src_stride, pred + y * pred_stride + x,
                              pred_stride, out);
        out += 16;
        mask |= 0x8000 >> k;
    }
    return mask;
}

namespace {

// Levels of eight coefficients: |c| mf + rounding in 32 bits, shifted, signed like c.
__attribute__((target("sse4.1"))) __m128i h264_quantize_half(__m128i c, __m128i mf, __m128i round,
                                                             __m128i sh)
{
    __m128i a = _mm_abs_epi16(c);
    __m128i lo = _mm_mullo_epi16(a, mf);
    __m128i hi = _mm_mulhi_epu16(a, mf);
    __m128i p0 = _mm_srl_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), sh);
    __m128i p1 = _mm_srl_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), sh);
    return _mm_sign_epi16(_mm_packus_epi32(p0, p1), c);
}

} // namespace

__attribute__((target("sse4.1"))) uint32_t h264_quantize_sse(int16_t* coefs, int mask_bits,
                                                             const int16_t mf[16], int32_t rounding,
                                                             int shift, uint32_t mask, int compact)
{
    if (mask == 0) {
        return 0;
    }
    const __m128i mf0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf));
    const __m128i mf1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + 8));
    const __m128i round = _mm_set1_epi32(rounding);
    const __m128i sh = _mm_cvtsi32_si128(shift);
    int align = 32 - mask_bits;
    uint32_t bits = mask << align;
    uint32_t result = mask;
    const int16_t* in = coefs;
    int16_t* out = coefs;
    while (bits) {
        int top = 31 - __builtin_clz(bits);
        bits &= ~(1u << top);
        __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
        __m128i l0 = h264_quantize_half(c0, mf0, round, sh);
        __m128i l1 = h264_quantize_half(c1, mf1, round, sh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), l0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), l1);
        bool nonzero = !_mm_testz_si128(_mm_or_si128(l0, l1), _mm_or_si128(l0, l1));
        in += 16;
        if (nonzero || !compact) {
            out += 16;
        }
        if (!nonzero) {
            result &= ~(1u << (top - align));
        }
    }
    return result;
}
