// The program's own threads, the calling thread's identity, sleeping, and thread-local storage.
//
// Threads are started detached through zv_thread_start and never joined: a thread ends when
// its function returns. The environment (zv_environment_initialise_multithreading) must be set
// up first, since the start context comes from the environment allocator.
#pragma once

// The platform's identity of a thread; equal for one thread, printed as its low 32 bits "%08X".
typedef unsigned long ZvNativeThreadId;

// Runs fn(arg) on a new thread; false when the thread could not be started.
bool zv_thread_start(void (*fn)(void*), void* arg);
bool zv_native_thread_start(void (*fn)(void*), void* arg);
ZvNativeThreadId zv_native_thread_get_self();

// Blocks the calling thread for the given milliseconds of the monotonic clock.
void zv_sleep(unsigned milliseconds);
// Does nothing on this platform: it does not give up the processor.
void zv_yield();
// An ordinary out-of-line call; it issues no fence instruction.
void zv_barrier();

// Keys with no destructor; a failure of the platform ends the process.
unsigned long zv_thread_local_storage_key_create();
void zv_thread_local_storage_key_destroy(unsigned long key);
bool zv_thread_local_storage_set_value(unsigned long key, void* value);
// The calling thread's value; null when none was set.
void* zv_thread_local_storage_get_value(unsigned long key);
