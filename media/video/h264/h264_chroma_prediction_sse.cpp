// Chroma inter prediction for 4- and 8-wide blocks with byte multiply-adds (SSSE3, and AVX2 for
// eight-wide blocks with a fractional vector: a row of both planes at once), Cb and Cr
// together; the same samples as h264_chroma_prediction, which takes every other width.
#include "media/video/h264/h264_prediction.h"

#include "media/video/h264/h264_residual.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#include <xmmintrin.h>

namespace {

inline __m128i h264_load8(const uint8_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// ((A r0[i] + B r0[i+1]) + (C r1[i] + D r1[i+1]) + 32) >> 6 of rows whose samples are paired
// with their right neighbours (top: r0, bottom: r1); A B and C D as byte pairs of w_ab, w_cd.
__attribute__((target("ssse3"))) inline __m128i h264_chroma_filter(__m128i top, __m128i bottom,
                                                                   __m128i w_ab, __m128i w_cd)
{
    __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(top, w_ab), _mm_maddubs_epi16(bottom, w_cd));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(32)), 6);
}

// Four samples of a Cb row and of a Cr row, each beside its right neighbour (Cb low).
__attribute__((target("ssse3"))) inline __m128i h264_chroma_pairs4(const uint8_t* u,
                                                                   const uint8_t* v)
{
    const __m128i pairs = _mm_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 8, 9, 9, 10, 10, 11, 11, 12);
    return _mm_shuffle_epi8(_mm_unpacklo_epi64(h264_load8(u), h264_load8(v)), pairs);
}

// Eight samples of a row, each beside its right neighbour.
inline __m128i h264_chroma_pairs8(const uint8_t* p)
{
    return _mm_unpacklo_epi8(h264_load8(p), h264_load8(p + 1));
}

// Both planes of a block of width w (4 or 8) in one pass over the rows: four-wide rows of Cb
// and Cr share one register, eight-wide rows take one each.
__attribute__((target("ssse3"))) void
h264_chroma_pair_ssse3(const uint8_t* src_u, const uint8_t* src_v, int stride, uint8_t* dst_u,
                       uint8_t* dst_v, int dst_stride, int w, int h, int xf, int yf)
{
    if (xf == 0 && yf == 0) {
        // Fixed-size copies become single moves; a copy of variable length is a library call.
        if (w == 8) {
            for (int j = 0; j < h; ++j) {
                std::memcpy(dst_u + j * dst_stride, src_u + j * stride, 8);
                std::memcpy(dst_v + j * dst_stride, src_v + j * stride, 8);
            }
        } else {
            for (int j = 0; j < h; ++j) {
                std::memcpy(dst_u + j * dst_stride, src_u + j * stride, 4);
                std::memcpy(dst_v + j * dst_stride, src_v + j * stride, 4);
            }
        }
        return;
    }
    const __m128i w_ab =
        _mm_set1_epi16(static_cast<int16_t>(((xf * (8 - yf)) << 8) | ((8 - xf) * (8 - yf))));
    const __m128i w_cd = _mm_set1_epi16(static_cast<int16_t>(((xf * yf) << 8) | ((8 - xf) * yf)));
    if (w == 4) {
        __m128i top = h264_chroma_pairs4(src_u, src_v);
        for (int j = 0; j < h; ++j) {
            __m128i bottom = h264_chroma_pairs4(src_u + (j + 1) * stride, src_v + (j + 1) * stride);
            __m128i sum = h264_chroma_filter(top, bottom, w_ab, w_cd);
            __m128i out = _mm_packus_epi16(sum, sum);
            int u = _mm_cvtsi128_si32(out);
            int v = _mm_cvtsi128_si32(_mm_srli_si128(out, 4));
            std::memcpy(dst_u + j * dst_stride, &u, 4);
            std::memcpy(dst_v + j * dst_stride, &v, 4);
            top = bottom;
        }
        return;
    }
    __m128i top_u = h264_chroma_pairs8(src_u);
    __m128i top_v = h264_chroma_pairs8(src_v);
    for (int j = 0; j < h; ++j) {
        __m128i bottom_u = h264_chroma_pairs8(src_u + (j + 1) * stride);
        __m128i bottom_v = h264_chroma_pairs8(src_v + (j + 1) * stride);
        __m128i out = _mm_packus_epi16(h264_chroma_filter(top_u, bottom_u, w_ab, w_cd),
                                       h264_chroma_filter(top_v, bottom_v, w_ab, w_cd));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst_u + j * dst_stride), out);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst_v + j * dst_stride),
                         _mm_unpackhi_epi64(out, out));
        top_u = bottom_u;
        top_v = bottom_v;
    }
}

// The reference picture of a block the vector forms take (4 or 8 wide), with the offset of the
// block's first chroma sample in it; null for blocks left to the plain form.
videosurface* h264_chroma_vector_source(videosurface* const refs[16], int x, int y, uint32_t mv,
                                        int width, int* offset)
{
    videosurface* ref = refs[h264_mv_ref(mv)];
    if ((width != 4 && width != 8) || !ref)
        return nullptr;
    *offset = ((y >> 1) + (h264_mv_y(mv) >> 3)) * ref->stride_uv + (x >> 1) + (h264_mv_x(mv) >> 3);
    return ref;
}

} // namespace

int h264_chroma_prediction_sse(videosurface* const refs[16], int ignored, int x, int y, uint32_t mv,
                               uint8_t* dst_u, uint8_t* dst_v, int dst_stride, int width,
                               int height)
{
    int offset = 0;
    videosurface* ref = h264_chroma_vector_source(refs, x, y, mv, width, &offset);
    if (!ref) {
        return h264_chroma_prediction(refs, ignored, x, y, mv, dst_u, dst_v, dst_stride, width,
                                      height);
    }
    int mvx = h264_mv_x(mv);
    int mvy = h264_mv_y(mv);
    h264_chroma_pair_ssse3(ref->u + offset, ref->v + offset, ref->stride_uv, dst_u, dst_v,
                           dst_stride, width, height, mvx & 7, mvy & 7);
    return 1;
}

namespace {

// Eight samples of a Cb row and of a Cr row, each beside its right neighbour: Cb in the low
// lane, Cr in the high one.
__attribute__((target("avx2"))) inline __m256i h264_chroma_pairs8x2(const uint8_t* u,
                                                                    const uint8_t* v)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(h264_chroma_pairs8(u)),
                                   h264_chroma_pairs8(v), 1);
}

// Eight-wide blocks of both planes with a fractional vector, one row of Cb and Cr together.
__attribute__((target("avx2"))) void h264_chroma_pair8_avx2(const uint8_t* src_u,
                                                            const uint8_t* src_v, int stride,
                                                            uint8_t* dst_u, uint8_t* dst_v,
                                                            int dst_stride, int h, int xf, int yf)
{
    const __m256i w_ab =
        _mm256_set1_epi16(static_cast<int16_t>(((xf * (8 - yf)) << 8) | ((8 - xf) * (8 - yf))));
    const __m256i w_cd =
        _mm256_set1_epi16(static_cast<int16_t>(((xf * yf) << 8) | ((8 - xf) * yf)));
    const __m256i round = _mm256_set1_epi16(32);
    __m256i top = h264_chroma_pairs8x2(src_u, src_v);
    for (int j = 0; j < h; ++j) {
        __m256i bottom = h264_chroma_pairs8x2(src_u + (j + 1) * stride, src_v + (j + 1) * stride);
        __m256i sum =
            _mm256_add_epi16(_mm256_maddubs_epi16(top, w_ab), _mm256_maddubs_epi16(bottom, w_cd));
        sum = _mm256_srli_epi16(_mm256_add_epi16(sum, round), 6);
        __m256i out = _mm256_packus_epi16(sum, sum);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst_u + j * dst_stride),
                         _mm256_castsi256_si128(out));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst_v + j * dst_stride),
                         _mm256_extracti128_si256(out, 1));
        top = bottom;
    }
}

} // namespace

int h264_chroma_prediction_avx2(videosurface* const refs[16], int ignored, int x, int y,
                                uint32_t mv, uint8_t* dst_u, uint8_t* dst_v, int dst_stride,
                                int width, int height)
{
    int offset = 0;
    videosurface* ref = h264_chroma_vector_source(refs, x, y, mv, width, &offset);
    if (!ref) {
        return h264_chroma_prediction(refs, ignored, x, y, mv, dst_u, dst_v, dst_stride, width,
                                      height);
    }
    int mvx = h264_mv_x(mv);
    int mvy = h264_mv_y(mv);
    if (width == 8 && ((mvx | mvy) & 7) != 0) {
        h264_chroma_pair8_avx2(ref->u + offset, ref->v + offset, ref->stride_uv, dst_u, dst_v,
                               dst_stride, height, mvx & 7, mvy & 7);
    } else {
        h264_chroma_pair_ssse3(ref->u + offset, ref->v + offset, ref->stride_uv, dst_u, dst_v,
                               dst_stride, width, height, mvx & 7, mvy & 7);
    }
    return 1;
}
