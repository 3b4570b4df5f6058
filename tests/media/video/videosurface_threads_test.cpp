// test-labels: threads
// Asynchronous planes produced by a work-queue job while consumers wait, and many threads
// referencing, deriving and destroying the same pictures.
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/fakes/fake_video_neighbours.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

uint32_t inUse()
{
    videosurface_stats stats;
    videosurface_get_stats(&stats);
    return stats.surfaces_in_use;
}

// The producer's job: luma on its first run, chroma on its second.
struct PlaneJob
{
    videosurface* s;
    int stage;
    std::atomic<int>* runs;
};

work_function_return_t producePlanes(unsigned char* data, int)
{
    PlaneJob job;
    std::memcpy(&job, data, sizeof(job));
    videosurface* s = job.s;
    job.runs->fetch_add(1);
    if (job.stage == 0) {
        for (int r = 0; r < s->height; ++r) {
            std::memset(s->y + r * s->stride_y, 0x11 + r % 7, static_cast<size_t>(s->width));
        }
        videosurface_set_finished(s, VIDEOSURFACE_SYNC_LUMA);
        job.stage = 1;
        std::memcpy(data, &job, sizeof(job));
        return WORK_FUNCTION_RETURN_NO_PROGRESS;
    }
    for (int r = 0; r < s->height / 2; ++r) {
        std::memset(s->u + r * s->stride_uv, 0x22, static_cast<size_t>(s->width / 2));
        std::memset(s->v + r * s->stride_uv, 0x33, static_cast<size_t>(s->width / 2));
    }
    videosurface_set_finished(s, VIDEOSURFACE_SYNC_CHROMA);
    return WORK_FUNCTION_RETURN_FINISHED;
}

void submitPlanes(videosurface* s, std::atomic<int>* runs)
{
    PlaneJob job = {s, 0, runs};
    unsigned char data[sizeof(job)];
    std::memcpy(data, &job, sizeof(job));
    work_queue_submit(producePlanes, data, sizeof(data));
}

class VideosurfaceAsync : public ::testing::Test
{
protected:
    void SetUp() override
    {
        work_queue_init(nullptr);
        m_before = inUse();
    }
    void TearDown() override { EXPECT_EQ(m_before, inUse()); }
    uint32_t m_before = 0;
};

TEST_F(VideosurfaceAsync, CheckSyncFollowsFinishedPlanes)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 32, 0);
    EXPECT_TRUE(videosurface_check_sync(s, 7));
    videosurface_set_asynchronous(s);
    videosurface_check_unwritten(s);
    EXPECT_FALSE(videosurface_check_sync(s, 1));
    videosurface_set_finished(s, VIDEOSURFACE_SYNC_LUMA);
    EXPECT_TRUE(videosurface_check_sync(s, 1));
    EXPECT_FALSE(videosurface_check_sync(s, 3));
    // Without alpha the alpha bit asks for nothing.
    EXPECT_TRUE(videosurface_check_sync(s, 5));
    // Returns at once although chroma is still missing.
    videosurface_sync(s, VIDEOSURFACE_SYNC_LUMA);
    videosurface_sync_wait_luma(s);
    // A copy waits on its owner; check_sync looks at the copy itself.
    videosurface* copy = videosurface_derived_copy(s);
    EXPECT_TRUE(videosurface_check_sync(copy, 3));
    videosurface_set_finished(s, VIDEOSURFACE_SYNC_CHROMA);
    videosurface_sync(copy, 7);
    EXPECT_TRUE(videosurface_check_sync(s, 7));
    EXPECT_TRUE(videosurface_check_sync(nullptr, 7));
    videosurface_sync(nullptr, 7);
    videosurface_destroy(copy);
    videosurface_destroy(s);

    videosurface* a =
        videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 32, VIDEOSURFACE_FLAG_ALPHA);
    videosurface_set_asynchronous(a);
    videosurface_set_finished(a, 3);
    EXPECT_FALSE(videosurface_check_sync(a, 7));
    videosurface_set_finished(a, VIDEOSURFACE_SYNC_ALPHA);
    EXPECT_TRUE(videosurface_check_sync(a, 7));
    videosurface_sync_wait_alpha(a);
    videosurface_destroy(a);
}

TEST_F(VideosurfaceAsync, WaitingThreadRunsTheProducerItself)
{
    std::atomic<int> runs{0};
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 320, 240, 0);
    videosurface_set_asynchronous(s);
    submitPlanes(s, &runs);
    // No worker runs the queue: the waiter produces the picture.
    videosurface_sync(s, VIDEOSURFACE_SYNC_LUMA | VIDEOSURFACE_SYNC_CHROMA);
    EXPECT_EQ(2, runs.load());
    EXPECT_EQ(0x33, s->v[0]);
    videosurface_destroy(s);

    // Releasing the memory waits for the producer (and helps it).
    runs = 0;
    s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 32, 0);
    videosurface_set_asynchronous(s);
    submitPlanes(s, &runs);
    videosurface_destroy(s);
    EXPECT_EQ(2, runs.load());
}

TEST_F(VideosurfaceAsync, ConsumersOnSinglePlanesWhileAWorkerProduces)
{
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop.load()) {
            if (!work_queue_execute_one()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    });
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> runs{0};
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 320, 240, 0);
        videosurface_set_asynchronous(s);
        videosurface* luma_holder = videosurface_reference(s);
        videosurface* chroma_holder = videosurface_derived_copy(s);
        std::atomic<int> bad{0};
        std::thread luma([&] {
            videosurface_sync(luma_holder, VIDEOSURFACE_SYNC_LUMA);
            EXPECT_TRUE(videosurface_check_sync(luma_holder, VIDEOSURFACE_SYNC_LUMA));
            for (int r = 0; r < 240; ++r) {
                if (luma_holder->y[r * luma_holder->stride_y + 100] != 0x11 + r % 7) {
                    bad.fetch_add(1);
                }
            }
            videosurface_destroy(luma_holder);
        });
        std::thread chroma([&] {
            videosurface_sync(chroma_holder, VIDEOSURFACE_SYNC_CHROMA);
            for (int r = 0; r < 120; ++r) {
                if (chroma_holder->u[r * chroma_holder->stride_uv + 50] != 0x22 ||
                    chroma_holder->v[r * chroma_holder->stride_uv + 50] != 0x33) {
                    bad.fetch_add(1);
                }
            }
            videosurface_destroy(chroma_holder);
        });
        submitPlanes(s, &runs);
        luma.join();
        chroma.join();
        EXPECT_EQ(0, bad.load()) << round;
        videosurface_destroy(s);
        EXPECT_EQ(2, runs.load());
    }
    stop = true;
    worker.join();
}

// The root's last holder lets go on a thread whose memory release waits for the producer. The
// last reference may also be one that a look-up took just before the holder let go: then the
// look-up's drop is the release that waits (the second round makes it so).
TEST_F(VideosurfaceAsync, StructureWaitsForAnotherThreadsMemoryRelease)
{
    for (bool lookup_first : {false, true}) {
        SCOPED_TRACE(lookup_first ? "a look-up holds the last reference" : "the holder's is last");
        static std::atomic<int> callbacks;
        callbacks = 0;
        videosurface* root = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 32, 0);
        videosurface_set_release_callback(root, nullptr, [](void*) { callbacks.fetch_add(1); });
        videosurface_set_asynchronous(root);
        videosurface* v1 = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 32, 16, 0);
        videosurface* v2 = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 8, 0);
        videosurface_set_as_derivation(v1, root);
        videosurface_set_as_derivation(v2, root);
        videosurface* early =
            lookup_first ? videosurface_find_version(v1, 64, 32, VIDEOSURFACE_PIXEL_FORMAT_YUV420)
                         : nullptr;
        ASSERT_EQ(lookup_first ? root : nullptr, early);
        // Look-ups' references are dropped on a thread of their own, so that the look-ups go on
        // whichever thread releases (the producer starts only once they end).
        std::mutex drop_lock;
        std::condition_variable drop_wake;
        std::deque<videosurface*> to_drop;
        bool lookups_done = false;
        std::atomic<int> drops_pending{0};
        auto drop = [&](videosurface* r) {
            drops_pending.fetch_add(1);
            {
                std::lock_guard<std::mutex> lock(drop_lock);
                to_drop.push_back(r);
            }
            drop_wake.notify_one();
        };
        std::thread dropper([&] {
            std::unique_lock<std::mutex> lock(drop_lock);
            for (;;) {
                drop_wake.wait(lock, [&] { return lookups_done || !to_drop.empty(); });
                if (to_drop.empty()) {
                    return;
                }
                videosurface* r = to_drop.front();
                to_drop.pop_front();
                lock.unlock();
                videosurface_destroy(r);
                drops_pending.fetch_sub(1);
                lock.lock();
            }
        });
        std::atomic<bool> releasing_done{false};
        std::thread holder([&] {
            videosurface_destroy(root);
            releasing_done = true;
        });
        if (early != nullptr) {
            holder.join();
            EXPECT_TRUE(releasing_done.load());
            drop(early);
        }
        // Once its release began the root is no longer found.
        for (;;) {
            videosurface* r =
                videosurface_find_version(v1, 64, 32, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
            if (r == nullptr) {
                break;
            }
            drop(r);
            std::this_thread::yield();
        }
        // The last to let go (the holder, or a look-up's drop) still waits for the producer.
        EXPECT_TRUE(!releasing_done.load() || drops_pending.load() > 0);
        EXPECT_EQ(0, callbacks.load());
        std::thread producer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            videosurface_set_finished(root, VIDEOSURFACE_SYNC_ALL);
        });
        // Dropping the versions frees the root's structure here, once the other thread has
        // finished releasing its memory.
        videosurface_destroy(v2);
        videosurface_destroy(v1);
        EXPECT_EQ(1, callbacks.load());
        producer.join();
        if (holder.joinable()) {
            holder.join();
        }
        {
            std::lock_guard<std::mutex> lock(drop_lock);
            lookups_done = true;
        }
        drop_wake.notify_one();
        dropper.join();
        EXPECT_TRUE(releasing_done.load());
        EXPECT_EQ(0, drops_pending.load());
    }
}

// ---------------------------------------------------------------------------------------------

TEST(VideosurfaceStress, EightThreadsReferenceDeriveAndDestroy)
{
    const uint32_t before = inUse();
    const int layouts = fakevideo::liveLayouts();
    const int k_slots = 12;
    std::mutex slot_lock[k_slots];
    videosurface* slots[k_slots] = {};
    auto fresh = [](std::mt19937& rng) {
        int w = 32 + 16 * static_cast<int>(rng() % 8);
        int h = 32 + 16 * static_cast<int>(rng() % 6);
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, w, h, 0);
        if (rng() % 4 == 0) {
            s->layout =
                fakevideo::makeLayout({}, static_cast<uint16_t>(w), static_cast<uint16_t>(h));
        }
        return s;
    };
    {
        std::mt19937 rng(1);
        for (videosurface*& s : slots) {
            s = fresh(rng);
        }
    }
    std::atomic<long> operations{0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(100 + t);
            std::vector<videosurface*> held;
            while (std::chrono::steady_clock::now() < deadline) {
                int i = static_cast<int>(rng() % k_slots);
                unsigned op = rng() % 8;
                if (op == 0) {
                    videosurface* old;
                    {
                        std::lock_guard<std::mutex> g(slot_lock[i]);
                        old = slots[i];
                        slots[i] = fresh(rng);
                    }
                    videosurface_destroy(old);
                } else {
                    videosurface* s;
                    {
                        std::lock_guard<std::mutex> g(slot_lock[i]);
                        s = videosurface_reference(slots[i]);
                    }
                    int w = s->width / 2 & ~1;
                    int h = s->height / 2 & ~1;
                    if (op == 1) {
                        videosurface* v =
                            videosurface_find_version(s, w, h, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
                        if (v == nullptr) {
                            v = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, w, h, 0);
                            videosurface_propagate_metadata(s, v);
                            videosurface_set_as_derivation(v, s);
                        }
                        held.push_back(v);
                    } else if (op == 2) {
                        held.push_back(videosurface_crop(s, 2, 2, w, h));
                    } else if (op == 3) {
                        videosurface* d = videosurface_derived_copy(s);
                        videosurface_set_passthrough_id(d, 7 + i, 1, true, 0x8);
                        uint32_t reasons = 0;
                        videosurface_get_passthrough_id(d, nullptr, nullptr, &reasons);
                        held.push_back(d);
                    } else if (op == 4) {
                        videosurface* v = videosurface_find_version(
                            s, s->width, s->height, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
                        if (v != nullptr) {
                            videosurface_has_only_one_reference(v);
                            videosurface_destroy(v);
                        }
                    } else if (!held.empty()) {
                        size_t k = rng() % held.size();
                        videosurface_destroy(held[k]);
                        held.erase(held.begin() + static_cast<long>(k));
                    }
                    if (held.size() > 6) {
                        videosurface_destroy(held.front());
                        held.erase(held.begin());
                    }
                    videosurface_destroy(s);
                }
                operations.fetch_add(1);
            }
            for (videosurface* s : held) {
                videosurface_destroy(s);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (videosurface* s : slots) {
        videosurface_destroy(s);
    }
    EXPECT_GT(operations.load(), 1000);
    EXPECT_EQ(before, inUse());
    EXPECT_EQ(layouts, fakevideo::liveLayouts());
}

} // namespace
