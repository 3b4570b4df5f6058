// Bytes through the JPEG decoder into surfaces, with every picture handed out read.
#include "media/ipp/ipp_stuff.h"
#include "media/video/docv/ipp_interface_image.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        ipp_init(nullptr);
        return true;
    }();
    (void)ready;
    if (size > 1000000) {
        return 0;
    }
    videosurface* s = ipp_decode_jpeg(data, static_cast<int>(size));
    if (s != nullptr) {
        volatile unsigned sum = 0;
        for (int y = 0; y < s->height; y += 5) {
            sum =
                sum + (s->fmt == VIDEOSURFACE_PIXEL_FORMAT_RGB32
                           ? s->rgb32[y * s->stride_rgb + (y % s->width)]
                           : s->y[y * s->stride_y + (y % s->width)] + s->v[(y / 2) * s->stride_uv]);
        }
        videosurface_destroy(s);
    }
    return 0;
}
