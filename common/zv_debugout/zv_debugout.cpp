#include "common/zv_debugout/zv_debugout.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_environment/zv_thread.h"

#include <assert.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <stdlib.h>

// Ends the process when cond fails, naming the failed condition by the text a crash report
// shows; active in every build.
#define DEBUGOUT_ASSERT(cond, text)                                                                \
    ((cond) ? (void)0 : __assert_fail(text, __FILE__, __LINE__, __func__))

namespace {

enum { KEY_NONE, KEY_CREATING, KEY_READY };

std::atomic<int> g_keyState{KEY_NONE};
unsigned long debugout_key = 0;
// Head of the list of every ring, in the order threads initialised; it only grows.
std::atomic<ZvDebugoutState*> g_first{nullptr};
std::atomic<bool> g_dumped{false};

const int kMaxFrames = 64;

bool is_power_of_two(unsigned n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

bool has_marker(const ZvDebugoutState* state)
{
    return is_valid_read_pointer(const_cast<ZvDebugoutState*>(state), sizeof(*state)) &&
           state->marker == ZV_DEBUGOUT_MARKER_VALUE;
}

// Prints the last `entries` slots, oldest first; the age index counts down to 0 at the newest.
void print_ring(const ZvDebugoutState* state, uint64_t now, bool console, ZvDebugoutPrinter printer,
                void* user)
{
    uint32_t counter = __atomic_load_n(&state->counter, __ATOMIC_RELAXED);
    uint32_t entries = state->entries;
    printer(user, console, "dbgout '%s' : printing entries %d->%d\n", state->name,
            int(counter - entries), int(counter));
    printer(user, console, "%4s %8s | %26s %8s %8s %8s %8s \n", "num", "us ago", "string", "v0",
            "v1", "v2", "v3");
    uint64_t frequency = zv_native_clock_frequency();
    for (uint32_t k = 0; k < entries; ++k) {
        uint32_t index = counter - entries + k;
        const ZvDebugoutEntry* e = &state->entry[index & (entries - 1)];
        if (e->string == nullptr) {
            continue;
        }
        uint64_t ageUs = frequency ? (now - e->clock) * 1000000ull / frequency : 0;
        printer(user, console, "%4d %08x | %26s %08x %08x %08x %08x \n", int(entries - 1 - k),
                unsigned(ageUs), e->string, e->v0, e->v1, e->v2, e->v3);
    }
}

} // namespace

void zv_debugout_init()
{
    int expected = KEY_NONE;
    if (g_keyState.compare_exchange_strong(expected, KEY_CREATING)) {
        debugout_key = zv_thread_local_storage_key_create();
        g_keyState.store(KEY_READY);
        return;
    }
    while (g_keyState.load() != KEY_READY) {
    }
}

void zv_debugout_thread_init(const char* name, MemoryAllocator* allocator, unsigned entries)
{
    DEBUGOUT_ASSERT(is_power_of_two(entries), "is_power_of_two");
    zv_debugout_init();
    if (zv_thread_local_storage_get_value(debugout_key) != nullptr) {
        return;
    }
    unsigned size = unsigned(sizeof(ZvDebugoutState) + (entries - 1) * sizeof(ZvDebugoutEntry));
    ZvDebugoutState* state =
        static_cast<ZvDebugoutState*>(allocator->allocateStatic(size, "debugout state"));
    DEBUGOUT_ASSERT(state != nullptr, "state!=0");
    memset(state, 0, size);
    state->name = name;
    state->marker = ZV_DEBUGOUT_MARKER_VALUE;
    state->allocator = allocator;
    state->entries = entries;
    DEBUGOUT_ASSERT(zv_thread_local_storage_set_value(debugout_key, state),
                    "true==zv_thread_local_storage_set_value(debugout_key, (void*)state)");

    // Append at the end without a lock: whoever swaps a null link first owns that place.
    ZvDebugoutState* expected = nullptr;
    if (g_first.compare_exchange_strong(expected, state)) {
        return;
    }
    ZvDebugoutState* last = expected;
    for (;;) {
        ZvDebugoutState* next = nullptr;
        if (__atomic_compare_exchange_n(&last->next, &next, state, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            return;
        }
        last = next;
    }
}

ZvDebugoutState* zv_debugout_get_state()
{
    if (g_keyState.load(std::memory_order_acquire) != KEY_READY) {
        return nullptr;
    }
    return static_cast<ZvDebugoutState*>(zv_thread_local_storage_get_value(debugout_key));
}

void zv_debugout_marker_failed()
{
    DEBUGOUT_ASSERT(false, "dbg_state->marker==ZV_DEBUGOUT_MARKER_VALUE");
    abort();
}

void zv_debugout_dump(const char* exitMessage, ZvDebugoutPrinter printer, void* user)
{
    bool expected = false;
    if (!g_dumped.compare_exchange_strong(expected, true)) {
        return;
    }
    uint64_t now = zv_native_clock_value();
    ZvDebugoutState* mine = nullptr;
    bool mineListed = false;
    if (g_keyState.load() != KEY_READY) {
        printer(user, false, "zv_debugout_dump: nothing to dump\n");
    } else {
        printer(user, false, "zv_debugout_dump: start\n");
        mine = static_cast<ZvDebugoutState*>(zv_thread_local_storage_get_value(debugout_key));
        if (mine != nullptr && !has_marker(mine)) {
            printer(user, false,
                    "==================== my state bad marker! "
                    "====================================\n");
            mine = nullptr;
        }
        for (ZvDebugoutState* s = g_first.load(); s != nullptr;
             s = __atomic_load_n(&s->next, __ATOMIC_ACQUIRE)) {
            if (!has_marker(s)) {
                printer(user, false,
                        "======================== bad marker! "
                        "=========================================\n");
                break;
            }
            if (s == mine) {
                mineListed = true;
                continue;
            }
            printer(user, false, ZV_DEBUGOUT_SEPARATOR);
            print_ring(s, now, false, printer, user);
        }
        if (mineListed) {
            printer(user, true, ZV_DEBUGOUT_SEPARATOR);
            printer(user, true,
                    "========== This is the exiting "
                    "thread=========================================\n");
            print_ring(mine, now, true, printer, user);
        }
    }
    printer(user, true, ZV_DEBUGOUT_SEPARATOR);
    printer(user, true, "zv_debugout_dump: exit message is:\n>>>%s<<<\n", exitMessage);
    if (mine != nullptr && mine->name != nullptr && strcmp(mine->name, "mf_init thing") == 0) {
        printer(user, true,
                "zv_debugout_dump: NOTE looks was WAS NOT a media thread but WAS the thread that "
                "called mf_init\n");
    } else if (mineListed) {
        printer(user, true,
                "zv_debugout_dump: NOTE looks like the exiting thread WAS a media "
                "thread\n");
    } else {
        printer(user, true,
                "zv_debugout_dump: NOTE looks like the exiting thread WAS NOT a media "
                "thread\n");
    }
    printer(user, true,
            "zv_debugout_dump: NOTE full thread dump supressed but written to crash.txt\n");
    printer(user, true, "zv_debugout_dump: done\n");
    printer(user, true, ZV_DEBUGOUT_SEPARATOR);

    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    char** symbols = backtrace_symbols(frames, count);
    printer(user, true, "Backtrace : obtained %d stack frames\n", count);
    for (int i = 0; i < count; ++i) {
        printer(user, true, "%2d) %s\n", i, symbols != nullptr ? symbols[i] : "?");
    }
    printer(user, true, ZV_DEBUGOUT_SEPARATOR);
    free(symbols);
    fflush(stdout);
}

void zv_exit_messagebox(const char*, unsigned, const char*) {}

void pointer_check_init() {}

bool is_valid_read_pointer(void*, unsigned long)
{
    return true;
}

bool is_valid_write_pointer(void*, unsigned long)
{
    return true;
}
