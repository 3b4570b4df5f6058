// The media framework's message path and notification chain.
// 1. 1,000,000 control messages from 4 posting threads to 4 objects on 4 workers, against a
//    std::mutex + std::condition_variable + std::deque<std::string> queue that 4 consumer
//    threads drain; both finish when every message has been handled.
// 2. A picture notified along a chain of 4 objects (each run notifies the next): the latency of
//    each hop, against the same four functions called in a plain loop. The counters median_us
//    and p99_us give the per-hop latency.
//
// Why the control messages row stays below its goal (0.73 and 0.78 in two sweeps; perf record, 2
// pinned cores): the framework schedules one process-list entry per message, taken under the list's
// one spin lock that all posters share (all objects have one priority); 6-13 % of the schedules
// find the 4096-entry list full and wait for the 5 ms pass; each entry gives its object a whole
// pass (data, messages, periodic tasks, run). Scheduling is 16-20 % of the samples (locked
// operations on lines posters and workers share), running an entry 11-17 %, taking entries 10 %.
// The rival moves one string per message through one deque. Merging the message schedules of an
// object (one entry while one is pending) would change how often and why an object runs.
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_framework/mf_internal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kMessages = 1000000;
const int kThreads = 4;
const int kChain = 4;
const int kChainRounds = 1000;

std::atomic<int> g_handled{0};
std::atomic<uint64_t> g_bytes{0};
uint64_t g_hopTimes[kChainRounds][kChain];
std::atomic<int> g_round{0};
std::atomic<int> g_chainDone{0};

uint64_t now_ns()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void handle_text(const char* text, unsigned length)
{
    g_bytes.fetch_add(length + uint8_t(text[0]), std::memory_order_relaxed);
    g_handled.fetch_add(1, std::memory_order_release);
}

void sink_message(mf_global_context_t*, mf_object_t*, const char* text, unsigned length,
                  mf_data_block_t*)
{
    handle_text(text, length);
}

void chain_run(mf_global_context_t*, mf_object_t* object)
{
    int stage = int(reinterpret_cast<intptr_t>(object->context));
    g_hopTimes[g_round.load(std::memory_order_relaxed)][stage] = now_ns();
    if (stage == kChain - 1) {
        g_chainDone.fetch_add(1, std::memory_order_release);
    }
}

const mf_object_call_table_t sink_kind = {
    "bench_sink", 2,       0,       0,       sink_message, nullptr, nullptr, nullptr, nullptr,
    nullptr,      nullptr, nullptr, nullptr, nullptr,      nullptr, nullptr, 1};
const mf_object_call_table_t chain_kind = {
    "bench_chain", 7,       1,       0,       nullptr, nullptr, nullptr, chain_run, nullptr,
    nullptr,       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1};

std::atomic<uint64_t> g_instance{0};

void bench_status(uint64_t instance, uint64_t object, mf_status_t kind, const char* text)
{
    if (kind == MF_STATUS_REGISTER && object == 0 && strncmp(text, "Register", 8) == 0) {
        g_instance.store(instance);
    }
}

void bench_data(uint64_t, uint64_t, const char*, uint8_t*, unsigned) {}

mf_global_context_t* instance()
{
    static mf_global_context_t* mf = [] {
        zv_environment_initialise_multithreading(nullptr);
        mf_register_object(&sink_kind);
        mf_register_object(&chain_kind);
        mf_force_num_threads = kThreads;
        mf_init(MemoryAllocatorProviderBasic::Create(16), bench_status, bench_data, "bench");
        while (g_instance.load() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return mf_get_global_context(g_instance.load());
    }();
    return mf;
}

mf_object_t* make_object(mf_global_context_t* mf, uint64_t handle, const char* kind)
{
    mf_object_t* object = mf_claim_object_slot(mf, handle);
    mf_object_post_message(mf, object, MF_MESSAGE_CREATE, kind, unsigned(strlen(kind)), nullptr);
    while (object->status.load() != MF_OBJECT_NORMAL) {
        std::this_thread::yield();
    }
    return object;
}

void BM_ControlMessagesFramework(benchmark::State& state)
{
    mf_global_context_t* mf = instance();
    static std::vector<mf_object_t*> sinks;
    if (sinks.empty()) {
        for (int i = 0; i < kThreads; i++) {
            sinks.push_back(make_object(mf, 100 + uint64_t(i), "bench_sink"));
        }
    }
    for (auto _ : state) {
        g_handled.store(0);
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; t++) {
            posters.emplace_back([mf, t] {
                for (int m = 0; m < kMessages / kThreads; m++) {
                    mf_object_post_message(mf, sinks[size_t((t + m) % kThreads)],
                                           MF_MESSAGE_CONTROL, "set_bitrate 512000", 18, nullptr);
                }
            });
        }
        for (auto& poster : posters) {
            poster.join();
        }
        while (g_handled.load(std::memory_order_acquire) < kMessages) {
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_ControlMessagesFramework)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ControlMessagesMutexQueue(benchmark::State& state)
{
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable ready;
        std::deque<std::string> queue;
        bool done = false;
        g_handled.store(0);
        std::vector<std::thread> consumers;
        for (int c = 0; c < kThreads; c++) {
            consumers.emplace_back([&] {
                for (;;) {
                    std::unique_lock<std::mutex> hold(lock);
                    ready.wait(hold, [&] { return !queue.empty() || done; });
                    if (queue.empty()) {
                        return;
                    }
                    std::string text = std::move(queue.front());
                    queue.pop_front();
                    hold.unlock();
                    handle_text(text.data(), unsigned(text.size()));
                }
            });
        }
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; t++) {
            posters.emplace_back([&] {
                for (int m = 0; m < kMessages / kThreads; m++) {
                    {
                        std::lock_guard<std::mutex> hold(lock);
                        queue.emplace_back("set_bitrate 512000");
                    }
                    ready.notify_one();
                }
            });
        }
        for (auto& poster : posters) {
            poster.join();
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            done = true;
        }
        ready.notify_all();
        for (auto& consumer : consumers) {
            consumer.join();
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_ControlMessagesMutexQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

void report_hops(benchmark::State& state, std::vector<double>& hops)
{
    std::sort(hops.begin(), hops.end());
    state.counters["median_us"] = hops[hops.size() / 2];
    state.counters["p99_us"] = hops[hops.size() * 99 / 100];
}

void BM_NotifyChainFramework(benchmark::State& state)
{
    mf_global_context_t* mf = instance();
    static mf_object_t* chain[kChain];
    if (chain[0] == nullptr) {
        for (int i = 0; i < kChain; i++) {
            chain[i] = make_object(mf, 200 + uint64_t(i), "bench_chain");
            chain[i]->context = reinterpret_cast<void*>(intptr_t(i));
        }
        for (int i = 0; i + 1 < kChain; i++) {
            mf_object_add_consumer(mf, chain[i], chain[i + 1]);
        }
    }
    std::vector<double> hops;
    int lost = 0;
    for (auto _ : state) {
        std::vector<bool> complete(kChainRounds, false);
        for (int round = 0; round < kChainRounds; round++) {
            g_round.store(round);
            int done = g_chainDone.load();
            mf_object_post_run(mf, chain[0]);
            auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            // A notification that finds the consumer's 90 kHz time unchanged (the clock's
            // shared reading was not yet refreshed) is dropped by design: that round is lost.
            while (g_chainDone.load(std::memory_order_acquire) == done &&
                   std::chrono::steady_clock::now() < limit) {
            }
            complete[size_t(round)] = g_chainDone.load(std::memory_order_acquire) != done;
            lost += complete[size_t(round)] ? 0 : 1;
            // A consumer is notified again only once the 90 kHz clock has moved on, and the
            // media clock's readers share one value for up to half a millisecond.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int round = 0; round < kChainRounds; round++) {
            for (int i = 1; i < kChain && complete[size_t(round)]; i++) {
                hops.push_back(double(g_hopTimes[round][i] - g_hopTimes[round][i - 1]) / 1000.0);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kChainRounds);
    state.counters["lost_rounds"] = lost;
    report_hops(state, hops);
}
BENCHMARK(BM_NotifyChainFramework)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_NotifyChainPlainLoop(benchmark::State& state)
{
    std::vector<double> hops;
    mf_object_t stages[kChain];
    for (int i = 0; i < kChain; i++) {
        stages[i].context = reinterpret_cast<void*>(intptr_t(i));
    }
    for (auto _ : state) {
        for (int round = 0; round < kChainRounds; round++) {
            g_round.store(round);
            for (int i = 0; i < kChain; i++) {
                chain_run(nullptr, &stages[i]);
            }
        }
        for (int round = 0; round < kChainRounds; round++) {
            for (int i = 1; i < kChain; i++) {
                hops.push_back(double(g_hopTimes[round][i] - g_hopTimes[round][i - 1]) / 1000.0);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kChainRounds);
    report_hops(state, hops);
}
BENCHMARK(BM_NotifyChainPlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
