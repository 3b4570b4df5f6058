// The "video_screen_grab" object kind: owns a screen grabber (media/video/screen_grab) and
// pushes every captured picture into its one video output, so the desktop, a monitor or a
// window can be encoded like a camera.
//
// 1. Created with the global "create" message (kind "video_screen_grab"); a consumer connects
//    to its output (any index).
// 2. "input" (attachment: 16-byte screen_grab_parameters; none: the whole desktop with the
//    cursor) starts the grabber or changes what it grabs; "input_off" stops it; "grab_control"
//    sets the processing trade-off; "diagnostics" is accepted.
// 3. Pictures are pushed on the grab thread.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"
#include "media/video/video_connection/video_connection.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct screen_grab;

struct mf_video_screen_grab_context
{
    screen_grab* grabber; // null while stopped
    video_output output;
    // Held by the grab thread around a push and by the framework around connecting and
    // disconnecting (the output's notify), so a push never meets a half-made connection.
    PlatformSpinLock output_lock;
    mf_global_context_t* instance;
    mf_object_t* object;
    bool diagnostics_enabled;
    int32_t tradeoff;
};

struct mf_video_screen_grab_message_t
{
    const char* argument; // input: not used
    uint8_t enabled;      // diagnostics: 1 yes
    uint8_t cpu_tradeoff; // 1 low_cpu, 2 balanced, 3 high_cpu, 4 another word
    uint8_t cpu_tradeoff_present;
};

enum mf_video_screen_grab_message_number_t : unsigned {
    MF_VIDEO_SCREEN_GRAB_INPUT = 1,
    MF_VIDEO_SCREEN_GRAB_INPUT_OFF,
    MF_VIDEO_SCREEN_GRAB_DIAGNOSTICS,
    MF_VIDEO_SCREEN_GRAB_GRAB_CONTROL
};

extern const mf_receiver_desc_t mf_video_screen_grab_receiver;
extern const mf_object_call_table_t mf_video_screen_grab_call_table;

unsigned mf_process_video_screen_grab_message(mf_global_context_t* mf, uint64_t object,
                                              mf_video_screen_grab_message_t* record, char* text,
                                              unsigned length);
