// The camera resolution decider on the simulated media clock: choices over device tables, the
// second pass for slow cameras, the size forced by the configuration file, the switch timer,
// cropped resolutions and dynamic output scaling per consumer.
#include "media/video/camera/camera_resolution_decider.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_decisions/media_decisions.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/video_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Res
{
    int w, h;
    float rate;
    int from_w = 0, from_h = 0;
};

camera_device makeDevice(const char* name, const std::vector<Res>& list)
{
    camera_device d;
    memset(&d, 0, sizeof d);
    snprintf(d.name, sizeof d.name, "%s", name);
    snprintf(d.friendly_name, sizeof d.friendly_name, "Camera %s", name);
    for (const Res& r : list) {
        camera_resolution& x = d.resolutions[d.resolution_count++];
        x.width = static_cast<uint16_t>(r.w);
        x.height = static_cast<uint16_t>(r.h);
        x.from_width = static_cast<uint16_t>(r.from_w ? r.from_w : r.w);
        x.from_height = static_cast<uint16_t>(r.from_h ? r.from_h : r.h);
        x.frame_rate = r.rate;
    }
    return d;
}

const unsigned HIGH_BR = 20000000;
const float HIGH_CPU = 1.0e7f;

class CameraDecider : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        work_queue_init(nullptr);
        ipp_init(nullptr);
    }
    void SetUp() override
    {
        videotest::removeMediaConfig();
        m_d.reset(new camera_resolution_decider);
        camera_resolution_decider_init(m_d.get());
        // The decider takes the default environment's clock, real or simulated as the first test
        // to build that environment chose: it runs here on a simulated clock of its own, with
        // the age its start gave.
        static media_clock* clock =
            media_clock_create(zv_media_get_default_block_allocator(), 1000, -1);
        const int64_t age = static_cast<int64_t>(media_clock_90khz(m_d->clock)) - m_d->last_ok;
        m_d->clock = clock;
        m_d->last_ok = static_cast<int64_t>(media_clock_90khz(clock)) - age;
    }
    void TearDown() override
    {
        // The scaling jobs a decision queued hold surfaces until they run: run them here, not
        // in whichever test drains the queue next.
        work_queue_execute_all();
        videotest::removeMediaConfig();
    }

    void advanceSeconds(double s)
    {
        media_clock_asynchronous_mode_advance(m_d->clock, static_cast<unsigned long long>(s * 1e6));
    }
    void devices(const std::vector<Res>& list)
    {
        camera_device dev = makeDevice("/dev/video7", list);
        camera_resolution_decider_set_devices(m_d.get(), &dev, 1);
    }
    void limits(uint32_t max_w, uint32_t max_h)
    {
        camera_resolution_control_data c = m_d->control;
        c.max_width = max_w;
        c.max_height = max_h;
        camera_resolution_decider_control(m_d.get(), &c);
    }
    std::string decide(bool force = false)
    {
        camera_resolution_decider_decide(m_d.get(), "/dev/video7", HIGH_BR, HIGH_CPU, force);
        return m_d->decision_text;
    }
    std::string current() const
    {
        return std::to_string(m_d->current.width) + "x" + std::to_string(m_d->current.height);
    }

    std::unique_ptr<camera_resolution_decider> m_d;
};

const std::vector<Res> THREE_30 = {{640, 480, 30}, {1280, 720, 30}, {1920, 1080, 30}};

TEST_F(CameraDecider, ChoosesByScoreLimitsPassesAndForcedSize)
{
    struct Case
    {
        const char* title;
        std::vector<Res> list;
        uint32_t max_w, max_h;
        const char* config;
        const char* expected;
        const char* text;
    };
    const Case cases[] = {
        {"most pixels win", THREE_30, 1920, 1080, "", "1920x1080", "looking for at least 24 fps"},
        {"under a maximum", THREE_30, 1280, 720, "", "1280x720", "best is 1280 x  720"},
        {"15 fps found by the second pass",
         {{640, 360, 15}, {1280, 720, 15}},
         1920,
         1080,
         "",
         "1280x720",
         "looking for at least 12 fps"},
        {"configuration forces 640x480", THREE_30, 1920, 1080,
         "camera_width=640\ncamera_height=480\n", "640x480", "S=0"},
        {"one forced side forces nothing", THREE_30, 1920, 1080, "camera_width=640\n", "1920x1080",
         "best is 1920 x 1080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        videotest::writeMediaConfig(c.config);
        devices(c.list);
        limits(c.max_w, c.max_h);
        std::string text = decide(true);
        EXPECT_EQ(c.expected, current());
        EXPECT_NE(std::string::npos, text.find(c.text)) << text;
        EXPECT_NE(std::string::npos, text.find("CAM: New best!")) << text;
    }
    // The 24 fps pass skipped every 15 fps resolution: no score line before the second pass.
    SetUp();
    devices({{640, 360, 15}});
    std::string text = decide(true);
    size_t second = text.find("at least 12 fps");
    ASSERT_NE(std::string::npos, second);
    EXPECT_EQ(std::string::npos, text.substr(0, second).find("....")) << text;
}

TEST_F(CameraDecider, DowngradesAtOnceAndDelaysUpgradesByShape)
{
    devices({{640, 360, 30}, {1280, 720, 30}, {640, 480, 30}});
    limits(1280, 720);
    decide(true);
    ASSERT_EQ("1280x720", current());
    uint32_t switches = m_d->switch_count;

    // Down at once.
    limits(640, 360);
    decide();
    EXPECT_EQ("640x360", current());
    EXPECT_EQ(switches + 1, m_d->switch_count);
    // Confirmed; then going back up waits more than 60 s (both 16:9).
    decide();
    limits(1280, 720);
    advanceSeconds(59);
    std::string text = decide();
    EXPECT_EQ("640x360", current());
    EXPECT_NE(std::string::npos, text.find("Waiting for switch timer")) << text;
    advanceSeconds(2);
    decide();
    EXPECT_EQ("1280x720", current());

    // Force re-selects the same resolution.
    switches = m_d->switch_count;
    decide(true);
    EXPECT_EQ("1280x720", current());
    EXPECT_EQ(switches + 1, m_d->switch_count);

    // From a confirmed 640x480 to 1280x720 (a change of shape) the wait is 120 s.
    devices({{640, 480, 30}});
    decide(true);
    decide();
    ASSERT_EQ("640x480", current());
    devices({{640, 480, 30}, {1280, 720, 30}});
    advanceSeconds(61);
    decide();
    EXPECT_EQ("640x480", current());
    advanceSeconds(60);
    decide();
    EXPECT_EQ("1280x720", current());
    // A name that matches no device leaves the choice alone.
    camera_resolution_decider_decide(m_d.get(), "/dev/none", HIGH_BR, HIGH_CPU, true);
    EXPECT_EQ("1280x720", current());
}

TEST_F(CameraDecider, CroppedResolutionsAreMadeUpAndCostMore)
{
    camera_device dev =
        makeDevice("/dev/video7", {{1280, 1024, 30}, {640, 480, 30}, {640, 360, 25}});
    camera_device_add_cropped_resolution(&dev, 1280, 1024, 1280, 720);
    camera_device_add_cropped_resolution(&dev, 640, 480, 640, 360); // exists: nothing
    camera_device_add_cropped_resolution(&dev, 800, 600, 800, 450); // no source: nothing
    ASSERT_EQ(4, dev.resolution_count);
    camera_resolution_decider_set_devices(m_d.get(), &dev, 1);
    const camera_resolution& cropped = m_d->devices[0].resolutions[3];
    EXPECT_EQ(1280, cropped.width);
    EXPECT_EQ(720, cropped.height);
    EXPECT_EQ(1280, cropped.from_width);
    EXPECT_EQ(1024, cropped.from_height);
    EXPECT_EQ(CAMERA_RESOLUTION_FLAG_MADEUP | CAMERA_RESOLUTION_FLAG_16_9, cropped.flags);
    EXPECT_FLOAT_EQ(1.3f * media_decisions_min_cpu_by_resolution(1280, 720, 30.0f), cropped.mincpu);
    char words[64] = "";
    camera_append_flags_string(words, sizeof words, cropped.flags | CAMERA_RESOLUTION_FLAG_I420);
    EXPECT_STREQ("I420 16:9 MADEUP ", words);
    // The decision names the capture size behind a cropped choice.
    limits(1280, 720);
    std::string text = decide(true);
    EXPECT_EQ("1280x720", current());
    EXPECT_EQ(1024u, m_d->current.from_height);
    EXPECT_NE(std::string::npos, text.find("(from 1280 x 1024)")) << text;
}

TEST_F(CameraDecider, DynamicScalingHalvesFitsAndRecyclesChannels)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 1280, 720, 0);
    ASSERT_NE(nullptr, s);
    struct Case
    {
        const char* title;
        uint32_t hint_w, hint_h, in_w, in_h;
        int cons;
        int w, h;
    };
    const Case cases[] = {
        {"two halvings", 320, 180, 1280, 720, -1, 320, 180},
        {"one halving", 400, 200, 1280, 720, -1, 640, 360},
        {"bounded by in", 400, 200, 480, 270, -1, 480, 270},
        {"one consumer fits the box", 400, 200, 1280, 720, 1, 354, 200},
        {"no hint: the picture itself", 0, 0, 1280, 720, -1, 1280, 720},
    };
    uint64_t key = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        camera_dynamic_scaling_data data{};
        data.key = ++key;
        data.hint_width = c.hint_w;
        data.hint_height = c.hint_h;
        data.in_width = c.in_w;
        data.in_height = c.in_h;
        data.allsq = 1;
        data.cons = c.cons;
        data.usage = 777;
        videosurface* out = camera_resolution_decider_dynamic_output_scaling(m_d.get(), s, &data);
        ASSERT_NE(nullptr, out);
        EXPECT_EQ(c.w, out->width);
        EXPECT_EQ(c.h, out->height);
        if (c.hint_w != 0) {
            EXPECT_EQ(777u, out->metadata.usage_info);
        }
        videosurface_destroy(out);
        advanceSeconds(0.01);
    }
    // Five consumers so far, four channels: the first consumer's channel went to the fifth.
    std::vector<uint64_t> keys;
    for (const auto& ch : m_d->channels) {
        keys.push_back(ch.key);
    }
    EXPECT_EQ((std::vector<uint64_t>{105, 102, 103, 104}), keys);
    camera_dynamic_scaling_data none{};
    none.key = 1;
    EXPECT_EQ(nullptr, camera_resolution_decider_dynamic_output_scaling(m_d.get(), nullptr, &none));
    // The channel text lists the consumers seen within 2 s.
    devices(THREE_30);
    decide(true);
    char debug[CAMERA_DECIDER_TEXT_SIZE * 2] = "";
    camera_resolution_decider_get_debug(m_d.get(), debug, sizeof debug);
    EXPECT_NE(std::string::npos, std::string(debug).find("CAMD: chan 1 in 1280x720 hint 400x200 "
                                                         "hintr 640x360"))
        << debug;
    videosurface_destroy(s);
}

} // namespace
