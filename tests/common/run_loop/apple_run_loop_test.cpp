// test-labels: threads
#include "common/run_loop/apple_run_loop.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include "common/zv_environment/zv_environment.h"
#include "platform/event_loop/zv_event_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the loop's thread may take to serve something on a loaded machine; the waits end as
// soon as it has.
const std::chrono::milliseconds kServeWait = std::chrono::seconds(60);

struct Flag
{
    std::atomic<bool> set{false};
    std::atomic<bool> onOtherThread{false};
    std::thread::id caller = std::this_thread::get_id();
};

void raise(void* arg)
{
    auto* flag = static_cast<Flag*>(arg);
    flag->onOtherThread = std::this_thread::get_id() != flag->caller;
    flag->set = true;
}

bool waitFor(const std::atomic<bool>& flag, std::chrono::milliseconds limit)
{
    auto end = Clock::now() + limit;
    while (!flag && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

double processCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

class AppleRunLoopTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { zv_environment_initialise_multithreading(nullptr); }
};

TEST_F(AppleRunLoopTest, FunctionRunsPromptlyOnTheLoopThreadWithoutSources)
{
    AppleRunLoop runLoop;
    runLoop.start();
    ZvEventLoop* loop = runLoop.getCFRunLoop();
    ASSERT_NE(nullptr, loop);
    runLoop.start(); // a second start changes nothing
    EXPECT_EQ(loop, runLoop.getCFRunLoop());

    Flag flag;
    runLoop.performFunction(raise, &flag);
    EXPECT_TRUE(waitFor(flag.set, kServeWait));
    EXPECT_TRUE(flag.onOtherThread);
    runLoop.stop();
}

TEST_F(AppleRunLoopTest, SourceIsServedAndTheThreadSleepsAgainOnceItIsRemoved)
{
    AppleRunLoop runLoop;
    runLoop.start();
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    struct Reader
    {
        std::atomic<int> bytes{0};
    } reader;
    ZvEventSource* source = zv_event_loop_add_fd(
        runLoop.getCFRunLoop(), fds[0], ZV_EVENT_READ,
        [](ZvEventSource*, int fd, unsigned, void* user) {
            char c;
            if (read(fd, &c, 1) == 1)
                static_cast<Reader*>(user)->bytes++;
        },
        &reader);
    runLoop.didAddSource();
    ASSERT_EQ(1, write(fds[1], "x", 1));
    auto end = Clock::now() + kServeWait;
    while (reader.bytes == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(1, reader.bytes.load());

    runLoop.willRemoveSource();
    zv_event_source_remove(source);
    // Back to waiting on its semaphore: no busy turning of an empty loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    double before = processCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(processCpuMs() - before, 20.0);
    // ...and still woken by a queued function.
    Flag flag;
    runLoop.performFunction(raise, &flag);
    EXPECT_TRUE(waitFor(flag.set, kServeWait));
    runLoop.stop();
    close(fds[0]);
    close(fds[1]);
}

TEST_F(AppleRunLoopTest, StopReturnsOnceTheThreadHasEndedWithOrWithoutSources)
{
    for (bool withSource : {false, true}) {
        SCOPED_TRACE(withSource);
        AppleRunLoop runLoop;
        runLoop.start();
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        ZvEventSource* source = nullptr;
        if (withSource) {
            source = zv_event_loop_add_fd(
                runLoop.getCFRunLoop(), fds[0], ZV_EVENT_READ,
                [](ZvEventSource*, int, unsigned, void*) {}, nullptr);
            runLoop.didAddSource();
        }
        auto start = Clock::now();
        runLoop.stop();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        // The thread is gone: nothing queued afterwards runs.
        Flag flag;
        runLoop.performFunction(raise, &flag);
        EXPECT_FALSE(waitFor(flag.set, std::chrono::milliseconds(50)));
        if (source)
            zv_event_source_remove(source);
        close(fds[0]);
        close(fds[1]);
    }
}

TEST_F(AppleRunLoopTest, StopWithoutStartReturns)
{
    AppleRunLoop runLoop;
    runLoop.stop();
    EXPECT_EQ(nullptr, runLoop.getCFRunLoop());
}

} // namespace
