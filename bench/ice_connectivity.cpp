// Time from nothing to ICE completion on both sides, for two of our agents over loopback host
// candidates, and for two agents of an ICE library doing the same (to "ready" on both), in the
// same run. Each side's clock starts before its agents exist, so both figures hold the same
// work: making the agents, binding their host sockets (our rig binds them when it adds the
// component, the library when it gathers), gathering, and the checks. Credentials and
// candidates are exchanged as soon as gathering allows.
#include "common/zv_environment/zv_thread.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_component.h"
#include "tests/protocols/ice/ice_test_runtime.h"
#include "tests/protocols/ice/nice_test_peer.h"
#include "tests/protocols/ice/turn_test_peers.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

namespace {

Ice::AgentConfiguration benchConfiguration(bool controlling)
{
    Ice::AgentConfiguration c = {};
    c.controlling = controlling;
    snprintf(c.softwareName, sizeof c.softwareName, "Zavelin");
    c.candidateSetupTimeout = 3000;
    return c;
}

bool bothComplete(zvtest::AgentRig& a, zvtest::AgentRig& b)
{
    std::lock_guard<std::mutex> la(a.events.m_mutex);
    std::lock_guard<std::mutex> lb(b.events.m_mutex);
    return !a.events.m_completes.empty() && !b.events.m_completes.empty();
}

// Seconds from activation to both completions, negative on failure.
double oursOnce()
{
    const auto start = std::chrono::steady_clock::now();
    zvtest::AgentRig a(benchConfiguration(true));
    zvtest::AgentRig b(benchConfiguration(false));
    a.add(1, {zvtest::hostConfiguration(0, nullptr, 0, "")});
    b.add(1, {zvtest::hostConfiguration(0, nullptr, 0, "")});
    a.agent->activate();
    b.agent->activate();
    Ice::AgentAttributes ca, cb;
    a.agent->getLocalAgentAttributes(&ca);
    b.agent->getLocalAgentAttributes(&cb);
    a.agent->setRemoteAgentAttributes(&cb);
    b.agent->setRemoteAgentAttributes(&ca);
    std::vector<IceCandidate> la = a.local(0), lb = b.local(0);
    a.components[0]->configureRemoteCandidates(lb.data(), unsigned(lb.size()));
    b.components[0]->configureRemoteCandidates(la.data(), unsigned(la.size()));
    const auto limit = start + std::chrono::seconds(5);
    while (!bothComplete(a, b) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const auto end = std::chrono::steady_clock::now();
    return bothComplete(a, b) ? std::chrono::duration<double>(end - start).count() : -1.0;
}

double libraryOnce()
{
    const auto start = std::chrono::steady_clock::now();
    zvtest::NicePeer a(true, 1);
    zvtest::NicePeer b(false, 1);
    if (!a.gather() || !b.gather())
        return -1.0;
    a.setRemote(b.ufrag(), b.password());
    b.setRemote(a.ufrag(), a.password());
    a.setRemoteCandidates(1, b.localCandidates(1));
    b.setRemoteCandidates(1, a.localCandidates(1));
    const auto limit = start + std::chrono::seconds(5);
    while (!(a.ready(1) && b.ready(1)) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const auto end = std::chrono::steady_clock::now();
    return a.ready(1) && b.ready(1) ? std::chrono::duration<double>(end - start).count() : -1.0;
}

void runTimed(benchmark::State& state, double (*once)())
{
    zvtest::iceRuntime();
    for (int i = 0; i < 3; ++i)
        once();
    for (auto _ : state) {
        const double seconds = once();
        if (seconds < 0) {
            state.SkipWithError("ICE did not complete");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_OursActivateToComplete(benchmark::State& state)
{
    runTimed(state, oursOnce);
}
BENCHMARK(BM_OursActivateToComplete)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_IceLibraryGatherToReady(benchmark::State& state)
{
    runTimed(state, libraryOnce);
}
BENCHMARK(BM_IceLibraryGatherToReady)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
