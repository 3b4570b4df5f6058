// The text decider of a video composer: turns pane texts (participant names and the like) into
// plaque bitmaps. Texts of one group share one font size, the largest that fits the smallest
// pane of the group, so that the labels of a layout look alike. Glyphs are measured and
// rendered by the font service (zv_font_*) through asynchronous jobs; the decider issues jobs,
// polls them once per composed frame and keeps finished plaques in the process-wide font cache.
//
// 1. d = video_compose_text_decider_create(allocator); _set_font_job_queue(d, queue).
// 2. e = _add_text(d, ...) per pane text; _remove_text(d, e) when it goes.
// 3. Each frame: _set_pane_size(e, ...) for every text shown, then _decide(d, PAR), then
//    _get_bitmap(e, &x, &y) (a new reference, or null while the group is not finished).
// 4. _destroy(d) once every text was removed.
// Everything runs on the thread that runs the composer.
#pragma once

#include "media/video/video_compose/zv_font.h"

#include <cstdint>

struct generic_cache;
struct media_block_allocator;
struct videosurface;

// Where finished plaques are kept, shared by every composer of the process. Nothing in this
// system creates it: the empty font service never lets a group get that far.
extern generic_cache* video_compose_text_font_cache;

enum video_compose_text_group_state {
    TEXT_GROUP_IDLE = 0,
    TEXT_GROUP_PRECHARGING_EXTENT = 1, // only while extent jobs are being issued
    TEXT_GROUP_DECIDING = 2,
    TEXT_GROUP_PRECHARGING_BITMAP = 3, // only while bitmap jobs are being issued
    TEXT_GROUP_DECIDED = 4,
    TEXT_GROUP_RENDERED_TEXT = 5,
    TEXT_GROUP_DONE = 6
};

enum video_compose_text_background {
    VIDEO_COMPOSE_TEXT_BACKGROUND_NONE = 0,
    VIDEO_COMPOSE_TEXT_BACKGROUND_CARTOUCHE = 1,
    VIDEO_COMPOSE_TEXT_BACKGROUND_STRIP = 2,
    VIDEO_COMPOSE_TEXT_BACKGROUND_LIGHT_STRIP = 3
};

static const int VIDEO_COMPOSE_TEXT_MAX_CHARACTERS = 64;
static const int VIDEO_COMPOSE_TEXT_CACHE_KEY_SIZE = 272;

struct video_compose_text_element_t;

struct video_compose_text_group
{
    uint32_t marker;
    uint32_t group_id;             // 0: an ungrouped text
    uint32_t horizontal_font_size; // font size x PAR denominator / numerator
    uint32_t font_size;
    video_compose_text_group_state state;
    video_compose_text_element_t* elements; // newest first
    video_compose_text_group* next;
};

struct video_compose_text_element_t
{
    uint32_t marker;
    uint32_t characters[VIDEO_COMPOSE_TEXT_MAX_CHARACTERS]; // UTF-32
    uint8_t count;
    uint8_t font_index;
    uint8_t second_font_index;  // 255: none
    int8_t vertical_position;   // < 0 top, 0 centre, > 0 bottom
    int8_t horizontal_position; // < 0 left, 0 centre, > 0 right
    int16_t pane_width;
    int16_t pane_height;
    int16_t maximum_size;
    int16_t x_offset;
    int16_t y_offset;
    video_compose_text_element_t* next;
    zv_font_job_data_t* font_job;
    zv_font_job_data_state_t current_job;
    video_compose_text_group* group;
    videosurface* bitmap; // a reference to the cached plaque
    int16_t bitmap_x_margin;
    int16_t bitmap_y_margin;
    uint8_t background_type; // video_compose_text_background
};

struct video_compose_text_decider_t
{
    uint32_t marker;
    video_compose_text_group* ungrouped;
    video_compose_text_group* grouped;
    media_block_allocator* block_allocator;
    zv_font_job_queue_t* font_job_queue;
};

// Null allocator stops the process.
video_compose_text_decider_t* video_compose_text_decider_create(media_block_allocator* allocator);
// Every text must have been removed.
void video_compose_text_decider_destroy(video_compose_text_decider_t* d);
void video_compose_text_decider_set_font_job_queue(video_compose_text_decider_t* d,
                                                   zv_font_job_queue_t* queue);

// At most 64 characters are kept. The element stays the decider's until removed.
video_compose_text_element_t*
video_compose_text_decider_add_text(video_compose_text_decider_t* d, const uint32_t* characters,
                                    unsigned count, unsigned font_index, unsigned second_font_index,
                                    int vertical, int horizontal, uint32_t group_id,
                                    unsigned background);
void video_compose_text_decider_remove_text(video_compose_text_decider_t* d,
                                            video_compose_text_element_t* e);
// The space the text may use this frame; a change sends its group back to the start.
void video_compose_text_decider_set_pane_size(video_compose_text_element_t* e, int pane_width,
                                              int pane_height, int x_offset, int y_offset,
                                              int maximum_size);
// One step of every group that has a pane size; PAR of the output, low bytes.
void video_compose_text_decider_decide(video_compose_text_decider_t* d, uint8_t par_numerator,
                                       uint8_t par_denominator);
// A new reference to the plaque and where it goes in the pane, or null until its group is done.
videosurface* video_compose_text_decider_get_bitmap(video_compose_text_element_t* e, int* x,
                                                    int* y);

// The font cache key of an element and its hash (h = h * 33 + byte).
void video_compose_text_decider_cache_key(const video_compose_text_element_t* e,
                                          uint8_t key[VIDEO_COMPOSE_TEXT_CACHE_KEY_SIZE]);
uint32_t video_compose_text_decider_cache_hash(const uint8_t* key, int length);
