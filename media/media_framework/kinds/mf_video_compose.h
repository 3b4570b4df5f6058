// The "video_compose" object kind: one video composer as a media object. It lays the pictures of
// up to 64 inputs (panes) out into one output picture at a size and frame rate the resolution
// chooser picks, runs the composer when pictures arrive and on its own timer, limits the
// composer's output bit rate from what the receiver uses, and reports the composer's state,
// the panes' locations and the usage.
//
// 1. mf_load registers the kind (row 7). The client creates an object with the global "create"
//    message (kind "video_compose"), makes panes with "pane create" and connects producers to
//    the pane inputs (consumer index = pane index) and the output to a consumer.
// 2. Text messages configure it ("resolution", "pane", "insert_text", "usage_hint", ...).
// 3. Reports: "ComposeReport", "ComposeUsageReport" and "ComposePaneLocationReport".
// Every entry runs on the worker the framework runs the object on.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"

#include <cstdint>

struct video_compose;

static const unsigned MF_VIDEO_COMPOSE_MAX_LIST = 2;

struct mf_video_compose_message_t
{
    const char* argument; // the rest of the first line (its words)
    // resolution
    uint16_t width;
    uint16_t height;
    uint8_t mpi;
    uint64_t pixel_aspect_ratio[MF_VIDEO_COMPOSE_MAX_LIST];
    uint32_t pixel_aspect_ratio_count;
    uint64_t picture_clock_frequency[MF_VIDEO_COMPOSE_MAX_LIST];
    uint32_t picture_clock_frequency_count;
    uint32_t max_framesize_in_macroblocks;
    uint32_t max_macroblocks_per_second;
    uint32_t max_static_macroblocks_per_second;
    uint32_t max_bitrate;
    uint8_t standard; // yes/no words
    uint8_t magic_match_display_hint_size;
    uint8_t magic_match_source_size;
    // resolution_selection_hint
    uint64_t display_aspect_ratio[MF_VIDEO_COMPOSE_MAX_LIST];
    uint32_t display_aspect_ratio_count;
    uint32_t display_width;
    uint32_t display_height;
    uint32_t bit_rate;
    uint32_t stable_bit_rate;
    uint32_t flags;
    uint32_t max_fps;
    uint8_t dar_preference; // 1 none, 2 16_9, 3 4_3
    uint8_t bitrate_threshold_60fps;
    // pane, texts, overlays
    int32_t index;
    int16_t x_denominator;
    int16_t y_denominator;
    int16_t pane_width;
    int16_t pane_height;
    int16_t x;
    int16_t y;
    int16_t z;
    int16_t layer;
    uint8_t alpha;
    uint8_t input_mismatch_behaviour; // 1 pad, 2 clip, 3 compromise
    uint8_t type;                     // 1 content, 2 normal, 3 unimportant, 4 transparency
    uint8_t border;                   // on/off words
    uint8_t highlight_border;
    uint8_t focus_flag; // yes/no words
    uint8_t loudest_speaker_flag;
    uint8_t clear_uid;
    uint32_t blanking_timeout;
    uint32_t uid;
    uint32_t spacing_crop_x;
    uint32_t spacing_crop_y;
    uint8_t text_encoding; // 1 ascii, 2 utf8, 3 utf32
    uint32_t text_group;
    uint8_t font_index;
    uint8_t font_index2;
    uint8_t background; // 1 cartouche, 2 strip, 3 light_strip
    uint32_t min_delay_ms;
    uint32_t max_delay_ms;
    uint8_t enabled; // yes/no words
    uint32_t quality;
    uint8_t preserve_aspect_ratio; // 1 pad, 2 crop
    uint64_t handle;
    uint8_t mode; // 1 input, 2 pane, 3 compose
    int32_t pane_index;
    // default_colours: names (1 black, 2 white, 3 grey, 4 gray, 5 red) and ARGB values
    uint8_t border_colour;
    uint8_t highlight_border_colour;
    uint8_t background_colour;
    uint8_t dock_colour;
    uint32_t border_argb;
    uint32_t highlight_border_argb;
    uint32_t background_argb;
    uint32_t dock_argb;
    // render_control, usage_hint, dock, bandwidth
    uint8_t suspended;
    uint32_t resume_delay;
    uint8_t client_encoder;
    uint8_t server_encoder;
    uint8_t single_pane;
    uint8_t no_overlay;
    uint8_t auto_crop;
    uint8_t fixed_framerate;
    uint8_t freeform_layout;
    uint32_t resolution_switchup_delay;
    int16_t dock_y_denominator;
    int16_t dock_y;
    uint8_t automatic_limit; // 1 off, 2 aggressive, 3 normal, 4 conservative
    uint8_t manual_limit;    // on/off words
    uint32_t mask;
    uint32_t time_90khz;
    uint8_t style; // 1 full_border, 2 bottom
    uint32_t thickness;
    int32_t min_throttle_level;
    int32_t max_throttle_level;
    // Which values were given.
    uint8_t display_width_present;
    uint8_t display_height_present;
    uint8_t bit_rate_present;
    uint8_t stable_bit_rate_present;
    uint8_t flags_present;
    uint8_t max_fps_present;
    uint8_t layer_present;
    uint8_t blanking_timeout_present;
    uint8_t uid_present;
    uint8_t spacing_crop_x_present;
    uint8_t spacing_crop_y_present;
    uint8_t font_index2_present;
    uint8_t min_delay_ms_present;
    uint8_t max_delay_ms_present;
    uint8_t border_argb_present;
    uint8_t highlight_border_argb_present;
    uint8_t background_argb_present;
    uint8_t dock_argb_present;
    uint8_t resume_delay_present;
    uint8_t resolution_switchup_delay_present;
    uint8_t dock_y_denominator_present;
    uint8_t dock_y_present;
    uint8_t min_throttle_level_present;
    uint8_t max_throttle_level_present;
};

enum mf_video_compose_message_number_t : unsigned {
    MF_VIDEO_COMPOSE_RESOLUTION = 1,
    MF_VIDEO_COMPOSE_RESOLUTION_SELECTION_HINT,
    MF_VIDEO_COMPOSE_QUALITY,
    MF_VIDEO_COMPOSE_PANE,
    MF_VIDEO_COMPOSE_INSERT_TEXT,
    MF_VIDEO_COMPOSE_REMOVE_TEXT,
    MF_VIDEO_COMPOSE_INPUT_BUFFERING_CONTROL,
    MF_VIDEO_COMPOSE_PANE_LOCATION_REPORT,
    MF_VIDEO_COMPOSE_THROTTLING,
    MF_VIDEO_COMPOSE_SNAPSHOT,
    MF_VIDEO_COMPOSE_BLOB_RENDER,
    MF_VIDEO_COMPOSE_DEFAULT_COLOURS,
    MF_VIDEO_COMPOSE_RENDER_CONTROL,
    MF_VIDEO_COMPOSE_USAGE_HINT,
    MF_VIDEO_COMPOSE_DOCK,
    MF_VIDEO_COMPOSE_BANDWIDTH_OPTIMIZATION,
    MF_VIDEO_COMPOSE_CLIENT_BACKCHANNEL_MESSAGE,
    MF_VIDEO_COMPOSE_TRACE,
    MF_VIDEO_COMPOSE_SET_TIMESTAMP,
    MF_VIDEO_COMPOSE_USAGE_REPORTS,
    MF_VIDEO_COMPOSE_HIGHLIGHT_BORDER,
    MF_VIDEO_COMPOSE_SET_THROTTLE_LEVEL,
    MF_VIDEO_COMPOSE_PANE_SERVER_NAME
};

// The per-object record (the object's kind context).
struct mf_video_compose_context
{
    mf_global_context_t* instance;
    uint64_t handle;
    video_compose* node;
    float pixels_per_second; // the composer's last reported pixel rate, 0 while unknown
    uint8_t usage_reports;
    uint32_t desired_bandwidth; // bits per second, from the pixel rate
    uint32_t number_of_consumers;
    uint32_t automatic_limit_factor; // a desired bandwidth is scaled by factor / 128
    uint8_t automatic_limit;
    uint8_t manual_limit_on;
    uint8_t pixels_seen;
    uint32_t manual_limit;
    mf_object_t* object;
};

extern const mf_receiver_desc_t mf_video_compose_receiver;
extern const mf_object_call_table_t mf_video_compose_call_table;

// Parses one message into record (text is changed in place). 0 when the name is not one of
// the kind's.
unsigned mf_process_video_compose_message(mf_global_context_t* mf, uint64_t object,
                                          mf_video_compose_message_t* record, char* text,
                                          unsigned length);
// The usage update: the pixel rate and consumer count from the composer, then its bandwidth
// limit.
void mf_video_compose_update_usage(mf_video_compose_context* c);
