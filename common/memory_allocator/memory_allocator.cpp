#include "common/memory_allocator/memory_allocator.h"

bool MemoryAllocator::getStats(MemoryAllocatorProviderStats* current,
                               MemoryAllocatorProviderStats* tare)
{
    return false;
}
