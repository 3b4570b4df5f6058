#include "common/memory_allocator/memory_allocator_provider_basic.h"

#include "common/zv_environment/zv_assert.h"

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

MemoryAllocatorProviderBasic* MemoryAllocatorProviderBasic::Create(unsigned alignment)
{
    MemoryAllocatorLeakDetectionInit(8192);
    ZV_ASSERT(alignment <= 16);
    void* memory = malloc(sizeof(MemoryAllocatorProviderBasic));
    if (!memory)
        return nullptr;
    MemoryAllocatorProviderBasic* provider = new (memory) MemoryAllocatorProviderBasic(alignment);
    if (!provider->m_counters.create()) {
        provider->~MemoryAllocatorProviderBasic();
        free(memory);
        return nullptr;
    }
    return provider;
}

MemoryAllocatorProviderBasic::MemoryAllocatorProviderBasic(unsigned alignment)
    : m_alignment(alignment)
{
}

void* MemoryAllocatorProviderBasic::allocateDynamic(unsigned size, const char* tag)
{
    ZV_ASSERT(m_alignment <= 16);
    void* block = malloc(size);
    if (!block)
        return nullptr;
    m_counters.countDynamic(size);
    MemoryAllocatorLeakDetectionLog(block, tag, size);
    return block;
}

void MemoryAllocatorProviderBasic::releaseDynamic(void* block)
{
    MemoryAllocatorLeakDetectionUnlog(block);
    // The size of the block is not kept, so only the count of releases can be kept.
    m_counters.countRelease(0);
    free(block);
}

void* MemoryAllocatorProviderBasic::allocateStatic(unsigned size, const char* tag)
{
    m_counters.countStatic(size);
    ZV_ASSERT(m_alignment <= 16);
    return malloc(size);
}

unsigned MemoryAllocatorProviderBasic::getAlignment()
{
    return m_alignment;
}

bool MemoryAllocatorProviderBasic::getStats(MemoryAllocatorProviderStats* current,
                                            MemoryAllocatorProviderStats* tare)
{
    m_counters.copy(current, tare);
    return true;
}

void MemoryAllocatorProviderBasic::writeDebug()
{
    MemoryAllocatorProviderStats stats;
    getStats(&stats, nullptr);
    printf("Basic memory allocator:");
    printf("  num allocations / releases = %u / %u\n", unsigned(stats.dynamicAllocations.count),
           unsigned(stats.dynamicReleases.count));
}

const char* MemoryAllocatorProviderBasic::getName()
{
    return "basic";
}

void MemoryAllocatorProviderBasic::tare()
{
    m_counters.tare();
}
