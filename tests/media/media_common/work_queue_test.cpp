#include "media/media_common/work_queue/work_queue.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A job whose results come from a script: results[i] on its i-th run, the last entry
// repeated; zero_runs leading results of no progress come before the script.
struct Script
{
    std::vector<int> results;
    int zero_runs = 0;
    std::atomic<int> runs{0};
};

work_function_return_t scriptedJob(unsigned char* data, int data_length)
{
    Script* script = nullptr;
    EXPECT_EQ(static_cast<int>(sizeof script), data_length);
    std::memcpy(&script, data, sizeof script);
    int run = script->runs++;
    if (run < script->zero_runs) {
        return WORK_FUNCTION_RETURN_NO_PROGRESS;
    }
    size_t index = static_cast<size_t>(run - script->zero_runs);
    if (index >= script->results.size()) {
        index = script->results.size() - 1;
    }
    return static_cast<work_function_return_t>(script->results[index]);
}

void submit(Script* script)
{
    work_queue_submit(scriptedJob, reinterpret_cast<unsigned char*>(&script), sizeof script);
}

void advance(unsigned long long us)
{
    media_clock_asynchronous_mode_advance(get_default_media_clock(), us);
}

// Work blocks in use, from the registered allocator's statistics line.
int workBlocksInUse()
{
    char text[4096];
    unsigned length = media_environment_get_stats(nullptr, text, sizeof text);
    std::string stats(text, length);
    std::smatch match;
    std::regex line(R"(\[work block allocator\] SB .* IN C=\d+ A=(\d+))");
    if (!std::regex_search(stats, match, line)) {
        return -1;
    }
    return std::stoi(match[1]);
}

class WorkQueue : public testing::Test
{
protected:
    void SetUp() override
    {
        zv_media_environment_init(-1);
        ASSERT_TRUE(media_clock_asynchronous_mode(get_default_media_clock()));
        work_queue_init(nullptr);
        drain();
    }

    void TearDown() override
    {
        drain();
        EXPECT_EQ(0, workBlocksInUse()) << "every job of the test finished";
    }

    // Runs everything, parked blocks included (every script ends in a finish).
    static void drain()
    {
        for (int round = 0; round < 4; ++round) {
            work_queue_execute_all();
            advance(1000001);
            work_queue_execute_one();
        }
    }

    // Parked helpers, each finishing on its second run.
    void parkHelpers(int count)
    {
        m_helpers.clear();
        for (int i = 0; i < count; ++i) {
            m_helpers.emplace_back(new Script);
            m_helpers.back()->results = {WORK_FUNCTION_RETURN_WAITING,
                                         WORK_FUNCTION_RETURN_FINISHED};
            submit(m_helpers.back().get());
        }
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(work_queue_execute_one());
        }
        EXPECT_FALSE(work_queue_execute_one()) << "all parked";
    }

    int helperRuns() const
    {
        int runs = 0;
        for (const auto& helper : m_helpers) {
            runs += helper->runs;
        }
        return runs;
    }

    std::vector<std::unique_ptr<Script>> m_helpers;
};

TEST_F(WorkQueue, JobResultsDecideWhatHappensToTheBlock)
{
    struct Case
    {
        const char* title;
        int result;
        bool runsAgainAtOnce;
        bool parked;
        bool wakes;
    };
    const Case cases[] = {
        {"no progress", 0, true, false, false}, {"waiting for an input", 1, false, true, true},
        {"finished", 2, false, false, true},    {"aborted", 3, false, false, true},
        {"other value", 7, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        int blocksBefore = workBlocksInUse();
        // Eight helpers are parked before the job runs, so a wake-up shows as their re-queue.
        // The eighth parks after the job is submitted: a submit is a wake-up too.
        parkHelpers(7);
        m_helpers.emplace_back(new Script);
        m_helpers.back()->results = {WORK_FUNCTION_RETURN_WAITING, WORK_FUNCTION_RETURN_FINISHED};
        submit(m_helpers.back().get());
        Script job;
        job.results = {c.result, WORK_FUNCTION_RETURN_FINISHED};
        submit(&job);
        EXPECT_TRUE(work_queue_execute_one());
        EXPECT_EQ(blocksBefore + 9, workBlocksInUse());
        EXPECT_TRUE(work_queue_execute_one());
        EXPECT_EQ(1, job.runs);
        EXPECT_EQ(8, helperRuns());

        // A wake-up put the helpers on the run queue ahead of anything re-queued after it.
        work_queue_execute_one();
        EXPECT_EQ(c.wakes ? 9 : 8, helperRuns());
        EXPECT_EQ(c.wakes ? 1 : 2, job.runs);

        // Every second result is a finish, which wakes the helpers in any case.
        work_queue_execute_all();
        EXPECT_EQ(16, helperRuns());
        EXPECT_EQ(c.runsAgainAtOnce ? 2 : 1, job.runs);
        EXPECT_EQ(blocksBefore + (c.parked ? 1 : 0), workBlocksInUse())
            << "only a parked block is kept";
        drain();
        EXPECT_EQ(blocksBefore, workBlocksInUse());
    }
}

TEST_F(WorkQueue, EightParkedBlocksComeBackWithTheNextWakeUp)
{
    parkHelpers(7);
    Script other;
    other.results = {WORK_FUNCTION_RETURN_FINISHED};
    submit(&other);
    work_queue_execute_all();
    EXPECT_EQ(7, helperRuns()) << "seven parked blocks stay parked";

    Script eighth;
    eighth.results = {WORK_FUNCTION_RETURN_WAITING, WORK_FUNCTION_RETURN_FINISHED};
    submit(&eighth);
    EXPECT_TRUE(work_queue_execute_one());
    EXPECT_FALSE(work_queue_execute_one());
    EXPECT_EQ(7, helperRuns());

    Script trigger;
    trigger.results = {WORK_FUNCTION_RETURN_FINISHED};
    submit(&trigger);
    work_queue_execute_all();
    EXPECT_EQ(14, helperRuns());
    EXPECT_EQ(2, eighth.runs);
}

TEST_F(WorkQueue, IdleExecuteRequeuesOnlyMoreThanOneSecondAfterTheLastRequeue)
{
    advance(2000000);
    EXPECT_FALSE(work_queue_execute_one()) << "idle: re-queues and notes the time";
    Script parked;
    parked.results = {WORK_FUNCTION_RETURN_WAITING, WORK_FUNCTION_RETURN_FINISHED};
    submit(&parked);
    EXPECT_TRUE(work_queue_has_work());
    EXPECT_TRUE(work_queue_execute_one());
    EXPECT_FALSE(work_queue_has_work()) << "a parked block is not on the run queue";

    advance(999999);
    EXPECT_FALSE(work_queue_execute_one());
    advance(1);
    EXPECT_FALSE(work_queue_execute_one()) << "exactly one second is not more";
    EXPECT_FALSE(work_queue_execute_one());
    EXPECT_EQ(1, parked.runs);
    advance(1);
    EXPECT_FALSE(work_queue_execute_one()) << "the run queue was empty; the block comes back";
    EXPECT_TRUE(work_queue_has_work());
    work_queue_execute_one();
    EXPECT_EQ(2, parked.runs);
}

TEST_F(WorkQueue, TheThousandAndFirstRunWithoutProgressRequeuesParkedBlocks)
{
    Script parked;
    parked.results = {WORK_FUNCTION_RETURN_WAITING, WORK_FUNCTION_RETURN_FINISHED};
    submit(&parked);
    EXPECT_TRUE(work_queue_execute_one());

    Script spinning;
    spinning.zero_runs = 1001;
    spinning.results = {WORK_FUNCTION_RETURN_FINISHED};
    submit(&spinning);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(work_queue_execute_one());
    }
    EXPECT_FALSE(::testing::Test::HasFailure());
    EXPECT_EQ(1000, spinning.runs);
    EXPECT_TRUE(work_queue_execute_one());
    EXPECT_EQ(1, parked.runs) << "re-queued behind nothing but not run yet";
    EXPECT_TRUE(work_queue_execute_one());
    EXPECT_EQ(2, parked.runs) << "the parked block came back ahead of the spinning one";
    work_queue_execute_all();
    EXPECT_EQ(1002, spinning.runs);
}

TEST_F(WorkQueue, AWaitingThreadBringsParkedBlocksBack)
{
    static int done;
    done = 0;
    struct Flag
    {
        static work_function_return_t job(unsigned char* data, int)
        {
            Script* script = nullptr;
            std::memcpy(&script, data, sizeof script);
            if (script->runs++ == 0) {
                return WORK_FUNCTION_RETURN_WAITING;
            }
            __atomic_store_n(&done, 1, __ATOMIC_RELEASE);
            return WORK_FUNCTION_RETURN_FINISHED;
        }
    };
    Script parked;
    Script* pointer = &parked;
    work_queue_submit(Flag::job, reinterpret_cast<unsigned char*>(&pointer), sizeof pointer);
    EXPECT_TRUE(work_queue_execute_one());
    work_queue_execute_all();
    EXPECT_EQ(1, parked.runs) << "no waiter, fewer than 8 parked: stays parked";

    std::thread waiter([] { work_queue_wait_until_greater_than(&done, 1); });
    waiter.join();
    EXPECT_EQ(2, parked.runs);
    EXPECT_EQ(1, done);
}

TEST_F(WorkQueue, WaitReturnsAtOnceWhenTheCounterEqualsTheValue)
{
    Script queued;
    queued.results = {WORK_FUNCTION_RETURN_FINISHED};
    submit(&queued);
    volatile int counter = 5;
    EXPECT_EQ(5, work_queue_wait_until_greater_than(&counter, 5));
    EXPECT_EQ(0, queued.runs) << "returned before running any job";
    EXPECT_EQ(5, work_queue_wait_until_greater_than(&counter, 3));
    work_queue_execute_all();
    EXPECT_EQ(1, queued.runs);
}

work_function_return_t copyOut(unsigned char* data, int data_length)
{
    unsigned char* out = nullptr;
    std::memcpy(&out, data, sizeof out);
    std::memcpy(out, data, static_cast<size_t>(data_length));
    return WORK_FUNCTION_RETURN_FINISHED;
}

TEST_F(WorkQueue, ThirtyTwoBytesOfDataAreCopiedIntoTheBlock)
{
    unsigned char seen[WORK_QUEUE_MAX_DATA_LENGTH] = {};
    unsigned char data[WORK_QUEUE_MAX_DATA_LENGTH];
    unsigned char* out = seen;
    std::memcpy(data, &out, sizeof out);
    for (int i = static_cast<int>(sizeof out); i < WORK_QUEUE_MAX_DATA_LENGTH; ++i) {
        data[i] = static_cast<unsigned char>(0xA0 + i);
    }
    work_queue_submit(copyOut, data, sizeof data);
    unsigned char expected[sizeof data];
    std::memcpy(expected, data, sizeof data);
    std::memset(data + sizeof out, 0, sizeof data - sizeof out);
    work_queue_execute_all();
    EXPECT_EQ(0, std::memcmp(expected, seen, sizeof seen)) << "the submitted bytes, not later ones";
}

using WorkQueueDeathTest = WorkQueue;

TEST_F(WorkQueueDeathTest, ThirtyThreeBytesStopTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    unsigned char data[WORK_QUEUE_MAX_DATA_LENGTH + 1] = {};
    EXPECT_DEATH(work_queue_submit(copyOut, data, sizeof data), "data_length<=MAX_DATA_LENGTH");
}

} // namespace
