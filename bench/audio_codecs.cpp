// The codec tables' cost on top of the codec libraries, in the same run: 20 ms Opus frames
// encoded and decoded through opus_audio_encoder_fns / opus_audio_decoder_fns against bare
// opus_encode / opus_decode with the same settings, and G.729A 10 ms frames through the speech
// codec tables against bare bcg729 calls.
#include "media/audio/audio_codec/audio_codec.h"
#include "media/ipp/ipp_stuff.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}
#include <opus/opus.h>

#include <cmath>
#include <vector>

namespace {

const int kFrames = 50; // one second
const audio_codec_info kOpus = {"opus", 48000, 48000, 64000, 20, 1, 1, 0, 0, 0, 1};
const audio_codec_info kG729 = {"g729a", 8000, 8000, 8000, 10, 1, 4, 0, 0, 0, 1};

std::vector<short> speech(unsigned rate, int samples)
{
    std::vector<short> s(static_cast<size_t>(samples));
    unsigned seed = 1;
    for (int i = 0; i < samples; ++i) {
        seed = seed * 1103515245u + 12345u;
        double t = static_cast<double>(i) / rate;
        s[static_cast<size_t>(i)] = static_cast<short>(
            6000 * std::sin(2 * M_PI * 220 * t) * (1 + std::sin(2 * M_PI * 3 * t)) / 2 +
            2000 * std::sin(2 * M_PI * 1870 * t) + static_cast<int>((seed >> 16) & 0x1FF) - 256);
    }
    return s;
}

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
        opusPackets(speech(48000, 960 * kFrames));
    return packets;
}

void BM_OpusEncodeTable(benchmark::State& state)
{
    std::vector<short> pcm = speech(48000, 960 * kFrames);
    void* enc = opus_audio_encoder_fns.create(&kOpus);
    unsigned char out[1500];
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            int used = 0;
            int written = 0;
            opus_audio_encoder_fns.process(enc, pcm.data() + f * 960, 1920, &used, out, 1500,
                                           &written);
            benchmark::DoNotOptimize(written);
        }
    }
    opus_audio_encoder_fns.destroy(enc);
}

void BM_OpusEncodeBare(benchmark::State& state)
{
    std::vector<short> pcm = speech(48000, 960 * kFrames);
    OpusEncoder* enc = bareOpusEncoder();
    unsigned char out[1500];
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            benchmark::DoNotOptimize(opus_encode(enc, pcm.data() + f * 960, 960, out, 1500));
        }
    }
    opus_encoder_destroy(enc);
}

void BM_OpusDecodeTable(benchmark::State& state)
{
    const auto& packets = speechPackets();
    void* dec = opus_audio_decoder_fns.create(&kOpus);
    short out[1920];
    for (auto _ : state) {
        for (const auto& p : packets) {
            int used = 0;
            int written = 0;
            opus_audio_decoder_fns.process(dec, p.data(), static_cast<int>(p.size()), &used, out,
                                           sizeof out, &written);
            benchmark::DoNotOptimize(written);
        }
    }
    opus_audio_decoder_fns.destroy(dec);
}

void BM_OpusDecodeBare(benchmark::State& state)
{
    const auto& packets = speechPackets();
    int error = 0;
    OpusDecoder* dec = opus_decoder_create(48000, 1, &error);
    short out[1920];
    for (auto _ : state) {
        for (const auto& p : packets) {
            benchmark::DoNotOptimize(
                opus_decode(dec, p.data(), static_cast<int>(p.size()), out, 1920, 0));
        }
    }
    opus_decoder_destroy(dec);
}

void BM_G729EncodeTable(benchmark::State& state)
{
    ipp_init(nullptr);
    std::vector<short> pcm = speech(8000, 80 * kFrames * 2);
    void* enc = ipp_audio_encoder_fns.create(&kG729);
    unsigned char out[16];
    for (auto _ : state) {
        for (int f = 0; f < kFrames * 2; ++f) {
            int used = 0;
            int written = 0;
            ipp_audio_encoder_fns.process(enc, pcm.data() + f * 80, 160, &used, out, sizeof out,
                                          &written);
            benchmark::DoNotOptimize(written);
        }
    }
    ipp_audio_encoder_fns.destroy(enc);
}

void BM_G729EncodeBare(benchmark::State& state)
{
    std::vector<short> pcm = speech(8000, 80 * kFrames * 2);
    bcg729EncoderChannelContextStruct* enc = initBcg729EncoderChannel(0);
    unsigned char out[16];
    for (auto _ : state) {
        for (int f = 0; f < kFrames * 2; ++f) {
            uint8_t length = 0;
            bcg729Encoder(enc, pcm.data() + f * 80, out, &length);
            benchmark::DoNotOptimize(length);
        }
    }
    closeBcg729EncoderChannel(enc);
}

std::vector<unsigned char> g729Stream()
{
    std::vector<short> pcm = speech(8000, 80 * kFrames * 2);
    bcg729EncoderChannelContextStruct* enc = initBcg729EncoderChannel(0);
    std::vector<unsigned char> stream(static_cast<size_t>(10 * kFrames * 2));
    for (int f = 0; f < kFrames * 2; ++f) {
        uint8_t length = 0;
        bcg729Encoder(enc, pcm.data() + f * 80, stream.data() + f * 10, &length);
    }
    closeBcg729EncoderChannel(enc);
    return stream;
}

void BM_G729DecodeTable(benchmark::State& state)
{
    ipp_init(nullptr);
    std::vector<unsigned char> stream = g729Stream();
    void* dec = ipp_audio_decoder_fns.create(&kG729);
    short out[80];
    for (auto _ : state) {
        for (int f = 0; f < kFrames * 2; ++f) {
            int used = 0;
            int written = 0;
            ipp_audio_decoder_fns.process(dec, stream.data() + f * 10, 10, &used, out, sizeof out,
                                          &written);
            benchmark::DoNotOptimize(written);
        }
    }
    ipp_audio_decoder_fns.destroy(dec);
}

void BM_G729DecodeBare(benchmark::State& state)
{
    std::vector<unsigned char> stream = g729Stream();
    bcg729DecoderChannelContextStruct* dec = initBcg729DecoderChannel();
    short out[80];
    for (auto _ : state) {
        for (int f = 0; f < kFrames * 2; ++f) {
            bcg729Decoder(dec, stream.data() + f * 10, 10, 0, 0, 0, out);
            benchmark::DoNotOptimize(out[0]);
        }
    }
    closeBcg729DecoderChannel(dec);
}

} // namespace

BENCHMARK(BM_OpusEncodeTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpusEncodeBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpusDecodeTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpusDecodeBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G729EncodeTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G729EncodeBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G729DecodeTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G729DecodeBare)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
