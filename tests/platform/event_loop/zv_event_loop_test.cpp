// test-labels: threads
#include "platform/event_loop/zv_event_loop.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct Pipe
{
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(0, pipe(fds)); }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    void put(char c) { ASSERT_EQ(1, write(fds[1], &c, 1)); }
};

struct Loop
{
    ZvEventLoop* loop = zv_event_loop_create();
    ~Loop() { zv_event_loop_destroy(loop); }
};

// Runs until `done` or about two seconds have passed.
void runUntil(ZvEventLoop* loop, const std::atomic<bool>& done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done && std::chrono::steady_clock::now() < end)
        zv_event_loop_run(loop, 50, true);
}

} // namespace

TEST(EventLoop, EmptyLoopFinishesAndBusyLoopTimesOut)
{
    Loop l;
    ASSERT_NE(nullptr, l.loop);
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_FINISHED, zv_event_loop_run(l.loop, 1000, false));

    Pipe p; // never written: the run must end by its time-out, not earlier
    ZvEventSource* s = zv_event_loop_add_fd(
        l.loop, p.fds[0], ZV_EVENT_READ, [](ZvEventSource*, int, unsigned, void*) {}, nullptr);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_TIMED_OUT, zv_event_loop_run(l.loop, 30, false));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    zv_event_source_remove(s);
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_FINISHED, zv_event_loop_run(l.loop, 1000, false));
}

TEST(EventLoop, SourceDeliversReadinessUntilPausedOrRemoved)
{
    Loop l;
    Pipe p;
    struct State
    {
        std::string got;
        unsigned lastEvents = 0;
    } st;
    auto onRead = [](ZvEventSource*, int fd, unsigned events, void* user) {
        auto* s = static_cast<State*>(user);
        s->lastEvents = events;
        char c;
        if (read(fd, &c, 1) == 1)
            s->got += c;
    };
    ZvEventSource* s = zv_event_loop_add_fd(l.loop, p.fds[0], ZV_EVENT_READ, onRead, &st);
    p.put('a');
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_HANDLED_SOURCE, zv_event_loop_run(l.loop, 1000, true));
    EXPECT_EQ("a", st.got);
    EXPECT_EQ(unsigned(ZV_EVENT_READ), st.lastEvents);

    // Paused: the byte waits in the pipe; resumed: it arrives.
    ASSERT_TRUE(zv_event_source_set_events(s, 0));
    p.put('b');
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_TIMED_OUT, zv_event_loop_run(l.loop, 20, true));
    EXPECT_EQ("a", st.got);
    ASSERT_TRUE(zv_event_source_set_events(s, ZV_EVENT_READ));
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_HANDLED_SOURCE, zv_event_loop_run(l.loop, 1000, true));
    EXPECT_EQ("ab", st.got);

    // The writer closes: the reader sees a hang-up.
    close(p.fds[1]);
    p.fds[1] = -1;
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_HANDLED_SOURCE, zv_event_loop_run(l.loop, 1000, true));
    EXPECT_TRUE(st.lastEvents & ZV_EVENT_HANGUP);
    zv_event_source_remove(s);
}

TEST(EventLoop, SourceRemovedInsideItsOwnCallbackIsNotCalledAgain)
{
    Loop l;
    Pipe p;
    int calls = 0;
    auto cb = [](ZvEventSource* src, int, unsigned, void* user) {
        ++*static_cast<int*>(user);
        zv_event_source_remove(src); // the byte stays unread: level triggering would repeat
    };
    zv_event_loop_add_fd(l.loop, p.fds[0], ZV_EVENT_READ, cb, &calls);
    p.put('x');
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_HANDLED_SOURCE, zv_event_loop_run(l.loop, 1000, true));
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_FINISHED, zv_event_loop_run(l.loop, 50, false));
    EXPECT_EQ(1, calls);
}

TEST(EventLoop, RemoveFromAnotherThreadWaitsForARunningCallback)
{
    Loop l;
    Pipe p;
    struct State
    {
        std::atomic<bool> inside{false};
        std::atomic<bool> finished{false};
    } st;
    auto cb = [](ZvEventSource*, int fd, unsigned, void* user) {
        auto* s = static_cast<State*>(user);
        char c;
        (void)!read(fd, &c, 1);
        s->inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s->finished = true;
    };
    ZvEventSource* s = zv_event_loop_add_fd(l.loop, p.fds[0], ZV_EVENT_READ, cb, &st);
    p.put('x');
    std::thread runner([&] { zv_event_loop_run(l.loop, 2000, true); });
    while (!st.inside)
        std::this_thread::yield();
    zv_event_source_remove(s);
    EXPECT_TRUE(st.finished); // remove returned only after the callback did
    runner.join();
}

TEST(EventLoop, TimersFireInDeadlineOrderAndCancelledOnesNever)
{
    Loop l;
    std::string order;
    struct Mark
    {
        std::string* out;
        char c;
    } a{&order, 'a'}, b{&order, 'b'}, c{&order, 'c'};
    auto cb = [](ZvEventTimer*, void* user) {
        auto* m = static_cast<Mark*>(user);
        *m->out += m->c;
    };
    auto start = std::chrono::steady_clock::now();
    ZvEventTimer* tc = zv_event_loop_add_timer(l.loop, 30, cb, &c);
    ZvEventTimer* ta = zv_event_loop_add_timer(l.loop, 10, cb, &a);
    ZvEventTimer* tb = zv_event_loop_add_timer(l.loop, 20, cb, &b);
    zv_event_timer_cancel(tb);
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_FINISHED, zv_event_loop_run(l.loop, 1000, false));
    EXPECT_EQ("ac", order);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    // Fired timers stay valid handles until released.
    zv_event_timer_cancel(ta);
    zv_event_timer_cancel(tc);

    // A timer may release itself from its own callback.
    int fired = 0;
    zv_event_loop_add_timer(
        l.loop, 0,
        [](ZvEventTimer* t, void* user) {
            ++*static_cast<int*>(user);
            zv_event_timer_cancel(t);
        },
        &fired);
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_FINISHED, zv_event_loop_run(l.loop, 1000, false));
    EXPECT_EQ(1, fired);
}

TEST(EventLoop, FunctionsQueuedFromOtherThreadsRunInOrderOnTheLoopThread)
{
    Loop l;
    Pipe idle; // keeps the loop from finishing while it waits
    ZvEventSource* s = zv_event_loop_add_fd(
        l.loop, idle.fds[0], ZV_EVENT_READ, [](ZvEventSource*, int, unsigned, void*) {}, nullptr);
    struct State
    {
        ZvEventLoop* loop;
        std::vector<int> seen;
        std::atomic<bool> done{false};
        bool allOnLoopThread = true;
    } st{l.loop, {}};
    struct Item
    {
        State* st;
        int n;
    };
    std::vector<Item> items;
    for (int i = 0; i < 100; i++)
        items.push_back({&st, i});
    std::thread producer([&] {
        for (Item& it : items)
            ASSERT_TRUE(zv_event_loop_perform(
                l.loop,
                [](void* arg) {
                    auto* item = static_cast<Item*>(arg);
                    item->st->allOnLoopThread &= zv_event_loop_is_loop_thread(item->st->loop);
                    item->st->seen.push_back(item->n);
                    if (item->n == 99)
                        item->st->done = true;
                },
                &it));
    });
    runUntil(l.loop, st.done);
    producer.join();
    ASSERT_EQ(100u, st.seen.size());
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(i, st.seen[i]);
    EXPECT_TRUE(st.allOnLoopThread);
    EXPECT_FALSE(zv_event_loop_is_loop_thread(l.loop));
    zv_event_source_remove(s);
}

TEST(EventLoop, StopEndsAWaitingRunAndAStopBeforeRunIsKept)
{
    Loop l;
    Pipe idle;
    ZvEventSource* s = zv_event_loop_add_fd(
        l.loop, idle.fds[0], ZV_EVENT_READ, [](ZvEventSource*, int, unsigned, void*) {}, nullptr);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        zv_event_loop_stop(l.loop);
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_STOPPED, zv_event_loop_run(l.loop, 10000, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    stopper.join();

    zv_event_loop_stop(l.loop);
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_STOPPED, zv_event_loop_run(l.loop, 10000, false));
    // The stop is used up.
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_TIMED_OUT, zv_event_loop_run(l.loop, 10, false));
    zv_event_source_remove(s);
}

TEST(EventLoop, SecondRunnerIsRefused)
{
    Loop l;
    Pipe idle;
    ZvEventSource* s = zv_event_loop_add_fd(
        l.loop, idle.fds[0], ZV_EVENT_READ, [](ZvEventSource*, int, unsigned, void*) {}, nullptr);
    std::atomic<bool> started{false};
    std::thread runner([&] {
        zv_event_loop_perform(
            l.loop, [](void* a) { *static_cast<std::atomic<bool>*>(a) = true; }, &started);
        zv_event_loop_run(l.loop, 2000, false);
    });
    while (!started)
        std::this_thread::yield();
    EXPECT_EQ(ZV_EVENT_LOOP_RUN_BUSY, zv_event_loop_run(l.loop, 10, false));
    zv_event_loop_stop(l.loop);
    runner.join();
    zv_event_source_remove(s);
}
