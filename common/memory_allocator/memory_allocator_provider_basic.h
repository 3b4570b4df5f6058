// The root allocator over the platform heap: counts allocations and releases and hands out
// blocks aligned to at most 16 bytes (what the platform heap guarantees).
//
// 1. MemoryAllocatorProviderBasic::Create(16) once at start-up; null when memory is short.
// 2. Use it as a MemoryAllocator, or as the parent of named MemoryAllocatorProviderAdvanced
//    allocators. It lives as long as the process.
#pragma once

#include "common/memory_allocator/memory_allocator_provider.h"

class MemoryAllocatorProviderBasic : public MemoryAllocatorProvider
{
public:
    // An alignment above 16 is a programming error and ends the process.
    static MemoryAllocatorProviderBasic* Create(unsigned alignment);

    void* allocateDynamic(unsigned size, const char* tag) override;
    void releaseDynamic(void* block) override;
    void* allocateStatic(unsigned size, const char* tag) override;
    unsigned getAlignment() override;
    bool getStats(MemoryAllocatorProviderStats* current,
                  MemoryAllocatorProviderStats* tare) override;
    void writeDebug() override;
    const char* getName() override;
    void tare() override;

private:
    explicit MemoryAllocatorProviderBasic(unsigned alignment);

    MemoryAllocatorProviderCounters m_counters;
    unsigned m_alignment;
};
