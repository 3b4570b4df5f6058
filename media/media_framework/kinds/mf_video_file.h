// The "video_file" object kind: a raw YUV 4:2:0 file (size and rate from its name, see
// videofile.h) played as a live video source. It sends the file's frames at the file's rate (or
// an override), looping or back and forth, writes a running frame number into every picture as
// a pixel pattern (videosurface_write_number), and scales each picture to what each consumer
// asks for through the video backchannel.
//
// 1. Created with the global "create" message (kind "video_file"); consumers connect to its
//    outputs (any index).
// 2. "input <name>" opens a file in the media debug folder (a plain name only);
//    "configure" sets prefetching, the frame limit and reflection; "trace" switches the size
//    and bit-rate hint traces.
// 3. Frames flow from its periodic runs on the instance's workers.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"
#include "media/video/video_connection/video_connection.h"

#include <cstdint>

struct media_block_allocator;
struct videofile;

// One output: key -1 marks the list's sentinel.
struct mf_video_file_output
{
    uint32_t key;
    mf_video_file_output* next;
    video_output output;
};

typedef void (*mf_video_file_trace_fn)(void* user, uint64_t object, const char* format, ...);

struct mf_video_file_context
{
    mf_video_file_output outputs; // the sentinel; outputs follow
    videofile* file;
    void* trace_user;
    uint64_t trace_object;
    uint32_t trace_mask;
    mf_video_file_trace_fn trace;
    uint32_t last_bit_rate_hint;
    uint32_t last_hint_width;
    uint32_t last_hint_height;
    uint32_t frame_number; // frames sent so far
    uint32_t frame_limit;
    uint64_t next_frame_time; // 90 kHz ticks
    bool reflection;
    media_block_allocator* allocator;
    int32_t skip_count;
    int32_t skip_divisor;
    char name[32]; // the object's, for the traces
};

struct mf_video_file_message_t
{
    const char* argument;       // input: the file name
    int32_t framerate_override; // hundredths of a frame per second
    uint32_t prefetch_frames;
    uint32_t limit_frames;
    uint8_t enabled;    // trace: 1 yes
    uint8_t reflection; // 1 on, 2 off, 3 another word
    uint8_t framerate_override_present;
    uint8_t prefetch_frames_present;
    uint8_t limit_frames_present;
    uint8_t reflection_present;
};

enum mf_video_file_message_number_t : unsigned {
    MF_VIDEO_FILE_INPUT = 1,
    MF_VIDEO_FILE_TRACE,
    MF_VIDEO_FILE_CONFIGURE
};

static const uint32_t MF_VIDEO_FILE_DEFAULT_FRAME_LIMIT = 100000;

extern const mf_receiver_desc_t mf_video_file_receiver;
extern const mf_object_call_table_t mf_video_file_call_table;

unsigned mf_process_video_file_message(mf_global_context_t* mf, uint64_t object,
                                       mf_video_file_message_t* record, char* text,
                                       unsigned length);

// The frame index of the n-th frame sent under a limit (at least 1): n mod limit, or with
// reflection 0, 1, ..., limit - 1, limit - 2, ..., 1, 0, 1, ...
uint32_t mf_video_file_frame_index(uint32_t n, uint32_t limit, bool reflection);
// The size a picture of width x height is scaled to for a consumer that wants at most
// max_width x max_height and has not said it is the only one: halved together (each half
// rounded down to the alignment) while both halves stay at or above the maximum.
void mf_video_file_halved_size(int width, int height, int alignment, int max_width, int max_height,
                               int* out_width, int* out_height);
