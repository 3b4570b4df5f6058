// Counting semaphores of the native layer. Timed waits are limited on the monotonic clock.
//
// 1. zv_native_semaphore_create(initial count); null when the system refuses.
// 2. post / wait / timed_wait from any thread.
// 3. zv_native_semaphore_destroy once nobody waits.
#pragma once

struct ZvNativeSemaphoreImplementation;

ZvNativeSemaphoreImplementation* zv_native_semaphore_create(unsigned initialCount);
bool zv_native_semaphore_destroy(ZvNativeSemaphoreImplementation* semaphore);
// Waits without limit.
void zv_native_semaphore_wait(ZvNativeSemaphoreImplementation* semaphore);
void zv_native_semaphore_post(ZvNativeSemaphoreImplementation* semaphore);
// Waits at most the given milliseconds. Callers do not distinguish a time-out from a signal;
// the result (true when a count was taken) is there for those that want to.
bool zv_native_semaphore_timed_wait(ZvNativeSemaphoreImplementation* semaphore,
                                    unsigned milliseconds);
