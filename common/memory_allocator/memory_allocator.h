// The allocator interface handed to every runtime object. Objects never call the global heap:
// each static Create(MemoryAllocator*, ...) takes its memory, and that of everything it makes,
// from the allocator it is given, with a tag string naming what the block is for.
//
// 1. Get an allocator (MemoryAllocatorProviderBasic::Create at start-up, or a named
//    MemoryAllocatorProviderAdvanced child of it for a subsystem).
// 2. allocateDynamic(size, tag) / releaseDynamic(block) for blocks that come and go;
//    allocateStatic(size, tag) for blocks that live as long as the process.
// Every operation may be called from any thread. Allocators are leaves: they take no ZvMutex.
#pragma once

#include <stdint.h>

// One group of counters: how many operations and how many bytes. The third member is kept for
// the record layout and never updated.
struct MemoryAllocatorProviderStatsGroup
{
    uint64_t count;
    uint64_t bytes;
    uint64_t unused;
};

struct MemoryAllocatorProviderStats
{
    MemoryAllocatorProviderStatsGroup staticAllocations;
    MemoryAllocatorProviderStatsGroup dynamicAllocations;
    MemoryAllocatorProviderStatsGroup dynamicReleases;
};

class MemoryAllocator
{
public:
    // A block that may be released; null when memory is short. The tag is a string literal.
    virtual void* allocateDynamic(unsigned size, const char* tag) = 0;
    // Gives back a block of allocateDynamic; null is not a valid argument.
    virtual void releaseDynamic(void* block) = 0;
    // A block that is never released; null when memory is short.
    virtual void* allocateStatic(unsigned size, const char* tag) = 0;
    // The alignment every block is guaranteed, in bytes.
    virtual unsigned getAlignment() = 0;
    // Copies the statistics into each record asked for (null records are skipped); false when
    // the allocator keeps none.
    virtual bool getStats(MemoryAllocatorProviderStats* current,
                          MemoryAllocatorProviderStats* tare);

protected:
    // Allocators are not deleted through this interface.
    ~MemoryAllocator() = default;
};
