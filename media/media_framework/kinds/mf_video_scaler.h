// The "video_scaler" object kind: one video scaler node as a media object. Pictures pushed into
// its input are scaled to the configured size (optionally padded or cropped to keep the aspect
// ratio, optionally at a capped frame rate) and pushed on to the consumer of its output.
//
// The client creates it with the global "create" message (kind "video_scaler"), connects a
// producer to its input and a consumer to its output, and sends "configure". Its entries run on
// the instance's workers; its kind context is the node itself.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"

#include <cstdint>

struct mf_video_scaler_message_t
{
    uint32_t width;
    uint32_t height;
    uint8_t preserve_aspect_ratio; // 1 pad, 2 crop, 3 another word, 0 not given
    uint8_t min_frame_period;      // flag
};

enum mf_video_scaler_message_number_t : unsigned { MF_VIDEO_SCALER_CONFIGURE = 1 };

extern const mf_receiver_desc_t mf_video_scaler_receiver;
extern const mf_object_call_table_t mf_video_scaler_call_table;

unsigned mf_process_video_scaler_message(mf_global_context_t* mf, uint64_t object,
                                         mf_video_scaler_message_t* record, char* text,
                                         unsigned length);
