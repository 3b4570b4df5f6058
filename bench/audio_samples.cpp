// The audio sample paths against their plain forms in the same run: audioframe_resample of
// 10 ms frames against the bare converter call on the same blocks (the frame's own cost on top
// of the conversion), and the vectorised float to 16-bit conversion and 16-bit energy against
// plain scalar loops of the same contract.
#include "media/audio/audio_util/audio_util.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/resampler/audioframe_resampler.h"
#include "tests/media/audio/audio_util_reference.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <speex/speex_resampler.h>
#include <vector>

namespace {

const int kBlocks = 100; // one second of 10 ms blocks

struct RatePair
{
    unsigned in;
    unsigned out;
};

const RatePair kRates[] = {{48000, 16000}, {44100, 48000}, {16000, 48000}};

std::vector<short> speech(unsigned rate, int samples)
{
    std::vector<short> s(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        double t = static_cast<double>(i) / rate;
        s[static_cast<size_t>(i)] = static_cast<short>(8000 * std::sin(2 * M_PI * 220 * t) +
                                                       3000 * std::sin(2 * M_PI * 1870 * t));
    }
    return s;
}

void BM_AudioframeResample10ms(benchmark::State& state)
{
    const RatePair rates = kRates[state.range(0)];
    const int blockIn = static_cast<int>(rates.in / 100);
    std::vector<short> input = speech(rates.in, blockIn * kBlocks);
    std::vector<audioframe*> frames;
    for (int b = 0; b < kBlocks; ++b) {
        audioframe* frame =
            audioframe_create_from_s16(nullptr, input.data() + b * blockIn, blockIn, 1);
        frame->metadata.sample_rate = rates.in;
        frames.push_back(frame);
    }
    audioframe_resampler* afr = audioframe_resampler_create(nullptr, "bench");
    for (auto _ : state) {
        for (audioframe* frame : frames) {
            audioframe* out = audioframe_resample(afr, frame, rates.out);
            benchmark::DoNotOptimize(out->samples);
            audioframe_destroy(out);
        }
    }
    audioframe_resampler_destroy(afr);
    for (audioframe* frame : frames) {
        audioframe_destroy(frame);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_BareSpeexResample10ms(benchmark::State& state)
{
    const RatePair rates = kRates[state.range(0)];
    const int blockIn = static_cast<int>(rates.in / 100);
    std::vector<short> input = speech(rates.in, blockIn * kBlocks);
    std::vector<short> output(rates.out / 100 + 2);
    int err = 0;
    SpeexResamplerState* st =
        speex_resampler_init(1, rates.in, rates.out, AUDIOFRAME_RESAMPLER_QUALITY, &err);
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            spx_uint32_t inLen = static_cast<spx_uint32_t>(blockIn);
            spx_uint32_t outLen = rates.out * static_cast<spx_uint32_t>(blockIn) / rates.in;
            speex_resampler_process_int(st, 0, input.data() + b * blockIn, &inLen, output.data(),
                                        &outLen);
            benchmark::DoNotOptimize(output.data());
        }
    }
    speex_resampler_destroy(st);
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

const unsigned kValues = 1920; // 20 ms of 48 kHz stereo

std::vector<float> floatInput()
{
    std::vector<float> f(kValues);
    for (unsigned i = 0; i < kValues; ++i) {
        f[i] = 30000.0f * std::sin(0.01f * static_cast<float>(i)) + 0.5f;
    }
    return f;
}

void BM_FloatToS16(benchmark::State& state)
{
    std::vector<float> in = floatInput();
    std::vector<short> out(kValues);
    for (auto _ : state) {
        audio_copy_samples_float_to_s16(in.data(), out.data(), kValues);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_ScalarFloatToS16(benchmark::State& state)
{
    std::vector<float> in = floatInput();
    std::vector<short> out(kValues);
    for (auto _ : state) {
        zvtest::scalarFloatToS16(in.data(), out.data(), kValues);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_EnergyS16(benchmark::State& state)
{
    std::vector<short> in = speech(48000, kValues);
    for (auto _ : state) {
        benchmark::DoNotOptimize(audio_util_energy_s16(in.data(), kValues));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_ScalarEnergyS16(benchmark::State& state)
{
    std::vector<short> in = speech(48000, kValues);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zvtest::scalarEnergyS16(in.data(), kValues));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

} // namespace

BENCHMARK(BM_AudioframeResample10ms)->DenseRange(0, 2);
BENCHMARK(BM_BareSpeexResample10ms)->DenseRange(0, 2);
BENCHMARK(BM_FloatToS16);
BENCHMARK(BM_ScalarFloatToS16);
BENCHMARK(BM_EnergyS16);
BENCHMARK(BM_ScalarEnergyS16);
BENCHMARK_MAIN();
