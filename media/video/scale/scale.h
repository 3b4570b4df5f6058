// Changing the size of a picture. videosurface_scale is the one entry point; it picks among six
// scalers ordered from fastest and most specialised to most general:
//   scale_half (exact 2:1 box, YUV420, job), scale_two_thirds (exact 3:2, YUV420, SSSE3, job),
//   scale_fast (polyphase, YUV420, steps 1/4 to 2, SSSE3, job), ipp_scale (the image library,
//   while it is in use), scale_bilinear (YUV420) and scale_point_sample (YUV420, RGB32, NV12,
//   NV21), and converts other formats to YUV420 first.
//
// 1. r = videosurface_scale(s, w, h): a new reference (the caller destroys it), or null for a
//    null s or a format that has no YUV420 form. w and h must be valid for the format.
// 2. videosurface_sync(r, planes) before reading: a job may still be writing r.
// Every result is registered as a derived version of its source, so a second request for the
// same size and format returns the first result. Large reductions become chains of halvings.
// Runs on the caller's thread; the jobs run on whichever thread executes the work queue.
#pragma once

#include "media/video/videosurface/videosurface.h"

#include <cstdint>

// metadata.flags: scale only by exact steps (half, two-thirds) or by the image library.
static const uint32_t VIDEOSURFACE_PRECISE_SCALING = 0x200;

// Debugging switch (0 at start, nothing in the program writes it): 0x01 no same-size shortcut,
// 0x02 no derived-version lookup, 0x80 no halving pre-step, any of 0x78 skips scale_fast, any
// of 0x34 skips the image library, 0x20 skips scale_bilinear.
extern uint32_t scale_override;

videosurface* videosurface_scale(videosurface* surf, int width, int height);
// Without preserve_aspect (or with ratios within 3 %) the plain scale. Otherwise a new surface
// of width x height (not a derived version): the picture letterboxed on black, or with crop the
// middle of the picture scaled to cover it.
videosurface* videosurface_scale(videosurface* surf, int width, int height, bool preserve_aspect,
                                 bool crop);
// Scales both axes by one factor: the smaller of the two (fit) or the larger, so that the
// result fits in, or covers, width x height.
videosurface* videosurface_scale_approx_preserve_aspect_ratio(videosurface* surf, int width,
                                                              int height, bool fit);

// The scalers; each returns a new surface or null when it does not apply. Only the dispatcher
// calls them (and the tests, to see which one serves a request).
videosurface* scale_half(videosurface* surf, int width, int height);
videosurface* scale_two_thirds(videosurface* surf, int width, int height);
videosurface* scale_fast(videosurface* surf, int width, int height);
videosurface* scale_bilinear(videosurface* surf, int width, int height);
videosurface* scale_point_sample(videosurface* surf, int width, int height);

// The record of an asynchronous scale, copied into the work queue (at most 32 bytes). The job
// holds one reference on each surface until it ends.
struct scale_async_job
{
    uint8_t luma_done;
    uint8_t chroma_done;
    videosurface* surf;
    videosurface* dest;
};

// The work functions of the three jobs (data is a scale_async_job): 0 when the source's luma is
// not ready, 1 when waiting for a later plane after progress, 2 finished, 3 abandoned (nobody
// holds the destination any more; nothing is scaled).
int scale_half_yuv420_async(unsigned char* data, int data_length);
int scale_two_thirds_yuv420_async(unsigned char* data, int data_length);
int scale_fast_yuv420_async(unsigned char* data, int data_length);

// Plane scalers of the synchronous paths.
void scale_plane_bilinear(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw,
                          int dh, int dstride);
void scale_plane_point_sample(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw,
                              int dh, int dstride);
