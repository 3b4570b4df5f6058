// Pictures of a screen-cast stream into the 32-bit pixels the screen grabber takes (blue, green,
// red, alpha or padding), whatever byte order the stream's producer chose. The formats are
// named as the stream's video formats name them: by byte order in memory, "x" a padding byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum ZV_SCREEN_PIXELS {
    ZV_SCREEN_PIXELS_NONE = 0,
    ZV_SCREEN_PIXELS_BGRX,
    ZV_SCREEN_PIXELS_BGRA,
    ZV_SCREEN_PIXELS_RGBX,
    ZV_SCREEN_PIXELS_RGBA,
    ZV_SCREEN_PIXELS_XRGB,
    ZV_SCREEN_PIXELS_ARGB,
    ZV_SCREEN_PIXELS_XBGR,
    ZV_SCREEN_PIXELS_ABGR,
    ZV_SCREEN_PIXELS_RGB,
    ZV_SCREEN_PIXELS_BGR,
};

// Bytes per pixel of a format; 0 for NONE and unknown values.
int zv_screen_pixels_size(int format);

// Converts width x height pixels of a format (rows stride bytes apart) into BGRA rows outStride
// bytes apart. Padding bytes become 255 (opaque). False, with nothing written, for an unknown
// format, a size that is not positive or a stride too small for the width.
bool zv_screen_pixels_to_bgra(int format, const uint8_t* in, size_t stride, int width, int height,
                              uint8_t* out, size_t outStride);
