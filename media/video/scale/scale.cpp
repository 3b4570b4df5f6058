// The scaler dispatcher: shortcuts first (same size, a version already made, a version made from
// the same original), then large reductions as halvings, then the scalers from the most
// specialised to the most general, then conversion to YUV420 as the last resort.
#include "media/video/scale/scale.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/ipp_video/ipp_interface_video.h"
#include "media/video/videoutils/videoutils.h"

uint32_t scale_override = 0;

namespace {

const uint32_t SCALE_OVERRIDE_NO_SAME_SIZE = 0x01;
const uint32_t SCALE_OVERRIDE_NO_LOOKUP = 0x02;
const uint32_t SCALE_OVERRIDE_NO_FAST = 0x78;
const uint32_t SCALE_OVERRIDE_NO_IMAGE_LIBRARY = 0x34;
const uint32_t SCALE_OVERRIDE_NO_BILINEAR = 0x20;
const uint32_t SCALE_OVERRIDE_NO_HALVING = 0x80;

// A version made from the same original at the smallest size a chain of halvings of the
// original passes on its way to width x height: scaling from it gives the same picture sooner.
videosurface* scReuseSource(videosurface* surf, int width, int height)
{
    const videosurface_metadata& md = surf->metadata;
    if (md.source_width == 0 || md.source_height == 0) {
        return nullptr;
    }
    int a = videosurface_get_position_alignment_factor(surf);
    int d = md.source_width;
    int f = md.source_height;
    while (((d >> 1) & -a) >= width && ((f >> 1) & -a) >= height) {
        d = (d >> 1) & -a;
        f = (f >> 1) & -a;
    }
    if ((d == surf->width && f == surf->height) || (d == width && f == height)) {
        return nullptr;
    }
    videosurface* version = videosurface_find_version(surf, d, f, surf->fmt);
    if (version == nullptr) {
        return nullptr;
    }
    videosurface* result = nullptr;
    if (version->metadata.source_width == md.source_width &&
        version->metadata.source_height == md.source_height) {
        result = videosurface_scale(version, width, height);
    }
    videosurface_destroy(version);
    return result;
}

videosurface* scTryScalers(videosurface* surf, int width, int height)
{
    videosurface* r = scale_half(surf, width, height);
    if (r == nullptr) {
        r = scale_two_thirds(surf, width, height);
    }
    if (r == nullptr && (scale_override & SCALE_OVERRIDE_NO_FAST) == 0) {
        r = scale_fast(surf, width, height);
    }
    if (r == nullptr && (scale_override & SCALE_OVERRIDE_NO_IMAGE_LIBRARY) == 0 && is_using_ipp()) {
        r = ipp_scale(surf, width, height);
    }
    if (r == nullptr && (scale_override & SCALE_OVERRIDE_NO_BILINEAR) == 0) {
        r = scale_bilinear(surf, width, height);
    }
    if (r == nullptr) {
        r = scale_point_sample(surf, width, height);
    }
    return r;
}

// Crop mode for pictures so long or so tall that scaling the whole picture to cover the target
// would make a picture larger than any surface: the middle of the source at the target's shape
// is scaled instead, which gives the same window.
void scCropMiddle(videosurface* result, videosurface* src, int w, int h, int a)
{
    int cw = src->width;
    int ch = src->height;
    if (static_cast<int64_t>(w) * src->height < static_cast<int64_t>(h) * src->width) {
        cw = static_cast<int>(static_cast<int64_t>(w) * src->height / h) & -a;
    } else {
        ch = static_cast<int>(static_cast<int64_t>(h) * src->width / w) & -a;
    }
    videosurface_clear(result);
    videosurface* middle = videosurface_safe_crop(src, ((src->width - cw) / 2) & -a,
                                                  ((src->height - ch) / 2) & -a, cw, ch);
    if (middle == nullptr) {
        return;
    }
    videosurface* s = videosurface_scale(middle, w, h);
    videosurface_clipped_copy(result, 0, 0, s, 0, 0, w, h);
    videosurface_safe_destroy(&s, false);
    videosurface_destroy(middle);
}

} // namespace

videosurface* videosurface_scale(videosurface* surf, int width, int height)
{
    if (surf == nullptr) {
        return nullptr;
    }
    videosurface_validate(surf);
    videosurface_pixel_format_t fmt = surf->fmt;
    if (!videosurface_validate_dimensions(fmt, width, height)) {
        zv_media_assertf(0, "scale failed dimension check %s %dx%d",
                         videosurface_pixel_format_name(fmt), width, height);
    }
    if ((scale_override & SCALE_OVERRIDE_NO_SAME_SIZE) == 0 && width == surf->width &&
        height == surf->height) {
        return videosurface_reference(surf);
    }
    if ((scale_override & SCALE_OVERRIDE_NO_LOOKUP) == 0) {
        videosurface* found = videosurface_find_version(surf, width, height, fmt);
        if (found != nullptr) {
            return found;
        }
    }
    videosurface* reused = scReuseSource(surf, width, height);
    if (reused != nullptr) {
        return reused;
    }
    if ((scale_override & SCALE_OVERRIDE_NO_HALVING) == 0) {
        int a = videosurface_get_position_alignment_factor(surf);
        int hw = (surf->width / 2) & -a;
        int hh = (surf->height / 2) & -a;
        if (hw >= width && hh >= height && (hw != width || hh != height)) {
            videosurface* half = videosurface_scale(surf, hw, hh);
            videosurface* r = videosurface_scale(half, width, height);
            videosurface_safe_destroy(&half, false);
            return r;
        }
    }
    videosurface* r = scTryScalers(surf, width, height);
    if (r != nullptr) {
        return r;
    }
    videosurface* converted = videosurface_convert(surf, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    if (converted == nullptr) {
        return nullptr;
    }
    r = videosurface_scale(converted, width, height);
    videosurface_destroy(converted);
    return r;
}

videosurface* videosurface_scale(videosurface* surf, int width, int height, bool preserve_aspect,
                                 bool crop)
{
    if (surf == nullptr) {
        return nullptr;
    }
    float ratio = (static_cast<float>(surf->width) / static_cast<float>(surf->height)) /
                  (static_cast<float>(width) / static_cast<float>(height));
    if (!preserve_aspect || (ratio > 0.97f && ratio < 1.03f)) {
        return videosurface_scale(surf, width, height);
    }
    videosurface* src = surf;
    videosurface* converted = nullptr;
    if (surf->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV422) {
        converted = videosurface_convert(surf, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
        if (converted == nullptr) {
            return nullptr;
        }
        src = converted;
    }
    int a = videosurface_get_position_alignment_factor(src);
    int fitH = (width * src->height / src->width) & -a;
    int fitW = (height * src->width / src->height) & -a;
    videosurface* result = videosurface_create(src->fmt, width, height, 0);
    zv_media_assertf(result != nullptr, "result");
    videosurface_propagate_metadata(src, result);
    videosurface_propagate_pane_data(src, result);
    videosurface* s = nullptr;
    if (crop) {
        int w = (fitW > width ? fitW : width) & -a;
        int h = (fitH > height ? fitH : height) & -a;
        if (videosurface_validate_dimensions(src->fmt, w, h)) {
            s = videosurface_scale(src, w, h);
            videosurface_clipped_copy(result, 0, 0, s, ((w - width) / 2) & -a,
                                      ((h - height) / 2) & -a, w, h);
        } else {
            scCropMiddle(result, src, width, height, a);
        }
    } else {
        int w = (fitW < width ? fitW : width) & -a;
        int h = (fitH < height ? fitH : height) & -a;
        videosurface_clear(result);
        // A picture too thin to keep a row at this size leaves only the black.
        if (w > 0 && h > 0) {
            s = videosurface_scale(src, w, h);
            videosurface_clipped_copy(result, ((width - w) / 2) & -a, ((height - h) / 2) & -a, s, 0,
                                      0, w, h);
        }
    }
    videosurface_safe_destroy(&s, false);
    videosurface_safe_destroy(&converted, false);
    return result;
}

videosurface* videosurface_scale_approx_preserve_aspect_ratio(videosurface* surf, int width,
                                                              int height, bool fit)
{
    if (surf == nullptr) {
        return nullptr;
    }
    float sx = static_cast<float>(width) / static_cast<float>(surf->width);
    float sy = static_cast<float>(height) / static_cast<float>(surf->height);
    float s = fit ? (sx < sy ? sx : sy) : (sx > sy ? sx : sy);
    int a = videosurface_get_position_alignment_factor(surf);
    int w = static_cast<int>(static_cast<float>(surf->width) * s + 0.5f) & -a;
    int h = static_cast<int>(static_cast<float>(surf->height) * s + 0.5f) & -a;
    // A very long or tall picture keeps at least one aligned row or column.
    return videosurface_scale(surf, w > a ? w : a, h > a ? h : a);
}
