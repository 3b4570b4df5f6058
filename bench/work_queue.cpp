// The work queue against a mutex, condition variable and deque of std::function doing the same
// jobs: one producer submits 1,000,000 jobs of 32 bytes of data while four worker threads run
// them; both finish when every job has run.
#include "media/media_common/work_queue/work_queue.h"
#include "media/media_common/media_environment/media_environment.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const int kJobs = 1000000;
const int kWorkers = 4;

typedef std::array<unsigned char, WORK_QUEUE_MAX_DATA_LENGTH> JobData;

int g_done = 0;
std::atomic<unsigned> g_checksum{0};

// The job: a small sum over its data, then one more finished job.
void runJob(const unsigned char* data)
{
    unsigned sum = 0;
    for (int i = 0; i < WORK_QUEUE_MAX_DATA_LENGTH; ++i) {
        sum += data[i];
    }
    g_checksum.fetch_add(sum, std::memory_order_relaxed);
    __atomic_add_fetch(&g_done, 1, __ATOMIC_ACQ_REL);
}

JobData jobData(int index)
{
    JobData data;
    for (int i = 0; i < WORK_QUEUE_MAX_DATA_LENGTH; ++i) {
        data[i] = static_cast<unsigned char>(index + i);
    }
    return data;
}

void waitForAllJobs()
{
    while (__atomic_load_n(&g_done, __ATOMIC_ACQUIRE) < kJobs) {
        std::this_thread::yield();
    }
}

work_function_return_t workQueueJob(unsigned char* data, int)
{
    runJob(data);
    return WORK_FUNCTION_RETURN_FINISHED;
}

void BM_WorkQueue(benchmark::State& state)
{
    zv_media_environment_init(0);
    work_queue_init(nullptr);
    for (auto _ : state) {
        g_done = 0;
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([] { work_queue_wait_until_greater_than(&g_done, kJobs); });
        }
        for (int i = 0; i < kJobs; ++i) {
            JobData data = jobData(i);
            work_queue_submit(workQueueJob, data.data(), WORK_QUEUE_MAX_DATA_LENGTH);
        }
        waitForAllJobs();
        for (std::thread& worker : workers) {
            worker.join();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kJobs);
}
BENCHMARK(BM_WorkQueue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MutexConditionDeque(benchmark::State& state)
{
    for (auto _ : state) {
        g_done = 0;
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> queue;
        bool stop = false;
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([&] {
                for (;;) {
                    std::unique_lock<std::mutex> lock(mutex);
                    ready.wait(lock, [&] { return stop || !queue.empty(); });
                    if (queue.empty()) {
                        return;
                    }
                    std::function<void()> job = std::move(queue.front());
                    queue.pop_front();
                    lock.unlock();
                    job();
                }
            });
        }
        for (int i = 0; i < kJobs; ++i) {
            JobData data = jobData(i);
            {
                std::lock_guard<std::mutex> lock(mutex);
                queue.emplace_back([data] { runJob(data.data()); });
            }
            ready.notify_one();
        }
        waitForAllJobs();
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        ready.notify_all();
        for (std::thread& worker : workers) {
            worker.join();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kJobs);
}
BENCHMARK(BM_MutexConditionDeque)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
