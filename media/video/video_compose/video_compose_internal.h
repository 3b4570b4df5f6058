// The records of the video composer, shared by its settings (video_compose.cpp) and its run.
#pragma once

#include "media/video/include/snapshot_data.h"
#include "media/video/layout/layout_info.h"
#include "media/video/surface_retiming_fifo/surface_retiming_fifo.h"
#include "media/video/video_compose/video_compose.h"
#include "media/video/video_compose/video_compose_resolution_chooser.h"
#include "media/video/video_compose/video_compose_trace.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct compose_queue;
struct media_block_allocator;
struct media_clock;
struct zv_media_control_container;
struct video_compose_text_decider_t;
struct video_compose_text_element_t;

static const uint32_t VIDEO_COMPOSE_MARKER = 0xba1dee;
static const uint32_t VIDEO_COMPOSE_MARKER_DEAD = 0xdead;
static const uint32_t VIDEO_COMPOSE_PANE_MARKER = 0xba1dba1d;
static const uint32_t VIDEO_COMPOSE_PANE_MARKER_DEAD = 0xdeadba1d;

// The process-wide switches (video_compose_enable_hud, video_compose_enable_auto_cropping),
// read by every run.
extern bool video_compose_hud_enabled;
extern bool video_compose_auto_crop_enabled;

// An overlay picture drawn at (x / reference width, y / reference height) of its rectangle and
// scaled by (rectangle width / reference width, rectangle height / reference height); z (0 or
// 1) selects the drawing pass.
struct blob_overlay_data
{
    blob_overlay_data* next;
    uint64_t blob_handle;
    uint16_t miss_count; // runs in a row the lookup failed; the record goes at 3
    int16_t x;
    int16_t y;
    int16_t z;
    int16_t reference_width;
    int16_t reference_height;
    uint32_t marker;
};

struct video_compose_pane
{
    int32_t index;
    int16_t x_denominator;
    int16_t y_denominator;
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    int16_t layer;          // 1 is drawn over 0
    int16_t spacing_crop_x; // pixels of a 1920 x 1080 output
    int16_t spacing_crop_y;
    float pad_factor; // 1.0 fits the whole picture in the window, 0.0 fills the window
    video_input input;
    video_compose* composer;
    surface_retiming_fifo* retiming_fifo;
    videosurface* picture;
    int16_t text_x;
    int16_t text_y;
    videosurface* text_bitmap;
    video_compose_text_element_t* text_element;
    bool location_report_enabled;
    bool location_report_pending;
    bool important;
    bool content;
    bool blanked;
    bool border;
    bool highlight_border;
    bool transparent; // no input; only the text is drawn
    bool uid_valid;
    bool focus;
    bool loudest_speaker;
    bool large; // 2 * width * height >= x denominator * y denominator
    bool picture_changed;
    bool render;
    bool pane_usage_present;
    uint16_t location_run_count;
    uint32_t location_hash;
    uint32_t blanking_timeout; // 90 kHz ticks, 0 off
    uint32_t uid;
    uint64_t last_picture_time;
    blob_overlay_data* input_overlay_chain;
    blob_overlay_data* overlay_chain;
    video_backchannel_data backchannel; // what the composer asks of this input's producer
    video_compose_pane_location_data location_data;
    uint32_t marker;
    float picture_scale[2];
    uint16_t receiver_pane_width;
    uint16_t receiver_pane_height;
    uint8_t invisible_run_count;
    uint8_t receiver_consumer_count;
    // Geometry of the last frame (output pixels; the window is where the pane is drawn, the
    // placement where its scaled picture lies; the logical rectangle in display coordinates).
    int32_t window_x;
    int32_t window_y;
    int32_t window_width;
    int32_t window_height;
    int32_t scaled_width;
    int32_t scaled_height;
    int32_t placement_x;
    int32_t placement_y;
    int32_t logical_x;
    int32_t logical_y;
    int32_t logical_width;
    int32_t logical_height;
    bool text_waiting; // the text element had no bitmap in the last frame
};

// The receiver's zoom of one pane and the geometry derived from it.
struct video_compose_zoom_state
{
    uint32_t flags;
    uint32_t uid;
    int32_t source_width;
    int32_t source_height;
    int32_t canvas_width;
    int32_t canvas_height;
    uint32_t region_x0; // 1/256 pixel of the source
    uint32_t region_x1;
    uint32_t region_y0;
    uint32_t region_y1;
    int32_t zoomed_width;
    int32_t zoomed_height;
    int32_t offset_x;
    int32_t offset_y;
    int32_t zoom_canvas_width;
    int32_t zoom_canvas_height;
    int32_t zoom_output_width;
    int32_t zoom_output_height;
};

struct video_compose
{
    media_environment* environment;
    media_block_allocator* block_allocator;
    media_clock* clock;
    PlatformSpinLock lock; // guards the panes' backchannel records
    uint32_t marker;
    uint32_t run_count;
    video_compose_resolution_chooser* resolution_chooser;
    video_compose_pane* panes[VIDEO_COMPOSE_MAX_PANES];
    video_output output;
    int32_t number_of_panes;
    uint32_t format_flags;
    uint64_t current_time;
    uint64_t last_output_time;
    uint64_t sample_time;
    uint32_t layout_id;
    uint32_t last_layout_id;
    uint16_t compose_width;
    uint16_t compose_height;
    uint16_t output_par_numerator;
    uint16_t output_par_denominator;
    uint16_t resolution_changes;
    uint32_t frame_period;
    uint32_t wanted_frame_period; // what the panes' pictures call for, before the chooser
    uint32_t frames_output;
    video_compose_text_decider_t* text_decider;
    uint64_t switch_up_time;
    uint32_t switch_up_source;
    uint32_t remote_flags;
    uint32_t maximum_latency;
    uint32_t latency_sum;
    uint32_t latency_count;
    uint32_t throttle_level;
    uint32_t lateness;
    uint32_t last_interval;
    uint32_t border_colour;
    uint32_t highlight_border_colour;
    uint32_t sixty_fps_threshold;
    int32_t minimum_frame_period;
    uint32_t background_colour;
    uint32_t repeat_count;
    uint32_t usage_pixels;
    int32_t zero_delay_pane;
    uint64_t last_zero_delay_frame_time;
    bool throttling_disabled;
    bool aspect_ratio_guessed;
    bool zero_delay;
    bool suspended;
    bool receiver_can_compose;
    bool frame_period_bypass;
    bool consumer_count_known;
    bool low_delay_permitted;
    bool hold_output;
    bool placement_by_size;
    bool usage_pixels_known;
    bool optimized_bandwidth;
    uint16_t receiver_throttle_level;
    uint32_t optimized_bandwidth_bit_rate;
    uint64_t suspended_until;
    uint32_t resume_delay;
    video_compose_usage_hint usage_hint;
    snapshot_data snapshot_request;
    uint64_t last_main_report_time;
    blob_overlay_data* overlay_chain;
    void* blob_lookup_context;
    video_compose_blob_lookup_fn blob_lookup;
    bool bit_rate_hint_set;
    bool stable_bit_rate_hint_set;
    uint32_t bit_rate_hint;
    uint32_t stable_bit_rate_hint;
    compose_queue* queue;
    int16_t crop_x;
    int16_t crop_y;
    int16_t crop_width;
    int16_t crop_height;
    uint32_t client_compose_version;
    bool hello_received;
    bool hello_opt_out;
    video_compose_zoom_state zoom;
    bool pane_zoom; // the receiver zooms into one content pane
    bool uid_clash_logged;
    uint32_t uid_check_frames;
    bool dock_enabled;
    uint32_t dock_y_denominator;
    uint32_t dock_y;
    uint32_t dock_colour;
    video_compose_highlight_border_style highlight_border_style;
    uint16_t highlight_border_thickness; // at an output height of 1080
    uint16_t scaled_highlight_thickness;
    bool display_size_known;
    bool display_size_hint_set;
    bool receiver_display_size_set;
    int16_t display_width_in_use;
    int16_t display_height_in_use;
    int16_t receiver_display_width;
    int16_t receiver_display_height;
    int16_t display_size_hint_width;
    int16_t display_size_hint_height;
    uint16_t number_of_consumers;
    uint32_t overlay_text_frame_count;
    uint32_t uid_check_count;
    videosurface* previous_output;
    layout_pane_usage pane_usage;
    zv_media_control_container* pane_data;
    zv_trace_stuff trace;
    char name[64];
    // The retiming FIFOs' view of trace, forwarding their lines to it.
    surface_retiming_fifo_trace fifo_trace;
};

// What the run has decided when it hands over to the geometry and rendering half.
struct video_compose_frame
{
    uint64_t now;
    uint64_t earliest_capture_time;
    int32_t width; // the chooser's output size
    int32_t height;
    videosurface_pixel_format_t format;
    aspect_ratio par;
    bool par_guessed;
    int32_t alignment;
    bool client_side_compose; // the receiver lays the panes out itself
    bool contains_content;
    bool overlays_present;
    int32_t panes_with_picture;
    const video_compose_resolution_chooser_result* choice;
    zv_media_control_container* pane_data; // the output's pane data, or null
    // Filled by the rendering half.
    bool repeat_wanted; // a pane text waits for its bitmap
};

// Client-side compose mode: the receiver composes and has not opted out.
bool video_compose_client_side_mode(const video_compose* comp);
// Places, describes and draws one frame (the geometry and rendering half of the run). Returns
// the composed picture (the caller's reference) carrying the layout and the frame metadata.
videosurface* video_compose_render_frame(video_compose* comp, video_compose_frame* frame);
// A client backchannel message (hello or pane zoom) as the receiver sent it: true when its
// kind, length and check word hold; the state is then taken over.
bool video_compose_take_client_message(video_compose* comp, const uint8_t* bytes, int length);

// The pane with the index, or null; with unlink its slot is emptied.
video_compose_pane* compose_find_pane(video_compose* comp, int pane_index, bool unlink);
// Removes the pane's text from the text decider and releases the text bitmap.
void compose_drop_pane_text(video_compose* comp, video_compose_pane* pane);
// Input callbacks installed in every pane's input.
int compose_add_surface(void* pane, videosurface* picture);
void compose_get_backchannel_data(void* pane, video_backchannel_data* out);
// Updates the record with the handle in place, or appends a new one.
void blob_overlay_data_add(video_compose* comp, blob_overlay_data** chain, int x, int y, int z,
                           int reference_width, int reference_height, uint64_t handle);
