#include "platform/portal/zv_screen_pixels.h"

#include <string.h>

namespace {

// Where blue, green, red and alpha sit in one pixel of a format; alpha -1: padding.
struct Layout
{
    int size;
    int blue;
    int green;
    int red;
    int alpha;
};

const Layout LAYOUTS[] = {
    {0, 0, 0, 0, -1}, // NONE
    {4, 0, 1, 2, -1}, // BGRx
    {4, 0, 1, 2, 3},  // BGRA
    {4, 2, 1, 0, -1}, // RGBx
    {4, 2, 1, 0, 3},  // RGBA
    {4, 3, 2, 1, -1}, // xRGB
    {4, 3, 2, 1, 0},  // ARGB
    {4, 1, 2, 3, -1}, // xBGR
    {4, 1, 2, 3, 0},  // ABGR
    {3, 2, 1, 0, -1}, // RGB
    {3, 0, 1, 2, -1}, // BGR
};

const int FORMAT_COUNT = int(sizeof LAYOUTS / sizeof LAYOUTS[0]);

} // namespace

int zv_screen_pixels_size(int format)
{
    return format > 0 && format < FORMAT_COUNT ? LAYOUTS[format].size : 0;
}

bool zv_screen_pixels_to_bgra(int format, const uint8_t* in, size_t stride, int width, int height,
                              uint8_t* out, size_t outStride)
{
    const int size = zv_screen_pixels_size(format);
    if (size == 0 || width <= 0 || height <= 0 || stride < size_t(width) * size ||
        outStride < size_t(width) * 4)
        return false;
    const Layout& l = LAYOUTS[format];
    for (int y = 0; y < height; y++) {
        const uint8_t* p = in + size_t(y) * stride;
        uint8_t* q = out + size_t(y) * outStride;
        if (format == ZV_SCREEN_PIXELS_BGRA || format == ZV_SCREEN_PIXELS_BGRX) {
            // The grabber's own order: one copy; padding is never read as transparency.
            memcpy(q, p, size_t(width) * 4);
            if (l.alpha < 0)
                for (int x = 0; x < width; x++)
                    q[4 * x + 3] = 255;
            continue;
        }
        for (int x = 0; x < width; x++, p += size, q += 4) {
            q[0] = p[l.blue];
            q[1] = p[l.green];
            q[2] = p[l.red];
            q[3] = l.alpha < 0 ? 255 : p[l.alpha];
        }
    }
    return true;
}
