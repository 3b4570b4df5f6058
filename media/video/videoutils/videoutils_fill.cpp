// Fills: opaque colours by format, translucent colours over YUV420 with 7-bit weights, alpha.
#include "media/media_common/include/zv_media_debug.h"
#include "media/video/videoutils/videoutils.h"
#include "media/video/videoutils/videoutils_kernels.h"

#include <cstring>

namespace {

// The chroma samples a rectangle touches: its columns and rows widened to the alignment
// factor, halved.
struct vuChromaRegion
{
    int x, y, w, h;
};

vuChromaRegion vuChromaOf(videosurface_rectangle r, int a)
{
    int cx0 = r.x & -a;
    int cw = ((r.x + r.w + a - 1) & -a) - cx0;
    int cy0 = r.y & -a;
    int ch = ((r.y + r.h + a - 1) & -a) - cy0;
    vuChromaRegion c{cx0 / 2, cy0 / 2, cw / 2, ch < 2 ? 0 : ch / 2};
    return c;
}

void vuFillPlane(uint8_t* plane, int stride, int x, int y, int w, int h, uint8_t value)
{
    for (int r = 0; r < h; ++r) {
        std::memset(plane + (y + r) * stride + x, value, static_cast<size_t>(w));
    }
}

void vuFillPairs(uint8_t* plane, int stride, vuChromaRegion c, uint8_t first, uint8_t second)
{
    for (int r = 0; r < c.h; ++r) {
        uint8_t* p = plane + (c.y + r) * stride + 2 * c.x;
        for (int i = 0; i < c.w; ++i) {
            p[2 * i] = first;
            p[2 * i + 1] = second;
        }
    }
}

void vuTranslucentPlane(uint8_t* plane, int stride, int x, int y, int w, int h, uint8_t value,
                        int b)
{
    const videoutils_kernels* k = videoutils_get_kernels();
    for (int r = 0; r < h; ++r) {
        k->fill7(plane + (y + r) * stride + x, w, value, b);
    }
}

template <typename T> void vuFillWords(T* plane, int stride, videosurface_rectangle r, T value)
{
    for (int row = 0; row < r.h; ++row) {
        T* p = plane + (r.y + row) * stride + r.x;
        for (int i = 0; i < r.w; ++i) {
            p[i] = value;
        }
    }
}

} // namespace

void videosurface_clipped_set(videosurface* s, videosurface_rectangle r, unsigned int colour,
                              videosurface_rectangle* clip)
{
    if (s == nullptr) {
        return;
    }
    videosurface_validate(s);
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    videosurface_clip_set_window(s->width, s->height, &r, clip);
    if (r.w <= 0 || r.h <= 0) {
        return;
    }
    vuChromaRegion c = vuChromaOf(r, videosurface_get_position_alignment_factor(s));
    uint8_t Y = static_cast<uint8_t>(colour);
    uint8_t U = static_cast<uint8_t>(colour >> 8);
    uint8_t V = static_cast<uint8_t>(colour >> 16);
    unsigned alpha = colour >> 24;
    if (alpha < 255) {
        zv_media_assertf(!videosurface_has_alpha(s), "!videosurface_has_alpha(s)");
        zv_media_assertf(s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420, "0");
        int b = static_cast<int>(alpha >> 1);
        vuTranslucentPlane(s->y, s->stride_y, r.x, r.y, r.w, r.h, Y, b);
        vuTranslucentPlane(s->u, s->stride_uv, c.x, c.y, c.w, c.h, U, b);
        vuTranslucentPlane(s->v, s->stride_uv, c.x, c.y, c.w, c.h, V, b);
        return;
    }
    switch (s->fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_YUV420:
        vuFillPlane(s->y, s->stride_y, r.x, r.y, r.w, r.h, Y);
        vuFillPlane(s->u, s->stride_uv, c.x, c.y, c.w, c.h, U);
        vuFillPlane(s->v, s->stride_uv, c.x, c.y, c.w, c.h, V);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB32:
        vuFillWords<uint32_t>(s->rgb32, s->stride_rgb, r, colour);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
        vuFillPlane(s->y, s->stride_y, r.x, r.y, r.w, r.h, Y);
        vuFillPairs(s->uv, s->stride_uv, c, U, V);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21:
        vuFillPlane(s->y, s->stride_y, r.x, r.y, r.w, r.h, Y);
        vuFillPairs(s->uv, s->stride_uv, c, V, U);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB565:
        vuFillWords<uint16_t>(s->rgb565, s->stride_rgb, r, static_cast<uint16_t>(colour));
        break;
    default:
        zv_media_assertf(0, "0");
    }
    if (videosurface_has_alpha(s)) {
        zv_media_assertf(s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420, "0");
        vuFillPlane(s->alpha, s->stride_alpha, r.x, r.y, r.w, r.h, 255);
    }
}

void videosurface_set(videosurface* s, videosurface_rectangle r, unsigned int colour)
{
    videosurface_clipped_set(s, r, colour, nullptr);
}

void videosurface_set(videosurface* s, int x, int y, int w, int h, unsigned int colour)
{
    videosurface_rectangle r{static_cast<int16_t>(x), static_cast<int16_t>(y),
                             static_cast<int16_t>(w), static_cast<int16_t>(h)};
    videosurface_clipped_set(s, r, colour, nullptr);
}

void videosurface_clear(videosurface* s, unsigned int colour)
{
    if (s == nullptr) {
        return;
    }
    videosurface_set(s, 0, 0, s->width, s->height, colour);
}

void videosurface_clear(videosurface* s)
{
    if (s == nullptr) {
        return;
    }
    bool rgb =
        s->fmt == VIDEOSURFACE_PIXEL_FORMAT_RGB32 || s->fmt == VIDEOSURFACE_PIXEL_FORMAT_RGB24;
    videosurface_clear(s, rgb ? 0xff000000u : 0xff808000u);
}

void videosurface_clipped_set_alpha(videosurface* s, videosurface_rectangle r, unsigned char alpha,
                                    videosurface_rectangle* clip)
{
    if (s == nullptr) {
        return;
    }
    videosurface_validate(s);
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    zv_media_assertf(videosurface_has_alpha(s), "videosurface_has_alpha(s)");
    videosurface_clip_set_window(s->width, s->height, &r, clip);
    zv_media_assertf(s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420, "0");
    if (r.w > 0 && r.h > 0) {
        vuFillPlane(s->alpha, s->stride_alpha, r.x, r.y, r.w, r.h, alpha);
    }
}

void videosurface_clear_alpha(videosurface* s, unsigned char alpha)
{
    if (s == nullptr) {
        return;
    }
    videosurface_rectangle r{0, 0, static_cast<int16_t>(s->width), static_cast<int16_t>(s->height)};
    videosurface_clipped_set_alpha(s, r, alpha, nullptr);
}
