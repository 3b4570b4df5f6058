// Chroma inter prediction for 4- and 8-wide blocks with byte multiply-adds (SSSE3); the same
// samples as h264_chroma_prediction, which takes every other width.
#include "media/video/h264/h264_prediction.h"

#include "media/video/h264/h264_residual.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>
#include <emmintrin.h>
#include <tmmintrin.h>
#include <xmmintrin.h>

namespace {

inline __m128i h264_load8(const uint8_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Rows of width w (4 or 8): ((A r0[i] + B r0[i+1]) + (C r1[i] + D r1[i+1]) + 32) >> 6.
__attribute__((target("ssse3"))) void h264_chroma_block_ssse3(const uint8_t* src, int stride,
                                                              uint8_t* dst, int dst_stride, int w,
                                                              int h, int xf, int yf)
{
    if (xf == 0 && yf == 0) {
        for (int j = 0; j < h; ++j) {
            if (w == 8) {
                std::memcpy(dst + j * dst_stride, src + j * stride, 8);
            } else {
                std::memcpy(dst + j * dst_stride, src + j * stride, w);
            }
        }
        return;
    }
    const __m128i w_ab =
        _mm_set1_epi16(static_cast<int16_t>(((xf * (8 - yf)) << 8) | ((8 - xf) * (8 - yf))));
    const __m128i w_cd = _mm_set1_epi16(static_cast<int16_t>(((xf * yf) << 8) | ((8 - xf) * yf)));
    const __m128i round = _mm_set1_epi16(32);
    // Each source row pairs its samples with their right neighbours once.
    auto pairs = [&](const uint8_t* row) {
        __m128i a = h264_load8(row);
        __m128i b = h264_load8(row + 1);
        return _mm_unpacklo_epi8(a, b);
    };
    __m128i top = pairs(src);
    for (int j = 0; j < h; ++j) {
        __m128i bottom = pairs(src + (j + 1) * stride);
        __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(top, w_ab), _mm_maddubs_epi16(bottom, w_cd));
        sum = _mm_srli_epi16(_mm_add_epi16(sum, round), 6);
        __m128i out = _mm_packus_epi16(sum, sum);
        if (w == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j * dst_stride), out);
        } else {
            int v = _mm_cvtsi128_si32(out);
            std::memcpy(dst + j * dst_stride, &v, 4);
        }
        top = bottom;
    }
}

} // namespace

int h264_chroma_prediction_sse(videosurface* const refs[16], int ignored, int x, int y, uint32_t mv,
                               uint8_t* dst_u, uint8_t* dst_v, int dst_stride, int width,
                               int height)
{
    videosurface* ref = refs[h264_mv_ref(mv)];
    if ((width != 4 && width != 8) || !ref) {
        return h264_chroma_prediction(refs, ignored, x, y, mv, dst_u, dst_v, dst_stride, width,
                                      height);
    }
    int mvx = h264_mv_x(mv);
    int mvy = h264_mv_y(mv);
    int offset = ((y >> 1) + (mvy >> 3)) * ref->stride_uv + (x >> 1) + (mvx >> 3);
    if (width == 8 && (x & 63) == 0) {
        for (int j = 0; j < height + 2; ++j) {
            _mm_prefetch(reinterpret_cast<const char*>(ref->u + offset + j * ref->stride_uv),
                         _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(ref->v + offset + j * ref->stride_uv),
                         _MM_HINT_T0);
        }
    }
    h264_chroma_block_ssse3(ref->u + offset, ref->stride_uv, dst_u, dst_stride, width, height,
                            mvx & 7, mvy & 7);
    h264_chroma_block_ssse3(ref->v + offset, ref->stride_uv, dst_v, dst_stride, width, height,
                            mvx & 7, mvy & 7);
    return 1;
}
