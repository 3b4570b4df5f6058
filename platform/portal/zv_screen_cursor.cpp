#include "platform/portal/zv_screen_cursor.h"

#include "platform/portal/zv_screen_pixels.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <string.h>

int zv_screen_pixels_of_video_format(uint32_t format)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
        return ZV_SCREEN_PIXELS_BGRX;
    case SPA_VIDEO_FORMAT_BGRA:
        return ZV_SCREEN_PIXELS_BGRA;
    case SPA_VIDEO_FORMAT_RGBx:
        return ZV_SCREEN_PIXELS_RGBX;
    case SPA_VIDEO_FORMAT_RGBA:
        return ZV_SCREEN_PIXELS_RGBA;
    case SPA_VIDEO_FORMAT_xRGB:
        return ZV_SCREEN_PIXELS_XRGB;
    case SPA_VIDEO_FORMAT_ARGB:
        return ZV_SCREEN_PIXELS_ARGB;
    case SPA_VIDEO_FORMAT_xBGR:
        return ZV_SCREEN_PIXELS_XBGR;
    case SPA_VIDEO_FORMAT_ABGR:
        return ZV_SCREEN_PIXELS_ABGR;
    case SPA_VIDEO_FORMAT_RGB:
        return ZV_SCREEN_PIXELS_RGB;
    case SPA_VIDEO_FORMAT_BGR:
        return ZV_SCREEN_PIXELS_BGR;
    default:
        return ZV_SCREEN_PIXELS_NONE;
    }
}

bool zv_screen_cursor_read(const void* meta, size_t size, ZvScreenCursor* cursor)
{
    spa_meta_cursor m;
    if (meta == nullptr || size < sizeof m)
        return false;
    memcpy(&m, meta, sizeof m);
    if (m.id == 0)
        return true; // nothing new
    const uint8_t* base = static_cast<const uint8_t*>(meta);
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    bool newImage = false, hidden = false;
    if (m.bitmap_offset != 0) {
        spa_meta_bitmap b;
        if (m.bitmap_offset < sizeof m || size < sizeof b || m.bitmap_offset > size - sizeof b)
            return false;
        memcpy(&b, base + m.bitmap_offset, sizeof b);
        if (b.format != 0) {
            newImage = true;
            hidden = b.offset == 0;
        }
        if (newImage && !hidden) {
            const int format = zv_screen_pixels_of_video_format(b.format);
            const int bytes = zv_screen_pixels_size(format);
            width = int(b.size.width);
            height = int(b.size.height);
            if (bytes == 0 || b.size.width == 0 || b.size.height == 0 ||
                b.size.width > uint32_t(ZV_SCREEN_CURSOR_MAX_SIZE) ||
                b.size.height > uint32_t(ZV_SCREEN_CURSOR_MAX_SIZE) || b.stride <= 0 ||
                b.offset < sizeof b)
                return false;
            const size_t start = size_t(m.bitmap_offset) + b.offset;
            const size_t needed =
                start + size_t(b.stride) * (size_t(height) - 1) + size_t(width) * size_t(bytes);
            if (needed > size)
                return false;
            pixels.resize(size_t(width) * height * 4);
            if (!zv_screen_pixels_to_bgra(format, base + start, size_t(b.stride), width, height,
                                          pixels.data(), size_t(width) * 4))
                return false;
        }
    }
    cursor->x = m.position.x;
    cursor->y = m.position.y;
    if (newImage) {
        cursor->hotX = m.hotspot.x;
        cursor->hotY = m.hotspot.y;
        cursor->pixels.swap(pixels);
        cursor->width = hidden ? 0 : width;
        cursor->height = hidden ? 0 : height;
    }
    cursor->shown = cursor->width > 0;
    return true;
}
