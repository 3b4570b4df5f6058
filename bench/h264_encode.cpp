// H.264 encoding in the same run, one thread each: our encoder (CAVLC and CABAC), the system's
// openh264 encoder (the tests' harness: CAVLC baseline and CABAC main, no frame skipping) and
// x264 --preset superfast, all in bitrate mode at 1.5 and 3 Mbit/s, on 300 pictures of 1280x720
// at 30 per second of three contents: ffmpeg's testsrc2 (test pattern), a zooming mandelbrot
// (fractal zoom) and the test pattern scrolling under fresh noise in every picture (noisy scroll).
// Each row reports frames per second ("fps"), the bitrate it reached ("kbps") and the luma PSNR of
// the decoded stream against the source ("psnr_y", from ffmpeg's psnr filter), so that speeds
// compare at equal rate and quality. Speeds are from the processor time of the encoding thread (of
// the x264 process), so that a loaded machine does not skew them; run it pinned to one core
// (taskset -c N). Each row is three repetitions run in random order among all the rows'
// repetitions, so that a change in the machine's speed falls on every side alike; the median of
// the three is the row's figure.
//
// What the runs show, on an AMD EPYC with AVX2 and no AVX-512 (kernel forms printed: avx2, intra
// 4x4 gathers ssse3), pinned to one core of a virtual machine at load average 15-25: eight runs of
// the encoder before its residual-path work, alternating with three after it, gave ours/openh264
// medians (range) of, before: CAVLC testsrc2 1.10 (0.80-1.44) at 1.5 Mbit/s and 1.04 (0.88-1.33) at
// 3, CABAC 1.07 (0.98-1.20) and 0.98 (0.86-1.12), mandelbrot CAVLC 1.09 (0.98-1.43) and CABAC 1.04
// (0.98-1.22), noisy scroll 1.13 (1.05-1.23) and 1.10 (0.89-1.25); after: 1.17 (1.16-1.27), 1.04
// (1.00-1.05), 1.14 (1.06-1.19), 1.07 (0.95-1.32), 1.06 (1.05-1.45), 1.12 (1.09-1.46), 1.10
// (0.89-1.25) and 1.01 (0.99-1.11). A row's ratio moves by up to a third from run to run
// (openh264's speed moves as much as ours) and one run's repetitions spread 10-98 %, so a single
// run can miss a row, and these runs cannot resolve the change on their own. Our encoder alone
// before and after, seven interleaved pairs on one core, took 0.93 of its time on testsrc2 CAVLC at
// 3 Mbit/s and on noisy scroll CABAC, and 0.96-0.97 on testsrc2 CABAC at 3 Mbit/s and mandelbrot
// CABAC (medians). Counted by callgrind over 100 pictures, the encoder now runs 2.6-5.7 % fewer
// instructions than before and mispredicts 6-23 % fewer branches (callgrind's branch simulation),
// the most at 3 Mbit/s, where more macroblocks reach the Intra 4x4 trial and more coefficients are
// written: the trial's mode loop takes its modes from a table and keeps the best by selection, and
// gathers its predictions by byte shuffles; the sub-sample SADs of the search are unrolled; the
// CAVLC writer's nC and trailing ones and the CABAC writer's coded_block_flag neighbours take no
// branches; two store-forwarding stalls are gone. Where the time goes at 3 Mbit/s on the test
// pattern (timer samples, share of the encoder): CAVLC: chroma 15 %, inter coding 14 %, the motion
// search 14 %, the macroblock writing 13 %, Intra 4x4 6 %, deblocking 6 %; CABAC: the residual
// block writer 26 % (the bins' symbol branch and the significance map's runs of zeros mispredict
// with the content), chroma 12 %, inter coding 11 %, the motion search 10 %.
//
// Two sweeps of the whole program at once on two cores of a quieter machine (load average about
// 4, the repetitions' spread 3-19 %): 1.15 and 1.23, 1.05 and 1.02, 1.11 and 1.12, 0.98 and
// 0.98, 1.07 and 1.06, 1.05 and 1.08, 1.11 and 1.11, 1.05 and 1.11, in the order above. Why CABAC
// on the test pattern at 3 Mbit/s stays just below openh264 (0.98 in both): it is the row that
// writes the most coefficients through the CABAC residual block writer, a quarter of its time,
// whose bins branch on each coded symbol and whose significance map branches on each run of zeros,
// both following the content; a bin without the branch was tried and ran 5 % more instructions for
// 10 % fewer mispredictions, a net loss by the clock.
//
// Why four quality rows stay below 0.997 (frame by frame, ffmpeg's psnr filter, and each
// picture's size, at 1.5 Mbit/s):
// - testsrc2, CAVLC -0.27 dB and CABAC -0.65 dB: the gap holds through the clip at equal rate in
//   every stretch (CABAC pictures 150-299: 37.82 dB at 1498 kbit/s, openh264 38.51 dB at 1490).
//   Traced strip by strip, the rate control moves the QP from 32 to 50 within one picture: its
//   per-strip bias follows strips whose bits are 0 or several hundred. That formula and its
//   constants are the rate control's own rules, kept as they are.
// - mandelbrot, CABAC -0.14 dB: the gap is the stream's start. openh264 spends 43.8 KB on the
//   first picture to our 17.4 KB and predicts the start of the zoom from it (33.33 against
//   31.72 dB over the first 30 pictures); from picture 150 on the two are equal (30.84 and
//   30.82 dB). Our first QP comes from the rate control's starting rule.
// - noisy scroll, CAVLC -0.21 dB: openh264 overshoots its rate (1629 kbit/s to our 1490), so the
//   pair is not at equal rate; the "kbps" row reports it.
#include "bench/support/bench_h264_kernel_levels.h"
#include "bench/support/bench_main.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/support/openh264_encoder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const int kWidth = 1280;
const int kHeight = 720;
const int kFrames = 300;
const int kRate = 30;
const int kSourceCount = 3;
const char* const kSources[kSourceCount] = {"testsrc2", "mandelbrot", "noisyscroll"};
const char* const kFilters[kSourceCount] = {
    "testsrc2=size=1280x720:rate=30",
    "mandelbrot=size=1280x720:rate=30:start_scale=2",
    "testsrc2=size=1280x720:rate=30,scroll=horizontal=0.004:vertical=0.002,noise=alls=10:allf=t",
};

std::string benchDir()
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/zv_h264_enc_bench_XXXXXX";
        const char* made = mkdtemp(tmpl);
        dir = made ? made : "/tmp";
    }
    return dir;
}

std::string sourcePath(int source)
{
    return benchDir() + "/" + kSources[source] + ".yuv";
}

// The pictures of one source, packed I420, made once (about 415 MB a source): the rows come back
// to each source in random order.
const std::vector<std::string>& pictures(int source)
{
    static std::vector<std::string> made[kSourceCount];
    static bool tried[kSourceCount];
    if (tried[source]) {
        return made[source];
    }
    tried[source] = true;
    std::string path = sourcePath(source);
    std::string command = std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i ") +
                          kFilters[source] + " -frames:v " + std::to_string(kFrames) +
                          " -f rawvideo -pix_fmt yuv420p " + path;
    if (std::system(command.c_str()) != 0) {
        return made[source];
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t size = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
    std::string picture(size, '\0');
    while (f && std::fread(&picture[0], 1, size, f) == size) {
        made[source].push_back(picture);
    }
    if (f) {
        std::fclose(f);
    }
    return made[source];
}

double threadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double childSeconds()
{
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec * 1e-6;
}

// Luma PSNR of an Annex B stream against the source, by ffmpeg's psnr filter; 0 on failure.
// The encoders give the same stream at every repetition, so each stream is measured once.
double psnrOf(const std::string& stream, int source)
{
    static std::map<std::pair<int, std::string>, double> measured;
    auto key = std::make_pair(source, stream);
    auto it = measured.find(key);
    if (it != measured.end()) {
        return it->second;
    }
    double y = 0;
    std::string path = benchDir() + "/stream.264";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(stream.data(), 1, stream.size(), f);
    std::fclose(f);
    std::string command = "ffmpeg -hide_banner -nostats -f h264 -i " + path +
                          " -f rawvideo -pix_fmt yuv420p -s 1280x720 -i " + sourcePath(source) +
                          " -lavfi "
                          "'[0:v]setpts=N/(25*TB)[a];[1:v]setpts=N/(25*TB)[b];[a][b]psnr' -f null "
                          "- 2>&1 | grep -o 'y:[0-9.]*' | "
                          "tail -1";
    FILE* p = popen(command.c_str(), "r");
    if (p) {
        if (std::fscanf(p, "y:%lf", &y) != 1) {
            y = 0;
        }
        pclose(p);
    }
    std::remove(path.c_str());
    if (y > 0) {
        measured[key] = y;
    }
    return y;
}

void report(benchmark::State& state, double seconds, const std::string& stream, int source)
{
    state.counters["fps"] = kFrames / seconds;
    state.counters["kbps"] = stream.size() * 8.0 * kRate / kFrames / 1000.0;
    state.counters["psnr_y"] = psnrOf(stream, source);
}

void appendOutput(uint64_t user, const video_encoder_output* out)
{
    if (!out->bytes) {
        return;
    }
    reinterpret_cast<std::string*>(user)->append(reinterpret_cast<const char*>(out->bytes),
                                                 static_cast<size_t>(out->length));
}

videosurface* surfaceOf(const std::string& packed, uint64_t ts)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, kWidth, kHeight, 0);
    const char* p = packed.data();
    for (int y = 0; y < kHeight; ++y, p += kWidth) {
        std::memcpy(s->y + y * s->stride_y, p, kWidth);
    }
    for (uint8_t* plane : {s->u, s->v}) {
        for (int y = 0; y < kHeight / 2; ++y, p += kWidth / 2) {
            std::memcpy(plane + y * s->stride_uv, p, kWidth / 2);
        }
    }
    s->metadata.sample_time = ts;
    return s;
}

void ours(benchmark::State& state, int source, int kbps, bool cabac)
{
    const std::vector<std::string>& input = pictures(source);
    if (input.size() != kFrames) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    std::string stream;
    double seconds = 0;
    for (auto _ : state) {
        video_encoder_parameters params;
        std::memset(&params, 0, sizeof(params));
        params.output = appendOutput;
        params.output_user = reinterpret_cast<uint64_t>(&stream);
        params.codec_name = "h264";
        params.name = "bench";
        params.cabac_requested = cabac;
        h264_encoder* enc = h264_encoder_create(&params);
        video_encoder_ratecontrol_parameters rc{0, static_cast<uint32_t>(kbps * 1000)};
        h264_encoder_ratecontrol(enc, &rc);
        for (int i = 0; i < kFrames; ++i) {
            videosurface* s = surfaceOf(input[i], 90000 + 3000 * static_cast<uint64_t>(i));
            double t0 = threadSeconds();
            video_encoder_input in{s, 0};
            h264_encode(enc, &in);
            seconds += threadSeconds() - t0;
            videosurface_destroy(s);
        }
        h264_encoder_destroy(enc);
    }
    report(state, seconds, stream, source);
}

void openh264(benchmark::State& state, int source, int kbps, bool cabac)
{
    const std::vector<std::string>& input = pictures(source);
    if (input.size() != kFrames) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    zvtest::Openh264Options options;
    options.width = kWidth;
    options.height = kHeight;
    options.slices = 1;
    options.bitrate = kbps * 1000;
    options.frame_rate = kRate;
    options.cabac = cabac;
    std::string stream;
    double seconds = 0;
    for (auto _ : state) {
        double t0 = threadSeconds();
        stream = zvtest::openh264Encode(input, options);
        seconds = threadSeconds() - t0;
    }
    report(state, seconds, stream, source);
}

void x264(benchmark::State& state, int source, int kbps)
{
    if (pictures(source).size() != kFrames) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    std::string out = benchDir() + "/x264.264";
    std::string command = "x264 --quiet --no-progress --preset superfast --threads 1 --bitrate " +
                          std::to_string(kbps) + " --fps 30 --input-res 1280x720 -o " + out + " " +
                          sourcePath(source);
    double seconds = 0;
    for (auto _ : state) {
        double t0 = childSeconds();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("x264 missing");
            return;
        }
        seconds = childSeconds() - t0;
    }
    std::string stream;
    FILE* f = std::fopen(out.c_str(), "rb");
    char buffer[65536];
    size_t n;
    while (f && (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
        stream.append(buffer, n);
    }
    if (f) {
        std::fclose(f);
    }
    std::remove(out.c_str());
    report(state, seconds, stream, source);
}

} // namespace

int main(int argc, char** argv)
{
    benchNoteH264Kernels();
    for (int source = 0; source < kSourceCount; ++source) {
        for (int kbps : {1500, 3000}) {
            std::string suffix = std::string("/") + kSources[source] + "/" + std::to_string(kbps);
            benchmark::RegisterBenchmark(("ours_cavlc" + suffix).c_str(), ours, source, kbps, false)
                ->Iterations(1)
                ->Repetitions(3)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("ours_cabac" + suffix).c_str(), ours, source, kbps, true)
                ->Iterations(1)
                ->Repetitions(3)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("openh264_cavlc" + suffix).c_str(), openh264, source,
                                         kbps, false)
                ->Iterations(1)
                ->Repetitions(3)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("openh264_cabac" + suffix).c_str(), openh264, source,
                                         kbps, true)
                ->Iterations(1)
                ->Repetitions(3)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("x264_superfast" + suffix).c_str(), x264, source, kbps)
                ->Iterations(1)
                ->Repetitions(3)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return benchMainInterleavedThen(argc, argv, [] {
        for (int source = 0; source < kSourceCount; ++source) {
            std::remove(sourcePath(source).c_str());
        }
        rmdir(benchDir().c_str());
    });
}
