// The video composer: the node of the video pipeline that arranges the pictures of up to 64
// inputs (panes) into one output picture per frame, with borders, pane texts, overlay pictures
// (blobs), a dock area and per-frame layout information.
//
// 1. comp = video_compose_create(environment, format flags, name).
// 2. Panes: compose_allocate_pane(comp, index); the framework connects a producer's output to
//    video_compose_get_input(comp, index) and the composer's output
//    (video_compose_get_output) to a consumer. Producers push pictures into the pane's
//    retiming FIFO from their own threads.
// 3. Settings: the pane setters (position, significance, borders, texts, overlays, delays) and
//    the composer setters; the video compose object maps its control messages onto them, on
//    the thread that runs it. Setters that name a pane answer VIDEO_COMPOSE_STATUS_NO_PANE for
//    an index without a pane and change nothing; the other refusals are listed with them.
// 4. Runs: video_compose_run, timed from the owner's schedule and untimed when a producer
//    delivered a picture; each composed picture goes to the output's consumer.
// 5. Reports: video_compose_get_main_report_string, _get_pane_report_string,
//    _get_pane_location_data, _get_usage_info.
// 6. compose_destroy_pane / video_compose_destroy once the inputs and the output are
//    disconnected.
#pragma once

#include "media/video/include/snapshot_data.h"
#include "media/video/video_compose/video_compose_debug.h"
#include "media/video/video_connection/video_connection.h"

#include <cstdint>

struct media_environment;
struct videosurface;
struct video_compose;
struct video_compose_resolution_chooser;
struct zv_trace_stuff;
typedef void zv_font_job_queue_t;

static const int VIDEO_COMPOSE_MAX_PANES = 64;

// The answer of the setters that take message input.
enum video_compose_status_t {
    VIDEO_COMPOSE_STATUS_OK = 0,
    VIDEO_COMPOSE_STATUS_NO_PANE = 1,     // no pane has the index
    VIDEO_COMPOSE_STATUS_PANE_EXISTS = 2, // a pane with the index exists already
    VIDEO_COMPOSE_STATUS_FULL = 3,        // all 64 slots are taken
    VIDEO_COMPOSE_STATUS_BAD_LAYER = 4,   // a layer other than 0 or 1
    VIDEO_COMPOSE_STATUS_CONNECTED = 5    // the pane's input is connected
};

enum video_compose_highlight_border_style {
    VIDEO_COMPOSE_HIGHLIGHT_BORDER_FULL = 0,
    VIDEO_COMPOSE_HIGHLIGHT_BORDER_BOTTOM = 1
};

struct video_compose_usage_hint
{
    bool client_encoder;
    bool server_encoder;
    bool single_pane;
    bool no_overlay;
    bool auto_crop;
    bool fixed_framerate;
    bool freeform_layout;
    uint32_t resolution_switchup_delay; // 90 kHz ticks
};

struct video_compose_usage_info
{
    bool pixels_known;
    bool consumer_count_known;
    float pixels_per_second;
    uint32_t number_of_consumers;
};

// Where a pane was drawn in the last frame (the "ComposePaneLocationReport").
struct video_compose_pane_location_data
{
    int32_t index;
    int16_t composed_width;
    int16_t composed_height;
    int16_t window_x;
    int16_t window_y;
    int16_t window_width;
    int16_t window_height;
    int16_t logical_x;
    int16_t logical_y;
    int16_t logical_width;
    int16_t logical_height;
    int16_t picture_x;
    int16_t picture_y;
    int16_t picture_width;
    int16_t picture_height;
    int16_t source_width;
    int16_t source_height;
};

// A referenced picture for a blob handle, or null.
typedef videosurface* (*video_compose_blob_lookup_fn)(void* context, unsigned long long handle);

// ---------------------------------------------------------------------------------------------
// Life and connections

// Null environment: the default one. Null when no block can be had. The name is copied (63
// characters).
video_compose* video_compose_create(media_environment* environment, unsigned format_flags,
                                    const char* name);
// The output and every pane input must be disconnected.
void video_compose_destroy(video_compose* comp);
// The single output, whatever the index.
video_output* video_compose_get_output(video_compose* comp, int index);
// Null when no pane has the index.
video_input* video_compose_get_input(video_compose* comp, int pane_index);
video_compose_status_t compose_allocate_pane(video_compose* comp, int pane_index);
// The pane's input must be disconnected.
video_compose_status_t compose_destroy_pane(video_compose* comp, int pane_index);
// Empties the FIFO and drops the text bitmap and the picture; a missing pane is ignored.
void compose_flush_pane(video_compose* comp, int pane_index);
video_compose_resolution_chooser* video_compose_get_resolution_chooser(video_compose* comp);

// ---------------------------------------------------------------------------------------------
// Pane settings: each changes only the field named

video_compose_status_t compose_set_pane_position(video_compose* comp, int index, int x_denominator,
                                                 int y_denominator, int x, int y, int width,
                                                 int height);
video_compose_status_t compose_set_pane_pad_factor(video_compose* comp, int index, int percent);
video_compose_status_t compose_set_pane_set_significance(video_compose* comp, int index,
                                                         bool important, bool content);
// CONNECTED while the input is connected.
video_compose_status_t compose_set_pane_transparent(video_compose* comp, int index, bool on);
video_compose_status_t compose_set_focus_flag(video_compose* comp, int index, bool on);
video_compose_status_t compose_set_loudest_speaker_flag(video_compose* comp, int index, bool on);
video_compose_status_t video_compose_set_pane_border(video_compose* comp, int index, bool on);
video_compose_status_t video_compose_set_pane_highlight_border(video_compose* comp, int index,
                                                               bool on);
video_compose_status_t compose_set_pane_uid(video_compose* comp, int index, bool valid,
                                            uint32_t uid);
// BAD_LAYER for anything but 0 and 1.
video_compose_status_t compose_set_layer(video_compose* comp, int index, int16_t layer);
video_compose_status_t compose_set_spacing_crop_x(video_compose* comp, int index, uint32_t value);
video_compose_status_t compose_set_spacing_crop_y(video_compose* comp, int index, uint32_t value);
video_compose_status_t video_compose_set_min_delay(video_compose* comp, int index,
                                                   unsigned milliseconds);
video_compose_status_t video_compose_set_max_delay(video_compose* comp, int index,
                                                   unsigned milliseconds);
// 0 is off.
video_compose_status_t video_compose_set_pane_blanking_timeout_ms(video_compose* comp, int index,
                                                                  unsigned milliseconds);
video_compose_status_t video_compose_set_pane_location_report(video_compose* comp, int index,
                                                              bool on);
// Replaces the pane's text; at most 64 characters are kept.
video_compose_status_t compose_add_pane_text(video_compose* comp, int index,
                                             const uint32_t* characters, unsigned count,
                                             int8_t vertical, int8_t horizontal,
                                             uint32_t text_group, uint8_t font_index,
                                             uint8_t second_font_index, uint8_t background);
video_compose_status_t compose_remove_pane_text(video_compose* comp, int index);
video_compose_status_t compose_set_pane_input_overlay_blob(video_compose* comp, int index, int x,
                                                           int y, int z, int reference_width,
                                                           int reference_height,
                                                           unsigned long long handle);
video_compose_status_t compose_set_pane_overlay_blob(video_compose* comp, int index, int x, int y,
                                                     int z, int reference_width,
                                                     int reference_height,
                                                     unsigned long long handle);

// ---------------------------------------------------------------------------------------------
// Composer settings

void compose_set_overlay_blob(video_compose* comp, int ignored_index, int x, int y, int z,
                              int reference_width, int reference_height, unsigned long long handle);
void compose_set_get_blob_videosurface_function(video_compose* comp, void* context,
                                                video_compose_blob_lookup_fn fn);
void video_compose_set_font_job_queue(video_compose* comp, zv_font_job_queue_t* queue);
// A null composer is ignored by both.
void video_compose_set_usage_hint(video_compose* comp, const video_compose_usage_hint* hint);
void video_compose_get_usage_hint(video_compose* comp, video_compose_usage_hint* hint);
void video_compose_display_size_hint(video_compose* comp, int width, int height);
void video_compose_bit_rate_hint(video_compose* comp, unsigned bits_per_second);
void video_compose_stable_bit_rate_hint(video_compose* comp, unsigned bits_per_second);
void video_compose_set_remote_flags(video_compose* comp, uint32_t flags);
void video_compose_set_border_colour(video_compose* comp, uint32_t colour);
void video_compose_set_highlight_border_colour(video_compose* comp, uint32_t colour);
void video_compose_set_background_colour(video_compose* comp, uint32_t colour);
void video_compose_set_dock_colour(video_compose* comp, uint32_t colour);
// fps <= 0 is ignored.
void video_compose_set_max_fps(video_compose* comp, int fps);
void video_compose_set_60fps_threshold(video_compose* comp, uint32_t value);
void video_compose_set_dock(video_compose* comp, bool set_enabled, bool enabled,
                            bool set_y_denominator, uint32_t y_denominator, bool set_y, uint32_t y);
void video_compose_set_highlight_border_style(video_compose* comp,
                                              video_compose_highlight_border_style style,
                                              uint16_t thickness);
void video_compose_set_optimized_bandwidth(video_compose* comp, bool on, uint32_t bit_rate);
void compose_set_resume_delay(video_compose* comp, unsigned milliseconds);
void compose_set_suspended(video_compose* comp, bool on);
void video_compose_throttle_enable(video_compose* comp, bool on);
void video_compose_set_sample_time(video_compose* comp, uint32_t value);
// The settings are copied; the chooser and every pane's FIFO trace through the copy.
void video_compose_set_trace(video_compose* comp, const zv_trace_stuff* trace);
// A pending request is completed with no picture first; the new one is copied.
void video_compose_snapshot(video_compose* comp, const snapshot_data* request);
// A null composer is ignored. Replaces the message of the same type and uid.
void video_compose_set_pane_data(video_compose* comp, uint32_t type, uint32_t uid,
                                 const void* bytes, unsigned length);
void video_compose_client_backchannel_message_rx(video_compose* comp, const void* bytes,
                                                 int length);
void video_compose_set_size(video_compose* comp, int a, int b, int c, int d);

// ---------------------------------------------------------------------------------------------
// Composition

// One composition step, on the thread that runs the composer: timed runs come from the owner's
// schedule with the scheduled 90 kHz time, untimed ones when a producer delivered a picture.
// True when a picture went to the output. next_interval (optional) receives the ticks until the
// composer wants its next timed run on the paths that decide it, and is left alone otherwise.
bool video_compose_run(video_compose* comp, uint32_t throttle_level, bool timed,
                       uint32_t* next_interval, uint64_t scheduled_time);

// ---------------------------------------------------------------------------------------------
// Reports and queries

// Restarts the report period. Returns the characters written.
int video_compose_get_main_report_string(video_compose* comp, char* buffer, unsigned size);
// -1 for a slot above 63, 0 for an empty slot or an unconnected pane.
int video_compose_get_pane_report_string(video_compose* comp, int slot, char* buffer, unsigned size,
                                         int* out_index);
// -1, 0 (nothing to report) or 1 (*out holds a copy; the report is no longer pending).
int video_compose_get_pane_location_data(video_compose* comp, int slot,
                                         video_compose_pane_location_data* out);
// All zero for a null composer.
void video_compose_get_usage_info(video_compose* comp, video_compose_usage_info* info);
