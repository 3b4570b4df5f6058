#include "common/zv_environment/zv_environment_memory_allocator.h"

#include <stdlib.h>

void* ZvEnvironmentMemoryAllocator::allocateDynamic(unsigned size, const char* tag)
{
    return malloc(size);
}

void ZvEnvironmentMemoryAllocator::releaseDynamic(void* block)
{
    free(block);
}

void* ZvEnvironmentMemoryAllocator::allocateStatic(unsigned size, const char* tag)
{
    return malloc(size);
}

unsigned ZvEnvironmentMemoryAllocator::getAlignment()
{
    return 1;
}
