// A model's event queue: 10,000 events pushed from a second thread (each under the hub's events
// mutex, as the network threads do) and drained on this thread with processEvent (each event
// deleted under the mutex, as the UI thread does), against a std::deque of events behind a
// std::mutex doing the same. Argument: ZvMutex debugging off (0) or on (1, as the program runs).
#include "bench/support/model_hub.h"
#include "client_core/models/model.h"
#include "client_core/models/user_models.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_environment/zv_mutex.h"
#include "tests/client_core/models/support/test_desktop.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>
#include <thread>

namespace {

using namespace ClientCore::Models;

const int EVENTS = 10000;

class CountEvent : public TypedModelEvent
{
public:
    explicit CountEvent(int32_t value) : TypedModelEvent(value) {}
};

class Counter : public Model
{
public:
    explicit Counter(UserModels* user) : Model(user, false) {}
    const std::string& getModelName() const override
    {
        static const std::string name("Counter");
        return name;
    }
    void push(CountEvent* event) { pushEventImpl(event, __FILE__, __LINE__); }
    CountEvent* processEvent()
    {
        getModelHub()->deletingObject();
        CountEvent* event = popEvent<CountEvent>();
        getModelHub()->doneDeletingObject();
        return event;
    }
};

struct Hub
{
    Hub()
    {
        user = models.user;
        user->deletingObject();
        counter = new modeltest::TestModel<Counter>(user);
        user->doneDeletingObject();
    }
    benchhub::ModelHub models;
    UserModels* user;
    modeltest::TestModel<Counter>* counter;
};

Hub& hub()
{
    static Hub instance;
    return instance;
}

void BM_ModelEventQueue(benchmark::State& state)
{
    Hub& h = hub();
    zv_environment_initialise_mutex_debug(state.range(0) != 0);
    for (auto _ : state) {
        std::thread producer([&] {
            for (int i = 0; i < EVENTS; ++i) {
                h.user->deletingObject();
                h.counter->push(new CountEvent(i));
                h.user->doneDeletingObject();
            }
        });
        int drained = 0;
        int64_t sum = 0;
        while (drained < EVENTS) {
            CountEvent* event = h.counter->processEvent();
            if (!event) {
                std::this_thread::yield();
                continue;
            }
            sum += event->getType();
            h.user->deletingObject();
            delete event;
            h.user->doneDeletingObject();
            ++drained;
        }
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    zv_environment_initialise_mutex_debug(false);
}

void BM_DequeWithMutex(benchmark::State& state)
{
    std::mutex mutex;
    std::deque<CountEvent*> queue;
    for (auto _ : state) {
        std::thread producer([&] {
            for (int i = 0; i < EVENTS; ++i) {
                CountEvent* event = new CountEvent(i);
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(event);
            }
        });
        int drained = 0;
        int64_t sum = 0;
        while (drained < EVENTS) {
            CountEvent* event = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!queue.empty()) {
                    event = queue.front();
                    queue.pop_front();
                }
            }
            if (!event) {
                std::this_thread::yield();
                continue;
            }
            sum += event->getType();
            delete event;
            ++drained;
        }
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_ModelEventQueue)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DequeWithMutex)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
