// Asynchronous planes: a work-queue job fills the planes of a surface that consumers may already
// hold; consumers wait for the planes they need, running other jobs meanwhile.
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/videosurface/videosurface.h"

#include <atomic>

namespace {

int asyncRows(const volatile int32_t* counter)
{
    return __atomic_load_n(counter, __ATOMIC_ACQUIRE);
}

void asyncSetRows(volatile int32_t* counter, int rows)
{
    __atomic_store_n(counter, rows, __ATOMIC_RELEASE);
}

bool asyncPlanesWritten(videosurface* s, unsigned planes)
{
    int h = s->height;
    if ((planes & VIDEOSURFACE_SYNC_LUMA) && asyncRows(&s->rows_written_luma) < h) {
        return false;
    }
    if ((planes & VIDEOSURFACE_SYNC_CHROMA) && asyncRows(&s->rows_written_chroma) < h) {
        return false;
    }
    if ((planes & VIDEOSURFACE_SYNC_ALPHA) && s->has_alpha &&
        asyncRows(&s->rows_written_alpha) < h) {
        return false;
    }
    return true;
}

bool asyncIsAsynchronous(videosurface* s)
{
    return __atomic_load_n(&s->asynchronous, __ATOMIC_ACQUIRE) != 0;
}

} // namespace

void videosurface_set_asynchronous(videosurface* surf)
{
    zv_media_assertf((surf->strong_reference_count == 1) && (surf->weak_reference_count == 0),
                     "(surf->strong_reference_count==1)&&(surf->weak_reference_count==0)");
    zv_media_assertf(surf->shared_derived_from == nullptr, "surf->shared_derived_from==0");
    asyncSetRows(&surf->rows_written_luma, 0);
    asyncSetRows(&surf->rows_written_chroma, 0);
    asyncSetRows(&surf->rows_written_alpha, 0);
    __atomic_store_n(&surf->asynchronous, 1, __ATOMIC_RELEASE);
}

void videosurface_set_finished(videosurface* surf, unsigned planes)
{
    zv_media_assertf(surf->marker == VIDEOSURFACE_MARKER_VALUE,
                     "surf->marker==VIDEOSURFACE_MARKER_VALUE");
    zv_media_assertf(asyncIsAsynchronous(surf), "surf->asynchronous==true");
    zv_media_assertf(surf->shared_derived_from == nullptr, "surf->shared_derived_from==0");
    // The release stores publish the rows the producer wrote before them.
    if (planes & VIDEOSURFACE_SYNC_LUMA) {
        asyncSetRows(&surf->rows_written_luma, surf->height);
    }
    if (planes & VIDEOSURFACE_SYNC_CHROMA) {
        asyncSetRows(&surf->rows_written_chroma, surf->height);
    }
    if ((planes & VIDEOSURFACE_SYNC_ALPHA) && surf->has_alpha) {
        asyncSetRows(&surf->rows_written_alpha, surf->height);
    }
    work_queue_wake_waiters();
}

void videosurface_sync(videosurface* s, unsigned planes)
{
    if (s == nullptr) {
        return;
    }
    videosurface* owner = s->shared_derived_from ? s->shared_derived_from : s;
    if (asyncIsAsynchronous(owner) && !asyncPlanesWritten(owner, planes)) {
        videosurface_sync_wait(owner, planes);
    }
}

void videosurface_sync_wait(videosurface* surf, unsigned planes)
{
    zv_media_assertf(surf != nullptr, "surf!=0");
    if (planes & VIDEOSURFACE_SYNC_LUMA) {
        work_queue_wait_until_greater_than(&surf->rows_written_luma, surf->height);
    }
    if (planes & VIDEOSURFACE_SYNC_CHROMA) {
        work_queue_wait_until_greater_than(&surf->rows_written_chroma, surf->height);
    }
    if ((planes & VIDEOSURFACE_SYNC_ALPHA) && surf->has_alpha) {
        work_queue_wait_until_greater_than(&surf->rows_written_alpha, surf->height);
    }
}

void videosurface_sync_wait_luma(videosurface* s)
{
    videosurface_sync_wait(s, VIDEOSURFACE_SYNC_LUMA);
}

void videosurface_sync_wait_chroma(videosurface* s)
{
    videosurface_sync_wait(s, VIDEOSURFACE_SYNC_CHROMA);
}

void videosurface_sync_wait_alpha(videosurface* s)
{
    videosurface_sync_wait(s, VIDEOSURFACE_SYNC_ALPHA);
}

bool videosurface_check_sync(videosurface* s, unsigned planes)
{
    if (s == nullptr || !asyncIsAsynchronous(s)) {
        return true;
    }
    return asyncPlanesWritten(s, planes);
}

void videosurface_check_unwritten(videosurface* surf)
{
    zv_media_assertf(0 == asyncRows(&surf->rows_written_luma), "0==surf->rows_written_luma");
    zv_media_assertf(0 == asyncRows(&surf->rows_written_chroma), "0==surf->rows_written_chroma");
    zv_media_assertf(0 == asyncRows(&surf->rows_written_alpha), "0==surf->rows_written_alpha");
}
