// State shared by the files of the video surface module: the module record, the surface lock and
// the release list of one destroy call.
#pragma once

#include "media/video/videosurface/videosurface.h"
#include "platform/spin_lock/spin_lock.h"

#include <atomic>

struct media_block_allocator;

struct videosurface_module
{
    media_block_allocator* structure_allocator;
    media_block_allocator* pixel_allocator;
    std::atomic<int> in_use;
    std::atomic<int> max_in_use;
    std::atomic<int> derivations;
    // Guards every reference count, sflags, op_count, derivation link and passthrough field.
    PlatformSpinLock lock;
    PlatformSpinLock dump_lock;
};

extern videosurface_module g_videosurface;

// The surfaces one destroy call releases: memory first, structures second, outside the lock.
struct videosurface_release_list
{
    int num_destroy;
    int num_release;
    videosurface* destroy[MAX_DESTROY_SIZE];
    videosurface* release[MAX_DESTROY_SIZE];
};

inline void videosurface_lock()
{
    platform_spin_lock(&g_videosurface.lock);
}

inline void videosurface_unlock()
{
    platform_spin_unlock(&g_videosurface.lock);
}

// Raised on entry to and exit from each locked operation; returns the entry value.
int videosurface_op_start(videosurface* s);
void videosurface_op_stop(videosurface* s, int start);

// A zeroed structure block counted in use, or null.
videosurface* videosurface_alloc_structure();
