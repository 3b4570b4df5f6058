// AppleRunLoop: one thread of the program's own running an event loop, to which other code
// attaches file-descriptor sources (UDP sockets, notification sockets) and on which any thread
// can have a function run. A thread with no sources sleeps on a semaphore instead of spinning.
//
// How to use:
//   1. Construct (or derive from it), then start(): returns once the thread runs its loop.
//   2. Attach a source with zv_event_loop_add_fd(getCFRunLoop(), ...), then call didAddSource();
//      call willRemoveSource() before removing it again.
//   3. performFunction(fn, arg) from any thread: fn(arg) runs later on the loop thread.
//   4. stop() before destroying the object: it returns once the thread has ended.
#pragma once

#include <atomic>
#include <stdint.h>

struct ZvEventLoop;
struct ZvNativeSemaphoreImplementation;

class AppleRunLoop
{
public:
    AppleRunLoop();
    virtual ~AppleRunLoop();

    // Does nothing when the thread already runs.
    void start();
    void stop();

    // The loop of the thread, for attaching sources; null before start().
    ZvEventLoop* getCFRunLoop() const { return m_runLoop; }
    void didAddSource();
    void willRemoveSource();

    // Any thread; does not wait for fn to run.
    void performFunction(void (*fn)(void*), void* arg);

private:
    static void threadMain(void* self);
    static void stopOnLoop(void* self);

    ZvEventLoop* m_runLoop = nullptr;
    // Posted once when the thread has its loop and once when it ends.
    ZvNativeSemaphoreImplementation* m_startedSemaphore = nullptr;
    // Releases a thread that waits because it has no sources.
    ZvNativeSemaphoreImplementation* m_wakeSemaphore = nullptr;
    uint32_t m_stop = 0; // loop thread only
    std::atomic<uint32_t> m_sourceCount{0};
};
