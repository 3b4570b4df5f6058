// test-labels: threads
#include "media/media_common/media_clock/media_clock.h"

#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_ntp/zv_ntp.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

media_block_allocator* blocks()
{
    static media_block_allocator* allocator = [] {
        MemoryAllocatorProvider::initialise();
        zv_environment_initialise_multithreading(nullptr);
        return media_block_allocator_create(MemoryAllocatorProviderBasic::Create(16),
                                            "media clock test", 4, 0);
    }();
    return allocator;
}

const int MODE_REAL_TIME = 0;
const int MODE_DOUBLE = 2;
const int MODE_ASYNCHRONOUS = -1;

struct ModeCase
{
    const char* title;
    int mode;
    double firstMs;               // the first reading
    double msPerMs;               // clock milliseconds per wall-clock millisecond
    unsigned long long quantumUs; // readings within it share one value
};

const ModeCase kModes[] = {
    {"real time", MODE_REAL_TIME, 1000, 1, 500},
    {"twice as fast", MODE_DOUBLE, 2000, 2, 250},
    {"asynchronous", MODE_ASYNCHRONOUS, 0, 0, 0},
};

TEST(MediaClock, ModesStartRateAndQuantum)
{
    for (const ModeCase& c : kModes) {
        auto created = std::chrono::steady_clock::now();
        media_clock* clock = media_clock_create(blocks(), 2000, c.mode);
        double first = static_cast<double>(media_clock_millisecond(clock));
        auto wallStart = std::chrono::steady_clock::now();
        // Starts at one second (times the mode) and has moved only as far as real time has.
        double sinceCreation =
            std::chrono::duration<double, std::milli>(wallStart - created).count();
        EXPECT_GE(first, c.firstMs) << c.title;
        EXPECT_LE(first, c.firstMs + c.msPerMs * sinceCreation + 1) << c.title;
        EXPECT_EQ(c.mode < 0, media_clock_asynchronous_mode(clock)) << c.title;
        EXPECT_EQ(c.mode < 0 ? 1000000ull : zv_native_clock_frequency(),
                  media_clock_native_clock_frequency(clock))
            << c.title;

        // Distinct readings are at least a quantum apart: half a millisecond of real time. A
        // running clock is watched for a few changes (a loaded machine may take the thread away
        // for longer than any fixed window); a stopped one for 5 ms.
        unsigned long long previous = media_clock_microsecond(clock);
        unsigned changes = 0;
        auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(c.mode == MODE_ASYNCHRONOUS ? 5 : 2000);
        while (std::chrono::steady_clock::now() < until && changes < 4) {
            unsigned long long now = media_clock_microsecond(clock);
            if (now != previous) {
                EXPECT_GE(now - previous, c.quantumUs) << c.title;
                ++changes;
            }
            previous = now;
        }
        if (c.mode == MODE_ASYNCHRONOUS) {
            EXPECT_EQ(0u, changes) << c.title;
            media_clock_asynchronous_mode_advance(clock, 250);
            EXPECT_EQ(250u, media_clock_microsecond(clock)) << c.title;
            EXPECT_EQ(0u, media_clock_millisecond(clock)) << c.title;
            media_clock_asynchronous_mode_advance(clock, 2750);
            EXPECT_EQ(3u, media_clock_millisecond(clock)) << c.title;
            EXPECT_EQ(270u, media_clock_90khz(clock)) << c.title;
            EXPECT_EQ(3000u, media_clock_native_clock_value(clock)) << c.title;
            EXPECT_EQ(270u, media_clock_native_to_90khz(clock, 3000)) << c.title;
            EXPECT_EQ(static_cast<unsigned long long>(zv_ms_to_ntp(3.0)), media_clock_ntp(clock));
            continue;
        }
        EXPECT_GT(changes, 0u) << c.title;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Wall-clock readings bracket the clock's so a preemption between them cannot
        // look like a wrong rate.
        auto wallBefore = std::chrono::steady_clock::now();
        double clockMs = static_cast<double>(media_clock_millisecond(clock)) - first;
        unsigned long long microsecond = media_clock_microsecond(clock);
        double ninety = static_cast<double>(media_clock_90khz(clock)) / 90.0;
        unsigned long long microsecondAfter = media_clock_microsecond(clock);
        auto wallAfter = std::chrono::steady_clock::now();
        double shortest = std::chrono::duration<double, std::milli>(wallBefore - wallStart).count();
        double longest = std::chrono::duration<double, std::milli>(wallAfter - created).count();
        EXPECT_GE(clockMs, c.msPerMs * shortest * 0.9 - 1) << c.title;
        EXPECT_LE(clockMs, c.msPerMs * longest * 1.1 + 1) << c.title;
        EXPECT_GE(ninety, static_cast<double>(microsecond) / 1000.0 - 0.1) << c.title;
        EXPECT_LE(ninety, static_cast<double>(microsecondAfter) / 1000.0 + 0.1) << c.title;
        // A native reading converts to the 90 kHz reading the clock gives for the same value.
        unsigned long long native = 0;
        unsigned long long khz90 = 0;
        do {
            native = media_clock_native_clock_value(clock);
            khz90 = media_clock_90khz(clock);
        } while (native != media_clock_native_clock_value(clock));
        EXPECT_EQ(khz90, media_clock_native_to_90khz(clock, native)) << c.title;
    }
}

TEST(MediaClock, RealTimeNtpIsTheWallClock)
{
    media_clock* clock = media_clock_create(blocks(), 2000, MODE_REAL_TIME);
    double difference =
        zv_ntp_to_ms(static_cast<long long>(media_clock_ntp(clock) - zv_ntp_time_now()));
    EXPECT_NEAR(0, difference, 100);
    EXPECT_NEAR(1500.0, media_clock_ntp_to_ms(clock, media_clock_ms_to_ntp(clock, 1500.0)), 0.01);
    unsigned long long raw = media_clock_high_resolution_real_time_clock(clock);
    EXPECT_LE(raw, zv_native_clock_value());
    EXPECT_EQ(zv_native_clock_frequency(),
              media_clock_high_resolution_real_time_clock_frequency(clock));
}

struct Recorder
{
    std::mutex mutex;
    std::vector<std::pair<std::string, unsigned long long>> calls;
};

struct Tagged
{
    Recorder* recorder;
    const char* tag;
};

void record(void* context, unsigned long long due)
{
    Tagged* tagged = static_cast<Tagged*>(context);
    std::lock_guard<std::mutex> lock(tagged->recorder->mutex);
    tagged->recorder->calls.emplace_back(tagged->tag, due);
}

TEST(MediaClock, AdvanceRunsDueCallbacksInDueAndRegistrationOrder)
{
    media_clock* clock = media_clock_create(blocks(), 2000, MODE_ASYNCHRONOUS);
    Recorder recorder;
    Tagged a{&recorder, "a"}, b{&recorder, "b"}, c{&recorder, "c"}, d{&recorder, "d"},
        e{&recorder, "e"}, cancelled{&recorder, "cancelled"};
    media_clock_register_callback(clock, 3000, &a, record, "a");
    media_clock_register_callback(clock, 1000, &b, record, "b");
    media_clock_register_callback(clock, 1000, &c, record, "c");
    media_clock_register_callback(clock, 6000, &d, record, "d");
    media_clock_register_callback(clock, 5000, &e, record, "e");
    media_clock_register_callback(clock, 10, &cancelled, record, "cancelled");
    media_clock_register_callback(clock, 20, &cancelled, record, "cancelled");
    media_clock_callback_cancel(clock, &cancelled);

    media_clock_asynchronous_mode_advance(clock, 5000);
    std::vector<std::pair<std::string, unsigned long long>> expected = {
        {"b", 1000}, {"c", 1000}, {"a", 3000}};
    EXPECT_EQ(expected, recorder.calls) << "e is due at the new time, not before it";
    EXPECT_FALSE(media_clock_process_callbacks(clock));
    media_clock_asynchronous_mode_advance(clock, 1001);
    expected.push_back({"e", 5000});
    expected.push_back({"d", 6000});
    EXPECT_EQ(expected, recorder.calls);
}

struct Rearming
{
    media_clock* clock;
    int remaining;
    std::vector<unsigned long long> dues;
};

void rearm(void* context, unsigned long long due)
{
    Rearming* r = static_cast<Rearming*>(context);
    r->dues.push_back(due);
    if (--r->remaining > 0) {
        media_clock_register_callback(r->clock, due + 100, r, rearm, "rearm");
    }
}

TEST(MediaClock, CallbacksMayRegisterFurtherCallbacks)
{
    media_clock* clock = media_clock_create(blocks(), 2000, MODE_ASYNCHRONOUS);
    Rearming r{clock, 4, {}};
    media_clock_register_callback(clock, 100, &r, rearm, "rearm");
    media_clock_asynchronous_mode_advance(clock, 1000);
    EXPECT_EQ((std::vector<unsigned long long>{100, 200, 300, 400}), r.dues);
}

TEST(MediaClock, RealTimeCallbacksRunOnTheClockThread)
{
    media_clock* clock = media_clock_create(blocks(), 2000, MODE_REAL_TIME);
    Recorder recorder;
    Tagged t{&recorder, "t"};
    unsigned long long due = media_clock_microsecond(clock) + 10000;
    media_clock_register_callback(clock, due, &t, record, "t");
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> lock(recorder.mutex);
            if (!recorder.calls.empty()) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> lock(recorder.mutex);
    ASSERT_EQ(1u, recorder.calls.size());
    EXPECT_EQ(due, recorder.calls[0].second);
}

struct Guarded
{
    std::atomic<bool> cancelReturned{false};
    std::atomic<int> runs{0};
    std::atomic<int> lateRuns{0};
};

void guardedCallback(void* context, unsigned long long)
{
    Guarded* g = static_cast<Guarded*>(context);
    g->runs++;
    if (g->cancelReturned.load()) {
        g->lateRuns++;
    }
}

// Another thread keeps taking due callbacks off the list while this one cancels: a callback
// either finishes before the cancel returns or never runs.
TEST(MediaClock, CancelRacingADueCallbackNeverLetsItRunLate)
{
    media_clock* clock = media_clock_create(blocks(), 2000, MODE_REAL_TIME);
    std::atomic<bool> stop{false};
    std::thread processor([&] {
        while (!stop.load()) {
            media_clock_process_callbacks(clock);
        }
    });
    int late = 0;
    int ran = 0;
    for (int i = 0; i < 1000; ++i) {
        Guarded* g = new Guarded();
        media_clock_register_callback(clock, 0, g, guardedCallback, "guarded");
        // Cancel at varying moments: before, while and after the processor takes the node.
        auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds((i % 20) * 500);
        while (std::chrono::steady_clock::now() < until) {
        }
        media_clock_callback_cancel(clock, g);
        g->cancelReturned = true;
        late += g->lateRuns.load();
        ran += g->runs.load();
        delete g; // a callback running after this would touch freed memory
    }
    // Let the cancelled nodes drain before the contexts' memory is reused by anything else.
    while (media_clock_process_callbacks(clock)) {
    }
    stop = true;
    processor.join();
    EXPECT_EQ(0, late);
    RecordProperty("callbacks_run_before_cancel", ran);
}

TEST(MediaClock, SleepFollowsTheClock)
{
    media_clock* fast = media_clock_create(blocks(), 2000, 4);
    auto start = std::chrono::steady_clock::now();
    media_clock_sleep(fast, 200);
    double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A quarter of the clock's time (50 ms); a sleep in real time would take 200 ms. The upper
    // bound leaves room for a loaded machine.
    EXPECT_GE(wallMs, 45.0);
    EXPECT_LT(wallMs, 180.0);

    media_clock* simulated = media_clock_create(blocks(), 2000, MODE_ASYNCHRONOUS);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        media_clock_sleep(simulated, 3);
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(woke.load()) << "simulated time has not moved";
    // The sleeper may start late and count from a later time: keep the clock moving.
    for (int i = 0; i < 1000 && !woke.load(); ++i) {
        media_clock_asynchronous_mode_advance(simulated, 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sleeper.join();
    EXPECT_TRUE(woke.load());
}

TEST(MediaClock, MoreThan999EarlierCallbacksStopTheProcess)
{
    media_clock* clock = media_clock_create(blocks(), 2000, MODE_ASYNCHRONOUS);
    static int context;
    for (int i = 0; i < 999; ++i) {
        media_clock_register_callback(clock, 5, &context, record, "many");
    }
    media_clock_register_callback(clock, 5, &context, record, "many");
    EXPECT_DEATH(media_clock_register_callback(clock, 5, &context, record, "many"), "c\\+\\+");
    media_clock_callback_cancel(clock, &context);
    media_clock_asynchronous_mode_advance(clock, 10);
}

} // namespace
