// Intra prediction of clause 8.3: Intra_16x16 (8.3.3), Intra_4x4 (8.3.1.2) and 4:2:0 chroma
// (8.3.4). Missing neighbours are substituted with 128 (or replicated above-right samples), so
// a caller may predict any mode; slot predict_i4 reports the substitution. The plane modes fill
// with SSE2; the _scalar forms are their plain twins.
#include "media/video/h264/h264_prediction.h"

#include "media/video/h264/h264_residual.h"
#include "media/video/h264/h264_tables.h"

#include <cstring>
#include <emmintrin.h>

namespace {

void h264_fill_rows(uint8_t* dst, int stride, int size, const uint8_t* row)
{
    for (int y = 0; y < size; ++y) {
        std::memcpy(dst + y * stride, row, size);
    }
}

void h264_fill_columns(uint8_t* dst, int stride, int size, const uint8_t* column)
{
    for (int y = 0; y < size; ++y) {
        std::memset(dst + y * stride, column[y], size);
    }
}

// The neighbours of an n-sample square, with 128 for the missing ones.
struct h264_intra_edges
{
    uint8_t top[16];
    uint8_t left[16];
    uint8_t top_left;
};

void h264_gather_edges(const uint8_t* blk, int stride, int n, int left, int top, int top_left,
                       h264_intra_edges* e)
{
    for (int i = 0; i < n; ++i) {
        e->top[i] = top ? blk[i - stride] : 128;
        e->left[i] = left ? blk[i * stride - 1] : 128;
    }
    e->top_left = top_left ? blk[-stride - 1] : 128;
}

// The plane prediction (a + b (x - xc) + c (y - yc) + 16) >> 5 of a size x size block, centre
// xc = yc = size / 2 - 1. Within 8-bit neighbours every term fits in 16 bits (|a| <= 8160,
// |b (x - xc)| and |c (y - yc)| <= 5736), so 16-bit lanes give the exact sums; the pack
// saturates as the clip does.
void h264_plane_fill_scalar(uint8_t* dst, int stride, int size, int a, int b, int c)
{
    int centre = size / 2 - 1;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            dst[y * stride + x] =
                h264_clip_pixel((a + b * (x - centre) + c * (y - centre) + 16) >> 5);
        }
    }
}

void h264_plane_fill_sse2(uint8_t* dst, int stride, int size, int a, int b, int c)
{
    int centre = size / 2 - 1;
    const __m128i steps = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(b));
    // Columns 0-7 and 8-15 of the first row.
    __m128i low =
        _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(a - b * centre - c * centre + 16)),
                      _mm_mullo_epi16(vb, steps));
    __m128i high = _mm_add_epi16(low, _mm_slli_epi16(vb, 3));
    const __m128i vc = _mm_set1_epi16(static_cast<int16_t>(c));
    for (int y = 0; y < size; ++y) {
        __m128i l = _mm_srai_epi16(low, 5);
        if (size == 16) {
            __m128i h = _mm_srai_epi16(high, 5);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * stride), _mm_packus_epi16(l, h));
            high = _mm_add_epi16(high, vc);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * stride), _mm_packus_epi16(l, l));
        }
        low = _mm_add_epi16(low, vc);
    }
}

typedef void (*h264_plane_fill_fn)(uint8_t* dst, int stride, int size, int a, int b, int c);

template <h264_plane_fill_fn PLANE>
void h264_predict_i16_with(uint8_t* mb, int stride, int mode, int left, int top, int top_left);
template <h264_plane_fill_fn PLANE>
void h264_predict_intra_chroma_with(uint8_t* dst, int stride, const uint8_t* top, int mode,
                                    int left, int top_avail);

} // namespace

void h264_predict_i16(uint8_t* mb, int stride, int mode, int left, int top, int top_left)
{
    h264_predict_i16_with<h264_plane_fill_sse2>(mb, stride, mode, left, top, top_left);
}

void h264_predict_i16_scalar(uint8_t* mb, int stride, int mode, int left, int top, int top_left)
{
    h264_predict_i16_with<h264_plane_fill_scalar>(mb, stride, mode, left, top, top_left);
}

void h264_predict_intra_chroma(uint8_t* dst, int stride, const uint8_t* top, int mode, int left,
                               int top_avail)
{
    h264_predict_intra_chroma_with<h264_plane_fill_sse2>(dst, stride, top, mode, left, top_avail);
}

void h264_predict_intra_chroma_scalar(uint8_t* dst, int stride, const uint8_t* top, int mode,
                                      int left, int top_avail)
{
    h264_predict_intra_chroma_with<h264_plane_fill_scalar>(dst, stride, top, mode, left, top_avail);
}

namespace {

template <h264_plane_fill_fn PLANE>
void h264_predict_i16_with(uint8_t* mb, int stride, int mode, int left, int top, int top_left)
{
    if (mode < 0 || mode > 3) {
        return;
    }
    h264_intra_edges e;
    h264_gather_edges(mb, stride, 16, left, top, top_left, &e);
    switch (mode) {
    case 0:
        h264_fill_rows(mb, stride, 16, e.top);
        break;
    case 1:
        h264_fill_columns(mb, stride, 16, e.left);
        break;
    case 2: {
        int sum_top = 0;
        int sum_left = 0;
        for (int i = 0; i < 16; ++i) {
            sum_top += e.top[i];
            sum_left += e.left[i];
        }
        const int dc = h264_i16_dc(sum_top, sum_left, top, left);
        h264_set_block_2d(mb, stride, 16, 16, static_cast<uint8_t>(dc));
        break;
    }
    default: {
        int hsum = 0;
        int vsum = 0;
        for (int i = 0; i < 8; ++i) {
            int above = 6 - i >= 0 ? e.top[6 - i] : e.top_left;
            int beside = 6 - i >= 0 ? e.left[6 - i] : e.top_left;
            hsum += (i + 1) * (e.top[8 + i] - above);
            vsum += (i + 1) * (e.left[8 + i] - beside);
        }
        int a = 16 * (e.left[15] + e.top[15]);
        int b = (5 * hsum + 32) >> 6;
        int c = (5 * vsum + 32) >> 6;
        PLANE(mb, stride, 16, a, b, c);
        break;
    }
    }
}

// Sample (x, y) of Intra 4x4 mode M from the edge samples e (see h264_predict_i4).
template <int M> inline int h264_i4_sample(const int* e, int x, int y, int top, int left)
{
    auto T = [&](int i) { return e[5 + i]; };
    auto L = [&](int j) { return e[3 - j]; };
    int v = 128;
    switch (M) {
    case 0:
        v = T(x);
        break;
    case 1:
        v = L(y);
        break;
    case 2: {
        int st = T(0) + T(1) + T(2) + T(3);
        int sl = L(0) + L(1) + L(2) + L(3);
        v = top && left ? (st + sl + 4) >> 3 : (top ? (st + 2) >> 2 : (left ? (sl + 2) >> 2 : 128));
        break;
    }
    case 3:
        v = (x == 3 && y == 3) ? (T(6) + 3 * T(7) + 2) >> 2
                               : (T(x + y) + 2 * T(x + y + 1) + T(x + y + 2) + 2) >> 2;
        break;
    case 4: {
        int z = x - y;
        v = (e[3 + z] + 2 * e[4 + z] + e[5 + z] + 2) >> 2;
        break;
    }
    case 5: {
        int z = 2 * x - y;
        int k = x - (y >> 1);
        if (z >= 0 && (z & 1) == 0) {
            v = (T(k - 1) + T(k) + 1) >> 1;
        } else if (z > 0) {
            v = (T(k - 2) + 2 * T(k - 1) + T(k) + 2) >> 2;
        } else if (z == -1) {
            v = (L(0) + 2 * e[4] + T(0) + 2) >> 2;
        } else {
            v = (L(y - 1) + 2 * L(y - 2) + L(y - 3) + 2) >> 2;
        }
        break;
    }
    case 6: {
        int z = 2 * y - x;
        int k = y - (x >> 1);
        if (z >= 0 && (z & 1) == 0) {
            v = (L(k - 1) + L(k) + 1) >> 1;
        } else if (z > 0) {
            v = (L(k - 2) + 2 * L(k - 1) + L(k) + 2) >> 2;
        } else if (z == -1) {
            v = (L(0) + 2 * e[4] + T(0) + 2) >> 2;
        } else {
            v = (T(x - 1) + 2 * T(x - 2) + T(x - 3) + 2) >> 2;
        }
        break;
    }
    case 7: {
        int k = x + (y >> 1);
        v = (y & 1) == 0 ? (T(k) + T(k + 1) + 1) >> 1 : (T(k) + 2 * T(k + 1) + T(k + 2) + 2) >> 2;
        break;
    }
    default: {
        int z = x + 2 * y;
        int k = y + (x >> 1);
        if (z < 5 && (z & 1) == 0) {
            v = (L(k) + L(k + 1) + 1) >> 1;
        } else if (z < 5) {
            v = (L(k) + 2 * L(k + 1) + L(k + 2) + 2) >> 2;
        } else if (z == 5) {
            v = (L(2) + 3 * L(3) + 2) >> 2;
        } else {
            v = L(3);
        }
        break;
    }
    }
    return v;
}

// The block of mode M, built whole and stored a row at a time: the encoder reads the rows back
// at once, which single-byte stores would stall.
template <int M> void h264_i4_fill(const int* e, int top, int left, uint8_t* blk, int stride)
{
    for (int y = 0; y < 4; ++y) {
        uint8_t row[4];
        for (int x = 0; x < 4; ++x) {
            row[x] = static_cast<uint8_t>(h264_i4_sample<M>(e, x, y, top, left));
        }
        std::memcpy(blk + y * stride, row, 4);
    }
}

typedef void (*h264_i4_fill_fn)(const int* e, int top, int left, uint8_t* blk, int stride);
const h264_i4_fill_fn h264_i4_fills[9] = {h264_i4_fill<0>, h264_i4_fill<1>, h264_i4_fill<2>,
                                          h264_i4_fill<3>, h264_i4_fill<4>, h264_i4_fill<5>,
                                          h264_i4_fill<6>, h264_i4_fill<7>, h264_i4_fill<8>};

} // namespace

void h264_predict_i4_edges(const uint8_t* blk, int stride, int left, int top, int top_left,
                           int top_right, int e[H264_I4_EDGES])
{
    // e[0..3]: left column bottom up, e[4]: above-left, e[5..12]: the row above and above-right,
    // so p[i, -1] = e[5 + i] and p[-1, j] = e[3 - j].
    for (int j = 0; j < 4; ++j) {
        e[3 - j] = left ? blk[j * stride - 1] : 128;
    }
    e[4] = top_left ? blk[-stride - 1] : 128;
    for (int i = 0; i < 4; ++i) {
        e[5 + i] = top ? blk[i - stride] : 128;
    }
    for (int i = 4; i < 8; ++i) {
        e[5 + i] = top && top_right ? blk[i - stride] : e[8];
    }
}

void h264_predict_i4_from_edges(const int e[H264_I4_EDGES], int mode, int left, int top,
                                uint8_t* dst, int dst_stride)
{
    h264_i4_fills[mode](e, top, left, dst, dst_stride);
}

int h264_predict_i4(uint8_t* blk, int stride, int mode, int left, int top, int top_left,
                    int top_right)
{
    if (mode < 0 || mode > 8) {
        return 1;
    }
    if (mode <= 2 && left && top) {
        // Both neighbours present: no substitution can be needed.
        if (mode == 0) {
            for (int y = 0; y < 4; ++y) {
                std::memcpy(blk + y * stride, blk - stride, 4);
            }
        } else if (mode == 1) {
            for (int y = 0; y < 4; ++y) {
                std::memset(blk + y * stride, blk[y * stride - 1], 4);
            }
        } else {
            int sum = 4;
            for (int i = 0; i < 4; ++i) {
                sum += blk[i - stride] + blk[i * stride - 1];
            }
            h264_set_block_2d(blk, stride, 4, 4, static_cast<uint8_t>(sum >> 3));
        }
        return 0;
    }
    int e[H264_I4_EDGES];
    h264_predict_i4_edges(blk, stride, left, top, top_left, top_right, e);
    int missing = 0;
    h264_i4_fills[mode](e, top, left, blk, stride);
    switch (mode) {
    case 0:
    case 3:
    case 7:
        missing = !top;
        break;
    case 1:
    case 8:
        missing = !left;
        break;
    case 4:
    case 5:
    case 6:
        missing = !(left && top && top_left);
        break;
    default:
        missing = 0;
        break;
    }
    return missing;
}

namespace {

template <h264_plane_fill_fn PLANE>
void h264_predict_intra_chroma_with(uint8_t* dst, int stride, const uint8_t* top, int mode,
                                    int left, int top_avail)
{
    uint8_t l[8];
    for (int y = 0; y < 8; ++y) {
        l[y] = dst[y * stride - 1];
    }
    switch (mode) {
    case 0: {
        // The sums of the two halves of the row above and of the left column.
        int sum_top[2] = {0, 0};
        int sum_left[2] = {0, 0};
        for (int i = 0; i < 4; ++i) {
            sum_top[0] += top_avail ? top[i] : 0;
            sum_top[1] += top_avail ? top[4 + i] : 0;
            sum_left[0] += left ? l[i] : 0;
            sum_left[1] += left ? l[4 + i] : 0;
        }
        for (int q = 0; q < 4; ++q) {
            int xo = 4 * (q & 1);
            int yo = 4 * (q >> 1);
            int st = sum_top[q & 1];
            int sl = sum_left[q >> 1];
            int v = 128;
            bool diagonal = xo == yo;
            if (diagonal && top_avail && left) {
                v = (st + sl + 4) >> 3;
            } else if (diagonal || xo == 4) {
                // Upper-right (and a diagonal quadrant with one neighbour) prefers the row above.
                v = top_avail ? (st + 2) >> 2 : (left ? (sl + 2) >> 2 : 128);
            } else {
                v = left ? (sl + 2) >> 2 : (top_avail ? (st + 2) >> 2 : 128);
            }
            h264_set_block_2d(dst + yo * stride + xo, stride, 4, 4, static_cast<uint8_t>(v));
        }
        break;
    }
    case 1:
        h264_fill_columns(dst, stride, 8, l);
        break;
    case 2:
        if (top_avail) {
            h264_fill_rows(dst, stride, 8, top);
        } else {
            h264_set_block_2d(dst, stride, 8, 8, 128);
        }
        break;
    case 3: {
        int hsum = 0;
        int vsum = 0;
        for (int i = 0; i < 4; ++i) {
            hsum += (i + 1) * (top[4 + i] - top[2 - i]);
            vsum += (i + 1) * (l[4 + i] - (2 - i >= 0 ? l[2 - i] : top[-1]));
        }
        int a = 16 * (l[7] + top[7]);
        int b = (34 * hsum + 32) >> 6;
        int c = (34 * vsum + 32) >> 6;
        PLANE(dst, stride, 8, a, b, c);
        break;
    }
    default:
        break;
    }
}

} // namespace

int h264_intra_chroma_sad(uint8_t* pred, int pred_stride, const uint8_t* top, int mode, int left,
                          int top_avail, int top_left, const uint8_t* src, int16_t src_stride)
{
    bool needs_left = mode == 1 || mode == 3;
    bool needs_top = mode == 2 || mode == 3;
    if ((needs_left && !left) || (needs_top && !top_avail) || (mode == 3 && !top_left)) {
        return 0xFFFFFF;
    }
    h264_predict_intra_chroma(pred, pred_stride, top, mode, left, top_avail);
    return h264_sad_8x8(pred, pred_stride, src, src_stride);
}
