// media_block_allocator: the pool behind the media engine's short-lived records (packets,
// frames, clock callbacks, work blocks). Any size is served from 63 size classes, two per power
// of two; a class holds superblocks of 1 to 32 blocks taken from a MemoryAllocator, each block
// behind a 64-byte header whose marker catches double frees, overruns into the next header and
// frees to the wrong allocator (each stops the process with a media assertion).
//
// How to use:
// 1. media_block_allocator_create(source, "tag", blocks per superblock (1 to 32), 0).
// 2. media_block_alloc(allocator, size) from any thread: 64-byte aligned, never null. Each
//    thread keeps a few freed blocks of the sizes up to 8192 bytes for itself (no lock, no
//    shared write); they go back to their superblocks when the thread ends, when its stock of a
//    size is full, and at its next call after a housekeeping run.
//    media_block_free(allocator, block) with the same allocator; media_block_check verifies a
//    block in use without freeing it.
// 3. media_block_allocator_periodic_stuff every few seconds: returns superblocks that have been
//    completely free for more than 4 seconds and checks the integrity of the others.
// 4. media_block_allocator_destroy when the process no longer needs the memory back (superblocks
//    still held are not returned).
#pragma once

#include <cstdint>

class MemoryAllocator;
struct media_block_allocator;

struct media_block_allocator_stats
{
    uint64_t superblock_bytes;
    uint64_t max_superblock_bytes;
    uint64_t superblocks_created;
    int32_t superblocks;
    int32_t blocks;
    uint64_t requested_bytes;
    uint64_t allocations;
    uint64_t frees;
};

static const unsigned MEDIA_BLOCK_CLASS_COUNT = 63;

// The name is kept, not copied, and tags every superblock taken from the source.
media_block_allocator* media_block_allocator_create(MemoryAllocator* source, const char* name,
                                                    int num_at_once, int extra);
void media_block_allocator_destroy(media_block_allocator* allocator);
const char* media_block_allocator_name(media_block_allocator* allocator);

void* media_block_alloc(media_block_allocator* allocator, unsigned size);
// Null is ignored.
void media_block_free(media_block_allocator* allocator, void* block);
void media_block_check(media_block_allocator* allocator, void* block);

void media_block_allocator_periodic_stuff(media_block_allocator* allocator);
void media_block_allocator_get_stats(media_block_allocator* allocator,
                                     media_block_allocator_stats* stats);
int media_block_allocator_get_outstanding_allocations(media_block_allocator* allocator);

// The size class of a request and the block capacity of a class.
unsigned media_block_size_class(unsigned size);
uint64_t media_block_class_capacity(unsigned size_class);

// Replaces the tick source of housekeeping (null restores the host's monotonic clock), so tests
// can move time without sleeping. Set it before allocators are used.
void media_block_allocator_set_clock(uint64_t (*ticks)(), uint64_t ticks_per_second);
