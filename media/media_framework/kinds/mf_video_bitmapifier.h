// The "video_bitmapifier" object kind: the video sink of the user interface. Pictures pushed
// into its one input are converted to the pixel format the interface asked for and queued in a
// retiming FIFO; the interface takes the picture that is due with mf_provide_surface, on its
// own thread.
//
// 1. Created with the global "create" message (kind "video_bitmapifier"); a producer connects
//    to its input (any index).
// 2. "configure" with a formats line ("rgb32", "yuv420", "yuv422", "nv12") starts delivery;
//    "reset" empties the queue; "diagnostics", "automatic_scaling" and "force_size_hint" change
//    what it reports and asks of its producer.
// 3. Each queued picture sends the report "SurfaceReady".
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct surface_retiming_fifo;

static const int MF_BITMAPIFIER_MAX_FORMATS = 4;

struct mf_video_bitmapifier_context
{
    video_input input;
    surface_retiming_fifo* fifo;
    videosurface* held;    // taken from the FIFO, not handed out yet
    PlatformSpinLock lock; // guards everything below and held
    bool diagnostics_enabled;
    bool automatic_scaling;
    uint32_t stale_periods;
    videosurface_pixel_format_t formats[MF_BITMAPIFIER_MAX_FORMATS];
    uint32_t format_count;
    uint64_t last_presentation_time;
    uint32_t distinct_pictures;
    bool picture_seen;
    uint32_t marker;
    int32_t interface_width;
    int32_t interface_height;
    bool force_hint_enabled;
    uint32_t force_width;
    uint32_t force_height;
    mf_global_context_t* instance;
    uint64_t handle;
};

struct mf_video_bitmapifier_message_t
{
    uint8_t format;  // configure: 1 rgb32, 2 yuv420, 3 yuv422, 4 nv12, 5 another word
    uint8_t enabled; // 1 yes
    uint8_t enabled_present;
    uint32_t width;
    uint32_t height;
    uint8_t width_present;
    uint8_t height_present;
};

enum mf_video_bitmapifier_message_number_t : unsigned {
    MF_VIDEO_BITMAPIFIER_CONFIGURE = 1,
    MF_VIDEO_BITMAPIFIER_RESET,
    MF_VIDEO_BITMAPIFIER_DIAGNOSTICS,
    MF_VIDEO_BITMAPIFIER_AUTOMATIC_SCALING,
    MF_VIDEO_BITMAPIFIER_FORCE_SIZE_HINT
};

extern const mf_receiver_desc_t mf_video_bitmapifier_receiver;
extern const mf_object_call_table_t mf_video_bitmapifier_call_table;

unsigned mf_process_video_bitmapifier_message(mf_global_context_t* mf, uint64_t object,
                                              mf_video_bitmapifier_message_t* record, char* text,
                                              unsigned length);
// The number of words on the formats line of a configure message (at most four; 0 without the
// line).
unsigned mf_video_bitmapifier_count_formats(const char* text, unsigned length);
// The picture due at time (0: now) for an interface of width x height, with one reference for
// the caller, or null. Reached through mf_provide_surface.
videosurface* mf_video_bitmapifier_provide_surface(mf_global_context_t* mf, mf_object_t* object,
                                                   uint64_t time, int width, int height);
// The interface's thread: the picture of a "video_bitmapifier" object due at time (90 kHz; 0
// now) for a view of width x height, with one reference for the caller, or null (none due, or
// an unknown object, one being created or destroyed, or of another kind: an error status).
videosurface* mf_provide_surface(uint64_t instance, uint64_t object, uint64_t time, int width,
                                 int height);
// mf_provide_surface on an instance record: the object's checks, then the picture.
videosurface* mf_provide_surface_in(mf_global_context_t* mf, uint64_t object, uint64_t time,
                                    int width, int height);
