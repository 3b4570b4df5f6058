// The fallback environment allocator over the platform heap, installed when the start-up gives
// zv_environment_initialise_multithreading no allocator. Tags are ignored; no statistics.
#pragma once

#include "common/memory_allocator/memory_allocator.h"

class ZvEnvironmentMemoryAllocator : public MemoryAllocator
{
public:
    void* allocateDynamic(unsigned size, const char* tag) override;
    void releaseDynamic(void* block) override;
    void* allocateStatic(unsigned size, const char* tag) override;
    // 1: the allocator promises nothing beyond what the heap gives.
    unsigned getAlignment() override;
};
