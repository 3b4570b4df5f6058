// The compose queue collects the drawing operations of one composed picture (solid-colour
// rectangles and copies of source pictures, each clipped to the frame and to a clip window) and
// executes them at the end of the frame into one surface. Operations hidden behind a later
// opaque full-frame copy are dropped (at posting and again at execution); the output can shrink
// to the area actually drawn (auto-crop); and when the frame consists of nothing but one source
// picture, that picture comes back unchanged as a derived copy, so an encoder downstream may
// pass its coded form through.
//
// 1. q = compose_queue_create().
// 2. Per frame: compose_queue_start_frame(q, target or format and size, flags); post operations
//    (compose_queue_post_op_*, compose_queue_set_clip_window / reset_clip_window);
//    out = compose_queue_end_frame(q, &x, &y): the caller owns out, placed at x, y.
// 3. compose_queue_destroy(q) when no frame is open.
// A queue belongs to one thread at a time and takes no lock; sources are only read. Misuse
// (nested or missing frames, bad arguments, leftovers at destroy) stops the process.
#pragma once

#include "media/video/videoutils/videoutils.h"

#include <cstdint>

static const uint32_t COMPOSE_QUEUE_MARKER_VALUE = 0x3637fa5fu;
static const uint32_t COMPOSE_QUEUE_MARKER_DEAD = 0xb245217du;

// Frame flags.
static const unsigned COMPOSE_QUEUE_FLAG_ALLOW_PASSTHROUGH = 1;
static const unsigned COMPOSE_QUEUE_FLAG_AUTO_CROP = 2;

// Operation flags: the operation does not count towards the drawn extent.
static const unsigned COMPOSE_QUEUE_OP_FLAG_NO_EXTENT = 1;

// Why no copy of the frame could become the passthrough parent.
static const uint32_t COMPOSE_QUEUE_REASON_NOT_WHOLE_OPAQUE = 0x80000;
static const uint32_t COMPOSE_QUEUE_REASON_NOT_PARENT = 0x100000;
static const uint32_t COMPOSE_QUEUE_REASON_SOURCE_ALPHA = 0x200000;

// Operation types, stored as one byte before each record; bit 7 marks an operation disabled.
enum compose_queue_op_type_t : uint8_t {
    COMPOSE_QUEUE_OP_SOLID_COLOUR = 1,
    COMPOSE_QUEUE_OP_SURFACE_COPY = 2,
    COMPOSE_QUEUE_OP_DISABLED = 0x80
};

struct compose_queue_op_solid_colour_t
{
    int16_t x, y, w, h;
    // A pixel value of the output format.
    uint32_t colour;
};

struct compose_queue_op_surface_copy_t
{
    int16_t src_x, src_y, w, h;
    int16_t dst_x, dst_y;
    int16_t src_index;
    // 255 is opaque.
    uint8_t alpha;
    uint8_t spare;
};

struct compose_queue_position
{
    int32_t x;
    int32_t y;
};

struct compose_queue
{
    videosurface* dst;
    // One reference each, in order of first use.
    videosurface** src;
    int32_t num_src;
    int32_t max_src;
    uint8_t* buf;
    int32_t buf_used;
    int32_t buf_size;
    // Buffer offset of the first operation to execute.
    int32_t start;
    videosurface_rectangle clip;
    // Bounding box of what the frame draws (w, h negative while nothing is drawn).
    videosurface_rectangle extent;
    videosurface_pixel_format_t fmt;
    int32_t width;
    int32_t height;
    uint32_t marker;
    uint32_t started_frame;
    // The source that alone makes up the frame so far (one reference), or null.
    videosurface* passthrough_parent;
    compose_queue_position passthrough_offset;
    uint32_t passthrough_reasons;
    uint32_t flags;
};

// Never null (running out of memory stops the process).
compose_queue* compose_queue_create();
// Draws into target (the queue takes a reference; no passthrough or auto-crop flags).
void compose_queue_start_frame(compose_queue* q, videosurface* target, unsigned flags);
// The output is created at the end of the frame.
void compose_queue_start_frame(compose_queue* q, videosurface_pixel_format_t fmt, int width,
                               int height, unsigned flags);
void compose_queue_post_op_solid_colour(compose_queue* q, int x, int y, int w, int h,
                                        unsigned colour, unsigned op_flags);
// The queue takes its own reference to src.
void compose_queue_post_op_surface_copy(compose_queue* q, int src_x, int src_y, int dst_x,
                                        int dst_y, int w, int h, videosurface* src,
                                        unsigned char alpha, unsigned op_flags);
void compose_queue_set_clip_window(compose_queue* q, videosurface_rectangle clip);
// The whole frame.
void compose_queue_reset_clip_window(compose_queue* q);
// Executes and closes the frame; returns the composed surface (the caller's reference) and its
// position in the frame through x, y (each optional).
videosurface* compose_queue_end_frame(compose_queue* q, int* x, int* y);
void compose_queue_destroy(compose_queue* q);
// The queue's state and operations on standard output.
void compose_queue_dump(compose_queue* q);
