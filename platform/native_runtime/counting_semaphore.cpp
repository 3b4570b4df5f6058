#include "platform/native_runtime/counting_semaphore.h"

#include "platform/native_runtime/monotonic_clock.h"

#include <errno.h>
#include <semaphore.h>
#include <stdlib.h>
#include <time.h>

// ThreadSanitizer intercepts sem_post but not sem_clockwait; telling it about the acquire keeps
// the post-to-wait ordering visible to it.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define SEMAPHORE_ACQUIRED(address) __tsan_acquire(address)
#else
#define SEMAPHORE_ACQUIRED(address) ((void)(address))
#endif

struct PlatformSemaphore
{
    sem_t m_semaphore;
};

PlatformSemaphore* platform_semaphore_create(unsigned initialCount)
{
    PlatformSemaphore* semaphore =
        static_cast<PlatformSemaphore*>(malloc(sizeof(PlatformSemaphore)));
    if (!semaphore)
        return nullptr;
    if (sem_init(&semaphore->m_semaphore, 0, initialCount) != 0) {
        free(semaphore);
        return nullptr;
    }
    return semaphore;
}

void platform_semaphore_destroy(PlatformSemaphore* semaphore)
{
    sem_destroy(&semaphore->m_semaphore);
    free(semaphore);
}

void platform_semaphore_wait(PlatformSemaphore* semaphore)
{
    while (sem_wait(&semaphore->m_semaphore) != 0 && errno == EINTR) {
    }
}

bool platform_semaphore_timed_wait(PlatformSemaphore* semaphore, unsigned milliseconds)
{
    struct timespec deadline = platform_monotonic_clock_deadline(milliseconds);
    for (;;) {
        if (sem_clockwait(&semaphore->m_semaphore, CLOCK_MONOTONIC, &deadline) == 0) {
            SEMAPHORE_ACQUIRED(&semaphore->m_semaphore);
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

void platform_semaphore_post(PlatformSemaphore* semaphore)
{
    sem_post(&semaphore->m_semaphore);
}
