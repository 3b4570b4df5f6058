// The fixed-point conversion kernels, plain and with byte multiply-adds. The vector forms run
// whole steps of 16 (or 8) pixels and hand the rest of the row to the plain form, so both write
// the same bytes and nothing past the width. The file builds with fused multiply-adds only where
// a kernel asks for one (-ffp-contract=off, media/video/CMakeLists.txt): each other product keeps
// its own rounding, as in the plain form.
#include "media/video/colourspace/colourspace_kernels.h"

#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "platform/image_library/image_library.h"

#include <atomic>
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>

namespace {

inline uint8_t csClamp(int x)
{
    return static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x));
}

inline uint8_t csLuma(const uint8_t* p)
{
    return csClamp((23 * p[2] + 78 * p[1] + 8 * p[0] + 2112) >> 7);
}

// The chroma of two averaged pixels a and b (bytes B, G, R each).
inline void csChroma(const uint8_t* a, const uint8_t* b, uint8_t* u, uint8_t* v)
{
    int su = (112 * a[0] - 83 * a[1] - 25 * a[2]) + (112 * b[0] - 83 * b[1] - 25 * b[2]);
    int sv = (112 * a[2] - 101 * a[1] - 9 * a[0]) + (112 * b[2] - 101 * b[1] - 9 * b[0]);
    *u = csClamp((su + 65792) >> 9);
    *v = csClamp((sv + 65792) >> 9);
}

inline void csAverage(const uint8_t* r0, const uint8_t* r1, uint8_t* out)
{
    for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<uint8_t>((r0[c] + r1[c] + 1) >> 1);
    }
}

void csRgb32PairsScalar(const uint8_t* row0, const uint8_t* row1, int from, int w, uint8_t* y0,
                        uint8_t* y1, uint8_t* u, uint8_t* v, int chroma_step)
{
    for (int x = from; x < w; x += 2) {
        const uint8_t* a0 = row0 + 4 * x;
        const uint8_t* a1 = row1 + 4 * x;
        y0[x] = csLuma(a0);
        y0[x + 1] = csLuma(a0 + 4);
        y1[x] = csLuma(a1);
        y1[x + 1] = csLuma(a1 + 4);
        uint8_t m0[3];
        uint8_t m1[3];
        csAverage(a0, a1, m0);
        csAverage(a0 + 4, a1 + 4, m1);
        csChroma(m0, m1, u + (x / 2) * chroma_step, v + (x / 2) * chroma_step);
    }
}

void csRgb32ToYuv420Scalar(const uint8_t* row0, const uint8_t* row1, int w, uint8_t* y0,
                           uint8_t* y1, uint8_t* u, uint8_t* v)
{
    csRgb32PairsScalar(row0, row1, 0, w, y0, y1, u, v, 1);
}

void csRgb32ToNvScalar(const uint8_t* row0, const uint8_t* row1, int w, uint8_t* y0, uint8_t* y1,
                       uint8_t* uv, bool v_first)
{
    uint8_t* u = v_first ? uv + 1 : uv;
    uint8_t* v = v_first ? uv : uv + 1;
    csRgb32PairsScalar(row0, row1, 0, w, y0, y1, u, v, 2);
}

void csRgb565ExpandScalar(const uint16_t* src, int w, uint8_t* out)
{
    for (int x = 0; x < w; ++x) {
        unsigned p = src[x];
        unsigned r = p >> 11;
        unsigned g = (p >> 5) & 0x3f;
        unsigned b = p & 0x1f;
        out[4 * x] = static_cast<uint8_t>(b << 3 | b >> 2);
        out[4 * x + 1] = static_cast<uint8_t>(g << 2 | g >> 4);
        out[4 * x + 2] = static_cast<uint8_t>(r << 3 | r >> 2);
        out[4 * x + 3] = 0;
    }
}

inline uint16_t csPixel565(int y, int u, int v)
{
    int r = csClamp((74 * y + 115 * v - 15654) >> 6);
    int g = csClamp((74 * y - 13 * u - 33 * v + 4980) >> 6);
    int b = csClamp((37 * y + 68 * u - 9121) >> 5);
    return static_cast<uint16_t>(((r << 8) & 0xf800) | ((g << 3) & 0x07e0) | (b >> 3));
}

void csYuv420ToRgb565From(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                          int from, int w, uint16_t* d0, uint16_t* d1)
{
    for (int x = from; x < w; ++x) {
        int cu = u[x / 2];
        int cv = v[x / 2];
        d0[x] = csPixel565(y0[x], cu, cv);
        d1[x] = csPixel565(y1[x], cu, cv);
    }
}

void csYuv420ToRgb565Scalar(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                            const uint8_t* v, int w, uint16_t* d0, uint16_t* d1)
{
    csYuv420ToRgb565From(y0, y1, u, v, 0, w, d0, d1);
}

void csYuvToRgb32From(const uint8_t* y, const uint8_t* u, const uint8_t* v, int from, int w,
                      uint32_t* out)
{
    for (int x = from; x < w; ++x) {
        out[x] = colourspace_display_word(y[x], u[x / 2], v[x / 2]);
    }
}

void csYuvToRgb32Scalar(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                        int w, uint32_t* out0, uint32_t* out1)
{
    csYuvToRgb32From(y0, u, v, 0, w, out0);
    csYuvToRgb32From(y1, u, v, 0, w, out1);
}

void csSplitPairsFrom(const uint8_t* pairs, int from, int n, uint8_t* first, uint8_t* second)
{
    for (int i = from; i < n; ++i) {
        first[i] = pairs[2 * i];
        second[i] = pairs[2 * i + 1];
    }
}

void csSplitPairsScalar(const uint8_t* pairs, int n, uint8_t* first, uint8_t* second)
{
    csSplitPairsFrom(pairs, 0, n, first, second);
}

// ---------------------------------------------------------------------------------------------
// Byte multiply-adds

// Y of 16 pixels from four loads of 4 pixels.
__attribute__((target("ssse3"))) inline __m128i csLuma16(__m128i p0, __m128i p1, __m128i p2,
                                                         __m128i p3)
{
    const __m128i cy = _mm_setr_epi8(8, 78, 23, 0, 8, 78, 23, 0, 8, 78, 23, 0, 8, 78, 23, 0);
    const __m128i bias = _mm_set1_epi16(2112);
    // Per pixel (8 B + 78 G, 23 R); the pairwise sums stay below 2^15.
    __m128i lo = _mm_hadd_epi16(_mm_maddubs_epi16(p0, cy), _mm_maddubs_epi16(p1, cy));
    __m128i hi = _mm_hadd_epi16(_mm_maddubs_epi16(p2, cy), _mm_maddubs_epi16(p3, cy));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, bias), 7);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, bias), 7);
    return _mm_packus_epi16(lo, hi);
}

// One chroma component of 8 blocks from the four averaged loads: per pixel the weighted sum
// (16 bits), per block the sum of two pixels (32 bits), then rounding and clamping.
__attribute__((target("ssse3"))) inline __m128i csChroma8(__m128i a0, __m128i a1, __m128i a2,
                                                          __m128i a3, __m128i coef)
{
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i bias = _mm_set1_epi32(65792);
    __m128i s0 = _mm_madd_epi16(_mm_maddubs_epi16(a0, coef), ones);
    __m128i s1 = _mm_madd_epi16(_mm_maddubs_epi16(a1, coef), ones);
    __m128i s2 = _mm_madd_epi16(_mm_maddubs_epi16(a2, coef), ones);
    __m128i s3 = _mm_madd_epi16(_mm_maddubs_epi16(a3, coef), ones);
    __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_hadd_epi32(s0, s1), bias), 9);
    __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_hadd_epi32(s2, s3), bias), 9);
    __m128i words = _mm_packs_epi32(lo, hi);
    return _mm_packus_epi16(words, words);
}

// Runs 16-pixel steps; returns where the plain form takes over.
template <bool Interleaved>
__attribute__((target("ssse3"))) int csRgb32Steps(const uint8_t* row0, const uint8_t* row1, int w,
                                                  uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                                                  bool v_first)
{
    const __m128i cu =
        _mm_setr_epi8(112, -83, -25, 0, 112, -83, -25, 0, 112, -83, -25, 0, 112, -83, -25, 0);
    const __m128i cv =
        _mm_setr_epi8(-9, -101, 112, 0, -9, -101, 112, 0, -9, -101, 112, 0, -9, -101, 112, 0);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i* s0 = reinterpret_cast<const __m128i*>(row0 + 4 * x);
        const __m128i* s1 = reinterpret_cast<const __m128i*>(row1 + 4 * x);
        __m128i a[4];
        __m128i b[4];
        __m128i m[4];
        for (int k = 0; k < 4; ++k) {
            a[k] = _mm_loadu_si128(s0 + k);
            b[k] = _mm_loadu_si128(s1 + k);
            m[k] = _mm_avg_epu8(a[k], b[k]);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), csLuma16(a[0], a[1], a[2], a[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), csLuma16(b[0], b[1], b[2], b[3]));
        __m128i cu8 = csChroma8(m[0], m[1], m[2], m[3], cu);
        __m128i cv8 = csChroma8(m[0], m[1], m[2], m[3], cv);
        if (Interleaved) {
            __m128i pairs = v_first ? _mm_unpacklo_epi8(cv8, cu8) : _mm_unpacklo_epi8(cu8, cv8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x), pairs);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), cu8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), cv8);
        }
    }
    return x;
}

__attribute__((target("ssse3"))) void csRgb32ToYuv420Ssse3(const uint8_t* row0, const uint8_t* row1,
                                                           int w, uint8_t* y0, uint8_t* y1,
                                                           uint8_t* u, uint8_t* v)
{
    int x = csRgb32Steps<false>(row0, row1, w, y0, y1, u, v, false);
    csRgb32PairsScalar(row0, row1, x, w, y0, y1, u, v, 1);
}

__attribute__((target("ssse3"))) void csRgb32ToNvSsse3(const uint8_t* row0, const uint8_t* row1,
                                                       int w, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                                                       bool v_first)
{
    int x = csRgb32Steps<true>(row0, row1, w, y0, y1, uv, nullptr, v_first);
    uint8_t* u = v_first ? uv + 1 : uv;
    uint8_t* v = v_first ? uv : uv + 1;
    csRgb32PairsScalar(row0, row1, x, w, y0, y1, u, v, 2);
}

__attribute__((target("ssse3"))) void csRgb565ExpandSsse3(const uint16_t* src, int w, uint8_t* out)
{
    const __m128i mask5 = _mm_set1_epi16(0x1f);
    const __m128i mask6 = _mm_set1_epi16(0x3f);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        __m128i r = _mm_srli_epi16(p, 11);
        __m128i g = _mm_and_si128(_mm_srli_epi16(p, 5), mask6);
        __m128i b = _mm_and_si128(p, mask5);
        r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
        g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
        b = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
        // Words (B | G << 8) and (R | 0 << 8) interleave into B, G, R, 0 pixels.
        __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_unpacklo_epi16(bg, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x + 16), _mm_unpackhi_epi16(bg, r));
    }
    csRgb565ExpandScalar(src + x, w - x, out + 4 * x);
}

// One 16-bit component of 8 pixels: ((a * ka + b * kb + c) >> shift) over (a, b) pairs.
__attribute__((target("ssse3"))) inline __m128i
csMix8(__m128i a, __m128i b, __m128i k, __m128i extra_lo, __m128i extra_hi, __m128i bias, int shift)
{
    __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), extra_lo);
    __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), k), extra_hi);
    lo = _mm_sra_epi32(_mm_add_epi32(lo, bias), _mm_cvtsi32_si128(shift));
    hi = _mm_sra_epi32(_mm_add_epi32(hi, bias), _mm_cvtsi32_si128(shift));
    __m128i words = _mm_packs_epi32(lo, hi);
    return _mm_min_epi16(_mm_max_epi16(words, _mm_setzero_si128()), _mm_set1_epi16(255));
}

__attribute__((target("ssse3"))) inline __m128i csRgb565Row8(__m128i y, __m128i u, __m128i v)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i kr = _mm_setr_epi16(74, 115, 74, 115, 74, 115, 74, 115);
    const __m128i kg = _mm_setr_epi16(74, -13, 74, -13, 74, -13, 74, -13);
    const __m128i kgv = _mm_setr_epi16(-33, 0, -33, 0, -33, 0, -33, 0);
    const __m128i kb = _mm_setr_epi16(37, 68, 37, 68, 37, 68, 37, 68);
    __m128i gv_lo = _mm_madd_epi16(_mm_unpacklo_epi16(v, zero), kgv);
    __m128i gv_hi = _mm_madd_epi16(_mm_unpackhi_epi16(v, zero), kgv);
    __m128i r = csMix8(y, v, kr, zero, zero, _mm_set1_epi32(-15654), 6);
    __m128i g = csMix8(y, u, kg, gv_lo, gv_hi, _mm_set1_epi32(4980), 6);
    __m128i b = csMix8(y, u, kb, zero, zero, _mm_set1_epi32(-9121), 5);
    __m128i out = _mm_and_si128(_mm_slli_epi16(r, 8), _mm_set1_epi16(static_cast<short>(0xf800)));
    out = _mm_or_si128(out, _mm_and_si128(_mm_slli_epi16(g, 3), _mm_set1_epi16(0x07e0)));
    return _mm_or_si128(out, _mm_srli_epi16(b, 3));
}

__attribute__((target("ssse3"))) void csYuv420ToRgb565Ssse3(const uint8_t* y0, const uint8_t* y1,
                                                            const uint8_t* u, const uint8_t* v,
                                                            int w, uint16_t* d0, uint16_t* d1)
{
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        int u4;
        int v4;
        __builtin_memcpy(&u4, u + x / 2, 4);
        __builtin_memcpy(&v4, v + x / 2, 4);
        __m128i cu = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), zero);
        __m128i cv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v4), zero);
        cu = _mm_unpacklo_epi16(cu, cu);
        cv = _mm_unpacklo_epi16(cv, cv);
        __m128i l0 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y0 + x)), zero);
        __m128i l1 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y1 + x)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + x), csRgb565Row8(l0, cu, cv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + x), csRgb565Row8(l1, cu, cv));
    }
    csYuv420ToRgb565From(y0, y1, u, v, x, w, d0, d1);
}

// Eight bytes (luma, or four chroma samples each twice) as the floats of 2^23 + b less an offset,
// exact, for pixels 0-3 and 4-7: the bytes of 2^23 fill the register's upper half, from which
// the shuffles make the bits of 2^23 + b in each word, and the difference is exact.
__attribute__((target("ssse3"))) inline void
csBytesLess4(__m128i bytes, __m128i pick_lo, __m128i pick_hi, float offset, __m128* lo, __m128* hi)
{
    __m128i src = _mm_or_si128(bytes, _mm_set_epi32(0x4b4b4b4b, 0x4b4b4b4b, 0, 0));
    const __m128 magic_offset = _mm_set1_ps(8388608.0f + offset);
    *lo = _mm_sub_ps(_mm_castsi128_ps(_mm_shuffle_epi8(src, pick_lo)), magic_offset);
    *hi = _mm_sub_ps(_mm_castsi128_ps(_mm_shuffle_epi8(src, pick_hi)), magic_offset);
}

// The luma terms 1.164 (y - 15) of 8 pixels, 0-3 and 4-7.
__attribute__((target("ssse3"))) inline void csLumaTerms4(const uint8_t* y, __m128* lo, __m128* hi)
{
    const __m128i pick_lo =
        _mm_setr_epi8(0, -128, -128, 8, 1, -128, -128, 8, 2, -128, -128, 8, 3, -128, -128, 8);
    const __m128i pick_hi =
        _mm_setr_epi8(4, -128, -128, 8, 5, -128, -128, 8, 6, -128, -128, 8, 7, -128, -128, 8);
    csBytesLess4(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), pick_lo, pick_hi, 15.0f, lo,
                 hi);
    const __m128 k_y = _mm_set1_ps(1.164f);
    *lo = _mm_mul_ps(k_y, *lo);
    *hi = _mm_mul_ps(k_y, *hi);
}

// The 4 chroma samples of 8 pixels less 127, doubled: pixels 0-3 (samples 0 0 1 1) and 4-7.
__attribute__((target("ssse3"))) inline void csChromaLess127x4(const uint8_t* c, __m128* lo,
                                                               __m128* hi)
{
    int four;
    __builtin_memcpy(&four, c, 4);
    const __m128i pick_lo =
        _mm_setr_epi8(0, -128, -128, 8, 0, -128, -128, 8, 1, -128, -128, 8, 1, -128, -128, 8);
    const __m128i pick_hi =
        _mm_setr_epi8(2, -128, -128, 8, 2, -128, -128, 8, 3, -128, -128, 8, 3, -128, -128, 8);
    csBytesLess4(_mm_cvtsi32_si128(four), pick_lo, pick_hi, 127.0f, lo, hi);
}

// The chroma terms of 4 pixels, green's negated so that both of its steps are sums (a negated
// product is the negated rounding, and x + (-y) is x - y).
struct csChroma4
{
    __m128 rv, ngu, ngv, bu;
};

__attribute__((target("ssse3"))) inline csChroma4 csChromaTerms4(__m128 up, __m128 vp)
{
    return {_mm_mul_ps(_mm_set1_ps(1.793f), vp), _mm_mul_ps(_mm_set1_ps(-0.213f), up),
            _mm_mul_ps(_mm_set1_ps(-0.533f), vp), _mm_mul_ps(_mm_set1_ps(2.112f), up)};
}

// Four pixels of one row: the channels of the display formulas before truncation, by the same
// single-precision operations in the same order as the plain form, so the bytes agree.
struct csChannels4
{
    __m128i r, g, b;
};

__attribute__((target("ssse3"))) inline csChannels4 csChannelsOf4(__m128 yy, const csChroma4& c)
{
    csChannels4 out;
    out.r = _mm_cvttps_epi32(_mm_add_ps(yy, c.rv));
    out.g = _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(yy, c.ngu), c.ngv));
    out.b = _mm_cvttps_epi32(_mm_add_ps(yy, c.bu));
    return out;
}

// Four pixels of each of two rows from their channels. The saturating packs are the clamp to
// 0..255; both rows' red share one pack, so that the bytes are b0-3 g0-3 r0-3 (this row) r0-3 (the
// other row), which the shuffle interleaves into four b g r 0 words.
__attribute__((target("ssse3"))) inline void
csStorePair4(const csChannels4& a, const csChannels4& b, uint32_t* out_a, uint32_t* out_b)
{
    const __m128i order_a =
        _mm_setr_epi8(0, 4, 8, -128, 1, 5, 9, -128, 2, 6, 10, -128, 3, 7, 11, -128);
    const __m128i order_b =
        _mm_setr_epi8(0, 4, 12, -128, 1, 5, 13, -128, 2, 6, 14, -128, 3, 7, 15, -128);
    __m128i reds = _mm_packs_epi32(a.r, b.r);
    __m128i pa = _mm_shuffle_epi8(_mm_packus_epi16(_mm_packs_epi32(a.b, a.g), reds), order_a);
    __m128i pb = _mm_shuffle_epi8(_mm_packus_epi16(_mm_packs_epi32(b.b, b.g), reds), order_b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_a), pa);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_b), pb);
}

// The chroma samples are doubled before they become floats, by the shuffles that spread them,
// rather than after: the unpacks that doubled the terms cost more than the products they save.
__attribute__((target("ssse3"))) void csYuvToRgb32Ssse3(const uint8_t* y0, const uint8_t* y1,
                                                        const uint8_t* u, const uint8_t* v, int w,
                                                        uint32_t* out0, uint32_t* out1)
{
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m128 up_lo;
        __m128 up_hi;
        __m128 vp_lo;
        __m128 vp_hi;
        __m128 yy0_lo;
        __m128 yy0_hi;
        __m128 yy1_lo;
        __m128 yy1_hi;
        csChromaLess127x4(u + x / 2, &up_lo, &up_hi);
        csChromaLess127x4(v + x / 2, &vp_lo, &vp_hi);
        csLumaTerms4(y0 + x, &yy0_lo, &yy0_hi);
        csLumaTerms4(y1 + x, &yy1_lo, &yy1_hi);
        const csChroma4 lo = csChromaTerms4(up_lo, vp_lo);
        csStorePair4(csChannelsOf4(yy0_lo, lo), csChannelsOf4(yy1_lo, lo), out0 + x, out1 + x);
        const csChroma4 hi = csChromaTerms4(up_hi, vp_hi);
        csStorePair4(csChannelsOf4(yy0_hi, hi), csChannelsOf4(yy1_hi, hi), out0 + x + 4,
                     out1 + x + 4);
    }
    csYuvToRgb32From(y0, u, v, x, w, out0);
    csYuvToRgb32From(y1, u, v, x, w, out1);
}

__attribute__((target("ssse3"))) void csSplitPairsSsse3(const uint8_t* pairs, int n, uint8_t* first,
                                                        uint8_t* second)
{
    const __m128i low = _mm_set1_epi16(0x00ff);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 2 * i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 2 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + i),
                         _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(second + i),
                         _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    }
    csSplitPairsFrom(pairs, i, n, first, second);
}

// The luma term 1.164 (y - 15) of 8 pixels, rounded once as in the plain form, without a
// conversion instruction: each byte, spread into a word and added to the bits of 1.5 * 2^23 - 15,
// is the float 1.5 * 2^23 + (y - 15), and 1.164 times it less 1.164 * 1.5 * 2^23 (a single's
// integer) is the exact product, which the fused multiply-add rounds once.
__attribute__((target("avx2,fma"))) inline __m256 csLumaTerms8(const uint8_t* y)
{
    long long bytes;
    __builtin_memcpy(&bytes, y, 8);
    const __m256i spread = _mm256_setr_epi8(0, -128, -128, -128, 1, -128, -128, -128, 2, -128, -128,
                                            -128, 3, -128, -128, -128, 4, -128, -128, -128, 5, -128,
                                            -128, -128, 6, -128, -128, -128, 7, -128, -128, -128);
    __m256i words = _mm256_shuffle_epi8(_mm256_set1_epi64x(bytes), spread);
    __m256 biased =
        _mm256_castsi256_ps(_mm256_add_epi32(words, _mm256_set1_epi32(0x4b400000 - 15)));
    return _mm256_fmadd_ps(_mm256_set1_ps(1.164f), biased, _mm256_set1_ps(-14646510.0f));
}

// The 8 chroma samples of 16 pixels, less 127, as the floats of pixels 0-7 (samples 0 0 1 1 2 2
// 3 3) and 8-15: the blend puts the bytes of 2^23 in the upper half of each lane, from which the
// shuffles make the bits of 2^23 + c for each pixel, and the difference with 2^23 + 127 is exact.
__attribute__((target("avx2"))) inline void csChromaLess127(const uint8_t* c, __m256* lo,
                                                            __m256* hi)
{
    long long bytes;
    __builtin_memcpy(&bytes, c, 8);
    const __m256i pick_lo =
        _mm256_setr_epi8(0, -128, -128, 8, 0, -128, -128, 8, 1, -128, -128, 8, 1, -128, -128, 8, 2,
                         -128, -128, 8, 2, -128, -128, 8, 3, -128, -128, 8, 3, -128, -128, 8);
    const __m256i pick_hi =
        _mm256_setr_epi8(4, -128, -128, 8, 4, -128, -128, 8, 5, -128, -128, 8, 5, -128, -128, 8, 6,
                         -128, -128, 8, 6, -128, -128, 8, 7, -128, -128, 8, 7, -128, -128, 8);
    __m256i src =
        _mm256_blend_epi32(_mm256_set1_epi64x(bytes), _mm256_set1_epi32(0x4b4b4b4b), 0xcc);
    const __m256 offset = _mm256_set1_ps(8388608.0f + 127.0f);
    *lo = _mm256_sub_ps(_mm256_castsi256_ps(_mm256_shuffle_epi8(src, pick_lo)), offset);
    *hi = _mm256_sub_ps(_mm256_castsi256_ps(_mm256_shuffle_epi8(src, pick_hi)), offset);
}

// The chroma terms of 8 pixels, green's negated so that both of its steps are sums (a negated
// product is the negated rounding, and x + (-y) is x - y).
struct csChroma8x
{
    __m256 rv, ngu, ngv, bu;
};

__attribute__((target("avx2"))) inline csChroma8x csChromaTerms8(__m256 up, __m256 vp)
{
    return {_mm256_mul_ps(_mm256_set1_ps(1.793f), vp), _mm256_mul_ps(_mm256_set1_ps(-0.213f), up),
            _mm256_mul_ps(_mm256_set1_ps(-0.533f), vp), _mm256_mul_ps(_mm256_set1_ps(2.112f), up)};
}

// Eight pixels of one row: the channels before truncation, by the same single-precision
// operations in the same order as the plain form.
struct csChannels8
{
    __m256i r, g, b;
};

// The red sum is a fused multiply-add by one, exact before its one rounding and so the same
// bytes, on the multipliers' ports, which the formulas leave idle beside the adders' and the
// conversions'.
__attribute__((target("avx2,fma"))) inline csChannels8 csChannelsOf8(__m256 yy, const csChroma8x& c)
{
    csChannels8 out;
    out.r = _mm256_cvttps_epi32(_mm256_fmadd_ps(yy, _mm256_set1_ps(1.0f), c.rv));
    out.g = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_add_ps(yy, c.ngu), c.ngv));
    out.b = _mm256_cvttps_epi32(_mm256_add_ps(yy, c.bu));
    return out;
}

// Eight pixels of each of two rows from their channels. The saturating packs are the clamp to
// 0..255 (to 16 bits signed, then to 8 bits unsigned), per 128-bit half; both rows' red share one
// pack, so that each half holds b0-3 g0-3 r0-3 (this row) r0-3 (the other row), and the shuffle
// interleaves it into four b g r 0 words (index -128 gives the zero).
__attribute__((target("avx2"))) inline void csStorePair8(const csChannels8& a, const csChannels8& b,
                                                         uint32_t* out_a, uint32_t* out_b)
{
    const __m256i order_a =
        _mm256_setr_epi8(0, 4, 8, -128, 1, 5, 9, -128, 2, 6, 10, -128, 3, 7, 11, -128, 0, 4, 8,
                         -128, 1, 5, 9, -128, 2, 6, 10, -128, 3, 7, 11, -128);
    const __m256i order_b =
        _mm256_setr_epi8(0, 4, 12, -128, 1, 5, 13, -128, 2, 6, 14, -128, 3, 7, 15, -128, 0, 4, 12,
                         -128, 1, 5, 13, -128, 2, 6, 14, -128, 3, 7, 15, -128);
    __m256i reds = _mm256_packs_epi32(a.r, b.r);
    __m256i pa =
        _mm256_shuffle_epi8(_mm256_packus_epi16(_mm256_packs_epi32(a.b, a.g), reds), order_a);
    __m256i pb =
        _mm256_shuffle_epi8(_mm256_packus_epi16(_mm256_packs_epi32(b.b, b.g), reds), order_b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_a), pa);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out_b), pb);
}

// Eight pixels of each of two rows with the chroma samples less 127 of their pixels.
__attribute__((target("avx2,fma"))) inline void csDisplayPair8(const uint8_t* y0, const uint8_t* y1,
                                                               __m256 up, __m256 vp, uint32_t* out0,
                                                               uint32_t* out1)
{
    const csChroma8x c = csChromaTerms8(up, vp);
    csStorePair8(csChannelsOf8(csLumaTerms8(y0), c), csChannelsOf8(csLumaTerms8(y1), c), out0,
                 out1);
}

// Runs 16-pixel steps over both rows; returns where the narrower forms take over. The chroma
// samples are doubled before they become floats, by the shuffles that spread them, rather than
// after: the unpacks that doubled the terms cost more than the products they save.
__attribute__((target("avx2,fma"))) int csYuvToRgb32Avx2Steps(const uint8_t* y0, const uint8_t* y1,
                                                              const uint8_t* u, const uint8_t* v,
                                                              int w, uint32_t* out0, uint32_t* out1)
{
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        __m256 up_lo;
        __m256 up_hi;
        __m256 vp_lo;
        __m256 vp_hi;
        csChromaLess127(u + x / 2, &up_lo, &up_hi);
        csChromaLess127(v + x / 2, &vp_lo, &vp_hi);
        csDisplayPair8(y0 + x, y1 + x, up_lo, vp_lo, out0 + x, out1 + x);
        csDisplayPair8(y0 + x + 8, y1 + x + 8, up_hi, vp_hi, out0 + x + 8, out1 + x + 8);
    }
    return x;
}

// Whether a row pair of the 16-lane display conversion is streamed past the caches: rows of
// 1024 pixels and more belong to pictures of megabytes, and a streamed store needs no read of
// the line it fills. Both rows must start on the vector size (align_mask + 1). The caller fences
// after streaming, so the bytes are in memory before the picture is handed on to another thread.
inline bool csStreamRows(const uint32_t* out0, const uint32_t* out1, int w, uintptr_t align_mask)
{
    return w >= 1024 && ((reinterpret_cast<uintptr_t>(out0) | reinterpret_cast<uintptr_t>(out1)) &
                         align_mask) == 0;
}

// Stored through the caches: the streamed form was a sixth slower on 720p pictures and no faster
// on 1080p ones, whose rows a current processor's last-level cache holds.
__attribute__((target("avx2,fma"))) void csYuvToRgb32Avx2(const uint8_t* y0, const uint8_t* y1,
                                                          const uint8_t* u, const uint8_t* v, int w,
                                                          uint32_t* out0, uint32_t* out1)
{
    int x = csYuvToRgb32Avx2Steps(y0, y1, u, v, w, out0, out1);
    csYuvToRgb32Ssse3(y0 + x, y1 + x, u + x / 2, v + x / 2, w - x, out0 + x, out1 + x);
}

// GCC 12's AVX-512 intrinsics start their results from an undefined register, which its
// uninitialised-value warning reports for every use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// A product rounded on its own: with AVX-512 the compiler may fuse a plain product into the
// following sum, whose single rounding gives other bytes than the formulas.
__attribute__((target("avx512f"))) inline __m512 csMul16(__m512 a, __m512 b)
{
    return _mm512_mul_round_ps(a, b, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// Sixteen pixels of the display formulas in 16 float lanes; the packs clamp per 128-bit
// quarter, which the shuffle then interleaves into b g r 0 words, as in the 8-lane form.
__attribute__((target("avx512f,avx512bw"))) inline __m512i
csDisplay16(__m512 yy, __m512 rv, __m512 gu, __m512 gv, __m512 bu)
{
    __m512i r = _mm512_cvttps_epi32(_mm512_add_ps(yy, rv));
    __m512i g = _mm512_cvttps_epi32(_mm512_sub_ps(_mm512_sub_ps(yy, gu), gv));
    __m512i b = _mm512_cvttps_epi32(_mm512_add_ps(yy, bu));
    __m512i bg = _mm512_packs_epi32(b, g);
    __m512i r0 = _mm512_packs_epi32(r, _mm512_setzero_si512());
    __m512i planes = _mm512_packus_epi16(bg, r0);
    const __m512i words =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    return _mm512_shuffle_epi8(planes, words);
}

// The chroma terms of 16 pixels, and 16 pixels of one row with them.
struct csChroma16
{
    __m512 rv, gu, gv, bu;
};

template <bool Stream>
__attribute__((target("avx512f,avx512bw"))) inline void
csDisplayRow16(const uint8_t* y, const csChroma16& c, uint32_t* out)
{
    const __m512 k_y = _mm512_set1_ps(1.164f);
    const __m512i off_y = _mm512_set1_epi32(15);
    __m512 yy = csMul16(
        k_y,
        _mm512_cvtepi32_ps(_mm512_sub_epi32(
            _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y))), off_y)));
    __m512i px = csDisplay16(yy, c.rv, c.gu, c.gv, c.bu);
    if (Stream) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(out), px);
    } else {
        _mm512_storeu_si512(out, px);
    }
}

// Runs 32-pixel steps over both rows; returns where the narrower forms take over.
template <bool Stream>
__attribute__((target("avx2,avx512f,avx512bw"))) int
csYuvToRgb32Avx512Steps(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                        int w, uint32_t* out0, uint32_t* out1)
{
    const __m512 k_rv = _mm512_set1_ps(1.793f);
    const __m512 k_gu = _mm512_set1_ps(0.213f);
    const __m512 k_gv = _mm512_set1_ps(0.533f);
    const __m512 k_bu = _mm512_set1_ps(2.112f);
    const __m512i off_c = _mm512_set1_epi32(127);
    const __m512i pick_lo = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    const __m512i pick_hi =
        _mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        __m512 up = _mm512_cvtepi32_ps(_mm512_sub_epi32(
            _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2))),
            off_c));
        __m512 vp = _mm512_cvtepi32_ps(_mm512_sub_epi32(
            _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2))),
            off_c));
        __m512 rv = csMul16(k_rv, vp);
        __m512 gu = csMul16(k_gu, up);
        __m512 gv = csMul16(k_gv, vp);
        __m512 bu = csMul16(k_bu, up);
        const csChroma16 lo = {
            _mm512_permutexvar_ps(pick_lo, rv), _mm512_permutexvar_ps(pick_lo, gu),
            _mm512_permutexvar_ps(pick_lo, gv), _mm512_permutexvar_ps(pick_lo, bu)};
        const csChroma16 hi = {
            _mm512_permutexvar_ps(pick_hi, rv), _mm512_permutexvar_ps(pick_hi, gu),
            _mm512_permutexvar_ps(pick_hi, gv), _mm512_permutexvar_ps(pick_hi, bu)};
        csDisplayRow16<Stream>(y0 + x, lo, out0 + x);
        csDisplayRow16<Stream>(y0 + x + 16, hi, out0 + x + 16);
        csDisplayRow16<Stream>(y1 + x, lo, out1 + x);
        csDisplayRow16<Stream>(y1 + x + 16, hi, out1 + x + 16);
    }
    return x;
}

__attribute__((target("avx2,avx512f,avx512bw"))) void
csYuvToRgb32Avx512(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, int w,
                   uint32_t* out0, uint32_t* out1)
{
    int x;
    if (csStreamRows(out0, out1, w, 63)) {
        x = csYuvToRgb32Avx512Steps<true>(y0, y1, u, v, w, out0, out1);
        _mm_sfence();
    } else {
        x = csYuvToRgb32Avx512Steps<false>(y0, y1, u, v, w, out0, out1);
    }
    csYuvToRgb32Avx2(y0 + x, y1 + x, u + x / 2, v + x / 2, w - x, out0 + x, out1 + x);
}

#pragma GCC diagnostic pop

std::atomic<const colourspace_kernels*> s_colourspace_kernels{nullptr};

} // namespace

uint32_t colourspace_display_word(int y, int u, int v)
{
    // The image library's conversion uses the same formulas: one definition for both paths.
    return image_display_word(y, u, v);
}

const colourspace_kernels colourspace_kernels_scalar = {"scalar",
                                                        csRgb32ToYuv420Scalar,
                                                        csRgb32ToNvScalar,
                                                        csRgb565ExpandScalar,
                                                        csYuv420ToRgb565Scalar,
                                                        csYuvToRgb32Scalar,
                                                        csSplitPairsScalar};
const colourspace_kernels colourspace_kernels_ssse3 = {"ssse3",
                                                       csRgb32ToYuv420Ssse3,
                                                       csRgb32ToNvSsse3,
                                                       csRgb565ExpandSsse3,
                                                       csYuv420ToRgb565Ssse3,
                                                       csYuvToRgb32Ssse3,
                                                       csSplitPairsSsse3};

// The SSSE3 set with the display conversion in 8 float lanes.
const colourspace_kernels colourspace_kernels_avx2 = {"avx2",
                                                      csRgb32ToYuv420Ssse3,
                                                      csRgb32ToNvSsse3,
                                                      csRgb565ExpandSsse3,
                                                      csYuv420ToRgb565Ssse3,
                                                      csYuvToRgb32Avx2,
                                                      csSplitPairsSsse3};

const colourspace_kernels colourspace_kernels_avx512 = {"avx512",
                                                        csRgb32ToYuv420Ssse3,
                                                        csRgb32ToNvSsse3,
                                                        csRgb565ExpandSsse3,
                                                        csYuv420ToRgb565Ssse3,
                                                        csYuvToRgb32Avx512,
                                                        csSplitPairsSsse3};

const colourspace_kernels* colourspace_kernels_for_caps(uint32_t caps)
{
    // The AVX2 and AVX-512 sets' display conversion also takes fused multiply-adds.
    const uint32_t avx2 = ZV_CPU_CAP_SSSE3 | ZV_CPU_CAP_AVX2 | ZV_CPU_CAP_FMA;
    if ((caps & (avx2 | ZV_CPU_CAP_AVX512)) == (avx2 | ZV_CPU_CAP_AVX512)) {
        return &colourspace_kernels_avx512;
    }
    if ((caps & avx2) == avx2) {
        return &colourspace_kernels_avx2;
    }
    return (caps & ZV_CPU_CAP_SSSE3) ? &colourspace_kernels_ssse3 : &colourspace_kernels_scalar;
}

const colourspace_kernels* colourspace_get_kernels()
{
    const colourspace_kernels* k = s_colourspace_kernels.load(std::memory_order_acquire);
    if (k == nullptr) {
        zv_cpu_info(nullptr);
        k = colourspace_kernels_for_caps(zv_cpu_get_caps());
        s_colourspace_kernels.store(k, std::memory_order_release);
    }
    return k;
}

void colourspace_set_kernels(const colourspace_kernels* kernels)
{
    s_colourspace_kernels.store(kernels, std::memory_order_release);
}
