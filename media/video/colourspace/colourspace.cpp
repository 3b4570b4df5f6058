// Pixel format conversion: the routine table by (source, target), the display conversions in
// single-precision float, the fixed-point ones over the row kernels, and the plane copies.
#include "media/video/colourspace/colourspace.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/video/colourspace/colourspace_kernels.h"
#include "media/video/ipp_video/ipp_interface_video.h"
#include "media/video/layout/layout_info.h"
#include "media/video/mhint/mhint.h"

#include <cstring>

namespace {

typedef videosurface_pixel_format_t csFormat;

const csFormat CS_YUV420 = VIDEOSURFACE_PIXEL_FORMAT_YUV420;
const csFormat CS_RGB32 = VIDEOSURFACE_PIXEL_FORMAT_RGB32;
const csFormat CS_RGB24 = VIDEOSURFACE_PIXEL_FORMAT_RGB24;
const csFormat CS_RGB565 = VIDEOSURFACE_PIXEL_FORMAT_RGB565;
const csFormat CS_YUV422 = VIDEOSURFACE_PIXEL_FORMAT_YUV422;
const csFormat CS_UYVY = VIDEOSURFACE_PIXEL_FORMAT_UYVY;
const csFormat CS_NV12 = VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12;
const csFormat CS_NV21 = VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21;

inline uint8_t csClampTo8(int x)
{
    return static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x));
}

// The display formulas, as bytes R, G, B.
inline void csDisplayPixel(int y, int u, int v, uint8_t* out)
{
    uint32_t w = colourspace_display_word(y, u, v);
    out[0] = static_cast<uint8_t>(w >> 16);
    out[1] = static_cast<uint8_t>(w >> 8);
    out[2] = static_cast<uint8_t>(w);
}

inline uint32_t csDisplayWord(int y, int u, int v)
{
    return colourspace_display_word(y, u, v);
}

// A new surface of fmt for src's picture with its metadata and pane data, or null when the
// format refuses the size or no surface is left.
videosurface* csMake(videosurface* src, csFormat fmt, unsigned flags)
{
    if (!videosurface_validate_dimensions(fmt, src->width, src->height)) {
        return nullptr;
    }
    videosurface* d = videosurface_create(fmt, src->width, src->height, flags);
    if (d != nullptr) {
        videosurface_propagate_metadata(src, d);
        videosurface_propagate_pane_data(src, d);
    }
    return d;
}

void csCopyRows(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int bytes,
                int rows)
{
    for (int r = 0; r < rows; ++r) {
        std::memcpy(dst + r * dst_stride, src + r * src_stride, static_cast<size_t>(bytes));
    }
}

// ---------------------------------------------------------------------------------------------
// Display conversions

videosurface* convert_yuv420_to_rgb32(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    const colourspace_kernels* k = colourspace_get_kernels();
    for (int r = 0; r < s->height; r += 2) {
        k->yuv_to_rgb32(s->y + r * s->stride_y, s->y + (r + 1) * s->stride_y,
                        s->u + (r / 2) * s->stride_uv, s->v + (r / 2) * s->stride_uv, s->width,
                        d->rgb32 + r * d->stride_rgb, d->rgb32 + (r + 1) * d->stride_rgb);
    }
    return d;
}

videosurface* convert_nv_to_rgb32(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    const colourspace_kernels* k = colourspace_get_kernels();
    alignas(16) uint8_t u[4096 / 2];
    alignas(16) uint8_t v[4096 / 2];
    bool vFirst = s->fmt == CS_NV21;
    for (int r = 0; r < s->height; r += 2) {
        k->split_pairs(s->uv + (r / 2) * s->stride_uv, s->width / 2, vFirst ? v : u,
                       vFirst ? u : v);
        k->yuv_to_rgb32(s->y + r * s->stride_y, s->y + (r + 1) * s->stride_y, u, v, s->width,
                        d->rgb32 + r * d->stride_rgb, d->rgb32 + (r + 1) * d->stride_rgb);
    }
    return d;
}

videosurface* convert_yuv422_to_rgb32(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    for (int r = 0; r < s->height; ++r) {
        const uint8_t* p = s->yuv422 + r * s->stride_yuv422;
        uint32_t* out = d->rgb32 + r * d->stride_rgb;
        for (int x = 0; x < s->width; x += 2, p += 4) {
            out[x] = csDisplayWord(p[0], p[1], p[3]);
            out[x + 1] = csDisplayWord(p[2], p[1], p[3]);
        }
    }
    return d;
}

videosurface* convert_yuv420_to_rgb24(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    for (int r = 0; r < s->height; ++r) {
        const uint8_t* y = s->y + r * s->stride_y;
        const uint8_t* u = s->u + (r / 2) * s->stride_uv;
        const uint8_t* v = s->v + (r / 2) * s->stride_uv;
        uint8_t* out = d->rgb24 + r * d->stride_rgb24;
        for (int x = 0; x < s->width; ++x) {
            csDisplayPixel(y[x], u[x / 2], v[x / 2], out + 3 * x);
        }
    }
    return d;
}

videosurface* convert_rgb24_to_rgb32(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    for (int r = 0; r < s->height; ++r) {
        const uint8_t* p = s->rgb24 + r * s->stride_rgb24;
        uint32_t* out = d->rgb32 + r * d->stride_rgb;
        for (int x = 0; x < s->width; ++x, p += 3) {
            out[x] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        }
    }
    return d;
}

// Low bits stay zero: the display takes the bits as they are.
videosurface* convert_rgb565_to_rgb32(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    for (int r = 0; r < s->height; ++r) {
        const uint16_t* p = s->rgb565 + r * s->stride_rgb;
        uint32_t* out = d->rgb32 + r * d->stride_rgb;
        for (int x = 0; x < s->width; ++x) {
            uint32_t w = p[x];
            out[x] = (w & 0xf800) << 8 | (w & 0x07e0) << 5 | (w & 0x001f) << 3;
        }
    }
    return d;
}

// ---------------------------------------------------------------------------------------------
// Fixed-point conversions over the row kernels

videosurface* convert_yuv420_to_rgb565(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    const colourspace_kernels* k = colourspace_get_kernels();
    for (int r = 0; r < s->height; r += 2) {
        k->yuv420_to_rgb565(s->y + r * s->stride_y, s->y + (r + 1) * s->stride_y,
                            s->u + (r / 2) * s->stride_uv, s->v + (r / 2) * s->stride_uv, s->width,
                            d->rgb565 + r * d->stride_rgb, d->rgb565 + (r + 1) * d->stride_rgb);
    }
    return d;
}

videosurface* convert_rgb32_to_yuv420(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, s->has_alpha ? VIDEOSURFACE_FLAG_ALPHA : 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    const colourspace_kernels* k = colourspace_get_kernels();
    for (int r = 0; r < s->height; r += 2) {
        const uint8_t* row0 = reinterpret_cast<const uint8_t*>(s->rgb32 + r * s->stride_rgb);
        k->rgb32_to_yuv420(row0, row0 + 4 * s->stride_rgb, s->width, d->y + r * d->stride_y,
                           d->y + (r + 1) * d->stride_y, d->u + (r / 2) * d->stride_uv,
                           d->v + (r / 2) * d->stride_uv);
    }
    if (d->has_alpha) {
        for (int r = 0; r < s->height; ++r) {
            const uint32_t* p = s->rgb32 + r * s->stride_rgb;
            uint8_t* a = d->alpha + r * d->stride_alpha;
            for (int x = 0; x < s->width; ++x) {
                a[x] = static_cast<uint8_t>(p[x] >> 24);
            }
        }
    }
    return d;
}

videosurface* convert_rgb32_to_nv(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    const colourspace_kernels* k = colourspace_get_kernels();
    for (int r = 0; r < s->height; r += 2) {
        const uint8_t* row0 = reinterpret_cast<const uint8_t*>(s->rgb32 + r * s->stride_rgb);
        k->rgb32_to_nv(row0, row0 + 4 * s->stride_rgb, s->width, d->y + r * d->stride_y,
                       d->y + (r + 1) * d->stride_y, d->uv + (r / 2) * d->stride_uv,
                       target == CS_NV21);
    }
    return d;
}

// Widened with the low bits replicated, so full-scale 565 is full-scale 8-bit.
videosurface* convert_rgb565_to_yuv420(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    const colourspace_kernels* k = colourspace_get_kernels();
    alignas(16) uint8_t rows[2][4 * 4096];
    for (int r = 0; r < s->height; r += 2) {
        k->rgb565_expand(s->rgb565 + r * s->stride_rgb, s->width, rows[0]);
        k->rgb565_expand(s->rgb565 + (r + 1) * s->stride_rgb, s->width, rows[1]);
        k->rgb32_to_yuv420(rows[0], rows[1], s->width, d->y + r * d->stride_y,
                           d->y + (r + 1) * d->stride_y, d->u + (r / 2) * d->stride_uv,
                           d->v + (r / 2) * d->stride_uv);
    }
    return d;
}

// ---------------------------------------------------------------------------------------------
// YUV re-arrangements

videosurface* convert_yuv420_to_yuv422(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    for (int r = 0; r < s->height; ++r) {
        const uint8_t* y = s->y + r * s->stride_y;
        const uint8_t* u = s->u + (r / 2) * s->stride_uv;
        const uint8_t* v = s->v + (r / 2) * s->stride_uv;
        uint8_t* out = d->yuv422 + r * d->stride_yuv422;
        for (int i = 0; i < s->width / 2; ++i) {
            out[4 * i] = y[2 * i];
            out[4 * i + 1] = u[i];
            out[4 * i + 2] = y[2 * i + 1];
            out[4 * i + 3] = v[i];
        }
    }
    return d;
}

// Packed 4:2:2 (YUV422 or UYVY) to planar or semi-planar 4:2:0: the chroma of two rows is
// averaged, rounding up.
struct csPackedLayout
{
    int y0, u, y1, v;
};

const csPackedLayout CS_LAYOUT_YUV422 = {0, 1, 2, 3};
const csPackedLayout CS_LAYOUT_UYVY = {1, 0, 3, 2};

void csPackedTo420(videosurface* s, videosurface* d, const csPackedLayout& lay)
{
    bool nv = d->fmt != CS_YUV420;
    int uAt = d->fmt == CS_NV21 ? 1 : 0;
    for (int r = 0; r < s->height; r += 2) {
        const uint8_t* p0 = s->yuv422 + r * s->stride_yuv422;
        const uint8_t* p1 = p0 + s->stride_yuv422;
        uint8_t* y0 = d->y + r * d->stride_y;
        uint8_t* y1 = y0 + d->stride_y;
        for (int i = 0; i < s->width / 2; ++i, p0 += 4, p1 += 4) {
            y0[2 * i] = p0[lay.y0];
            y0[2 * i + 1] = p0[lay.y1];
            y1[2 * i] = p1[lay.y0];
            y1[2 * i + 1] = p1[lay.y1];
            uint8_t u = static_cast<uint8_t>((p0[lay.u] + p1[lay.u] + 1) >> 1);
            uint8_t v = static_cast<uint8_t>((p0[lay.v] + p1[lay.v] + 1) >> 1);
            if (nv) {
                uint8_t* pair = d->uv + (r / 2) * d->stride_uv + 2 * i;
                pair[uAt] = u;
                pair[1 - uAt] = v;
            } else {
                d->u[(r / 2) * d->stride_uv + i] = u;
                d->v[(r / 2) * d->stride_uv + i] = v;
            }
        }
    }
}

videosurface* convert_yuv422_to_yuv420(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d != nullptr) {
        videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
        csPackedTo420(s, d, CS_LAYOUT_YUV422);
    }
    return d;
}

videosurface* convert_uyvy_to_yuv420(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d != nullptr) {
        videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
        csPackedTo420(s, d, CS_LAYOUT_UYVY);
    }
    return d;
}

videosurface* convert_yuv422_to_nv(videosurface* s, csFormat target)
{
    return convert_yuv422_to_yuv420(s, target);
}

videosurface* convert_nv_to_yuv420(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_LUMA);
    csCopyRows(d->y, d->stride_y, s->y, s->stride_y, s->width, s->height);
    videosurface_sync(s, VIDEOSURFACE_SYNC_CHROMA);
    const colourspace_kernels* k = colourspace_get_kernels();
    bool vFirst = s->fmt == CS_NV21;
    for (int r = 0; r < s->height / 2; ++r) {
        uint8_t* u = d->u + r * d->stride_uv;
        uint8_t* v = d->v + r * d->stride_uv;
        k->split_pairs(s->uv + r * s->stride_uv, s->width / 2, vFirst ? v : u, vFirst ? u : v);
    }
    return d;
}

// Swaps the bytes of n 16-bit pairs: one at a time up to a 16-byte aligned destination, then
// eight at a time, then the rest.
void csSwapPairs(uint8_t* dst, const uint8_t* src, int n)
{
    int i = 0;
    for (; i < n && (reinterpret_cast<uintptr_t>(dst + 2 * i) & 15) != 0; ++i) {
        dst[2 * i] = src[2 * i + 1];
        dst[2 * i + 1] = src[2 * i];
    }
    for (; i + 8 <= n; i += 8) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        p = _mm_or_si128(_mm_slli_epi16(p, 8), _mm_srli_epi16(p, 8));
        _mm_store_si128(reinterpret_cast<__m128i*>(dst + 2 * i), p);
    }
    for (; i < n; ++i) {
        dst[2 * i] = src[2 * i + 1];
        dst[2 * i + 1] = src[2 * i];
    }
}

videosurface* convert_nvxy_to_nvyx(videosurface* s, csFormat target)
{
    zv_media_assertf((CS_NV12 == s->fmt && CS_NV21 == target) ||
                         (CS_NV21 == s->fmt && CS_NV12 == target),
                     "(VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12==surf->fmt && "
                     "VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21==target_fmt) "
                     "||(VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21==surf->fmt && "
                     "VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12==target_fmt)");
    videosurface* d = csMake(s, target, 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_LUMA);
    csCopyRows(d->y, d->stride_y, s->y, s->stride_y, s->width, s->height);
    videosurface_sync(s, VIDEOSURFACE_SYNC_CHROMA);
    for (int r = 0; r < s->height / 2; ++r) {
        csSwapPairs(d->uv + r * d->stride_uv, s->uv + r * s->stride_uv, s->width / 2);
    }
    return d;
}

videosurface* convert_yuv420_to_nv(videosurface* s, csFormat target)
{
    videosurface* d = csMake(s, target, 0);
    if (d == nullptr) {
        return nullptr;
    }
    videosurface_sync(s, VIDEOSURFACE_SYNC_LUMA);
    csCopyRows(d->y, d->stride_y, s->y, s->stride_y, s->width, s->height);
    videosurface_sync(s, VIDEOSURFACE_SYNC_CHROMA);
    const uint8_t* first = target == CS_NV21 ? s->v : s->u;
    const uint8_t* second = target == CS_NV21 ? s->u : s->v;
    for (int r = 0; r < s->height / 2; ++r) {
        uint8_t* uv = d->uv + r * d->stride_uv;
        const uint8_t* a = first + r * s->stride_uv;
        const uint8_t* b = second + r * s->stride_uv;
        for (int i = 0; i < s->width / 2; ++i) {
            uv[2 * i] = a[i];
            uv[2 * i + 1] = b[i];
        }
    }
    return d;
}

typedef videosurface* (*csRoutine)(videosurface* s, csFormat target);

struct csPair
{
    csFormat from;
    csFormat to;
    csRoutine routine;
};

const csPair CS_ROUTINES[] = {
    {CS_YUV420, CS_RGB32, convert_yuv420_to_rgb32},
    {CS_NV12, CS_RGB32, convert_nv_to_rgb32},
    {CS_NV21, CS_RGB32, convert_nv_to_rgb32},
    {CS_YUV422, CS_RGB32, convert_yuv422_to_rgb32},
    {CS_YUV420, CS_RGB24, convert_yuv420_to_rgb24},
    {CS_RGB24, CS_RGB32, convert_rgb24_to_rgb32},
    {CS_RGB565, CS_RGB32, convert_rgb565_to_rgb32},
    {CS_YUV420, CS_RGB565, convert_yuv420_to_rgb565},
    {CS_YUV420, CS_YUV422, convert_yuv420_to_yuv422},
    {CS_RGB32, CS_YUV420, convert_rgb32_to_yuv420},
    {CS_RGB565, CS_YUV420, convert_rgb565_to_yuv420},
    {CS_YUV422, CS_YUV420, convert_yuv422_to_yuv420},
    {CS_UYVY, CS_YUV420, convert_uyvy_to_yuv420},
    {CS_NV12, CS_YUV420, convert_nv_to_yuv420},
    {CS_NV21, CS_YUV420, convert_nv_to_yuv420},
    {CS_NV12, CS_NV21, convert_nvxy_to_nvyx},
    {CS_NV21, CS_NV12, convert_nvxy_to_nvyx},
    {CS_RGB32, CS_NV12, convert_rgb32_to_nv},
    {CS_RGB32, CS_NV21, convert_rgb32_to_nv},
    {CS_YUV422, CS_NV12, convert_yuv422_to_nv},
    {CS_YUV422, CS_NV21, convert_yuv422_to_nv},
    {CS_YUV420, CS_NV12, convert_yuv420_to_nv},
    {CS_YUV420, CS_NV21, convert_yuv420_to_nv},
};

csRoutine csFind(csFormat from, csFormat to)
{
    for (const csPair& p : CS_ROUTINES) {
        if (p.from == from && p.to == to) {
            return p.routine;
        }
    }
    return nullptr;
}

} // namespace

videosurface* videosurface_convert(videosurface* surf, videosurface_pixel_format_t target)
{
    videosurface_validate(surf);
    if (target == surf->fmt) {
        return videosurface_reference(surf);
    }
    videosurface* d = videosurface_find_version(surf, surf->width, surf->height, target);
    if (d != nullptr) {
        return d;
    }
    if (videosurface_has_alpha(surf) && !(surf->fmt == CS_RGB32 && target == CS_YUV420)) {
        zv_media_assertf(0, "!videosurface_has_alpha(surf)");
    }
    if (is_using_ipp()) {
        d = ipp_videosurface_convert(surf, target);
    }
    if (d == nullptr) {
        csRoutine routine = csFind(surf->fmt, target);
        d = routine ? routine(surf, target) : nullptr;
    }
    if (d == nullptr) {
        return nullptr;
    }
    if (surf->mh != nullptr && d->mh == nullptr) {
        d->mh = mhint_reference(surf->mh);
    }
    if (surf->layout != nullptr && d->layout == nullptr) {
        d->layout = layout_info_reference(surf->layout);
    }
    videosurface_set_as_derivation(d, surf);
    return d;
}

videosurface* videosurface_create_from_raw(int width, int height, unsigned char* y,
                                           unsigned char* u, unsigned char* v, int stride_y,
                                           int stride_u, int stride_v,
                                           unsigned long long* sample_time, unsigned int* ssrc)
{
    videosurface* ret = videosurface_create(CS_YUV420, width, height, 0);
    zv_media_assertf(ret != nullptr, "ret");
    csCopyRows(ret->y, ret->stride_y, y, stride_y, width, height);
    csCopyRows(ret->u, ret->stride_uv, u, stride_u, width / 2, height / 2);
    csCopyRows(ret->v, ret->stride_uv, v, stride_v, width / 2, height / 2);
    if (sample_time != nullptr) {
        ret->metadata.sample_time = *sample_time;
    }
    if (ssrc != nullptr) {
        ret->metadata.ssrc = *ssrc;
    }
    return ret;
}

videosurface* videosurface_create_from_raw_rgb(int width, int height, unsigned int const* pixels,
                                               int stride, bool has_alpha,
                                               unsigned long long* sample_time, unsigned int* ssrc)
{
    videosurface* ret =
        videosurface_create(CS_RGB32, width, height, has_alpha ? VIDEOSURFACE_FLAG_ALPHA : 0);
    zv_media_assertf(ret != nullptr, "ret");
    for (int r = 0; r < height; ++r) {
        std::memcpy(ret->rgb32 + r * ret->stride_rgb, pixels + r * stride,
                    static_cast<size_t>(width) * 4);
    }
    if (sample_time != nullptr) {
        ret->metadata.sample_time = *sample_time;
    }
    if (ssrc != nullptr) {
        ret->metadata.ssrc = *ssrc;
    }
    return ret;
}

namespace {

unsigned char csRoundOne(double x)
{
    float f = static_cast<float>(x) + 0.5f;
    return csClampTo8(static_cast<int>(f));
}

} // namespace

void convert_rgb_to_yuv_one(unsigned char r, unsigned char g, unsigned char b, unsigned char* y,
                            unsigned char* u, unsigned char* v)
{
    *y = csRoundOne(0.183 * r + 0.614 * g + 0.062 * b + 16);
    *u = csRoundOne(-0.101 * r - 0.339 * g + 0.439 * b + 128);
    *v = csRoundOne(0.439 * r - 0.399 * g - 0.040 * b + 128);
}

void convert_yuv_to_rgb_one(unsigned char y, unsigned char u, unsigned char v, unsigned char* r,
                            unsigned char* g, unsigned char* b)
{
    double yy = 1.164 * (y - 16);
    double up = u - 128;
    double vp = v - 128;
    *r = csRoundOne(yy + 1.793 * vp);
    *g = csRoundOne(yy - 0.213 * up - 0.533 * vp);
    *b = csRoundOne(yy + 2.112 * up);
}
