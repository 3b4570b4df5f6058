// Shared by the client-side compositor's files: slot and object bookkeeping, placements and the
// calls between the compositor, its main-video, overlay and self-view companions.
#pragma once

#include "media/video/client_side_compose/client_side_compose.h"

// Fatal unless csc is a live compositor.
void csc_check(const client_side_compose* csc);

// The pane's rectangle on the canvas through the slot's transform.
void csc_init_placement(csc_placement* p, const client_side_compose_object* object,
                        const client_side_compose_surface* slot, float alpha, float border);
void csc_calculate_surface_transform(client_side_compose* csc, client_side_compose_surface* slot);
void csc_release_surface(client_side_compose* csc, uint8_t* holder);
void csc_reference_surface(client_side_compose* csc, uint8_t index);
// The slot of the object (null when it shows none).
client_side_compose_surface* csc_object_surface(client_side_compose* csc,
                                                const client_side_compose_object* object);
client_side_compose_object* csc_find_object_by_uid(client_side_compose* csc, uint32_t uid);
void csc_update_layers(client_side_compose* csc);
void csc_free_layer(client_side_compose* csc, int layer);
// Starts the fade-out that frees the object when it ends.
void csc_fade_out_object(client_side_compose_object* object);
inline bool csc_object_in_use(const client_side_compose_object* object)
{
    return !(object->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_FREE);
}
// Content panes that carry their source size: zoomable to source pixels.
inline bool csc_pane_has_source(const client_side_compose_object* object)
{
    const uint32_t both = LAYOUT_PANE_FLAG_CONTENT | LAYOUT_PANE_FLAG_SOURCE_INFO;
    return (object->pane.flags & both) == both;
}

// Gestures (client_side_compose_gesture.cpp).
struct csc_rect
{
    float left;
    float right;
    float top;
    float bottom;
};
// The pane under a running pane gesture, or null.
client_side_compose_object* csc_gesture_pane(client_side_compose* csc);
// The largest zoom of the pane over its home width (at least 1).
float csc_zoom_limit(const client_side_compose* csc, const client_side_compose_object* object);
// The gesture scale kept inside 1/16..16 and the pane's zoom range; zoomed is set to 0 or 1
// when the range clamps it.
float csc_clamp_gesture_scale(const client_side_compose* csc,
                              const client_side_compose_object* object, float scale, int* zoomed);
// Shifts content r so that it covers the home rectangle and leaves no gap at the canvas edges
// (bottom edge: limit); true when it moved.
bool csc_clamp_content(const client_side_compose* csc, const csc_placement& home, float limit,
                       csc_rect* r);
// The gesture's start rectangle scaled by s about the start point and translated.
csc_rect csc_gesture_rect(const client_side_compose* csc, float s);

// Main video (client_side_compose_main_video.cpp).
void csc_send_backchannel_pane_zoom_msg(client_side_compose* csc,
                                        client_side_compose_object* object);
// Builds the pane-zoom message of the object into out (48 bytes); returns its hash.
uint32_t csc_build_pane_zoom_msg(client_side_compose* csc, const client_side_compose_object* object,
                                 uint8_t* out);

// Overlays (client_side_compose_overlay.cpp).
void csc_overlay_clear(client_side_compose* csc);
void csc_overlay_purge(client_side_compose* csc);
void csc_overlay_canvas_changed(client_side_compose* csc);
void csc_overlay_step(client_side_compose* csc, int ticks);
