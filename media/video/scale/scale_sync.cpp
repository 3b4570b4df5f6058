// The synchronous fallbacks of the dispatcher: bilinear (YUV420) and nearest-neighbour (YUV420,
// RGB32, NV12, NV21). They run on the caller's thread and wait for the planes they read.
#include "media/video/scale/scale.h"
#include "media/video/scale/scale_kernels.h"

#include "media/media_common/include/zv_media_debug.h"

namespace {

videosurface* ssDestination(videosurface* surf, videosurface_pixel_format_t fmt, int width,
                            int height, bool alpha)
{
    videosurface* dest =
        videosurface_create(fmt, width, height, alpha ? VIDEOSURFACE_FLAG_ALPHA : 0);
    zv_media_assertf(dest != nullptr, "dest");
    videosurface_propagate_metadata(surf, dest);
    videosurface_propagate_pane_data(surf, dest);
    return dest;
}

// Source index of output index i: (i * step + offset) >> 16.
inline int ssPick(int i, int step, int offset)
{
    return (i * step + offset) >> 16;
}

void ssPointNv(videosurface* surf, videosurface* dest)
{
    int sw = surf->width / 2;
    int sh = surf->height / 2;
    int dw = dest->width / 2;
    int dh = dest->height / 2;
    int hstep = (sw << 16) / dw;
    int vstep = (sh << 16) / dh;
    for (int i = 0; i < dh; ++i) {
        const uint8_t* s = surf->uv + ssPick(i, vstep, 0) * surf->stride_uv;
        uint8_t* d = dest->uv + i * dest->stride_uv;
        for (int j = 0; j < dw; ++j) {
            int x = ssPick(j, hstep, 0);
            d[2 * j] = s[2 * x];
            d[2 * j + 1] = s[2 * x + 1];
        }
    }
}

void ssPointRgb32(videosurface* surf, videosurface* dest)
{
    int hstep = (surf->width << 16) / dest->width;
    int vstep = (surf->height << 16) / dest->height;
    for (int i = 0; i < dest->height; ++i) {
        const uint32_t* s = surf->rgb32 + ssPick(i, vstep, 0) * surf->stride_rgb;
        uint32_t* d = dest->rgb32 + i * dest->stride_rgb;
        for (int j = 0; j < dest->width; ++j) {
            d[j] = s[ssPick(j, hstep, 0)];
        }
    }
}

// The luma, chroma and alpha planes of two YUV420 surfaces through one plane scaler, each once
// its source group is written.
void ssYuv420(videosurface* surf, videosurface* dest, scale_plane_fn plane)
{
    videosurface_sync(surf, VIDEOSURFACE_SYNC_LUMA);
    plane(surf->y, surf->width, surf->height, surf->stride_y, dest->y, dest->width, dest->height,
          dest->stride_y);
    videosurface_sync(surf, VIDEOSURFACE_SYNC_CHROMA);
    int sw = surf->width / 2;
    int sh = surf->height / 2;
    int dw = dest->width / 2;
    int dh = dest->height / 2;
    plane(surf->u, sw, sh, surf->stride_uv, dest->u, dw, dh, dest->stride_uv);
    plane(surf->v, sw, sh, surf->stride_uv, dest->v, dw, dh, dest->stride_uv);
    if (videosurface_has_alpha(dest)) {
        videosurface_sync(surf, VIDEOSURFACE_SYNC_ALPHA);
        plane(surf->alpha, surf->width, surf->height, surf->stride_alpha, dest->alpha, dest->width,
              dest->height, dest->stride_alpha);
    }
}

} // namespace

void scale_plane_bilinear(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw,
                          int dh, int dstride)
{
    int xstep = (sw << 16) / dw;
    int ystep = (sh << 16) / dh;
    for (int i = 0; i < dh; ++i) {
        int y = i * ystep;
        int y0 = y >> 16;
        int y1 = y0 + 1 < sh ? y0 + 1 : sh - 1;
        int fy = y & 0xffff;
        const uint8_t* r0 = src + y0 * sstride;
        const uint8_t* r1 = src + y1 * sstride;
        uint8_t* d = dst + i * dstride;
        for (int j = 0; j < dw; ++j) {
            int x = j * xstep;
            int x0 = x >> 16;
            int x1 = x0 + 1 < sw ? x0 + 1 : sw - 1;
            int fx = x & 0xffff;
            // Weights of 0xffff - f and f: they sum to 0xffff, one short of 1.
            uint32_t c0 =
                (r0[x0] * (0xffffu - fy) + r1[x0] * static_cast<uint32_t>(fy) + 0x8000) >> 16;
            uint32_t c1 =
                (r0[x1] * (0xffffu - fy) + r1[x1] * static_cast<uint32_t>(fy) + 0x8000) >> 16;
            d[j] = static_cast<uint8_t>(
                (c0 * (0xffffu - fx) + c1 * static_cast<uint32_t>(fx) + 0x8000) >> 16);
        }
    }
}

void scale_plane_point_sample(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw,
                              int dh, int dstride)
{
    int hstep = (sw << 16) / dw;
    int vstep = (sh << 16) / dh;
    for (int i = 0; i < dh; ++i) {
        const uint8_t* s = src + ssPick(i, vstep, vstep >> 1) * sstride;
        uint8_t* d = dst + i * dstride;
        for (int j = 0; j < dw; ++j) {
            d[j] = s[ssPick(j, hstep, hstep >> 1)];
        }
    }
}

videosurface* scale_bilinear(videosurface* surf, int width, int height)
{
    if (surf->fmt != VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
        return nullptr;
    }
    videosurface* dest = ssDestination(surf, VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height,
                                       videosurface_has_alpha(surf));
    ssYuv420(surf, dest, scale_plane_bilinear);
    videosurface_set_as_derivation(dest, surf);
    return dest;
}

videosurface* scale_point_sample(videosurface* surf, int width, int height)
{
    videosurface* dest = nullptr;
    switch (surf->fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_YUV420:
        dest = ssDestination(surf, surf->fmt, width, height, videosurface_has_alpha(surf));
        ssYuv420(surf, dest, scale_plane_point_sample);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB32:
        videosurface_sync(surf, VIDEOSURFACE_SYNC_ALL);
        dest = ssDestination(surf, surf->fmt, width, height, false);
        ssPointRgb32(surf, dest);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21:
        videosurface_sync(surf, VIDEOSURFACE_SYNC_ALL);
        dest = ssDestination(surf, surf->fmt, width, height, false);
        scale_plane_point_sample(surf->y, surf->width, surf->height, surf->stride_y, dest->y,
                                 dest->width, dest->height, dest->stride_y);
        ssPointNv(surf, dest);
        break;
    default:
        return nullptr;
    }
    videosurface_set_as_derivation(dest, surf);
    return dest;
}
