// Clipping of fill rectangles and copy windows, and the checks of their results.
#include "media/media_common/include/zv_media_debug.h"
#include "media/video/videoutils/videoutils.h"

#include <algorithm>

namespace {

// One axis of a fill rectangle: position and length, clipped to [0, size) and the window.
void vuClipSetAxis(int size, int16_t* pos, int16_t* len, const int16_t* clip_pos,
                   const int16_t* clip_len)
{
    int p = *pos;
    int l = *len;
    if (p < 0) {
        l += p;
        p = 0;
    }
    l = std::min(l, size - p);
    if (clip_pos != nullptr) {
        int q = std::max(static_cast<int>(*clip_pos), p);
        l -= q - p;
        l = std::min(l, *clip_pos + *clip_len - q);
        p = q;
    }
    *pos = static_cast<int16_t>(p);
    *len = static_cast<int16_t>(std::max(l, 0));
}

// One axis of a copy: the source position, the destination position and the length move
// together.
void vuClipCopyAxis(int src_size, int dst_size, int16_t* src_pos, int16_t* dst_pos, int16_t* len,
                    const int16_t* clip_pos, const int16_t* clip_len)
{
    int s = *src_pos;
    int d = *dst_pos;
    int l = *len;
    if (s < 0) {
        d -= s;
        l += s;
        s = 0;
    }
    if (d < 0) {
        s -= d;
        l += d;
        d = 0;
    }
    l = std::min({l, src_size - s, dst_size - d});
    if (clip_pos != nullptr) {
        if (*clip_pos > d) {
            int shift = *clip_pos - d;
            s += shift;
            d += shift;
            l -= shift;
        }
        l = std::min(l, *clip_pos + *clip_len - d);
    }
    *src_pos = static_cast<int16_t>(s);
    *dst_pos = static_cast<int16_t>(d);
    *len = static_cast<int16_t>(std::max(l, 0));
}

} // namespace

void videosurface_clip_set_window(int surf_width, int surf_height, videosurface_rectangle* set_rect,
                                  videosurface_rectangle* clip_rect)
{
    vuClipSetAxis(surf_width, &set_rect->x, &set_rect->w, clip_rect ? &clip_rect->x : nullptr,
                  clip_rect ? &clip_rect->w : nullptr);
    vuClipSetAxis(surf_height, &set_rect->y, &set_rect->h, clip_rect ? &clip_rect->y : nullptr,
                  clip_rect ? &clip_rect->h : nullptr);
    videosurface_validate_set_window(surf_width, surf_height, set_rect, clip_rect);
}

void videosurface_validate_set_window(int surf_width, int surf_height,
                                      videosurface_rectangle* set_rect,
                                      videosurface_rectangle* clip_rect)
{
    zv_media_assertf(set_rect->w >= 0, "set_rect->w>=0");
    zv_media_assertf(set_rect->h >= 0, "set_rect->h>=0");
    if (set_rect->w == 0 || set_rect->h == 0) {
        return;
    }
    zv_media_assertf(set_rect->x >= 0 && set_rect->x + set_rect->w <= surf_width,
                     "set_rect->x>=0 && set_rect->x+set_rect->w<=surf_width");
    zv_media_assertf(set_rect->y >= 0 && set_rect->y + set_rect->h <= surf_height,
                     "set_rect->y>=0 && set_rect->y+set_rect->h<=surf_height");
    if (clip_rect != nullptr) {
        zv_media_assertf(set_rect->x >= clip_rect->x &&
                             set_rect->x + set_rect->w <= clip_rect->x + clip_rect->w,
                         "set_rect->x>=clip_rect->x && "
                         "set_rect->x+set_rect->w<=clip_rect->x+clip_rect->w");
        zv_media_assertf(set_rect->y >= clip_rect->y &&
                             set_rect->y + set_rect->h <= clip_rect->y + clip_rect->h,
                         "set_rect->y>=clip_rect->y && "
                         "set_rect->y+set_rect->h<=clip_rect->y+clip_rect->h");
    }
}

void videosurface_clip_copy_window(int dst_width, int dst_height,
                                   videosurface_coordinates* dst_coords, videosurface* src,
                                   videosurface_rectangle* src_rect,
                                   videosurface_rectangle* dst_clip)
{
    vuClipCopyAxis(src->width, dst_width, &src_rect->x, &dst_coords->x, &src_rect->w,
                   dst_clip ? &dst_clip->x : nullptr, dst_clip ? &dst_clip->w : nullptr);
    vuClipCopyAxis(src->height, dst_height, &src_rect->y, &dst_coords->y, &src_rect->h,
                   dst_clip ? &dst_clip->y : nullptr, dst_clip ? &dst_clip->h : nullptr);
    videosurface_validate_copy_window(dst_width, dst_height, dst_coords, src, src_rect, dst_clip);
}

void videosurface_validate_copy_window(int dst_width, int dst_height,
                                       videosurface_coordinates* dst_coords, videosurface* src,
                                       videosurface_rectangle* src_rect,
                                       videosurface_rectangle* dst_clip)
{
    zv_media_assertf(src_rect->w >= 0, "src_rect->w>=0");
    zv_media_assertf(src_rect->h >= 0, "src_rect->h>=0");
    if (src_rect->w == 0 || src_rect->h == 0) {
        return;
    }
    zv_media_assertf(src_rect->x >= 0 && src_rect->x + src_rect->w <= src->width,
                     "src_rect->x>=0 && src_rect->x+src_rect->w<=src->width");
    zv_media_assertf(src_rect->y >= 0 && src_rect->y + src_rect->h <= src->height,
                     "src_rect->y>=0 && src_rect->y+src_rect->h<=src->height");
    zv_media_assertf(dst_coords->x >= 0 && dst_coords->x + src_rect->w <= dst_width,
                     "dst_coords->x>=0 && dst_coords->x+src_rect->w<=dst_width");
    zv_media_assertf(dst_coords->y >= 0 && dst_coords->y + src_rect->h <= dst_height,
                     "dst_coords->y>=0 && dst_coords->y+src_rect->h<=dst_height");
    if (dst_clip != nullptr) {
        zv_media_assertf(dst_coords->x >= dst_clip->x &&
                             dst_coords->x + src_rect->w <= dst_clip->x + dst_clip->w,
                         "dst_coords->x>=dst_clip->x && "
                         "dst_coords->x+src_rect->w<=dst_clip->x+dst_clip->w");
        zv_media_assertf(dst_coords->y >= dst_clip->y &&
                             dst_coords->y + src_rect->h <= dst_clip->y + dst_clip->h,
                         "dst_coords->y>=dst_clip->y && "
                         "dst_coords->y+src_rect->h<=dst_clip->y+dst_clip->h");
    }
}

void videosurface_check_rectangle_alignment(videosurface_rectangle r, int factor)
{
    zv_media_assertf(
        r.x % factor == 0 && r.y % factor == 0 && r.w % factor == 0 && r.h % factor == 0, "0");
}

void videosurface_check_coordinate_alignment(videosurface_coordinates c, int factor)
{
    zv_media_assertf(c.x % factor == 0 && c.y % factor == 0, "0");
}
