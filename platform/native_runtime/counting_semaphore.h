// A counting semaphore for the runtime's native layer, over a POSIX unnamed semaphore.
// Timed waits measure their limit on CLOCK_MONOTONIC, so changes of the wall clock do not
// shorten or stretch them.
//
// 1. platform_semaphore_create(initial count); null when the system refuses.
// 2. platform_semaphore_post / platform_semaphore_wait / platform_semaphore_timed_wait from
//    any thread.
// 3. platform_semaphore_destroy when no thread waits any more.
#pragma once

struct PlatformSemaphore;

PlatformSemaphore* platform_semaphore_create(unsigned initialCount);
void platform_semaphore_destroy(PlatformSemaphore* semaphore);

// Waits until the count is above zero and takes one.
void platform_semaphore_wait(PlatformSemaphore* semaphore);

// As platform_semaphore_wait, but gives up after the given milliseconds; true when a count
// was taken, false on time-out.
bool platform_semaphore_timed_wait(PlatformSemaphore* semaphore, unsigned milliseconds);

// Adds one to the count, waking one waiter.
void platform_semaphore_post(PlatformSemaphore* semaphore);
