// The video scaler node: queues the pictures pushed into its input, scales each to a set size
// and pushes the result out of its output, optionally at a capped frame rate.
//
// 1. sc = video_scaler_create(block allocator); set size, behaviour and minimum frame period.
// 2. The producer connects to video_scaler_get_input, the consumer to video_scaler_get_output.
// 3. Producer thread: pushes (at most 8 wait). Worker thread: video_scaler_process per run.
// 4. video_scaler_destroy(sc), both ends disconnected.
#pragma once

#include "media/video/video_connection/video_connection.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct media_block_allocator;

static const int VIDEO_SCALER_QUEUE_SIZE = 8;

struct video_scaler
{
    media_block_allocator* allocator;
    videosurface* queue[VIDEO_SCALER_QUEUE_SIZE];
    int32_t queue_length;
    int32_t width;
    int32_t height;
    uint8_t preserve_aspect_ratio;
    uint8_t crop;
    PlatformSpinLock lock;
    int32_t min_frame_period; // 90 kHz ticks, 0: no cap
    uint64_t last_output_timestamp;
    video_input input;
    video_output output;
};

// Null when no block is free; the allocator is required.
video_scaler* video_scaler_create(media_block_allocator* allocator);
void video_scaler_destroy(video_scaler* sc);
video_input* video_scaler_get_input(video_scaler* sc);
video_output* video_scaler_get_output(video_scaler* sc);
void video_scaler_set_size(video_scaler* sc, int width, int height);
// (false, false) plain scaling, (true, false) pad, (true, true) crop.
void video_scaler_set_behaviour(video_scaler* sc, bool preserve_aspect_ratio, bool crop);
void video_scaler_set_min_frame_period(video_scaler* sc, int period);
void video_scaler_process(video_scaler* sc);
