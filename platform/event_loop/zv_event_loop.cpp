#include "platform/event_loop/zv_event_loop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <errno.h>
#include <stdint.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace {

const int kMaxEventsPerRound = 32;
const uint64_t kWakeId = 0;
// Longest single wait; a run with a longer time-out simply waits again.
const unsigned long long kMaxWaitMs = 60u * 60u * 1000u;

unsigned long long nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (unsigned long long)ts.tv_sec * 1000000000ull + (unsigned long long)ts.tv_nsec;
}

unsigned long long addMs(unsigned long long ns, unsigned long long ms)
{
    const unsigned long long limit = ~0ull / 2;
    if (ms > (limit - ns) / 1000000ull)
        return limit;
    return ns + ms * 1000000ull;
}

uint32_t toEpoll(unsigned events)
{
    uint32_t e = 0;
    if (events & ZV_EVENT_READ)
        e |= EPOLLIN;
    if (events & ZV_EVENT_WRITE)
        e |= EPOLLOUT;
    return e;
}

} // namespace

struct ZvEventSource
{
    ZvEventLoop* loop;
    uint64_t id;
    int fd;
    unsigned events;
    bool inEpoll;
    ZvEventSourceCallback callback;
    void* user;
    bool dispatching;
    bool freeAfterDispatch;
};

struct ZvEventTimer
{
    ZvEventLoop* loop;
    unsigned long long dueNs;
    bool pending;
    ZvEventTimerCallback callback;
    void* user;
    bool dispatching;
    bool freeAfterDispatch;
};

struct ZvEventLoop
{
    int epollFd = -1;
    int wakeFd = -1;
    std::mutex mutex;
    std::condition_variable dispatchDone;
    std::unordered_map<uint64_t, ZvEventSource*> sources;
    uint64_t nextId = kWakeId + 1;
    std::vector<ZvEventTimer*> timers; // pending ones only
    std::deque<std::pair<ZvEventFunction, void*>> functions;
    bool stopRequested = false;
    bool running = false;
    std::thread::id runner;
};

namespace {

// Puts the source's interest into epoll; a paused source leaves epoll altogether, since epoll
// reports hang-ups even for an empty interest and would spin the loop. Called with the lock.
bool applyInterest(ZvEventSource* source)
{
    ZvEventLoop* loop = source->loop;
    if (source->events == 0) {
        if (source->inEpoll)
            epoll_ctl(loop->epollFd, EPOLL_CTL_DEL, source->fd, nullptr);
        source->inEpoll = false;
        return true;
    }
    epoll_event ev = {};
    ev.events = toEpoll(source->events);
    ev.data.u64 = source->id;
    int op = source->inEpoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (epoll_ctl(loop->epollFd, op, source->fd, &ev) != 0)
        return false;
    source->inEpoll = true;
    return true;
}

bool onLoopThread(const ZvEventLoop* loop)
{
    return loop->running && loop->runner == std::this_thread::get_id();
}

void drainWake(ZvEventLoop* loop)
{
    uint64_t value;
    while (read(loop->wakeFd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

bool runFunctions(ZvEventLoop* loop)
{
    std::unique_lock<std::mutex> lock(loop->mutex);
    // Most turns find nothing queued; a deque allocates even when empty, so none is made then.
    if (loop->functions.empty())
        return false;
    std::deque<std::pair<ZvEventFunction, void*>> batch;
    batch.swap(loop->functions);
    lock.unlock();
    for (auto& f : batch)
        f.first(f.second);
    return true;
}

bool dispatchSource(ZvEventLoop* loop, uint64_t id, uint32_t ready)
{
    std::unique_lock<std::mutex> lock(loop->mutex);
    auto it = loop->sources.find(id);
    if (it == loop->sources.end())
        return false; // removed after epoll reported it
    ZvEventSource* source = it->second;
    unsigned events = 0;
    if (ready & EPOLLIN)
        events |= ZV_EVENT_READ;
    if (ready & EPOLLOUT)
        events |= ZV_EVENT_WRITE;
    if (ready & (EPOLLERR | EPOLLHUP))
        events |= ZV_EVENT_HANGUP | (source->events & (ZV_EVENT_READ | ZV_EVENT_WRITE));
    events &= source->events | ZV_EVENT_HANGUP;
    if (events == 0)
        return false; // interest changed meanwhile
    source->dispatching = true;
    ZvEventSourceCallback callback = source->callback;
    void* user = source->user;
    int fd = source->fd;
    lock.unlock();
    callback(source, fd, events, user);
    lock.lock();
    source->dispatching = false;
    bool release = source->freeAfterDispatch;
    loop->dispatchDone.notify_all();
    lock.unlock();
    if (release)
        delete source;
    return true;
}

// Fires every timer that is due, earliest first.
bool fireTimers(ZvEventLoop* loop)
{
    bool fired = false;
    for (;;) {
        std::unique_lock<std::mutex> lock(loop->mutex);
        unsigned long long now = nowNs();
        auto due = std::min_element(
            loop->timers.begin(), loop->timers.end(),
            [](const ZvEventTimer* a, const ZvEventTimer* b) { return a->dueNs < b->dueNs; });
        if (due == loop->timers.end() || (*due)->dueNs > now)
            return fired;
        ZvEventTimer* timer = *due;
        loop->timers.erase(due);
        timer->pending = false;
        timer->dispatching = true;
        lock.unlock();
        timer->callback(timer, timer->user);
        lock.lock();
        timer->dispatching = false;
        bool release = timer->freeAfterDispatch;
        loop->dispatchDone.notify_all();
        lock.unlock();
        if (release)
            delete timer;
        fired = true;
    }
}

// Milliseconds to wait for the next event: up to the earlier of the run's end and the first
// timer, rounded up so that a timer is never woken for too early.
int waitMs(ZvEventLoop* loop, unsigned long long endNs)
{
    unsigned long long until = endNs;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        if (!loop->functions.empty() || loop->stopRequested)
            return 0;
        for (const ZvEventTimer* t : loop->timers)
            until = std::min(until, t->dueNs);
    }
    unsigned long long now = nowNs();
    if (until <= now)
        return 0;
    unsigned long long ms = (until - now + 999999ull) / 1000000ull;
    return (int)std::min(ms, kMaxWaitMs);
}

} // namespace

ZvEventLoop* zv_event_loop_create()
{
    ZvEventLoop* loop = new (std::nothrow) ZvEventLoop;
    if (!loop)
        return nullptr;
    loop->epollFd = epoll_create1(EPOLL_CLOEXEC);
    loop->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeId;
    if (loop->epollFd < 0 || loop->wakeFd < 0 ||
        epoll_ctl(loop->epollFd, EPOLL_CTL_ADD, loop->wakeFd, &ev) != 0) {
        zv_event_loop_destroy(loop);
        return nullptr;
    }
    return loop;
}

ZvEventSource* zv_event_loop_add_fd(ZvEventLoop* loop, int fd, unsigned events,
                                    ZvEventSourceCallback callback, void* user)
{
    if (!loop || fd < 0 || !callback)
        return nullptr;
    ZvEventSource* source = new (std::nothrow)
        ZvEventSource{loop, 0,     fd,   events & (ZV_EVENT_READ | ZV_EVENT_WRITE), false, callback,
                      user, false, false};
    if (!source)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        source->id = loop->nextId++;
        if (!applyInterest(source)) {
            delete source;
            return nullptr;
        }
        loop->sources[source->id] = source;
    }
    zv_event_loop_wake(loop);
    return source;
}

bool zv_event_source_set_events(ZvEventSource* source, unsigned events)
{
    std::lock_guard<std::mutex> lock(source->loop->mutex);
    unsigned old = source->events;
    source->events = events & (ZV_EVENT_READ | ZV_EVENT_WRITE);
    if (applyInterest(source))
        return true;
    source->events = old;
    return false;
}

void zv_event_source_remove(ZvEventSource* source)
{
    if (!source)
        return;
    ZvEventLoop* loop = source->loop;
    std::unique_lock<std::mutex> lock(loop->mutex);
    source->events = 0;
    applyInterest(source);
    loop->sources.erase(source->id);
    if (source->dispatching) {
        if (onLoopThread(loop)) {
            source->freeAfterDispatch = true; // removed from inside its own callback
            return;
        }
        loop->dispatchDone.wait(lock, [source] { return !source->dispatching; });
    }
    lock.unlock();
    delete source;
}

ZvEventTimer* zv_event_loop_add_timer(ZvEventLoop* loop, unsigned long long delayMs,
                                      ZvEventTimerCallback callback, void* user)
{
    if (!loop || !callback)
        return nullptr;
    ZvEventTimer* timer = new (std::nothrow)
        ZvEventTimer{loop, addMs(nowNs(), delayMs), true, callback, user, false, false};
    if (!timer)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        try {
            loop->timers.push_back(timer);
        } catch (const std::bad_alloc&) {
            delete timer;
            return nullptr;
        }
    }
    zv_event_loop_wake(loop);
    return timer;
}

void zv_event_timer_cancel(ZvEventTimer* timer)
{
    if (!timer)
        return;
    ZvEventLoop* loop = timer->loop;
    std::unique_lock<std::mutex> lock(loop->mutex);
    if (timer->pending) {
        loop->timers.erase(std::find(loop->timers.begin(), loop->timers.end(), timer));
        timer->pending = false;
    }
    if (timer->dispatching) {
        if (onLoopThread(loop)) {
            timer->freeAfterDispatch = true;
            return;
        }
        loop->dispatchDone.wait(lock, [timer] { return !timer->dispatching; });
    }
    lock.unlock();
    delete timer;
}

bool zv_event_loop_perform(ZvEventLoop* loop, ZvEventFunction fn, void* arg)
{
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        try {
            loop->functions.emplace_back(fn, arg);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    zv_event_loop_wake(loop);
    return true;
}

void zv_event_loop_wake(ZvEventLoop* loop)
{
    uint64_t one = 1;
    // A full counter (EAGAIN) already means a wake-up is pending.
    while (write(loop->wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void zv_event_loop_stop(ZvEventLoop* loop)
{
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        loop->stopRequested = true;
    }
    zv_event_loop_wake(loop);
}

bool zv_event_loop_is_loop_thread(const ZvEventLoop* loop)
{
    std::lock_guard<std::mutex> lock(const_cast<ZvEventLoop*>(loop)->mutex);
    return onLoopThread(loop);
}

ZvEventLoopRunResult zv_event_loop_run(ZvEventLoop* loop, unsigned long long timeoutMs,
                                       bool returnAfterSourceHandled)
{
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        if (loop->running)
            return ZV_EVENT_LOOP_RUN_BUSY;
        loop->running = true;
        loop->runner = std::this_thread::get_id();
    }
    const unsigned long long endNs = addMs(nowNs(), timeoutMs);
    ZvEventLoopRunResult result;
    for (;;) {
        bool handled = runFunctions(loop);
        {
            std::lock_guard<std::mutex> lock(loop->mutex);
            if (loop->stopRequested) {
                loop->stopRequested = false;
                result = ZV_EVENT_LOOP_RUN_STOPPED;
                break;
            }
            if (loop->sources.empty() && loop->timers.empty() && loop->functions.empty()) {
                result = handled ? ZV_EVENT_LOOP_RUN_HANDLED_SOURCE : ZV_EVENT_LOOP_RUN_FINISHED;
                break;
            }
        }
        if (handled && returnAfterSourceHandled) {
            result = ZV_EVENT_LOOP_RUN_HANDLED_SOURCE;
            break;
        }
        epoll_event events[kMaxEventsPerRound];
        int n = epoll_wait(loop->epollFd, events, kMaxEventsPerRound, waitMs(loop, endNs));
        for (int i = 0; i < n; i++) {
            if (events[i].data.u64 == kWakeId)
                drainWake(loop);
            else
                handled = dispatchSource(loop, events[i].data.u64, events[i].events) || handled;
        }
        handled = fireTimers(loop) || handled;
        if (handled && returnAfterSourceHandled) {
            result = ZV_EVENT_LOOP_RUN_HANDLED_SOURCE;
            break;
        }
        if (nowNs() >= endNs) {
            result = ZV_EVENT_LOOP_RUN_TIMED_OUT;
            break;
        }
    }
    std::lock_guard<std::mutex> lock(loop->mutex);
    loop->running = false;
    loop->runner = std::thread::id();
    return result;
}

void zv_event_loop_destroy(ZvEventLoop* loop)
{
    if (!loop)
        return;
    for (auto& entry : loop->sources)
        delete entry.second;
    for (ZvEventTimer* timer : loop->timers)
        delete timer;
    if (loop->epollFd >= 0)
        close(loop->epollFd);
    if (loop->wakeFd >= 0)
        close(loop->wakeFd);
    delete loop;
}
