#include "common/zv_environment/zv_environment.h"

#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_environment_memory_allocator.h"
#include "platform/native_runtime/monotonic_clock.h"

#include <new>
#include <stdio.h>
#include <stdlib.h>

MemoryAllocator* zv_environment_memory_allocator = nullptr;
ZvNativeMutexImplementation* zv_environment_mutex_list_mutex = nullptr;
bool zv_environment_mutex_debug = false;

void zv_native_environment_initialise()
{
    uint32_t numerator;
    uint32_t denominator;
    platform_monotonic_clock_timebase(&numerator, &denominator);
    if (denominator == 1)
        printf("clock resolution is %u nanoseconds\n", numerator);
    else
        printf("clock resolution is %u/%u nanoseconds\n", numerator, denominator);
}

void zv_environment_initialise_multithreading(MemoryAllocator* allocator)
{
    if (zv_environment_memory_allocator) {
        fprintf(stderr, "ignoring multiple call to zv_environment_initialise_multithreading()\n");
        return;
    }
    if (!allocator) {
        void* memory = malloc(sizeof(ZvEnvironmentMemoryAllocator));
        ZV_ASSERT(memory != nullptr);
        allocator = new (memory) ZvEnvironmentMemoryAllocator();
    }
    zv_environment_memory_allocator = allocator;
    zv_environment_mutex_list_mutex = zv_native_mutex_create(false);
    ZV_ASSERT(zv_environment_mutex_list_mutex != nullptr);
}

void zv_environment_initialise_networking() {}

void zv_environment_initialise_mutex_debug(bool on)
{
    zv_environment_mutex_debug = on;
}

void ios_assert_exit(const char* file, int line)
{
    printf("Mac assert exit file:%s line:%d", file, line);
    fflush(stdout);
    __assert_fail("0", file, unsigned(line), __func__);
}
