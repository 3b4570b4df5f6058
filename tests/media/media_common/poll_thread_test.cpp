// test-labels: threads
#include "media/media_common/poll_thread/poll_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct CallLog
{
    std::mutex mutex;
    std::vector<Clock::time_point> calls;
};

void logCall(void* context)
{
    CallLog* log = static_cast<CallLog*>(context);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->calls.push_back(Clock::now());
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

TEST(PollThread, PeriodicCallsFollowTheirPeriod)
{
    CallLog periodic;
    CallLog everyPass;
    Clock::time_point registered = Clock::now();
    unsigned slot = poll_thread_register_periodic(&periodic, logCall, 20);
    unsigned fast = poll_thread_register_periodic(&everyPass, logCall, 0);
    EXPECT_NE(slot, fast);
    // At least 250 ms, and then until both have been called often enough to judge: a loaded
    // machine gives the poll thread fewer passes in a fixed time.
    auto count = [](CallLog& log) {
        std::lock_guard<std::mutex> lock(log.mutex);
        return log.calls.size();
    };
    const Clock::time_point giveUp = registered + std::chrono::seconds(60);
    while (Clock::now() < giveUp && (Clock::now() - registered < std::chrono::milliseconds(250) ||
                                     count(periodic) < 10 || count(everyPass) < 10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    poll_thread_deregister(slot);
    poll_thread_deregister(fast);
    double elapsed = ms(Clock::now() - registered);

    std::lock_guard<std::mutex> lock(periodic.mutex);
    ASSERT_GE(periodic.calls.size(), 10u) << "within a minute";
    EXPECT_GT(ms(periodic.calls.front() - registered), 20.0) << "not before one period";
    // Never more often than the period (a late call may be followed by a prompt one, so the
    // count over the whole run is what is bounded, not each gap).
    EXPECT_LE(static_cast<double>(periodic.calls.size()), elapsed / 20.0 + 1.0);
    // A loaded machine stretches some gaps, not all: the shortest stays near the period.
    double shortest = 1e9;
    for (size_t i = 1; i < periodic.calls.size(); ++i)
        shortest = std::min(shortest, ms(periodic.calls[i] - periodic.calls[i - 1]));
    EXPECT_LE(shortest, 30.0) << "about 20 to 25 ms";

    std::lock_guard<std::mutex> lockFast(everyPass.mutex);
    // A pass every 5 ms plus the scan (fewer when the machine is loaded).
    EXPECT_GE(everyPass.calls.size(), 10u) << "within a minute";
    EXPECT_LE(static_cast<double>(everyPass.calls.size()), elapsed / 5.0 + 1.0);
    for (size_t i = 1; i < everyPass.calls.size(); ++i) {
        EXPECT_GE(ms(everyPass.calls[i] - everyPass.calls[i - 1]), 4.0) << "once per pass";
    }
}

struct Counted
{
    std::atomic<int> calls{0};
};

void countCall(void* context)
{
    static_cast<Counted*>(context)->calls++;
}

std::atomic<int> g_freedContextCalls{0};

void countFreedContextCall(void* context)
{
    static_cast<Counted*>(context)->calls++;
    g_freedContextCalls++;
}

TEST(PollThread, DeregisteredCallbackNeverRunsAgain)
{
    for (int round = 0; round < 5; ++round) {
        Counted* counted = new Counted();
        unsigned slot = poll_thread_register_periodic(counted, countFreedContextCall, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
        poll_thread_deregister(slot);
        int seen = g_freedContextCalls.load();
        delete counted; // the poll thread touching it now would be a use after free
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
        EXPECT_EQ(seen, g_freedContextCalls.load()) << round;
    }
    EXPECT_GT(g_freedContextCalls.load(), 0);
}

TEST(PollThread, SuccessiveRegistrationsGetDifferentSlots)
{
    Counted counted;
    unsigned first = poll_thread_register_periodic(&counted, countCall, 1000);
    poll_thread_deregister(first);
    unsigned second = poll_thread_register_periodic(&counted, countCall, 1000);
    EXPECT_NE(first, second);
    EXPECT_GE(second, 1u);
    EXPECT_LT(second, POLL_THREAD_MAX_ENTRIES);
    poll_thread_deregister(second);
}

TEST(PollThreadDeathTest, DeregisteringABadSlotStopsTheProcess)
{
    Counted counted;
    unsigned slot = poll_thread_register_periodic(&counted, countCall, 1000);
    poll_thread_deregister(slot);
    EXPECT_DEATH(poll_thread_deregister(0), "index!=0");
    EXPECT_DEATH(poll_thread_deregister(POLL_THREAD_MAX_ENTRIES), "index<MAX_ENTRIES");
    EXPECT_DEATH(poll_thread_deregister(slot), "callback!=0");
}

} // namespace
