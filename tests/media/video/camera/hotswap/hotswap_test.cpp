// test-labels: threads
#include "media/video/camera/hotswap.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "tests/media/video/camera/hotswap/fake_av_device_hash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

void countCall(void* context)
{
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

// Moves the asynchronous clock on in 50 ms steps until the condition holds (the watcher sleeps
// on it), giving up after 10 s of real time.
bool advanceUntil(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        media_clock_asynchronous_mode_advance(get_default_media_clock(), 50000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

TEST(Hotswap, ListenersOfTheChangedKindAreCalled)
{
    zv_media_environment_init(-1);
    ASSERT_TRUE(media_clock_asynchronous_mode(get_default_media_clock()));
    zvtest::setAvDeviceHashes(0xA1, 0xB1);
    // The watcher starts with the first registration; it waits in its first pass until all
    // three listeners are there.
    zvtest::holdAvDeviceHash(true);
    std::atomic<int> audio1{0}, video1{0}, audio2{0};
    hotswap* a1 = hotswap_notify_create(&audio1, countCall, false);
    hotswap* v1 = hotswap_notify_create(&video1, countCall, true);
    hotswap* a2 = hotswap_notify_create(&audio2, countCall, false);
    zvtest::holdAvDeviceHash(false);
    ASSERT_TRUE(advanceUntil([&] { return audio1 == 1 && video1 == 1 && audio2 == 1; }))
        << "the first pass calls every listener";

    // A camera is plugged in: only the video listeners hear of it. A pass has completed once
    // the next one has asked for the hashes.
    hotswap_notify_destroy(a2);
    zvtest::setAvDeviceHashes(0xA1, 0xB2);
    int calls = zvtest::avDeviceHashCalls();
    ASSERT_TRUE(advanceUntil([&] { return zvtest::avDeviceHashCalls() >= calls + 2; }));
    EXPECT_EQ(2, video1.load());
    EXPECT_EQ(1, audio1.load());

    // A headset is plugged in: the destroyed audio listener is not called any more.
    zvtest::setAvDeviceHashes(0xA2, 0xB2);
    calls = zvtest::avDeviceHashCalls();
    ASSERT_TRUE(advanceUntil([&] { return zvtest::avDeviceHashCalls() >= calls + 2; }));
    EXPECT_EQ(2, audio1.load());
    EXPECT_EQ(1, audio2.load());
    EXPECT_EQ(2, video1.load());

    // Unchanged hashes call nobody.
    calls = zvtest::avDeviceHashCalls();
    ASSERT_TRUE(advanceUntil([&] { return zvtest::avDeviceHashCalls() >= calls + 2; }));
    EXPECT_EQ(2, audio1.load());
    EXPECT_EQ(2, video1.load());
    hotswap_notify_destroy(a1);
    hotswap_notify_destroy(v1);
}

void neverCalled(void*) {}

TEST(HotswapDeathTest, MisuseStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            zv_media_environment_init(-1);
            for (int i = 0; i < OSX_MAX_HOTSWAP + 1; ++i) {
                hotswap_notify_create(nullptr, neverCalled, i % 2 == 0);
            }
        },
        "i!=OSX_MAX_HOTSWAP");
    EXPECT_DEATH(
        {
            zv_media_environment_init(-1);
            hotswap* entry = hotswap_notify_create(nullptr, neverCalled, true);
            hotswap_notify_destroy(entry);
            hotswap_notify_destroy(entry);
        },
        "e->hotswap_callback!=0");
}

} // namespace
