// The "video_io" object kind: the camera as a media object. It opens the camera named by its
// "input" message, pushes every captured picture to each consumer connected to its video outputs
// (scaled down to what the consumer asks for), keeps the capture resolution in line with the
// consumers' bit rates and the processing budget, and reports the camera devices. Pictures pushed
// into its one video input go to the debug display window or into a raw video recording.
//
// 1. mf_load_io() once per process, before instances start: registers "audio_io" and
//    "video_io" (a program that calls it links zv_webrtc_apm, the audio device layer's
//    processing library, after its own main).
// 2. The client creates it with the global "create" message (kind "video_io") and drives it with
//    "output", "input", "input_off", "enumerate_devices", "input_control",
//    "show_camera_property_page", "diagnostics", "camera_resolution_control", "camera_control",
//    "write_playback" and "force_size_hint".
// Messages and periodic runs run on the instance's workers; pictures arrive on the camera's
// capture thread.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"

#include <cstdint>

struct videosurface;

struct mf_video_io_message_t
{
    const char* argument;
    uint32_t width;
    uint32_t height;
    uint32_t max_width;
    uint32_t max_height;
    uint32_t min_width;
    uint32_t min_height;
    uint32_t frame_rate;
    uint64_t parent_window_handle;
    int32_t zoom_relative;
    int32_t pan_relative;
    int32_t tilt_relative;
    int32_t zoom_absolute;
    int32_t pan_absolute;
    int32_t tilt_absolute;
    uint8_t muted; // yes/no words: 1 yes
    uint8_t enabled;
    uint8_t prefer_16_9;
    uint8_t hardware_encode_enabled;
    uint8_t cpu_tradeoff;  // 1 low_cpu, 2 balanced, 3 high_cpu, 4 another word
    uint8_t face_tracking; // 1 on
    uint8_t width_present;
    uint8_t height_present;
    uint8_t max_width_present;
    uint8_t max_height_present;
    uint8_t min_width_present;
    uint8_t min_height_present;
    uint8_t muted_present;
    uint8_t enabled_present;
    uint8_t hardware_encode_enabled_present;
    uint8_t cpu_tradeoff_present;
    uint8_t face_tracking_present;
    uint8_t zoom_relative_present;
    uint8_t pan_relative_present;
    uint8_t tilt_relative_present;
    uint8_t zoom_absolute_present;
    uint8_t pan_absolute_present;
    uint8_t tilt_absolute_present;
    uint8_t frame_rate_present;
};

enum mf_video_io_message_number_t : unsigned {
    MF_VIDEO_IO_OUTPUT = 1,
    MF_VIDEO_IO_INPUT,
    MF_VIDEO_IO_INPUT_OFF,
    MF_VIDEO_IO_ENUMERATE_DEVICES,
    MF_VIDEO_IO_INPUT_CONTROL,
    MF_VIDEO_IO_SHOW_CAMERA_PROPERTY_PAGE,
    MF_VIDEO_IO_DIAGNOSTICS,
    MF_VIDEO_IO_CAMERA_RESOLUTION_CONTROL,
    MF_VIDEO_IO_CAMERA_CONTROL,
    MF_VIDEO_IO_WRITE_PLAYBACK,
    MF_VIDEO_IO_FORCE_SIZE_HINT
};

extern const mf_receiver_desc_t mf_video_io_receiver;
extern const mf_object_call_table_t mf_video_io_call_table;

void mf_load_io();
unsigned mf_process_video_io_message(mf_global_context_t* mf, uint64_t object,
                                     mf_video_io_message_t* record, char* text, unsigned length);

// The camera's frame callback (record = the object's context); a null surface sends one black
// picture of the last size.
void video_io_frame_callback(void* record, videosurface* surface);
