#include "media/video/h264/h264_reference_resize.h"

#include "media/video/scale/scale.h"
#include "media/video/videosurface/videosurface.h"

videosurface* h264_reference_picture_resize(videosurface* src, int width, int height)
{
    videosurface* resized = videosurface_scale(src, width, height);
    videosurface_sync(resized, VIDEOSURFACE_SYNC_ALL);
    videosurface_pad(resized);
    resized->metadata.history =
        videosurface_history_hash(0xC0FFEE, src->metadata.history, "unknown");
    return resized;
}

void h264_enforce_picture_size(videosurface** ref, int width, int height, bool resize,
                               const char* label)
{
    (void)label;
    if (ref == nullptr || *ref == nullptr || ((*ref)->width == width && (*ref)->height == height)) {
        return;
    }
    videosurface* resized = resize ? h264_reference_picture_resize(*ref, width, height) : nullptr;
    videosurface_safe_destroy(ref, false);
    *ref = resized;
}
