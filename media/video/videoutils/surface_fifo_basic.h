// A bounded first-in-first-out queue of up to 8 pictures between a producer and a consumer that
// run at their own paces. When full it either refuses new pictures or drops the oldest ones.
//
// 1. f = surface_fifo_basic_create(block allocator, size 1..8, drop_oldest).
// 2. surface_fifo_basic_add_surface(f, s, &dropped) takes its own reference to s (any thread);
//    surface_fifo_basic_get_surface(f) hands the oldest picture's reference to the caller.
// 3. surface_fifo_basic_destroy(f) drops what is still queued.
#pragma once

#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct media_block_allocator;
struct videosurface;

static const int SURFACE_FIFO_BASIC_MAX_SIZE = 8;

struct surface_fifo_basic
{
    media_block_allocator* block_allocator;
    videosurface* surfaces[SURFACE_FIFO_BASIC_MAX_SIZE];
    int32_t num_surf;
    int32_t max_surf;
    PlatformSpinLock lock;
    uint8_t drop_oldest;
    // The media engine's marker rule: the word's own address XOR 0xdeadbeef.
    uint32_t marker;
};

// Null when no block is free. A null allocator or a size outside 1..8 stops the process.
surface_fifo_basic* surface_fifo_basic_create(media_block_allocator* block_allocator, int max_surf,
                                              bool drop_oldest);
void surface_fifo_basic_destroy(surface_fifo_basic* f);
// Returns the count afterwards; *dropped (optional) tells whether a picture was dropped or
// refused. A null surface changes nothing.
int surface_fifo_basic_add_surface(surface_fifo_basic* f, videosurface* s, bool* dropped);
// The oldest picture (its reference passes to the caller), or null when empty.
videosurface* surface_fifo_basic_get_surface(surface_fifo_basic* f);
// Read without the lock: a snapshot.
int surface_fifo_basic_get_fullness(surface_fifo_basic* f);
