// The resolution chooser of a video composer: picks the output size, pixel aspect ratio and frame
// timing from the choices the far end can receive, the size the panes need and the hints about
// bit rate, display and aspect ratio.
//
// 1. c = video_compose_resolution_chooser_create(allocator, name).
// 2. Configure from control messages: _reset, _add (choices: fixed sizes, or wildcards standing
//    for the source size, sizes derived from the display and a table of common sizes),
//    _set_quality, _display_size_hint, _display_aspect_ratio_hint, _bit_rate_hint, _usage_hint,
//    _dar_preference; each run hands in the receiver's backchannel record.
// 3. Each composer run: r = video_compose_resolution_chooser_choose(...). Decisions are cached
//    behind a key of the inputs and recomputed when an input, a hint or the choices change, and
//    at least every 256 calls; candidates are rebuilt when the choices change and when the
//    throttle level changes (looked at every 32nd call).
// 4. video_compose_resolution_chooser_destroy(c).
// Everything runs on the thread that runs the composer.
#pragma once

#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/aspect_ratio.h"

#include <cstdint>

struct media_block_allocator;
struct zv_trace_stuff;

struct video_resolution_choice
{
    uint16_t width; // 0 x 0: a wildcard
    uint16_t height;
    uint8_t mpi; // minimum picture interval, in frame periods
    bool standard;
    bool match_1x1;
    bool match_source;
    bool match_display;
    // Display-derived size: display x numerator / denominator; 0:0 is the display size reduced
    // by bit rate.
    uint8_t magic_match_numerator;
    uint8_t magic_match_denominator;
    uint16_t pixel_aspect_ratio_numerator;
    uint16_t pixel_aspect_ratio_denominator;
    uint32_t frame_period;   // 90 kHz ticks
    uint32_t max_frame_size; // macroblocks per picture
    uint32_t max_macroblocks_per_second;
    uint32_t max_static_macroblocks_per_second;
    uint32_t max_bit_rate;
};

// A choice, or a candidate: a choice with its size in square pixels.
struct video_compose_resolution_chooser_list_entry
{
    video_compose_resolution_chooser_list_entry* next;
    video_resolution_choice choice;
    uint32_t square_width;
    uint32_t square_height;
};

struct video_compose_resolution_chooser_result
{
    uint8_t changed; // always 0 on return
    uint32_t width;
    uint32_t height;
    uint16_t pixel_aspect_ratio_numerator;
    uint16_t pixel_aspect_ratio_denominator;
    uint8_t picture_interval_multiplier;
    uint32_t frame_period;
    uint32_t max_macroblocks_per_second;
    uint32_t max_static_macroblocks_per_second;
    uint32_t max_frame_size;
};

struct video_compose_resolution_chooser
{
    video_compose_resolution_chooser_list_entry* choices; // in the order added
    video_compose_resolution_chooser_list_entry* candidates;
    uint64_t input_key;
    bool quality; // "sharpness": slower frame rates and fewer bits per pixel are fine
    bool choices_changed;
    bool recompute;
    bool usage_hint; // serving a client encoder: stricter aspect ratio rules
    bool aspect_preference;
    bool prefer_16_9;
    bool display_known;
    uint32_t call_count;
    uint32_t throttle_level; // the level the candidates were built for
    uint32_t display_size_hint_width;
    uint32_t display_size_hint_height;
    uint32_t display_aspect_hint_width;
    uint32_t display_aspect_hint_height;
    uint32_t bit_rate_hint;
    uint32_t receiver_display_width;
    uint32_t receiver_display_height;
    uint32_t effective_display_width; // the smaller (by area) of hint and receiver size
    uint32_t effective_display_height;
    video_backchannel_data backchannel;
    media_block_allocator* block_allocator;
    video_compose_resolution_chooser_result result;
    const zv_trace_stuff* trace;
    char name[32];
};

// Null allocator stops the process; null name is "unnamed".
video_compose_resolution_chooser*
video_compose_resolution_chooser_create(media_block_allocator* allocator, const char* name);
void video_compose_resolution_chooser_destroy(video_compose_resolution_chooser* c);

// Empties both lists without asking for a new decision.
void video_compose_resolution_chooser_reset(video_compose_resolution_chooser* c);
void video_compose_resolution_chooser_add(video_compose_resolution_chooser* c,
                                          const video_resolution_choice* choice);
void video_compose_resolution_chooser_set_quality(video_compose_resolution_chooser* c,
                                                  bool quality);
// 0 in either means no hint (4096 x 4096).
void video_compose_resolution_chooser_display_size_hint(video_compose_resolution_chooser* c,
                                                        unsigned width, unsigned height);
void video_compose_resolution_chooser_display_aspect_ratio_hint(video_compose_resolution_chooser* c,
                                                                unsigned width, unsigned height);
void video_compose_resolution_chooser_bit_rate_hint(video_compose_resolution_chooser* c,
                                                    unsigned bits_per_second);
void video_compose_resolution_chooser_usage_hint(video_compose_resolution_chooser* c,
                                                 bool client_encoder);
void video_compose_resolution_chooser_dar_preference(video_compose_resolution_chooser* c,
                                                     bool enabled, bool prefer_16_9);
// Null chooser ignored; the record is copied.
void video_compose_resolution_chooser_set_backchannel_data(video_compose_resolution_chooser* c,
                                                           const video_backchannel_data* data);
// Null chooser ignored; the sink must outlive the chooser or be replaced.
void video_compose_resolution_chooser_set_trace(video_compose_resolution_chooser* c,
                                                const zv_trace_stuff* trace);

// w x h: the size the panes need; fp: the minimum frame period (90 kHz ticks); aspect: the main
// pane's pixel aspect ratio. The result stays the chooser's; it has non-zero width and height.
const video_compose_resolution_chooser_result*
video_compose_resolution_chooser_choose(video_compose_resolution_chooser* c, unsigned w, unsigned h,
                                        unsigned fp, unsigned throttle_level, bool single_pane,
                                        bool client_encoder, bool contains_content,
                                        aspect_ratio main_pane_aspect, bool fixed_frame_rate);

// The size in square pixels of a candidate, and the frame period its limits allow (0 when its
// size exceeds its maximum frame size).
void resolution_choice_square_size(video_compose_resolution_chooser_list_entry* entry);
uint32_t resolution_choice_frame_period(const video_resolution_choice* choice);
// fp classified onto the frame period table (45000 above it).
uint32_t video_compose_resolution_chooser_classify_period(uint32_t fp);
