// test-labels: threads
// The device's callbacks driven from two threads of the test, as the sound server's threads
// drive them, while a third changes what they read: mute, the processing rate and the report.
#include "media/audio/audio_device/webrtc_io_wrapper.h"

#include "media/audio/audioframe/audioframe.h"
#include "tests/media/audio/deviceless_audio_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Notes each captured frame; refuses every third so that the dropped count moves too.
struct CheckingSink
{
    CheckingSink()
    {
        audio_input_init(&ai, this);
        ai.add_frame = [](void* owner, audioframe* f) {
            auto* self = static_cast<CheckingSink*>(owner);
            int n = ++self->frames;
            unsigned rate = f->metadata.sample_rate;
            // A 10 ms block: its length must match the rate it is labelled with.
            if (rate == 0 || f->num_samples != static_cast<int>(rate / 100)) {
                self->mislabelled++;
            }
            if (f->metadata.flags & AUDIOFRAME_METADATA_SILENT) {
                self->silent++;
            } else {
                self->sounding++;
            }
            if (rate == 16000) {
                self->at16k++;
            } else if (rate == 48000) {
                self->at48k++;
            }
            return n % 3 != 0;
        };
    }
    ~CheckingSink() { audio_input_destroy(&ai); }

    audio_input ai;
    std::atomic<int> frames{0};
    std::atomic<int> mislabelled{0};
    std::atomic<int> silent{0};
    std::atomic<int> sounding{0};
    std::atomic<int> at16k{0};
    std::atomic<int> at48k{0};
};

class AudioIoThreads : public testing::Test
{
protected:
    void SetUp() override
    {
        m_io = zvtest::createDevicelessAudioIo();
        ASSERT_NE(nullptr, m_io);
        audio_connect(&m_io->ao, &m_sink.ai);
    }

    void TearDown() override
    {
        if (m_io) {
            audio_disconnect(&m_io->ao);
            audio_io_destroy(m_io);
        }
    }

    audio_io* m_io = nullptr;
    CheckingSink m_sink;
};

// Mute and the processing rate (the processing objects are made again by whichever callback
// comes first) change while the capture callback sends and the playout callback plays; the
// report is read meanwhile. Every frame sent must carry the rate it was made at.
TEST_F(AudioIoThreads, CaptureSendsConsistentFramesWhileMuteAndRateChange)
{
    const int kRate = 48000;
    const int kFrames = kRate / 100;
    std::atomic<bool> stop{false};
    std::atomic<int> played{0};
    // Each callback comes once a millisecond, as a device's come every 10 ms, and the test polls
    // as often: run without a pause, the two callbacks and the test's own poll took three cores
    // and processed thousands of blocks no check needs, and on a loaded machine the 60 rounds
    // did not end within two minutes.
    const auto blockTime = std::chrono::milliseconds(1);
    std::thread capture([&] {
        std::vector<int16_t> block(kFrames * 2);
        for (long i = 0; !stop.load(); ++i) {
            for (int k = 0; k < kFrames; ++k) {
                double t = static_cast<double>(i * kFrames + k) / kRate;
                auto s = static_cast<int16_t>(3000 * std::sin(2 * M_PI * 440 * t));
                block[static_cast<size_t>(2 * k)] = block[static_cast<size_t>(2 * k + 1)] = s;
            }
            uint32_t level = 0;
            m_io->transport->RecordedDataIsAvailable(block.data(), kFrames, 4, 2, kRate, 20, 0, 0,
                                                     false, level);
            std::this_thread::sleep_for(blockTime);
        }
    });
    std::thread playout([&] {
        std::vector<int16_t> out(kFrames * 2);
        while (!stop.load()) {
            size_t got = 0;
            m_io->transport->NeedMorePlayData(kFrames, 4, 2, kRate, out.data(), got, nullptr,
                                              nullptr);
            played++;
            std::this_thread::sleep_for(blockTime);
        }
    });

    // Each change waits for the playout callback to have run a few blocks and for the sink to
    // have received a few frames since the one before. Frames, not capture calls: a capture
    // block that finds the processing busy is dropped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto blocksPass = [&](int blocks) {
        int f = m_sink.frames.load() + blocks / 2;
        int p = played.load() + blocks;
        while ((m_sink.frames.load() < f || played.load() < p) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(blockTime);
        }
    };
    char text[16384];
    for (int round = 0; round < 60; ++round) {
        audio_io_set_muted(m_io, round % 3 == 1);
        audio_io_set_cpu_tradeoff(m_io, round % 2 == 0 ? -1 : 1);
        blocksPass(4);
        audio_io_get_status_text(m_io, text, sizeof text);
        float level = 0, peak = 0, floor = 0;
        audio_io_get_mic_level(m_io, &level, &peak, &floor);
    }
    stop = true;
    capture.join();
    playout.join();

    EXPECT_LT(std::chrono::steady_clock::now(), deadline);
    EXPECT_GT(m_sink.frames.load(), 100);
    EXPECT_EQ(0, m_sink.mislabelled.load());
    EXPECT_GT(m_sink.silent.load(), 0);
    EXPECT_GT(m_sink.sounding.load(), 0);
    EXPECT_GT(m_sink.at16k.load(), 0);
    EXPECT_GT(m_sink.at48k.load(), 0);
}

} // namespace
