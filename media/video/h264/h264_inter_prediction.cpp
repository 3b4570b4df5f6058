// Inter prediction: the six-tap luma interpolation of clause 8.4.2.2.1 split into sixteen
// interpolators, and the bilinear chroma interpolation of clause 8.4.2.2.2.
#include "media/video/h264/h264_prediction.h"

#include "media/video/h264/h264_luma_internal.h"
#include "media/video/h264/h264_residual.h"
#include "media/video/h264/h264_tables.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>

namespace {

const int H264_TILE = H264_LUMA_TILE;

inline int h264_tap6(const uint8_t* p, int step)
{
    return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
}

// b: the horizontal half sample right of each position.
void h264_luma_b(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            dst[y * dst_stride + x] =
                h264_clip_pixel((h264_tap6(src + y * stride + x, 1) + 16) >> 5);
        }
    }
}

// h: the vertical half sample below each position.
void h264_luma_h(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            dst[y * dst_stride + x] =
                h264_clip_pixel((h264_tap6(src + y * stride + x, stride) + 16) >> 5);
        }
    }
}

// j from the unrounded horizontal sums of rows -2 .. h + 2 (sums row r is picture row r - 2).
void h264_luma_j(const uint8_t* src, int stride, int16_t* sums, uint8_t* dst, int dst_stride, int w,
                 int h)
{
    for (int r = 0; r < h + 5; ++r) {
        for (int x = 0; x < w; ++x) {
            sums[r * H264_TILE + x] =
                static_cast<int16_t>(h264_tap6(src + (r - 2) * stride + x, 1));
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int16_t* s = sums + (y + 2) * H264_TILE + x;
            int v = s[-2 * H264_TILE] - 5 * s[-H264_TILE] + 20 * s[0] + 20 * s[H264_TILE] -
                    5 * s[2 * H264_TILE] + s[3 * H264_TILE];
            dst[y * dst_stride + x] = h264_clip_pixel((v + 512) >> 10);
        }
    }
}

// The vector steps where the width allows (V), else the plain ones.
template <bool V>
void h264_step_b(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h)
{
    if (V && w == 16 && h264_luma_avx2) {
        h264_luma_b16_avx2(src, stride, dst, dst_stride, h);
    } else if (V && w == 8 && h % 2 == 0 && h264_luma_avx2) {
        h264_luma_b8_avx2(src, stride, dst, dst_stride, h);
    } else if (V && w % 8 == 0) {
        h264_luma_b_sse2(src, stride, dst, dst_stride, w, h);
    } else {
        h264_luma_b(src, stride, dst, dst_stride, w, h);
    }
}

template <bool V>
void h264_step_h(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h)
{
    if (V && w == 16 && h264_luma_avx2) {
        h264_luma_h16_avx2(src, stride, dst, dst_stride, h);
    } else if (V && w == 8 && h % 2 == 0 && h264_luma_avx2) {
        h264_luma_h8_avx2(src, stride, dst, dst_stride, h);
    } else if (V && w % 8 == 0) {
        h264_luma_h_sse2(src, stride, dst, dst_stride, w, h);
    } else {
        h264_luma_h(src, stride, dst, dst_stride, w, h);
    }
}

template <bool V>
void h264_step_j(const uint8_t* src, int stride, int16_t* sums, uint8_t* dst, int dst_stride, int w,
                 int h)
{
    if (V && w == 16 && h264_luma_avx2) {
        h264_luma_j16_avx2(src, stride, sums, dst, dst_stride, h);
    } else if (V && w == 8 && h % 2 == 0 && h264_luma_avx2) {
        h264_luma_j8_avx2(src, stride, sums, dst, dst_stride, h);
    } else if (V && w % 8 == 0) {
        h264_luma_j_sse2(src, stride, sums, dst, dst_stride, w, h);
    } else {
        h264_luma_j(src, stride, sums, dst, dst_stride, w, h);
    }
}

template <bool V>
void h264_step_avg(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride, uint8_t* dst,
                   int dst_stride, int w, int h)
{
    if (V && w % 8 == 0) {
        h264_average_block_sse2(a, a_stride, b, b_stride, dst, dst_stride, w, h);
    } else {
        h264_average_block(a, a_stride, b, b_stride, dst, dst_stride, w, h);
    }
}

template <bool V>
void h264_step_avg_sums(const uint8_t* a, int a_stride, const int16_t* sums, int sums_stride,
                        uint8_t* dst, int dst_stride, int w, int h)
{
    if (V && w % 8 == 0) {
        h264_average_block_intermediate_sse2(a, a_stride, sums, sums_stride, dst, dst_stride, w, h);
    } else {
        h264_average_block_intermediate(a, a_stride, sums, sums_stride, dst, dst_stride, w, h);
    }
}

template <bool V>
void h264_luma_copy(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h, int,
                    int)
{
    // Fixed-size copies compile to single moves; whole-sample vectors are the commonest case.
    if (w == 16) {
        for (int y = 0; y < h; ++y) {
            std::memcpy(dst + y * dst_stride, src + y * stride, 16);
        }
    } else if (w == 8) {
        for (int y = 0; y < h; ++y) {
            std::memcpy(dst + y * dst_stride, src + y * stride, 8);
        }
    } else {
        for (int y = 0; y < h; ++y) {
            std::memcpy(dst + y * dst_stride, src + y * stride, w);
        }
    }
}

template <bool V>
void h264_luma_qpel_h(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h,
                      int xfrac, int)
{
    uint8_t b[H264_TILE * H264_TILE];
    h264_step_b<V>(src, stride, b, H264_TILE, w, h);
    h264_step_avg<V>(b, H264_TILE, src + (xfrac >> 1), stride, dst, dst_stride, w, h);
}

template <bool V>
void h264_luma_hpel_h(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h,
                      int, int)
{
    h264_step_b<V>(src, stride, dst, dst_stride, w, h);
}

template <bool V>
void h264_luma_qpel_v(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h,
                      int, int yfrac)
{
    uint8_t hv[H264_TILE * H264_TILE];
    h264_step_h<V>(src, stride, hv, H264_TILE, w, h);
    h264_step_avg<V>(hv, H264_TILE, src + (yfrac >> 1) * stride, stride, dst, dst_stride, w, h);
}

template <bool V>
void h264_luma_hpel_v(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h,
                      int, int)
{
    h264_step_h<V>(src, stride, dst, dst_stride, w, h);
}

template <bool V>
void h264_luma_qpel_diag(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h,
                         int xfrac, int yfrac)
{
    uint8_t b[H264_TILE * H264_TILE];
    uint8_t hv[H264_TILE * H264_TILE];
    h264_step_b<V>(src + (yfrac >> 1) * stride, stride, b, H264_TILE, w, h);
    h264_step_h<V>(src + (xfrac >> 1), stride, hv, H264_TILE, w, h);
    h264_step_avg<V>(b, H264_TILE, hv, H264_TILE, dst, dst_stride, w, h);
}

template <bool V>
void h264_luma_hpel_j(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h,
                      int, int yfrac)
{
    int16_t sums[(H264_TILE + 5) * H264_TILE];
    if ((yfrac & 1) == 0) {
        h264_step_j<V>(src, stride, sums, dst, dst_stride, w, h);
        return;
    }
    uint8_t j[H264_TILE * H264_TILE];
    h264_step_j<V>(src, stride, sums, j, H264_TILE, w, h);
    // b of row y + (yfrac >> 1) is sums row y + 2 + (yfrac >> 1), rounded.
    h264_step_avg_sums<V>(j, H264_TILE, sums + (2 + (yfrac >> 1)) * H264_TILE, H264_TILE, dst,
                          dst_stride, w, h);
}

template <bool V>
void h264_luma_hpel_j_v(const uint8_t* src, int stride, uint8_t* dst, int dst_stride, int w, int h,
                        int xfrac, int)
{
    int16_t sums[(H264_TILE + 5) * H264_TILE];
    uint8_t j[H264_TILE * H264_TILE];
    uint8_t hv[H264_TILE * H264_TILE];
    h264_step_j<V>(src, stride, sums, j, H264_TILE, w, h);
    h264_step_h<V>(src + (xfrac >> 1), stride, hv, H264_TILE, w, h);
    h264_step_avg<V>(j, H264_TILE, hv, H264_TILE, dst, dst_stride, w, h);
}

inline void h264_fill_grey(uint8_t* dst, int stride, int width, int height)
{
    h264_set_block_2d(dst, stride, width, height, 128);
}

} // namespace

bool h264_luma_avx2 = false;

#define H264_LUMA_TABLE(V)                                                                         \
    {                                                                                              \
        h264_luma_copy<V>, h264_luma_qpel_h<V>, h264_luma_hpel_h<V>, h264_luma_qpel_h<V>,          \
            h264_luma_qpel_v<V>, h264_luma_qpel_diag<V>, h264_luma_hpel_j<V>,                      \
            h264_luma_qpel_diag<V>, h264_luma_hpel_v<V>, h264_luma_hpel_j_v<V>,                    \
            h264_luma_hpel_j<V>, h264_luma_hpel_j_v<V>, h264_luma_qpel_v<V>,                       \
            h264_luma_qpel_diag<V>, h264_luma_hpel_j<V>, h264_luma_qpel_diag<V>                    \
    }

const h264_luma_interpolator_fn h264_luma_interpolators[16] = H264_LUMA_TABLE(true);
const h264_luma_interpolator_fn h264_luma_interpolators_scalar[16] = H264_LUMA_TABLE(false);

#undef H264_LUMA_TABLE

void h264_average_block(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride,
                        uint8_t* dst, int dst_stride, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            dst[y * dst_stride + x] =
                static_cast<uint8_t>((a[y * a_stride + x] + b[y * b_stride + x] + 1) >> 1);
        }
    }
}

void h264_average_block_intermediate(const uint8_t* a, int a_stride, const int16_t* sums,
                                     int sums_stride, uint8_t* dst, int dst_stride, int width,
                                     int height)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int b = h264_clip_pixel((sums[y * sums_stride + x] + 16) >> 5);
            dst[y * dst_stride + x] = static_cast<uint8_t>((a[y * a_stride + x] + b + 1) >> 1);
        }
    }
}

void h264_luma_interpolate(const h264_luma_interpolator_fn* table, const uint8_t* src,
                           int src_stride, uint8_t* dst, int dst_stride, int width, int height,
                           int xfrac, int yfrac)
{
    h264_luma_interpolator_fn fn = table[xfrac + 4 * yfrac];
    if (width <= H264_TILE && height <= H264_TILE) {
        // Every partition of a macroblock is one tile.
        fn(src, src_stride, dst, dst_stride, width, height, xfrac, yfrac);
        return;
    }
    for (int ty = 0; ty < height; ty += H264_TILE) {
        for (int tx = 0; tx < width; tx += H264_TILE) {
            int w = width - tx < H264_TILE ? width - tx : H264_TILE;
            int h = height - ty < H264_TILE ? height - ty : H264_TILE;
            fn(src + ty * src_stride + tx, src_stride, dst + ty * dst_stride + tx, dst_stride, w, h,
               xfrac, yfrac);
        }
    }
}

namespace {

int h264_luma_predict_with(const h264_luma_interpolator_fn* table, videosurface* const refs[16],
                           int x, int y, uint32_t mv, uint8_t* dst, int dst_stride, int width,
                           int height)
{
    videosurface* ref = refs[h264_mv_ref(mv)];
    if (!ref) {
        h264_fill_grey(dst, dst_stride, width, height);
        return 0;
    }
    int mvx = h264_mv_x(mv);
    int mvy = h264_mv_y(mv);
    const uint8_t* src = ref->y + (y + (mvy >> 2)) * ref->stride_y + x + (mvx >> 2);
    h264_luma_interpolate(table, src, ref->stride_y, dst, dst_stride, width, height, mvx & 3,
                          mvy & 3);
    return 1;
}

} // namespace

int h264_luma_prediction(videosurface* const refs[16], int, int x, int y, uint32_t mv, uint8_t* dst,
                         int dst_stride, int width, int height)
{
    return h264_luma_predict_with(h264_luma_interpolators, refs, x, y, mv, dst, dst_stride, width,
                                  height);
}

int h264_luma_prediction_scalar(videosurface* const refs[16], int, int x, int y, uint32_t mv,
                                uint8_t* dst, int dst_stride, int width, int height)
{
    return h264_luma_predict_with(h264_luma_interpolators_scalar, refs, x, y, mv, dst, dst_stride,
                                  width, height);
}

namespace {

// Every row loaded before the first store: a store cannot then delay the loads behind it.
template <int N, int ROWS>
inline void h264_copy_rows(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride)
{
    uint8_t rows[ROWS][N];
#pragma GCC unroll 16
    for (int r = 0; r < ROWS; ++r) {
        std::memcpy(rows[r], src + r * src_stride, N);
    }
#pragma GCC unroll 16
    for (int r = 0; r < ROWS; ++r) {
        std::memcpy(dst + r * dst_stride, rows[r], N);
    }
}

} // namespace

bool h264_predict_whole_macroblock(const videosurface* ref, int x, int y, uint32_t mv,
                                   uint8_t* dst_y, int stride_y, uint8_t* dst_u, uint8_t* dst_v,
                                   int stride_uv)
{
    int mvx = h264_mv_x(mv);
    int mvy = h264_mv_y(mv);
    h264_copy_rows<16, 16>(ref->y + (y + (mvy >> 2)) * ref->stride_y + x + (mvx >> 2),
                           ref->stride_y, dst_y, stride_y);
    if (((mvx | mvy) & 7) != 0) {
        return false;
    }
    int offset = ((y >> 1) + (mvy >> 3)) * ref->stride_uv + (x >> 1) + (mvx >> 3);
    h264_copy_rows<8, 8>(ref->u + offset, ref->stride_uv, dst_u, stride_uv);
    h264_copy_rows<8, 8>(ref->v + offset, ref->stride_uv, dst_v, stride_uv);
    return true;
}

int h264_chroma_prediction(videosurface* const refs[16], int, int x, int y, uint32_t mv,
                           uint8_t* dst_u, uint8_t* dst_v, int dst_stride, int width, int height)
{
    videosurface* ref = refs[h264_mv_ref(mv)];
    if (!ref) {
        h264_fill_grey(dst_u, dst_stride, width, height);
        h264_fill_grey(dst_v, dst_stride, width, height);
        return 0;
    }
    int mvx = h264_mv_x(mv);
    int mvy = h264_mv_y(mv);
    int xf = mvx & 7;
    int yf = mvy & 7;
    int wa = (8 - xf) * (8 - yf);
    int wb = xf * (8 - yf);
    int wc = (8 - xf) * yf;
    int wd = xf * yf;
    int offset = ((y >> 1) + (mvy >> 3)) * ref->stride_uv + (x >> 1) + (mvx >> 3);
    const uint8_t* planes[2] = {ref->u + offset, ref->v + offset};
    uint8_t* dsts[2] = {dst_u, dst_v};
    for (int p = 0; p < 2; ++p) {
        const uint8_t* s = planes[p];
        uint8_t* d = dsts[p];
        for (int j = 0; j < height; ++j) {
            const uint8_t* r0 = s + j * ref->stride_uv;
            const uint8_t* r1 = r0 + ref->stride_uv;
            for (int i = 0; i < width; ++i) {
                d[j * dst_stride + i] = static_cast<uint8_t>(
                    (wa * r0[i] + wb * r0[i + 1] + wc * r1[i] + wd * r1[i + 1] + 32) >> 6);
            }
        }
    }
    return 1;
}
