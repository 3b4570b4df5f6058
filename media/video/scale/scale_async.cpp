// The job shape of the asynchronous scalers: the destination comes back at once and its luma,
// chroma and alpha become readable in that order as the job finishes each.
#include "media/video/scale/scale_internal.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/work_queue/work_queue.h"

#include <cstring>

namespace {

int saFinish(scale_async_job* job, int result)
{
    videosurface_set_finished(job->dest, VIDEOSURFACE_SYNC_ALL);
    videosurface_destroy(job->dest);
    videosurface_destroy(job->surf);
    return result;
}

void saCheckSize(scale_job_kind_t kind, videosurface* surf, videosurface* dest)
{
    if (kind == SCALE_JOB_HALF) {
        zv_media_assertf(dest->width == ((surf->width >> 1) & ~1),
                         "dest->width ==((surf->width >>1)&~1)");
        zv_media_assertf(dest->height == ((surf->height >> 1) & ~1),
                         "dest->height==((surf->height>>1)&~1)");
    } else if (kind == SCALE_JOB_TWO_THIRDS) {
        zv_media_assertf(dest->width == (surf->width * 2) / 3,
                         "dest->width ==((surf->width *2)/3)");
        zv_media_assertf(dest->height == (surf->height * 2) / 3,
                         "dest->height==((surf->height*2)/3)");
    }
}

} // namespace

videosurface* scale_async_start(videosurface* surf, int width, int height, work_function_t fn)
{
    videosurface* dest =
        videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height,
                            videosurface_has_alpha(surf) ? VIDEOSURFACE_FLAG_ALPHA : 0);
    zv_media_assertf(dest != nullptr, "dest");
    videosurface_propagate_metadata(surf, dest);
    videosurface_propagate_pane_data(surf, dest);
    videosurface_set_asynchronous(dest);
    videosurface_set_as_derivation(dest, surf);
    scale_async_job job{0, 0, videosurface_reference(surf), videosurface_reference(dest)};
    work_queue_submit(fn, reinterpret_cast<unsigned char*>(&job), static_cast<int>(sizeof(job)));
    return dest;
}

int scale_async_run(unsigned char* data, int data_length, scale_job_kind_t kind,
                    scale_plane_fn plane)
{
    (void)data_length;
    // The queue keeps the record unaligned: work on a copy and store the progress back.
    scale_async_job job;
    std::memcpy(&job, data, sizeof(job));
    videosurface* surf = job.surf;
    videosurface* dest = job.dest;
    videosurface_validate(surf);
    videosurface_validate(dest);
    zv_media_assertf(surf->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420,
                     "surf->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420");
    zv_media_assertf(dest->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420,
                     "dest->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420");
    saCheckSize(kind, surf, dest);
    if (videosurface_has_only_one_reference(dest)) {
        return saFinish(&job, WORK_FUNCTION_RETURN_ABORTED);
    }
    bool progress = false;
    if (!job.luma_done) {
        if (!videosurface_check_sync(surf, VIDEOSURFACE_SYNC_LUMA)) {
            return WORK_FUNCTION_RETURN_NO_PROGRESS;
        }
        videosurface_check_unwritten(dest);
        plane(surf->y, surf->width, surf->height, surf->stride_y, dest->y, dest->width,
              dest->height, dest->stride_y);
        videosurface_set_finished(dest, VIDEOSURFACE_SYNC_LUMA);
        job.luma_done = 1;
        std::memcpy(data, &job, sizeof(job));
        progress = true;
    }
    if (!job.chroma_done) {
        if (!videosurface_check_sync(surf, VIDEOSURFACE_SYNC_CHROMA)) {
            return progress ? WORK_FUNCTION_RETURN_WAITING : WORK_FUNCTION_RETURN_NO_PROGRESS;
        }
        int sw = surf->width >> 1;
        int sh = surf->height >> 1;
        int dw = dest->width >> 1;
        int dh = dest->height >> 1;
        plane(surf->u, sw, sh, surf->stride_uv, dest->u, dw, dh, dest->stride_uv);
        plane(surf->v, sw, sh, surf->stride_uv, dest->v, dw, dh, dest->stride_uv);
        videosurface_set_finished(dest, VIDEOSURFACE_SYNC_CHROMA);
        job.chroma_done = 1;
        std::memcpy(data, &job, sizeof(job));
        progress = true;
    }
    if (videosurface_has_alpha(dest)) {
        if (!videosurface_check_sync(surf, VIDEOSURFACE_SYNC_ALPHA)) {
            return progress ? WORK_FUNCTION_RETURN_WAITING : WORK_FUNCTION_RETURN_NO_PROGRESS;
        }
        plane(surf->alpha, surf->width, surf->height, surf->stride_alpha, dest->alpha, dest->width,
              dest->height, dest->stride_alpha);
    }
    return saFinish(&job, WORK_FUNCTION_RETURN_FINISHED);
}
