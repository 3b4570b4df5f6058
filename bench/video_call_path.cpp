// One direction of a video call at 720p30: ffmpeg's test pattern played by a video_file object
// into a video_encoder object ("h264", 2 Mbit/s), its RTP looped back through the data callback
// into a video_decoder object, whose pictures reach a sink object; against the same nodes
// driven directly in one thread at the clip's rate (file, encoder node, packets straight into
// the decoder node, the decoder's media control and key frame requests straight back to the
// encoder, as the framework path loops them), in the same run. The counter cpu_ms_per_frame is the
// process CPU time per delivered picture (the direct path runs first, in a child process, before
// any instance exists); the framework row also gives the end-to-end latency from the picture
// leaving the file to its decoded copy reaching the sink (latency_median_ms, latency_p99_ms),
// the ratio of the two CPU figures (cpu_ratio) and what the instance costs idle
// (idle_cpu_ms_per_s).
#include "bench/support/bench_main.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/kinds/mf_video_decoder.h"
#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_internal.h"
#include "media/media_framework/mf_objects.h"
#include "media/video/include/video_codecs.h"
#include "media/video/video_decoder/video_decoder_node.h"
#include "media/video/video_encoder/video_encoder_node.h"
#include "media/video/videofile/videofile.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_draw.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kFrames = 90; // 3 s; the 30-frame clip plays three times
const uint32_t kBitRate = 2000000;
const char* const kClipName = "pattern_1280x720_30.yuv";
const int kClipRate = 30;
// The gradual refresh period the encoder object sets on its first configuration.
const uint32_t kFirstRefreshMs = 120000;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The media debug folder holding the clip, made once and removed at exit; empty without ffmpeg.
std::string g_madeFolder;

const std::string& clipFolder()
{
    static std::string folder = [] {
        char dir[] = "/tmp/zv_video_call_bench_XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            return std::string();
        }
        g_madeFolder = dir;
        std::string command = std::string("ffmpeg -hide_banner -loglevel error -f lavfi -i "
                                          "testsrc2=size=1280x720:rate=30 -frames:v 30 -f rawvideo "
                                          "-pix_fmt yuv420p ") +
                              dir + "/" + kClipName;
        return std::system(command.c_str()) == 0 ? std::string(dir) : std::string();
    }();
    return folder;
}

// The framework's "h264" row at the call's bit rate, as the objects' configure makes it.
video_codec_info h264Info()
{
    video_codec_info info = *mf_find_video_codec("h264");
    info.bit_rate = kBitRate;
    return info;
}

// ---------------------------------------------------------------------------------------------
// The nodes driven directly

struct DirectLink
{
    video_decoder* decoder;
    media_environment* env;
    video_encoder* encoder = nullptr;
    int delivered = 0;
};

int directDelivered(void* context, videosurface* s)
{
    static_cast<DirectLink*>(context)->delivered += videosurface_read_number(s) >= 0 ? 1 : 0;
    return 0;
}

// The decoder's media-control messages go to the encoder, as the framework path's data callback
// takes them: the encoder learns from them what the decoder takes (CABAC among others), so both
// paths code the same stream.
void directControl(void* context, const uint8_t* bytes, int length, uint32_t)
{
    auto* link = static_cast<DirectLink*>(context);
    if (link->encoder != nullptr) {
        video_encoder_zv_media_control(link->encoder, bytes, length);
    }
}

// A key frame request, as the framework path's status callback answers the decoder's plea.
void directFir(void* context, unsigned, uint32_t, uint32_t, bool)
{
    auto* link = static_cast<DirectLink*>(context);
    if (link->encoder != nullptr) {
        video_encoder_control_parameters p{};
        p.key_frame_request = 1;
        video_encoder_control(link->encoder, &p);
    }
}

// One run of the nodes: the CPU seconds of the process and the pictures delivered.
struct DirectResult
{
    double cpu = 0;
    int delivered = 0;
};

DirectResult directRun()
{
    media_environment* env = zv_media_get_default_media_environment();
    // The framework's start-up turns the image library on for the whole process, and the codec
    // then runs its kernels: the same here, so both paths run the same code.
    ipp_init(env);
    DirectLink link{nullptr, env};
    link.decoder = video_decoder_create(nullptr, directFir, &link, directControl, &link, nullptr,
                                        nullptr, "bench");
    video_codec_info info = h264Info();
    video_decoder_configure(link.decoder, 96, 255, &info);
    video_input consumer;
    video_input_init(&consumer);
    consumer.consumer_context = &link;
    consumer.push = directDelivered;
    video_connect(video_decoder_get_output(link.decoder, 0), &consumer);

    rtp_packet_builder* pb = rtp_packet_builder_create(nullptr);
    rtp_packet_builder_set_max_size(pb, 1200);
    rtp_packet_builder_set_ssrc(pb, 0x1357);
    rtp_packet_builder_set_payload_type(pb, 96);
    rtp_packet_builder_set_output_callback(pb, &link, [](void* context, rtp_packet* p) {
        auto* l = static_cast<DirectLink*>(context);
        rtp_packet* copy = rtp_packet_create_copy(l->env->rtp, p->data, p->length, "bench", false);
        video_decoder_packet_rx(l->decoder, copy);
        rtp_packet_destroy(copy);
        return RTP_OUTPUT_OK;
    });
    video_encoder* enc = video_encoder_create(nullptr, pb, "bench");
    video_encoder_configure(enc, 96, &info);
    // What the encoder object does on its first configuration.
    video_encoder_control_parameters first{};
    first.key_frame_request = 1;
    first.set_refresh_interval = 1;
    first.refresh_interval_ms = kFirstRefreshMs;
    video_encoder_control(enc, &first);
    link.encoder = enc;
    video_input* in = video_encoder_get_input(enc);
    videofile* file = videofile_open(env, (clipFolder() + "/" + kClipName).c_str(), 0, 0.0f);

    DirectResult result;
    const double start = cpuSeconds();
    // Paced at the clip's rate, as the file object plays it: both paths then work on each
    // picture after the same pause, with what the rest of the machine left in the caches.
    const auto begin = std::chrono::steady_clock::now();
    for (int n = 0; n < kFrames; n++) {
        std::this_thread::sleep_until(begin + n * std::chrono::microseconds(1000000 / kClipRate));
        videosurface* picture = videofile_get_frame(file, n);
        videosurface_write_number(picture, n);
        in->push(in->consumer_context, picture);
        videosurface_destroy(picture);
        video_encoder_process(enc, 0);
        video_decoder_process(link.decoder);
    }
    video_decoder_process(link.decoder);
    result.cpu = cpuSeconds() - start;
    result.delivered = link.delivered;

    videofile_close(file);
    link.encoder = nullptr;
    video_encoder_destroy(enc);
    rtp_packet_builder_destroy(pb);
    video_disconnect(video_decoder_get_output(link.decoder, 0));
    video_input_destroy(&consumer);
    video_decoder_destroy(link.decoder);
    return result;
}

// The direct run happens in a child process: the media environment it builds keeps its clock
// thread for the life of the process, and the framework row, which runs its own instance clock
// as a client process does, would be charged for that second clock's wake-ups as well.
void BM_DirectNodes(benchmark::State& state)
{
    if (clipFolder().empty()) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    double cpu = 0;
    int delivered = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            DirectResult r = directRun();
            ssize_t written = write(fds[1], &r, sizeof r);
            _exit(written == ssize_t(sizeof r) ? 0 : 1);
        }
        close(fds[1]);
        DirectResult r;
        ssize_t got = child > 0 ? read(fds[0], &r, sizeof r) : -1;
        close(fds[0]);
        int status = 0;
        if (child > 0) {
            waitpid(child, &status, 0);
        }
        if (got != ssize_t(sizeof r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the direct run failed");
            return;
        }
        cpu += r.cpu;
        delivered += r.delivered;
    }
    state.counters["cpu_ms_per_frame"] = delivered ? cpu * 1000.0 / delivered : 0.0;
    state.counters["frames"] = delivered;
}

// ---------------------------------------------------------------------------------------------
// The framework path

const uint64_t kFile = 1, kTap = 2, kEncoder = 3, kDecoder = 4, kSink = 5;

std::atomic<uint64_t> g_instance{0};
std::mutex g_timesLock;
// Signalled when the sink has the run's pictures: the waiting thread sleeps until then rather
// than polling, so its wake-ups are not counted against the framework.
std::condition_variable g_allArrived;
std::vector<double> g_sentAt(4096, 0.0);
std::vector<double> g_latencies;

void benchStatus(uint64_t instance, uint64_t object, mf_status_t kind, const char* text)
{
    if (kind == MF_STATUS_REGISTER && object == 0 && strncmp(text, "Register", 8) == 0) {
        g_instance.store(instance);
    }
    // ZV_BENCH_REPORTS prints the objects' reports and errors (frames in, dropped, sent).
    if (getenv("ZV_BENCH_REPORTS") != nullptr &&
        (kind == MF_STATUS_REPORT || kind == MF_STATUS_ERROR)) {
        printf("%llu %s\n", (unsigned long long)object, text);
    }
    if (kind == MF_STATUS_PLEA && strncmp(text, "Fir\n", 4) == 0) {
        const char* iframe = "control\niframe";
        mf_control(instance, kEncoder, iframe, unsigned(strlen(iframe)), nullptr);
    }
}

// The loopback: RTP into the decoder, media control into the encoder.
void benchData(uint64_t instance, uint64_t, const char* channel, uint8_t* data, unsigned length)
{
    if (strncmp(channel, "RTP", 3) == 0) {
        mf_data(instance, kDecoder, data, length, true);
    } else if (strncmp(channel, "ZV_MEDIA_CONTROL", 16) == 0) {
        const char* text = "zv_media_control";
        mf_control(instance, kEncoder, text, unsigned(strlen(text)), data, length, nullptr);
    }
}

// A pass-through between file and encoder that notes when each numbered picture leaves the
// file, and a sink that notes when it arrives decoded.
struct TapContext
{
    video_input input;
    video_output output;
};

int tapPush(void* context, videosurface* s)
{
    auto* t = static_cast<TapContext*>(context);
    int n = videosurface_read_number(s);
    if (n >= 0 && n < int(g_sentAt.size())) {
        std::lock_guard<std::mutex> guard(g_timesLock);
        g_sentAt[size_t(n)] = nowMs();
    }
    return t->output.connected_to != nullptr ? t->output.push(t->output.consumer_context, s) : 0;
}

void tapBackchannel(void* context, video_backchannel_data* data)
{
    auto* t = static_cast<TapContext*>(context);
    if (t->output.connected_to != nullptr && t->output.backchannel != nullptr) {
        t->output.backchannel(t->output.consumer_context, data);
    } else {
        memset(data, 0, sizeof *data);
    }
}

int sinkPush(void*, videosurface* s)
{
    int n = videosurface_read_number(s);
    std::lock_guard<std::mutex> guard(g_timesLock);
    if (n >= 0 && n < int(g_sentAt.size()) && g_sentAt[size_t(n)] > 0) {
        g_latencies.push_back(nowMs() - g_sentAt[size_t(n)]);
        g_sentAt[size_t(n)] = 0;
        if (g_latencies.size() == size_t(kFrames)) {
            g_allArrived.notify_all();
        }
    }
    return 0;
}

// Nothing to do: its run only hands the file's notice on to the encoder (notify after run).
void tapRun(mf_global_context_t*, mf_object_t*) {}

void tapCreate(mf_global_context_t*, mf_object_t* object)
{
    auto* t = new TapContext;
    video_input_init(&t->input);
    t->input.consumer_context = t;
    t->input.push = tapPush;
    t->input.backchannel = tapBackchannel;
    video_output_init(&t->output);
    object->context = t;
}

void tapDestroy(mf_global_context_t*, mf_object_t* object)
{
    auto* t = static_cast<TapContext*>(object->context);
    video_input_destroy(&t->input);
    video_output_destroy(&t->output);
    delete t;
}

void* tapInput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return &static_cast<TapContext*>(object->context)->input;
}

void* tapOutput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return &static_cast<TapContext*>(object->context)->output;
}

void sinkCreate(mf_global_context_t*, mf_object_t* object)
{
    auto* input = new video_input;
    video_input_init(input);
    input->push = sinkPush;
    object->context = input;
}

void sinkDestroy(mf_global_context_t*, mf_object_t* object)
{
    auto* input = static_cast<video_input*>(object->context);
    video_input_destroy(input);
    delete input;
}

void* sinkInput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return object->context;
}

const mf_object_call_table_t tap_kind = {
    "bench_tap", 7,         1,          0,       nullptr, nullptr,   nullptr,  tapRun, nullptr,
    nullptr,     tapCreate, tapDestroy, nullptr, nullptr, tapOutput, tapInput, 1};
const mf_object_call_table_t sink_kind = {
    "bench_sink", 7,          1,           0,       nullptr, nullptr, nullptr,   nullptr, nullptr,
    nullptr,      sinkCreate, sinkDestroy, nullptr, nullptr, nullptr, sinkInput, 1};

void control(uint64_t object, const std::string& text)
{
    mf_control(g_instance.load(), object, text.data(), unsigned(text.size()), nullptr);
}

double g_directCpuPerFrame = 0;

void BM_FrameworkPath(benchmark::State& state)
{
    if (clipFolder().empty()) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    zv_environment_initialise_multithreading(nullptr);
    media_set_debug_file_path((clipFolder() + "/").c_str());
    mf_register_object(&tap_kind);
    mf_register_object(&sink_kind);
    mf_load();
    mf_force_num_threads = 2;
    mf_init(MemoryAllocatorProviderBasic::Create(16), benchStatus, benchData, "bench");
    while (g_instance.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const struct
    {
        const char* kind;
        uint64_t handle;
    } objects[] = {{"video_file", kFile},
                   {"bench_tap", kTap},
                   {"video_encoder", kEncoder},
                   {"video_decoder", kDecoder},
                   {"bench_sink", kSink}};
    for (const auto& o : objects) {
        control(0, std::string("create ") + o.kind + "\nhandle " + std::to_string(o.handle));
    }
    control(kEncoder, "configure h264\npayload_type 96\nbit_rate " + std::to_string(kBitRate));
    control(kEncoder, "rtp_configure\nssrc 1357\nmax_packet_size 1200");
    control(kDecoder, "configure h264\npayload_type 96");
    control(0, "connect\nproducer_handle 1\nconsumer_handle 2");
    control(0, "connect\nproducer_handle 2\nconsumer_handle 3");
    control(0, "connect\nproducer_handle 4\nconsumer_handle 5");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // What the instance costs while the objects wait for pictures (workers, monitor, clocks).
    const double idle_start = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    state.counters["idle_cpu_ms_per_s"] = (cpuSeconds() - idle_start) * 1000.0;

    for (auto _ : state) {
        const double start = cpuSeconds();
        control(kFile, std::string("input ") + kClipName);
        {
            std::unique_lock<std::mutex> lock(g_timesLock);
            g_allArrived.wait_for(lock, std::chrono::seconds(60),
                                  [] { return g_latencies.size() >= size_t(kFrames); });
        }
        // Stop the source before the figures are read: the file loops for ever.
        control(0, "disconnect\nproducer_handle 1\nconsumer_handle 2");
        const double cpu = cpuSeconds() - start;
        std::lock_guard<std::mutex> guard(g_timesLock);
        std::vector<double> latencies = g_latencies;
        std::sort(latencies.begin(), latencies.end());
        const size_t n = latencies.size();
        state.counters["frames"] = double(n);
        if (n == 0) {
            state.SkipWithError("no picture came through");
            return;
        }
        const double per_frame = cpu * 1000.0 / double(n);
        state.counters["cpu_ms_per_frame"] = per_frame;
        state.counters["latency_median_ms"] = latencies[n / 2];
        state.counters["latency_p99_ms"] = latencies[std::min(n - 1, n * 99 / 100)];
        if (g_directCpuPerFrame > 0) {
            state.counters["cpu_ratio"] = per_frame / g_directCpuPerFrame;
        }
    }
}

// Runs the direct path first and keeps its figure for the framework row's ratio.
void BM_DirectNodesForRatio(benchmark::State& state)
{
    BM_DirectNodes(state);
    auto found = state.counters.find("cpu_ms_per_frame");
    if (found != state.counters.end()) {
        g_directCpuPerFrame = found->second.value;
    }
}

} // namespace

// Each row runs once, in this order, whatever the command line asks: the direct path's child
// must start before any instance exists, and the instance, made once per process, keeps the
// pictures of a first run, so that a second one would find them all there.
BENCHMARK(BM_DirectNodesForRatio)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime();
BENCHMARK(BM_FrameworkPath)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime();

int main(int argc, char** argv)
{
    // Put last, so that it overrides an interleaving asked for on the command line.
    static char inOrder[] = "--benchmark_enable_random_interleaving=false";
    std::vector<char*> args(argv, argv + argc);
    args.push_back(inOrder);
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    // The 41 MB clip and whatever the framework wrote beside it.
    return benchMainThen(argc, argv, [] {
        if (!g_madeFolder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(g_madeFolder, ignored);
        }
    });
}
