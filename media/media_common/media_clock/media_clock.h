// The media engine's one time source: 90 kHz, millisecond, microsecond and NTP time derived
// from one scaled native counter, and one-shot timed callbacks.
//
// Modes: 0 real time; n > 0 runs n times faster than real time; negative is asynchronous, a
// simulated clock (native unit one microsecond) that starts at 0 and moves only through
// media_clock_asynchronous_mode_advance. Real-time and accelerated clocks start at one second
// (times the mode) and run their callbacks on their own thread every 5 ms; an asynchronous clock
// has no thread and runs due callbacks inside the advance, on the caller's thread.
//
// 1. media_clock_create(block allocator, MHz, mode); a clock lives for the process.
// 2. Time queries from any thread: readers within half a millisecond of real time
//    share one stored value.
// 3. media_clock_register_callback(clock, due_us, context, fn, name): fn(context, due_us) runs
//    once the clock has passed due_us; callbacks due together run in registration order. A
//    callback may register further callbacks but must not cancel on its own clock.
// 4. media_clock_callback_cancel(clock, context): when it returns, no callback of the context
//    runs or will run.
#pragma once

#include <cstdint>

struct media_block_allocator;
struct media_clock;

typedef void (*media_clock_callback_fn)(void* context, unsigned long long due_us);

media_clock* media_clock_create(media_block_allocator* allocator, int cpu_mhz, int mode);

unsigned long long media_clock_90khz(media_clock* clock);
unsigned long long media_clock_millisecond(media_clock* clock);
unsigned long long media_clock_microsecond(media_clock* clock);
unsigned long long media_clock_native_clock_value(media_clock* clock);
unsigned long long media_clock_native_clock_frequency(media_clock* clock);
// The 90 kHz time of a native reading of this clock: one reading serves both units.
unsigned long long media_clock_native_to_90khz(media_clock* clock, unsigned long long native);
// The host's unscaled monotonic counter and its frequency, whatever the mode.
unsigned long long media_clock_high_resolution_real_time_clock(media_clock* clock);
unsigned long long media_clock_high_resolution_real_time_clock_frequency(media_clock* clock);

// Real time: a system sleep. Otherwise sleeps 1 ms at a time until the clock has moved by ms.
void media_clock_sleep(media_clock* clock, unsigned ms);

// 32.32 NTP time: the wall clock in real time, otherwise the clock's milliseconds converted.
unsigned long long media_clock_ntp(media_clock* clock);
long long media_clock_ms_to_ntp(media_clock* clock, double ms);
double media_clock_ntp_to_ms(media_clock* clock, long long ntp);

bool media_clock_asynchronous_mode(media_clock* clock);
// Moves an asynchronous clock by delta microseconds, then runs every due callback before it
// returns.
void media_clock_asynchronous_mode_advance(media_clock* clock, unsigned long long delta);

void media_clock_register_callback(media_clock* clock, unsigned long long due_us, void* context,
                                   media_clock_callback_fn fn, const char* name);
// Runs at most one due callback; true when one was taken off the list (run or cancelled).
bool media_clock_process_callbacks(media_clock* clock);
void media_clock_callback_cancel(media_clock* clock, void* context);
