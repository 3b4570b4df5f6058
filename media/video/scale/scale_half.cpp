// The exact 2:1 reduction of YUV420 pictures, run as a work-queue job.
#include "media/video/scale/scale_internal.h"

namespace {

work_function_return_t shWork(unsigned char* data, int data_length)
{
    return static_cast<work_function_return_t>(scale_half_yuv420_async(data, data_length));
}

} // namespace

videosurface* scale_half(videosurface* surf, int width, int height)
{
    if (surf->fmt != VIDEOSURFACE_PIXEL_FORMAT_YUV420 || width != ((surf->width >> 1) & ~1) ||
        height != ((surf->height >> 1) & ~1)) {
        return nullptr;
    }
    if ((surf->metadata.flags & VIDEOSURFACE_PRECISE_SCALING) != 0 &&
        (2 * width != surf->width || 2 * height != surf->height)) {
        return nullptr;
    }
    return scale_async_start(surf, width, height, shWork);
}

int scale_half_yuv420_async(unsigned char* data, int data_length)
{
    return scale_async_run(data, data_length, SCALE_JOB_HALF, scale_plane_half);
}
