// test-labels: threads
#include "common/zv_environment/zv_mutex.h"

#include "common/zv_environment/zv_mutex_private.h"
#include "tests/common/zv_environment/runtime_fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

// These tests nest mutexes in both orders on purpose, to exercise our own lock-order check;
// ThreadSanitizer's detector would report the same inversions.
extern "C" const char* __tsan_default_suppressions()
{
    return "deadlock:zv_mutex_test.cpp\n";
}

namespace {

class ZvMutexTest : public testing::Test
{
protected:
    void SetUp() override
    {
        zvtest::environmentAllocator();
        zv_environment_initialise_mutex_debug(true);
        zv_mutex_debug_deadlock_detection_set(true);
        for (const char* name : {"A", "B", "C"})
            m_mutexes.push_back(zv_mutex_create(name, "create.cpp", 1));
    }
    void TearDown() override
    {
        for (ZvMutex* mutex : m_mutexes)
            zv_mutex_destroy(mutex, "destroy.cpp", 2);
        zv_environment_initialise_mutex_debug(true);
    }
    ZvMutex* A() { return m_mutexes[0]; }
    ZvMutex* B() { return m_mutexes[1]; }

    std::vector<ZvMutex*> m_mutexes;
};

// Runs a function on a thread of its own and waits for it to end.
void onOtherThread(std::function<void()> fn)
{
    zvtest::WorkerThread worker;
    worker.run(std::move(fn));
}

// One step of a scenario: lock, try-lock or unlock mutex 0..2 ("A".."C"), on this thread or
// another one. The step's line (100 + index, file "s.cpp") is what reports name.
struct Step
{
    char op; // 'L' lock, 'T' try-lock, 'U' unlock, 'X' switch detection off then on again
    int mutex;
    bool otherThread;
};

Step L(int mutex)
{
    return {'L', mutex, false};
}
Step T(int mutex)
{
    return {'T', mutex, false};
}
Step U(int mutex)
{
    return {'U', mutex, false};
}
Step L2(int mutex)
{
    return {'L', mutex, true};
}
Step U2(int mutex)
{
    return {'U', mutex, true};
}
const Step kForgetOrders{'X', 0, false};

struct Scenario
{
    const char* title;
    std::vector<Step> steps;
    const char* expectedErr;
    const char* expectedOut;
};

const std::vector<Scenario> kScenarios = {
    {"inverted nesting is reported at the second lock, which is still taken",
     {L(0), L(1), U(1), U(0), L(1), L(0), U(0), U(1)},
     "potential mutex deadlock detected at s.cpp:105:\n"
     "  earlier lock at s.cpp:104\n"
     "  conflicts with:\n"
     "  A locked at s.cpp:100\n"
     "  B locked at s.cpp:101\n",
     ""},
    {"the order learnt on another thread counts",
     {L2(0), L2(1), U2(1), U2(0), L(1), L(0), U(0), U(1)},
     "potential mutex deadlock detected at s.cpp:105:\n"
     "  earlier lock at s.cpp:104\n"
     "  conflicts with:\n"
     "  A locked at s.cpp:100\n"
     "  B locked at s.cpp:101\n",
     ""},
    {"a try-lock is checked too",
     {L(0), L(1), U(1), U(0), L(1), T(0), U(0), U(1)},
     "potential mutex deadlock detected at s.cpp:105:\n"
     "  earlier lock at s.cpp:104\n"
     "  conflicts with:\n"
     "  A locked at s.cpp:100\n"
     "  B locked at s.cpp:101\n",
     ""},
    {"the first sites of an order stay the reference",
     {L(0), L(1), U(1), U(0), L(0), L(1), U(1), U(0), L(1), L(0), U(0), U(1)},
     "potential mutex deadlock detected at s.cpp:109:\n"
     "  earlier lock at s.cpp:108\n"
     "  conflicts with:\n"
     "  A locked at s.cpp:100\n"
     "  B locked at s.cpp:101\n",
     ""},
    {"an order this thread found clean reports again once another thread inverts it",
     {L(0), L(1), U(1), U(0), L2(1), L2(0), U2(0), U2(1), L(0), L(1), U(1), U(0)},
     "potential mutex deadlock detected at s.cpp:105:\n"
     "  earlier lock at s.cpp:104\n"
     "  conflicts with:\n"
     "  A locked at s.cpp:100\n"
     "  B locked at s.cpp:101\n"
     "potential mutex deadlock detected at s.cpp:109:\n"
     "  earlier lock at s.cpp:108\n"
     "  conflicts with:\n"
     "  B locked at s.cpp:104\n"
     "  A locked at s.cpp:105\n",
     ""},
    {"the same nesting repeated is no report",
     {L(0), L(1), U(1), U(0), L(0), L(1), U(1), U(0)},
     "",
     ""},
    {"unrelated mutexes in both orders with a third",
     {L(0), L(2), U(2), U(0), L(1), L(2), U(2), U(1)},
     "",
     ""},
    {"an out-of-order unlock exempts the mutex still held",
     {L(0), L(1), U(0), U(1), L(1), L(0), U(0), U(1)},
     "",
     "mutex \"A\" unlock at s.cpp:102; not most recent lock\n"
     "  also have \"B\" at s.cpp:101\n"},
    {"switching detection off forgets learnt orders",
     {L(0), L(1), U(1), U(0), kForgetOrders, L(1), L(0), U(0), U(1)},
     "",
     ""},
};

TEST_F(ZvMutexTest, LockOrderScenarios)
{
    for (const Scenario& scenario : kScenarios) {
        // Fresh mutexes: exemptions and learnt orders last as long as a mutex.
        TearDown();
        m_mutexes.clear();
        SetUp();
        std::vector<bool> results;
        zvtest::WorkerThread other;
        auto output = zvtest::capture([&] {
            unsigned line = 100;
            for (const Step& step : scenario.steps) {
                ZvMutex* mutex = m_mutexes[step.mutex];
                std::function<void()> run = [&, mutex, line] {
                    switch (step.op) {
                    case 'L':
                        results.push_back(zv_mutex_lock(mutex, "s.cpp", line));
                        break;
                    case 'T':
                        results.push_back(zv_mutex_trylock(mutex, "s.cpp", line));
                        break;
                    case 'U':
                        results.push_back(zv_mutex_unlock(mutex, "s.cpp", line));
                        break;
                    case 'X':
                        results.push_back(zv_mutex_debug_deadlock_detection_set(false) &&
                                          zv_mutex_debug_deadlock_detection_set(true));
                        break;
                    }
                };
                if (step.otherThread)
                    other.run(run);
                else
                    run();
                ++line;
            }
        });
        EXPECT_EQ(output.err, scenario.expectedErr) << scenario.title;
        EXPECT_EQ(output.out, scenario.expectedOut) << scenario.title;
        EXPECT_EQ(results, std::vector<bool>(scenario.steps.size(), true)) << scenario.title;
        for (ZvMutex* mutex : m_mutexes)
            EXPECT_EQ(zv_mutex_get_status(mutex), ZvMutexStatus_DefinitelyNotLocked)
                << scenario.title;
    }
}

// A thread's exit steps that run after its mutex records have gone (destructors of objects
// made earlier in the thread) still lock, and their nesting is still checked.
struct LateLocks
{
    ZvMutex* first = nullptr;
    ZvMutex* second = nullptr;
    ~LateLocks()
    {
        if (!first)
            return;
        zv_mutex_lock(second, "late.cpp", 3);
        zv_mutex_lock(first, "late.cpp", 4);
        zv_mutex_unlock(first, "late.cpp", 5);
        zv_mutex_unlock(second, "late.cpp", 6);
    }
};
thread_local LateLocks t_lateLocks;

TEST_F(ZvMutexTest, LocksInAThreadsLastExitStepsAreChecked)
{
    zv_mutex_lock(A(), "t.cpp", 1);
    zv_mutex_lock(B(), "t.cpp", 2);
    zv_mutex_unlock(B(), "t.cpp", 7);
    zv_mutex_unlock(A(), "t.cpp", 8);
    auto output = zvtest::capture([&] {
        std::thread([&] {
            t_lateLocks.first = A(); // made before the thread's records: destroyed after them
            t_lateLocks.second = B();
            zv_mutex_lock(m_mutexes[2], "t.cpp", 9);
            zv_mutex_unlock(m_mutexes[2], "t.cpp", 10);
        }).join();
    });
    EXPECT_EQ(output.err, "potential mutex deadlock detected at late.cpp:4:\n"
                          "  earlier lock at late.cpp:3\n"
                          "  conflicts with:\n"
                          "  A locked at t.cpp:1\n"
                          "  B locked at t.cpp:2\n");
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(zv_mutex_get_status(A()), ZvMutexStatus_DefinitelyNotLocked);
    EXPECT_EQ(zv_mutex_get_status(B()), ZvMutexStatus_DefinitelyNotLocked);
}

TEST_F(ZvMutexTest, InversionEndsTheProcessOnlyWhenConfiguredTo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto invert = [this] {
        zv_mutex_lock(A(), "s.cpp", 1);
        zv_mutex_lock(B(), "s.cpp", 2);
        zv_mutex_unlock(B(), "s.cpp", 3);
        zv_mutex_unlock(A(), "s.cpp", 4);
        zv_mutex_lock(B(), "s.cpp", 5);
        zv_mutex_lock(A(), "s.cpp", 6);
        zv_mutex_unlock(A(), "s.cpp", 7);
        zv_mutex_unlock(B(), "s.cpp", 8);
    };
    EXPECT_DEATH(
        {
            zv_mutex_debug_deadlock_detection_configure_behaviour(true);
            invert();
        },
        "potential mutex deadlock detected at s.cpp:6:.*num_potential_deadlocks_detected == 0");
}

TEST_F(ZvMutexTest, RecursiveTryLockIsReportedAndRefused)
{
    zv_mutex_lock(A(), "r.cpp", 10);
    bool taken = true;
    auto output = zvtest::capture([&] { taken = zv_mutex_trylock(A(), "r.cpp", 11); });
    EXPECT_FALSE(taken);
    EXPECT_EQ(output.err, "recursive mutex lock of \"A\" (\"create.cpp\", line 1)\n"
                          "  first = \"r.cpp\" line 10\n"
                          "  second = \"r.cpp\" line 11\n");
    EXPECT_EQ(zv_mutex_get_status(A()), ZvMutexStatus_DefinitelyLocked);
    EXPECT_TRUE(zv_mutex_unlock(A(), "r.cpp", 12));
    EXPECT_EQ(zv_mutex_get_status(A()), ZvMutexStatus_DefinitelyNotLocked);
}

TEST_F(ZvMutexTest, UnlockByAThreadThatDoesNotHoldItIsRefused)
{
    struct Case
    {
        const char* title;
        bool ownerLocks;
        const char* expected;
    } cases[] = {
        {"held by another thread", true,
         "unknown mutex preUnlock at u.cpp:20\nmutex unlock failure at u.cpp:20\n"},
        {"not held at all", false,
         "unknown mutex preUnlock at u.cpp:20\nmutex unlock failure at u.cpp:20\n"},
    };
    for (const Case& c : cases) {
        if (c.ownerLocks)
            zv_mutex_lock(A(), "u.cpp", 10);
        bool unlocked = true;
        bool stolen = true;
        auto output = zvtest::capture([&] {
            onOtherThread([&] {
                unlocked = zv_mutex_unlock(A(), "u.cpp", 20);
                stolen = zv_mutex_trylock(A(), "u.cpp", 21);
                if (stolen)
                    zv_mutex_unlock(A(), "u.cpp", 22);
            });
        });
        EXPECT_FALSE(unlocked) << c.title;
        EXPECT_EQ(output.err, c.expected) << c.title;
        EXPECT_EQ(stolen, !c.ownerLocks) << c.title << ": the owner keeps the mutex";
        if (c.ownerLocks) {
            EXPECT_TRUE(zv_mutex_unlock(A(), "u.cpp", 30)) << c.title;
        }
    }
    // A second unlock by the owner is refused the same way.
    zv_mutex_lock(A(), "u.cpp", 40);
    EXPECT_TRUE(zv_mutex_unlock(A(), "u.cpp", 41));
    auto output = zvtest::capture([&] { EXPECT_FALSE(zv_mutex_unlock(A(), "u.cpp", 42)); });
    EXPECT_EQ(output.err,
              "unknown mutex preUnlock at u.cpp:42\nmutex unlock failure at u.cpp:42\n");
}

struct Seen
{
    std::string name;
    std::string file;
    unsigned line;
    bool granted;
    uint64_t lockTime;
    unsigned lockIndex;
    unsigned long thread;
};

void collect(void* user, void* mutex, const char* name, const char* creatorFile,
             unsigned creatorLine, const char* breadcrumbFile, unsigned breadcrumbLine,
             unsigned lockIndex, unsigned long thread, bool granted, uint64_t lockTime,
             const char* file, unsigned line)
{
    static_cast<std::vector<Seen>*>(user)->push_back(
        {name, file, line, granted, lockTime, lockIndex, thread});
}

std::vector<Seen> listing()
{
    std::vector<Seen> seen;
    zv_mutex_lock_enumerate(collect, &seen);
    return seen;
}

TEST_F(ZvMutexTest, FailedTryLockLeavesNoRecordAndCountsAnUnlock)
{
    zv_mutex_lock(A(), "t.cpp", 1);
    uint32_t unlocksBefore = zv_mutex_num_unlock_operations;
    bool taken = true;
    onOtherThread([&] { taken = zv_mutex_trylock(A(), "t.cpp", 2); });
    EXPECT_FALSE(taken);
    EXPECT_EQ(zv_mutex_num_unlock_operations, unlocksBefore + 1);
    std::vector<Seen> seen;
    zv_mutex_lock_enumerate(collect, &seen);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line, 1u);
    EXPECT_TRUE(zv_mutex_unlock(A(), "t.cpp", 3));
}

TEST_F(ZvMutexTest, StatusIsKnownOnlyWithDebugging)
{
    EXPECT_EQ(zv_mutex_get_status(A()), ZvMutexStatus_DefinitelyNotLocked);
    zv_mutex_lock(A(), "s.cpp", 1);
    EXPECT_EQ(zv_mutex_get_status(A()), ZvMutexStatus_DefinitelyLocked);
    ZvMutexStatus otherThreadView = ZvMutexStatus_Unknown;
    onOtherThread([&] { otherThreadView = zv_mutex_get_status(A()); });
    EXPECT_EQ(otherThreadView, ZvMutexStatus_DefinitelyNotLocked);
    zv_mutex_unlock(A(), "s.cpp", 2);

    zv_environment_initialise_mutex_debug(false);
    EXPECT_FALSE(zv_mutex_debug_deadlock_detection_set(true));
    zv_mutex_lock(A(), "s.cpp", 3);
    EXPECT_EQ(zv_mutex_get_status(A()), ZvMutexStatus_Unknown);
    EXPECT_TRUE(zv_mutex_trylock(B(), "s.cpp", 4));
    EXPECT_TRUE(zv_mutex_unlock(B(), "s.cpp", 5));
    EXPECT_TRUE(zv_mutex_unlock(A(), "s.cpp", 6));
}

TEST_F(ZvMutexTest, EnumerationAndLongLocksFollowTheSuppliedTime)
{
    zv_mutex_supply_current_time(100);
    zv_mutex_lock(A(), "e.cpp", 1);
    zv_mutex_supply_current_time(200);
    zv_mutex_lock(B(), "e.cpp", 2);
    zv_mutex_breadcrumb(B(), "e.cpp", 3);

    std::vector<Seen> seen;
    zv_mutex_lock_enumerate(collect, &seen);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "A");
    EXPECT_EQ(seen[0].lockTime, 100u);
    EXPECT_EQ(seen[1].name, "B");
    EXPECT_EQ(seen[1].lockTime, 200u);
    EXPECT_TRUE(seen[0].granted && seen[1].granted);

    struct Case
    {
        uint64_t before;
        uint64_t limit;
        bool expected;
        const char* printed;
    } cases[] = {
        {100, 0, false, ""},
        {101, 0, true, ""},
        {1000, 150, true, "mutex \"A\" long lock by e.cpp:1\n"},
        {1000, 201, true, "mutex \"A\" long lock by e.cpp:1\nmutex \"B\" long lock by e.cpp:2\n"},
    };
    for (const Case& c : cases) {
        bool result = false;
        auto output =
            zvtest::capture([&] { result = zv_mutex_any_locked_since(c.before, c.limit); });
        EXPECT_EQ(result, c.expected) << c.before << "/" << c.limit;
        EXPECT_EQ(output.out, c.printed) << c.before << "/" << c.limit;
    }
    zv_mutex_unlock(B(), "e.cpp", 4);
    zv_mutex_unlock(A(), "e.cpp", 5);
    zv_mutex_supply_current_time(0);
    EXPECT_FALSE(zv_mutex_any_locked_since(~0ull, 0));
}

TEST_F(ZvMutexTest, DamagedSignaturesAreReportedAndTheLockGoesOn)
{
    A()->m_start_signature = 0xDEADBEEF;
    auto output = zvtest::capture([&] { EXPECT_TRUE(zv_mutex_lock(A(), "g.cpp", 7)); });
    A()->m_start_signature = ZV_MUTEX_SIGNATURE;
    EXPECT_NE(output.err.find("mutex pre-lock with invalid start signature DEADBEEF (thread "),
              std::string::npos)
        << output.err;
    EXPECT_NE(output.err.find("\"g.cpp\", line 7)\nmutex post-lock with invalid start"),
              std::string::npos)
        << output.err;
    EXPECT_EQ(zv_mutex_get_status(A()), ZvMutexStatus_DefinitelyLocked);
    EXPECT_TRUE(zv_mutex_unlock(A(), "g.cpp", 8));
}

TEST_F(ZvMutexTest, TracingFollowsOneLockThroughItsLife)
{
    zv_mutex_set_tracing(A(), true);
    auto output = zvtest::capture([&] {
        zv_mutex_lock(A(), "tr.cpp", 1);
        zv_mutex_unlock(A(), "tr.cpp", 2);
        zv_mutex_trylock(A(), "tr.cpp", 3);
        zv_mutex_unlock(A(), "tr.cpp", 4);
    });
    zv_mutex_set_tracing(A(), false);
    char thread[16];
    snprintf(thread, sizeof(thread), "%08X", zv_mutex_thread_print(zv_native_thread_get_self()));
    std::string t(thread);
    EXPECT_EQ(output.out, t + ": mutex lock of \"A\" attempted at tr.cpp:1\n" + t +
                              ": mutex lock of \"A\" acquired by tr.cpp:1\n" + t +
                              ": mutex \"A\" unlock started at tr.cpp:2\n" + t +
                              ": mutex \"A\" unlock complete at tr.cpp:2\n" + t +
                              ": mutex trylock of \"A\" attempted at tr.cpp:3\n" + t +
                              ": mutex lock of \"A\" acquired by tr.cpp:3\n" + t +
                              ": mutex \"A\" unlock started at tr.cpp:4\n" + t +
                              ": mutex \"A\" unlock complete at tr.cpp:4\n");
    EXPECT_EQ(output.err, "");
}

struct Counter
{
    ZvMutex* mutex;
    long value;
    ZvNativeSemaphoreImplementation* done;
};

void addMany(void* arg)
{
    Counter* counter = static_cast<Counter*>(arg);
    for (int i = 0; i < 2000; ++i) {
        zv_mutex_lock(counter->mutex, __FILE__, __LINE__);
        counter->value++;
        zv_mutex_unlock(counter->mutex, __FILE__, __LINE__);
    }
    zv_native_semaphore_post(counter->done);
}

TEST_F(ZvMutexTest, ExcludesAcrossThreadsAndRecyclesItsRecords)
{
    Counter counter{A(), 0, zv_native_semaphore_create(0)};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(zv_thread_start(addMany, &counter));
    for (int i = 0; i < 4; ++i)
        zv_native_semaphore_wait(counter.done);
    EXPECT_EQ(counter.value, 8000);
    // Records come back to the free list: the environment allocator is not asked again.
    MemoryAllocatorProviderStats before;
    MemoryAllocatorProviderStats after;
    zvtest::environmentAllocator()->getStats(&before, nullptr);
    for (int i = 0; i < 100; ++i) {
        zv_mutex_lock(A(), "c.cpp", 1);
        zv_mutex_unlock(A(), "c.cpp", 2);
    }
    zvtest::environmentAllocator()->getStats(&after, nullptr);
    EXPECT_EQ(after.dynamicAllocations.count, before.dynamicAllocations.count);
    zv_native_semaphore_destroy(counter.done);
}

} // namespace

// A thread that holds a single lock keeps its record to itself until it nests another; the
// listing, the long-lock report and the status checks see such records all the same, in lock
// order among the others, and another thread cannot unlock through them.
TEST_F(ZvMutexTest, SingleLocksOfOtherThreadsAreListedInLockOrder)
{
    ZvMutex* C = m_mutexes[2];
    zvtest::WorkerThread other;
    zv_mutex_supply_current_time(100);
    other.run([&] { zv_mutex_lock(B(), "f.cpp", 1); }); // the other thread's only lock
    zv_mutex_supply_current_time(200);
    zv_mutex_lock(A(), "f.cpp", 2);
    zv_mutex_lock(C, "f.cpp", 3); // nested: A is now recorded with C

    std::vector<Seen> seen;
    zv_mutex_lock_enumerate(collect, &seen);
    ASSERT_EQ(seen.size(), 3u);
    const char* names[] = {"B", "A", "C"};
    const uint64_t times[] = {100, 200, 200};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].name, names[i]) << i;
        EXPECT_EQ(seen[i].file, "f.cpp") << i;
        EXPECT_EQ(seen[i].line, i + 1) << i;
        EXPECT_TRUE(seen[i].granted) << i;
        EXPECT_EQ(seen[i].lockTime, times[i]) << i;
    }
    auto output = zvtest::capture([] { EXPECT_TRUE(zv_mutex_any_locked_since(150, 1000)); });
    EXPECT_EQ(output.out, "mutex \"A\" long lock by f.cpp:2\nmutex \"B\" long lock by f.cpp:1\n"
                          "mutex \"C\" long lock by f.cpp:3\n");

    EXPECT_EQ(zv_mutex_get_status(B()), ZvMutexStatus_DefinitelyNotLocked);
    ZvMutexStatus otherView = ZvMutexStatus_Unknown;
    other.run([&] { otherView = zv_mutex_get_status(B()); });
    EXPECT_EQ(otherView, ZvMutexStatus_DefinitelyLocked);
    bool unlocked = true;
    output = zvtest::capture([&] { unlocked = zv_mutex_unlock(B(), "f.cpp", 4); });
    EXPECT_FALSE(unlocked);
    EXPECT_EQ(output.err, "unknown mutex preUnlock at f.cpp:4\nmutex unlock failure at f.cpp:4\n");

    EXPECT_TRUE(zv_mutex_unlock(C, "f.cpp", 5));
    EXPECT_TRUE(zv_mutex_unlock(A(), "f.cpp", 6));
    other.run([&] { unlocked = zv_mutex_unlock(B(), "f.cpp", 7); });
    EXPECT_TRUE(unlocked);
    seen.clear();
    zv_mutex_lock_enumerate(collect, &seen);
    EXPECT_TRUE(seen.empty());
    zv_mutex_supply_current_time(0);
    EXPECT_FALSE(zv_mutex_any_locked_since(~0ull, 0));
}

// The operation counters are kept per thread: a failed try-lock shows in the unlock count as
// soon as it returns, whichever thread made it, and a thread that ends takes none of its counts
// with it. With debugging off too.
TEST_F(ZvMutexTest, OperationCountsAreExactAcrossThreadsAndThreadEnds)
{
    for (bool debug : {true, false}) {
        zv_environment_initialise_mutex_debug(debug);
        zvtest::WorkerThread worker;
        worker.run([&] {
            for (int i = 0; i < 1000; ++i) {
                zv_mutex_lock(B(), "n.cpp", 1);
                zv_mutex_unlock(B(), "n.cpp", 2);
            }
        });
        zv_mutex_lock(A(), "n.cpp", 3);
        uint32_t locksBefore = zv_mutex_num_lock_operations;
        uint32_t unlocksBefore = zv_mutex_num_unlock_operations;
        std::thread([&] {
            for (int i = 0; i < 500; ++i) {
                zv_mutex_lock(B(), "n.cpp", 4);
                zv_mutex_unlock(B(), "n.cpp", 5);
            }
        }).join();
        EXPECT_EQ(uint32_t(zv_mutex_num_unlock_operations), unlocksBefore + 500) << debug;
        bool taken = true;
        worker.run([&] { taken = zv_mutex_trylock(A(), "n.cpp", 6); });
        EXPECT_FALSE(taken) << debug;
        EXPECT_EQ(uint32_t(zv_mutex_num_lock_operations), locksBefore + 501) << debug;
        EXPECT_EQ(uint32_t(zv_mutex_num_unlock_operations), unlocksBefore + 501) << debug;
        EXPECT_TRUE(zv_mutex_unlock(A(), "n.cpp", 7)) << debug;
    }
}

// A lock that has to wait shows as a lock in progress, after the holder's, while it waits.
TEST_F(ZvMutexTest, AWaitingSingleLockIsListedAsInProgress)
{
    zv_mutex_lock(A(), "p.cpp", 1);
    unsigned long self = zv_native_thread_get_self();
    std::thread waiter([&] {
        // A thread's first lock takes the slow way; the ones after it, the way under test.
        zv_mutex_lock(B(), "p.cpp", 5);
        zv_mutex_unlock(B(), "p.cpp", 6);
        zv_mutex_lock(A(), "p.cpp", 2);
        zv_mutex_unlock(A(), "p.cpp", 3);
    });
    std::vector<Seen> seen;
    EXPECT_TRUE(zvtest::eventually([&] {
        seen = listing();
        return seen.size() == 2 && seen[1].line == 2;
    }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].line, 1u);
    EXPECT_TRUE(seen[0].granted);
    EXPECT_EQ(seen[0].thread, self);
    EXPECT_EQ(seen[1].name, "A");
    EXPECT_EQ(seen[1].line, 2u);
    EXPECT_FALSE(seen[1].granted);
    EXPECT_NE(seen[1].thread, self);
    EXPECT_LT(seen[0].lockIndex, seen[1].lockIndex);
    auto output = zvtest::capture([] { zv_mutex_any_locked_since(1, 1); });
    EXPECT_EQ(output.out, "mutex \"A\" long lock by p.cpp:1\n");
    EXPECT_TRUE(zv_mutex_unlock(A(), "p.cpp", 4));
    waiter.join();
    EXPECT_TRUE(listing().empty());
}

// Threads lock and unlock their single locks (and wait for a shared one) without the list mutex
// while listings are made: every listing is a consistent picture. Each thread locks its own
// mutex at its own line and the shared one ("C") at 100 + that line, so a record read while its
// owner changed it shows as a name that does not go with its line or thread.
void checkListing(const std::vector<Seen>& seen, const std::vector<unsigned long>& threads,
                  int* waits)
{
    int grantedShared = 0;
    for (size_t k = 0; k < seen.size(); ++k) {
        const Seen& s = seen[k];
        ASSERT_EQ(s.file, "w.cpp");
        bool isShared = s.name == "C";
        ASSERT_TRUE(isShared || s.name == "own") << s.name;
        unsigned worker = isShared ? s.line - 101 : s.line - 1;
        ASSERT_LT(worker, threads.size()) << s.name << " at " << s.line;
        ASSERT_EQ(s.thread, threads[worker]) << s.name << " at " << s.line;
        if (k > 0) {
            ASSERT_LT(int32_t(seen[k - 1].lockIndex - s.lockIndex), 0) << "listed oldest first";
        }
        if (isShared && s.granted)
            ++grantedShared;
        if (!s.granted)
            ++*waits;
    }
    ASSERT_LE(grantedShared, 1);
}

TEST_F(ZvMutexTest, ListingsStayConsistentWhileOtherThreadsLock)
{
    const int kThreads = 3;
    ZvMutex* shared = m_mutexes[2];
    std::vector<ZvMutex*> own;
    for (int i = 0; i < kThreads; ++i)
        own.push_back(zv_mutex_create("own", "create.cpp", 1));
    std::vector<unsigned long> threads(kThreads);
    int started = 0;
    bool stop = false;
    std::vector<std::thread> workers;
    for (int i = 0; i < kThreads; ++i) {
        workers.emplace_back([&, i] {
            threads[i] = zv_native_thread_get_self();
            __atomic_fetch_add(&started, 1, __ATOMIC_RELEASE);
            while (!__atomic_load_n(&stop, __ATOMIC_ACQUIRE)) {
                zv_mutex_lock(own[i], "w.cpp", i + 1);
                zv_mutex_unlock(own[i], "w.cpp", i + 1);
                zv_mutex_lock(shared, "w.cpp", 100 + i + 1);
                zv_mutex_unlock(shared, "w.cpp", 100 + i + 1);
            }
        });
    }
    ASSERT_TRUE(zvtest::eventually(
        [&] { return __atomic_load_n(&started, __ATOMIC_ACQUIRE) == kThreads; }));
    int listings = 0;
    int waits = 0;
    EXPECT_TRUE(zvtest::eventually([&] {
        for (int round = 0; round < 100 && !HasFatalFailure(); ++round, ++listings)
            checkListing(listing(), threads, &waits);
        return HasFatalFailure() || (listings >= 20000 && waits > 0);
    }));
    __atomic_store_n(&stop, true, __ATOMIC_RELEASE);
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_TRUE(listing().empty());
    for (ZvMutex* mutex : own)
        zv_mutex_destroy(mutex, "destroy.cpp", 2);
}
