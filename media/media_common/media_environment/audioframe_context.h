// The pool the audio frames of one engine come from: a block allocator and the count of live
// frames. The media environment makes one for every engine, before any audio object exists;
// the frames themselves are in media/audio/audioframe.
#pragma once

#include <cstdint>

class MemoryAllocator;
struct media_block_allocator;

struct audioframe_context
{
    MemoryAllocator* allocator;
    media_block_allocator* block_allocator;
    uint32_t num_live; // atomic
    uint32_t max_live; // atomic
};

// A null allocator means a basic heap allocator of the process. Registers its block allocator
// with the default media environment when that exists already.
audioframe_context* audioframe_init(MemoryAllocator* allocator, const char* name);
void audioframe_periodic_stuff(audioframe_context* afc);
