// The retiming FIFO turns received pictures, which arrive with network jitter, into a steady
// sequence for a consumer that polls at its own pace. Each picture's 90 kHz sample time is
// mapped onto the consumer's 90 kHz clock with a playout offset; every picture that has become
// due is released, and the last released picture is held so that a consumer polling faster than
// the frame rate always gets one. The FIFO measures the frame period and moves the offset as the
// jitter buffer decides, with the sender's lip-sync information.
//
// 1. f = surface_retiming_fifo_create(environment, name).
// 2. Producer threads: surface_retiming_fifo_add_surface(f, s) (the FIFO takes its own
//    reference).
// 3. The consumer: s = surface_retiming_fifo_get_surface(f, now, &is_new, low_latency) per
//    frame; the caller owns the returned reference.
// 4. surface_retiming_fifo_destroy(f) drops everything.
// Add, get, flush and set_trace hold the FIFO's spin lock for their whole run; trace callbacks
// run with it held and must not call back into the FIFO.
#pragma once

#include "media/media_common/jitter_buffer/jitter_buffer.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct media_environment;
struct media_block_allocator;
struct media_clock;
struct videosurface;

static const int MAX_SURF = 32;
static const uint32_t RETIMING_FIFO_MARKER_VALUE = 0x2376438au;
static const uint32_t RETIMING_FIFO_MARKER_DEAD = 0x1dead2fbu;

// Where a FIFO sends its trace lines (the name of the FIFO leads each line).
struct surface_retiming_fifo_trace
{
    void* context;
    uint64_t id;
    void (*log)(void* context, uint64_t id, const char* format, ...);
};

struct surface_retiming_fifo
{
    media_environment* environment;
    media_block_allocator* block_allocator;
    media_clock* clock;
    int32_t num_surf;
    // Oldest first, one reference each.
    videosurface* surfaces[MAX_SURF];
    // The last released picture, one reference; it survives resets.
    videosurface* held;
    uint32_t marker;
    // A picture is due when sample_time - (offset + now) <= 0.
    int64_t offset;
    uint64_t last_added_sample_time;
    uint64_t last_add_time;
    uint32_t overflow_count;
    uint32_t last_ssrc;
    int32_t drain_count;
    PlatformSpinLock lock;
    uint32_t total_adds;
    uint32_t adds_since_reset;
    int32_t gets_since_reset;
    uint64_t last_get_time;
    int64_t last_poll_time;
    uint64_t last_returned_sample_time;
    // Target delay in ticks from a jitter-buffer reset, applied at the next add (0: none).
    int64_t pending_delay;
    uint64_t last_seen_sample_time;
    // Lip-sync delay handed to the sender in low-latency mode (NTP format).
    uint64_t uncompensated;
    uint8_t added;
    uint8_t active;
    uint8_t timing_reset;
    uint8_t irregular;
    uint8_t irregular_seen;
    uint8_t debug;
    int32_t fifo_size;
    float lipsync_delay;
    float lipsync_error_min;
    float lipsync_error_max;
    uint32_t frame_period;
    int32_t average_diff;
    int32_t smallest_diff;
    int32_t window_smallest_diff;
    int32_t early_threshold;
    jitter_buffer_t jitter_buffer;
    const surface_retiming_fifo_trace* trace;
    char name[32];
};

// A null environment is the default one. Null when no block is free.
surface_retiming_fifo* surface_retiming_fifo_create(media_environment* environment,
                                                    const char* name);
void surface_retiming_fifo_destroy(surface_retiming_fifo* f);
// Null pictures are ignored.
void surface_retiming_fifo_add_surface(surface_retiming_fifo* f, videosurface* s);
// The picture to show at now (90 kHz ticks of the consumer's clock), with one new reference, or
// null; *new_picture (optional) tells whether it was not returned before.
videosurface* surface_retiming_fifo_get_surface(surface_retiming_fifo* f, uint64_t now,
                                                bool* new_picture, bool low_latency);
uint32_t surface_retiming_fifo_get_frame_period(surface_retiming_fifo* f);
// Ticks; passed to the jitter buffer in milliseconds.
void surface_retiming_fifo_set_min_delay(surface_retiming_fifo* f, unsigned ticks);
void surface_retiming_fifo_set_max_delay(surface_retiming_fifo* f, unsigned ticks);
// The jitter buffer's report (its counters restart). Returns the characters written.
unsigned surface_retiming_fifo_get_report_string(surface_retiming_fifo* f, char* buffer,
                                                 unsigned size);
// Nothing when no picture was ever queued. Returns the characters written.
unsigned surface_retiming_fifo_get_debug_string(surface_retiming_fifo* f, char* buffer,
                                                unsigned size);
// Drops the queued pictures (held stays) without re-deriving the offset.
void surface_retiming_fifo_flush(surface_retiming_fifo* f);
void surface_retiming_fifo_set_debug(surface_retiming_fifo* f, bool debug);
// The sink must outlive the FIFO or be replaced; null FIFO ignored, null sink stops tracing.
void surface_retiming_fifo_set_trace(surface_retiming_fifo* f,
                                     const surface_retiming_fifo_trace* trace);
