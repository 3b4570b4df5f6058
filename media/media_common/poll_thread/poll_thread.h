// One process-wide thread that calls registered functions periodically, with a resolution of
// 5 ms, on the default media environment's clock.
//
// 1. slot = poll_thread_register_periodic(context, fn, period_ms) from any thread: fn(context)
//    first runs one period after registration, then once per period (once per 5 ms pass at
//    most; after a stall, once per pass until it has caught up).
// 2. poll_thread_deregister(slot) from any thread but a poll callback: when it returns, fn will
//    not run again and the context may be freed.
// Callbacks run one after another on the poll thread: a slow one delays all others.
#pragma once

static const unsigned POLL_THREAD_MAX_ENTRIES = 4096;

// Returns the slot (1 to 4095). More than 4095 registrations at once stop the process.
unsigned poll_thread_register_periodic(void* context, void (*callback)(void*), int period_ms);
// The slot must be registered; waits until the poll thread has let it go.
void poll_thread_deregister(unsigned slot);
