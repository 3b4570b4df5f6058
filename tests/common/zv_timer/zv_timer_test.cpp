// test-labels: threads
#include "common/zv_timer/zv_timer.h"

#include "common/memory_allocator/memory_allocator_provider_advanced.h"
#include "tests/common/zv_environment/runtime_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

uint64_t outstandingBlocks(MemoryAllocator* allocator)
{
    MemoryAllocatorProviderStats stats;
    allocator->getStats(&stats, nullptr);
    return stats.dynamicAllocations.count - stats.dynamicReleases.count;
}

// What the callbacks saw, written on the timer thread and read after `fired` was posted.
struct Log
{
    std::vector<std::string> order;
    std::vector<uint64_t> times;
    ZvNativeSemaphoreImplementation* fired = zv_native_semaphore_create(0);
    ~Log() { zv_native_semaphore_destroy(fired); }
};

struct Probe
{
    Log* log;
    std::string name;
    unsigned slowFirstRunMs = 0;
};

void record(void* arg)
{
    Probe* probe = static_cast<Probe*>(arg);
    probe->log->order.push_back(probe->name);
    probe->log->times.push_back(zv_timer_now());
    if (probe->slowFirstRunMs && probe->log->times.size() == 1)
        zv_sleep(probe->slowFirstRunMs);
    zv_native_semaphore_post(probe->log->fired);
}

class TimerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        zvtest::environmentAllocator();
        m_allocator =
            MemoryAllocatorProviderAdvanced::Create(zvtest::environmentAllocator(), "timers");
        m_system = ZvTimerSystem::Create(m_allocator);
        ASSERT_NE(m_system, nullptr);
    }
    void TearDown() override
    {
        for (ZvTimer* timer : m_timers)
            timer->Destroy();
        if (m_system)
            m_system->Destroy();
        // The thread frees the system on its way out: nothing of ours is left behind.
        EXPECT_TRUE(zvtest::eventually([&] { return outstandingBlocks(m_allocator) == 0; }));
    }
    ZvTimer* newTimer()
    {
        m_timers.push_back(m_system->createTimer());
        return m_timers.back();
    }
    void waitForRuns(Log& log, unsigned runs)
    {
        for (unsigned i = 0; i < runs; ++i)
            ASSERT_TRUE(zv_native_semaphore_timed_wait(log.fired, 3000)) << "run " << i;
    }

    MemoryAllocatorProviderAdvanced* m_allocator = nullptr;
    ZvTimerSystem* m_system = nullptr;
    std::vector<ZvTimer*> m_timers;
};

// Steps set timer i at base + offset (base a little ahead, so that every step is done before
// the first expiry), or clear it.
struct TimerStep
{
    int timer;
    int offsetMs; // CLEAR to clear
};
const int CLEAR = 1 << 30;

struct OrderCase
{
    const char* title;
    std::vector<TimerStep> steps;
    std::string expected;
};

TEST_F(TimerTest, TimersRunInExpiryOrderAndEqualTimesInTheOrderSet)
{
    const OrderCase cases[] = {
        {"expiry order, whatever the order set", {{0, 30}, {1, 10}, {2, 20}}, "120"},
        {"same time: in the order set", {{2, 10}, {0, 10}, {1, 10}}, "201"},
        {"a time in the past runs first, at once", {{0, 10}, {1, -100000}}, "10"},
        {"re-set to the same time keeps its place", {{0, 10}, {1, 10}, {0, 10}}, "01"},
        {"re-set within its neighbours keeps its place",
         {{0, 10}, {1, 20}, {2, 30}, {1, 25}},
         "012"},
        {"re-set later, up to its successor's time, keeps its place",
         {{0, 10}, {1, 20}, {2, 30}, {1, 30}},
         "012"},
        {"re-set beyond its successor moves", {{0, 10}, {1, 20}, {0, 30}}, "10"},
        {"re-set before its predecessor moves", {{0, 10}, {1, 20}, {1, 5}}, "10"},
        {"re-set runs once, at the new time", {{0, 10}, {0, 40}, {1, 20}}, "10"},
        {"a cleared timer does not run", {{0, 10}, {1, 20}, {0, CLEAR}}, "1"},
    };
    for (const OrderCase& c : cases) {
        Log log;
        Probe probes[3] = {{&log, "0"}, {&log, "1"}, {&log, "2"}};
        ZvTimer* timers[3] = {newTimer(), newTimer(), newTimer()};
        uint64_t base = zv_timer_now() + 100;
        uint64_t last = base;
        for (const TimerStep& step : c.steps) {
            if (step.offsetMs == CLEAR) {
                timers[step.timer]->clear();
                continue;
            }
            uint64_t at = step.offsetMs < 0 ? 0 : base + step.offsetMs;
            last = std::max(last, at);
            timers[step.timer]->set(at, record, &probes[step.timer]);
        }
        ASSERT_LT(zv_timer_now(), base) << c.title << ": the steps took longer than the margin";
        waitForRuns(log, unsigned(c.expected.size()));
        // Give a wrongly scheduled extra run its chance before looking.
        while (zv_timer_now() <= last + 20)
            zv_sleep(5);
        std::string order;
        for (const std::string& name : log.order)
            order += name;
        EXPECT_EQ(order, c.expected) << c.title;
        for (ZvTimer* timer : timers)
            EXPECT_FALSE(timer->getExpiryTime(nullptr)) << c.title;
    }
}

TEST_F(TimerTest, ManyTimersWithSharedTimesRunInExpiryThenSetOrder)
{
    const int count = 200;
    Log log;
    std::vector<Probe> probes;
    for (int i = 0; i < count; ++i)
        probes.push_back({&log, std::to_string(i)});
    std::mt19937 random(7);
    std::vector<std::pair<uint64_t, int>> expected; // (expiry, set order)
    // Far enough ahead for all 200 sets to be done first, even under a slow sanitizer.
    uint64_t base = zv_timer_now() + 300;
    for (int i = 0; i < count; ++i) {
        uint64_t at = base + random() % 20;
        newTimer()->set(at, record, &probes[i]);
        expected.push_back({at, i});
    }
    ASSERT_LT(zv_timer_now(), base) << "setting took longer than the margin";
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    waitForRuns(log, count);
    ASSERT_EQ(log.order.size(), size_t(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(log.order[i], std::to_string(expected[i].second)) << "run " << i;
}

// Sets, re-sets and clears in random order run in the order of a plain sorted list that puts
// each set before the first later timer and leaves a re-set timer in place while it stays
// between its neighbours.
TEST_F(TimerTest, RandomSetsResetsAndClearsRunInTheOrderOfTheSortedList)
{
    const int count = 300;
    Log log;
    std::vector<Probe> probes;
    std::vector<ZvTimer*> timers;
    for (int i = 0; i < count; ++i) {
        probes.push_back({&log, std::to_string(i)});
        timers.push_back(newTimer());
    }
    std::vector<std::pair<int, uint64_t>> list; // (timer, expiry), earliest first
    auto find = [&](int timer) {
        return std::find_if(list.begin(), list.end(), [&](auto& e) { return e.first == timer; });
    };
    std::mt19937 random(11);
    uint64_t base = zv_timer_now() + 400;
    for (int step = 0; step < 3 * count; ++step) {
        int i = int(random() % count);
        auto place = find(i);
        if (random() % 8 == 0) {
            timers[i]->clear();
            if (place != list.end())
                list.erase(place);
            continue;
        }
        uint64_t at = base + random() % 30;
        timers[i]->set(at, record, &probes[i]);
        if (place != list.end()) {
            bool stays = (place == list.begin() || std::prev(place)->second <= at) &&
                         (std::next(place) == list.end() || std::next(place)->second >= at);
            if (stays) {
                place->second = at;
                continue;
            }
            list.erase(place);
        }
        list.insert(std::find_if(list.begin(), list.end(), [&](auto& e) { return e.second > at; }),
                    {i, at});
    }
    ASSERT_LT(zv_timer_now(), base) << "setting took longer than the margin";
    waitForRuns(log, unsigned(list.size()));
    ASSERT_EQ(log.order.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(log.order[i], std::to_string(list[i].first)) << "run " << i;
}

TEST_F(TimerTest, SettingATimerWakesTheSleepingThread)
{
    // The thread starts with nothing to do and sleeps for a minute.
    zv_sleep(5);
    Log log;
    Probe probe{&log, "t"};
    ZvTimer* timer = newTimer();
    uint64_t expiry = zv_timer_now() + 20;
    timer->set(expiry, record, &probe);
    uint64_t reported = 0;
    EXPECT_TRUE(timer->getExpiryTime(&reported));
    EXPECT_EQ(reported, expiry);
    waitForRuns(log, 1);
    EXPECT_GE(log.times[0], expiry);
    EXPECT_LT(log.times[0], expiry + 1000);
    EXPECT_FALSE(timer->getExpiryTime(&reported));
}

TEST_F(TimerTest, PeriodicTimerIsRescheduledFromItsPassNotItsExpiry)
{
    Log log;
    // The first run takes three periods; the missed expiries are not made up afterwards.
    Probe probe{&log, "p", 60};
    ZvTimer* timer = newTimer();
    uint64_t start = zv_timer_now();
    timer->setPeriodic(20, record, &probe);
    waitForRuns(log, 4);
    timer->clear();
    EXPECT_GE(log.times[0], start + 20);
    // Each later pass wakes at least a period after the one before, and the second only after
    // the first run returned, so run k comes at least 60 + 20 (k - 1) ms after the first began
    // (1 ms for the clock's grain). Runs made up for the missed expiries would come at once
    // after the slow one. Only these lower bounds hold on a loaded machine: a run's callback can
    // start late within its pass, which brings it nearer the next.
    for (size_t k = 1; k < 4; ++k)
        EXPECT_GE(log.times[k] + 1, log.times[0] + 60 + 20 * (k - 1))
            << "run " << k << " came in a burst";
    EXPECT_FALSE(timer->getExpiryTime(nullptr));
}

TEST_F(TimerTest, DestroyWithTimersLeftWarnsAndStillRunsWhatIsDue)
{
    Log log;
    Probe due{&log, "due"};
    Probe later{&log, "later"};
    ZvTimer* dueTimer = m_system->createTimer();
    ZvTimer* laterTimer = m_system->createTimer();
    laterTimer->set(zv_timer_now() + 100000, record, &later);
    dueTimer->set(zv_timer_now(), record, &due);
    auto output = zvtest::capture([&] { m_system->Destroy(); });
    m_system = nullptr;
    EXPECT_EQ(output.err, "warning: ZvTimerSystem::Destroy() with m_num_associated_timers=2\n");
    waitForRuns(log, 1);
    // The system is gone; the two timers are the caller's to give back.
    EXPECT_TRUE(zvtest::eventually([&] { return outstandingBlocks(m_allocator) == 2; }));
    EXPECT_EQ(log.order, std::vector<std::string>{"due"});
    m_allocator->releaseDynamic(dueTimer);
    m_allocator->releaseDynamic(laterTimer);
}

TEST(TimerClock, TimeStampsAgreeWithTheClockAndEachOther)
{
    uint64_t now = zv_timer_now();
    time_t wallNow = time(nullptr);
    time_t utcWhen = 0;
    struct tm utc;
    ASSERT_TRUE(zv_timer_get_timestamp_utc(now, &utc, &utcWhen));
    EXPECT_LE(std::abs(double(utcWhen - wallNow)), 2.0);

    // One moment seen through the three local-time forms.
    const uint64_t offsets[] = {0, 999, 61500, 3600000 + 59000, 86400000ull * 3 + 7};
    for (uint64_t offset : offsets) {
        uint64_t ms = now + offset;
        unsigned h, m, s, milli;
        zv_timer_get_timestamp(ms, &h, &m, &s, &milli);
        struct tm local;
        time_t when = 0;
        unsigned milli2 = 0;
        time_t result = zv_timer_get_timestamp(ms, &local, &when, &milli2);
        EXPECT_EQ(result, when) << offset;
        EXPECT_EQ(unsigned(local.tm_hour), h) << offset;
        EXPECT_EQ(unsigned(local.tm_min), m) << offset;
        EXPECT_EQ(unsigned(local.tm_sec), s) << offset;
        EXPECT_EQ(milli, milli2) << offset;
        EXPECT_EQ(milli, unsigned(ms % 1000)) << offset;
        time_t utcAt = 0;
        zv_timer_get_timestamp_utc(ms, nullptr, &utcAt);
        EXPECT_EQ(utcAt, when) << offset << ": local and UTC name the same second";
    }

    // NTP-style stamps: 1.5 s apart in ms are 1.5 s apart in seconds and fraction.
    unsigned s1, f1, s2, f2;
    zv_timer_get_timestamp(&s1, &f1, 1000);
    zv_timer_get_timestamp(&s2, &f2, 2500);
    uint64_t a = (uint64_t(s1) << 32) | f1;
    uint64_t b = (uint64_t(s2) << 32) | f2;
    EXPECT_NEAR(double(b - a) / 4294967296.0, 1.5, 1e-6);
}

} // namespace
