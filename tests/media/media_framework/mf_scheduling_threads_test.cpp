// test-labels: threads
// Eight workers, a thousand objects and four posting threads: no object ever runs on two
// workers at once, and every message is handled once. Then the sleep level leaves the work to
// worker 0.
#include "tests/media/media_framework/mf_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

using namespace mftest;

namespace {

struct GuardContext
{
    std::atomic<int> inside{0};
    int messages = 0; // plain: only the owning worker touches it
    int runs = 0;
};

std::atomic<int> g_overlaps{0};
std::atomic<int> g_handled{0};

void guard_enter(mf_object_t* object)
{
    if (static_cast<GuardContext*>(object->context)->inside.exchange(1) != 0) {
        g_overlaps++;
    }
}

void guard_leave(mf_object_t* object)
{
    static_cast<GuardContext*>(object->context)->inside.store(0);
}

void guard_message(mf_global_context_t*, mf_object_t* object, const char*, unsigned,
                   mf_data_block_t*)
{
    guard_enter(object);
    static_cast<GuardContext*>(object->context)->messages++;
    g_handled++;
    guard_leave(object);
}

void guard_run(mf_global_context_t*, mf_object_t* object)
{
    guard_enter(object);
    static_cast<GuardContext*>(object->context)->runs++;
    guard_leave(object);
}

void guard_create(mf_global_context_t*, mf_object_t* object)
{
    object->context = new GuardContext;
}

void guard_destroy(mf_global_context_t*, mf_object_t* object)
{
    delete static_cast<GuardContext*>(object->context);
}

const mf_object_call_table_t guard_kind = {"guard",
                                           2,
                                           0,
                                           0,
                                           guard_message,
                                           nullptr,
                                           nullptr,
                                           guard_run,
                                           nullptr,
                                           nullptr,
                                           guard_create,
                                           guard_destroy,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           1};

const int OBJECTS = 1000;
const int POSTERS = 4;
const int MESSAGES_PER_POSTER = 2500;

} // namespace

TEST(MfSchedulingThreads, NoObjectRunsOnTwoWorkersAtOnce)
{
    mf_register_object(&guard_kind);
    mf_force_num_threads = 8;
    mf_global_context_t* mf = mf_get_global_context(started_instance());
    ASSERT_EQ(8u, mf->worker_count);
    std::vector<mf_object_t*> objects;
    for (int i = 0; i < OBJECTS; i++) {
        objects.push_back(create_object(mf, 1000 + uint64_t(i), "guard"));
    }
    ASSERT_TRUE(wait_until(
        [&] {
            for (mf_object_t* object : objects) {
                if (object->status.load() != MF_OBJECT_NORMAL) {
                    return false;
                }
            }
            return true;
        },
        20000));

    std::vector<std::thread> posters;
    for (int p = 0; p < POSTERS; p++) {
        posters.emplace_back([&, p] {
            std::mt19937 draw{unsigned(p)};
            for (int m = 0; m < MESSAGES_PER_POSTER; m++) {
                mf_object_t* object = objects[draw() % OBJECTS];
                mf_object_post_message(mf, object, MF_MESSAGE_CONTROL, "tick", 4, nullptr);
                if (m % 8 == 0) {
                    mf_object_post_run(mf, object);
                }
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    // On a loaded machine the process list fills, and the objects it could not take are
    // scheduled again by the 5 ms pass: simulated time runs on while waiting, as real time would.
    ASSERT_TRUE(wait_until(
        [&] {
            if (g_handled == POSTERS * MESSAGES_PER_POSTER) {
                return true;
            }
            run_instance_for(mf, 5);
            return false;
        },
        30000))
        << g_handled.load() << " of " << POSTERS * MESSAGES_PER_POSTER << " messages handled";
    EXPECT_EQ(0, g_overlaps.load());
    int total = 0;
    for (mf_object_t* object : objects) {
        // Read each context only while holding its run state, as a worker would.
        while_holding_run(mf, object,
                          [&] { total += static_cast<GuardContext*>(object->context)->messages; });
    }
    EXPECT_EQ(POSTERS * MESSAGES_PER_POSTER, total);

    // Asleep, only worker 0 wakes; once the others sleep, every object runs on it. A worker
    // marks its keepalive off just before it waits on its own semaphore, which only a level
    // other than sleep posts (it may first finish a wait for work of up to a second, and a pass).
    mf_set_activity_level(mf, MF_ACTIVITY_SLEEP);
    ASSERT_TRUE(wait_until(
        [&] {
            for (unsigned i = 1; i < mf->worker_count; i++) {
                if (!mf->workers[i].keepalive.disabled.load()) {
                    return false;
                }
            }
            return true;
        },
        30000));
    uint32_t passes[8];
    for (int i = 0; i < 8; i++) {
        passes[i] = mf->workers[i].object_passes.load();
    }
    int before = g_handled.load();
    for (int i = 0; i < 50; i++) {
        mf_object_post_message(mf, objects[size_t(i)], MF_MESSAGE_CONTROL, "tick", 4, nullptr);
    }
    ASSERT_TRUE(wait_until([&] { return g_handled == before + 50; }, 10000));
    EXPECT_GE(mf->workers[0].object_passes.load() - passes[0], 50u);
    for (int i = 1; i < 8; i++) {
        EXPECT_EQ(passes[i], mf->workers[i].object_passes.load()) << "worker " << i;
    }
    mf_set_activity_level(mf, MF_ACTIVITY_RUNNING);
}
