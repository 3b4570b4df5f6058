// The video nodes against the bare codec in the same run, on 30 pictures of ffmpeg's 720p test
// pattern: the decoder node (receiver, decode, output to one consumer) against h264_decode of
// the same packets, and the encoder node (queue, coding into RTP) against h264_encode of the
// same pictures into the same packetiser. Frames per second are the "fps" counter of each row.
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/video_decoder/video_decoder_node.h"
#include "media/video/video_encoder/video_encoder_node.h"
#include "media/video/videosurface/videosurface.h"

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
const uint32_t kBitRate = 2000000;

const std::vector<std::string>& pictures()
{
    static std::vector<std::string> made;
    static bool tried = false;
    if (tried) {
        return made;
    }
    tried = true;
    char dir[] = "/tmp/zv_video_nodes_bench_XXXXXX";
    std::string path = std::string(mkdtemp(dir)) + "/p.yuv";
    std::string command =
        "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=" + std::to_string(kWidth) +
        "x" + std::to_string(kHeight) + ":rate=30 -frames:v " + std::to_string(kFrames) +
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

std::vector<videosurface*> surfaces()
{
    std::vector<videosurface*> out;
    uint64_t ts = 90000;
    for (const std::string& packed : pictures()) {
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
        ts += 3000;
        out.push_back(s);
    }
    return out;
}

struct PacketSink
{
    int64_t bytes = 0;
    std::vector<std::string>* keep = nullptr;
};

rtp_packet_builder* makeBuilder(PacketSink* sink)
{
    rtp_packet_builder* pb = rtp_packet_builder_create(nullptr);
    rtp_packet_builder_set_max_size(pb, 1200);
    rtp_packet_builder_set_ssrc(pb, 0x1357);
    rtp_packet_builder_set_payload_type(pb, 96);
    rtp_packet_builder_set_output_callback(pb, sink, [](void* context, rtp_packet* p) {
        auto* s = static_cast<PacketSink*>(context);
        s->bytes += p->length;
        if (s->keep) {
            s->keep->emplace_back(reinterpret_cast<const char*>(p->data), p->length);
        }
        return RTP_OUTPUT_OK;
    });
    return pb;
}

video_codec_info h264Info()
{
    video_codec_info info{};
    info.name = "h264";
    info.bit_rate = kBitRate;
    info.packetization_mode = 1;
    info.accepted_pixel_formats = 0x132;
    return info;
}

// The RTP packets of the pattern, made once by the bare encoder.
const std::vector<std::string>& packets()
{
    static std::vector<std::string> made;
    if (!made.empty() || pictures().size() != kFrames) {
        return made;
    }
    PacketSink sink;
    sink.keep = &made;
    rtp_packet_builder* pb = makeBuilder(&sink);
    video_encoder_parameters params{};
    params.builder = pb;
    params.codec_name = "h264";
    params.name = "bench";
    params.packetization_forced = 1;
    h264_encoder* enc = h264_encoder_create(&params);
    video_encoder_ratecontrol_parameters rc{0, kBitRate};
    h264_encoder_ratecontrol(enc, &rc);
    for (videosurface* s : surfaces()) {
        video_encoder_input in{s, 0};
        h264_encode(enc, &in);
        videosurface_destroy(s);
    }
    h264_encoder_destroy(enc);
    rtp_packet_builder_destroy(pb);
    return made;
}

void setFps(benchmark::State& state, int64_t frames)
{
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_EncoderNode(benchmark::State& state)
{
    std::vector<videosurface*> input = surfaces();
    if (input.size() != kFrames) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    int64_t frames = 0;
    PacketSink sink;
    for (auto _ : state) {
        rtp_packet_builder* pb = makeBuilder(&sink);
        video_encoder* enc = video_encoder_create(nullptr, pb, "bench");
        video_codec_info info = h264Info();
        video_encoder_configure(enc, 96, &info);
        video_input* in = video_encoder_get_input(enc);
        for (videosurface* s : input) {
            in->push(in->consumer_context, s);
            video_encoder_process(enc, 0);
        }
        video_encoder_destroy(enc);
        rtp_packet_builder_destroy(pb);
        frames += kFrames;
    }
    for (videosurface* s : input) {
        videosurface_destroy(s);
    }
    setFps(state, frames);
    state.counters["bytes_per_frame"] = static_cast<double>(sink.bytes) / (frames ? frames : 1);
}
BENCHMARK(BM_EncoderNode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareEncoder(benchmark::State& state)
{
    std::vector<videosurface*> input = surfaces();
    if (input.size() != kFrames) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    int64_t frames = 0;
    PacketSink sink;
    for (auto _ : state) {
        rtp_packet_builder* pb = makeBuilder(&sink);
        video_encoder_parameters params{};
        params.builder = pb;
        params.codec_name = "h264";
        params.name = "bench";
        params.packetization_forced = 1;
        h264_encoder* enc = h264_encoder_create(&params);
        video_encoder_ratecontrol_parameters rc{0, kBitRate};
        h264_encoder_ratecontrol(enc, &rc);
        for (videosurface* s : input) {
            video_encoder_input in{s, 0};
            h264_encode(enc, &in);
        }
        h264_encoder_destroy(enc);
        rtp_packet_builder_destroy(pb);
        frames += kFrames;
    }
    for (videosurface* s : input) {
        videosurface_destroy(s);
    }
    setFps(state, frames);
    state.counters["bytes_per_frame"] = static_cast<double>(sink.bytes) / (frames ? frames : 1);
}
BENCHMARK(BM_BareEncoder)->Unit(benchmark::kMillisecond)->UseRealTime();

int countPicture(void* context, videosurface*)
{
    ++*static_cast<int64_t*>(context);
    return 0;
}

void BM_DecoderNode(benchmark::State& state)
{
    const std::vector<std::string>& input = packets();
    if (input.empty()) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    media_environment* env = zv_media_get_default_media_environment();
    int64_t frames = 0;
    for (auto _ : state) {
        video_decoder* dec = video_decoder_create(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, "bench");
        video_codec_info info = h264Info();
        video_decoder_configure(dec, 96, 255, &info);
        video_input consumer;
        video_input_init(&consumer);
        consumer.consumer_context = &frames;
        consumer.push = countPicture;
        video_output* out = video_decoder_get_output(dec, 0);
        video_connect(out, &consumer);
        for (const std::string& bytes : input) {
            rtp_packet* p = rtp_packet_create_copy(env->rtp, bytes.data(),
                                                   static_cast<int>(bytes.size()), "bench", false);
            video_decoder_packet_rx(dec, p);
            rtp_packet_destroy(p);
            video_decoder_process(dec);
        }
        video_decoder_process(dec);
        video_disconnect(out);
        video_input_destroy(&consumer);
        video_decoder_destroy(dec);
    }
    setFps(state, frames);
}
BENCHMARK(BM_DecoderNode)->Unit(benchmark::kMillisecond)->UseRealTime();

void countDecoded(void* user, const video_decoder_output* out)
{
    if (out->picture) {
        ++*static_cast<int64_t*>(user);
    }
}

void BM_BareDecoder(benchmark::State& state)
{
    const std::vector<std::string>& input = packets();
    if (input.empty()) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    media_environment* env = zv_media_get_default_media_environment();
    int64_t frames = 0;
    for (auto _ : state) {
        video_decoder_parameters params{};
        params.output = countDecoded;
        params.output_user = &frames;
        params.node_sets_one = 1;
        params.codec_name = "h264";
        params.stream_name = "bench";
        void* dec = h264_decoder_fns.create(&params);
        for (const std::string& bytes : input) {
            rtp_packet* p = rtp_packet_create_copy(env->rtp, bytes.data(),
                                                   static_cast<int>(bytes.size()), "bench", false);
            video_decoder_input in{};
            in.packet = p;
            h264_decoder_fns.decode(dec, &in);
            rtp_packet_destroy(p);
        }
        h264_decoder_fns.destroy(dec);
    }
    setFps(state, frames);
}
BENCHMARK(BM_BareDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
