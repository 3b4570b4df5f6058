// The client-side compositor: turns a received composed picture and the layout that travels with
// it into drawable objects on a canvas (one per pane, each with an animated placement), plus
// overlays and a self view. It draws nothing: its owner (an OpenGL view) feeds it pictures and
// the canvas size, steps its animations and asks it to render, and the compositor calls the owner
// back to upload textures and to draw. The owner's render callback reads the records below
// directly, so their fields are part of the interface.
//
// Two modes: client-side ("smart"), where every pane of a layout flagged for client-side
// composition is an object of its own and a back channel tells the sender what the client does
// (hello, pane zoom); and plain ("non-smart"), where the whole picture is one object.
//
// 1. csc = client_side_compose_create(callbacks..., client_side_allowed).
// 2. Start: client_side_compose_reset(csc, true, true); client_side_compose_set_running(csc, true).
// 3. Per displayed frame: set_canvas_dimensions, step (3000 ticks at 30 frames per second),
//    texture_create + texture_check_valid_for_use(t, 0), new_surface, texture_safe_destroy,
//    the same for the self view's picture, render_frame, update_debug.
// 4. Stop: set_running(false); reset(csc, true, true); purge. Then client_side_compose_destroy.
// All calls for one compositor come from one thread at a time; callbacks run on that thread.
#pragma once

#include "media/video/client_side_compose/client_side_compose_textures.h"
#include "media/video/layout/layout_info.h"

#include <cstdint>

static const int CLIENT_SIDE_COMPOSE_MAX_OBJECTS = 40;
static const int CLIENT_SIDE_COMPOSE_NUM_LAYERS = 8;
static const int CLIENT_SIDE_COMPOSE_MAX_SURFACES = 4;
static const int CLIENT_SIDE_COMPOSE_MAX_OVERLAYS = 4;
static const int CLIENT_SIDE_COMPOSE_NUM_VIDEO_QUALITY_LEVELS = 3;
static const uint8_t CLIENT_SIDE_COMPOSE_INVALID_LAYER = 255;
static const uint8_t CLIENT_SIDE_COMPOSE_INVALID_SURFACE_INDEX = 255;
static const uint8_t CLIENT_SIDE_COMPOSE_OBJECT_TYPE_PANE = 1;
static const uint8_t CLIENT_SIDE_COMPOSE_OBJECT_FLAG_VISIBLE = 0x01;
static const uint8_t CLIENT_SIDE_COMPOSE_OBJECT_FLAG_ANIMATING = 0x04;
static const uint8_t CLIENT_SIDE_COMPOSE_OBJECT_FLAG_HAS_UID = 0x08;
static const uint8_t CLIENT_SIDE_COMPOSE_OBJECT_FLAG_FREE = 0x10;
static const uint8_t CLIENT_SIDE_COMPOSE_OBJECT_FLAG_REMOVE = 0x20;
// Every pane move, fade-in and fade-out takes 250 ms of 90 kHz ticks.
static const int32_t CLIENT_SIDE_COMPOSE_ANIMATION_TICKS = 22500;
static const int CLIENT_SIDE_COMPOSE_MIN_CANVAS = 16;
static const int CLIENT_SIDE_COMPOSE_MAX_CANVAS = 4096;

// Layout flags the compositor reads (the sender's compositor sets them).
static const uint8_t CSC_LAYOUT_FLAG_CLIENT_SIDE = 0x01;
static const uint8_t CSC_LAYOUT_FLAG_HELLO_RECEIVED = 0x10;
// Pane flags the compositor reads besides those of layout_info.h.
static const uint32_t CSC_PANE_FLAG_BORDER = 0x04;

// Back-channel message sizes (media-control type 6).
static const int CSC_HELLO_LENGTH = 16;
static const int CSC_PANE_ZOOM_LENGTH = 48;
static const uint8_t CSC_BACKCHANNEL_HELLO = 1;
static const uint8_t CSC_BACKCHANNEL_PANE_ZOOM = 2;

// Error bits of new_surface in client-side-allowed operation.
static const uint32_t CSC_ERROR_NO_LAYOUT = 1;
static const uint32_t CSC_ERROR_NOT_CLIENT_SIDE = 2;
static const uint32_t CSC_ERROR_PANE_WITHOUT_UID = 4;
static const uint32_t CSC_ERROR_DUPLICATE_UID = 8;

struct client_side_compose_self_video;

// One placement on the canvas; right and bottom exclusive.
struct csc_placement
{
    float alpha;
    float border;
    float left;
    float right;
    float top;
    float bottom;
};

// One pane on the canvas.
struct client_side_compose_object
{
    uint8_t type;
    uint8_t flags;
    uint8_t layer; // 255: in no layer (freed at the next layer update)
    uint8_t from_layout;
    uint32_t uid;
    layout_pane pane;
    int16_t x; // the pane's rectangle in the received picture
    int16_t y;
    int16_t w;
    int16_t h;
    int32_t elapsed; // 90 kHz ticks
    int32_t duration;
    csc_placement from;
    csc_placement to;
    csc_placement current; // what the owner draws
    csc_placement home;    // where the layout puts the pane
    uint8_t surface_index; // one reference held on that slot
    int32_t index;
    client_side_compose_object* next;
    float fade; // highlight factor 0.15..1; the owner multiplies the drawn alpha by it
    uint64_t last_interaction; // ms
    int32_t zoomed;
    float zoom_centre_x;
    float zoom_centre_y;
};

// One slot for a received picture.
struct client_side_compose_surface
{
    int32_t reference_count; // once while current, once per object showing it
    client_side_compose_texture* texture;
    uint64_t time; // µs
    layout_info* layout;
    int32_t width;
    int32_t height;
    int32_t padded_width;
    int32_t padded_height;
    int32_t aspect_num;
    int32_t aspect_den;
    int32_t logical_width;
    int32_t logical_height;
    float scale_x; // picture (or logical) coordinates to canvas pixels
    float scale_y;
    float offset_x;
    float offset_y;
};

// What lies under a canvas point.
struct client_side_compose_lookup_result
{
    int32_t kind; // 0 nothing, 1 pane, 2 overlay, 3 self view, 4 self-view button
    bool has_uid;
    uint32_t uid;
    float x; // in the received picture (logical) coordinates; -1 without a picture
    float y;
    int32_t width;
    int32_t height;
    uint32_t pane_flags;
    int32_t button_index;
    int32_t overlay_index;
    bool zoomable;
};

typedef void (*csc_init_fn)(client_side_compose* csc, void* user_data);
typedef void (*csc_destroy_fn)(client_side_compose* csc, void* user_data);
typedef void (*csc_render_fn)(client_side_compose* csc, void* user_data);
typedef void (*csc_texture_upload_fn)(client_side_compose_texture* texture);
typedef void (*csc_texture_purge_fn)(client_side_compose_texture* texture);
typedef void (*csc_backchannel_fn)(void* user_data, const uint8_t* bytes, int length);
typedef void (*csc_feedback_fn)(void* user_data, int type, const uint8_t* bytes, int length);

struct client_side_compose
{
    uint32_t marker;
    csc_render_fn render_callback;
    csc_destroy_fn destroy_callback;
    csc_backchannel_fn backchannel_callback;
    csc_feedback_fn feedback_callback;
    csc_texture_upload_fn texture_upload_callback;
    csc_texture_purge_fn texture_purge_callback;
    void* user_data;
    int32_t video_quality;
    // The owner reads the three colour bytes as one little-endian word (red lowest).
    uint8_t background_r;
    uint8_t background_g;
    uint8_t background_b;
    uint8_t main_video_enabled;
    client_side_compose_object objects[CLIENT_SIDE_COMPOSE_MAX_OBJECTS];
    client_side_compose_object* layers[CLIENT_SIDE_COMPOSE_NUM_LAYERS];
    client_side_compose_object* free_list;
    client_side_compose_surface surfaces[CLIENT_SIDE_COMPOSE_MAX_SURFACES];
    uint8_t current_surface_index;
    client_side_compose_texture* scrollbar_textures[2]; // device pixel ratio 1 and 2
    client_side_compose_texture* border_textures[2];
    int32_t canvas_width;
    int32_t canvas_height;
    int32_t top_inset;
    bool animate;
    float device_pixel_ratio;
    bool running;
    bool client_side_allowed;
    bool client_side_active;
    uint64_t last_client_side_layout_time; // ms
    // Gesture state.
    bool gesture_active;
    bool gesture_on_self_view;
    uint32_t gesture_uid;
    float gesture_scale;
    float gesture_dx;
    float gesture_dy;
    float gesture_start_x;
    float gesture_start_y;
    float gesture_last_x;
    float gesture_last_y;
    bool gesture_moved;
    float gesture_start_rect[4]; // left, right, top, bottom
    uint32_t layout_class;
    uint32_t main_pane_uid;
    bool main_pane_uid_valid;
    uint64_t last_hello_time; // ms
    bool hello_acknowledged;
    bool highlight_active;
    uint32_t highlighted_uid;
    uint32_t error_mask;
    layout_info* latest_layout;
    uint64_t last_debug_time; // ms
    uint32_t last_pane_zoom_hash;
    uint64_t last_pane_zoom_time; // ms
    client_side_compose_self_video* self_video;
    client_side_compose_texture* overlay_textures[CLIENT_SIDE_COMPOSE_MAX_OVERLAYS];
    uint8_t overlay_hidden[CLIENT_SIDE_COMPOSE_MAX_OVERLAYS];
    int32_t overlay_x[CLIENT_SIDE_COMPOSE_MAX_OVERLAYS][2]; // left, right
    int32_t overlay_y[CLIENT_SIDE_COMPOSE_MAX_OVERLAYS][2]; // top, bottom
};

// Allocates and initialises; init (may be null) is called last. render, texture_upload and
// texture_purge are required.
client_side_compose*
client_side_compose_create(csc_init_fn init, csc_destroy_fn destroy, csc_render_fn render,
                           csc_texture_upload_fn texture_upload, csc_texture_purge_fn texture_purge,
                           csc_backchannel_fn backchannel, csc_feedback_fn feedback,
                           void* user_data, bool client_side_allowed);
void client_side_compose_destroy(client_side_compose* csc);

void client_side_compose_set_background_colour(client_side_compose* csc, uint8_t r, uint8_t g,
                                               uint8_t b);
// 0..2; anything else is a fatal assertion.
void client_side_compose_set_video_quality(client_side_compose* csc, int quality);
void client_side_compose_set_device_pixel_ratio(client_side_compose* csc, float ratio);
// Each dimension is clamped into 16..4096. changed (may be null) receives whether width, height
// or inset changed. self_view_top is the room the self view keeps free above itself.
void client_side_compose_set_canvas_dimensions(client_side_compose* csc, int width, int height,
                                               bool* changed, bool reset, int top_inset,
                                               int self_view_top);
// One received picture with its layout (may be null). The compositor takes its own references.
void client_side_compose_new_surface(client_side_compose* csc, client_side_compose_texture* texture,
                                     int width, int height, int padded_width, int padded_height,
                                     int aspect_num, int aspect_den, layout_info* layout);
// Advances the animations by ticks of 90 kHz.
void client_side_compose_step(client_side_compose* csc, int ticks);
// Calls the render callback once.
void client_side_compose_render_frame(client_side_compose* csc);
void client_side_compose_set_running(client_side_compose* csc, bool running);
void client_side_compose_reset(client_side_compose* csc, bool full, bool self_view);
// Fades out every pane (client-side mode) or drops the picture (plain mode).
void client_side_compose_clear_panes(client_side_compose* csc);
// Gives back every GPU object (the owner lost its context).
void client_side_compose_purge(client_side_compose* csc);
// Returns the error bits collected since the last call and clears them.
uint32_t client_side_compose_get_error_mask(client_side_compose* csc);
// At most once a second: the latest layout as debug text of the display (zv_display_debug id).
void client_side_compose_update_debug(client_side_compose* csc, int display);

// Gestures of the owner's input (one at a time). A press begins one at a canvas point: on the
// self view it drives the self view's drag and buttons; on a content pane of the received
// layout it pans and zooms that pane. The owner's usual calls:
//   press: begin; drag: update_gesture_location; release: end at the point without apply;
//   wheel step during a gesture: update_gesture_scale(step, relative, apply);
//   wheel step otherwise: begin at the pointer, update_gesture_scale(step, false, true), end
//   at the pointer without apply;
//   double click: begin, update_gesture_zoom_in_or_out(false), end with apply.
// Calls without a gesture (or with one on the self view where a pane is meant) do nothing.
void client_side_compose_begin_gesture(client_side_compose* csc, int x, int y);
// Translation relative to the start point.
void client_side_compose_update_gesture_translation(client_side_compose* csc, float dx, float dy);
void client_side_compose_update_gesture_location(client_side_compose* csc, float x, float y);
// relative multiplies the gesture's scale; apply moves the pane at once.
void client_side_compose_update_gesture_scale(client_side_compose* csc, float scale, bool relative,
                                              bool apply);
// Toggles between home size and the largest zoom.
void client_side_compose_update_gesture_zoom_in_or_out(client_side_compose* csc, bool apply);
// Snaps the pane back into its range (animated) and tells the sender the visible region.
// Returns whether the gesture moved anything (on the self view: the self view's answer);
// on_zoomable_out (may be null) is set when it ended on a content pane.
bool client_side_compose_end_gesture(client_side_compose* csc, float x, float y, bool apply,
                                     bool* on_zoomable_out);
// The same at the last reported point.
bool client_side_compose_end_gesture(client_side_compose* csc, bool apply);

// Builds the 16-byte hello (exposed for checks of the bytes).
void csc_build_backchannel_hello(uint8_t* out, bool client_side_allowed);
// Writes the check word of a back-channel message of length bytes (bytes 10 and 11).
void csc_backchannel_set_check_word(uint8_t* message, int length);
