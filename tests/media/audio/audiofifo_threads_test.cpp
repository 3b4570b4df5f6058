// test-labels: threads
// A producer thread and a consumer thread meet only on the audio FIFO's lock: every sample the
// producer offers comes out once, in order, although the two use different frame sizes.
#include "media/audio/audiofifo/audiofifo.h"

#include "tests/media/audio/audio_sim_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(AudioFifoThreads, ProducerAndConsumerKeepEverySampleInOrder)
{
    zvtest::SimulatedAudioEnvironment sim;
    audiofifo* f = audiofifo_create(&sim.env, 200, AS_S16, false);
    zvtest::Producer producer;
    audio_connect(&producer.ao, audiofifo_get_input(f));
    const int kFrames = 2000;
    const int kProduced = 960;
    const int kTaken = 480;

    std::thread produce([&] {
        std::vector<short> values(kProduced);
        for (int frame = 0; frame < kFrames; ++frame) {
            for (int i = 0; i < kProduced; ++i) {
                values[static_cast<size_t>(i)] =
                    static_cast<short>((frame * kProduced + i) % 30000);
            }
            audioframe* a = audioframe_create_from_s16(nullptr, values.data(), kProduced, 1);
            a->metadata.sample_rate = 48000;
            while (audiofifo_space_left_ms(f) < 20.0f) {
                std::this_thread::yield();
            }
            EXPECT_TRUE(producer.push(a));
        }
    });
    int next = 0;
    int errors = 0;
    while (next < kFrames * kProduced) {
        audioframe* got = audiofifo_get_frame(f, AS_S16, 48000, kTaken);
        if (!got) {
            std::this_thread::yield();
            continue;
        }
        const short* s = static_cast<const short*>(got->samples);
        for (int i = 0; i < kTaken; ++i) {
            errors += s[i] != static_cast<short>((next + i) % 30000);
        }
        next += kTaken;
        audioframe_destroy(got);
    }
    produce.join();
    EXPECT_EQ(0, errors);
    EXPECT_EQ(static_cast<uint32_t>(kFrames * kProduced), audiofifo_get_stats(f)->samples_added);
    audio_disconnect(&producer.ao);
    audiofifo_destroy(f);
}

} // namespace
