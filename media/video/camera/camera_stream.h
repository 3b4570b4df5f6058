// One capture stream of a camera: a device opened through its operations table, set to a format
// and frame rate, streaming into memory-mapped buffers, with a thread that waits for each
// picture, wraps the dequeued buffer as a surface, crops its centre and calls the frame
// callback. A buffer goes back to the device when the last surface over it is released. The
// device closes when the stream is destroyed, so another stream can take it at once; the
// buffers' mappings stay until no surface holds any of them.
//
// 1. s = camera_stream_create(callback, context, path, device w/h, output w/h, muted, &error):
//    null on failure, with error set (camera_start_error).
// 2. camera_stream_mute(s, muted) stops and restarts streaming.
// 3. camera_stream_destroy(s) from any thread but the stream's own callback.
#pragma once

#include "media/video/camera/camera.h"

struct camera_stream;

camera_stream* camera_stream_create(camera_frame_callback callback, void* context, const char* path,
                                    int device_width, int device_height, int output_width,
                                    int output_height, bool muted, int* error);
void camera_stream_mute(camera_stream* s, bool muted);
void camera_stream_destroy(camera_stream* s);
