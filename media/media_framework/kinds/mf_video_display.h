// The "video_display" object kind: the end of a video chain whose pictures a drawing view
// outside the framework shows. A producer connected to its input pushes decoded pictures into a
// retiming FIFO; the view (the owner) pulls the picture due at its own frame time, a plain-mode
// client-side compositor prepares it, and the owner's callbacks upload and draw it.
//
// Framework side: created and destroyed by the global messages like every kind; messages
// "start_running", "stop_running" and "default_colours background_argb=AARRGGBB".
// Owner side, from the owner's own thread, by (instance handle, object handle):
// 1. mf_video_display_set_callbacks once, before anything else;
// 2. per frame: mf_video_display_update(view size, 90 kHz frame time), then
//    mf_video_display_render (the render callback draws the frame description's texture);
// 3. mf_video_display_purge when the owner loses its GPU context.
// An owner that keeps the display across calls takes a reference with
// mf_video_display_lookup_and_reference and drops it with mf_video_display_destroy: the object
// then outlives the framework's destroy command until that reference goes. Only 64 displays
// per process are reachable by the owner; more still work inside the framework.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"
#include "media/video/client_side_compose/client_side_compose.h"

#include <cstdint>

struct mf_video_display;

// What the owner draws: the background colour (0..1) and the picture's texture (null: none).
struct client_side_compose_frame_description
{
    float background_r;
    float background_g;
    float background_b;
    client_side_compose_texture* texture;
};

typedef void (*mf_video_display_render_fn)(const client_side_compose_frame_description* frame);

struct mf_video_display_message_t
{
    uint32_t background_argb;
    uint8_t background_argb_present;
};

enum mf_video_display_message_number_t : unsigned {
    MF_VIDEO_DISPLAY_START_RUNNING = 1,
    MF_VIDEO_DISPLAY_STOP_RUNNING = 2,
    MF_VIDEO_DISPLAY_DEFAULT_COLOURS = 3
};

extern const mf_receiver_desc_t mf_video_display_receiver;
extern const mf_object_call_table_t mf_video_display_call_table;

unsigned mf_process_video_display_message(mf_global_context_t* mf, uint64_t object,
                                          mf_video_display_message_t* record, char* text,
                                          unsigned length);

// The display with one more reference, or null when the pair is not registered.
mf_video_display* mf_video_display_lookup_and_reference(uint64_t mf_handle, uint64_t object_handle);
// Drops a reference taken by the lookup.
void mf_video_display_destroy(mf_video_display* display);
// Once per display; all three are required. False when the pair is not registered.
bool mf_video_display_set_callbacks(uint64_t mf_handle, uint64_t object_handle,
                                    csc_texture_upload_fn texture_upload,
                                    csc_texture_purge_fn texture_purge,
                                    mf_video_display_render_fn render);
// Prepares the picture due at time (90 kHz) for a view of width x height.
bool mf_video_display_update(uint64_t mf_handle, uint64_t object_handle, int width, int height,
                             uint64_t time);
// Calls the render callback once.
bool mf_video_display_render(uint64_t mf_handle, uint64_t object_handle);
// Gives back the compositor's GPU objects.
bool mf_video_display_purge(uint64_t mf_handle, uint64_t object_handle);
