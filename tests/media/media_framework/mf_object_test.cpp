// Objects and scheduling on instance records without workers: the test takes the list entries
// and runs them itself, so every step is deterministic; a long wait reported to the remote log.
// test-labels: threads
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/rtp/rtp.h"
#include "tests/media/media_framework/mf_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace mftest;

namespace {

std::vector<uint8_t> rtp_bytes(uint32_t timestamp, bool marker)
{
    std::vector<uint8_t> p(20, 0);
    p[0] = 0x80;
    p[1] = uint8_t((marker ? 0x80 : 0) | 96);
    p[4] = uint8_t(timestamp >> 24), p[5] = uint8_t(timestamp >> 16);
    p[6] = uint8_t(timestamp >> 8), p[7] = uint8_t(timestamp);
    p[11] = 1;
    return p;
}

uint32_t list_writes(mf_global_context_t* mf)
{
    return mf->lists[0].write + mf->lists[1].write + mf->lists[2].write;
}

mf_object_t* normal_counter(mf_global_context_t* mf, uint64_t handle)
{
    mf_object_t* object = create_object(mf, handle, "counter");
    run_all_entries(mf);
    return object;
}

// A kind whose message handler a test can hold, to keep the object running on one worker.
std::atomic<bool> g_gateHold{false};
std::atomic<bool> g_gateInside{false};
std::atomic<int> g_gateMessages{0};

void gate_message(mf_global_context_t*, mf_object_t*, const char*, unsigned, mf_data_block_t*)
{
    g_gateMessages++;
    g_gateInside = true;
    while (g_gateHold.load()) {
        std::this_thread::yield();
    }
    g_gateInside = false;
}

const mf_object_call_table_t gate_kind = {
    "gate",  1,       0,       0,       gate_message, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,      nullptr, nullptr, 0};

} // namespace

TEST(MfObjectQueue, The128thMessageIsAcceptedAndThe129thWaitsForAHandledOne)
{
    mf_global_context_t* mf = bare_instance();
    mf_object_t* object = create_object(mf, 7, "counter");
    for (int i = 0; i < 127; i++) {
        mf_object_post_message(mf, object, MF_MESSAGE_CONTROL, "x", 1, nullptr);
    }
    EXPECT_EQ(128u, object->message_write - object->message_read);
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        mf_object_post_message(mf, object, MF_MESSAGE_CONTROL, "last", 4, nullptr);
        posted = true;
    });
    for (int i = 0; i < 20; i++) {
        advance_ms(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(posted);
    run_all_entries(mf);
    EXPECT_TRUE(wait_until([&] {
        advance_ms(1);
        return posted.load();
    }));
    poster.join();
    run_all_entries(mf);
    EXPECT_EQ(128, counter_of(object)->messages);
}

TEST(MfObjectQueue, RtpWakesOnEveryFourthPacketAndOnTimestampOrMarkerChanges)
{
    mf_global_context_t* mf = bare_instance();
    mf_object_t* object = normal_counter(mf, 8);
    struct Case
    {
        uint32_t timestamp;
        bool marker;
        bool wakes;
    } cases[] = {
        {100, false, true},  {100, false, false}, {100, false, false}, {100, false, false},
        {100, false, true},  {100, false, false}, {100, false, false}, {100, false, false},
        {100, false, true},  {100, false, false}, {200, false, true},  {200, true, true},
        {200, false, true}, // 12 packets before it
        {200, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        uint32_t before = list_writes(mf);
        std::vector<uint8_t> packet = rtp_bytes(c.timestamp, c.marker);
        mf_object_post_data(mf, object, packet.data(), unsigned(packet.size()), true);
        EXPECT_EQ(c.wakes, list_writes(mf) != before) << "packet " << n + 1;
        run_all_entries(mf);
        n++;
    }
    mf_object_post_run(mf, object); // the last packet woke nobody
    run_all_entries(mf);
    EXPECT_EQ(n, counter_of(object)->packets);
}

TEST(MfObjectQueue, DataToAnObjectBeingCreatedIsDroppedSilently)
{
    mf_global_context_t* mf = bare_instance();
    mf_object_t* object = create_object(mf, 9, "counter");
    std::vector<uint8_t> packet = rtp_bytes(1, false);
    mf_object_post_data(mf, object, packet.data(), unsigned(packet.size()), true);
    mf_object_post_data(mf, object, packet.data(), unsigned(packet.size()), false);
    run_all_entries(mf);
    EXPECT_EQ(0, counter_of(object)->packets);
    EXPECT_EQ(0, counter_of(object)->blocks);
    // Once normal, the same data arrives.
    mf_object_post_data(mf, object, packet.data(), unsigned(packet.size()), false);
    run_all_entries(mf);
    EXPECT_EQ(1, counter_of(object)->blocks);
}

TEST(MfObjectQueue, DataOnAFullQueueIsDroppedCountedAndReported)
{
    // A receiver that falls behind loses RTP on arrival: each packet is counted, and the pass
    // that empties the queue reports them together on the object's handle.
    clear_recording();
    mf_global_context_t* mf = bare_instance();
    mf_object_t* object = normal_counter(mf, 11);
    std::vector<uint8_t> packet = rtp_bytes(1, false);
    for (unsigned i = 0; i < MF_DATA_QUEUE_LENGTH + 5; i++)
        mf_object_post_data(mf, object, packet.data(), unsigned(packet.size()), true);
    mf_object_post_data(mf, object, packet.data(), unsigned(packet.size()), false);
    EXPECT_EQ(6u, mf->data_queue_drops.load()) << "what the general status reports";
    auto errors = status_lines(MF_STATUS_ERROR);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("Mf object counter dropped data as data queue full\n", errors[0].text);
    run_all_entries(mf);
    EXPECT_EQ(int(MF_DATA_QUEUE_LENGTH), counter_of(object)->packets);
    errors = status_lines(MF_STATUS_ERROR);
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ("Mf object counter dropped 5 RTP packets as data queue full\n", errors[1].text);
    EXPECT_EQ(11u, errors[1].object);
    // Reported once: a later pass without drops says nothing.
    for (int i = 0; i < 4; i++)
        mf_object_post_data(mf, object, packet.data(), unsigned(packet.size()), true);
    run_all_entries(mf);
    EXPECT_EQ(int(MF_DATA_QUEUE_LENGTH) + 4, counter_of(object)->packets);
    EXPECT_EQ(2u, status_lines(MF_STATUS_ERROR).size());
}

TEST(MfObjectQueue, DataAndMessagesReachTheKindInTheOrderTheyWerePosted)
{
    // A decoder given its keys and then a packet must see the keys first, even when both wait
    // for the same pass.
    mf_global_context_t* mf = bare_instance();
    mf_object_t* object = normal_counter(mf, 10);
    std::vector<uint8_t> packet = rtp_bytes(1, false);
    auto post = [&](char what) {
        if (what == 'm')
            mf_object_post_message(mf, object, MF_MESSAGE_CONTROL, "x", 1, nullptr);
        else
            mf_object_post_data(mf, object, packet.data(), unsigned(packet.size()), what == 'p');
    };
    for (const char* sequence : {"pmpbmm", "mmp", "pbp", "mpmpmb"}) {
        counter_of(object)->order.clear();
        for (const char* c = sequence; *c; c++)
            post(*c);
        run_all_entries(mf);
        EXPECT_EQ(sequence, counter_of(object)->order);
    }
}

TEST(MfObjectQueue, AnUnknownKindGivesAnErrorAndAnObjectThatDiscardsMessages)
{
    clear_recording();
    mf_global_context_t* mf = bare_instance();
    mf_object_t* object = create_object(mf, 10, "no_such_kind");
    run_all_entries(mf);
    auto errors = status_lines(MF_STATUS_ERROR);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("Unrecognised object type no_such_kind.", errors[0].text);
    EXPECT_EQ(10u, errors[0].object);
    EXPECT_EQ(MF_OBJECT_NORMAL, object->status.load());
    const uint8_t bytes[3] = {1, 2, 3};
    mf_data_block_t* block = mf_data_block_create(mf, bytes, 3, "test");
    mf_data_block_reference(mf, block);
    mf_object_post_message(mf, object, MF_MESSAGE_CONTROL, "hello", 5, block);
    run_all_entries(mf);
    EXPECT_EQ(object->message_read.load(), object->message_write.load());
    EXPECT_EQ(1, block->references_held.load()); // the framework released its reference
    mf_data_block_destroy(mf, block);
}

TEST(MfObjectQueue, APeriodicRunOfOneSecondKeepsItsGridHoweverLateItRuns)
{
    mf_global_context_t* mf = bare_instance();
    counter_periodic_interval = 90000;
    mf_object_t* object = normal_counter(mf, 11);
    uint64_t start = object->last_periodic_run;
    ASSERT_EQ(1u, counter_of(object)->due_times.size());
    for (unsigned late_ms : {1700u, 1300u, 2900u}) {
        advance_ms(late_ms);
        mf_object_post_run(mf, object);
        run_all_entries(mf);
    }
    std::vector<uint64_t> expected = {start, start + 90000, start + 180000, start + 270000};
    EXPECT_EQ(expected, counter_of(object)->due_times);
    counter_periodic_interval = 9000;
}

TEST(MfObjectQueue, NotifySchedulesAConsumerOnlyAfterItsMinimumInterval)
{
    mf_global_context_t* mf = bare_instance();
    mf_object_t* producer = normal_counter(mf, 12);
    struct Case
    {
        uint64_t interval;
        uint64_t wait_us;
        bool scheduled;
    } cases[] = {
        {0, 0, false},       {0, 12, true},      {900, 5000, false},
        {900, 10000, false}, {900, 10020, true}, {900, 20000, true},
    };
    uint64_t handle = 100;
    for (const Case& c : cases) {
        mf_object_t* consumer = normal_counter(mf, handle++);
        consumer->min_notify_interval = c.interval;
        consumer->last_notified_run = media_clock_90khz(mf->clock);
        producer->notify = nullptr;
        mf_object_add_consumer(mf, producer, consumer);
        media_clock_asynchronous_mode_advance(mf->clock, c.wait_us);
        uint32_t before = consumer->times_scheduled;
        mf_object_notify(mf, producer);
        EXPECT_EQ(c.scheduled, consumer->times_scheduled != before)
            << "interval " << c.interval << " after " << c.wait_us << " us";
        mf_free(mf, producer->notify);
        producer->notify = nullptr;
        run_all_entries(mf);
    }
}

TEST(MfObjectQueue, ProducersOnTwoThreadsScheduleAConsumerOncePerInterval)
{
    mf_global_context_t* mf = bare_instance();
    mf_object_t* first = normal_counter(mf, 13);
    mf_object_t* second = normal_counter(mf, 14);
    mf_object_t* consumer = normal_counter(mf, 15);
    consumer->min_notify_interval = 0;
    consumer->last_notified_run = media_clock_90khz(mf->clock);
    first->notify = nullptr;
    second->notify = nullptr;
    mf_object_add_consumer(mf, first, consumer);
    mf_object_add_consumer(mf, second, consumer);
    for (int round = 0; round < 20; ++round) {
        media_clock_asynchronous_mode_advance(mf->clock, 20);
        const uint32_t before = consumer->times_scheduled;
        std::atomic<int> ready{0};
        auto notify = [&](mf_object_t* producer) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            mf_object_notify(mf, producer);
        };
        std::thread a(notify, first);
        std::thread b(notify, second);
        a.join();
        b.join();
        EXPECT_EQ(before + 1, consumer->times_scheduled) << "round " << round;
        run_all_entries(mf);
    }
    mf_free(mf, first->notify);
    mf_free(mf, second->notify);
    first->notify = nullptr;
    second->notify = nullptr;
}

TEST(MfScheduling, ListsEntriesAndDeferredRuns)
{
    clear_recording();
    mf_global_context_t* mf = bare_instance();
    mf_object_t* object = normal_counter(mf, 20);
    int runs = counter_of(object)->runs;

    // Scheduled twice before a worker comes: one run per entry.
    mf_object_post_run(mf, object);
    mf_object_post_run(mf, object);
    EXPECT_EQ(2, run_all_entries(mf));
    EXPECT_EQ(runs + 2, counter_of(object)->runs);

    // An entry left from before the slot was destroyed and claimed again is stale.
    mf_object_post_run(mf, object);
    object->status = MF_OBJECT_DESTROYING;
    mf_object_t* destroyed = object;
    mf_object_post_message(mf, object, MF_MESSAGE_DESTROY, "", 0, nullptr);
    mf_process_list_t* low = &mf->lists[MF_LIST_LOW];
    mf_object_t* taken = nullptr;
    uint64_t handle = 0;
    ASSERT_TRUE(
        mf_process_list_take(low, &mf->workers[0].read_position[MF_LIST_LOW], &taken, &handle));
    mf_run_entry(mf, &mf->workers[0], taken, handle, 0); // handles the destroy message
    EXPECT_EQ(MF_OBJECT_FREE, destroyed->status.load());
    mf_object_t* reused = create_object(mf, 20 + MF_MAX_OBJECTS, "counter");
    ASSERT_EQ(destroyed, reused);
    // The destroy message's entry comes first, before the create message resets the counters.
    ASSERT_TRUE(
        mf_process_list_take(low, &mf->workers[0].read_position[MF_LIST_LOW], &taken, &handle));
    EXPECT_EQ(20u, handle);
    mf_run_entry(mf, &mf->workers[0], taken, handle, 0);
    EXPECT_EQ(1u, reused->stale_entries.load());
    EXPECT_EQ(MF_OBJECT_CREATING, reused->status.load()); // skipped: create still queued
    run_all_entries(mf);
    EXPECT_EQ(MF_OBJECT_NORMAL, reused->status.load());

    // A full list defers the object to the 5 ms pass and counts the failure.
    for (unsigned i = 0; i < MF_PROCESS_LIST_LENGTH + 1; i++) {
        mf_object_post_run(mf, reused);
    }
    EXPECT_EQ(1u, low->failed_adds.load());
    EXPECT_EQ(1, reused->deferred_runs.load());
    run_all_entries(mf);
    advance_ms(6);
    mf_periodic_passes(mf);
    EXPECT_EQ(0, reused->deferred_runs.load());
    EXPECT_EQ(1u, mf->schedule_counts[MF_SCHEDULE_DEFERRED].load());
    run_all_entries(mf);
    mf_send_keepalive_status(mf, true);
    auto reports = status_lines_starting(MF_STATUS_INFO, "Report\n");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].text.find("\nLowPrioObjectAddFailures 1\n"));
    EXPECT_EQ(std::string::npos, reports[0].text.find("HighPrioObjectAddFailures"));
    EXPECT_EQ(0u, low->failed_adds.load());
}

// Two workers take the entries of one object at once: the one that finds it running leaves a
// request, and the owner turns it into a new schedule. Every round of the storm ends with a
// message posted while the object is held on worker 0 and its entry lost on worker 1: once
// worker 0 lets go, the lists must still hold a run that handles it. (A winner that took back a
// request the owner had already turned into a schedule left a debt that swallowed this one.)
TEST(MfScheduling, AWorkerThatFindsTheObjectRunningNeverLosesItsRun)
{
    static const bool registered = mf_register_object(&gate_kind);
    ASSERT_TRUE(registered);
    mf_global_context_t* mf = bare_instance(2);
    mf_object_t* object = create_object(mf, 40, "gate");
    run_all_entries(mf);
    ASSERT_EQ(MF_OBJECT_NORMAL, object->status.load());
    auto drain = [&] {
        while (run_all_entries(mf, &mf->workers[0]) + run_all_entries(mf, &mf->workers[1]) > 0) {
        }
    };
    for (int round = 0; round < 50; round++) {
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < 2; w++) {
            workers.emplace_back([&, w] {
                for (int i = 0; i < 20000; i++) {
                    mf_object_post_run(mf, object);
                    run_all_entries(mf, &mf->workers[w]);
                }
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
        drain();

        int handled = g_gateMessages.load();
        g_gateHold = true;
        mf_object_post_message(mf, object, MF_MESSAGE_CONTROL, "held", 4, nullptr);
        std::thread owner([&] { run_all_entries(mf, &mf->workers[0]); });
        ASSERT_TRUE(wait_until([] { return g_gateInside.load(); }));
        mf_object_post_message(mf, object, MF_MESSAGE_CONTROL, "while held", 10, nullptr);
        EXPECT_EQ(1, run_all_entries(mf, &mf->workers[1])); // finds the object running
        g_gateHold = false;
        owner.join();
        drain();
        ASSERT_EQ(handled + 2, g_gateMessages.load()) << "round " << round;
    }
}

TEST(MfScheduling, ListOrderPerRandomDraw)
{
    struct Case
    {
        unsigned r;
        mf_process_list_id_t order[3];
    } cases[] = {
        {0, {MF_LIST_HIGH, MF_LIST_MEDIUM, MF_LIST_LOW}},
        {1, {MF_LIST_MEDIUM, MF_LIST_LOW, MF_LIST_HIGH}},
        {2, {MF_LIST_LOW, MF_LIST_HIGH, MF_LIST_HIGH}},
        {7, {MF_LIST_HIGH, MF_LIST_MEDIUM, MF_LIST_LOW}},
    };
    for (const Case& c : cases) {
        mf_process_list_id_t order[3];
        mf_process_list_order(c.r, order);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(c.order[i], order[i]) << "r " << c.r << " position " << i;
        }
    }
    EXPECT_EQ(MF_LIST_HIGH, mf_process_list_for_priority(7));
    EXPECT_EQ(MF_LIST_MEDIUM, mf_process_list_for_priority(6));
    EXPECT_EQ(MF_LIST_MEDIUM, mf_process_list_for_priority(4));
    EXPECT_EQ(MF_LIST_LOW, mf_process_list_for_priority(3));
}

TEST(MfTimeout, LongWaitsGoToTheRemoteLogWithTheObjectsKindAndHandle)
{
    mf_global_context_t* mf = bare_instance();
    mf_object_t* object = normal_counter(mf, 30);
    testing::internal::CaptureStdout();
    mf_timeout(mf, nullptr);
    mf_timeout(mf, object);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("mf_remote: mf_timeout no object\n")) << out;
    EXPECT_NE(std::string::npos, out.find("mf_remote: mf_timeout obj counter handle 30 status "))
        << out;
}
