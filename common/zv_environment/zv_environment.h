// The process-wide environment of the runtime: the allocator its own bookkeeping uses, the
// lock that guards mutex debugging, and the switches later layers read. Including this header
// also gives the native threads, locks, semaphores and clock.
//
// Start-up, from the main thread before any other thread runs:
// 1. zv_native_environment_initialise();
// 2. zv_environment_initialise_multithreading(root allocator, or null for the heap);
// 3. zv_environment_initialise_networking();
// 4. zv_environment_initialise_mutex_debug(true);
// The environment is never torn down. A second initialise_multithreading changes nothing.
#pragma once

#include "common/zv_environment/zv_native_clock.h"
#include "common/zv_environment/zv_native_mutex.h"
#include "common/zv_environment/zv_native_semaphore.h"
#include "common/zv_environment/zv_thread.h"

class MemoryAllocator;

// Null until zv_environment_initialise_multithreading has run.
extern MemoryAllocator* zv_environment_memory_allocator;
// Guards all mutex-debug bookkeeping; a leaf lock.
extern ZvNativeMutexImplementation* zv_environment_mutex_list_mutex;
// The mutex-debug switch, read without a lock (set once at start-up).
extern bool zv_environment_mutex_debug;

// Reads the clock's timebase and prints its resolution on standard output.
void zv_native_environment_initialise();
void zv_environment_initialise_multithreading(MemoryAllocator* allocator);
void zv_environment_initialise_networking();
void zv_environment_initialise_mutex_debug(bool on);

// Prints the site and ends the process through an assertion failure.
[[noreturn]] void ios_assert_exit(const char* file, int line);
