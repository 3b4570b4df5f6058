// What the scaler's files share: the job shape of the three asynchronous scalers and the two
// forms of the polyphase kernel.
#pragma once

#include "media/video/scale/scale.h"
#include "media/video/scale/scale_kernels.h"

#include "media/media_common/work_queue/work_queue.h"

// Which size check a job makes of its destination.
enum scale_job_kind_t { SCALE_JOB_HALF, SCALE_JOB_TWO_THIRDS, SCALE_JOB_FAST };

// Makes the YUV420 destination (alpha as the source), registers it as a derived version, and
// submits fn with one reference on each surface. Returns the destination, still being written.
videosurface* scale_async_start(videosurface* surf, int width, int height, work_function_t fn);
// One run of a job over its record: scales each plane with plane once its source is complete.
int scale_async_run(unsigned char* data, int data_length, scale_job_kind_t kind,
                    scale_plane_fn plane);

// Whether the processor has SSSE3 (detected on first use).
bool scale_has_ssse3();

void scale_plane_fast_plain(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw,
                            int dh, int dstride);
void scale_plane_fast_avx2(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw,
                           int dh, int dstride);
void scale_plane_fast_ssse3(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw,
                            int dh, int dstride);
