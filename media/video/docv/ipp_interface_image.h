// JPEG still images through the image library's JPEG kit: decoding into video surfaces and
// encoding surfaces as baseline JPEG.
//
// - ipp_decode_jpeg: Y'CbCr pictures with 2x2 or 2x1 chroma subsampling come straight from the
//   kit's raw planes into a YUV420 surface (rows of minimum coded units are handed to the
//   gross_hack callbacks, which fill the surface that this thread's ipp_jpeg_key value holds);
//   any other picture becomes RGB32 through the kit's colour conversion. Sizes are rounded
//   down to even.
// - ipp_encode_jpeg: the surface is converted to packed YUV422 and coded as baseline 4:2:2.
// Decoding may run on several threads at once; each thread's callbacks fill their own surface.
#pragma once

#include "platform/image_library/uic_jpeg.h"

#include <cstdint>

struct videosurface;

// A new surface (YUV420 or RGB32), or null when the data does not decode or its size cannot be
// a surface's.
videosurface* ipp_decode_jpeg(const uint8_t* data, int length);
// The number of bytes written to out, 0 on failure (out too small included).
int ipp_encode_jpeg(videosurface* surface, uint8_t* out, int capacity, int quality);
// Codes a YUV422 surface: 0, or -5 Init, -6 AttachStream, -10 SetComment, SetParams or a
// mode other than baseline, -7 AttachImage, -3 WriteHeader, -4 WriteData.
int zv_SaveImageJPEG(videosurface* surface, PARAMS_JPEG& params, UIC::BaseStreamOutput& stream);

// One row of minimum coded units of a 2x2 (411) or 2x1 (422) subsampled picture, called by the
// kit on the decoding thread.
void gross_hack_411_callback(int width, int height, int mcu_row, const uint8_t* y, int y_stride,
                             const uint8_t* cb, int c_stride, const uint8_t* cr);
void gross_hack_422_callback(int width, int height, int mcu_row, const uint8_t* y, int y_stride,
                             const uint8_t* cb, int c_stride, const uint8_t* cr);
