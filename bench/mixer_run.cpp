// One mixer_run of 16 talkers at 48 kHz with 20 ms frames and 16 listening outputs, against a
// plain baseline in the same run: the same 16 frames summed and each input subtracted for its
// own output with plain float loops. The frames reach the mixer through its input FIFOs between
// runs, outside the timed part.
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/include/audio_connection.h"
#include "media/audio/mixer/mixer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

const int kInputs = 16;
const int kSamples = 960; // 20 ms at 48 kHz

std::vector<short> talker(int index)
{
    std::vector<short> s(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        s[static_cast<size_t>(i)] =
            static_cast<short>(3000 * std::sin(2 * M_PI * (200 + 97 * index) * i / 48000.0));
    }
    return s;
}

int g_delivered = 0;
float g_last_energy = 0;

bool benchSinkAdd(void*, audioframe* frame)
{
    g_delivered++;
    g_last_energy = frame->metadata.energy;
    return true;
}

float benchSinkSpace(void*)
{
    return 100.0f;
}

void BM_MixerRun(benchmark::State& state)
{
    g_delivered = 0;
    mixer* m = mixer_create(nullptr, "bench");
    std::vector<audio_output> producers(kInputs);
    std::vector<audio_input> sinks(kInputs);
    std::vector<std::vector<short>> voices;
    for (int i = 0; i < kInputs; ++i) {
        voices.push_back(talker(i));
        audio_output_init(&producers[static_cast<size_t>(i)], nullptr);
        audio_connect(&producers[static_cast<size_t>(i)], mixer_get_input(m, i));
        audio_input_init(&sinks[static_cast<size_t>(i)], nullptr);
        sinks[static_cast<size_t>(i)].add_frame = benchSinkAdd;
        sinks[static_cast<size_t>(i)].get_space_left_ms = benchSinkSpace;
        audio_connect(mixer_get_output(m, i), &sinks[static_cast<size_t>(i)]);
    }
    auto feed = [&]() {
        for (int i = 0; i < kInputs; ++i) {
            audioframe* frame = audioframe_create_from_s16(
                nullptr, voices[static_cast<size_t>(i)].data(), kSamples, 1);
            frame->metadata.sample_rate = 48000;
            audio_output& ao = producers[static_cast<size_t>(i)];
            ao.add_frame(ao.consumer_owner, frame);
            audioframe_destroy(frame);
        }
    };
    for (int warm = 0; warm < 40; ++warm) {
        feed();
        mixer_run(m, false);
    }
    for (auto _ : state) {
        state.PauseTiming();
        feed();
        state.ResumeTiming();
        mixer_run(m, false);
    }
    // Every output got a frame per run, and the frames carry sound.
    state.counters["outputs_per_run"] =
        static_cast<double>(g_delivered) / static_cast<double>(state.iterations() + 40);
    state.counters["output_level"] = g_last_energy;
    for (int i = 0; i < kInputs; ++i) {
        audio_disconnect(&producers[static_cast<size_t>(i)]);
        audio_disconnect(mixer_get_output(m, i));
    }
    mixer_destroy(m);
}

void BM_PlainMixMinus(benchmark::State& state)
{
    std::vector<std::vector<float>> inputs;
    for (int i = 0; i < kInputs; ++i) {
        std::vector<short> s = talker(i);
        inputs.emplace_back(s.begin(), s.end());
    }
    std::vector<float> sum(kSamples);
    std::vector<std::vector<float>> outputs(kInputs, std::vector<float>(kSamples));
    for (auto _ : state) {
        for (int n = 0; n < kSamples; ++n) {
            sum[static_cast<size_t>(n)] = 0.0f;
        }
        for (const std::vector<float>& in : inputs) {
            for (int n = 0; n < kSamples; ++n) {
                sum[static_cast<size_t>(n)] += in[static_cast<size_t>(n)];
            }
        }
        for (int i = 0; i < kInputs; ++i) {
            const std::vector<float>& in = inputs[static_cast<size_t>(i)];
            std::vector<float>& out = outputs[static_cast<size_t>(i)];
            for (int n = 0; n < kSamples; ++n) {
                out[static_cast<size_t>(n)] =
                    sum[static_cast<size_t>(n)] - in[static_cast<size_t>(n)];
            }
        }
        benchmark::DoNotOptimize(outputs.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_MixerRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainMixMinus)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
