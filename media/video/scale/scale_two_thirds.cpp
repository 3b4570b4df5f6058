// The exact 3:2 reduction of YUV420 pictures, run as a work-queue job. Its kernel needs SSSE3:
// without it the scaler declines and the dispatcher goes on to the next one.
#include "media/video/scale/scale_internal.h"

namespace {

work_function_return_t stWork(unsigned char* data, int data_length)
{
    return static_cast<work_function_return_t>(scale_two_thirds_yuv420_async(data, data_length));
}

} // namespace

videosurface* scale_two_thirds(videosurface* surf, int width, int height)
{
    if (surf->fmt != VIDEOSURFACE_PIXEL_FORMAT_YUV420 || width != (2 * surf->width) / 3 ||
        height != (2 * surf->height) / 3 || !scale_has_ssse3()) {
        return nullptr;
    }
    if ((surf->metadata.flags & VIDEOSURFACE_PRECISE_SCALING) != 0 &&
        (3 * width != 2 * surf->width || 3 * height != 2 * surf->height)) {
        return nullptr;
    }
    return scale_async_start(surf, width, height, stWork);
}

int scale_two_thirds_yuv420_async(unsigned char* data, int data_length)
{
    return scale_async_run(data, data_length, SCALE_JOB_TWO_THIRDS, scale_plane_two_thirds);
}
