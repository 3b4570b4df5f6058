// The instance's own messages, the global messages sent to object handle 0: create, destroy,
// synchronize, handle checking, connect, disconnect, fonts, configuration groups, blobs, debug,
// activity, recording and the asynchronous clock. The kinds that "create" names are registered
// by mf_load (mf_kinds.h).
#pragma once

#include "media/media_framework/mf_control.h"

#include <cstdint>

struct mf_global_context_t;

static const unsigned MF_MAX_LIST_HANDLES = 16;

struct mf_global_create_t
{
    const char* kind;
    const char* name;
    uint64_t handle;
    int32_t priority;
    int32_t min_throttle_level;
    int32_t max_throttle_level;
    uint8_t priority_present;
    uint8_t min_throttle_level_present;
    uint8_t max_throttle_level_present;
};

struct mf_global_handles_t
{
    uint64_t handles[MF_MAX_LIST_HANDLES];
    uint32_t handles_count;
    uint8_t font_index;
};

struct mf_global_handle_checking_t
{
    uint64_t mask;
    uint64_t bits;
};

struct mf_global_connect_t
{
    uint64_t producer_handle;
    uint64_t consumer_handle;
    uint16_t producer_index;
    uint16_t consumer_index;
    uint8_t speculative;
};

struct mf_global_blob_t
{
    uint64_t handle;
    uint64_t source_handle;
    uint64_t dest_handle;
    uint32_t image_width;
    uint32_t image_height;
    uint32_t image_stride;
    uint32_t audio_sample_rate;
    uint32_t audio_num_channels;
    uint8_t format; // 1 image_argb, 2 image_png, 3 audio_pcm16, 4 audio_wav
    uint8_t image_width_present;
    uint8_t image_height_present;
    uint8_t image_stride_present;
    uint8_t audio_sample_rate_present;
    uint8_t audio_num_channels_present;
};

struct mf_global_text_t
{
    const char* text; // first-line argument
    uint8_t font_index;
};

struct mf_global_setting_t
{
    uint64_t target_time;
    uint8_t state;             // set_activity: 1 sleep, 2 idle, 3 running
    uint8_t enabled;           // recording: 1 yes
    uint8_t synchronize_debug; // extra_debug: 1 on
    uint8_t synchronize_debug_present;
};

// One layout per message; the message number says which.
struct mf_global_message_t
{
    union {
        mf_global_create_t create;
        uint64_t handle; // destroy
        mf_global_handles_t handles;
        mf_global_handle_checking_t checking;
        mf_global_connect_t connect;
        mf_global_blob_t blob;
        mf_global_text_t text;
        mf_global_setting_t setting;
    };
};

enum mf_global_message_number_t : unsigned {
    MF_GLOBAL_CREATE = 1,
    MF_GLOBAL_DESTROY,
    MF_GLOBAL_SYNCHRONIZE,
    MF_GLOBAL_OBJECT_HANDLE_CHECKING,
    MF_GLOBAL_CONNECT,
    MF_GLOBAL_DISCONNECT,
    MF_GLOBAL_LOAD_FONT,
    MF_GLOBAL_DESTROY_FONT,
    MF_GLOBAL_START_CONFIGURATION,
    MF_GLOBAL_END_CONFIGURATION,
    MF_GLOBAL_BLOB_UPLOAD,
    MF_GLOBAL_BLOB_COPY,
    MF_GLOBAL_BLOB_DESTROY,
    MF_GLOBAL_BLOB_DOWNLOAD,
    MF_GLOBAL_DEBUG,
    MF_GLOBAL_SET_ACTIVITY,
    MF_GLOBAL_RECORDING,
    MF_GLOBAL_RECORDING_FILENAME,
    MF_GLOBAL_KEY_VALUE_RESTORE,
    MF_GLOBAL_ASYNCHRONOUS_RUN,
    MF_GLOBAL_EXTRA_DEBUG
};

extern const mf_receiver_desc_t mf_global_receiver;

unsigned mf_process_global_message(mf_global_context_t* mf, uint64_t object,
                                   mf_global_message_t* record, char* text, unsigned length);
// Carries out a parsed global message (number 0: "Unknown global message.").
void mf_global_execute(mf_global_context_t* mf, unsigned number, mf_global_message_t* message,
                       const uint8_t* attachment, unsigned attachment_length);
