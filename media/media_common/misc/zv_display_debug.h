// Statistics of up to 8 video displays. Each display registers, then reports its frame events
// (source frames, uploads, renders, presents, texture creation and release); every 2.5 s or more
// the counts become frame rates and average durations. A text summary of all displays goes into
// debug slot 9 ("display"), and each display gets a throttle level (10 to 100) from how long
// its frame work takes, which it uses to limit that work.
//
// 1. id = zv_display_debug_register_display("description") (-1 when 8 are registered).
// 2. zv_display_debug_update_display_stats(id, type, width, height, duration_us) per event;
//    zv_display_debug_get_throttle(id) per frame; zv_display_debug_report_errors(id, bits).
// 3. zv_display_debug_deregister_display(&id) once every texture has been released.
// Id -1 is accepted and ignored everywhere, so a display that did not get a record works on.
// Any thread; time is the default media clock's.
#pragma once

static const int ZV_DISPLAY_DEBUG_MAX_DISPLAYS = 8;

enum zv_display_debug_event_t {
    ZV_DISPLAY_DEBUG_EVENT_MAIN_SOURCE = 1,
    ZV_DISPLAY_DEBUG_EVENT_MAIN_UPLOAD = 2,
    ZV_DISPLAY_DEBUG_EVENT_RENDER = 3,
    ZV_DISPLAY_DEBUG_EVENT_PRESENT = 4,
    // Texture events give the texture's bytes as width x height.
    ZV_DISPLAY_DEBUG_EVENT_TEXTURE_CREATED = 5,
    ZV_DISPLAY_DEBUG_EVENT_TEXTURE_RELEASED = 6,
    ZV_DISPLAY_DEBUG_EVENT_RUNNING = 7,
    ZV_DISPLAY_DEBUG_EVENT_STOPPED = 8,
    ZV_DISPLAY_DEBUG_EVENT_SELF_SOURCE = 9,
    ZV_DISPLAY_DEBUG_EVENT_SELF_UPLOAD = 16
};

// The description is copied (at most 1023 characters).
int zv_display_debug_register_display(const char* description);
// Sets *id to -1. A display that still holds textures stops the process.
void zv_display_debug_deregister_display(int* id);
void zv_display_debug_update_description(int id, const char* text);
// The client-side composition's own debug text (at most 8191 characters).
void zv_display_debug_update_csc_debug(int id, const char* text);
// Other types only run the periodic computation.
void zv_display_debug_update_display_stats(int id, int type, int width, int height,
                                           unsigned long long duration_us);
void zv_display_debug_report_errors(int id, unsigned bits);
// Moves the display's throttle a 32nd of the way towards what its frame work allows and returns
// it rounded (100 for id -1).
int zv_display_debug_get_throttle(int id);
// Rewrites the summary in debug slot 9.
void zv_display_debug_periodic_tasks();
