// The capture-side speech processing of one 10 ms block at 32 kHz (band split, high-pass filter,
// gain control, noise suppression, echo cancellation, band synthesis) through the audio device
// layer's transport callback, against the speech-processing library's own C++ front end
// (AudioProcessing::ProcessStream) with the same components on the same audio, in the same run.
// The device layer runs without a sound server (its device stays down), so only the processing is
// timed.
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "media/audio/audio_device/webrtc_io_wrapper.h"
#include "media/media_common/include/zv_media_debug.h"

#include "webrtc/modules/audio_processing/include/audio_processing.h"
#include "webrtc/modules/interface/module_common_types.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const int kRate = 32000;
const int kBlock = kRate / 100;
const int kBlocks = 100;

// One second of a voiced sound with a little noise: harmonics of a gliding pitch.
std::vector<int16_t> speechLike()
{
    std::vector<int16_t> s(static_cast<size_t>(kBlock * kBlocks));
    unsigned noise = 12345;
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double pitch = 140 + 40 * std::sin(2 * M_PI * 1.5 * static_cast<double>(i) / kRate);
        phase += 2 * M_PI * pitch / kRate;
        double v = 0;
        for (int h = 1; h <= 12; ++h) {
            v += std::sin(h * phase) / h;
        }
        noise = noise * 1103515245u + 12345u;
        s[i] = static_cast<int16_t>(3000 * v + static_cast<int>((noise >> 16) & 255) - 128);
    }
    return s;
}

void BM_AudioIoCaptureProcessing(benchmark::State& state)
{
    static bool ready = [] {
        MemoryAllocatorProvider::initialise();
        zv_environment_initialise_multithreading(nullptr);
        zv_media_microlog_set_console_switch(false);
        setenv("PULSE_SERVER", "unix:/nonexistent/zv-bench", 1);
        return true;
    }();
    (void)ready;
    std::vector<int16_t> audio = speechLike();
    audio_io* io = audio_io_create(nullptr, nullptr, nullptr);
    uint32_t level = 0;
    AudioTransport* transport = io->transport;
    // The first block builds the processing objects.
    transport->RecordedDataIsAvailable(audio.data(), kBlock, 2, 1, kRate, 20, 0, 0, false, level);
    size_t block = 0;
    for (auto _ : state) {
        transport->RecordedDataIsAvailable(audio.data() + block * kBlock, kBlock, 2, 1, kRate, 20,
                                           0, 0, false, level);
        block = (block + 1) % kBlocks;
    }
    // 1 when every stage ran (the processing objects exist and no stage is switched off).
    state.counters["processing"] =
        io->processing_ready && io->aec && io->ns && io->agc && io->hpf_on ? 1 : 0;
    audio_io_destroy(io);
}
BENCHMARK(BM_AudioIoCaptureProcessing);

void BM_LibraryProcessStream(benchmark::State& state)
{
    std::vector<int16_t> audio = speechLike();
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    // The library would otherwise add its experimental gain manager on top of the gain control.
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    webrtc::AudioProcessing* apm = webrtc::AudioProcessing::Create(config);
    apm->high_pass_filter()->Enable(true);
    apm->echo_cancellation()->enable_drift_compensation(false);
    apm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kModerateSuppression);
    apm->echo_cancellation()->enable_metrics(true);
    apm->echo_cancellation()->enable_delay_logging(true);
    apm->echo_cancellation()->Enable(true);
    apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate);
    apm->noise_suppression()->Enable(true);
    apm->gain_control()->set_analog_level_limits(0, 100);
    apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveAnalog);
    apm->gain_control()->set_target_level_dbfs(6);
    apm->gain_control()->set_compression_gain_db(9);
    apm->gain_control()->enable_limiter(true);
    apm->gain_control()->Enable(true);
    webrtc::AudioFrame frame;
    int level = 50;
    size_t block = 0;
    for (auto _ : state) {
        frame.UpdateFrame(0, 0, audio.data() + block * kBlock, kBlock, kRate,
                          webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadUnknown, 1);
        apm->set_stream_delay_ms(20);
        apm->gain_control()->set_stream_analog_level(level);
        apm->ProcessStream(&frame);
        level = apm->gain_control()->stream_analog_level();
        block = (block + 1) % kBlocks;
    }
    delete apm;
}
BENCHMARK(BM_LibraryProcessStream);

} // namespace
BENCHMARK_MAIN();
