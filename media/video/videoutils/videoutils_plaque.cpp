// Text plaques: the translucent, optionally rounded backgrounds behind pane texts. The colour is
// painted opaque over the whole surface and the opacity goes to the alpha plane, so the
// compositor's blend decides how much of it shows.
#include "media/media_common/include/zv_media_debug.h"
#include "media/video/videoutils/videoutils.h"
#include "media/video/videoutils/videoutils_draw.h"

#include <algorithm>

namespace {

int vpClampSize(int size)
{
    return std::min(std::max(size, 2), 4096);
}

void vpFillAlpha(videosurface* s, int w, int h, uint8_t alpha)
{
    for (int y = 0; y < h; ++y) {
        std::fill(s->alpha + y * s->stride_alpha, s->alpha + y * s->stride_alpha + w, alpha);
    }
}

// Anti-aliased corners: the share of 4 x 4 sub-samples of each corner pixel inside the ellipse
// with radii rx, ry, mirrored to all four corners.
void vpRoundCorners(videosurface* s, int w, int h, int rx, int ry, unsigned opacity)
{
    for (int j = 0; j < ry; ++j) {
        for (int i = 0; i < rx; ++i) {
            unsigned count = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    double dy = 1.0 - (4 * j + sy + 0.5) / (4.0 * ry);
                    double dx = 1.0 - (4 * i + sx + 0.5) / (4.0 * rx);
                    if (dy * dy + dx * dx < 1.0) {
                        ++count;
                    }
                }
            }
            uint8_t alpha = static_cast<uint8_t>((count * opacity + 8) / 16);
            s->alpha[j * s->stride_alpha + i] = alpha;
            s->alpha[j * s->stride_alpha + (w - 1 - i)] = alpha;
            s->alpha[(h - 1 - j) * s->stride_alpha + i] = alpha;
            s->alpha[(h - 1 - j) * s->stride_alpha + (w - 1 - i)] = alpha;
        }
    }
}

} // namespace

videosurface* videosurface_create_plaque(int text_width, int text_height, int style, unsigned int a,
                                         unsigned int b, unsigned int c, unsigned int margin_x,
                                         unsigned int margin_y, int* text_x, int* text_y)
{
    zv_media_assertf(text_x != nullptr, "text_x");
    zv_media_assertf(text_y != nullptr, "text_y");
    int w = 0;
    int h = 0;
    unsigned colour = 0xff808000u;
    unsigned opacity = 0;
    switch (style) {
    case VIDEOSURFACE_PLAQUE_STYLE_INVISIBLE:
        w = text_width;
        h = text_height;
        *text_x = 0;
        *text_y = 0;
        break;
    case VIDEOSURFACE_PLAQUE_STYLE_ROUNDED:
        w = text_width + 2 * static_cast<int>(margin_x);
        h = text_height + 2 * static_cast<int>(margin_y);
        colour = c;
        opacity = c >> 24;
        *text_x = static_cast<int>(margin_x);
        *text_y = static_cast<int>(margin_y);
        break;
    case VIDEOSURFACE_PLAQUE_STYLE_BAR:
        w = static_cast<int>(a);
        h = text_height + 2 * static_cast<int>(c);
        colour = b;
        opacity = b >> 24;
        *text_x = (static_cast<int>(a) - text_width) / 2;
        *text_y = static_cast<int>(c);
        break;
    default:
        zv_media_assertf(0, "0");
        return nullptr;
    }
    w = vpClampSize(w);
    h = vpClampSize(h);
    videosurface* ret = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, (w + 1) & ~1,
                                            (h + 1) & ~1, VIDEOSURFACE_FLAG_ALPHA);
    zv_media_assertf(ret != nullptr, "ret");
    videosurface_clear(ret, colour | 0xff000000u);
    vpFillAlpha(ret, ret->width, ret->height, 0);
    if (style != VIDEOSURFACE_PLAQUE_STYLE_INVISIBLE) {
        vpFillAlpha(ret, w, h, static_cast<uint8_t>(opacity));
    }
    if (style == VIDEOSURFACE_PLAQUE_STYLE_ROUNDED) {
        int rx = std::min(static_cast<int>(std::min(a, 4096u)), w / 2);
        int ry = std::min(static_cast<int>(std::min(b, 4096u)), h / 2);
        vpRoundCorners(ret, w, h, rx, ry, opacity);
    }
    return ret;
}
