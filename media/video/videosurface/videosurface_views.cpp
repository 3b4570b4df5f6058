// Views that share pixel memory (derived copies, crops, panes), derived versions, metadata
// propagation and passthrough identifiers.
#include "common/zv_debugout/zv_debugout.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/video/layout/layout_info.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videosurface/videosurface_internal.h"

#include <cstring>

namespace {

bool viewsIsCopyableFormat(videosurface_pixel_format_t fmt)
{
    switch (fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_YUV420:
    case VIDEOSURFACE_PIXEL_FORMAT_RGB32:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV422:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21:
    case VIDEOSURFACE_PIXEL_FORMAT_RGB565:
        return true;
    default:
        return false;
    }
}

bool viewsIsCroppableFormat(videosurface_pixel_format_t fmt)
{
    switch (fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_YUV420:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV422:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU:
        return true;
    default:
        return false;
    }
}

bool viewsIsWholeWindow(const videosurface* s, int x, int y, int w, int h)
{
    return x == 0 && y == 0 && w == s->width && h == s->height;
}

// Under the lock: the surface at the end of the derivation links, where passthrough ids live.
videosurface* viewsRoot(videosurface* s)
{
    for (;;) {
        if (s->shared_derived_from != nullptr) {
            s = s->shared_derived_from;
        } else if (s->derived_from != nullptr) {
            s = s->derived_from;
        } else {
            return s;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Views

videosurface* videosurface_derived_copy(videosurface* s)
{
    if (s == nullptr) {
        return nullptr;
    }
    videosurface* orig = s->shared_derived_from ? s->shared_derived_from : s;
    zv_media_assertf(!orig->shared_derived_from, "!orig->shared_derived_from");
    zv_media_assertf(viewsIsCopyableFormat(s->fmt),
                     "(to_copy->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420) "
                     "||(to_copy->fmt==VIDEOSURFACE_PIXEL_FORMAT_RGB32) "
                     "||(to_copy->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV422) "
                     "||(to_copy->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12) "
                     "||(to_copy->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU) "
                     "||(to_copy->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21) "
                     "||(to_copy->fmt==VIDEOSURFACE_PIXEL_FORMAT_RGB565)");
    zv_media_assertf(s->fmt == orig->fmt, "to_copy->fmt==orig->fmt");
    videosurface* d = videosurface_alloc_structure();
    if (d == nullptr) {
        return nullptr;
    }
    d->fmt = s->fmt;
    d->width = s->width;
    d->height = s->height;
    d->y = s->y;
    d->u = s->u;
    d->v = s->v;
    d->uv = s->uv;
    d->rgb32 = s->rgb32;
    d->rgb565 = s->rgb565;
    d->stride_y = s->stride_y;
    d->stride_uv = s->stride_uv;
    d->stride_rgb = s->stride_rgb;
    d->yuv422 = s->yuv422;
    d->stride_yuv422 = s->stride_yuv422;
    d->has_alpha = s->has_alpha;
    d->alpha = s->alpha;
    d->stride_alpha = s->stride_alpha;
    d->metadata = s->metadata;
    d->allow_derived = 1;
    d->sflags = SFLAG_OK;
    d->marker = VIDEOSURFACE_MARKER_VALUE;
    d->marker2 = VIDEOSURFACE_MARKER_VALUE;
    d->strong_reference_count = 1;
    d->mh = mhint_reference(s->mh);
    d->layout = layout_info_reference(s->layout);
    d->pane_data = zv_media_control_container_reference(s->pane_data);
    d->shared_derived_from = videosurface_reference(orig);
    dbgout("derived copy", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(d)));
    return d;
}

videosurface* videosurface_crop(videosurface* s, int x, int y, int w, int h)
{
    if (viewsIsWholeWindow(s, x, y, w, h)) {
        return videosurface_reference(s);
    }
    zv_media_assertf(viewsIsCroppableFormat(s->fmt),
                     "(s->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420) "
                     "||(s->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12) "
                     "||(s->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21) "
                     "||(s->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV422) "
                     "||(s->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU)");
    bool even = videosurface_get_position_alignment_factor(s->fmt) == 2;
    bool ok = videosurface_validate_dimensions(s->fmt, w, h) && x >= 0 && y >= 0 &&
              (!even || ((x | y) & 1) == 0) && x + w <= s->width && y + h <= s->height &&
              s->fmt != VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU;
    zv_media_assertf(ok, "videosurface_crop: bad window %dx%d at %d,%d for %s %dx%d surf %p", w, h,
                     x, y, videosurface_pixel_format_name(s->fmt), s->width, s->height,
                     static_cast<void*>(s));
    videosurface* d = videosurface_derived_copy(s);
    if (d == nullptr) {
        return nullptr;
    }
    switch (s->fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_YUV420:
        d->y += x + y * d->stride_y;
        d->u += (y / 2) * d->stride_uv + x / 2;
        d->v += (y / 2) * d->stride_uv + x / 2;
        // A cropped picture keeps its own alpha: the alpha plane moves with the luma window.
        if (d->alpha != nullptr) {
            d->alpha += x + y * d->stride_alpha;
        }
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21:
        d->y += x + y * d->stride_y;
        d->uv += (y / 2) * d->stride_uv + (x & ~1);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_YUV422:
        d->yuv422 += y * d->stride_yuv422 + ((2 * x) & ~3);
        break;
    default:
        break;
    }
    d->width = w;
    d->height = h;
    if (s->metadata.flags & VIDEOSURFACE_PAR_MADE_UP) {
        d->metadata.par = guess_par_from_size(w, h);
    }
    dbgout("crop", static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(w),
           static_cast<uint32_t>(h));
    return d;
}

videosurface* videosurface_safe_crop(videosurface* s, int x, int y, int w, int h)
{
    if (s == nullptr) {
        return nullptr;
    }
    if (viewsIsWholeWindow(s, x, y, w, h)) {
        return videosurface_reference(s);
    }
    if (s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU) {
        return nullptr;
    }
    // 64-bit: windows near the int limits must not wrap.
    int64_t left = (static_cast<int64_t>(x) + 1) & ~int64_t(1);
    int64_t top = (static_cast<int64_t>(y) + 1) & ~int64_t(1);
    left = left < 0 ? 0 : left;
    top = top < 0 ? 0 : top;
    int64_t right = (static_cast<int64_t>(x) + w) & ~int64_t(1);
    int64_t bottom = (static_cast<int64_t>(y) + h) & ~int64_t(1);
    right = right > s->width ? s->width : right;
    bottom = bottom > s->height ? s->height : bottom;
    right = right < left ? left : right;
    bottom = bottom < top ? top : bottom;
    if (right == left || bottom == top) {
        return nullptr;
    }
    return videosurface_crop(s, static_cast<int>(left), static_cast<int>(top),
                             static_cast<int>(right - left), static_cast<int>(bottom - top));
}

videosurface* videosurface_extract_pane(videosurface* s, unsigned uid, unsigned* flags)
{
    layout_info* layout = s->layout;
    if (layout == nullptr) {
        return nullptr;
    }
    const layout_pane* pane = nullptr;
    for (int i = 0; i < layout->num_panes; ++i) {
        if (layout->panes[i].uid == uid) {
            pane = &layout->panes[i];
            break;
        }
    }
    if (pane == nullptr) {
        return nullptr;
    }
    if (flags != nullptr) {
        *flags = pane->flags;
    }
    if (pane->x == 0 && pane->y == 0 && pane->width == s->width && pane->height == s->height) {
        return videosurface_reference(s);
    }
    videosurface* crop = videosurface_safe_crop(s, pane->x, pane->y, pane->width, pane->height);
    if (crop == nullptr) {
        return nullptr;
    }
    if (pane->flags & LAYOUT_PANE_FLAG_SOURCE_INFO) {
        crop->metadata.source_width = pane->orig_w;
        crop->metadata.source_height = pane->orig_h;
    }
    if (crop->pane_data != nullptr) {
        zv_media_control_container* own = zv_media_control_container_filter(crop->pane_data, uid);
        zv_media_control_container_destroy(crop->pane_data);
        crop->pane_data = own;
    }
    return crop;
}

// ---------------------------------------------------------------------------------------------
// Derived versions

void videosurface_set_as_derivation(videosurface* v, videosurface* o)
{
    if (v == nullptr || v == o) {
        return;
    }
    videosurface_lock();
    int start = videosurface_op_start(v);
    zv_media_assertf(v->strong_reference_count != 0, "surf->strong_reference_count!=0");
    if (v->derived_from == nullptr) {
        videosurface* root = o->derived_from ? o->derived_from : o;
        zv_media_assertf(root->derived_from == nullptr, "original->derived_from==0");
        if (v != root && root->allow_derived) {
            for (int i = 0; i < VIDEOSURFACE_MAX_DERIVEES; ++i) {
                if (root->derivees[i] == nullptr) {
                    root->derivees[i] = v;
                    ++root->weak_reference_count;
                    v->derived_from = root;
                    __atomic_add_fetch(&v->strong_reference_count, 1, __ATOMIC_RELAXED);
                    g_videosurface.derivations.fetch_add(1);
                    break;
                }
            }
        }
    }
    videosurface_op_stop(v, start);
    videosurface_unlock();
}

videosurface* videosurface_find_version(videosurface* s, int width, int height,
                                        videosurface_pixel_format_t fmt)
{
    videosurface* found = nullptr;
    videosurface_lock();
    for (videosurface* at = s; at != nullptr && found == nullptr; at = at->derived_from) {
        for (int i = -1; i < VIDEOSURFACE_MAX_DERIVEES; ++i) {
            videosurface* c = i < 0 ? at : at->derivees[i];
            if (c != nullptr && (c->sflags & SFLAG_INVALID_FOR_USE) == 0 && c->width == width &&
                c->height == height && c->fmt == fmt) {
                ++c->strong_reference_count;
                found = c;
                break;
            }
        }
    }
    videosurface_unlock();
    return found;
}

void videosurface_disallow_derived_surfaces(videosurface* s)
{
    videosurface_lock();
    s->allow_derived = 0;
    videosurface_unlock();
}

// ---------------------------------------------------------------------------------------------
// Metadata

void videosurface_propagate_metadata(videosurface* from, videosurface* to)
{
    if (from == nullptr || to == nullptr) {
        return;
    }
    const videosurface_metadata& f = from->metadata;
    videosurface_metadata& t = to->metadata;
    t.sample_time = f.sample_time;
    t.ntp_time = f.ntp_time;
    t.source_creation_time = f.source_creation_time;
    t.par = f.par;
    t.ssrc = f.ssrc;
    t.flags = f.flags;
    std::memcpy(t.choice_values, f.choice_values, sizeof(t.choice_values));
    t.choice_value_extra = f.choice_value_extra;
    t.history = f.history;
    t.source_width = f.source_width;
    t.source_height = f.source_height;
    t.source_par = f.source_par;
    t.usage_info = f.usage_info;
    t.source_format_info = f.source_format_info;
    t.lipsync_ntp = f.lipsync_ntp;
    t.lipsync_uncompensated = f.lipsync_uncompensated;
    t.lipsync_rtp = f.lipsync_rtp;
    t.compose_hint_value = f.compose_hint_value;
    t.compose_hint = f.compose_hint;
    t.roi = f.roi;
    std::memcpy(t.compose_extra, f.compose_extra, sizeof(t.compose_extra));
    videosurface_propagate_passthrough_id(from, to, true);
}

void videosurface_propagate_passthrough_id(videosurface* from, videosurface* to, bool allow_flag)
{
    uint64_t frame = 0;
    uint8_t flag = 0;
    uint32_t reasons = 0;
    uint64_t handle = videosurface_get_passthrough_id(from, &frame, &flag, &reasons);
    videosurface_set_passthrough_id(to, handle, frame, (flag != 0) && allow_flag, reasons);
}

void videosurface_propagate_pane_data(videosurface* from, videosurface* to)
{
    if (from == nullptr || to == nullptr) {
        return;
    }
    zv_media_assertf(to->pane_data == nullptr, "d->pane_data==0");
    to->pane_data = zv_media_control_container_reference(from->pane_data);
}

void videosurface_propagate_latency_tracer(videosurface* from, videosurface* to)
{
    (void)from;
    (void)to;
}

void videosurface_latency_trace(videosurface* s, unsigned point, unsigned value)
{
    (void)s;
    (void)point;
    (void)value;
}

uint64_t videosurface_get_passthrough_id(videosurface* s, uint64_t* frame, uint8_t* flag,
                                         uint32_t* reasons)
{
    if (s == nullptr) {
        if (reasons != nullptr) {
            *reasons |= VIDEOSURFACE_PASSTHROUGH_REASON_NONE_FOUND;
        }
        return 0;
    }
    uint64_t handle = 0;
    videosurface_lock();
    uint32_t collected = s->passthrough_reasons;
    for (videosurface* at = s; at != nullptr;) {
        if (at->metadata.flags & VIDEOSURFACE_NO_PASSTHROUGH) {
            break;
        }
        if (at->passthrough != 0) {
            handle = at->passthrough;
            if (frame != nullptr) {
                *frame = at->passthrough_frame;
            }
            if (flag != nullptr) {
                *flag = at->passthrough_flag;
            }
            break;
        }
        at = at->derived_from ? at->derived_from : at->shared_derived_from;
        if (at != nullptr) {
            collected |= at->passthrough_reasons;
        }
    }
    videosurface_unlock();
    if (handle == 0 && reasons != nullptr) {
        *reasons |= collected ? collected : VIDEOSURFACE_PASSTHROUGH_REASON_NONE_FOUND;
    }
    return handle;
}

void videosurface_set_passthrough_id(videosurface* s, uint64_t handle, uint64_t frame, bool flag,
                                     uint32_t reasons)
{
    if (s == nullptr) {
        return;
    }
    videosurface_lock();
    videosurface* root = viewsRoot(s);
    if (root->passthrough == 0) {
        root->passthrough = handle;
        root->passthrough_frame = frame;
        root->passthrough_flag = flag ? 1 : 0;
        root->passthrough_reasons |= reasons;
    } else if (root->passthrough == handle) {
        root->passthrough_reasons |= reasons;
    }
    videosurface_unlock();
}

void videosurface_set_source_creation_time(videosurface* s, media_clock* clock)
{
    if (s == nullptr) {
        return;
    }
    videosurface_set_source_creation_time(s, static_cast<uint64_t>(media_clock_90khz(clock)));
}

void videosurface_set_source_creation_time(videosurface* s, uint64_t time_90khz)
{
    if (s == nullptr) {
        return;
    }
    s->metadata.source_creation_time = time_90khz;
    s->metadata.flags |= VIDEOSURFACE_SOURCE_CREATION_TIME_SET;
}

void videosurface_set_as_original(videosurface* s)
{
    if (s == nullptr) {
        return;
    }
    if (s->metadata.source_width == 0) {
        s->metadata.source_width = static_cast<uint16_t>(s->width);
        s->metadata.source_height = static_cast<uint16_t>(s->height);
    }
    s->metadata.source_par = s->metadata.par;
}
