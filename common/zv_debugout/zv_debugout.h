// Debug trace rings: an always-on flight recorder per media thread, printed only when the
// process dies.
//
// 1. Each media thread calls zv_debugout_thread_init(name, allocator, entries) once, with a
//    power of two of entries (64, or 128 for the busiest threads). The ring is never freed.
// 2. Interesting functions call dbgout("what", v0, v1, v2, v3): a clock value, a pointer to a
//    constant string and four numbers go into the next slot of the calling thread's ring.
//    Nothing is formatted; threads without a ring record nothing.
// 3. At crash time the crash handler calls zv_debugout_dump(exitMessage, printer, user) once:
//    every other thread's ring, then the crashing thread's ring, the exit message and the
//    crashing thread's backtrace, all through the printer.
#pragma once

#include "common/zv_environment/zv_native_clock.h"

#include <stdint.h>

class MemoryAllocator;

#define ZV_DEBUGOUT_MARKER_VALUE 0x12345678u

// The line between sections of a crash dump: 78 '=' and a line feed.
#define ZV_DEBUGOUT_SEPARATOR                                                                      \
    "==============================================================================\n"

// Writes one formatted line (house formatter) of a dump; alsoOnConsole asks for a copy on
// standard output.
typedef void (*ZvDebugoutPrinter)(void* user, bool alsoOnConsole, const char* format, ...);

struct ZvDebugoutEntry
{
    uint64_t clock;     // monotonic clock ticks
    const char* string; // a constant; null for a slot never written
    uint32_t v0;
    uint32_t v1;
    uint32_t v2;
    uint32_t v3;
};

struct ZvDebugoutState
{
    const char* name; // not copied
    uint32_t marker;
    MemoryAllocator* allocator;
    uint32_t counter; // entries ever written; updated atomically
    uint32_t entries; // a power of two
    ZvDebugoutState* next;
    ZvDebugoutEntry entry[1]; // in fact `entries` of them
};

// Creates the process's thread-local key; any thread may call it, any number of times.
void zv_debugout_init();
// Gives the calling thread its ring, once; entries that are not a power of two end the process.
void zv_debugout_thread_init(const char* name, MemoryAllocator* allocator, unsigned entries);
// The calling thread's ring, or null.
ZvDebugoutState* zv_debugout_get_state();
// Ends the process by the assertion on a ring's marker.
[[noreturn]] void zv_debugout_marker_failed();

inline void dbgout(const char* string, uint32_t v0 = 0, uint32_t v1 = 0, uint32_t v2 = 0,
                   uint32_t v3 = 0)
{
    ZvDebugoutState* dbg_state = zv_debugout_get_state();
    if (dbg_state == nullptr) {
        return;
    }
    if (dbg_state->marker != ZV_DEBUGOUT_MARKER_VALUE) {
        zv_debugout_marker_failed();
    }
    uint32_t index = __atomic_fetch_add(&dbg_state->counter, 1, __ATOMIC_RELAXED);
    ZvDebugoutEntry* e = &dbg_state->entry[index & (dbg_state->entries - 1)];
    e->clock = zv_native_clock_value();
    e->string = string;
    e->v0 = v0;
    e->v1 = v1;
    e->v2 = v2;
    e->v3 = v3;
}

// Prints every ring, the exit message and the calling thread's backtrace. Runs once per
// process; later calls return at once.
void zv_debugout_dump(const char* exitMessage, ZvDebugoutPrinter printer, void* user);

// Empty on this platform.
void zv_exit_messagebox(const char* title, unsigned flags, const char* text);

// Pointer checks the dump makes before touching a ring; on this platform every pointer passes.
void pointer_check_init();
bool is_valid_read_pointer(void* pointer, unsigned long length);
bool is_valid_write_pointer(void* pointer, unsigned long length);
