// Clipped copies with conversion and alpha compositing, constant-alpha copies, colour through a
// mask, whole-surface copies, random test pictures and raw plane copies.
#include "common/zv_environment/zv_native_clock.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videoutils/videoutils.h"
#include "media/video/videoutils/videoutils_kernels.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

namespace {

const int VU_MAX_HALF_ROW = 4096 / 2 + 32;

// "Over" of one row: the source's value and alpha over the destination's (both straight).
void vuCompositeRowOver(uint8_t* d, uint8_t* da, const uint8_t* s, const uint8_t* sa, int n)
{
    for (int i = 0; i < n; ++i) {
        unsigned a = sa[i];
        if (a == 0) {
            continue;
        }
        if (a == 255) {
            d[i] = s[i];
            da[i] = 255;
            continue;
        }
        unsigned c = (255 - da[i]) * (255 - a);
        unsigned ao = (65153 - c) >> 8;
        if (ao == 0) {
            d[i] = 0;
        } else {
            unsigned v = (a * s[i] * 255 + da[i] * (255 - a) * d[i]) / (ao * 255);
            d[i] = static_cast<uint8_t>(std::min(v, 255u));
        }
        da[i] = static_cast<uint8_t>(ao);
    }
}

// out = (s * a + d * (255 - a) + 128) >> 8 with a per-sample weight.
void vuBlendRow8(uint8_t* d, const uint8_t* s, const uint8_t* a, int n)
{
    for (int i = 0; i < n; ++i) {
        d[i] = static_cast<uint8_t>((s[i] * a[i] + d[i] * (255 - a[i]) + 128) >> 8);
    }
}

// The same with a constant value painted through the weights.
void vuPaintRow8(uint8_t* d, int step, uint8_t value, const uint8_t* m, int mstep, int n)
{
    for (int i = 0; i < n; ++i) {
        uint8_t* p = d + i * step;
        unsigned w = m[i * mstep];
        *p = static_cast<uint8_t>((value * w + *p * (255 - w) + 128) >> 8);
    }
}

void vuCopyRows(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int bytes,
                int rows)
{
    for (int r = 0; r < rows; ++r) {
        std::memcpy(dst + r * dst_stride, src + r * src_stride, static_cast<size_t>(bytes));
    }
}

void vuFillRows(uint8_t* dst, int stride, int bytes, int rows, uint8_t value)
{
    for (int r = 0; r < rows; ++r) {
        std::memset(dst + r * stride, value, static_cast<size_t>(bytes));
    }
}

// YUV420 into YUV420, with whatever alpha the two carry.
void vuCopyYuv420(videosurface* dst, videosurface_coordinates at, videosurface* src,
                  videosurface_rectangle r)
{
    int cx = at.x / 2;
    int cy = at.y / 2;
    int sx = r.x / 2;
    int sy = r.y / 2;
    int cw = r.w / 2;
    int ch = r.h / 2;
    bool srcAlpha = videosurface_has_alpha(src);
    bool dstAlpha = videosurface_has_alpha(dst);
    if (srcAlpha) {
        videosurface_sync(src, VIDEOSURFACE_SYNC_ALL);
        alignas(16) uint8_t halfDst[VU_MAX_HALF_ROW];
        alignas(16) uint8_t halfDstV[VU_MAX_HALF_ROW];
        alignas(16) uint8_t halfSrc[VU_MAX_HALF_ROW];
        // Row pairs: the chroma of a pair is composited against the destination's alpha as it
        // was under that pair, before the luma pass rewrote it.
        for (int pair = 0; pair < (r.h + 1) / 2; ++pair) {
            bool chroma = pair < ch;
            if (chroma && dstAlpha) {
                get_halved_alpha_row(halfDst, dst, cy + pair);
                std::memcpy(halfDstV, halfDst, sizeof(halfDst));
            }
            for (int row = 2 * pair; row < std::min(2 * pair + 2, static_cast<int>(r.h)); ++row) {
                uint8_t* d = dst->y + (at.y + row) * dst->stride_y + at.x;
                const uint8_t* s = src->y + (r.y + row) * src->stride_y + r.x;
                const uint8_t* sa = src->alpha + (r.y + row) * src->stride_alpha + r.x;
                if (dstAlpha) {
                    vuCompositeRowOver(d, dst->alpha + (at.y + row) * dst->stride_alpha + at.x, s,
                                       sa, r.w);
                } else {
                    vuBlendRow8(d, s, sa, r.w);
                }
            }
            if (!chroma) {
                continue;
            }
            uint8_t* du = dst->u + (cy + pair) * dst->stride_uv + cx;
            uint8_t* dv = dst->v + (cy + pair) * dst->stride_uv + cx;
            const uint8_t* su = src->u + (sy + pair) * src->stride_uv + sx;
            const uint8_t* sv = src->v + (sy + pair) * src->stride_uv + sx;
            get_halved_alpha_row(halfSrc, src, sy + pair);
            if (dstAlpha) {
                vuCompositeRowOver(du, halfDst + cx, su, halfSrc + sx, cw);
                vuCompositeRowOver(dv, halfDstV + cx, sv, halfSrc + sx, cw);
            } else {
                vuBlendRow8(du, su, halfSrc + sx, cw);
                vuBlendRow8(dv, sv, halfSrc + sx, cw);
            }
        }
        return;
    }
    videosurface_sync(src, VIDEOSURFACE_SYNC_LUMA);
    vuCopyRows(dst->y + at.y * dst->stride_y + at.x, dst->stride_y,
               src->y + r.y * src->stride_y + r.x, src->stride_y, r.w, r.h);
    videosurface_sync(src, VIDEOSURFACE_SYNC_CHROMA);
    vuCopyRows(dst->u + cy * dst->stride_uv + cx, dst->stride_uv, src->u + sy * src->stride_uv + sx,
               src->stride_uv, cw, ch);
    vuCopyRows(dst->v + cy * dst->stride_uv + cx, dst->stride_uv, src->v + sy * src->stride_uv + sx,
               src->stride_uv, cw, ch);
    if (dstAlpha) {
        vuFillRows(dst->alpha + at.y * dst->stride_alpha + at.x, dst->stride_alpha, r.w, r.h, 255);
    }
}

// Clips, then hands back the source in dst's format (a new reference, or null when nothing is
// to be done). The caller destroys it.
videosurface* vuPrepareCopy(videosurface* dst, videosurface_coordinates* at, videosurface* src,
                            videosurface_rectangle* r, videosurface_rectangle* clip)
{
    videosurface_validate(dst);
    videosurface_validate(src);
    videosurface_sync(dst, VIDEOSURFACE_SYNC_ALL);
    videosurface_clip_copy_window(dst->width, dst->height, at, src, r, clip);
    if (r->w <= 0 || r->h <= 0) {
        return nullptr;
    }
    videosurface* from =
        src->fmt == dst->fmt ? videosurface_reference(src) : videosurface_convert(src, dst->fmt);
    if (from == nullptr) {
        return nullptr;
    }
    int factor = videosurface_get_position_alignment_factor(dst);
    videosurface_check_rectangle_alignment(*r, factor);
    videosurface_check_coordinate_alignment(*at, factor);
    return from;
}

} // namespace

void get_halved_alpha_row(unsigned char* dst, videosurface* s, int chroma_row)
{
    zv_media_assertf((reinterpret_cast<uintptr_t>(dst) & (16 - 1)) == 0,
                     "(((uintptr_t)dst) & (16-1))==0");
    zv_media_assertf((reinterpret_cast<uintptr_t>(s->alpha) & (16 - 1)) == 0,
                     "(((uintptr_t)s->alpha) & (16-1))==0");
    zv_media_assertf((static_cast<uintptr_t>(s->stride_alpha) & (16 - 1)) == 0,
                     "(((uintptr_t)s->stride_alpha) & (16-1))==0");
    const uint8_t* a0 = s->alpha + 2 * chroma_row * s->stride_alpha;
    const uint8_t* a1 = a0 + s->stride_alpha;
    const __m128i low = _mm_set1_epi16(0x00ff);
    for (int k = 0; k < s->width / 2; k += 8) {
        __m128i v = _mm_avg_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(a0 + 2 * k)),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(a1 + 2 * k)));
        __m128i h = _mm_avg_epu16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + k), _mm_packus_epi16(h, h));
    }
}

void videosurface_clipped_copy(videosurface* dst, videosurface_coordinates at, videosurface* src,
                               videosurface_rectangle src_rect, videosurface_rectangle* dst_clip)
{
    if (dst == nullptr || src == nullptr) {
        return;
    }
    videosurface* from = vuPrepareCopy(dst, &at, src, &src_rect, dst_clip);
    if (from == nullptr) {
        return;
    }
    videosurface_rectangle r = src_rect;
    switch (dst->fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_YUV420:
        vuCopyYuv420(dst, at, from, r);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB32:
        videosurface_sync(from, VIDEOSURFACE_SYNC_ALL);
        vuCopyRows(reinterpret_cast<uint8_t*>(dst->rgb32 + at.y * dst->stride_rgb + at.x),
                   4 * dst->stride_rgb,
                   reinterpret_cast<const uint8_t*>(from->rgb32 + r.y * from->stride_rgb + r.x),
                   4 * from->stride_rgb, 4 * r.w, r.h);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21:
        videosurface_sync(from, VIDEOSURFACE_SYNC_LUMA);
        vuCopyRows(dst->y + at.y * dst->stride_y + at.x, dst->stride_y,
                   from->y + r.y * from->stride_y + r.x, from->stride_y, r.w, r.h);
        videosurface_sync(from, VIDEOSURFACE_SYNC_CHROMA);
        vuCopyRows(dst->uv + (at.y / 2) * dst->stride_uv + at.x, dst->stride_uv,
                   from->uv + (r.y / 2) * from->stride_uv + r.x, from->stride_uv, r.w, r.h / 2);
        break;
    default:
        zv_media_assertf(0, "0");
    }
    videosurface_destroy(from);
}

void videosurface_clipped_copy(videosurface* dst, int dst_x, int dst_y, videosurface* src,
                               int src_x, int src_y, int w, int h)
{
    videosurface_coordinates at{static_cast<int16_t>(dst_x), static_cast<int16_t>(dst_y)};
    videosurface_rectangle r{static_cast<int16_t>(src_x), static_cast<int16_t>(src_y),
                             static_cast<int16_t>(w), static_cast<int16_t>(h)};
    videosurface_clipped_copy(dst, at, src, r, nullptr);
}

void videosurface_clipped_copy_constant_alpha(videosurface* dst, videosurface_coordinates at,
                                              videosurface* src, videosurface_rectangle src_rect,
                                              unsigned char alpha, videosurface_rectangle* dst_clip)
{
    if (alpha == 255) {
        videosurface_clipped_copy(dst, at, src, src_rect, dst_clip);
        return;
    }
    if (dst == nullptr || src == nullptr) {
        return;
    }
    videosurface* from = vuPrepareCopy(dst, &at, src, &src_rect, dst_clip);
    if (from == nullptr) {
        return;
    }
    zv_media_assertf(!videosurface_has_alpha(dst), "!videosurface_has_alpha(dst)");
    zv_media_assertf(!videosurface_has_alpha(from), "!videosurface_has_alpha(src)");
    zv_media_assertf(dst->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420, "0");
    videosurface_sync(from, VIDEOSURFACE_SYNC_ALL);
    const videoutils_kernels* k = videoutils_get_kernels();
    int b = alpha >> 1;
    videosurface_rectangle r = src_rect;
    for (int row = 0; row < r.h; ++row) {
        k->blend7(dst->y + (at.y + row) * dst->stride_y + at.x,
                  from->y + (r.y + row) * from->stride_y + r.x, r.w, b);
    }
    if (r.h >= 2) {
        for (int row = 0; row < r.h / 2; ++row) {
            int d = (at.y / 2 + row) * dst->stride_uv + at.x / 2;
            int s = (r.y / 2 + row) * from->stride_uv + r.x / 2;
            k->blend7(dst->u + d, from->u + s, r.w / 2, b);
            k->blend7(dst->v + d, from->v + s, r.w / 2, b);
        }
    }
    videosurface_destroy(from);
}

void videosurface_constant_source_blend(videosurface* dst, videosurface_coordinates at,
                                        unsigned int colour, videosurface* src_alpha,
                                        videosurface_rectangle src_rect,
                                        videosurface_rectangle* dst_clip)
{
    if (dst == nullptr || src_alpha == nullptr) {
        return;
    }
    videosurface_validate(dst);
    videosurface_validate(src_alpha);
    videosurface_pixel_format_t mf = src_alpha->fmt;
    zv_media_assertf(
        mf == VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE || mf == VIDEOSURFACE_PIXEL_FORMAT_YUV420 ||
            mf == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12 || mf == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21,
        "src_alpha->fmt==VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE || "
        "src_alpha->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420 || "
        "src_alpha->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12 || "
        "src_alpha->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21");
    videosurface_pixel_format_t df = dst->fmt;
    zv_media_assertf(df == VIDEOSURFACE_PIXEL_FORMAT_YUV420 ||
                         df == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12 ||
                         df == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21,
                     "dst->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420 || "
                     "dst->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12 || "
                     "dst->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21");
    zv_media_assertf(!videosurface_has_alpha(dst), "!videosurface_has_alpha(dst)");
    videosurface_sync(dst, VIDEOSURFACE_SYNC_ALL);
    videosurface_clip_copy_window(dst->width, dst->height, &at, src_alpha, &src_rect, dst_clip);
    if (src_rect.w <= 0 || src_rect.h <= 0) {
        return;
    }
    bool grey = mf == VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE;
    videosurface* mask = (grey || mf == df) ? videosurface_reference(src_alpha)
                                            : videosurface_convert(src_alpha, df);
    zv_media_assertf(mask != nullptr, "src_alpha");
    videosurface_sync(mask, VIDEOSURFACE_SYNC_ALL);
    videosurface_rectangle r = src_rect;
    uint8_t Y = static_cast<uint8_t>(colour);
    uint8_t U = static_cast<uint8_t>(colour >> 8);
    uint8_t V = static_cast<uint8_t>(colour >> 16);
    for (int row = 0; row < r.h; ++row) {
        vuPaintRow8(dst->y + (at.y + row) * dst->stride_y + at.x, 1, Y,
                    mask->y + (r.y + row) * mask->stride_y + r.x, 1, r.w);
    }
    if (!grey) {
        int factor = videosurface_get_position_alignment_factor(dst);
        videosurface_check_rectangle_alignment(r, factor);
        videosurface_check_coordinate_alignment(at, factor);
        for (int row = 0; row < r.h / 2; ++row) {
            int d = (at.y / 2 + row) * dst->stride_uv;
            int m = (r.y / 2 + row) * mask->stride_uv;
            if (df == VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
                vuPaintRow8(dst->u + d + at.x / 2, 1, U, mask->u + m + r.x / 2, 1, r.w / 2);
                vuPaintRow8(dst->v + d + at.x / 2, 1, V, mask->v + m + r.x / 2, 1, r.w / 2);
            } else {
                uint8_t first = df == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12 ? U : V;
                uint8_t second = df == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12 ? V : U;
                uint8_t* p = dst->uv + d + at.x;
                const uint8_t* q = mask->uv + m + r.x;
                vuPaintRow8(p, 2, first, q, 2, r.w / 2);
                vuPaintRow8(p + 1, 2, second, q + 1, 2, r.w / 2);
            }
        }
    }
    videosurface_destroy(mask);
}

void videosurface_greyscale_blend(videosurface* dst, int x, int y, videosurface* to_blend)
{
    zv_media_assertf(to_blend != nullptr && to_blend->fmt == VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE,
                     "to_blend->fmt==VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE");
    videosurface_coordinates at{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    videosurface_rectangle r{0, 0, static_cast<int16_t>(to_blend->width),
                             static_cast<int16_t>(to_blend->height)};
    videosurface_constant_source_blend(dst, at, 255, to_blend, r, nullptr);
}

videosurface* videosurface_copy(videosurface* src)
{
    if (src == nullptr) {
        return nullptr;
    }
    videosurface_validate(src);
    videosurface* dst =
        videosurface_create(src->fmt, src->width, src->height,
                            videosurface_has_alpha(src) ? VIDEOSURFACE_FLAG_ALPHA : 0);
    zv_media_assertf(dst != nullptr, "dst");
    videosurface_propagate_metadata(src, dst);
    videosurface_propagate_pane_data(src, dst);
    int w = src->width;
    int h = src->height;
    switch (src->fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_YUV420:
        videosurface_sync(src, VIDEOSURFACE_SYNC_LUMA);
        vuCopyRows(dst->y, dst->stride_y, src->y, src->stride_y, w, h);
        videosurface_sync(src, VIDEOSURFACE_SYNC_CHROMA);
        vuCopyRows(dst->u, dst->stride_uv, src->u, src->stride_uv, w / 2, h / 2);
        vuCopyRows(dst->v, dst->stride_uv, src->v, src->stride_uv, w / 2, h / 2);
        if (videosurface_has_alpha(src)) {
            videosurface_sync(src, VIDEOSURFACE_SYNC_ALPHA);
            vuCopyRows(dst->alpha, dst->stride_alpha, src->alpha, src->stride_alpha, w, h);
        }
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB32:
        videosurface_sync(src, VIDEOSURFACE_SYNC_ALL);
        vuCopyRows(reinterpret_cast<uint8_t*>(dst->rgb32), 4 * dst->stride_rgb,
                   reinterpret_cast<const uint8_t*>(src->rgb32), 4 * src->stride_rgb, 4 * w, h);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21:
        zv_media_assertf(!videosurface_has_alpha(src), "!videosurface_has_alpha(src)");
        videosurface_sync(src, VIDEOSURFACE_SYNC_LUMA);
        vuCopyRows(dst->y, dst->stride_y, src->y, src->stride_y, w, h);
        videosurface_sync(src, VIDEOSURFACE_SYNC_CHROMA);
        vuCopyRows(dst->uv, dst->stride_uv, src->uv, src->stride_uv, w, h / 2);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB565:
        videosurface_sync(src, VIDEOSURFACE_SYNC_ALL);
        vuCopyRows(reinterpret_cast<uint8_t*>(dst->rgb565), 2 * dst->stride_rgb,
                   reinterpret_cast<const uint8_t*>(src->rgb565), 2 * src->stride_rgb, 2 * w, h);
        break;
    default:
        zv_media_assertf(0, "0");
    }
    if (src->mh != nullptr) {
        dst->mh = mhint_reference(src->mh);
    }
    return dst;
}

videosurface* videosurface_random(int width, int height)
{
    if (!videosurface_validate_dimensions(VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12, width, height)) {
        return nullptr;
    }
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12, width, height, 0);
    if (s == nullptr) {
        return nullptr;
    }
    zv_rand_state state;
    unsigned z = static_cast<unsigned>(zv_native_clock_value());
    unsigned w = static_cast<unsigned>(zv_native_clock_value() >> 7);
    zv_rand_state_init(&state, z, w);
    for (int r = 0; r < height; ++r) {
        for (int x = 0; x < width; ++x) {
            s->y[r * s->stride_y + x] = static_cast<uint8_t>(zv_rand(&state));
        }
    }
    for (int r = 0; r < height / 2; ++r) {
        for (int x = 0; x < width; ++x) {
            s->uv[r * s->stride_uv + x] = static_cast<uint8_t>(zv_rand(&state));
        }
    }
    zv_rand_state_destroy(&state);
    return s;
}

void videosurface_2d_copy_unsafe(unsigned char* dst, int dst_stride, unsigned char* src,
                                 int src_stride, int width, int height)
{
    int blocks = (width + 15) / 16;
    for (int r = 0; r < height; ++r) {
        const unsigned char* s = src + r * src_stride;
        unsigned char* d = dst + r * dst_stride;
        for (int b = 0; b < blocks; ++b) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * b),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * b)));
        }
    }
}

void videosurface_2d_copy_interleave_unsafe(unsigned char* dst, int dst_stride,
                                            unsigned char* src_u, unsigned char* src_v,
                                            int src_stride, int width, int height)
{
    for (int r = 0; r < height; ++r) {
        const unsigned char* u = src_u + r * src_stride;
        const unsigned char* v = src_v + r * src_stride;
        unsigned char* d = dst + r * dst_stride;
        for (int i = 0; i < width; i += 8) {
            __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + i));
            __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), _mm_unpacklo_epi8(a, b));
        }
    }
}
