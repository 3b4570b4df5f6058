// H.264 decoding in the same run: our decoder against libavcodec's H.264 decoder on one thread,
// on 300-frame 720p and 1080p streams of the second encoder, baseline (CAVLC) and main (CABAC,
// within our decoder's subset: one reference, no B frames, 8x8 partitions at the smallest).
// Frames per second are the "fps" counter of each row, and the "pictures" counter is what one
// pass decoded: the pair compares per picture, on equal work (both sides decode every picture).
// The repetitions (five under scripts/run-benchmarks.sh) run in random order among all the rows'
// repetitions, so that a change in the machine's speed during the run falls on both sides alike;
// the median is the row's figure. The program names the processor level and the codec's kernel
// forms in its context; ZV_CPU_LEVEL caps ours (libavcodec keeps its own).
//
// What the runs show, on an AMD EPYC with AVX2 and FMA and no AVX-512 (kernel forms printed: avx2,
// the luma six-tap steps avx2 for 16- and 8-wide blocks, the averages sse2, the quantizer sse4.1),
// pinned to one core of a machine that other builds and tests shared (load average 10-100): four
// runs of fifteen repetitions of at least 0.5 s each, alternating with the decoder before its
// CAVLC reader and block loops were redone, gave ours/libavcodec medians of 1.12 at 720p baseline
// (1.09-1.14 by run; before: 1.00, 0.96-1.04), 1.22 at 1080p baseline (1.16-1.24; before: 1.11,
// 1.06-1.12), 1.07 at 720p CABAC (1.07-1.12; before: 1.11, 1.07-1.15) and 1.14 at 1080p CABAC
// (1.11-1.20; before: 1.14, 1.06-1.16); the CABAC path did not change between the two, so its
// rows show the machine. A run's repetitions still spread 11-47 % under that load, so one run's
// verdict follows the load more than the code. Counted rather than timed (callgrind with its
// branch simulation, our decoder alone over the 300 pictures), the CAVLC streams' mispredicted
// branches went from 14.7 to 11.7 million at 720p and from 28.1 to 22.2 million at 1080p for 0.5 %
// more instructions: the reader's refill takes no branch, and the levels and runs of a block take
// one loop each. With each Intra 4x4 block then predicted by byte shuffles chosen by its mode
// rather than by a jump through a table of mode functions (43 % of the indirect mispredictions
// at 720p baseline), and its residual added in the same pass, five runs before and four after,
// alternating, gave 1.16 at 720p baseline (1.13-1.18; before: 1.08, 1.06-1.10), 1.20 at 1080p
// baseline (1.18-1.26; before: 1.16, 1.14-1.21), 1.11 at 720p CABAC (1.10-1.13; before: 1.10,
// 1.08-1.15) and 1.16 at 1080p CABAC (1.12-1.19; before: 1.13, 1.09-1.16); counted, the
// mispredicted branches went from 12.2 to 11.0 million at 720p and from 23.0 to 21.0 million at
// 1080p, for 1.9 % and 1.6 % fewer instructions (a run's repetitions spread 4-72 % at load averages
// 5-20). Profile of the 720p baseline stream (timer samples): reading the luma and chroma residual
// blocks about a tenth of our time each, the slice loop with its skipped runs and macroblock
// headers about a tenth, the deblocking a tenth, the whole-macroblock copies of skipped macroblocks
// 5 %, the prefetches of picture rows, side information and reference rows 4 %; the residual
// reading waits mostly on its own chain of table lookups, each code's position known only once the
// last one is read. At 1080p 89 % of the macroblocks of these pictures (7,277 of 8,160) are
// whole-sample copies, each loading its 16 luma and 16 chroma rows before its first store, about 34
// ns apiece (12 % of the baseline stream's time, 6 % of the CABAC one's, before the CAVLC reader
// was redone): they wait on reference rows prefetched eight macroblocks ahead, and neither four nor
// sixteen ahead did better, nor huge pages for the pictures, while leaving out the prefetch of the
// picture's own luma rows cost 5 % there. The deblocking's share splits into the luma edges (3.5-5
// % of the time; half the edges given to the filter change no line), the strengths (2-4 %), the
// chroma pairs (1.5-2 %) and the row loops (1.5-2.5 %); the averages and the 4-wide chroma blocks
// stay under 0.6 %. The copies and the other reference reads depend on the decoder's prefetches of
// reference and picture rows: without them a copy waits on each reference row from memory at 1080p,
// and the 1080p rows fell to medians of 0.90 (baseline) and 0.96.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include "bench/support/bench_h264_kernel_levels.h"
#include "bench/support/bench_main.h"
#include "media/video/h264/h264_decoder.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const int kFrames = 300;

struct StreamKind
{
    const char* name;
    const char* size;
    const char* options;
};

const StreamKind kStreams[] = {
    {"720p baseline", "1280x720", "--profile baseline --ref 1"},
    {"1080p baseline", "1920x1080", "--profile baseline --ref 1"},
    {"720p main cabac", "1280x720",
     "--profile main --bframes 0 --ref 1 --weightp 0 --partitions p8x8,i4x4 --no-8x8dct"},
    {"1080p main cabac", "1920x1080",
     "--profile main --bframes 0 --ref 1 --weightp 0 --partitions p8x8,i4x4 --no-8x8dct"},
};

std::string readAll(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
        out.append(buf, n);
    }
    std::fclose(f);
    return out;
}

// The test pattern through the encoder, made once per kind.
const std::string& stream(int kind)
{
    static std::map<int, std::string> made;
    auto it = made.find(kind);
    if (it != made.end()) {
        return it->second;
    }
    char dir[] = "/tmp/zv_h264_bench_XXXXXX";
    std::string path = std::string(mkdtemp(dir)) + "/s.264";
    const StreamKind& k = kStreams[kind];
    std::string command =
        std::string("ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=") + k.size +
        ":rate=30 -frames:v " + std::to_string(kFrames) +
        " -pix_fmt yuv420p -f yuv4mpegpipe - | x264 --quiet --demuxer y4m "
        "--preset veryfast --crf 23 --keyint 150 " +
        k.options + " -o " + path + " - 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        made[kind] = std::string();
    } else {
        made[kind] = readAll(path);
    }
    std::remove(path.c_str());
    rmdir(dir);
    return made[kind];
}

struct OurCount
{
    int pictures = 0;
};

void onOutput(void* user, const video_decoder_output* output)
{
    if (output->picture) {
        static_cast<OurCount*>(user)->pictures++;
    }
}

void BM_OurDecoder(benchmark::State& state)
{
    const std::string& bytes = stream(static_cast<int>(state.range(0)));
    if (bytes.empty()) {
        state.SkipWithError("x264 or ffmpeg missing");
        return;
    }
    state.SetLabel(kStreams[state.range(0)].name);
    int64_t frames = 0;
    for (auto _ : state) {
        OurCount count;
        video_decoder_parameters params;
        std::memset(&params, 0, sizeof(params));
        params.output = onOutput;
        params.output_user = &count;
        params.codec_name = "h264";
        void* dec = h264_decoder_fns.create(&params);
        video_decoder_input input;
        std::memset(&input, 0, sizeof(input));
        input.bytes = reinterpret_cast<const uint8_t*>(bytes.data());
        input.length = static_cast<int32_t>(bytes.size());
        h264_decoder_fns.decode(dec, &input);
        h264_decoder_fns.destroy(dec);
        frames += count.pictures;
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["pictures"] =
        static_cast<double>(frames) / static_cast<double>(state.iterations());
}

// Access units of a stream, split once by the library's parser outside the timed loop.
const std::vector<std::string>& accessUnits(int kind)
{
    static std::map<int, std::vector<std::string>> split;
    auto it = split.find(kind);
    if (it != split.end()) {
        return it->second;
    }
    std::vector<std::string>& units = split[kind];
    const std::string& bytes = stream(kind);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int left = static_cast<int>(bytes.size());
    // The parser holds the last access unit until it is called with no bytes: without that
    // flush the library would decode one picture fewer than we do.
    bool flushed = false;
    while (!flushed) {
        uint8_t* out = nullptr;
        int out_size = 0;
        flushed = left == 0;
        int used = av_parser_parse2(parser, ctx, &out, &out_size, flushed ? nullptr : data, left,
                                    AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        data += used;
        left -= used;
        if (out_size > 0) {
            units.emplace_back(reinterpret_cast<const char*>(out), static_cast<size_t>(out_size));
            flushed = false;
        }
    }
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return units;
}

void BM_LibavcodecDecoder(benchmark::State& state)
{
    int kind = static_cast<int>(state.range(0));
    if (stream(kind).empty()) {
        state.SkipWithError("x264 or ffmpeg missing");
        return;
    }
    state.SetLabel(kStreams[kind].name);
    const std::vector<std::string>& units = accessUnits(kind);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t frames = 0;
    for (auto _ : state) {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        auto drain = [&]() {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                ++frames;
            }
        };
        for (const std::string& u : units) {
            av_new_packet(packet, static_cast<int>(u.size()));
            std::memcpy(packet->data, u.data(), u.size());
            avcodec_send_packet(ctx, packet);
            av_packet_unref(packet);
            drain();
        }
        avcodec_send_packet(ctx, nullptr);
        drain();
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["pictures"] =
        static_cast<double>(frames) / static_cast<double>(state.iterations());
}

} // namespace

// The repetitions come from the command line (scripts/run-benchmarks.sh asks for five): fixed
// here, they would override a counting tool's one short run.
BENCHMARK(BM_OurDecoder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibavcodecDecoder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchNoteH264Kernels();
    return benchMainInterleavedThen(argc, argv, nullptr);
}
