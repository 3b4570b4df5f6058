// The media sessions' change queue against a deque under a mutex and condition variable: three
// threads record 100,000 mute changes in all (each on a media session of its own) and the
// media-sessions thread applies them; the rival's three producers push the same changes into one
// std::deque that one consumer thread drains, applying each. Both finish when every change has
// been recorded and nothing is left to apply.
#include "client_core/media/media_services.h"
#include "client_core/zv_control/client_core_zv_control_media_sessions.h"
#include "common/zv_environment/zv_environment.h"
#include "tests/fakes/fake_media_factory.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const int kChanges = 100000;
const int kThreads = 3;

class Quiet : public ClientCore::ZvControl::MediaSessionEventHandler
{
public:
    void sessionConnected() override {}
    void serverAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement&) override {}
    bool serverRequestedStreams(bool, bool, bool, bool, bool) override { return true; }
    void serverRequestedBackchannelStreams(const ZvGuid&, bool, bool) override {}
    void sessionFailed(Xmpp::ERROR_CONDITION) override {}
    void mediaFailed(bool) override {}
};

void BM_ChangeQueue(benchmark::State& state)
{
    zv_environment_initialise_multithreading(nullptr);
    ClientCore::ZvControl::mediaSessionsInit(true, true, nullptr);
    fakemedia::FakeMediaFactory factory;
    Quiet handler;
    ClientCore::ZvControl::MediaSessionCreateParameters p = {};
    p.m_flagA = p.m_flagB = true;
    std::vector<ClientCore::ZvControl::MediaSession*> sessions;
    for (int i = 0; i < kThreads; ++i) {
        ZvGuid guid = {};
        guid.bytes[0] = static_cast<unsigned char>(i + 1);
        sessions.push_back(static_cast<ClientCore::ZvControl::MediaSession*>(
            ClientCore::ZvControl::createMediaSession(&p, &guid, nullptr, "mix", nullptr, &handler,
                                                      &factory, nullptr, 2)));
    }
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ClientCore::ZvControl::MediaSessionChanges* changes = sessions[t]->changes();
                for (int i = t; i < kChanges; i += kThreads)
                    changes->audioMuteChange((i & 2) != 0);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        ClientCore::ZvControl::waitForMediaSessionsIdle(60000);
    }
    for (ClientCore::ZvControl::MediaSession* session : sessions)
        session->destroy(false);
    factory.calls();
    state.SetItemsProcessed(state.iterations() * kChanges);
}

struct Change
{
    int m_session;
    bool m_muted;
};

void BM_DequeMutexConditionVariable(benchmark::State& state)
{
    bool muted[kThreads] = {};
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Change> queue;
        bool producersDone = false;
        std::thread consumer([&] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                wake.wait(lock, [&] { return !queue.empty() || producersDone; });
                if (queue.empty())
                    return;
                Change change = queue.front();
                queue.pop_front();
                muted[change.m_session] = change.m_muted;
            }
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = t; i < kChanges; i += kThreads) {
                    {
                        std::lock_guard<std::mutex> hold(mutex);
                        queue.push_back({t, (i & 2) != 0});
                    }
                    wake.notify_one();
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        {
            std::lock_guard<std::mutex> hold(mutex);
            producersDone = true;
        }
        wake.notify_one();
        consumer.join();
    }
    benchmark::DoNotOptimize(muted);
    state.SetItemsProcessed(state.iterations() * kChanges);
}

} // namespace

BENCHMARK(BM_ChangeQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DequeMutexConditionVariable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
