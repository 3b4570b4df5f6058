// test-labels: threads
#include "media/media_common/work_queue/work_queue.h"

#include "media/media_common/media_environment/media_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

const int JOBS = 100000;
const int THREADS = 4;

struct JobTable
{
    std::unique_ptr<std::atomic<int>[]> runs { new std::atomic<int>[ JOBS ] };
    std::unique_ptr<std::atomic<int>[]> running { new std::atomic<int>[ JOBS ] };
    std::unique_ptr<std::atomic<int>[]> finished { new std::atomic<int>[ JOBS ] };
    int done = 0;
    std::atomic<int> overlaps{0};
};

JobTable* g_jobs = nullptr;

// Jobs with index % 3 == 1 make no progress on their first run, == 2 wait for an input on
// their first run: every kind of re-queue happens while four threads take jobs.
work_function_return_t countedJob(unsigned char* data, int)
{
    int index = 0;
    std::memcpy(&index, data, sizeof index);
    if (g_jobs->running[index].exchange(1) != 0) {
        g_jobs->overlaps++;
    }
    int run = g_jobs->runs[index]++;
    g_jobs->running[index].store(0);
    if (run == 0 && index % 3 == 1) {
        return WORK_FUNCTION_RETURN_NO_PROGRESS;
    }
    if (run == 0 && index % 3 == 2) {
        return WORK_FUNCTION_RETURN_WAITING;
    }
    g_jobs->finished[index]++;
    __atomic_add_fetch(&g_jobs->done, 1, __ATOMIC_ACQ_REL);
    return WORK_FUNCTION_RETURN_FINISHED;
}

TEST(WorkQueueThreads, FourThreadsRunEveryJobExactlyOnce)
{
    zv_media_environment_init(-1);
    work_queue_init(nullptr);
    JobTable jobs;
    for (int i = 0; i < JOBS; ++i) {
        jobs.runs[i] = 0;
        jobs.running[i] = 0;
        jobs.finished[i] = 0;
    }
    g_jobs = &jobs;

    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            for (int i = t; i < JOBS; i += THREADS) {
                work_queue_submit(countedJob, reinterpret_cast<unsigned char*>(&i), sizeof i);
                if (i % 64 == t) {
                    work_queue_execute_one();
                }
            }
            work_queue_wait_until_greater_than(&g_jobs->done, JOBS);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    work_queue_execute_all();

    EXPECT_EQ(JOBS, jobs.done);
    EXPECT_EQ(0, jobs.overlaps.load()) << "no job ran on two threads at once";
    int wrong = 0;
    for (int i = 0; i < JOBS; ++i) {
        int expectedRuns = (i % 3 == 0) ? 1 : 2;
        if (jobs.finished[i] != 1 || jobs.runs[i] != expectedRuns) {
            ++wrong;
        }
    }
    EXPECT_EQ(0, wrong);
    g_jobs = nullptr;
}

} // namespace
