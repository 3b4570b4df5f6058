// IQ ping round trips (XEP-0199) per second over one signed-in connection to a prosody on
// loopback, and to an ejabberd (the ...Ejabberd pairs): this stack against libstrophe, in the
// same run and against the same server, with the repetitions of both taken in turn. The argument is
// the number of pings in flight: with 1 (serial) each side sends the next ping from the handler of
// the previous answer, so the figure is the latency of one full round trip through client and
// server; with 16 (pipelined) every answer sends one more ping while 15 are still out. Both sign in
// without TLS. Most of a round trip is the server's (prosody takes some six times the client's
// processor time), so the figures follow the machine's load; this stack does its work on its
// receive thread, which an instruction count of the benchmark's own thread alone does not see.
// Serial, the client's own part of a round trip is the same on both sides (traced: some 15 us from
// the wake-up to the read, 25 us from the read to the next ping's write, one read and one write a
// round trip each), so both serial figures come out level within the machine's noise: the rest is
// the server's. Against ejabberd (neither STARTTLS nor compression, as with prosody) the server's
// share is larger still: profiled, the Erlang schedulers take some nine tenths of the processor
// time of a serial run and this program (both its threads) under a tenth, most of that in the
// kernel's socket calls; the stack's own functions are each below one percent.
//
// Needs prosody and ejabberd (the program starts its own of each in a temporary folder, ejabberd
// only as root); without one, its benchmarks are skipped.
#include "bench/support/bench_main.h"
#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/xmpp/iq_handler.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_ping.h"
#include "tests/protocols/xmpp/ejabberd_server.h"
#include "tests/protocols/xmpp/prosody_server.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <strophe.h>
#include <vector>

namespace {

// Answers counted in one iteration.
const unsigned ROUND_TRIPS = 1000;

// Started on first use; stopped, with their folders removed, when the benchmarks are done.
std::unique_ptr<xmpptest::ProsodyServer> g_prosody;
std::unique_ptr<xmpptest::EjabberdServer> g_ejabberd;

enum SERVER { SERVER_PROSODY, SERVER_EJABBERD };

// The port of the server, 0 when it cannot run here.
unsigned short serverPort(SERVER which)
{
    static bool prosodyTried = false, ejabberdTried = false;
    if (which == SERVER_PROSODY && !prosodyTried) {
        prosodyTried = true;
        g_prosody = std::make_unique<xmpptest::ProsodyServer>();
        if (!g_prosody->start({"bench", "strophe"})) {
            std::fprintf(stderr, "prosody: %s\n", g_prosody->error().c_str());
            g_prosody.reset();
        }
    }
    if (which == SERVER_EJABBERD && !ejabberdTried) {
        ejabberdTried = true;
        g_ejabberd = std::make_unique<xmpptest::EjabberdServer>();
        // Both sides on the bare stanza path, as with prosody.
        xmpptest::EjabberdServer::Options options;
        options.startTlsRequired = false;
        options.zlib = false;
        if (!g_ejabberd->start({"bench", "strophe"}, options)) {
            std::fprintf(stderr, "ejabberd: %s\n", g_ejabberd->error().c_str());
            g_ejabberd.reset();
        }
    }
    if (which == SERVER_PROSODY)
        return g_prosody ? g_prosody->port() : 0;
    return g_ejabberd ? g_ejabberd->port() : 0;
}

// The runtime as the desktop program sets it up: mutex debugging on, without the lock-order
// checker the tests add.
void initialiseRuntime()
{
    static bool done = [] {
        zv_environment_initialise_multithreading(nullptr);
        zv_environment_initialise_mutex_debug(true);
        zv_timer_init();
        ZvRandom::initialise();
        return true;
    }();
    (void)done;
}

// ---- This stack ----------------------------------------------------------------------------

class PingLoop : public Xmpp::CommonEventHandler, public Xmpp::IqResponseHandler
{
public:
    void connected() override { signal(m_connected); }
    void disconnected(Xmpp::DISCONNECT_REASON) override { signal(m_disconnected); }
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
    // Receive thread: the next ping goes out from here.
    void gotResponse() override
    {
        if (m_condition != Xmpp::ERROR_CONDITION_NONE) {
            m_failed = true;
            signal(m_done);
            return;
        }
        if (++m_answers >= m_target) {
            signal(m_done);
            return;
        }
        if (m_sent < m_target) {
            ++m_sent;
            m_pinger->sendPing("localhost", this);
        }
    }
    void signal(bool& flag)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        flag = true;
        m_changed.notify_all();
    }
    bool wait(bool& flag)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return flag; });
    }

    Xmpp::PingerInterface* m_pinger = nullptr;
    unsigned m_answers = 0;
    unsigned m_sent = 0;
    unsigned m_target = 0;
    bool m_failed = false;
    bool m_connected = false, m_disconnected = false, m_done = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

void pingRoundTripOurs(benchmark::State& state, SERVER which)
{
    const unsigned short port = serverPort(which);
    if (!port) {
        state.SkipWithError("the server is not available");
        return;
    }
    initialiseRuntime();
    xmpptest::TestAllocator allocator;
    PingLoop loop;
    Xmpp::ClientInterface* client = Xmpp::createClient(&loop, &allocator, 3000);
    client->setJid("bench@localhost");
    client->setPassword("pw");
    client->setServerAddressAndPort("127.0.0.1", port);
    client->logon(false, false);
    if (!loop.wait(loop.m_connected)) {
        state.SkipWithError("sign-in failed");
        client->destroy();
        return;
    }
    loop.m_pinger = client->createPing();
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(loop.m_mutex);
            loop.m_done = false;
        }
        loop.m_answers = 0;
        loop.m_target = ROUND_TRIPS;
        // Counted before the first ping leaves: answers may come while the window fills.
        const unsigned window = static_cast<unsigned>(state.range(0));
        loop.m_sent = window;
        for (unsigned i = 0; i < window; ++i)
            loop.m_pinger->sendPing("localhost", &loop);
        if (!loop.wait(loop.m_done) || loop.m_failed) {
            state.SkipWithError("ping failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ROUND_TRIPS);
    delete loop.m_pinger;
    client->disconnect();
    loop.wait(loop.m_disconnected);
    client->destroy();
}
void BM_PingRoundTripOurs(benchmark::State& state)
{
    pingRoundTripOurs(state, SERVER_PROSODY);
}
void BM_PingRoundTripOursEjabberd(benchmark::State& state)
{
    pingRoundTripOurs(state, SERVER_EJABBERD);
}
BENCHMARK(BM_PingRoundTripOurs)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PingRoundTripOursEjabberd)
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- libstrophe ------------------------------------------------------------------------------

struct StropheLoop
{
    xmpp_ctx_t* ctx = nullptr;
    xmpp_conn_t* conn = nullptr;
    bool connected = false;
    bool failed = false;
    unsigned answers = 0;
    unsigned sent = 0;
    unsigned target = 0;
    unsigned next = 0;
};

void sendStrophePing(StropheLoop* loop);

int onStropheAnswer(xmpp_conn_t*, xmpp_stanza_t* stanza, void* data)
{
    StropheLoop* loop = static_cast<StropheLoop*>(data);
    const char* type = xmpp_stanza_get_type(stanza);
    if (!type || std::strcmp(type, "result") != 0)
        loop->failed = true;
    else if (++loop->answers < loop->target && loop->sent < loop->target)
        sendStrophePing(loop);
    return 0; // one answer per id handler
}

void sendStrophePing(StropheLoop* loop)
{
    char id[32];
    std::snprintf(id, sizeof(id), "p%u", loop->next++);
    xmpp_stanza_t* iq = xmpp_iq_new(loop->ctx, "get", id);
    xmpp_stanza_set_to(iq, "localhost");
    xmpp_stanza_t* ping = xmpp_stanza_new(loop->ctx);
    xmpp_stanza_set_name(ping, "ping");
    xmpp_stanza_set_ns(ping, "urn:xmpp:ping");
    xmpp_stanza_add_child(iq, ping);
    xmpp_stanza_release(ping);
    ++loop->sent;
    xmpp_id_handler_add(loop->conn, onStropheAnswer, id, loop);
    xmpp_send(loop->conn, iq);
    xmpp_stanza_release(iq);
}

void onStropheConnection(xmpp_conn_t*, xmpp_conn_event_t status, int, xmpp_stream_error_t*,
                         void* data)
{
    StropheLoop* loop = static_cast<StropheLoop*>(data);
    if (status == XMPP_CONN_CONNECT)
        loop->connected = true;
    else
        loop->failed = true;
}

void pingRoundTripLibstrophe(benchmark::State& state, SERVER which)
{
    const unsigned short port = serverPort(which);
    if (!port) {
        state.SkipWithError("the server is not available");
        return;
    }
    xmpp_initialize();
    StropheLoop loop;
    loop.ctx = xmpp_ctx_new(nullptr, nullptr);
    loop.conn = xmpp_conn_new(loop.ctx);
    xmpp_conn_set_flags(loop.conn, XMPP_CONN_FLAG_DISABLE_TLS);
    xmpp_conn_set_jid(loop.conn, "strophe@localhost");
    xmpp_conn_set_pass(loop.conn, "pw");
    xmpp_connect_client(loop.conn, "127.0.0.1", port, onStropheConnection, &loop);
    for (int i = 0; i < 3000 && !loop.connected && !loop.failed; ++i)
        xmpp_run_once(loop.ctx, 10);
    if (!loop.connected) {
        state.SkipWithError("libstrophe sign-in failed");
    } else {
        for (auto _ : state) {
            loop.answers = 0;
            loop.sent = 0;
            loop.target = ROUND_TRIPS;
            for (int64_t i = 0; i < state.range(0); ++i)
                sendStrophePing(&loop);
            while (loop.answers < loop.target && !loop.failed)
                xmpp_run_once(loop.ctx, 100);
            if (loop.failed) {
                state.SkipWithError("ping failed");
                break;
            }
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ROUND_TRIPS);
        xmpp_disconnect(loop.conn);
        for (int i = 0; i < 100; ++i)
            xmpp_run_once(loop.ctx, 10);
    }
    xmpp_conn_release(loop.conn);
    xmpp_ctx_free(loop.ctx);
    xmpp_shutdown();
}
void BM_PingRoundTripLibstrophe(benchmark::State& state)
{
    pingRoundTripLibstrophe(state, SERVER_PROSODY);
}
void BM_PingRoundTripLibstropheEjabberd(benchmark::State& state)
{
    pingRoundTripLibstrophe(state, SERVER_EJABBERD);
}
BENCHMARK(BM_PingRoundTripLibstrophe)
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PingRoundTripLibstropheEjabberd)
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Ten repetitions of half a second each, unless the command line says otherwise (an
    // instruction count asks for other figures).
    static char repetitions[] = "--benchmark_repetitions=10";
    static char minTime[] = "--benchmark_min_time=0.5";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, {repetitions, minTime});
    return benchMainInterleavedThen(static_cast<int>(args.size()), args.data(), [] {
        g_prosody.reset();
        g_ejabberd.reset();
    });
}
