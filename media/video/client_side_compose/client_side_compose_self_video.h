// The self view of the client-side compositor: the local camera picture shown over the received
// video, either a small picture in a canvas corner (style 0) sized to a fixed area and framed by
// a container with up to three buttons beside it, or a picture that fills the canvas (style 1).
// It slides in and out, can be dragged to another corner, fades its buttons, dims, carries an
// optional overlay and reports button presses and its own visibility through the feedback
// callback: 1 transmit button, 2 switch camera, 3 active, 4 not active.
//
// The compositor creates it and steps it; the owner sets its state, feeds camera pictures with
// client_side_compose_self_video_new_surface, calls _check before drawing and draws it from its
// fields. Same thread rules as the compositor.
#pragma once

#include "media/video/client_side_compose/client_side_compose.h"

#include <cstdint>

static const int CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS = 3;
static const int CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTON_STATES = 7;
static const int CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_CONTAINER_TEXTURES = 11;
static const int CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_TL = 0;
static const int CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_TR = 1;
static const int CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_BL = 2;
static const int CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_BR = 3;
static const int CSC_SELF_VIDEO_FEEDBACK_TX_BUTTON = 1;
static const int CSC_SELF_VIDEO_FEEDBACK_SWITCH_CAMERA = 2;
static const int CSC_SELF_VIDEO_FEEDBACK_ACTIVE = 3;
static const int CSC_SELF_VIDEO_FEEDBACK_INACTIVE = 4;

struct client_side_compose_self_video
{
    uint32_t marker;
    client_side_compose* csc;
    int32_t style;
    int32_t area;
    int32_t margin;
    int32_t button_width;
    uint8_t button_present[CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS];
    client_side_compose_texture* texture;
    client_side_compose_texture*
        container_textures[2][CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_CONTAINER_TEXTURES];
    int32_t frame_width;
    int32_t container_param_2;
    int32_t container_param_3;
    int32_t container_texture_width;
    int32_t container_texture_height;
    client_side_compose_texture* button_textures[CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS]
                                                [CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTON_STATES];
    uint32_t button_colours[CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS]
                           [CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTON_STATES][2];
    int32_t canvas_width;
    int32_t canvas_height;
    int32_t top_offset;
    int32_t right_offset;
    float rect[4]; // left, right, top, bottom of the container
    float button_x[CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS][2];
    float button_y[CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS][2];
    uint64_t last_poke; // ms
    bool dimmed;
    float brightness;
    client_side_compose_texture* overlay_texture;
    bool overlay_clear_pending;
    float visibility;
    int32_t position;
    bool gesture_active;
    bool touch_active;
    int32_t touch_x;
    int32_t touch_y;
    int32_t touch_button;
    float drag_start_x;
    float drag_start_y;
    float drag_dx;
    float drag_dy;
    float drag_start_rect[4];
    int32_t elapsed; // 90 kHz ticks
    int32_t duration;
    float target_rect[4];
    float from_rect[4];
    int32_t source_width;
    int32_t source_height;
    int32_t crop_width;
    int32_t crop_height;
    int32_t aspect_num;
    int32_t aspect_den;
    float buttons_alpha;
    bool buttons_right;
    int32_t autohide_time; // ms; 0 never hides, 1 always hides
    bool tx_enabled;
    bool tx_button_enabled;
    bool shown;
    bool was_shown;
    bool enabled;
    bool running;
    uint64_t enable_time; // 90 kHz
    bool live_frame_seen;
    uint64_t shown_time; // 90 kHz
    csc_feedback_fn feedback_callback;
    void* user_data;
};

client_side_compose_self_video* client_side_compose_self_video_create(client_side_compose* csc,
                                                                      csc_feedback_fn feedback,
                                                                      void* user_data);
void client_side_compose_self_video_destroy(client_side_compose_self_video* self);
void client_side_compose_self_video_purge(client_side_compose_self_video* self);

// style 0 (corner) or 1 (fill).
void client_side_compose_self_video_set_style(client_side_compose_self_video* self, int style,
                                              int margin, int button_width, int area,
                                              bool show_camera_button);
void client_side_compose_self_video_set_position(client_side_compose_self_video* self,
                                                 int position);
void client_side_compose_self_video_set_shown_state(client_side_compose_self_video* self,
                                                    bool shown);
void client_side_compose_self_video_set_enabled(client_side_compose_self_video* self, bool enabled);
void client_side_compose_self_video_set_running(client_side_compose_self_video* self, bool running);
void client_side_compose_self_video_set_tx_enabled(client_side_compose_self_video* self, bool on);
void client_side_compose_self_video_set_tx_button_enabled(client_side_compose_self_video* self,
                                                          bool on);
void client_side_compose_self_video_set_dimmed(client_side_compose_self_video* self, bool on);
void client_side_compose_self_video_set_button(client_side_compose_self_video* self, int button,
                                               int state, videosurface* surface, uint32_t colour_1,
                                               uint32_t colour_2, float scale);
void client_side_compose_self_video_set_button_autohide_time(client_side_compose_self_video* self,
                                                             int ms);
void client_side_compose_self_video_set_overlay(client_side_compose_self_video* self,
                                                videosurface* surface, float scale);
void client_side_compose_self_video_clear_overlay(client_side_compose_self_video* self);
void client_side_compose_self_video_poke(client_side_compose_self_video* self);
void client_side_compose_self_video_reset(client_side_compose_self_video* self, bool animate,
                                          bool drop_picture);
void client_side_compose_self_video_update_canvas_size(client_side_compose_self_video* self,
                                                       int width, int height, int top_offset,
                                                       int right_offset);
// The picture size the owner should capture for.
void client_side_compose_self_video_get_surface_canvas_extent(client_side_compose_self_video* self,
                                                              int* width, int* height);
void client_side_compose_self_video_new_surface(client_side_compose_self_video* self,
                                                client_side_compose_texture* texture, int width,
                                                int height, int crop_width, int crop_height,
                                                int aspect_num, int aspect_den);
// Once per drawn frame, before drawing: drops stale pictures, makes the placeholder.
void client_side_compose_self_video_check(client_side_compose_self_video* self, int pixel_format);
void client_side_compose_self_video_step(client_side_compose_self_video* self, int ticks);
// Whether a press on the button now would act (the self view live and the button there; the
// camera's button also enabled), as the press and its release judge it.
bool client_side_compose_self_video_button_pressable(const client_side_compose_self_video* self,
                                                     int button);
bool client_side_compose_self_video_touch_in_button_range(client_side_compose_self_video* self,
                                                          int button);
bool client_side_compose_self_video_begin_gesture(client_side_compose_self_video* self, int x,
                                                  int y);
void client_side_compose_self_video_update_gesture_location(client_side_compose_self_video* self,
                                                            int x, int y);
// A translation has no meaning for the self view (owners send locations); ignored.
void client_side_compose_self_video_update_gesture_translation(client_side_compose_self_video* self,
                                                               int dx, int dy);
bool client_side_compose_self_video_end_gesture(client_side_compose_self_video* self, int x, int y);
bool client_side_compose_self_video_handle_touch_start(client_side_compose_self_video* self, int x,
                                                       int y);
bool client_side_compose_self_video_handle_touch_move(client_side_compose_self_video* self, int x,
                                                      int y);
bool client_side_compose_self_video_handle_touch_end(client_side_compose_self_video* self, int x,
                                                     int y);
bool client_side_compose_self_video_contains_point(client_side_compose_self_video* self, float x,
                                                   float y);
bool client_side_compose_self_video_lookup(client_side_compose_self_video* self, float x, float y,
                                           client_side_compose_lookup_result* result);
