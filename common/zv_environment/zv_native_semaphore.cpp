#include "common/zv_environment/zv_native_semaphore.h"

#include "platform/native_runtime/counting_semaphore.h"

// The native handle is the platform semaphore itself.
static PlatformSemaphore* platform_of(ZvNativeSemaphoreImplementation* semaphore)
{
    return reinterpret_cast<PlatformSemaphore*>(semaphore);
}

ZvNativeSemaphoreImplementation* zv_native_semaphore_create(unsigned initialCount)
{
    return reinterpret_cast<ZvNativeSemaphoreImplementation*>(
        platform_semaphore_create(initialCount));
}

bool zv_native_semaphore_destroy(ZvNativeSemaphoreImplementation* semaphore)
{
    platform_semaphore_destroy(platform_of(semaphore));
    return true;
}

void zv_native_semaphore_wait(ZvNativeSemaphoreImplementation* semaphore)
{
    platform_semaphore_wait(platform_of(semaphore));
}

void zv_native_semaphore_post(ZvNativeSemaphoreImplementation* semaphore)
{
    platform_semaphore_post(platform_of(semaphore));
}

bool zv_native_semaphore_timed_wait(ZvNativeSemaphoreImplementation* semaphore,
                                    unsigned milliseconds)
{
    return platform_semaphore_timed_wait(platform_of(semaphore), milliseconds);
}
