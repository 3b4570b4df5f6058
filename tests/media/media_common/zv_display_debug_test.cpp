#include "media/media_common/misc/zv_display_debug.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

void advanceMs(unsigned ms)
{
    media_clock_asynchronous_mode_advance(get_default_media_clock(), ms * 1000ull);
}

// The display slot's text out of the collected debug slots.
std::string displaySlot()
{
    static char text[64 * 1024];
    int length = zv_media_get_debug(text, sizeof text);
    std::string all(text, static_cast<size_t>(length));
    std::string header = "--------------- display ---------------\n";
    size_t start = all.find(header);
    if (start == std::string::npos) {
        return std::string();
    }
    start += header.size();
    size_t end = all.find("\n---------------", start);
    return all.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
}

class DisplayDebug : public testing::Test
{
protected:
    void SetUp() override
    {
        zv_media_environment_init(-1);
        ASSERT_TRUE(media_clock_asynchronous_mode(get_default_media_clock()));
    }
};

TEST_F(DisplayDebug, ANinthRegistrationGetsNoRecordButIsCounted)
{
    std::vector<int> ids;
    for (int i = 0; i < ZV_DISPLAY_DEBUG_MAX_DISPLAYS; ++i) {
        ids.push_back(zv_display_debug_register_display(("display " + std::to_string(i)).c_str()));
        EXPECT_EQ(i, ids.back());
    }
    int ninth = zv_display_debug_register_display("ninth");
    EXPECT_EQ(-1, ninth);
    EXPECT_NE(std::string::npos, displaySlot().find("DPY: 9 display(s)\n"));
    EXPECT_NE(std::string::npos, displaySlot().find("DPY 7: display 7\n"));

    // Id -1 is ignored by every call.
    zv_display_debug_update_display_stats(ninth, ZV_DISPLAY_DEBUG_EVENT_MAIN_SOURCE, 1, 1, 1);
    zv_display_debug_report_errors(ninth, 1);
    EXPECT_EQ(100, zv_display_debug_get_throttle(ninth));
    zv_display_debug_deregister_display(&ninth);
    EXPECT_EQ(-1, ninth);
    EXPECT_NE(std::string::npos, displaySlot().find("DPY: 8 display(s)\n"));

    zv_display_debug_deregister_display(&ids[3]);
    EXPECT_EQ(-1, ids[3]);
    EXPECT_EQ(3, zv_display_debug_register_display("again")) << "the first free record";
    ids[3] = 3;
    for (int& id : ids) {
        zv_display_debug_deregister_display(&id);
    }
    EXPECT_EQ("DPY: 0 display(s)\n", displaySlot());
}

TEST_F(DisplayDebug, FrameRatesDurationsAndTheSummary)
{
    int id = zv_display_debug_register_display("main window");
    zv_display_debug_update_csc_debug(id, "composition ok");
    for (int i = 0; i < 150; ++i) {
        zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_MAIN_SOURCE, 1280, 720,
                                              2000);
    }
    for (int i = 0; i < 50; ++i) {
        zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_PRESENT, 640, 360, 500);
    }
    zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_TEXTURE_CREATED, 1024, 1024,
                                          0);
    zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_TEXTURE_CREATED, 1024, 512, 0);
    zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_TEXTURE_RELEASED, 1024, 512,
                                          0);
    zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_RUNNING, 0, 0, 0);
    zv_display_debug_report_errors(id, 0x5);
    advanceMs(5000);
    zv_display_debug_periodic_tasks();
    std::string expected = "DPY: 1 display(s)\n"
                           "DPY 0: main window\n"
                           "DPY 0: 1 tex (max 2) tex mem 1.00MB (max 1.50MB)\n"
                           "DPY 0: main source \t 30.00fps \t  2.00ms \t1280x 720 \t 5000ms ago\n"
                           "DPY 0: main upload \t  0.00fps \t  0.00ms \t   0x   0 \t 5000ms ago\n"
                           "DPY 0: self source \t  0.00fps \t  0.00ms \t   0x   0 \t 5000ms ago\n"
                           "DPY 0: self upload \t  0.00fps \t  0.00ms \t   0x   0 \t 5000ms ago\n"
                           "DPY 0: render \t  0.00fps \t  0.00ms \t   0x   0 \t 5000ms ago\n"
                           "DPY 0: present \t 10.00fps \t  0.50ms \t 640x 360 \t 5000ms ago\n"
                           "DPY 0: throttle 100 err 00000000 00000005 running 1\n"
                           "DPY 0: CSC composition ok\n";
    EXPECT_EQ(expected, displaySlot());

    zv_display_debug_report_errors(id, 0x10);
    zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_STOPPED, 0, 0, 0);
    zv_display_debug_update_description(id, "renamed");
    zv_display_debug_periodic_tasks();
    std::string second = displaySlot();
    EXPECT_NE(std::string::npos, second.find("DPY 0: renamed\n"));
    EXPECT_NE(std::string::npos, second.find("throttle 100 err 00000005 00000010 running 0\n"))
        << "new error bits join the accumulated ones after a summary";

    zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_TEXTURE_RELEASED, 1024, 1024,
                                          0);
    zv_display_debug_deregister_display(&id);
}

TEST_F(DisplayDebug, SlowPresentsPrintOnceThenTheirCountEveryTenSeconds)
{
    // Software rendering presents every frame slowly: a line a frame would flood the log.
    int id = zv_display_debug_register_display("slow presents");
    testing::internal::CaptureStdout();
    zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_PRESENT, 0, 0, 9000);
    for (int i = 0; i < 60; ++i) {
        zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_PRESENT, 0, 0,
                                              25000 + 100u * unsigned(i));
        advanceMs(100);
    }
    EXPECT_EQ("present took 25.0ms\n", testing::internal::GetCapturedStdout());
    advanceMs(5000);
    testing::internal::CaptureStdout();
    zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_PRESENT, 0, 0, 12000);
    EXPECT_EQ("message repeated 60 times in 11 s, the last: [present took 12.0ms]\n",
              testing::internal::GetCapturedStdout());
    zv_display_debug_deregister_display(&id);
}

TEST_F(DisplayDebug, ThrottleMovesAThirtySecondOfTheWayPerCall)
{
    int id = zv_display_debug_register_display("slow");
    // Averages of 20,000 us (render) and 5,000 us (present) sum to 25,000 us: level 50.
    zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_RENDER, 0, 0, 20000);
    zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_PRESENT, 0, 0, 5000);
    EXPECT_EQ(100, zv_display_debug_get_throttle(id)) << "no averages before a period passed";
    advanceMs(2499);
    zv_display_debug_update_display_stats(id, 0, 0, 0, 0);
    EXPECT_EQ(100, zv_display_debug_get_throttle(id));
    advanceMs(1);
    zv_display_debug_update_display_stats(id, 99, 0, 0, 0); // unknown: only the computation

    float throttle = 100.0f;
    for (int call = 0; call < 200; ++call) {
        throttle = (50.0f + 31.0f * throttle) / 32.0f;
        ASSERT_EQ(static_cast<int>(std::lround(throttle)), zv_display_debug_get_throttle(id))
            << call;
    }
    EXPECT_EQ(50, zv_display_debug_get_throttle(id));
    zv_display_debug_deregister_display(&id);
}

TEST_F(DisplayDebug, ThrottleStaysWithinItsBounds)
{
    int id = zv_display_debug_register_display("very slow");
    zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_RENDER, 0, 0, 10000000);
    advanceMs(2500);
    zv_display_debug_update_display_stats(id, 0, 0, 0, 0);
    int throttle = 100;
    for (int call = 0; call < 400; ++call) {
        throttle = zv_display_debug_get_throttle(id);
    }
    EXPECT_EQ(10, throttle);
    zv_display_debug_deregister_display(&id);
}

using DisplayDebugDeathTest = DisplayDebug;

TEST_F(DisplayDebugDeathTest, MisuseStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            int id = zv_display_debug_register_display("leaky");
            zv_display_debug_update_display_stats(id, ZV_DISPLAY_DEBUG_EVENT_TEXTURE_CREATED, 16,
                                                  16, 0);
            zv_display_debug_deregister_display(&id);
        },
        "0==d->num_textures");
    EXPECT_DEATH(zv_display_debug_update_display_stats(8, 1, 0, 0, 0),
                 "display_id>=0 && display_id<MAX_DISPLAYS");
    EXPECT_DEATH(zv_display_debug_get_throttle(5), "d->used");
}

} // namespace
