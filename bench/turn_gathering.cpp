// Time from activate to the relayed candidate of one UDP component through a TURN server
// (coturn on loopback, started here), for our ICE agent and for an ICE library's agent gathering
// a relay candidate from the same server, in the same run. Both answer a 401 challenge first.
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice_agent.h"
#include "protocols/ice/ice_allocation.h"
#include "protocols/ice/ice_component.h"
#include "tests/protocols/ice/ice_test_runtime.h"
#include "tests/protocols/ice/turn_test_peers.h"

#include <agent.h>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

zvtest::CoturnServer* turnServer()
{
    static zvtest::CoturnServer* server = [] {
        zvtest::iceRuntime();
        auto* made = new zvtest::CoturnServer;
        if (!made->start())
            return static_cast<zvtest::CoturnServer*>(nullptr);
        return made;
    }();
    return server;
}

void BM_OursActivateToRelayed(benchmark::State& state)
{
    zvtest::CoturnServer* server = turnServer();
    if (server == nullptr) {
        state.SkipWithError("turnserver did not start");
        return;
    }
    Ice::AgentConfiguration configuration = {};
    configuration.candidateSetupTimeout = 3000;
    // One gathering: the seconds from activate to the relayed candidate, negative on failure.
    auto gatherOnce = [&]() -> double {
        zvtest::AgentEvents events;
        Ice::Agent* agent = Ice::Agent::createAgent(&configuration, &events);
        zvtest::LoopbackOwner owner(server);
        Ice::ComponentConfiguration* c = new Ice::ComponentConfiguration();
        c->componentId = 1;
        c->hostCandidateCount = 1;
        c->hostCandidates[0] = zvtest::hostConfiguration(owner.addUdpSocket(), server,
                                                         server->m_port, server->m_password);
        Ice::ComponentImplementation* component = agent->registerComponent(c, &owner);
        delete c;
        owner.attach(component);
        const auto start = std::chrono::steady_clock::now();
        agent->activate();
        const bool relayed = events.waitFor([&] { return !events.m_gathered.empty(); }, 5000);
        const auto end = std::chrono::steady_clock::now();
        // Released, so that a later socket on the same port meets no stale allocation.
        agent->disconnect();
        events.waitFor([&] { return !events.m_disconnects.empty(); }, 6000);
        owner.stop();
        component->deregister();
        agent->destroy();
        return relayed ? std::chrono::duration<double>(end - start).count() : -1.0;
    };
    // The server's first sessions are slow whoever asks: warm it up unmeasured.
    for (int i = 0; i < 3; ++i)
        gatherOnce();
    for (auto _ : state) {
        const double seconds = gatherOnce();
        if (seconds < 0) {
            state.SkipWithError("no relayed candidate");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_OursActivateToRelayed)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

struct NiceGathering
{
    bool relayed = false;
};

void onNiceCandidate(NiceAgent*, NiceCandidate* candidate, gpointer data)
{
    if (candidate->type == NICE_CANDIDATE_TYPE_RELAYED)
        static_cast<NiceGathering*>(data)->relayed = true;
}

void onNiceData(NiceAgent*, guint, guint, guint, gchar*, gpointer) {}

void BM_IceLibraryActivateToRelayed(benchmark::State& state)
{
    zvtest::CoturnServer* server = turnServer();
    if (server == nullptr) {
        state.SkipWithError("turnserver did not start");
        return;
    }
    GMainContext* context = g_main_context_new();
    // The agent's close reports back on the thread's default context: ours, so that the pump
    // sees it (on the global default one nobody ran, each cycle waited out the pump's limit).
    g_main_context_push_thread_default(context);
    auto pump = [&](const bool* done, int seconds) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!*done && std::chrono::steady_clock::now() < limit)
            if (!g_main_context_iteration(context, FALSE))
                g_usleep(50);
    };
    auto gatherOnce = [&]() -> double {
        NiceAgent* agent = nice_agent_new(context, NICE_COMPATIBILITY_RFC5245);
        g_object_set(agent, "upnp", FALSE, "ice-tcp", FALSE, NULL);
        NiceAddress local;
        nice_address_init(&local);
        nice_address_set_from_string(&local, "127.0.0.1");
        nice_agent_add_local_address(agent, &local);
        NiceGathering gathering;
        g_signal_connect(agent, "new-candidate-full", G_CALLBACK(onNiceCandidate), &gathering);
        guint stream = nice_agent_add_stream(agent, 1);
        nice_agent_set_relay_info(agent, stream, 1, "127.0.0.1", server->m_port,
                                  server->m_user.c_str(), server->m_password.c_str(),
                                  NICE_RELAY_TYPE_TURN_UDP);
        // The agent reads its sockets only once a receiver is attached.
        nice_agent_attach_recv(agent, stream, 1, context, onNiceData, nullptr);
        const auto start = std::chrono::steady_clock::now();
        nice_agent_gather_candidates(agent, stream);
        pump(&gathering.relayed, 5);
        const auto end = std::chrono::steady_clock::now();
        bool closed = false;
        nice_agent_close_async(
            agent, [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; },
            &closed);
        pump(&closed, 6);
        nice_agent_remove_stream(agent, stream);
        g_object_unref(agent);
        while (g_main_context_iteration(context, FALSE)) {
        }
        return gathering.relayed ? std::chrono::duration<double>(end - start).count() : -1.0;
    };
    for (int i = 0; i < 3; ++i)
        gatherOnce();
    for (auto _ : state) {
        const double seconds = gatherOnce();
        if (seconds < 0) {
            state.SkipWithError("no relayed candidate");
            break;
        }
        state.SetIterationTime(seconds);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}
BENCHMARK(BM_IceLibraryActivateToRelayed)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
