// Scaling and conversion of video surfaces through the image-processing library, offered to the
// scaler and the pixel-format converter while the library is in use (is_using_ipp).
//
// - ipp_scale: YUV420 sources are scaled by a work-queue job; the destination comes back at
//   once, still being written, and its luma, chroma and alpha planes become readable in that
//   order (consumers wait with videosurface_sync). RGB32, NV12 and NV21 are scaled before the
//   call returns. The result is registered as a derived version of the source.
// - ipp_videosurface_convert: YUV420 and NV21 to RGB32.
// Both return null for what they do not serve; the caller then uses its own routines. They run
// on the caller's thread; the job runs on whichever thread executes work-queue jobs.
#pragma once

#include "media/video/videosurface/videosurface.h"

#include <cstdint>

// The record of one YUV420 scaling job (copied into the work queue). The job holds one
// reference on each surface until it ends.
struct ipp_scale_job
{
    uint8_t luma_done;
    uint8_t chroma_done;
    videosurface* src;
    videosurface* dest;
};

// The interpolation of every scaling path: area averaging when the destination is smaller in
// both directions, Lanczos otherwise.
int ipp_scale_interpolation(int src_width, int src_height, int dst_width, int dst_height);

// A new reference to src scaled to width x height, or null for a format other than YUV420,
// RGB32, NV12 and NV21.
videosurface* ipp_scale(videosurface* src, int width, int height);

// Scales one 8-bit plane onto another; the work buffer lives on the stack.
void ipp_scale_plane(const uint8_t* src, int src_stride, int src_width, int src_height,
                     uint8_t* dst, int dst_stride, int dst_width, int dst_height);

// The work function of the YUV420 job (data is an ipp_scale_job): 0 when the source's luma is
// not ready yet, 1 when waiting for the source's next plane after progress, 2 when finished,
// 3 when the destination was abandoned (nothing more is scaled).
int ipp_scale_yuv420_async(unsigned char* data, int data_length);

// A new RGB32 surface of the picture, or null when format is not RGB32 or src is neither
// YUV420 nor NV21.
videosurface* ipp_videosurface_convert(videosurface* src, videosurface_pixel_format_t format);
