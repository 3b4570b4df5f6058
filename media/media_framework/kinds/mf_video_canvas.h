// The "video_canvas" object kind: still pictures (slides) as a video stream. A slide is a blank
// YUV 4:2:0 picture that bitmaps and images are drawn onto, or a JPEG or PNG image kept as data
// and decoded when it is first shown. The current slide (or a window cut out of it) goes to every
// connected video output five times a second, and at once when it changes or is asked for.
//
// Messages: "configure [yuv420]" (width, height, index), "bitmap [yuv420|rgb32]" (width,
// height, stride, x, y, index; 32-bit pixels in the data block), "window" (x, y, width,
// height), "image jpeg|png" (replace, x, y, index; the image in the data block), "output",
// "trace" (enabled) and "change_slide" (index). Slide n can be made once slides 0 .. n-1 exist.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"
#include "media/video/video_connection/video_connection.h"

#include <cstdint>

struct media_clock;
struct videosurface;

struct mf_video_canvas_slide
{
    uint32_t image_type; // 1 JPEG, 2 PNG, 0 none
    mf_data_block_t* image;
    videosurface* picture;
};

struct mf_video_canvas_output
{
    uint32_t key;
    mf_video_canvas_output* next;
    video_output connection;
};

struct mf_video_canvas_context
{
    uint64_t handle;
    media_clock* clock;
    mf_video_canvas_slide* slides;
    uint32_t slide_count;
    uint32_t slides_allocated;
    uint32_t current_slide;
    mf_video_canvas_output outputs; // sentinel, key 0xffffffff
    int32_t window_x;
    int32_t window_y;
    int32_t window_width;
    int32_t window_height;
    bool crop;
};

struct mf_video_canvas_message_t
{
    const char* argument;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t x;
    int32_t y;
    int32_t index;
    uint8_t x_present;
    uint8_t y_present;
    uint8_t replace;
    uint8_t enabled;
};

enum mf_video_canvas_message_number_t : unsigned {
    MF_VIDEO_CANVAS_CONFIGURE = 1,
    MF_VIDEO_CANVAS_BITMAP,
    MF_VIDEO_CANVAS_WINDOW,
    MF_VIDEO_CANVAS_IMAGE,
    MF_VIDEO_CANVAS_OUTPUT,
    MF_VIDEO_CANVAS_TRACE,
    MF_VIDEO_CANVAS_CHANGE_SLIDE
};

extern const mf_object_call_table_t mf_video_canvas_call_table;

unsigned mf_process_video_canvas_message(mf_global_context_t* mf, uint64_t object,
                                         mf_video_canvas_message_t* record, char* text,
                                         unsigned length);
// Slide index (made when it is the next one), or null with an error status.
mf_video_canvas_slide* mf_video_canvas_get_slide(mf_global_context_t* mf,
                                                 mf_video_canvas_context* canvas, unsigned index);
void mf_video_canvas_send(mf_global_context_t* mf, mf_object_t* object);
