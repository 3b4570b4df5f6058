#include "common/run_loop/apple_run_loop.h"

#include "common/zv_environment/zv_native_semaphore.h"
#include "common/zv_environment/zv_thread.h"
#include "platform/event_loop/zv_event_loop.h"

namespace {

const unsigned long long kRunTurnMs = 10000;
// A counted source that the loop does not hold (counts out of step) must not make the thread
// spin: it naps this long between turns.
const unsigned kIdleNapMs = 10;

} // namespace

AppleRunLoop::AppleRunLoop()
{
    m_startedSemaphore = zv_native_semaphore_create(0);
    m_wakeSemaphore = zv_native_semaphore_create(0);
}

AppleRunLoop::~AppleRunLoop()
{
    zv_event_loop_destroy(m_runLoop);
    if (m_startedSemaphore)
        zv_native_semaphore_destroy(m_startedSemaphore);
    if (m_wakeSemaphore)
        zv_native_semaphore_destroy(m_wakeSemaphore);
}

void AppleRunLoop::start()
{
    if (m_runLoop || !m_startedSemaphore || !m_wakeSemaphore)
        return;
    if (zv_thread_start(threadMain, this))
        zv_native_semaphore_wait(m_startedSemaphore);
}

void AppleRunLoop::threadMain(void* self)
{
    auto* runLoop = static_cast<AppleRunLoop*>(self);
    ZvEventLoop* loop = zv_event_loop_create();
    runLoop->m_runLoop = loop;
    zv_native_semaphore_post(runLoop->m_startedSemaphore);
    if (!loop)
        return;
    while (!runLoop->m_stop) {
        if (runLoop->m_sourceCount.load() == 0)
            zv_native_semaphore_wait(runLoop->m_wakeSemaphore);
        ZvEventLoopRunResult result;
        do {
            result = zv_event_loop_run(loop, kRunTurnMs, true);
        } while (!runLoop->m_stop && (result == ZV_EVENT_LOOP_RUN_TIMED_OUT ||
                                      result == ZV_EVENT_LOOP_RUN_HANDLED_SOURCE));
        if (result == ZV_EVENT_LOOP_RUN_FINISHED && runLoop->m_sourceCount.load() != 0)
            zv_native_semaphore_timed_wait(runLoop->m_wakeSemaphore, kIdleNapMs);
    }
    zv_native_semaphore_post(runLoop->m_startedSemaphore);
}

void AppleRunLoop::stopOnLoop(void* self)
{
    auto* runLoop = static_cast<AppleRunLoop*>(self);
    runLoop->m_stop = 1;
    zv_event_loop_wake(runLoop->m_runLoop);
    runLoop->didAddSource(); // keeps the thread from waiting on the semaphore again
}

void AppleRunLoop::stop()
{
    if (!m_runLoop)
        return; // never started (or its loop could not be made): no thread to wait for
    zv_event_loop_perform(m_runLoop, stopOnLoop, this);
    if (m_sourceCount.load() == 0)
        zv_native_semaphore_post(m_wakeSemaphore);
    zv_event_loop_stop(m_runLoop);
    zv_native_semaphore_wait(m_startedSemaphore);
}

void AppleRunLoop::didAddSource()
{
    if (m_sourceCount.fetch_add(1) == 0)
        zv_native_semaphore_post(m_wakeSemaphore);
}

void AppleRunLoop::willRemoveSource()
{
    m_sourceCount.fetch_sub(1);
}

void AppleRunLoop::performFunction(void (*fn)(void*), void* arg)
{
    if (!m_runLoop || !zv_event_loop_perform(m_runLoop, fn, arg))
        return;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_sourceCount.load() == 0)
        zv_native_semaphore_post(m_wakeSemaphore);
}
