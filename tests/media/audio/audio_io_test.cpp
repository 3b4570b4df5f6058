// The audio device input and output against a private sound server: two null sinks whose
// monitors stand in for microphones, so what is played comes back as captured audio. A null
// sink renders (and its monitor delivers) only while something plays into it, at the latency its
// players ask for: the tests keep our own playout on the sink whose monitor they capture.
#include "media/audio/audio_device/webrtc_io_wrapper.h"

#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "media/audio/audio_resync_fifo/audio_resync_fifo.h"
#include "media/audio/audiofifo/audiofifo.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/delay_estimator/delay_estimator.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_diagnostics/media_diagnostics.h"
#include "platform/webrtc_apm/webrtc_apm.h"
#include "tests/media/audio/deviceless_audio_io.h"
#include "tests/support/audio_peer.h"
#include "tests/support/pulse_daemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Amplitude of one frequency (single-bin DFT) in dB of full scale.
double toneDb(const short* s, size_t n, double frequency, unsigned rate)
{
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        double w = 2 * M_PI * frequency * static_cast<double>(i) / rate;
        re += s[i] * std::cos(w);
        im -= s[i] * std::sin(w);
    }
    return 20 *
           std::log10(2 * std::sqrt(re * re + im * im) / static_cast<double>(n) / 32768.0 + 1e-12);
}

// How long a device change, a stream start or a delay test may take on a loaded machine; the
// waits end as soon as what they wait for has happened.
const std::chrono::milliseconds kSettleWait = 60000ms;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Records the frames that leave the capture output.
struct CaptureSink
{
    CaptureSink()
    {
        audio_input_init(&ai, this);
        ai.add_frame = [](void* owner, audioframe* f) {
            auto* self = static_cast<CaptureSink*>(owner);
            std::lock_guard<std::mutex> hold(self->mutex);
            self->frames++;
            self->last_samples = f->num_samples;
            self->last_rate = f->metadata.sample_rate;
            self->last_energy = f->metadata.energy;
            self->last_flags = f->metadata.flags;
            self->ntp.push_back(f->metadata.sender_ntp_time);
            self->types.push_back(f->sample_type);
            if (f->sample_type == AS_S16) {
                const short* s = static_cast<const short*>(f->samples);
                self->samples.insert(self->samples.end(), s, s + f->num_samples);
            } else if (f->sample_type == AS_S16_STEREO) { // the left channel
                const short* s = static_cast<const short*>(f->samples);
                for (int i = 0; i < f->num_samples; ++i) {
                    self->samples.push_back(s[2 * i]);
                }
            }
            return true;
        };
    }
    ~CaptureSink()
    {
        if (audio_output* producer = audio_input_connected_to(&ai)) {
            audio_disconnect(producer);
        }
        audio_input_destroy(&ai);
    }
    std::vector<short> take()
    {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<short> out;
        out.swap(samples);
        return out;
    }
    audio_input ai;
    std::mutex mutex;
    int frames = 0;
    int last_samples = 0;
    unsigned last_rate = 0;
    float last_energy = 0;
    uint32_t last_flags = 0;
    std::vector<uint64_t> ntp;
    std::vector<int> types;
    std::vector<short> samples;
};

// Feeds 10 ms frames of a tone at 32 kHz into one playback input in real time.
struct ToneSource
{
    ToneSource(audio_input* input, double frequency, double amplitude)
        : m_frequency(frequency), m_amplitude(amplitude)
    {
        audio_output_init(&ao, this);
        audio_connect(&ao, input);
        m_thread = std::thread([this] { run(); });
    }
    ~ToneSource()
    {
        m_stop = true;
        m_thread.join();
        audio_disconnect(&ao);
        audio_output_destroy(&ao);
    }
    void run()
    {
        auto next = std::chrono::steady_clock::now();
        long long at = 0;
        while (!m_stop) {
            short block[320];
            for (int i = 0; i < 320; ++i, ++at) {
                block[i] = static_cast<short>(m_amplitude *
                                              std::sin(2 * M_PI * m_frequency * at / 32000.0));
            }
            audioframe* f = audioframe_create_from_s16(nullptr, block, 320, 1);
            f->metadata.sample_rate = 32000;
            platform_spin_lock(&ao.lock);
            if (audio_output_connected_to(&ao) && ao.add_frame) {
                ao.add_frame(ao.consumer_owner, f);
            }
            platform_spin_unlock(&ao.lock);
            audioframe_destroy(f);
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
    }
    audio_output ao;
    double m_frequency;
    double m_amplitude;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class AudioIo : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool once = [] {
            MemoryAllocatorProvider::initialise();
            zv_environment_initialise_multithreading(nullptr);
            return true;
        }();
        (void)once;
    }

    void SetUp() override
    {
        if (!zvtest::haveProgram("pulseaudio") || !zvtest::haveProgram("pactl")) {
            GTEST_SKIP() << "the sound server is not installed";
        }
        std::string why;
        ASSERT_TRUE(m_pulse.start(&why)) << why;
        m_io = audio_io_create(
            nullptr, [](void* user, audio_io*) { static_cast<AudioIo*>(user)->m_callbacks++; },
            this);
        ASSERT_NE(nullptr, m_io);
        ASSERT_NE(nullptr, m_io->device.load());
    }

    void TearDown() override
    {
        if (m_io) {
            if (audio_output_connected_to(&m_io->ao)) {
                audio_disconnect(&m_io->ao);
            }
            audio_io_destroy(m_io);
        }
    }

    std::string pactl(const std::string& arguments)
    {
        int status = 1;
        std::string out = m_pulse.tool("pactl " + arguments, &status);
        EXPECT_EQ(0, status) << out;
        return out;
    }

    bool micOn(const char* name)
    {
        return waitFor([&] { return m_io->mic.running && std::strcmp(m_io->mic.state, name) == 0; },
                       kSettleWait);
    }

    // An idle null sink sleeps up to 2 s before it renders: wait until both sides run.
    bool flowing()
    {
        uint32_t mic = m_io->mic.frames;
        uint32_t spk = m_io->spk.frames;
        return waitFor([&] { return m_io->mic.frames > mic + 20 && m_io->spk.frames > spk + 20; },
                       kSettleWait);
    }

    bool playing()
    {
        uint32_t spk = m_io->spk.frames;
        return waitFor([&] { return m_io->spk.frames > spk + 20; }, kSettleWait);
    }

    // "[unset]" changes nothing: once the device thread has taken a second one, it has
    // finished with every capture request made before the first.
    bool micRequestsHandled()
    {
        auto taken = [&] {
            platform_spin_lock(&m_io->selection_lock);
            bool pending = m_io->mic.pending;
            platform_spin_unlock(&m_io->selection_lock);
            return !pending;
        };
        if (!waitFor(taken, kSettleWait)) {
            return false;
        }
        audio_io_set_capture_device(m_io, "[unset]");
        return waitFor(taken, kSettleWait);
    }

    // How many frames have reached one playback input's FIFO.
    uint32_t framesQueued(int input)
    {
        return audiofifo_copy_stats(m_io->fifos[input]->fifo).frames_added;
    }

    // Playout callbacks that measured the first playback FIFO's fill since the last status text.
    uint32_t fillsMeasured()
    {
        platform_spin_lock(&m_io->processing_lock);
        uint32_t count = m_io->fifos[0]->stats.fill_count;
        platform_spin_unlock(&m_io->processing_lock);
        return count;
    }

    bool spkOn(const char* name)
    {
        return waitFor([&] { return m_io->spk.running && std::strcmp(m_io->spk.state, name) == 0; },
                       kSettleWait);
    }

    // A tone file made by sox, played into a sink by paplay in the background.
    void playTone(const char* sink, double frequency, double seconds, double volume)
    {
        int status = 1;
        std::string wav = m_pulse.file("tone.wav");
        std::string out = zvtest::runPeer(
            "sox -n -r 44100 -c 1 -b 16 " + wav + " synth " + std::to_string(seconds) + " sine " +
                std::to_string(frequency) + " vol " + std::to_string(volume),
            &status);
        ASSERT_EQ(0, status) << out;
        m_player.stop();
        ASSERT_TRUE(m_player.start({"env", "PULSE_SERVER=" + m_pulse.server(), "paplay",
                                    "--latency-msec=100", std::string("--device=") + sink, wav},
                                   m_pulse.file("paplay.log")));
    }

    zvtest::PulseDaemon m_pulse;
    zvtest::ChildProcess m_player;
    audio_io* m_io = nullptr;
    std::atomic<int> m_callbacks{0};
};

TEST_F(AudioIo, DevicesAreListedAndSelected)
{
    EXPECT_EQ(4, audio_io_enumerate_devices(m_io, nullptr, 0));
    audio_device_t d[8];
    ASSERT_EQ(4, audio_io_enumerate_devices(m_io, d, 8));
    EXPECT_STREQ("ZvSinkA", d[0].name);
    EXPECT_STREQ("zv_a", d[0].guid);
    EXPECT_TRUE(d[0].playback && d[0].is_default && !d[0].capture);
    EXPECT_STREQ("zv_b", d[1].guid);
    EXPECT_FALSE(d[1].is_default);
    EXPECT_STREQ("zv_a.monitor", d[2].guid);
    EXPECT_TRUE(d[2].capture && d[2].is_default);
    EXPECT_EQ(16000u, d[3].rate);
    EXPECT_EQ(3, audio_io_enumerate_devices(m_io, d, 3));

    // By name, then the same name again: the running device is not restarted.
    audio_io_set_capture_device(m_io, "Monitor of ZvSinkB");
    ASSERT_TRUE(micOn("Monitor of ZvSinkB"));
    uint64_t opened = m_io->mic.restart_us;
    audio_io_set_capture_device(m_io, "Monitor of ZvSinkB");
    audio_io_set_capture_device(m_io, "[unset]");
    ASSERT_TRUE(micRequestsHandled());
    EXPECT_EQ(opened, m_io->mic.restart_us);
    EXPECT_TRUE(m_io->mic.running);

    // By GUID; an unknown name leaves the side stopped; an empty name turns it off.
    audio_io_set_capture_device_by_guid(m_io, "zv_a.monitor");
    ASSERT_TRUE(micOn("Monitor of ZvSinkA"));
    audio_io_set_capture_device(m_io, "no such microphone");
    ASSERT_TRUE(waitFor([&] { return std::strcmp(m_io->mic.state, "Device not found") == 0; },
                        kSettleWait));
    EXPECT_FALSE(m_io->mic.running);
    audio_io_set_capture_device(m_io, "");
    ASSERT_TRUE(waitFor([&] { return std::strcmp(m_io->mic.state, "Stopped") == 0; }, kSettleWait));
    EXPECT_FALSE(m_io->mic.running);

    // A sink loaded later is listed; a changed default is followed.
    audio_io_set_playback_device(m_io, "default");
    ASSERT_TRUE(spkOn("ZvSinkA"));
    pactl("load-module module-null-sink sink_name=zv_c sink_properties=device.description=ZvSinkC");
    EXPECT_EQ(6, audio_io_enumerate_devices(m_io, nullptr, 0));
    pactl("set-default-sink zv_c");
    EXPECT_TRUE(spkOn("ZvSinkC"));
    ASSERT_EQ(6, audio_io_enumerate_devices(m_io, d, 8));
    EXPECT_STREQ("zv_c", d[0].guid);
}

TEST_F(AudioIo, CaptureGivesProcessingRateFramesAtTheFixedGain)
{
    audio_io_set_effects(m_io, false, false, false, false);
    CaptureSink sink;
    audio_connect(&m_io->ao, &sink.ai);
    audio_io_set_playback_device(m_io, "ZvSinkA");
    audio_io_set_capture_device(m_io, "Monitor of ZvSinkA");
    ASSERT_TRUE(spkOn("ZvSinkA"));
    ASSERT_TRUE(micOn("Monitor of ZvSinkA"));
    ASSERT_TRUE(flowing());
    playTone("zv_a", 1000, 1.2, 0.3);
    // The tone has passed through once the player has ended and the capture has gone on for
    // half a second more (the server's latency): a loaded machine may start the player late.
    std::vector<short> got;
    auto collect = [&] {
        std::vector<short> more = sink.take();
        got.insert(got.end(), more.begin(), more.end());
    };
    ASSERT_TRUE(waitFor(
        [&] {
            collect();
            return !m_player.running();
        },
        120000ms))
        << m_player.log();
    int frames = 0;
    {
        std::lock_guard<std::mutex> hold(sink.mutex);
        frames = sink.frames;
    }
    ASSERT_TRUE(waitFor(
        [&] {
            collect();
            std::lock_guard<std::mutex> hold(sink.mutex);
            return sink.frames > frames + 50;
        },
        60000ms));
    {
        std::lock_guard<std::mutex> hold(sink.mutex);
        // Without echo cancellation both channels of the stereo device are processed.
        EXPECT_EQ(AS_S16_STEREO, sink.types.back());
        EXPECT_EQ(320, sink.last_samples);
        EXPECT_EQ(32000u, sink.last_rate);
        EXPECT_TRUE(sink.last_flags & AUDIOFRAME_METADATA_SENDER_TIME_SET);
        ASSERT_GE(sink.ntp.size(), 2u);
        EXPECT_GT(sink.ntp.back(), sink.ntp[sink.ntp.size() - 2]);
    }
    EXPECT_GT(m_callbacks.load(), 50);
    // The loudest 50 ms window holds the tone at its level lowered by 5 dB (a loaded machine may
    // leave gaps in the player's stream).
    double best = -200;
    for (size_t at = 0; at + 1600 <= got.size(); at += 400) {
        best = std::max(best, toneDb(got.data() + at, 1600, 1000, 32000));
    }
    EXPECT_NEAR(20 * std::log10(0.3) - 5.0, best, 1.0);

    // Ten frames after the mute for the frames already on their way, then ten muted ones.
    auto moreFrames = [&](int count) {
        int from = 0;
        {
            std::lock_guard<std::mutex> hold(sink.mutex);
            from = sink.frames;
        }
        return waitFor(
            [&] {
                std::lock_guard<std::mutex> hold(sink.mutex);
                return sink.frames >= from + count;
            },
            60000ms);
    };
    audio_io_set_muted(m_io, true);
    ASSERT_TRUE(moreFrames(10));
    sink.take();
    ASSERT_TRUE(moreFrames(10));
    std::vector<short> muted = sink.take();
    ASSERT_FALSE(muted.empty());
    for (short s : muted) {
        ASSERT_EQ(0, s);
    }
    std::lock_guard<std::mutex> hold(sink.mutex);
    EXPECT_FLOAT_EQ(-44.0f, sink.last_energy);
}

// The streams run at each device's own rate, whatever rate the processing starts with: a
// 44100 Hz speaker and a 48000 Hz microphone are opened at those rates (the server would
// otherwise resample every block), and the processing follows them.
TEST_F(AudioIo, StreamsRunAtTheDevicesOwnRates)
{
    pactl("load-module module-null-sink sink_name=zv_c rate=44100 "
          "sink_properties=device.description=ZvSinkC");
    pactl("load-module module-null-sink sink_name=zv_d rate=48000 "
          "sink_properties=device.description=ZvSinkD");
    audio_device_t d[8];
    ASSERT_EQ(8, audio_io_enumerate_devices(m_io, d, 8));
    audio_io_set_playback_device(m_io, "ZvSinkC");
    audio_io_set_capture_device(m_io, "Monitor of ZvSinkD");
    ASSERT_TRUE(spkOn("ZvSinkC"));
    ASSERT_TRUE(micOn("Monitor of ZvSinkD"));
    ASSERT_TRUE(flowing());
    // "<index> <device> <client> <driver> s16le 2ch 44100Hz" per stream.
    const std::string played = pactl("list short sink-inputs");
    const std::string recorded = pactl("list short source-outputs");
    EXPECT_NE(std::string::npos, played.find(" 44100Hz")) << played;
    EXPECT_NE(std::string::npos, recorded.find(" 48000Hz")) << recorded;
    EXPECT_EQ(std::string::npos, (played + recorded).find(" 44000Hz")) << played << recorded;
    EXPECT_TRUE(waitFor(
        [&] { return m_io->playback_rate == 44100 && m_io->recording_rate == 48000; }, kSettleWait))
        << m_io->playback_rate << " " << m_io->recording_rate;
}

TEST_F(AudioIo, PlaybackAddsTheInputsWithTheSpeakerGain)
{
    audio_io_set_playback_device(m_io, "ZvSinkA");
    ASSERT_TRUE(spkOn("ZvSinkA"));
    ASSERT_TRUE(playing());
    ToneSource first(audio_io_get_input(m_io, 0), 1000, 2000);
    ToneSource second(audio_io_get_input(m_io, 1), 2500, 1000);
    // 400 ms of each tone in its FIFO before the monitor is recorded.
    ASSERT_TRUE(
        waitFor([&] { return framesQueued(0) >= 40 && framesQueued(1) >= 40; }, kSettleWait));
    zvtest::ChildProcess recorder;
    std::string raw = m_pulse.file("played.raw");
    ASSERT_TRUE(recorder.start({"env", "PULSE_SERVER=" + m_pulse.server(), "parecord",
                                "--latency-msec=10", "--device=zv_a.monitor", "--rate=32000",
                                "--channels=1", "--format=s16le", "--raw", raw},
                               m_pulse.file("parecord.log")));
    // 1.2 s of the monitor, however late the recorder starts on a loaded machine.
    EXPECT_TRUE(waitFor(
        [&] {
            struct stat info;
            return stat(raw.c_str(), &info) == 0 && info.st_size >= 32000 * 2 * 12 / 10;
        },
        120000ms))
        << recorder.log();
    recorder.stop();
    ASSERT_FALSE(zvtest::readFile(raw).empty()) << recorder.log();
    std::vector<short> got = zvtest::readRawSamples(raw);
    ASSERT_GT(got.size(), 16000u) << recorder.log();
    // The best 100 ms window: a loaded machine may leave a gap now and then in the input FIFOs.
    // Neither input clips at the full speaker gain of 6; the sum holds nothing between them.
    double level1000 = -200, level2500 = -200;
    size_t best = 0;
    for (size_t at = 0; at + 3200 <= got.size(); at += 800) {
        double db = toneDb(got.data() + at, 3200, 1000, 32000);
        if (db > level1000) {
            level1000 = db;
            best = at;
        }
        level2500 = std::max(level2500, toneDb(got.data() + at, 3200, 2500, 32000));
    }
    EXPECT_NEAR(20 * std::log10(2000 * 6 / 32768.0), level1000, 1.0);
    EXPECT_NEAR(20 * std::log10(1000 * 6 / 32768.0), level2500, 1.0);
    EXPECT_LT(toneDb(got.data() + best, 3200, 1700, 32000), level1000 - 40);
    // The status text measures the first playback FIFO's fill since the text before (its
    // lowest, average and highest) once more than 50 playout callbacks have measured it, and
    // keeps that FIFO's line for the log. The device thread's status round takes the line too
    // (under the processing lock), and may take a full measure first: either text then reports
    // one of more than 50 callbacks.
    char text[8192];
    char line[AUDIO_IO_FIFO_TEXT_SIZE] = "";
    audio_io_get_status_text(m_io, text, sizeof text);
    EXPECT_TRUE(waitFor(
        [&] {
            if (fillsMeasured() <= 50) {
                return false;
            }
            audio_io_get_status_text(m_io, text, sizeof text);
            platform_spin_lock(&m_io->processing_lock);
            std::memcpy(line, m_io->playout_fifo_text, sizeof line);
            platform_spin_unlock(&m_io->processing_lock);
            return line[0] != 0;
        },
        kSettleWait));
    const char* fill = std::strstr(line, " m/a/m ");
    ASSERT_NE(nullptr, fill) << line;
    int lowest = -1, average = -1, highest = -1;
    ASSERT_EQ(3, std::sscanf(fill, " m/a/m %d->%d->%d", &lowest, &average, &highest)) << fill;
    EXPECT_LE(lowest, average) << fill;
    EXPECT_LE(average, highest) << fill;
    EXPECT_GT(highest, 0) << fill;
    EXPECT_NE(nullptr, std::strstr(line, " total delay ")) << line;
}

TEST_F(AudioIo, EchoDelayEstimatorFindsTheMonitorDelay)
{
    audio_io_set_playback_device(m_io, "ZvSinkA");
    audio_io_set_capture_device(m_io, "Monitor of ZvSinkA");
    ASSERT_TRUE(spkOn("ZvSinkA"));
    ASSERT_TRUE(micOn("Monitor of ZvSinkA"));
    ASSERT_TRUE(flowing());
    std::vector<float> delays;
    for (int t = 1; t <= 3; ++t) {
        audio_io_test(m_io);
        ASSERT_TRUE(waitFor([&] { return m_io->de->num_tests == t; }, kSettleWait));
        for (int k = 0; k < DELAY_ESTIMATOR_TONES; ++k) {
            EXPECT_TRUE(m_io->de->tones[k].history_at_peak & 1u) << "tone " << k;
        }
        delays.push_back(m_io->de->last_delay_ms);
    }
    float low = *std::min_element(delays.begin(), delays.end());
    float high = *std::max_element(delays.begin(), delays.end());
    EXPECT_LE(high - low, 20.0f) << delays[0] << " " << delays[1] << " " << delays[2];
    EXPECT_GE(low, -20.0f);
    EXPECT_LT(high, 500.0f);
    char text[4096];
    audio_io_get_status_text(m_io, text, sizeof text);
    EXPECT_NE(nullptr, std::strstr(text, "DE: tests 3 delay"));
}

TEST_F(AudioIo, StalledMicrophoneIsRestarted)
{
    // A monitor cannot be suspended on its own: this microphone is a silent source of its own.
    pactl("load-module module-null-source source_name=zv_mic description=ZvMic");
    audio_io_set_diagnostics_enabled(m_io, true, 6363);
    audio_io_set_playback_device(m_io, "ZvSinkB");
    ASSERT_TRUE(spkOn("ZvSinkB"));
    audio_io_set_capture_device(m_io, "ZvMic");
    ASSERT_TRUE(micOn("ZvMic"));
    ASSERT_TRUE(flowing());
    pactl("suspend-source zv_mic 1");
    ASSERT_TRUE(waitFor([&] { return m_io->mic.restarts >= 1; }, 60000ms));
    std::vector<char> debug(65536);
    zv_media_get_debug(debug.data(), static_cast<int>(debug.size()));
    EXPECT_NE(nullptr, std::strstr(debug.data(), "restart microphone; last samples"));
    // The board hears of the stop from the restart, which a loaded machine may finish later.
    char board[4096];
    EXPECT_TRUE(waitFor(
        [&] {
            media_diagnostic_get_messages(board, sizeof board, false);
            return std::strstr(board, "6363") != nullptr;
        },
        60000ms))
        << board;
    EXPECT_NE(nullptr, std::strstr(board, " 17 ")) << board;
    pactl("suspend-source zv_mic 0");
    // Not muted: the microphone is opened again.
    EXPECT_TRUE(micOn("ZvMic"));
    EXPECT_TRUE(flowing());
}

} // namespace

namespace {

// The power of the given components in the last n samples, in dB.
double componentsDb(const std::vector<short>& got, size_t n, const std::vector<double>& frequencies)
{
    double power = 0;
    for (double f : frequencies) {
        power += std::pow(10.0, toneDb(got.data() + got.size() - n, n, f, 32000) / 10);
    }
    return 10 * std::log10(power);
}

// The device's place taken by a loop: whatever the playout callback plays comes back to the
// capture callback 60 ms later at half level, mixed with a near-end tone, as a speaker and
// microphone in one room would give it, one 10 ms block after the other as fast as they run.
class AudioIoLoopback : public testing::Test
{
protected:
    static const int kRate = 44000;
    static const int kFrames = kRate / 100;
    static const int kDelayBlocks = 6;

    void SetUp() override
    {
        m_io = zvtest::createDevicelessAudioIo(&m_clock);
        ASSERT_NE(nullptr, m_io);
        audio_io_set_test_effects(m_io, false, false);
        audio_connect(&m_io->ao, &m_sink.ai);
        audio_output_init(&m_far, this);
        audio_connect(&m_far, audio_io_get_input(m_io, 0));
        for (int k = 0; m_farTones.size() < 40; ++k) {
            double f = 310 + 77.3 * k;
            if (std::fabs(f - kNearEnd) > 150) {
                m_farTones.push_back(f);
            }
        }
        m_path.assign(kDelayBlocks, std::vector<int16_t>(kFrames * 2, 0));
    }

    void TearDown() override
    {
        audio_disconnect(&m_far);
        audio_output_destroy(&m_far);
        if (m_io) {
            audio_disconnect(&m_io->ao);
            audio_io_destroy(m_io);
        }
    }

    // Far end: the 40 components in talk spurts (1.6 s on, 0.4 s of faint hiss), or only the hiss
    // while it is silent.
    void feedFarEnd()
    {
        short block[320];
        for (int i = 0; i < 320; ++i, ++m_farAt) {
            double v = 0;
            for (size_t k = 0; k < m_farTones.size(); ++k) {
                v += std::sin(2 * M_PI * m_farTones[k] * m_farAt / 32000.0 + 1.7 * k * k);
            }
            bool on = !m_farSilent && m_farAt % 64000 < 51200;
            block[i] =
                on ? static_cast<short>(150 * v) : static_cast<short>(m_farAt * 7919 % 7 - 3);
        }
        audioframe* f = audioframe_create_from_s16(nullptr, block, 320, 1);
        f->metadata.sample_rate = 32000;
        platform_spin_lock(&m_far.lock);
        if (audio_output_connected_to(&m_far) && m_far.add_frame) {
            m_far.add_frame(m_far.consumer_owner, f);
        }
        platform_spin_unlock(&m_far.lock);
        audioframe_destroy(f);
    }

    // One block is 10 ms on the audio I/O's own clock, whatever the wall clock says.
    void run(int blocks)
    {
        for (int b = 0; b < blocks; ++b) {
            media_clock_asynchronous_mode_advance(m_clock, 10000);
            feedFarEnd();
            std::vector<int16_t> played(kFrames * 2);
            size_t out = 0;
            ASSERT_EQ(0, m_io->transport->NeedMorePlayData(kFrames, 4, 2, kRate, played.data(), out,
                                                           nullptr, nullptr));
            m_path.push_back(played);
            std::vector<int16_t> mic = m_path.front();
            m_path.pop_front();
            for (int i = 0; i < kFrames; ++i, ++m_micAt) {
                double tone = m_nearAmp * std::sin(2 * M_PI * kNearEnd * m_micAt / kRate);
                for (int c = 0; c < 2; ++c) {
                    int16_t& s = mic[static_cast<size_t>(2 * i + c)];
                    s = static_cast<int16_t>(s / 2 + tone);
                }
            }
            uint32_t level = 0;
            ASSERT_EQ(0, m_io->transport->RecordedDataIsAvailable(mic.data(), kFrames, 4, 2, kRate,
                                                                  kDelayBlocks * 10, 0, 0, false,
                                                                  level));
        }
    }

    const double kNearEnd = 1000;
    double m_nearAmp = 4000;
    bool m_farSilent = false;
    audio_io* m_io = nullptr;
    media_clock* m_clock = nullptr;
    CaptureSink m_sink;
    audio_output m_far;
    std::vector<double> m_farTones;
    std::deque<std::vector<int16_t>> m_path;
    long long m_farAt = 0;
    long long m_micAt = 0;
};

TEST_F(AudioIoLoopback, EchoCancellerRemovesTheFarEndAndKeepsTheNearEnd)
{
    const size_t window = 64000; // one cycle of the far end's spurts
    audio_io_set_effects(m_io, false, false, false, false);
    run(300);
    std::vector<short> raw = m_sink.take();
    ASSERT_GT(raw.size(), window);
    double echoRaw = componentsDb(raw, window, m_farTones);
    double toneRaw = toneDb(raw.data() + raw.size() - window, window, kNearEnd, 32000);

    audio_io_set_effects(m_io, true, false, false, false);
    run(1000);
    std::vector<short> processed = m_sink.take();
    ASSERT_GT(processed.size(), window);
    double echoLeft = componentsDb(processed, window, m_farTones);
    double toneLeft = toneDb(processed.data() + processed.size() - window, window, kNearEnd, 32000);
    AecMetrics metrics{};
    ASSERT_NE(nullptr, m_io->aec);
    WebRtcAec_GetMetrics(m_io->aec, &metrics);
    EXPECT_GE(echoRaw - echoLeft, 15.0) << echoRaw << " -> " << echoLeft;
    // Both ends talk from the first block, the local one 24 dB above the echo: the canceller has
    // no double-talk guard, so its residual suppression stands back and takes a few dB off the
    // near end while the far end talks. Its ERLE figure compares whole-band levels, so here it
    // measures mostly that loss of the near end, not the echo.
    EXPECT_NEAR(toneRaw, toneLeft, 8.0) << "ERLE " << metrics.erle.average;
}

// A conversation: the far end talks alone first, as calls begin, so the canceller converges
// before the local talker joins.
TEST_F(AudioIoLoopback, EchoCancellerConvergesOnTheFarEndAndPassesTheNearEnd)
{
    const size_t window = 64000;
    audio_io_set_effects(m_io, false, false, false, false);
    run(300);
    std::vector<short> raw = m_sink.take();
    double echoRaw = componentsDb(raw, window, m_farTones);
    double toneRaw = toneDb(raw.data() + raw.size() - window, window, kNearEnd, 32000);

    audio_io_set_effects(m_io, true, false, false, false);
    m_nearAmp = 0;
    run(400);
    std::vector<short> alone = m_sink.take();
    double echoDown = echoRaw - componentsDb(alone, window, m_farTones);
    AecMetrics metrics{};
    ASSERT_NE(nullptr, m_io->aec);
    ASSERT_EQ(0, WebRtcAec_GetMetrics(m_io->aec, &metrics));
    EXPECT_GE(echoDown, 15.0);
    // The canceller's own measure (noise floor taken off, last period) says the same.
    EXPECT_GE(metrics.erle.instant, 15) << echoDown;
    EXPECT_LE(metrics.erle.instant, echoDown + 3.0);

    // The local talker in the far end's silence comes through whole.
    m_nearAmp = 4000;
    m_farSilent = true;
    run(100);
    std::vector<short> near = m_sink.take();
    const size_t last = 25600; // the last 0.8 s
    EXPECT_NEAR(toneRaw, toneDb(near.data() + near.size() - last, last, kNearEnd, 32000), 3.0);
}

// Double talk, by the local talker's level and by whether the far end talked alone first. The
// filter adapts through it and neither diverges nor stalls: once the local talker stops, the echo
// is at once as far down as after converging on the far end alone. While both talk the residual
// suppression stands back (the louder the talker, the more), so the echo is only what the filter
// takes off, and the talker loses a few dB.
TEST_F(AudioIoLoopback, DoubleTalkLeavesTheFilterWholeAndTheEchoPartlyDown)
{
    struct Case
    {
        const char* title;
        int farAloneBlocks; // before the local talker joins
        double nearAmp;     // 4000: 18 dB above the echo
        double minEchoDown;
        double maxNearLoss;
    } cases[] = {
        {"converged first, talker 18 dB above the echo", 400, 4000, 15.0, 6.0},
        {"converged first, talker 28 dB above the echo", 400, 12000, 8.0, 4.0},
        {"from the first moment, talker 28 dB above the echo", 0, 12000, 7.0, 5.0},
    };
    const size_t cycle = 64000; // one period of the far end's spurts
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        audio_io_set_effects(m_io, false, false, false, false);
        m_nearAmp = c.nearAmp;
        run(300);
        std::vector<short> raw = m_sink.take();
        double echoRaw = componentsDb(raw, cycle, m_farTones);
        double nearRaw = toneDb(raw.data() + raw.size() - cycle, cycle, kNearEnd, 32000);

        audio_io_set_effects(m_io, true, false, false, false);
        m_nearAmp = 0;
        run(c.farAloneBlocks);
        m_nearAmp = c.nearAmp;
        run(600);
        std::vector<short> both = m_sink.take();
        const size_t last = 2 * cycle;
        double echoDown = echoRaw - componentsDb(both, last, m_farTones);
        double nearLoss = nearRaw - toneDb(both.data() + both.size() - last, last, kNearEnd, 32000);
        EXPECT_GE(echoDown, c.minEchoDown);
        EXPECT_LE(nearLoss, c.maxNearLoss);

        m_nearAmp = 0;
        run(300);
        std::vector<short> after = m_sink.take();
        EXPECT_GE(echoRaw - componentsDb(after, cycle, m_farTones), 45.0)
            << "while both talked: echo " << echoDown << " dB down, talker " << nearLoss
            << " dB down";
    }
}

} // namespace
