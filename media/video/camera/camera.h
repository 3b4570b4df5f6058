// Camera capture and the device lists behind it. A camera captures from one video capture device
// (its unique id is the device path), at the resolution the process-wide resolution decider
// chooses, and hands every picture to its owner's frame callback as a surface that wraps the
// device's buffer without a copy; the buffer goes back to the device when the last reference to
// the surface is released.
//
// 1. c = camera_create(env, context, callback, muted): no capture yet.
// 2. camera_set_device(c, path); camera_set_best_resolution(c, bit_rate, cpu, force) starts
//    capture (and restarts it whenever the decision changes); camera_set_resolution starts it
//    at given sizes.
// 3. Pictures arrive on the camera's capture thread: callback(context, surface); the callback
//    takes its own reference when it keeps the picture.
// 4. camera_mute stops and restarts streaming without closing the device; camera_destroy ends
//    capture (the device closes once the last picture is released).
// The test-pattern device of platform/v4l2 is listed when the media configuration file has
// "test_pattern_camera = yes" (or the name of a pattern: "bars", "bars_reversed").
#pragma once

#include "media/video/camera/camera_resolution_decider.h"

#include <cstdint>

struct media_environment;
struct videosurface;
struct camera;

typedef void (*camera_frame_callback)(void* context, videosurface* surface);

// Pan, tilt, zoom and face tracking requests; no device here acts on them.
struct camera_control_data
{
    uint8_t zoom_absolute_given;
    uint8_t zoom_relative_given;
    uint8_t pan_absolute_given;
    uint8_t pan_relative_given;
    uint8_t tilt_absolute_given;
    uint8_t tilt_relative_given;
    uint8_t face_tracking_given;
    bool face_tracking_on;
    int32_t zoom;
    int32_t tilt;
    int32_t pan;
};

// Error codes of a failed start, and the diagnostics they post.
enum camera_start_error {
    CAMERA_START_ERROR_NONE = 0,
    CAMERA_START_ERROR_NOT_FOUND = 1,
    CAMERA_START_ERROR_BUSY = 2,
    CAMERA_START_ERROR_FORMAT = 3,
    CAMERA_START_ERROR_INPUT = 4,
    CAMERA_START_ERROR_NO_DEVICES = 5
};

static const char CAMERA_DEFAULT_DEVICE[] = "/dev/video0";

camera* camera_create(media_environment* env, void* context, camera_frame_callback callback,
                      bool muted);
void camera_destroy(camera* c);
// Null and "default" stand for "/dev/video0"; names are cut to 127 bytes.
void camera_set_device(camera* c, const char* name);
void camera_set_best_resolution(camera* c, unsigned bit_rate, float cpu, bool force);
void camera_set_resolution(camera* c, int output_width, int output_height, int device_width,
                           int device_height, float frame_rate);
void camera_resolution_control(camera* c, const camera_resolution_control_data* data);
// A new reference: the picture scaled for one consumer (the decider's dynamic output scaling).
videosurface* camera_dynamic_output_scaling(camera* c, videosurface* surface,
                                            const camera_dynamic_scaling_data* data);
void camera_mute(camera* c, bool muted);
void camera_set_diagnostics_enabled(camera* c, bool enabled, uint64_t object_id);
// Fills at most max devices (with a null array only counts) and returns the number of devices
// with at least one usable resolution; with an array the decider learns the list.
int camera_enumerate_devices(camera_device* devices, int max);
void camera_set_control_report_callback(camera* c, void* context,
                                        void (*callback)(void* context, char* text, int length));
void camera_control(camera* c, camera_control_data* data);
void camera_set_dynamic_bitrate(camera* c, unsigned bit_rate);

// For tests and reports: the last start's error code, whether a capture stream exists, the
// output size, and the device name.
int camera_last_error(camera* c);
bool camera_is_capturing(camera* c);
void camera_get_output_size(camera* c, int* width, int* height);
const char* camera_get_device(camera* c);
// Runs fn(context, decider) under the camera lock (tests and debug texts).
void camera_with_decider(void* context, void (*fn)(void* context, camera_resolution_decider* d));

// Stores a 32-bit hash over the current audio device list and one over the current video device
// list; each hash changes when a device of its kind is added or removed. Called by the device
// hot-swap watcher's thread every 2 s; it shares no state with capture.
void osx_av_device_hash(unsigned* audio_hash, unsigned* video_hash);
