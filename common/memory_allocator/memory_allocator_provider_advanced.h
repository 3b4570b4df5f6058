// A named child allocator that guards every block with signatures and keeps its own
// statistics, so that each subsystem's use of memory can be seen apart and overruns, double
// releases and foreign pointers end the process at the release that finds them.
//
// 1. MemoryAllocatorProviderAdvanced::Create(parent, "name"); null when memory is short. The
//    name is kept by pointer (pass a string literal); the provider's own memory comes from the
//    parent.
// 2. Use it as a MemoryAllocator. Each dynamic block costs the parent 20 more bytes:
//      [signature 0x12436578][size][8 unused][caller's data ...][trailer 0x1A2B3C4D]
//    and released blocks have both signatures overwritten (0x77779999, 0x3333BBBB).
#pragma once

#include "common/memory_allocator/memory_allocator_provider.h"

// When on, new data is filled with 0xBB and released data with 0xDD. Off; nothing turns it on.
extern bool memory_allocator_provider_advanced_write_patterns;

class MemoryAllocatorProviderAdvanced : public MemoryAllocatorProvider
{
public:
    static MemoryAllocatorProviderAdvanced* Create(MemoryAllocator* parent, const char* name);

    void* allocateDynamic(unsigned size, const char* tag) override;
    void releaseDynamic(void* block) override;
    void* allocateStatic(unsigned size, const char* tag) override;
    unsigned getAlignment() override;
    bool getStats(MemoryAllocatorProviderStats* current,
                  MemoryAllocatorProviderStats* tare) override;
    void writeDebug() override;
    const char* getName() override;
    void tare() override;

    // Unregisters the provider. Its memory belongs to the parent: whoever ends a provider runs
    // the destructor and then gives the block back with the parent's releaseDynamic.
    virtual ~MemoryAllocatorProviderAdvanced();

private:
    MemoryAllocatorProviderAdvanced(MemoryAllocator* parent, const char* name);

    const char* m_name;
    MemoryAllocator* m_parent;
    MemoryAllocatorProviderCounters m_counters;
};
