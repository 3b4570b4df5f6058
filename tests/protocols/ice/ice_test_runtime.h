// The ICE runtime of a test program: set up once (with the environment, a root allocator and
// the default thread helper) the first time a test asks for it.
#pragma once

#include "common/zv_environment/zv_thread.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice.h"
#include "tests/common/zv_environment/runtime_fixture.h"

namespace zvtest {

inline void iceRuntime()
{
    static bool ready = [] {
        MemoryAllocator* allocator = environmentAllocator();
        ZvRandom::initialise();
        Ice::initialise(allocator, nullptr, nullptr, nullptr);
        // Time stamps of 0 mean "never": start the clock and let it leave its first
        // millisecond.
        zv_timer_now();
        zv_sleep(2);
        return true;
    }();
    (void)ready;
}

} // namespace zvtest
