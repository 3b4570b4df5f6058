// The client-side compositor: surface slots, pane objects and their layers, the mode decision,
// re-layouts with their animations, the canvas and the hello of the back channel.
#include "media/video/client_side_compose/client_side_compose.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/misc/zv_display_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/client_side_compose/client_side_compose_internal.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_textures.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Pictures without a usable layout are held back this long before plain mode takes over, so a
// layout that is merely late does not make the view flicker between modes.
const uint64_t kNoLayoutGraceMs = 500;
const uint64_t kHelloIntervalMs = 1000;
const uint64_t kHelloAcknowledgedIntervalMs = 15000;
// A re-layout that grows a pane beyond this over its home counts as zoomed.
const float kZoomedFactor = 1.1f;
// A pane shown beyond this over its home width is zoomed by the user (below it: rounding).
const float kZoomedShare = 1.002f;
// A zoomed pane shown at this share of its zoom limit or more is at its largest size.
const float kLargestZoomShare = 0.998f;

bool layoutQualifies(const layout_info* layout, uint32_t* error)
{
    if (!layout) {
        *error = CSC_ERROR_NO_LAYOUT;
        return false;
    }
    if (!(layout->flags & CSC_LAYOUT_FLAG_CLIENT_SIDE)) {
        *error = CSC_ERROR_NOT_CLIENT_SIDE;
        return false;
    }
    for (int i = 0; i < layout->num_panes; ++i) {
        if (!(layout->panes[i].flags & LAYOUT_PANE_FLAG_UID)) {
            *error = CSC_ERROR_PANE_WITHOUT_UID;
            return false;
        }
        for (int j = 0; j < i; ++j) {
            if (layout->panes[j].uid == layout->panes[i].uid) {
                *error = CSC_ERROR_DUPLICATE_UID;
                return false;
            }
        }
    }
    return true;
}

int paneLayer(uint32_t pane_flags)
{
    return (pane_flags & (LAYOUT_PANE_FLAG_IMPORTANT | LAYOUT_PANE_FLAG_CONTENT)) ? 1 : 2;
}

float paneBorder(uint32_t pane_flags)
{
    return (pane_flags & CSC_PANE_FLAG_BORDER) ? 1.0f : 0.0f;
}

void copyPane(client_side_compose_object* object, const layout_pane& pane)
{
    object->pane = pane;
    object->x = static_cast<int16_t>(pane.x);
    object->y = static_cast<int16_t>(pane.y);
    object->w = static_cast<int16_t>(pane.width);
    object->h = static_cast<int16_t>(pane.height);
}

void startAnimation(client_side_compose_object* object)
{
    object->flags |= CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING;
    object->elapsed = 0;
    object->duration = CLIENT_SIDE_COMPOSE_ANIMATION_TICKS;
}

void addToLayer(client_side_compose* csc, client_side_compose_object* object, int layer)
{
    zv_media_assertf(layer >= 0 && layer < CLIENT_SIDE_COMPOSE_NUM_LAYERS,
                     "layer>=0 && layer<CLIENT_SIDE_COMPOSE_NUM_LAYERS");
    zv_media_assertf(!object->next, "!object->next");
    object->layer = static_cast<uint8_t>(layer);
    object->next = csc->layers[layer];
    csc->layers[layer] = object;
}

void freeObject(client_side_compose* csc, client_side_compose_object* object)
{
    zv_media_assertf(!(object->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_FREE),
                     "!(object->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_FREE)");
    zv_media_assertf(CLIENT_SIDE_COMPOSE_INVALID_LAYER == object->layer,
                     "CLIENT_SIDE_COMPOSE_INVALID_LAYER==object->layer");
    zv_media_assertf(!object->next, "!object->next");
    object->flags = CLIENT_SIDE_COMPOSE_OBJECT_FLAG_FREE;
    if (object->surface_index != CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX) {
        csc_release_surface(csc, &object->surface_index);
    }
    object->next = csc->free_list;
    csc->free_list = object;
}

client_side_compose_object* allocateObject(client_side_compose* csc)
{
    client_side_compose_object* ret = csc->free_list;
    if (!ret) {
        return nullptr;
    }
    zv_media_assertf(ret->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_FREE,
                     "ret->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_FREE");
    zv_media_assertf(CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX == ret->surface_index,
                     "CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX==ret->surface_index");
    csc->free_list = ret->next;
    ret->next = nullptr;
    ret->flags = 0;
    ret->layer = CLIENT_SIDE_COMPOSE_INVALID_LAYER;
    ret->from_layout = 0;
    ret->uid = 0;
    ret->fade = 1.0f;
    ret->zoomed = 0;
    ret->zoom_centre_x = 0.5f;
    ret->zoom_centre_y = 0.5f;
    std::memset(&ret->pane, 0, sizeof ret->pane);
    ret->last_interaction = zv_millisecond_clock();
    return ret;
}

// Takes a slot for a new picture, recycling the oldest one that is not current.
uint8_t addSurface(client_side_compose* csc, client_side_compose_texture* texture, int width,
                   int height, int padded_width, int padded_height, int aspect_num, int aspect_den,
                   layout_info* layout)
{
    int chosen = -1;
    for (int i = 0; i < CLIENT_SIDE_COMPOSE_MAX_SURFACES && chosen < 0; ++i) {
        if (csc->surfaces[i].reference_count == 0) {
            chosen = i;
        }
    }
    if (chosen < 0) {
        for (int i = 0; i < CLIENT_SIDE_COMPOSE_MAX_SURFACES; ++i) {
            if (i != csc->current_surface_index &&
                (chosen < 0 || csc->surfaces[i].time < csc->surfaces[chosen].time)) {
                chosen = i;
            }
        }
        zv_media_assertf(chosen >= 0, "csc: no surface slot to recycle");
        for (auto& object : csc->objects) {
            if (object.surface_index == chosen) {
                csc_release_surface(csc, &object.surface_index);
                object.layer = CLIENT_SIDE_COMPOSE_INVALID_LAYER;
            }
        }
        if (chosen == csc->current_surface_index) {
            zv_printf("remove_references_to_surface: removing current surface!\n");
            csc_release_surface(csc, &csc->current_surface_index);
        }
    }
    client_side_compose_surface* slot = &csc->surfaces[chosen];
    zv_media_assertf(slot->reference_count == 0, "csc: surface ref count=%d index=%d\n",
                     slot->reference_count, chosen);
    slot->reference_count = 1;
    slot->time = zv_microsecond_clock();
    slot->texture = client_side_compose_texture_reference(texture);
    slot->layout = layout_info_reference(layout);
    slot->width = width;
    slot->height = height;
    slot->padded_width = padded_width;
    slot->padded_height = padded_height;
    slot->aspect_num = aspect_num;
    slot->aspect_den = aspect_den;
    slot->logical_width = width;
    slot->logical_height = height;
    // A layout without a usable logical size keeps the picture size (never a zero divisor).
    if (layout && (layout->flags & LAYOUT_FLAG_HAS_LOGICAL_INFO) && layout->lgl_w > 0 &&
        layout->lgl_h > 0) {
        slot->logical_width = layout->lgl_w;
        slot->logical_height = layout->lgl_h;
    }
    csc_calculate_surface_transform(csc, slot);
    return static_cast<uint8_t>(chosen);
}

bool geometryDiffers(const client_side_compose_surface* slot, int width, int height,
                     int padded_width, int padded_height, int aspect_num, int aspect_den)
{
    return slot->width != width || slot->height != height || slot->padded_width != padded_width ||
           slot->padded_height != padded_height || slot->aspect_num != aspect_num ||
           slot->aspect_den != aspect_den;
}

// While a content pane is shown larger than the layout placed it, the strip of other panes
// moves down to the bottom edge so that it covers less of it.
layout_info* adjustLayoutForZoom(client_side_compose* csc, layout_info* layout)
{
    if (!(layout->flags & LAYOUT_FLAG_HAS_LOGICAL_INFO)) {
        return nullptr;
    }
    bool enlarged = false;
    for (const auto& object : csc->objects) {
        if (!csc_object_in_use(&object) || !(object.pane.flags & LAYOUT_PANE_FLAG_CONTENT)) {
            continue;
        }
        const csc_placement& p =
            (object.flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING) ? object.to : object.current;
        float hw = object.home.right - object.home.left;
        float hh = object.home.bottom - object.home.top;
        if (object.zoomed || p.right - p.left > hw * kZoomedFactor ||
            p.bottom - p.top > hh * kZoomedFactor) {
            enlarged = true;
        }
    }
    if (!enlarged) {
        return nullptr;
    }
    const uint32_t main = LAYOUT_PANE_FLAG_IMPORTANT | LAYOUT_PANE_FLAG_CONTENT;
    int bottom = 0;
    bool any = false;
    for (int i = 0; i < layout->num_panes; ++i) {
        const layout_pane& pane = layout->panes[i];
        if (!(pane.flags & main)) {
            any = true;
            int b = pane.lgl_y + pane.lgl_h;
            bottom = b > bottom ? b : bottom;
        }
    }
    int gap = layout->lgl_h - bottom - 6;
    if (!any || gap <= 0) {
        return nullptr;
    }
    layout_info* copy = layout_info_copy(layout);
    if (!copy) {
        return nullptr;
    }
    for (int i = 0; i < copy->num_panes; ++i) {
        if (!(copy->panes[i].flags & main)) {
            copy->panes[i].lgl_y = static_cast<uint16_t>(copy->panes[i].lgl_y + gap);
        }
    }
    layout_info_set_hash(copy, true);
    return copy;
}

void sendHelloIfDue(client_side_compose* csc, const layout_info* layout)
{
    if (layout && (layout->flags & CSC_LAYOUT_FLAG_HELLO_RECEIVED)) {
        csc->hello_acknowledged = true;
    }
    if (!csc->backchannel_callback) {
        return;
    }
    uint64_t now = zv_millisecond_clock();
    uint64_t interval = csc->hello_acknowledged ? kHelloAcknowledgedIntervalMs : kHelloIntervalMs;
    if (csc->last_hello_time != 0 && now - csc->last_hello_time <= interval) {
        return;
    }
    uint32_t words[CSC_HELLO_LENGTH / 4];
    auto* bytes = reinterpret_cast<uint8_t*>(words);
    csc_build_backchannel_hello(bytes, csc->client_side_allowed);
    csc->backchannel_callback(csc->user_data, bytes, CSC_HELLO_LENGTH);
    csc->last_hello_time = now;
}

// Decides the mode for this picture; false when it is to be dropped.
bool chooseMode(client_side_compose* csc, layout_info* layout, bool* client_side)
{
    *client_side = false;
    if (!csc->client_side_allowed) {
        csc->last_client_side_layout_time = 0;
        return true;
    }
    uint64_t now = zv_millisecond_clock();
    uint32_t error = 0;
    if (layoutQualifies(layout, &error)) {
        csc->last_client_side_layout_time = now;
        *client_side = true;
        return true;
    }
    csc->error_mask |= error;
    if (csc->last_client_side_layout_time == 0 || csc->last_client_side_layout_time > now) {
        csc->last_client_side_layout_time = now;
    }
    return now - csc->last_client_side_layout_time >= kNoLayoutGraceMs;
}

void showPlain(client_side_compose* csc, client_side_compose_texture* texture, int width,
               int height, int padded_width, int padded_height, int aspect_num, int aspect_den)
{
    csc_free_layer(csc, 0);
    if (csc->current_surface_index != CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX) {
        csc_release_surface(csc, &csc->current_surface_index);
    }
    csc->current_surface_index = addSurface(csc, texture, width, height, padded_width,
                                            padded_height, aspect_num, aspect_den, nullptr);
    client_side_compose_object* object = allocateObject(csc);
    if (!object) {
        return;
    }
    object->type = CLIENT_SIDE_COMPOSE_OBJECT_TYPE_PANE;
    object->flags = CLIENT_SIDE_COMPOSE_OBJECT_FLAG_VISIBLE;
    csc_reference_surface(csc, csc->current_surface_index);
    object->surface_index = csc->current_surface_index;
    object->x = 0;
    object->y = 0;
    object->w = static_cast<int16_t>(width);
    object->h = static_cast<int16_t>(height);
    csc_init_placement(&object->current, object, &csc->surfaces[object->surface_index], 1, 0);
    object->from = object->current;
    object->to = object->current;
    object->home = object->current;
    addToLayer(csc, object, 0);
}

// Objects that stay in the new layout keep their uid; the others fade out. On a swap of the
// main pane under the same layout class, the old and new main panes fade out and reappear as
// new objects instead of flying across the canvas.
void retireObjects(client_side_compose* csc, layout_info* layout)
{
    uint32_t old_uid = csc->main_pane_uid;
    bool old_valid = csc->main_pane_uid_valid;
    uint32_t old_class = csc->layout_class;
    uint32_t new_uid = 0;
    bool new_valid = false;
    csc->layout_class = classify_layout(layout, &new_uid, &new_valid);
    csc->main_pane_uid = new_uid;
    csc->main_pane_uid_valid = new_valid;
    bool swap = csc->layout_class == old_class && (old_valid || new_valid) &&
                !(old_valid && new_valid && old_uid == new_uid);
    for (auto& object : csc->objects) {
        if (!csc_object_in_use(&object)) {
            continue;
        }
        bool has_uid = object.flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_HAS_UID;
        if (swap && has_uid &&
            ((old_valid && object.uid == old_uid) || (new_valid && object.uid == new_uid))) {
            csc_fade_out_object(&object);
            object.flags &= static_cast<uint8_t>(~CLIENT_SIDE_COMPOSE_OBJECT_FLAG_HAS_UID);
            object.uid = 0;
            continue;
        }
        bool stays = false;
        for (int i = 0; i < layout->num_panes && has_uid && !stays; ++i) {
            stays = layout->panes[i].uid == object.uid &&
                    (layout->panes[i].flags & LAYOUT_PANE_FLAG_UID);
        }
        if (!stays) {
            csc_fade_out_object(&object);
        }
    }
}

// The zoom the pane is shown at (or heading for) over its home width; 1 at home size.
float shownZoom(const client_side_compose_object* object)
{
    const csc_placement& p =
        (object->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING) ? object->to : object->current;
    float hw = object->home.right - object->home.left;
    return hw > 0 ? (p.right - p.left) / hw : 1.0f;
}

// Places a zoomed pane's content around its zoom centre: at the largest size when factor is 0,
// else at factor times its home size (within its zoom range).
void placeZoomedContent(client_side_compose* csc, client_side_compose_object* object,
                        float factor = 0)
{
    float hw = object->home.right - object->home.left;
    float hh = object->home.bottom - object->home.top;
    float sw = object->pane.orig_w * csc->device_pixel_ratio;
    float sh = object->pane.orig_h * csc->device_pixel_ratio;
    float cw = hw;
    float ch = hh;
    if (factor > 0) {
        float limit = csc_zoom_limit(csc, object);
        factor = factor < 1 ? 1 : (factor > limit ? limit : factor);
        cw = hw * factor;
        ch = hh * factor;
    } else if (hw <= sw && hh <= sh) {
        cw = sw;
        ch = sh;
    }
    object->to.left = std::trunc(csc->canvas_width / 2.0f - object->zoom_centre_x * cw);
    object->to.right = object->to.left + cw;
    object->to.top = std::trunc(csc->canvas_height / 2.0f - object->zoom_centre_y * ch);
    object->to.bottom = object->to.top + ch;
}

bool paneChanged(const layout_pane& old_pane, const layout_pane& pane)
{
    bool changed = false;
    if (!(old_pane.flags & LAYOUT_PANE_FLAG_LOGICAL) && !(pane.flags & LAYOUT_PANE_FLAG_LOGICAL)) {
        changed = old_pane.x != pane.x || old_pane.y != pane.y || old_pane.width != pane.width ||
                  old_pane.height != pane.height;
    }
    return changed || old_pane.uid != pane.uid || old_pane.flags != pane.flags ||
           old_pane.lgl_x != pane.lgl_x || old_pane.lgl_y != pane.lgl_y ||
           old_pane.lgl_w != pane.lgl_w || old_pane.lgl_h != pane.lgl_h;
}

void placePanes(client_side_compose* csc, layout_info* layout, bool geometry_changed,
                bool size_hint_changed)
{
    uint8_t slot_index = csc->current_surface_index;
    client_side_compose_surface* slot = &csc->surfaces[slot_index];
    for (int i = 0; i < layout->num_panes; ++i) {
        const layout_pane& pane = layout->panes[i];
        if (pane.width == 0 || pane.height == 0) {
            continue;
        }
        client_side_compose_object* object = csc_find_object_by_uid(csc, pane.uid);
        if (object) {
            csc_release_surface(csc, &object->surface_index);
            csc_reference_surface(csc, slot_index);
            object->surface_index = slot_index;
            bool changed = paneChanged(object->pane, pane);
            copyPane(object, pane);
            bool fading = object->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_REMOVE;
            if (!(geometry_changed || size_hint_changed || changed || fading)) {
                continue;
            }
            // Measured against the old home: the zoom the user left the pane at.
            const float zoom = shownZoom(object);
            const bool largest = zoom >= csc_zoom_limit(csc, object) * kLargestZoomShare;
            object->flags &= static_cast<uint8_t>(~CLIENT_SIDE_COMPOSE_OBJECT_FLAG_REMOVE);
            startAnimation(object);
            object->from = object->current;
            csc_init_placement(&object->to, object, slot, 1, paneBorder(pane.flags));
            object->layer = static_cast<uint8_t>(paneLayer(pane.flags));
            object->home = object->to;
            if (csc->gesture_moved && object == csc_gesture_pane(csc)) {
                // The user's gesture holds the pane: only its home moves now, and the end of
                // the gesture settles the pane against the new home.
                object->to.left = object->current.left;
                object->to.right = object->current.right;
                object->to.top = object->current.top;
                object->to.bottom = object->current.bottom;
            } else if (csc_pane_has_source(object) &&
                       (object->zoomed == 1 || zoom > kZoomedShare)) {
                // A pane at its largest size stays at the largest size of its new home; a zoom
                // short of that is the user's too, and the sender's answer to it (a re-layout)
                // keeps it.
                placeZoomedContent(csc, object, largest || zoom <= kZoomedShare ? 0 : zoom);
            }
            csc_send_backchannel_pane_zoom_msg(csc, object);
            object->last_interaction = zv_millisecond_clock();
            continue;
        }
        object = allocateObject(csc);
        if (!object) {
            continue; // pool exhausted: the pane is not shown
        }
        object->type = CLIENT_SIDE_COMPOSE_OBJECT_TYPE_PANE;
        object->flags = CLIENT_SIDE_COMPOSE_OBJECT_FLAG_VISIBLE;
        object->from_layout = 1;
        csc_reference_surface(csc, slot_index);
        object->surface_index = slot_index;
        copyPane(object, pane);
        if (pane.flags & LAYOUT_PANE_FLAG_UID) {
            object->flags |= CLIENT_SIDE_COMPOSE_OBJECT_FLAG_HAS_UID;
            object->uid = pane.uid;
        }
        csc_init_placement(&object->from, object, slot, 0, 0);
        object->current = object->from;
        object->to = object->from;
        object->to.alpha = 1;
        object->to.border = paneBorder(pane.flags);
        if (csc->animate) {
            startAnimation(object);
        } else {
            object->current = object->to;
            object->from = object->to;
        }
        object->home = object->to;
        addToLayer(csc, object, paneLayer(pane.flags));
    }
}

void remapPlacement(csc_placement* p, const float ratio[2], const float shift[2])
{
    p->left = p->left * ratio[0] + shift[0];
    p->right = p->right * ratio[0] + shift[0];
    p->top = p->top * ratio[1] + shift[1];
    p->bottom = p->bottom * ratio[1] + shift[1];
}

void remapObjects(client_side_compose* csc)
{
    client_side_compose_surface* slot = &csc->surfaces[csc->current_surface_index];
    float old_scale[2] = {slot->scale_x, slot->scale_y};
    float old_offset[2] = {slot->offset_x, slot->offset_y};
    csc_calculate_surface_transform(csc, slot);
    float new_scale[2] = {slot->scale_x, slot->scale_y};
    float new_offset[2] = {slot->offset_x, slot->offset_y};
    float ratio[2];
    float shift[2];
    for (int k = 0; k < 2; ++k) {
        ratio[k] = old_scale[k] != 0 ? new_scale[k] / old_scale[k] : 1.0f;
        shift[k] = new_offset[k] - old_offset[k] * ratio[k];
    }
    uint64_t now = zv_millisecond_clock();
    for (auto& object : csc->objects) {
        if (!csc_object_in_use(&object)) {
            continue;
        }
        remapPlacement(&object.home, ratio, shift);
        if ((object.pane.flags & LAYOUT_PANE_FLAG_CONTENT) && object.zoomed) {
            // Keep the zoom centre of the content at the canvas centre.
            float dx = csc->canvas_width / 2.0f -
                       (object.to.left + object.zoom_centre_x * object.pane.orig_w);
            float dy = csc->canvas_height / 2.0f -
                       (object.to.top + object.zoom_centre_y * object.pane.orig_h);
            for (csc_placement* p : {&object.to, &object.from, &object.current}) {
                p->left += dx;
                p->right += dx;
                p->top += dy;
                p->bottom += dy;
            }
            csc_send_backchannel_pane_zoom_msg(csc, &object);
        } else {
            remapPlacement(&object.to, ratio, shift);
            remapPlacement(&object.from, ratio, shift);
            remapPlacement(&object.current, ratio, shift);
        }
        object.last_interaction = now;
    }
}

void releaseIconTextures(client_side_compose* csc)
{
    for (int s = 0; s < 2; ++s) {
        client_side_compose_texture_safe_destroy(&csc->border_textures[s]);
        client_side_compose_texture_safe_destroy(&csc->scrollbar_textures[s]);
    }
}

// Draws one interface image into a new RGB32 surface and wraps it (or replaces the surface of
// the existing texture). A surface that cannot be made leaves the texture as it is.
template <typename Draw>
void makeIconTexture(client_side_compose* csc, client_side_compose_texture** texture, int n,
                     Draw draw)
{
    videosurface* surface =
        videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, n, n, VIDEOSURFACE_FLAG_ALPHA);
    if (!surface) {
        return;
    }
    // The generators take their stride in bytes; a surface's RGB stride is in pixels.
    draw(surface->rgb32, n, 4 * surface->stride_rgb);
    if (*texture) {
        client_side_compose_texture_replace_surface(*texture, surface, 0);
    } else {
        *texture = client_side_compose_texture_create(csc, surface, false, false, false, 0);
    }
    videosurface_destroy(surface);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shared with the companions

void csc_check(const client_side_compose* csc)
{
    zv_media_assertf(csc != nullptr, "csc");
    zv_media_marker_check(&csc->marker, "client_side_compose");
}

void csc_calculate_surface_transform(client_side_compose* csc, client_side_compose_surface* slot)
{
    double full_height = double(csc->canvas_height) + csc->top_inset;
    double w = csc->canvas_width;
    double lw = slot->logical_width > 0 ? slot->logical_width : 1;
    double lh = slot->logical_height > 0 ? slot->logical_height : 1;
    double an = slot->aspect_num > 0 ? slot->aspect_num : 1;
    double ad = slot->aspect_den > 0 ? slot->aspect_den : 1;
    double sx;
    double sy;
    if (full_height * lw * an > w * lh * ad) {
        sx = w / lw;
        sy = w * ad / (an * lw);
    } else {
        sy = full_height / lh;
        sx = an * full_height / (ad * lh);
    }
    slot->scale_x = static_cast<float>(sx);
    slot->scale_y = static_cast<float>(sy);
    slot->offset_x = static_cast<float>((w - lw * sx) / 2);
    slot->offset_y = static_cast<float>((full_height - lh * sy) / 2 - csc->top_inset);
}

void csc_init_placement(csc_placement* p, const client_side_compose_object* object,
                        const client_side_compose_surface* slot, float alpha, float border)
{
    float x = object->x;
    float y = object->y;
    float w = object->w;
    float h = object->h;
    if (slot->layout && (object->pane.flags & LAYOUT_PANE_FLAG_LOGICAL)) {
        x = object->pane.lgl_x;
        y = object->pane.lgl_y;
        w = object->pane.lgl_w;
        h = object->pane.lgl_h;
    }
    p->left = x * slot->scale_x + slot->offset_x;
    p->right = (x + w) * slot->scale_x + slot->offset_x;
    p->top = y * slot->scale_y + slot->offset_y;
    p->bottom = (y + h) * slot->scale_y + slot->offset_y;
    p->alpha = alpha;
    p->border = border;
}

void csc_reference_surface(client_side_compose* csc, uint8_t index)
{
    zv_media_assertf(index < CLIENT_SIDE_COMPOSE_MAX_SURFACES,
                     "surface_index>=0 && surface_index<CLIENT_SIDE_COMPOSE_MAX_SURFACES");
    client_side_compose_surface* surface = &csc->surfaces[index];
    zv_media_assertf(surface->reference_count > 0, "surface->reference_count>0");
    surface->reference_count++;
}

void csc_release_surface(client_side_compose* csc, uint8_t* holder)
{
    uint8_t index = *holder;
    zv_media_assertf(index < CLIENT_SIDE_COMPOSE_MAX_SURFACES,
                     "surface_index>=0 && surface_index<CLIENT_SIDE_COMPOSE_MAX_SURFACES");
    *holder = CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX;
    client_side_compose_surface* surface = &csc->surfaces[index];
    zv_media_assertf(surface->reference_count > 0, "surface->reference_count>0");
    if (--surface->reference_count > 0) {
        return;
    }
    zv_media_assertf(index != csc->current_surface_index,
                     "surface_index!=csc->current_surface_index");
    for (const auto& object : csc->objects) {
        zv_media_assertf(index != object.surface_index, "surface_index!=object->surface_index");
    }
    client_side_compose_texture_safe_destroy(&surface->texture);
    layout_info_destroy(surface->layout);
    surface->layout = nullptr;
}

client_side_compose_surface* csc_object_surface(client_side_compose* csc,
                                                const client_side_compose_object* object)
{
    if (object->surface_index >= CLIENT_SIDE_COMPOSE_MAX_SURFACES) {
        return nullptr;
    }
    return &csc->surfaces[object->surface_index];
}

client_side_compose_object* csc_find_object_by_uid(client_side_compose* csc, uint32_t uid)
{
    for (auto& object : csc->objects) {
        if (csc_object_in_use(&object) &&
            (object.flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_HAS_UID) && object.uid == uid) {
            return &object;
        }
    }
    return nullptr;
}

void csc_update_layers(client_side_compose* csc)
{
    for (int layer = 0; layer < CLIENT_SIDE_COMPOSE_NUM_LAYERS; ++layer) {
        client_side_compose_object** link = &csc->layers[layer];
        while (*link) {
            client_side_compose_object* object = *link;
            if (object->layer == layer) {
                link = &object->next;
                continue;
            }
            *link = object->next;
            object->next = nullptr;
            if (object->layer == CLIENT_SIDE_COMPOSE_INVALID_LAYER) {
                freeObject(csc, object);
            } else {
                addToLayer(csc, object, object->layer);
            }
        }
    }
}

void csc_free_layer(client_side_compose* csc, int layer)
{
    zv_media_assertf(layer >= 0 && layer < CLIENT_SIDE_COMPOSE_NUM_LAYERS,
                     "layer>=0 && layer<CLIENT_SIDE_COMPOSE_NUM_LAYERS");
    client_side_compose_object* object = csc->layers[layer];
    csc->layers[layer] = nullptr;
    while (object) {
        client_side_compose_object* next = object->next;
        object->next = nullptr;
        object->layer = CLIENT_SIDE_COMPOSE_INVALID_LAYER;
        freeObject(csc, object);
        object = next;
    }
}

void csc_fade_out_object(client_side_compose_object* object)
{
    if (object->type != CLIENT_SIDE_COMPOSE_OBJECT_TYPE_PANE || object->to.alpha == 0) {
        return;
    }
    bool animating = object->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING;
    object->flags |=
        CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING | CLIENT_SIDE_COMPOSE_OBJECT_FLAG_REMOVE;
    object->elapsed = 0;
    object->duration = CLIENT_SIDE_COMPOSE_ANIMATION_TICKS;
    object->from = object->current;
    if (!animating) {
        object->to = object->current;
    }
    object->to.alpha = 0;
    object->home = object->to;
}

void csc_backchannel_set_check_word(uint8_t* message, int length)
{
    uint32_t words[CSC_PANE_ZOOM_LENGTH / 4] = {};
    zv_media_assertf(length > 0 && length <= CSC_PANE_ZOOM_LENGTH, "csc backchannel length");
    message[10] = 0;
    message[11] = 0;
    std::memcpy(words, message, static_cast<size_t>(length));
    uint32_t h = zv_media_util_block_hash(reinterpret_cast<unsigned char*>(words), length);
    uint32_t word = (h & 0xFFFF) ^ (h >> 16);
    message[10] = static_cast<uint8_t>(word);
    message[11] = static_cast<uint8_t>(word >> 8);
}

void csc_build_backchannel_hello(uint8_t* out, bool client_side_allowed)
{
    std::memset(out, 0, CSC_HELLO_LENGTH);
    out[0] = ZV_MEDIA_CONTROL_VERSION;
    out[1] = ZV_MEDIA_CONTROL_CLIENT_BACKCHANNEL;
    out[3] = CSC_HELLO_LENGTH - ZV_MEDIA_CONTROL_HEADER_LENGTH;
    out[8] = CSC_BACKCHANNEL_HELLO;
    out[9] = CSC_HELLO_LENGTH;
    out[12] = 5; // the client compose version this compositor speaks
    out[13] = client_side_allowed ? 0 : 1;
    csc_backchannel_set_check_word(out, CSC_HELLO_LENGTH);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

client_side_compose*
client_side_compose_create(csc_init_fn init, csc_destroy_fn destroy, csc_render_fn render,
                           csc_texture_upload_fn texture_upload, csc_texture_purge_fn texture_purge,
                           csc_backchannel_fn backchannel, csc_feedback_fn feedback,
                           void* user_data, bool client_side_allowed)
{
    auto* csc = static_cast<client_side_compose*>(zv_calloc(sizeof(client_side_compose), "csc"));
    zv_media_marker_init(&csc->marker);
    zv_media_assertf(render != nullptr, "csc->render_callback");
    zv_media_assertf(texture_upload != nullptr, "csc->texture_upload_callback");
    zv_media_assertf(texture_purge != nullptr, "csc->texture_purge_callback");
    csc->render_callback = render;
    csc->destroy_callback = destroy;
    csc->backchannel_callback = backchannel;
    csc->feedback_callback = feedback;
    csc->texture_upload_callback = texture_upload;
    csc->texture_purge_callback = texture_purge;
    csc->user_data = user_data;
    csc->client_side_allowed = client_side_allowed;
    for (int i = CLIENT_SIDE_COMPOSE_MAX_OBJECTS - 1; i >= 0; --i) {
        client_side_compose_object* object = &csc->objects[i];
        object->index = i;
        object->flags = CLIENT_SIDE_COMPOSE_OBJECT_FLAG_FREE;
        object->layer = CLIENT_SIDE_COMPOSE_INVALID_LAYER;
        object->surface_index = CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX;
        object->next = csc->free_list;
        csc->free_list = object;
    }
    csc->current_surface_index = CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX;
    csc->animate = true;
    csc->canvas_width = 352;
    csc->canvas_height = 288;
    csc->device_pixel_ratio = 1.0f;
    csc->main_video_enabled = 1;
    csc->video_quality = 1;
    csc->self_video = client_side_compose_self_video_create(csc, feedback, user_data);
    for (int s = 1; s <= 2; ++s) {
        const int n = 32 * s;
        const float f = static_cast<float>(s);
        makeIconTexture(
            csc, &csc->border_textures[s - 1], n, [f](unsigned* pixels, int size, int stride) {
                create_pane_border_texture_raw(pixels, size, size, stride, 8 * f, 7.5f * f,
                                               2.5f * f, 0.5f * f, 4 * f, 7 * f, 2 * f, 0.5f, f);
            });
        makeIconTexture(
            csc, &csc->scrollbar_textures[s - 1], n, [s](unsigned* pixels, int size, int stride) {
                create_scrollbar_texture_raw(pixels, size, size, stride, 6 * s, 4.0f * s, 6.0f * s,
                                             2.5f * s, 1, 0, 0xC0FFFFFFu);
            });
    }
    if (init) {
        init(csc, user_data);
    }
    return csc;
}

void client_side_compose_destroy(client_side_compose* csc)
{
    csc_check(csc);
    client_side_compose_self_video_destroy(csc->self_video);
    csc->self_video = nullptr;
    csc_overlay_clear(csc);
    for (int layer = 0; layer < CLIENT_SIDE_COMPOSE_NUM_LAYERS; ++layer) {
        csc_free_layer(csc, layer);
    }
    if (csc->current_surface_index != CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX) {
        csc_release_surface(csc, &csc->current_surface_index);
    }
    for (const auto& surface : csc->surfaces) {
        zv_media_assertf(surface.reference_count == 0, "0==csc->surfaces[i].reference_count");
    }
    if (csc->destroy_callback) {
        csc->destroy_callback(csc, csc->user_data);
    }
    releaseIconTextures(csc);
    layout_info_destroy(csc->latest_layout);
    csc->latest_layout = nullptr;
    zv_media_marker_destroy(&csc->marker, "client_side_compose");
    zv_free(csc);
}

// ---------------------------------------------------------------------------------------------
// Settings

void client_side_compose_set_background_colour(client_side_compose* csc, uint8_t r, uint8_t g,
                                               uint8_t b)
{
    csc_check(csc);
    csc->background_r = r;
    csc->background_g = g;
    csc->background_b = b;
}

void client_side_compose_set_video_quality(client_side_compose* csc, int quality)
{
    csc_check(csc);
    zv_media_assertf(quality >= 0 && quality < CLIENT_SIDE_COMPOSE_NUM_VIDEO_QUALITY_LEVELS,
                     "quality>=0 && quality<CLIENT_SIDE_COMPOSE_NUM_VIDEO_QUALITY_LEVELS");
    csc->video_quality = quality;
}

void client_side_compose_set_device_pixel_ratio(client_side_compose* csc, float ratio)
{
    csc_check(csc);
    csc->device_pixel_ratio = ratio;
}

void client_side_compose_set_canvas_dimensions(client_side_compose* csc, int width, int height,
                                               bool* changed_out, bool reset, int top_inset,
                                               int self_view_top)
{
    csc_check(csc);
    auto clamp = [](int v) {
        return v < CLIENT_SIDE_COMPOSE_MIN_CANVAS
                   ? CLIENT_SIDE_COMPOSE_MIN_CANVAS
                   : (v > CLIENT_SIDE_COMPOSE_MAX_CANVAS ? CLIENT_SIDE_COMPOSE_MAX_CANVAS : v);
    };
    width = clamp(width);
    height = clamp(height);
    int old_width = csc->canvas_width;
    bool height_same = height == csc->canvas_height;
    bool changed = width != csc->canvas_width || !height_same || top_inset != csc->top_inset;
    csc->canvas_width = width;
    csc->canvas_height = height;
    csc->top_inset = top_inset;
    if (changed && reset) {
        client_side_compose_reset(csc, false, false);
        csc->animate = false;
    }
    // A width change of exactly 270 pixels is a side panel opening or closing beside the view:
    // the panes stay where they are instead of jumping twice.
    bool side_panel = height_same && (width - old_width == 270 || old_width - width == 270);
    if (changed && !reset && !side_panel &&
        csc->current_surface_index != CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX) {
        remapObjects(csc);
    }
    if (changed_out) {
        *changed_out = changed;
    }
    client_side_compose_self_video_update_canvas_size(csc->self_video, width, height, self_view_top,
                                                      0);
    csc_overlay_canvas_changed(csc);
}

// ---------------------------------------------------------------------------------------------
// Pictures

void client_side_compose_new_surface(client_side_compose* csc, client_side_compose_texture* texture,
                                     int width, int height, int padded_width, int padded_height,
                                     int aspect_num, int aspect_den, layout_info* layout)
{
    csc_check(csc);
    if (layout) {
        layout_info* previous = csc->latest_layout;
        csc->latest_layout = layout_info_reference(layout);
        layout_info_destroy(previous);
    }
    if (!texture) {
        zv_printf("client_side_compose_new_surface: null texture\n");
        return;
    }
    sendHelloIfDue(csc, layout);
    bool client_side = false;
    if (!chooseMode(csc, layout, &client_side)) {
        return;
    }
    bool geometry_changed = true;
    bool size_hint_changed = true;
    if (csc->current_surface_index != CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX) {
        const client_side_compose_surface* current = &csc->surfaces[csc->current_surface_index];
        geometry_changed = geometryDiffers(current, width, height, padded_width, padded_height,
                                           aspect_num, aspect_den);
        size_hint_changed =
            current->layout && layout &&
            (current->layout->width != layout->width || current->layout->height != layout->height);
    }
    if (client_side != csc->client_side_active) {
        zv_printf("csc: changing to %s\n", client_side ? "smart" : "non-smart");
        client_side_compose_reset(csc, false, false);
    }
    csc->client_side_active = client_side;
    if (!client_side) {
        showPlain(csc, texture, width, height, padded_width, padded_height, aspect_num, aspect_den);
        csc->animate = true;
        csc_update_layers(csc);
        return;
    }
    layout_info* copy = adjustLayoutForZoom(csc, layout);
    layout_info* used = copy ? copy : layout;
    bool same_layout = false;
    if (csc->current_surface_index != CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX &&
        csc->surfaces[csc->current_surface_index].layout) {
        client_side_compose_surface* current = &csc->surfaces[csc->current_surface_index];
        layout_info_set_hash(current->layout, false);
        layout_info_set_hash(used, false);
        same_layout = current->layout->hash == used->hash;
        if (same_layout && !geometry_changed) {
            // The common case of every frame: only the picture changes.
            client_side_compose_texture* old = current->texture;
            current->texture = client_side_compose_texture_reference(texture);
            client_side_compose_texture_safe_destroy(&old);
            current->time = zv_microsecond_clock();
            csc->animate = true;
            csc_update_layers(csc);
            layout_info_destroy(copy);
            return;
        }
    }
    if (!same_layout) {
        retireObjects(csc, used);
    }
    if (csc->current_surface_index != CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX) {
        csc_release_surface(csc, &csc->current_surface_index);
    }
    csc->current_surface_index = addSurface(csc, texture, width, height, padded_width,
                                            padded_height, aspect_num, aspect_den, used);
    placePanes(csc, used, geometry_changed, size_hint_changed);
    csc->animate = true;
    csc_update_layers(csc);
    layout_info_destroy(copy);
}

void client_side_compose_step(client_side_compose* csc, int ticks)
{
    csc_check(csc);
    if (!csc->running) {
        zv_printf("csc %p: step while not running\n", static_cast<void*>(csc));
        return;
    }
    if (ticks < 0) {
        zv_printf("csc %p: step negative time delta %d\n", static_cast<void*>(csc), ticks);
        return;
    }
    for (auto& object : csc->objects) {
        if (csc_object_in_use(&object) && csc_pane_has_source(&object)) {
            csc_send_backchannel_pane_zoom_msg(csc, &object);
        }
    }
    bool highlight = false;
    for (const auto& object : csc->objects) {
        highlight |= csc->highlight_active && csc_object_in_use(&object) &&
                     object.uid == csc->highlighted_uid;
    }
    const float fade_step = static_cast<float>(ticks) * 6.666667e-5f;
    // Only a gesture that has moved or scaled the pane holds it: a plain press leaves a running
    // animation (a double click's zoom) alone.
    const client_side_compose_object* held = csc->gesture_moved ? csc_gesture_pane(csc) : nullptr;
    for (auto& object : csc->objects) {
        if (!csc_object_in_use(&object)) {
            continue;
        }
        if (!highlight || object.uid == csc->highlighted_uid) {
            object.fade = object.fade + fade_step > 1.0f ? 1.0f : object.fade + fade_step;
        } else {
            object.fade = object.fade - fade_step < 0.15f ? 0.15f : object.fade - fade_step;
        }
        if (!(object.flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING)) {
            continue;
        }
        object.elapsed += ticks;
        if (object.elapsed < object.duration) {
            float t = object.duration < 1 ? 1.0f
                                          : static_cast<float>(object.elapsed) /
                                                static_cast<float>(object.duration);
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            float u = 1 - t;
            float e = 1 - u * u * u;
            const float* from = &object.from.alpha;
            const float* to = &object.to.alpha;
            float* current = &object.current.alpha;
            // A pane under the user's gesture only fades: the gesture places it.
            const int components = &object == held ? 2 : 6;
            for (int k = 0; k < components; ++k) {
                current[k] = from[k] + (to[k] - from[k]) * e;
            }
        } else {
            object.flags &= static_cast<uint8_t>(~CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING);
            if (&object == held) {
                object.to.left = object.current.left;
                object.to.right = object.current.right;
                object.to.top = object.current.top;
                object.to.bottom = object.current.bottom;
            }
            object.current = object.to;
            object.from = object.to;
            if (object.flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_REMOVE) {
                object.layer = CLIENT_SIDE_COMPOSE_INVALID_LAYER;
            }
        }
    }
    csc_update_layers(csc);
    client_side_compose_self_video_step(csc->self_video, ticks);
    csc_overlay_step(csc, ticks);
}

void client_side_compose_render_frame(client_side_compose* csc)
{
    csc_check(csc);
    zv_media_assertf(csc->render_callback != nullptr, "csc->render_callback");
    csc->render_callback(csc, csc->user_data);
}

void client_side_compose_set_running(client_side_compose* csc, bool running)
{
    csc_check(csc);
    csc->running = running;
    csc->last_debug_time = 0;
    client_side_compose_self_video_set_running(csc->self_video, running);
}

void client_side_compose_reset(client_side_compose* csc, bool full, bool self_view)
{
    csc_check(csc);
    client_side_compose_end_gesture(csc, false);
    for (int layer = 0; layer < CLIENT_SIDE_COMPOSE_NUM_LAYERS; ++layer) {
        csc_free_layer(csc, layer);
    }
    if (csc->current_surface_index != CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX) {
        csc_release_surface(csc, &csc->current_surface_index);
    }
    csc->main_pane_uid = 0;
    csc->main_pane_uid_valid = false;
    csc->last_pane_zoom_time = 0;
    if (self_view) {
        client_side_compose_self_video_reset(csc->self_video, false, true);
    }
    if (full) {
        csc->last_client_side_layout_time = 0;
        csc->animate = true;
        csc->layout_class = 0;
        csc->last_hello_time = 0;
        csc->hello_acknowledged = false;
        csc->highlight_active = false;
        csc->highlighted_uid = 0;
        csc->last_pane_zoom_hash = 0;
    }
}

void client_side_compose_clear_panes(client_side_compose* csc)
{
    csc_check(csc);
    if (csc->client_side_active) {
        for (auto& object : csc->objects) {
            if (csc_object_in_use(&object) &&
                !(object.flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_REMOVE)) {
                csc_fade_out_object(&object);
            }
        }
    } else {
        client_side_compose_reset(csc, false, false);
    }
    if (csc->current_surface_index != CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX) {
        csc_release_surface(csc, &csc->current_surface_index);
    }
}

void client_side_compose_purge(client_side_compose* csc)
{
    csc_check(csc);
    for (auto& surface : csc->surfaces) {
        if (surface.reference_count > 0) {
            client_side_compose_texture_purge(surface.texture);
        }
    }
    for (int s = 0; s < 2; ++s) {
        client_side_compose_texture_purge(csc->border_textures[s]);
        client_side_compose_texture_purge(csc->scrollbar_textures[s]);
    }
    client_side_compose_self_video_purge(csc->self_video);
    csc_overlay_purge(csc);
}

uint32_t client_side_compose_get_error_mask(client_side_compose* csc)
{
    csc_check(csc);
    uint32_t mask = csc->error_mask;
    csc->error_mask = 0;
    return mask;
}

void client_side_compose_update_debug(client_side_compose* csc, int display)
{
    csc_check(csc);
    uint64_t now = zv_millisecond_clock();
    if (csc->last_debug_time != 0 && now - csc->last_debug_time <= 1000) {
        return;
    }
    csc->last_debug_time = now;
    char text[4096];
    unsigned n = zv_text_append(text, sizeof text, "Most recent layout info:\n");
    layout_info_dump(text + n, static_cast<int>(sizeof text - n), csc->latest_layout);
    zv_display_debug_update_csc_debug(display, text);
}
