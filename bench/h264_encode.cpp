// H.264 encoding in the same run: our encoder against the system's openh264 encoder on one
// thread, both at a fixed QP of 26 with one slice per picture, on 30 pictures of ffmpeg's 720p
// test pattern. Frames per second are the "fps" counter of each row.
#include "media/video/h264/h264_encoder.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/support/openh264_encoder.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kWidth = 1280;
const int kHeight = 720;
const int kFrames = 30;

// The test pattern as packed I420 pictures, made once.
const std::vector<std::string>& pictures()
{
    static std::vector<std::string> made;
    static bool tried = false;
    if (tried) {
        return made;
    }
    tried = true;
    char dir[] = "/tmp/zv_h264_enc_bench_XXXXXX";
    std::string path = std::string(mkdtemp(dir)) + "/p.yuv";
    std::string command = "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=" +
                          std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                          ":rate=30 -frames:v " + std::to_string(kFrames) +
                          " -f rawvideo -pix_fmt yuv420p " + path;
    if (std::system(command.c_str()) == 0) {
        FILE* f = std::fopen(path.c_str(), "rb");
        size_t size = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
        std::string picture(size, '\0');
        while (f && std::fread(&picture[0], 1, size, f) == size) {
            made.push_back(picture);
        }
        if (f) {
            std::fclose(f);
        }
    }
    std::remove(path.c_str());
    rmdir(dir);
    return made;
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

void countBytes(uint64_t user, const video_encoder_output* out)
{
    *reinterpret_cast<int64_t*>(user) += out->length;
}

void BM_OurEncoder(benchmark::State& state)
{
    const std::vector<std::string>& input = pictures();
    if (input.size() != kFrames) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    std::vector<videosurface*> surfaces;
    for (int i = 0; i < kFrames; ++i) {
        surfaces.push_back(surfaceOf(input[i], 90000 + 3000 * i));
    }
    int64_t frames = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        video_encoder_parameters params;
        std::memset(&params, 0, sizeof(params));
        params.output = countBytes;
        params.output_user = reinterpret_cast<uint64_t>(&bytes);
        params.codec_name = "h264";
        params.name = "bench";
        h264_encoder* enc = h264_encoder_create(&params);
        video_encoder_ratecontrol_parameters rc{26, 1000000};
        h264_encoder_ratecontrol(enc, &rc);
        for (videosurface* s : surfaces) {
            video_encoder_input in{s, 0};
            h264_encode(enc, &in);
        }
        h264_encoder_destroy(enc);
        frames += kFrames;
    }
    for (videosurface* s : surfaces) {
        videosurface_destroy(s);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / (frames ? frames : 1);
}
BENCHMARK(BM_OurEncoder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Openh264Encoder(benchmark::State& state)
{
    const std::vector<std::string>& input = pictures();
    if (input.size() != kFrames) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    zvtest::Openh264Options options;
    options.width = kWidth;
    options.height = kHeight;
    options.slices = 1;
    options.qp = 26;
    int64_t frames = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes += static_cast<int64_t>(zvtest::openh264Encode(input, options).size());
        frames += kFrames;
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / (frames ? frames : 1);
}
BENCHMARK(BM_Openh264Encoder)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
