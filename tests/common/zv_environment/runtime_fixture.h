// Shared by the runtime's tests: sets the environment up once per test program (with a
// counting root allocator), and captures what a call prints.
#pragma once

#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>

namespace zvtest {

// The root allocator the environment was given; made on first use.
inline MemoryAllocatorProviderBasic* environmentAllocator()
{
    static MemoryAllocatorProviderBasic* root = [] {
        MemoryAllocatorProviderBasic* basic = MemoryAllocatorProviderBasic::Create(16);
        zv_environment_initialise_multithreading(basic);
        return basic;
    }();
    return root;
}

// Waits until the condition holds; false after a minute (generous: a sanitizer build on a
// loaded machine, with a peer program beside it).
template <typename Fn> bool eventually(Fn condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        zv_sleep(1);
    }
    return condition();
}

// Standard output and error of one stretch of code.
struct CapturedOutput
{
    std::string out;
    std::string err;
};

template <typename Fn> CapturedOutput capture(Fn fn)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    fn();
    fflush(stdout);
    CapturedOutput result;
    result.err = testing::internal::GetCapturedStderr();
    result.out = testing::internal::GetCapturedStdout();
    return result;
}

// One thread of the program's own that runs the functions it is given, one at a time, each to
// its end before run() returns. Its identity stays the same for all of them.
class WorkerThread
{
public:
    WorkerThread() : m_go(zv_native_semaphore_create(0)), m_done(zv_native_semaphore_create(0))
    {
        EXPECT_TRUE(zv_thread_start(loop, this));
    }
    ~WorkerThread()
    {
        run(nullptr);
        zv_native_semaphore_destroy(m_go);
        zv_native_semaphore_destroy(m_done);
    }
    void run(std::function<void()> job)
    {
        m_job = std::move(job);
        zv_native_semaphore_post(m_go);
        zv_native_semaphore_wait(m_done);
    }

private:
    static void loop(void* arg)
    {
        WorkerThread* self = static_cast<WorkerThread*>(arg);
        for (;;) {
            zv_native_semaphore_wait(self->m_go);
            bool stop = !self->m_job;
            if (!stop)
                self->m_job();
            zv_native_semaphore_post(self->m_done);
            if (stop)
                return;
        }
    }

    ZvNativeSemaphoreImplementation* m_go;
    ZvNativeSemaphoreImplementation* m_done;
    std::function<void()> m_job;
};

} // namespace zvtest
