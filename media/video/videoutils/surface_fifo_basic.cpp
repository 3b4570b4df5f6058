#include "media/video/videoutils/surface_fifo_basic.h"

#include "common/zv_debugout/zv_debugout.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>

namespace {

const char* const SFB_MARKER_TAG = "none";

videosurface* sfbTakeOldest(surface_fifo_basic* f)
{
    videosurface* oldest = f->surfaces[0];
    std::memmove(&f->surfaces[0], &f->surfaces[1], sizeof(f->surfaces[0]) * (f->num_surf - 1));
    f->surfaces[--f->num_surf] = nullptr;
    return oldest;
}

} // namespace

surface_fifo_basic* surface_fifo_basic_create(media_block_allocator* block_allocator, int max_surf,
                                              bool drop_oldest)
{
    dbgout("surface_fifo_basic: create", static_cast<uint32_t>(max_surf));
    zv_media_assertf(block_allocator != nullptr, "block_allocator!=0");
    zv_media_assertf(max_surf > 0 && max_surf <= SURFACE_FIFO_BASIC_MAX_SIZE,
                     "max_surf>0 && max_surf<=SURFACE_FIFO_BASIC_MAX_SIZE");
    auto* f = static_cast<surface_fifo_basic*>(
        media_block_alloc(block_allocator, sizeof(surface_fifo_basic)));
    if (f == nullptr) {
        return nullptr;
    }
    std::memset(static_cast<void*>(f), 0, sizeof(*f));
    f->block_allocator = block_allocator;
    f->max_surf = max_surf;
    f->drop_oldest = drop_oldest ? 1 : 0;
    platform_spin_lock_init(&f->lock);
    zv_media_marker_init(&f->marker);
    return f;
}

void surface_fifo_basic_destroy(surface_fifo_basic* f)
{
    zv_media_marker_check(&f->marker, SFB_MARKER_TAG);
    dbgout("surface_fifo_basic: destroy", static_cast<uint32_t>(f->num_surf));
    for (int i = 0; i < f->num_surf; ++i) {
        videosurface_destroy(f->surfaces[i]);
    }
    zv_media_marker_destroy(&f->marker, SFB_MARKER_TAG);
    media_block_free(f->block_allocator, f);
}

int surface_fifo_basic_add_surface(surface_fifo_basic* f, videosurface* s, bool* dropped)
{
    zv_media_marker_check(&f->marker, SFB_MARKER_TAG);
    dbgout("surface_fifo_basic: add", static_cast<uint32_t>(f->num_surf));
    bool lost = false;
    // Dropped pictures are released after the lock: a release may free memory.
    videosurface* released[SURFACE_FIFO_BASIC_MAX_SIZE];
    int num_released = 0;
    platform_spin_lock(&f->lock);
    if (s != nullptr) {
        if (f->num_surf >= f->max_surf && f->drop_oldest) {
            while (f->num_surf >= f->max_surf) {
                released[num_released++] = sfbTakeOldest(f);
            }
            lost = true;
        }
        if (f->num_surf < f->max_surf) {
            f->surfaces[f->num_surf++] = videosurface_reference(s);
        } else {
            lost = true;
        }
    }
    int count = f->num_surf;
    platform_spin_unlock(&f->lock);
    for (int i = 0; i < num_released; ++i) {
        videosurface_destroy(released[i]);
    }
    if (dropped != nullptr) {
        *dropped = lost;
    }
    return count;
}

videosurface* surface_fifo_basic_get_surface(surface_fifo_basic* f)
{
    zv_media_marker_check(&f->marker, SFB_MARKER_TAG);
    dbgout("surface_fifo_basic: get", static_cast<uint32_t>(f->num_surf));
    platform_spin_lock(&f->lock);
    videosurface* s = nullptr;
    if (f->num_surf > 0) {
        s = sfbTakeOldest(f);
    }
    platform_spin_unlock(&f->lock);
    return s;
}

int surface_fifo_basic_get_fullness(surface_fifo_basic* f)
{
    zv_media_assertf(f != nullptr, "f");
    zv_media_marker_check(&f->marker, SFB_MARKER_TAG);
    return f->num_surf;
}
