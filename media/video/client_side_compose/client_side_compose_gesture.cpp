// Gestures of the owner's pointer and touch input: a press on the self view hands the drag to
// it; a press on a zoomable pane pans and zooms that pane, and the release snaps it back into
// its allowed range and tells the sender which region is now visible.
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/client_side_compose/client_side_compose_internal.h"
#include "media/video/client_side_compose/client_side_compose_main_video.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Moving more than this in x or y makes a drag count as moved (a click stays a click).
const float kMoveThreshold = 6.0f;
// The strip of other panes keeps this gap to a panned pane.
const float kStripGap = 6.0f;

float homeWidth(const client_side_compose_object* object)
{
    return object->home.right - object->home.left;
}

// Start-rectangle width over home width: the pane's zoom when the gesture began.
float startZoom(const client_side_compose* csc, const client_side_compose_object* object)
{
    float hw = homeWidth(object);
    return hw > 0 ? (csc->gesture_start_rect[1] - csc->gesture_start_rect[0]) / hw : 1.0f;
}

void moveObject(client_side_compose* csc, client_side_compose_object* object)
{
    csc_rect r = csc_gesture_rect(csc, csc->gesture_scale);
    object->current.left = r.left;
    object->current.right = r.right;
    object->current.top = r.top;
    object->current.bottom = r.bottom;
    object->last_interaction = zv_millisecond_clock();
}

// The bottom limit of a panned pane: above the strip of other panes, or the canvas bottom.
float verticalLimit(const client_side_compose* csc, const client_side_compose_object* object)
{
    bool any = false;
    float top = 0;
    for (const auto& o : csc->objects) {
        if (csc_object_in_use(&o) && !(o.pane.flags & LAYOUT_PANE_FLAG_IMPORTANT)) {
            top = !any || o.home.top < top ? o.home.top : top;
            any = true;
        }
    }
    if (!any) {
        return static_cast<float>(csc->canvas_height);
    }
    float v = top - kStripGap;
    return v < object->home.bottom ? object->home.bottom : v;
}

} // namespace

client_side_compose_object* csc_gesture_pane(client_side_compose* csc)
{
    if (!csc->gesture_active || csc->gesture_on_self_view) {
        return nullptr;
    }
    return csc_find_object_by_uid(csc, csc->gesture_uid);
}

float csc_zoom_limit(const client_side_compose* csc, const client_side_compose_object* object)
{
    float hw = homeWidth(object);
    float m = 2.5f;
    if (csc_pane_has_source(object) && hw > 0) {
        m = object->pane.orig_w / hw * csc->device_pixel_ratio;
    }
    return m > 1 ? m : 1.0f;
}

float csc_clamp_gesture_scale(const client_side_compose* csc,
                              const client_side_compose_object* object, float scale, int* zoomed)
{
    scale = scale < 0.0625f ? 0.0625f : (scale > 16 ? 16 : scale);
    float e = startZoom(csc, object);
    float limit = csc_zoom_limit(csc, object);
    if (e <= 0) {
        return scale;
    }
    if (scale * e < 1) {
        *zoomed = 0;
        scale = 1 / e;
    } else if (scale * e > limit) {
        *zoomed = 1;
        scale = limit / e;
    }
    return scale;
}

bool csc_clamp_content(const client_side_compose* csc, const csc_placement& home, float limit,
                       csc_rect* r)
{
    float dx = 0;
    float dy = 0;
    // Cover the viewport: no gap inside the home rectangle.
    if (r->right > home.right && r->left > home.left) {
        dx = home.left - r->left;
    } else if (home.right > r->right && home.left > r->left) {
        dx = home.right - r->right;
    }
    if (r->bottom > home.bottom && r->top > home.top) {
        dy = home.top - r->top;
    } else if (home.bottom > r->bottom && home.top > r->top) {
        dy = home.bottom - r->bottom;
    }
    bool moved = dx != 0 || dy != 0;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    // Stay on the canvas: no gap at its left edge or right edge, nor above it or above limit.
    float edge[2] = {static_cast<float>(csc->canvas_width), limit};
    float* low[2] = {&r->left, &r->top};
    float* high[2] = {&r->right, &r->bottom};
    for (int k = 0; k < 2; ++k) {
        float d = 0;
        if (*high[k] > edge[k] && *low[k] > 0) {
            d = std::max(edge[k] - *high[k], -*low[k]);
        } else if (edge[k] > *high[k] && *low[k] < 0) {
            d = std::min(edge[k] - *high[k], -*low[k]);
        }
        *low[k] += d;
        *high[k] += d;
        moved |= d != 0;
    }
    return moved;
}

csc_rect csc_gesture_rect(const client_side_compose* csc, float s)
{
    const float* r = csc->gesture_start_rect;
    float sx = csc->gesture_start_x;
    float sy = csc->gesture_start_y;
    return {(r[0] - sx) * s + sx + csc->gesture_dx, (r[1] - sx) * s + sx + csc->gesture_dx,
            (r[2] - sy) * s + sy + csc->gesture_dy, (r[3] - sy) * s + sy + csc->gesture_dy};
}

void client_side_compose_begin_gesture(client_side_compose* csc, int x, int y)
{
    zv_media_assertf(csc != nullptr, "csc");
    csc_check(csc);
    if (csc->gesture_active) {
        client_side_compose_end_gesture(csc, false);
    }
    csc->gesture_moved = false;
    if (client_side_compose_self_video_begin_gesture(csc->self_video, x, y)) {
        csc->gesture_active = true;
        csc->gesture_on_self_view = true;
        csc->gesture_uid = 0;
        csc->gesture_start_x = static_cast<float>(x);
        csc->gesture_start_y = static_cast<float>(y);
        csc->gesture_last_x = static_cast<float>(x);
        csc->gesture_last_y = static_cast<float>(y);
        return;
    }
    if (!csc->client_side_active) {
        return;
    }
    uint32_t uid = 0;
    float fx = static_cast<float>(x);
    float fy = static_cast<float>(y);
    if (client_side_compose_lookup_pane(csc, fx, fy, &uid, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr) != 1) {
        return;
    }
    client_side_compose_object* object = csc_find_object_by_uid(csc, uid);
    if (!object || !(object->pane.flags & LAYOUT_PANE_FLAG_CONTENT)) {
        return;
    }
    csc->gesture_active = true;
    csc->gesture_on_self_view = false;
    csc->gesture_uid = uid;
    csc->gesture_scale = 1;
    csc->gesture_start_x = fx;
    csc->gesture_start_y = fy;
    csc->gesture_last_x = fx;
    csc->gesture_last_y = fy;
    csc->gesture_dx = 0;
    csc->gesture_dy = 0;
    csc->gesture_start_rect[0] = object->current.left;
    csc->gesture_start_rect[1] = object->current.right;
    csc->gesture_start_rect[2] = object->current.top;
    csc->gesture_start_rect[3] = object->current.bottom;
    object->last_interaction = zv_millisecond_clock();
}

void client_side_compose_update_gesture_translation(client_side_compose* csc, float dx, float dy)
{
    zv_media_assertf(csc != nullptr, "csc");
    if (!csc->gesture_active) {
        return;
    }
    csc->gesture_last_x = csc->gesture_start_x + dx;
    csc->gesture_last_y = csc->gesture_start_y + dy;
    if (csc->gesture_on_self_view) {
        client_side_compose_self_video_update_gesture_translation(
            csc->self_video, static_cast<int>(dx), static_cast<int>(dy));
        return;
    }
    csc->gesture_dx = dx;
    csc->gesture_dy = dy;
    if (dx > kMoveThreshold || dx < -kMoveThreshold || dy > kMoveThreshold ||
        dy < -kMoveThreshold) {
        csc->gesture_moved = true;
    }
    if (client_side_compose_object* object = csc_gesture_pane(csc)) {
        moveObject(csc, object);
    }
}

void client_side_compose_update_gesture_location(client_side_compose* csc, float x, float y)
{
    zv_media_assertf(csc != nullptr, "csc");
    if (!csc->gesture_active) {
        return;
    }
    if (csc->gesture_on_self_view) {
        csc->gesture_last_x = x;
        csc->gesture_last_y = y;
        client_side_compose_self_video_update_gesture_location(csc->self_video, static_cast<int>(x),
                                                               static_cast<int>(y));
        return;
    }
    client_side_compose_update_gesture_translation(csc, x - csc->gesture_start_x,
                                                   y - csc->gesture_start_y);
}

void client_side_compose_update_gesture_scale(client_side_compose* csc, float scale, bool relative,
                                              bool apply)
{
    zv_media_assertf(csc != nullptr, "csc");
    client_side_compose_object* object = csc_gesture_pane(csc);
    if (!object) {
        return;
    }
    if (relative) {
        scale *= csc->gesture_scale;
    }
    csc->gesture_moved = true;
    csc->gesture_scale = csc_clamp_gesture_scale(csc, object, scale, &object->zoomed);
    if (apply) {
        moveObject(csc, object);
    }
}

void client_side_compose_update_gesture_zoom_in_or_out(client_side_compose* csc, bool apply)
{
    zv_media_assertf(csc != nullptr, "csc");
    client_side_compose_object* object = csc_gesture_pane(csc);
    if (!object) {
        return;
    }
    csc->gesture_moved = true;
    float start_width = csc->gesture_start_rect[1] - csc->gesture_start_rect[0];
    if (start_width <= 0) {
        return;
    }
    // Overshoot both ways: the end of the gesture clamps to home size or to the largest size.
    if (object->zoomed == 1) {
        object->zoomed = 0;
        csc->gesture_scale = 0.8f * homeWidth(object) / start_width;
    } else {
        object->zoomed = 1;
        float largest = csc_pane_has_source(object) ? object->pane.orig_w * csc->device_pixel_ratio
                                                    : 2.5f * homeWidth(object);
        csc->gesture_scale = 1.2f * largest / start_width;
    }
    if (apply) {
        moveObject(csc, object);
    }
}

bool client_side_compose_end_gesture(client_side_compose* csc, float x, float y, bool apply,
                                     bool* on_zoomable_out)
{
    zv_media_assertf(csc != nullptr, "csc");
    csc_check(csc);
    if (on_zoomable_out) {
        *on_zoomable_out = false;
    }
    if (!csc->gesture_active) {
        return false;
    }
    if (csc->gesture_on_self_view) {
        csc->gesture_active = false;
        csc->gesture_on_self_view = false;
        return client_side_compose_self_video_end_gesture(csc->self_video, static_cast<int>(x),
                                                          static_cast<int>(y));
    }
    csc->gesture_active = false;
    client_side_compose_object* object = csc_find_object_by_uid(csc, csc->gesture_uid);
    if (!object) {
        return csc->gesture_moved;
    }
    if (on_zoomable_out && (object->pane.flags & LAYOUT_PANE_FLAG_CONTENT)) {
        *on_zoomable_out = true;
    }
    bool snap = apply;
    // A clamp here (the home changed under the gesture) says where the zoom ended too.
    float s = csc_clamp_gesture_scale(csc, object, csc->gesture_scale, &object->zoomed);
    snap |= s != csc->gesture_scale;
    csc->gesture_scale = s;
    csc_rect t = csc_gesture_rect(csc, s);
    snap |= csc_clamp_content(csc, object->home, verticalLimit(csc, object), &t);
    if (snap) {
        object->flags |= CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING;
        object->elapsed = 0;
        object->duration = CLIENT_SIDE_COMPOSE_ANIMATION_TICKS;
        object->from = object->current;
        object->to = object->current;
        object->to.left = t.left;
        object->to.right = t.right;
        object->to.top = t.top;
        object->to.bottom = t.bottom;
    } else if (csc->gesture_moved) {
        // The pane stays where the gesture left it, also when it is still fading in.
        for (csc_placement* p : {&object->from, &object->to}) {
            p->left = object->current.left;
            p->right = object->current.right;
            p->top = object->current.top;
            p->bottom = object->current.bottom;
        }
    }
    csc_send_backchannel_pane_zoom_msg(csc, object);
    if (csc_pane_has_source(object)) {
        const csc_placement& r = snap ? object->to : object->current;
        float rw = r.right - r.left;
        float rh = r.bottom - r.top;
        if (rw > 0 && rh > 0) {
            object->zoom_centre_x = (csc->canvas_width / 2.0f - r.left) / rw;
            object->zoom_centre_y = (csc->canvas_height / 2.0f - r.top) / rh;
        }
    } else {
        object->zoomed = 0;
        object->zoom_centre_x = 0.5f;
        object->zoom_centre_y = 0.5f;
    }
    object->last_interaction = zv_millisecond_clock();
    return csc->gesture_moved;
}

bool client_side_compose_end_gesture(client_side_compose* csc, bool apply)
{
    zv_media_assertf(csc != nullptr, "csc");
    return client_side_compose_end_gesture(csc, csc->gesture_last_x, csc->gesture_last_y, apply,
                                           nullptr);
}
