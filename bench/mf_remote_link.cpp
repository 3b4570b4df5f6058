// The remote link and the pipes.
// 1. 100,000 control messages of 200 bytes from this master process to an mf_peer slave over
//    loopback, until the slave has taken them all (a last message's answer comes back), against
//    a bare send/recv loop of the same frames between two threads.
// 2. 720p pictures per second from a producer in one instance to a consumer in another through
//    pipe source, transport and pipe sink, against a plain copy of the three planes.
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_object.h"
#include "media/media_framework/mf_objects.h"
#include "media/media_framework/mf_pipe_manager.h"
#include "media/media_framework/mf_remote.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int kMessages = 100000;
const uint64_t kSlave = 0xBEEF0700ull;

std::atomic<int> g_answers{0};
std::atomic<int> g_registered{0};
std::atomic<int> g_pictures{0};

std::atomic<int> g_otherStatus{0};

void status(uint64_t instance, uint64_t, mf_status_t kind, const char* text)
{
    // The pipe sink answers the closing "mark" with two error lines: its own report of the
    // message, then a second, general one. Neither is an error of the run.
    bool markAnswer = strstr(text, "Unrecognised message mark") != nullptr ||
                      strstr(text, "mf_pipe_sink: unrecognised message") != nullptr;
    if (kind == MF_STATUS_ERROR && !markAnswer) {
        g_otherStatus.fetch_add(1);
    }
    if (instance == kSlave && kind == MF_STATUS_REGISTER && strncmp(text, "Register", 8) == 0) {
        g_registered.store(1);
    }
    if (instance == kSlave && strstr(text, "Unrecognised message mark") != nullptr) {
        g_answers.fetch_add(1);
    }
}

void data(uint64_t, uint64_t, const char*, uint8_t*, unsigned) {}

unsigned short freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// The 200-byte control text: a global message the slave carries out silently.
std::string controlText()
{
    std::string text = "extra_debug";
    while (text.size() + 22 <= 200) {
        text += "\nsynchronize_debug off";
    }
    // The last value runs on ("offff..."): a word outside the set, taken without an error.
    text.resize(200, 'f');
    return text;
}

pid_t g_slave = -1;

bool startMasterAndSlave()
{
    static bool started = [] {
        char dir[] = "/tmp/mf_remote_bench_XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            return false;
        }
        setenv("XDG_RUNTIME_DIR", dir, 1);
        zv_environment_initialise_multithreading(nullptr);
        mf_load();
        mf_force_num_threads = 2;
        unsigned short port = freePort();
        mf_remote_port = port;
        mf_remote_init(MF_REMOTE_MASTER, MemoryAllocatorProviderBasic::Create(16), status, data,
                       "bench master");
        char token[80] = {0};
        FILE* f = fopen(mf_remote_token_file(), "r");
        if (f == nullptr || fread(token, 1, 64, f) != 64) {
            return false;
        }
        fclose(f);
        std::string script = std::string(dir) + "/slave.script";
        FILE* s = fopen(script.c_str(), "w");
        fputs("sleep 600000\n", s);
        fclose(s);
        std::string master = "127.0.0.1:" + std::to_string(port);
        setenv("MF_HOST", "7", 1);
        setenv("MF_MASTER", master.c_str(), 1);
        setenv("MF_TOKEN", token, 1);
        g_slave = fork();
        if (g_slave == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execl(MF_PEER_PROGRAM, "mf_peer", "--slave", "--workers", "2", script.c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 30000 && g_registered.load() == 0; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        mf_remote_controlf(kSlave, 0, "create pipe_sink\nhandle 5");
        atexit([] {
            if (g_slave > 0) {
                kill(g_slave, SIGKILL);
                waitpid(g_slave, nullptr, 0);
            }
        });
        return g_registered.load() != 0;
    }();
    return started;
}

void BM_RemoteControlToSlave(benchmark::State& state)
{
    if (!startMasterAndSlave()) {
        state.SkipWithError("the slave did not start");
        return;
    }
    const std::string text = controlText();
    for (auto _ : state) {
        int answers = g_answers.load();
        for (int i = 0; i < kMessages; i++) {
            mf_remote_control(kSlave, kSlave, 0, text.data(), uint32_t(text.size()));
        }
        // The slave takes messages in order: the answer to the last one closes the run.
        mf_remote_controlf(kSlave, 5, "mark");
        while (g_answers.load() == answers) {
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    // The slave must carry the messages out silently, or the answers would be timed too.
    state.counters["errors"] = g_otherStatus.load();
}
BENCHMARK(BM_RemoteControlToSlave)->Unit(benchmark::kMillisecond)->UseRealTime();

bool readExactly(int fd, uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t got = recv(fd, p, n, 0);
        if (got <= 0) {
            return false;
        }
        p += got;
        n -= size_t(got);
    }
    return true;
}

// The same frames (3-byte frame head, 28-byte packet head, text, zero) sent and received by
// hand: one send per frame, the receiver reading head then payload.
void BM_BareSendRecv(benchmark::State& state)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    listen(listener, 1);
    int sender = socket(AF_INET, SOCK_STREAM, 0);
    connect(sender, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int receiver = accept(listener, nullptr, nullptr);
    int one = 1;
    setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string text = controlText();
    std::vector<uint8_t> frame(3 + 28 + text.size() + 1, 0);
    uint32_t length = uint32_t(frame.size() - 2);
    frame[0] = uint8_t(length);
    frame[1] = uint8_t(length >> 8);
    frame[3] = 3;
    memcpy(&frame[31], text.data(), text.size());
    for (auto _ : state) {
        std::thread reader([&] {
            uint8_t head[3];
            std::vector<uint8_t> payload(65536);
            for (int i = 0; i < kMessages; i++) {
                if (!readExactly(receiver, head, 3)) {
                    return;
                }
                size_t size = size_t(head[0] | head[1] << 8) - 1;
                if (!readExactly(receiver, payload.data(), size)) {
                    return;
                }
                benchmark::DoNotOptimize(payload[0]);
            }
        });
        for (int i = 0; i < kMessages; i++) {
            send(sender, frame.data(), frame.size(), MSG_NOSIGNAL);
        }
        reader.join();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    close(sender);
    close(receiver);
    close(listener);
}
BENCHMARK(BM_BareSendRecv)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------------
// Pictures through a pipe

struct BenchMaker
{
    std::mutex lock;
    std::vector<std::pair<uint16_t, video_output*>> outputs;
};
// Set on the framework's thread when the pipe's far end makes the object.
std::atomic<BenchMaker*> g_maker{nullptr};

void* makerOutput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    auto* m = static_cast<BenchMaker*>(object->context);
    std::lock_guard<std::mutex> hold(m->lock);
    for (auto& o : m->outputs) {
        if (o.first == index) {
            return o.second;
        }
    }
    auto* out = new video_output;
    video_output_init(out);
    m->outputs.emplace_back(index, out);
    return out;
}

void makerCreate(mf_global_context_t*, mf_object_t* object)
{
    auto* maker = new BenchMaker;
    object->context = maker;
    g_maker.store(maker);
}

int takerPush(void*, videosurface*)
{
    g_pictures.fetch_add(1);
    return 0;
}

void takerCreate(mf_global_context_t*, mf_object_t* object)
{
    auto* in = new video_input;
    video_input_init(in);
    in->consumer_context = in;
    in->push = takerPush;
    object->context = in;
}

void* takerInput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return object->context;
}

const mf_object_call_table_t bench_maker = {
    "bench_maker", 5,           0,       3000,    nullptr, nullptr,     nullptr, nullptr, nullptr,
    nullptr,       makerCreate, nullptr, nullptr, nullptr, makerOutput, nullptr, 1};
const mf_object_call_table_t bench_taker = {
    "bench_taker", 5,           0,       3000,    nullptr, nullptr, nullptr,    nullptr, nullptr,
    nullptr,       takerCreate, nullptr, nullptr, nullptr, nullptr, takerInput, 1};

videosurface* picture720()
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 1280, 720, 0);
    memset(s->y, 90, size_t(s->stride_y) * 720);
    memset(s->u, 120, size_t(s->stride_uv) * 360);
    memset(s->v, 130, size_t(s->stride_uv) * 360);
    return s;
}

void BM_PipePictures720p(benchmark::State& state)
{
    if (!startMasterAndSlave()) {
        state.SkipWithError("no framework");
        return;
    }
    static uint64_t a = 0, b = 0;
    if (a == 0) {
        mf_register_object(&bench_maker);
        mf_register_object(&bench_taker);
        // Two local instances beside the master role (host 0).
        static std::atomic<int> made{0};
        static std::vector<uint64_t> handles;
        static std::mutex lock;
        auto registered = [](uint64_t instance, uint64_t object, mf_status_t kind, const char* t) {
            if (object == 0 && kind == MF_STATUS_REGISTER && strncmp(t, "Register", 8) == 0) {
                std::lock_guard<std::mutex> hold(lock);
                handles.push_back(instance);
                made.fetch_add(1);
            }
        };
        mf_init(MemoryAllocatorProviderBasic::Create(16), registered, data, "pipe A");
        mf_init(MemoryAllocatorProviderBasic::Create(16), registered, data, "pipe B");
        while (made.load() < 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        a = std::min(handles[0], handles[1]);
        b = std::max(handles[0], handles[1]);
        mf_pipe_manager_register_host(a, nullptr);
        mf_pipe_manager_register_host(b, nullptr);
        mf_remote_controlf(a, 0, "create bench_maker\nhandle 1");
        mf_remote_controlf(b, 0, "create bench_taker\nhandle 2");
        mf_remote_connect(a, b, 1, 2);
        // Wait until the maker exists (its creation is carried out on the framework's thread,
        // after the control message returns) and the pipe carries pictures.
        while (g_maker.load() == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        BenchMaker* maker = g_maker.load();
        videosurface* s = picture720();
        while (g_pictures.load() == 0) {
            std::lock_guard<std::mutex> hold(maker->lock);
            for (auto& o : maker->outputs) {
                if (o.second->connected_to != nullptr) {
                    o.second->push(o.second->consumer_context, s);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        videosurface_destroy(s);
    }
    videosurface* s = picture720();
    const int kPictures = 200;
    for (auto _ : state) {
        int start = g_pictures.load();
        int sent = 0;
        // The pipe source keeps 8 pictures; keep at most 4 in flight so none is dropped.
        while (g_pictures.load() - start < kPictures) {
            if (sent - (g_pictures.load() - start) < 4 && sent < kPictures) {
                BenchMaker* maker = g_maker.load();
                std::lock_guard<std::mutex> hold(maker->lock);
                for (auto& o : maker->outputs) {
                    if (o.second->connected_to != nullptr) {
                        o.second->push(o.second->consumer_context, s);
                    }
                }
                sent++;
            } else {
                std::this_thread::yield();
            }
        }
    }
    videosurface_destroy(s);
    state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_PipePictures720p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainPlaneCopy720p(benchmark::State& state)
{
    videosurface* s = picture720();
    for (auto _ : state) {
        videosurface* copy = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 1280, 720, 0);
        for (int y = 0; y < 720; y++) {
            memcpy(copy->y + y * copy->stride_y, s->y + y * s->stride_y, 1280);
        }
        for (int y = 0; y < 360; y++) {
            memcpy(copy->u + y * copy->stride_uv, s->u + y * s->stride_uv, 640);
            memcpy(copy->v + y * copy->stride_uv, s->v + y * s->stride_uv, 640);
        }
        benchmark::DoNotOptimize(copy->y[0]);
        videosurface_destroy(copy);
    }
    videosurface_destroy(s);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainPlaneCopy720p);

} // namespace

BENCHMARK_MAIN();
