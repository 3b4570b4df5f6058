// An event loop on epoll and an eventfd: file-descriptor sources, one-shot timers and queued
// functions, all delivered on the one thread that runs the loop.
//
// How to use:
//   1. zv_event_loop_create() makes a loop; any thread may then add sources and timers and queue
//      functions onto it.
//   2. One thread at a time runs it with zv_event_loop_run(), which returns when the loop has
//      nothing left to watch, was stopped, timed out, or (when asked) handled one round of events.
//   3. zv_event_source_remove() and zv_event_timer_cancel() end a source or timer; after they
//      return its callback is neither running on another thread nor called again. Both may be
//      called from inside the callback they end.
//   4. zv_event_loop_destroy() once no thread runs the loop; it releases what is left without
//      calling anything.
#pragma once

// Constants

// Interest and readiness bits of a file-descriptor source.
enum ZvEventMask : unsigned {
    ZV_EVENT_READ = 1,
    ZV_EVENT_WRITE = 2,
    // Reported only: the descriptor has an error or the peer hung up.
    ZV_EVENT_HANGUP = 4,
};

enum ZvEventLoopRunResult {
    ZV_EVENT_LOOP_RUN_FINISHED = 1,       // no sources, timers or queued functions
    ZV_EVENT_LOOP_RUN_STOPPED = 2,        // zv_event_loop_stop
    ZV_EVENT_LOOP_RUN_TIMED_OUT = 3,      // the time given to zv_event_loop_run passed
    ZV_EVENT_LOOP_RUN_HANDLED_SOURCE = 4, // one round of events was handled (when asked to return)
    ZV_EVENT_LOOP_RUN_BUSY = 5,           // another thread is running the loop
};

// Types

struct ZvEventLoop;
struct ZvEventSource;
struct ZvEventTimer;

// Called on the loop thread with the ready bits (a subset of the interest plus ZV_EVENT_HANGUP).
typedef void (*ZvEventSourceCallback)(ZvEventSource* source, int fd, unsigned events, void* user);
typedef void (*ZvEventTimerCallback)(ZvEventTimer* timer, void* user);
typedef void (*ZvEventFunction)(void* arg);

// Functions

// Null when the system refuses an epoll or eventfd descriptor.
ZvEventLoop* zv_event_loop_create();

// Watches fd (owned by the caller, never closed here) for the events in `events` (level
// triggered). Any thread. Null when the descriptor cannot be watched.
ZvEventSource* zv_event_loop_add_fd(ZvEventLoop* loop, int fd, unsigned events,
                                    ZvEventSourceCallback callback, void* user);

// Changes the interest of a source; 0 pauses it. Any thread. False when epoll refuses.
bool zv_event_source_set_events(ZvEventSource* source, unsigned events);

// Ends and releases a source. Any thread, including its own callback; when another thread is
// inside the callback, waits for it to return.
void zv_event_source_remove(ZvEventSource* source);

// A one-shot timer firing delayMs milliseconds from now. Any thread. The handle stays valid
// after it fired, until zv_event_timer_cancel releases it.
ZvEventTimer* zv_event_loop_add_timer(ZvEventLoop* loop, unsigned long long delayMs,
                                      ZvEventTimerCallback callback, void* user);

// Ends (when still pending) and releases a timer, with the guarantee of zv_event_source_remove.
void zv_event_timer_cancel(ZvEventTimer* timer);

// Queues fn(arg) to run once on the loop thread, after the functions queued before it. Any
// thread; does not wait. False when memory runs out.
bool zv_event_loop_perform(ZvEventLoop* loop, ZvEventFunction fn, void* arg);

// Interrupts a wait of the loop thread without handling anything.
void zv_event_loop_wake(ZvEventLoop* loop);

// Makes the running zv_event_loop_run return ZV_EVENT_LOOP_RUN_STOPPED, or the next one when
// none runs. Any thread.
void zv_event_loop_stop(ZvEventLoop* loop);

// Runs the loop on the calling thread for at most timeoutMs milliseconds. With
// returnAfterSourceHandled it returns after the first round that handled a source, a timer or
// queued functions. Queued functions run before sources and timers of the same round.
ZvEventLoopRunResult zv_event_loop_run(ZvEventLoop* loop, unsigned long long timeoutMs,
                                       bool returnAfterSourceHandled);

// True on the thread inside zv_event_loop_run of this loop.
bool zv_event_loop_is_loop_thread(const ZvEventLoop* loop);

// Releases the loop and whatever sources, timers and queued functions are left, calling none of
// them. No thread may be running it.
void zv_event_loop_destroy(ZvEventLoop* loop);
