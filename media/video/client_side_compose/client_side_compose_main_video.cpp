// Highlight, main-video switch, pane lookup and the pane-zoom message of the back channel.
#include "media/video/client_side_compose/client_side_compose_main_video.h"

#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/client_side_compose/client_side_compose_internal.h"
#include "media/video/client_side_compose/client_side_compose_overlay.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"

#include <cstring>

namespace {

const uint64_t kPaneZoomChangedIntervalMs = 99;
const uint64_t kPaneZoomSameIntervalMs = 999;

void cscPutLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Where a running pane gesture puts the pane.
csc_rect gestureTarget(const client_side_compose* csc, const client_side_compose_object* object)
{
    int zoomed = 0;
    return csc_gesture_rect(csc, csc_clamp_gesture_scale(csc, object, csc->gesture_scale, &zoomed));
}

int32_t toWire(float v, float ratio)
{
    return static_cast<int32_t>(v / ratio * 256.0f);
}

} // namespace

uint32_t csc_build_pane_zoom_msg(client_side_compose* csc, const client_side_compose_object* object,
                                 uint8_t* out)
{
    std::memset(out, 0, CSC_PANE_ZOOM_LENGTH);
    out[0] = ZV_MEDIA_CONTROL_VERSION;
    out[1] = ZV_MEDIA_CONTROL_CLIENT_BACKCHANNEL;
    out[3] = CSC_PANE_ZOOM_LENGTH - ZV_MEDIA_CONTROL_HEADER_LENGTH;
    out[8] = CSC_BACKCHANNEL_PANE_ZOOM;
    out[9] = CSC_PANE_ZOOM_LENGTH;
    cscPutLe32(out + 12, object->uid);
    cscPutLe32(out + 16, object->pane.orig_w);
    cscPutLe32(out + 20, object->pane.orig_h);
    const client_side_compose_surface* slot = csc_object_surface(csc, object);
    if (slot && slot->layout) {
        cscPutLe32(out + 24, slot->layout->width);
        cscPutLe32(out + 28, slot->layout->height);
    }
    csc_rect r;
    if (csc->gesture_active && !csc->gesture_on_self_view && csc->gesture_uid == object->uid) {
        r = gestureTarget(csc, object);
    } else {
        const csc_placement& p = (object->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING)
                                     ? object->to
                                     : object->current;
        r = {p.left, p.right, p.top, p.bottom};
    }
    csc_clamp_content(csc, object->home, object->home.bottom, &r);
    float ratio = csc->device_pixel_ratio > 0 ? csc->device_pixel_ratio : 1.0f;
    cscPutLe32(out + 32, static_cast<uint32_t>(toWire(r.left, ratio)));
    cscPutLe32(out + 36, static_cast<uint32_t>(toWire(r.right, ratio)));
    cscPutLe32(out + 40, static_cast<uint32_t>(toWire(r.top, ratio)));
    cscPutLe32(out + 44, static_cast<uint32_t>(toWire(r.bottom, ratio)));
    csc_backchannel_set_check_word(out, CSC_PANE_ZOOM_LENGTH);
    uint32_t words[CSC_PANE_ZOOM_LENGTH / 4];
    std::memcpy(words, out, CSC_PANE_ZOOM_LENGTH);
    reinterpret_cast<uint8_t*>(words)[10] = 0;
    reinterpret_cast<uint8_t*>(words)[11] = 0;
    return zv_media_util_block_hash(reinterpret_cast<unsigned char*>(words), CSC_PANE_ZOOM_LENGTH);
}

void csc_send_backchannel_pane_zoom_msg(client_side_compose* csc,
                                        client_side_compose_object* object)
{
    if (!csc->backchannel_callback || !csc_pane_has_source(object)) {
        return;
    }
    uint32_t words[CSC_PANE_ZOOM_LENGTH / 4];
    auto* bytes = reinterpret_cast<uint8_t*>(words);
    uint32_t h = csc_build_pane_zoom_msg(csc, object, bytes);
    uint64_t now = zv_millisecond_clock();
    uint64_t since = now - csc->last_pane_zoom_time;
    bool due = h != csc->last_pane_zoom_hash ? since > kPaneZoomChangedIntervalMs
                                             : since > kPaneZoomSameIntervalMs;
    if (!due) {
        return;
    }
    csc->backchannel_callback(csc->user_data, bytes, CSC_PANE_ZOOM_LENGTH);
    csc->last_pane_zoom_hash = h;
    csc->last_pane_zoom_time = now;
}

void client_side_compose_set_highlighted_uid(client_side_compose* csc, uint32_t uid)
{
    csc_check(csc);
    csc->highlighted_uid = uid;
    csc->highlight_active = true;
}

void client_side_compose_clear_highlighted_uid(client_side_compose* csc)
{
    csc_check(csc);
    csc->highlighted_uid = 0;
    csc->highlight_active = false;
}

void client_side_compose_main_video_set_enabled(client_side_compose* csc, bool enabled)
{
    csc_check(csc);
    if ((csc->main_video_enabled != 0) == enabled) {
        return;
    }
    csc->main_video_enabled = enabled ? 1 : 0;
    client_side_compose_reset(csc, true, false);
}

int client_side_compose_lookup_pane(client_side_compose* csc, float x, float y, uint32_t* uid_out,
                                    uint32_t* flags_out, float* x_out, float* y_out, int* width_out,
                                    int* height_out, bool* zoomable_out)
{
    csc_check(csc);
    if (client_side_compose_self_video_contains_point(csc->self_video, x, y)) {
        return 0;
    }
    const client_side_compose_object* found = nullptr;
    for (int layer = CLIENT_SIDE_COMPOSE_NUM_LAYERS - 1; layer >= 0 && !found; --layer) {
        for (const client_side_compose_object* o = csc->layers[layer]; o && !found; o = o->next) {
            const csc_placement& c = o->current;
            if ((o->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_VISIBLE) && c.left <= x &&
                x < c.right && c.top <= y && y < c.bottom) {
                found = o;
            }
        }
    }
    if (!found) {
        return 0;
    }
    const csc_placement& c = found->current;
    const csc_placement& home = found->home;
    float px = -1;
    float py = -1;
    if (csc->current_surface_index != CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX) {
        const client_side_compose_surface* slot = &csc->surfaces[csc->current_surface_index];
        float fx = (x - c.left) / (c.right - c.left);
        float fy = (y - c.top) / (c.bottom - c.top);
        px = (home.left + fx * (home.right - home.left) - slot->offset_x) / slot->scale_x;
        py = (home.top + fy * (home.bottom - home.top) - slot->offset_y) / slot->scale_y;
    }
    bool has_uid = found->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_HAS_UID;
    if (uid_out && has_uid) {
        *uid_out = found->uid;
    }
    if (flags_out) {
        *flags_out = found->pane.flags;
    }
    if (x_out) {
        *x_out = px;
    }
    if (y_out) {
        *y_out = py;
    }
    if (width_out) {
        *width_out = static_cast<int>(c.right - c.left);
    }
    if (height_out) {
        *height_out = static_cast<int>(c.bottom - c.top);
    }
    if (zoomable_out) {
        *zoomable_out = true;
        if (csc_pane_has_source(found)) {
            *zoomable_out = found->pane.orig_w > home.right - home.left ||
                            found->pane.orig_h > home.bottom - home.top;
        }
    }
    return has_uid ? 1 : 2;
}

bool client_side_compose_main_video_lookup(client_side_compose* csc, float x, float y,
                                           client_side_compose_lookup_result* result)
{
    zv_media_assertf(result != nullptr, "result");
    uint32_t uid = 0;
    int found = client_side_compose_lookup_pane(csc, x, y, &uid, &result->pane_flags, &result->x,
                                                &result->y, &result->width, &result->height,
                                                &result->zoomable);
    if (found == 0) {
        return false;
    }
    result->kind = 1;
    result->has_uid = found == 1;
    result->uid = uid;
    return true;
}

bool client_side_compose_lookup(client_side_compose* csc, float x, float y,
                                client_side_compose_lookup_result* result)
{
    zv_media_assertf(result != nullptr, "result");
    std::memset(result, 0, sizeof *result);
    if (!csc) {
        return false;
    }
    csc_check(csc);
    if (client_side_compose_self_video_lookup(csc->self_video, x, y, result)) {
        return true;
    }
    if (client_side_compose_overlay_lookup(csc, x, y, result)) {
        return true;
    }
    return client_side_compose_main_video_lookup(csc, x, y, result);
}
