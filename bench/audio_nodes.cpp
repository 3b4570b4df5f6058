// The audio nodes' cost on top of the codec library, in the same run: one second of 20 ms Opus
// packets through the decoder node (packet in, receiver, decode, output) against bare
// opus_decode of the same packets, and one second of 20 ms frames through the encoder node
// (input, FIFO, encode, packet builder) against bare opus_encode with the wrapper's settings.
#include "media/audio/audio_decoder/audio_decoder.h"
#include "media/audio/audio_encoder/audio_encoder.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"

#include <benchmark/benchmark.h>

#include <opus/opus.h>

#include <cmath>
#include <vector>

namespace {

const int kFrames = 50; // one second
const audio_codec_info kOpus = {"opus", 48000, 48000, 64000, 20, 1, 1, 0, 0, 0, 1};

std::vector<short> speech(int samples)
{
    std::vector<short> s(static_cast<size_t>(samples));
    unsigned seed = 1;
    for (int i = 0; i < samples; ++i) {
        seed = seed * 1103515245u + 12345u;
        double t = static_cast<double>(i) / 48000;
        s[static_cast<size_t>(i)] = static_cast<short>(
            6000 * std::sin(2 * M_PI * 220 * t) * (1 + std::sin(2 * M_PI * 3 * t)) / 2 +
            2000 * std::sin(2 * M_PI * 1870 * t) + static_cast<int>((seed >> 16) & 0x1FF) - 256);
    }
    return s;
}

// The settings the Opus wrapper gives its encoder.
OpusEncoder* bareOpusEncoder()
{
    int error = 0;
    OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(64000));
    opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(enc, OPUS_SET_BANDWIDTH(OPUS_AUTO));
    opus_encoder_ctl(enc, OPUS_SET_VBR(0));
    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(6));
    return enc;
}

std::vector<std::vector<unsigned char>> opusPackets(const std::vector<short>& pcm)
{
    OpusEncoder* enc = bareOpusEncoder();
    std::vector<std::vector<unsigned char>> packets;
    for (int f = 0; f < kFrames; ++f) {
        std::vector<unsigned char> p(1500);
        int n = opus_encode(enc, pcm.data() + f * 960, 960, p.data(), 1500);
        p.resize(static_cast<size_t>(n));
        packets.push_back(p);
    }
    opus_encoder_destroy(enc);
    return packets;
}

// The input packets, encoded once per process: a benchmark's function runs again for each
// repetition and each trial of its iteration count, and the encoding, which costs more than the
// decoding, would count with each run's instructions.
const std::vector<std::vector<unsigned char>>& speechPackets()
{
    static const std::vector<std::vector<unsigned char>> packets =
        opusPackets(speech(kFrames * 960));
    return packets;
}

bool acceptFrame(void*, audioframe*)
{
    return true;
}

void BM_BareOpusDecode(benchmark::State& state)
{
    const auto& packets = speechPackets();
    int error = 0;
    OpusDecoder* dec = opus_decoder_create(48000, 1, &error);
    std::vector<opus_int16> pcm(5760);
    for (auto _ : state) {
        for (const auto& p : packets) {
            int n =
                opus_decode(dec, p.data(), static_cast<opus_int32>(p.size()), pcm.data(), 5760, 0);
            benchmark::DoNotOptimize(n);
        }
    }
    opus_decoder_destroy(dec);
}

void BM_DecoderNode(benchmark::State& state)
{
    const auto& packets = speechPackets();
    media_environment* env = zv_media_get_default_media_environment();
    audio_decoder* dec = audio_decoder_create(env, "bench");
    audio_decoder_configure(dec, 111, &kOpus);
    audio_input sink;
    audio_input_init(&sink, nullptr);
    sink.add_frame = acceptFrame;
    audio_connect(audio_decoder_get_output(dec, 0), &sink);
    // Wire packets, renumbered on every pass so that the stream runs on.
    std::vector<std::vector<unsigned char>> wire;
    for (const auto& p : packets) {
        std::vector<unsigned char> w = {0x80, 111, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
        w.insert(w.end(), p.begin(), p.end());
        wire.push_back(w);
    }
    uint16_t seq = 0;
    uint32_t ts = 0;
    for (auto _ : state) {
        for (auto& w : wire) {
            w[2] = static_cast<unsigned char>(seq >> 8);
            w[3] = static_cast<unsigned char>(seq);
            w[4] = static_cast<unsigned char>(ts >> 24);
            w[5] = static_cast<unsigned char>(ts >> 16);
            w[6] = static_cast<unsigned char>(ts >> 8);
            w[7] = static_cast<unsigned char>(ts);
            ++seq;
            ts += 960;
            rtp_packet* pkt =
                rtp_packet_create_copy(env->rtp, w.data(), static_cast<int>(w.size()), "b", false);
            audio_decoder_packet_rx(dec, pkt);
            rtp_packet_destroy(pkt);
            audio_decoder_process(dec, 0);
        }
    }
    audio_disconnect(audio_decoder_get_output(dec, 0));
    audio_decoder_destroy(dec);
    audio_input_destroy(&sink);
}

void BM_BareOpusEncode(benchmark::State& state)
{
    auto pcm = speech(kFrames * 960);
    OpusEncoder* enc = bareOpusEncoder();
    std::vector<unsigned char> out(1500);
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            int n = opus_encode(enc, pcm.data() + f * 960, 960, out.data(), 512);
            benchmark::DoNotOptimize(n);
        }
    }
    opus_encoder_destroy(enc);
}

rtp_output_errorcode dropPacket(void*, rtp_packet*)
{
    return RTP_OUTPUT_OK;
}

void BM_EncoderNode(benchmark::State& state)
{
    auto pcm = speech(kFrames * 960);
    media_environment* env = zv_media_get_default_media_environment();
    rtp_packet_builder* pb = rtp_packet_builder_create(env);
    rtp_packet_builder_set_output_callback(pb, nullptr, dropPacket);
    rtp_packet_builder_set_payload_type(pb, 111);
    audio_encoder* enc = audio_encoder_create(env, pb, "bench");
    audio_encoder_configure(enc, 111, &kOpus);
    audio_output source;
    audio_output_init(&source, nullptr);
    audio_connect(&source, audio_encoder_get_input(enc));
    std::vector<audioframe*> frames;
    for (int f = 0; f < kFrames; ++f) {
        audioframe* frame = audioframe_create_from_s16(nullptr, pcm.data() + f * 960, 960, 1);
        frame->metadata.sample_rate = 48000;
        frames.push_back(frame);
    }
    for (auto _ : state) {
        for (audioframe* frame : frames) {
            source.add_frame(source.consumer_owner, frame);
            audio_encoder_process(enc);
        }
    }
    for (audioframe* frame : frames) {
        audioframe_destroy(frame);
    }
    audio_disconnect(&source);
    audio_output_destroy(&source);
    audio_encoder_destroy(enc);
    rtp_packet_builder_destroy(pb);
}

} // namespace

BENCHMARK(BM_BareOpusDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecoderNode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareOpusEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncoderNode)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
