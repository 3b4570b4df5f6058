// test-labels: threads
#include "media/audio/audio_resync_fifo/audio_resync_fifo.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/include/audio_connection.h"
#include "media/audio/resampler/zv_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// A producer made for one connection and freed once it is disconnected, as a decoder object is.
struct RequestedProducer
{
    audio_output ao;
    std::atomic<int> requests{0};
};

std::atomic<int> g_requestsWithoutOwner{0};

// The playout thread pulls from the FIFO, which asks its producer for more at every get, while
// producers are connected, disconnected and freed one after the other: a request must reach the
// producer connected at that moment, never a null owner nor one already disconnected and freed.
TEST(AudioThreads, PlayoutRequestsRacingDisconnectReachOnlyTheConnectedProducer)
{
    audio_resync_fifo* fifo = audio_resync_fifo_create(nullptr, 16000, "race");
    std::atomic<bool> stop{false};
    std::atomic<int> gets{0};
    std::thread playout([&] {
        while (!stop.load()) {
            // Producer-paced: nothing buffered, so every get asks the producer to warm up.
            audioframe_destroy(audio_resync_fifo_get_10ms_frame(fifo, AS_S16, true));
            gets++;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int asked = 0;
    for (int round = 0; round < 300; ++round) {
        auto* producer = new RequestedProducer;
        audio_output_init(&producer->ao, producer);
        producer->ao.request = [](void* owner, int) {
            if (owner == nullptr) {
                g_requestsWithoutOwner++;
                return;
            }
            static_cast<RequestedProducer*>(owner)->requests++;
        };
        audio_connect(&producer->ao, audio_resync_fifo_get_input(fifo));
        // Every other round waits for a request; the others disconnect at once, mid-get.
        while (round % 2 == 0 && producer->requests.load() == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        audio_disconnect(&producer->ao);
        asked += producer->requests.load() > 0 ? 1 : 0;
        audio_output_destroy(&producer->ao);
        delete producer;
    }
    stop = true;
    playout.join();
    audio_resync_fifo_destroy(fifo);

    EXPECT_EQ(0, g_requestsWithoutOwner.load());
    EXPECT_GE(asked, 150);
    EXPECT_GT(gets.load(), 0);
}

} // namespace
