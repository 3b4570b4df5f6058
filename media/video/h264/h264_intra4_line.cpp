// Intra 4x4 prediction for trying every mode on one block: the edge samples of the block and
// their two- and three-tap filtered forms are built once, and each mode is then a gather of 16
// samples from them by a table of positions (only DC is computed per mode).
#include "media/video/h264/h264_prediction.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstring>

namespace {

// Positions in h264_i4_line::samples of edge sample e[i], of the three-tap filter centred on
// e[i] (the end samples repeated past both ends) and of the two-tap mean of e[i] and e[i + 1].
constexpr int kLineE = 0;
constexpr int kLineF = 16;
constexpr int kLineA = 32;

struct i4LinePositions
{
    uint8_t at[9][16];
};

// The standard's sample rules for each mode, with p[x, -1] = e[5 + x] and p[-1, y] = e[3 - y].
constexpr int i4Position(int mode, int x, int y)
{
    switch (mode) {
    case 0:
        return kLineE + 5 + x;
    case 1:
        return kLineE + 3 - y;
    case 3:
        return kLineF + 6 + x + y; // x = y = 3 takes the repeated last sample
    case 4:
        return kLineF + 4 + x - y;
    case 5: {
        int z = 2 * x - y;
        int k = x - (y >> 1);
        if (z >= 0 && (z & 1) == 0) {
            return kLineA + 4 + k;
        }
        if (z > 0) {
            return kLineF + 4 + k;
        }
        return z == -1 ? kLineF + 4 : kLineF + 5 - y;
    }
    case 6: {
        int z = 2 * y - x;
        int k = y - (x >> 1);
        if (z >= 0 && (z & 1) == 0) {
            return kLineA + 3 - k;
        }
        if (z > 0) {
            return kLineF + 4 - k;
        }
        return z == -1 ? kLineF + 4 : kLineF + 3 + x;
    }
    case 7: {
        int k = x + (y >> 1);
        return (y & 1) == 0 ? kLineA + 5 + k : kLineF + 6 + k;
    }
    case 8: {
        int z = x + 2 * y;
        int k = y + (x >> 1);
        if (z < 5) {
            return (z & 1) == 0 ? kLineA + 2 - k : kLineF + 2 - k;
        }
        return z == 5 ? kLineF + 0 : kLineE + 0; // (L2 + 3 L3 + 2) >> 2 is F at e[0]
    }
    default:
        return 0; // DC is not a gather
    }
}

constexpr i4LinePositions i4MakePositions()
{
    i4LinePositions t{};
    for (int mode = 0; mode < 9; ++mode) {
        for (int i = 0; i < 16; ++i) {
            t.at[mode][i] = static_cast<uint8_t>(i4Position(mode, i & 3, i >> 2));
        }
    }
    return t;
}

constexpr i4LinePositions kI4Positions = i4MakePositions();

// The same positions as byte shuffles of the line's three 16-sample forms: for each mode one
// control per form, with 0x80 (a zero) where the sample comes from another form.
struct i4LineShuffles
{
    uint8_t control[9][3][16];
};

constexpr i4LineShuffles i4MakeShuffles()
{
    i4LineShuffles t{};
    for (int mode = 0; mode < 9; ++mode) {
        for (int i = 0; i < 16; ++i) {
            int at = kI4Positions.at[mode][i];
            for (int form = 0; form < 3; ++form) {
                t.control[mode][form][i] = static_cast<uint8_t>(at / 16 == form ? at % 16 : 0x80);
            }
        }
    }
    return t;
}

constexpr i4LineShuffles kI4Shuffles = i4MakeShuffles();

__attribute__((target("ssse3"))) void i4GatherSsse3(const h264_i4_line* line, int mode,
                                                    uint8_t out[16])
{
    const auto* forms = reinterpret_cast<const __m128i*>(line->samples);
    const auto* control = reinterpret_cast<const __m128i*>(kI4Shuffles.control[mode]);
    __m128i gathered = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(forms), _mm_loadu_si128(control)),
                     _mm_shuffle_epi8(_mm_loadu_si128(forms + 1), _mm_loadu_si128(control + 1))),
        _mm_shuffle_epi8(_mm_loadu_si128(forms + 2), _mm_loadu_si128(control + 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), gathered);
}

} // namespace

bool h264_i4_gather_ssse3 = false;

void h264_i4_line_from_edges(const int e[H264_I4_EDGES], h264_i4_line* line)
{
    uint8_t* s = line->samples;
    const int last = H264_I4_EDGES - 1;
    for (int i = 0; i <= last; ++i) {
        s[kLineE + i] = static_cast<uint8_t>(e[i]);
    }
    // The end samples stand in for their missing outer neighbours.
    s[kLineF] = static_cast<uint8_t>((3 * e[0] + e[1] + 2) >> 2);
    for (int i = 1; i < last; ++i) {
        s[kLineF + i] = static_cast<uint8_t>((e[i - 1] + 2 * e[i] + e[i + 1] + 2) >> 2);
    }
    s[kLineF + last] = static_cast<uint8_t>((e[last - 1] + 3 * e[last] + 2) >> 2);
    for (int i = 0; i < last; ++i) {
        s[kLineA + i] = static_cast<uint8_t>((e[i] + e[i + 1] + 1) >> 1);
    }
    s[kLineA + last] = static_cast<uint8_t>(e[last]);
}

void h264_i4_line_build(const uint8_t* blk, int stride, int left, int top, int top_left,
                        int top_right, h264_i4_line* line)
{
    // The edge samples with the substitutions of h264_predict_i4_edges, the last one repeated to
    // the end of the register.
    alignas(16) uint8_t e[16];
    for (int j = 0; j < 4; ++j) {
        e[3 - j] = left ? blk[j * stride - 1] : 128;
    }
    e[4] = top_left ? blk[-stride - 1] : 128;
    if (top) {
        std::memcpy(e + 5, blk - stride, 4);
    } else {
        std::memset(e + 5, 128, 4);
    }
    if (top && top_right) {
        std::memcpy(e + 9, blk - stride + 4, 4);
    } else {
        std::memset(e + 9, e[8], 4);
    }
    std::memset(e + 13, e[12], 3);
    const __m128i samples = _mm_load_si128(reinterpret_cast<const __m128i*>(e));
    // Each sample's neighbours: the next one (the last repeats itself) and the one before (the
    // first stands in for its own).
    const __m128i next = _mm_srli_si128(samples, 1);
    const __m128i first = _mm_and_si128(samples, _mm_cvtsi32_si128(0xFF));
    const __m128i before = _mm_or_si128(_mm_slli_si128(samples, 1), first);
    // (before + 2 sample + next + 2) >> 2 in 16 bits.
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    auto filter = [&](__m128i b, __m128i c, __m128i n) {
        __m128i sum = _mm_add_epi16(_mm_add_epi16(b, n), _mm_add_epi16(c, c));
        return _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
    };
    const __m128i low = filter(_mm_unpacklo_epi8(before, zero), _mm_unpacklo_epi8(samples, zero),
                               _mm_unpacklo_epi8(next, zero));
    const __m128i high = filter(_mm_unpackhi_epi8(before, zero), _mm_unpackhi_epi8(samples, zero),
                                _mm_unpackhi_epi8(next, zero));
    __m128i* out = reinterpret_cast<__m128i*>(line->samples);
    _mm_storeu_si128(out, samples);
    _mm_storeu_si128(out + 1, _mm_packus_epi16(low, high));
    _mm_storeu_si128(out + 2, _mm_avg_epu8(samples, next)); // (sample + next + 1) >> 1
}

void h264_predict_i4_from_line(const h264_i4_line* line, int mode, int left, int top,
                               uint8_t out[16])
{
    const uint8_t* s = line->samples;
    if (mode == 2) {
        int st = s[5] + s[6] + s[7] + s[8];
        int sl = s[0] + s[1] + s[2] + s[3];
        int v =
            top && left ? (st + sl + 4) >> 3 : (top ? (st + 2) >> 2 : (left ? (sl + 2) >> 2 : 128));
        std::memset(out, v, 16);
        return;
    }
    if (h264_i4_gather_ssse3) {
        i4GatherSsse3(line, mode, out);
        return;
    }
    const uint8_t* at = kI4Positions.at[mode];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        out[i] = s[at[i]];
    }
}

namespace {

// The decoder's shuffles: those of the gathers above, with DC (mode 2) taking nothing from the
// line, so that it can be merged in by a mask.
constexpr i4LineShuffles i4MakeDecodeShuffles()
{
    i4LineShuffles t = kI4Shuffles;
    for (int form = 0; form < 3; ++form) {
        for (int i = 0; i < 16; ++i) {
            t.control[2][form][i] = 0x80;
        }
    }
    return t;
}

constexpr i4LineShuffles kI4DecodeShuffles = i4MakeDecodeShuffles();

uint32_t i4Load4(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

__attribute__((target("ssse3"))) void h264_predict_i4_add_ssse3(uint8_t* blk, int stride, int mode,
                                                                int left, int top, int top_left,
                                                                int top_right,
                                                                const int16_t res[16])
{
    if (static_cast<unsigned>(mode) > 8) {
        return;
    }
    // The edge samples as in h264_predict_i4_edges, packed: e[0..3] the left column bottom up,
    // e[4] the above-left sample, e[5..12] the row above and above-right, e[12] repeated to the
    // end of the register. The availability follows the block's place in the macroblock, so
    // these branches predict well; the mode, which does not, only chooses table rows.
    uint32_t l = 0x80808080u;
    if (left) {
        l = blk[3 * stride - 1] | blk[2 * stride - 1] << 8 | blk[stride - 1] << 16 |
            static_cast<uint32_t>(blk[-1]) << 24;
    }
    uint64_t corner = top_left ? blk[-stride - 1] : 128;
    uint32_t above = 0x80808080u;
    uint32_t above_right = 0x80808080u;
    if (top) {
        above = i4Load4(blk - stride);
        above_right = top_right ? i4Load4(blk - stride + 4) : (above >> 24) * 0x01010101u;
    }
    uint64_t low = l | corner << 32 | static_cast<uint64_t>(above) << 40;
    uint64_t high = above >> 24 | static_cast<uint64_t>(above_right) << 8 |
                    static_cast<uint64_t>(above_right >> 24) * 0x010101u << 40;
    const __m128i e = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));

    // The two-tap means and the three-tap filter, (b + 2 e + n + 2) >> 2 taken exactly as the
    // rounded mean of e and the truncated mean of b and n.
    const __m128i next = _mm_srli_si128(e, 1);
    const __m128i before =
        _mm_or_si128(_mm_slli_si128(e, 1), _mm_and_si128(e, _mm_cvtsi32_si128(0xFF)));
    const __m128i outer = _mm_sub_epi8(
        _mm_avg_epu8(before, next), _mm_and_si128(_mm_xor_si128(before, next), _mm_set1_epi8(1)));
    const __m128i filtered = _mm_avg_epu8(e, outer);
    const __m128i means = _mm_avg_epu8(e, next);

    const auto* control = reinterpret_cast<const __m128i*>(kI4DecodeShuffles.control[mode]);
    __m128i pred =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(e, _mm_loadu_si128(control)),
                                  _mm_shuffle_epi8(filtered, _mm_loadu_si128(control + 1))),
                     _mm_shuffle_epi8(means, _mm_loadu_si128(control + 2)));

    // DC over the available sides; a missing side counts as the other one, which gives the
    // one-sided mean, and with both missing both are 128.
    uint32_t dc_left = left ? l : above;
    uint32_t dc_top = top ? above : l;
    const __m128i zero = _mm_setzero_si128();
    const __m128i sum = _mm_sad_epu8(
        _mm_cvtsi64_si128(static_cast<long long>(dc_left | static_cast<uint64_t>(dc_top) << 32)),
        zero);
    const __m128i dc =
        _mm_shuffle_epi8(_mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(4)), 3), zero);
    const __m128i is_dc = _mm_cmpeq_epi8(_mm_set1_epi8(static_cast<char>(mode)), _mm_set1_epi8(2));
    pred = _mm_or_si128(pred, _mm_and_si128(dc, is_dc));

    // The residual added as h264_reconstruct_4x4 adds it, before the block is stored at all.
    const __m128i round = _mm_set1_epi16(32);
    const __m128i r01 = _mm_srai_epi16(
        _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(res)), round), 6);
    const __m128i r23 = _mm_srai_epi16(
        _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(res + 8)), round), 6);
    pred = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(pred, zero), r01),
                            _mm_add_epi16(_mm_unpackhi_epi8(pred, zero), r23));

    for (int y = 0; y < 4; ++y) {
        uint32_t row = static_cast<uint32_t>(_mm_cvtsi128_si32(pred));
        std::memcpy(blk + y * stride, &row, 4);
        pred = _mm_srli_si128(pred, 4);
    }
}
