// test-labels: threads
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/include/audio_connection.h"
#include "media/audio/resampler/zv_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(AudioThreads, StreamIdsAreUniqueAcrossThreads)
{
    const int threads = 4;
    const int each = 2000;
    std::vector<std::vector<uint32_t>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&ids, t] {
            for (int i = 0; i < each; ++i) {
                ids[static_cast<size_t>(t)].push_back(audioframe_allocate_stream_id());
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    std::vector<uint32_t> all;
    for (const auto& list : ids) {
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        all.insert(all.end(), list.begin(), list.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
    EXPECT_EQ(static_cast<uint32_t>(threads * each - 1), all.back() - all.front());
}

// A consumer that notes every frame that reaches it and whether it was still joined then.
struct Consumer
{
    audio_input ai;
    std::atomic<int> frames{0};
    std::atomic<int> afterDisconnect{0};
    std::atomic<bool> disconnected{false};
};

// Frames are resampled on one thread while another disconnects and reconnects the node's
// output: no frame may reach the old consumer once its disconnect has returned.
TEST(AudioThreads, DisconnectRacingFramesNeverCallsTheOldConsumer)
{
    resampler* r = resampler_create(nullptr, 16000, "race");
    Consumer consumer;
    audio_input_init(&consumer.ai, &consumer);
    consumer.ai.get_space_left_ms = [](void*) { return 100.0f; };
    consumer.ai.add_frame = [](void* owner, audioframe* frame) {
        auto* c = static_cast<Consumer*>(owner);
        if (c->disconnected.load()) {
            c->afterDisconnect++;
        }
        c->frames++;
        return frame->num_samples == 160;
    };
    audio_connect(resampler_get_output(r), &consumer.ai);

    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::atomic<int> sent{0};
    std::thread producer([&] {
        audio_input* in = resampler_get_input(r);
        audioframe* frame = audioframe_create_zero_frame(nullptr, AS_S16, 480, 48000);
        while (!stop.load()) {
            if (in->add_frame(in->owner, frame)) {
                accepted++;
            }
            in->get_space_left_ms(in->owner);
            sent++;
        }
        audioframe_destroy(frame);
    });
    for (int round = 0; round < 200; ++round) {
        while (sent.load() < round * 5) {
            std::this_thread::yield();
        }
        audio_disconnect(resampler_get_output(r));
        consumer.disconnected = true;
        std::this_thread::yield();
        consumer.disconnected = false;
        audio_connect(resampler_get_output(r), &consumer.ai);
    }
    stop = true;
    producer.join();
    audio_disconnect(resampler_get_output(r));

    EXPECT_EQ(0, consumer.afterDisconnect.load());
    EXPECT_EQ(accepted.load(), consumer.frames.load());
    // Frames refused before resampling (output already apart) are not counted; those caught
    // by a disconnect while being resampled are, at the output rate.
    EXPECT_EQ(0u, r->samples_dropped % 160);
    EXPECT_LE(r->samples_dropped, static_cast<uint32_t>(sent.load() - accepted.load()) * 160);
    audio_input_destroy(&consumer.ai);
    resampler_destroy(r);
}

} // namespace
