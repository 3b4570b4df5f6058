// Once-only initialisation of the media engine's process-wide state: a compare-and-swap elects
// one thread, which builds the state, issues zv_barrier and sets the done flag; every other
// thread sleeps 1 ms at a time until the flag is set. Nothing built this way is torn down.
//
// 1. static zv_media_once s_once; (zero-initialised: not started)
// 2. zv_media_once_run(&s_once, [] { ...build... }); from any thread, any number of times.
#pragma once

#include "common/zv_environment/zv_thread.h"

#include <atomic>

struct zv_media_once
{
    std::atomic<int> started;
    std::atomic<int> done;
};

inline bool zv_media_once_done(const zv_media_once* once)
{
    return once->done.load(std::memory_order_acquire) != 0;
}

template <typename Build> void zv_media_once_run(zv_media_once* once, Build build)
{
    if (zv_media_once_done(once)) {
        return;
    }
    int expected = 0;
    if (once->started.compare_exchange_strong(expected, 1)) {
        build();
        zv_barrier();
        once->done.store(1, std::memory_order_release);
        return;
    }
    while (!zv_media_once_done(once)) {
        zv_sleep(1);
    }
}
