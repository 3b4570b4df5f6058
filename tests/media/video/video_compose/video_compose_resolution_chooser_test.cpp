// The resolution chooser's decisions, its cache and its candidates.
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/video_compose/video_compose_resolution_chooser.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

video_resolution_choice rcWildcard(uint32_t max_frame_size, uint32_t max_mbps,
                                   bool match_source = false, bool match_display = false)
{
    video_resolution_choice c;
    std::memset(&c, 0, sizeof c);
    c.mpi = 1;
    c.standard = true;
    c.match_source = match_source;
    c.match_display = match_display;
    c.pixel_aspect_ratio_numerator = 1;
    c.pixel_aspect_ratio_denominator = 1;
    c.frame_period = 3003;
    c.max_frame_size = max_frame_size;
    c.max_macroblocks_per_second = max_mbps;
    c.max_bit_rate = 4000000;
    return c;
}

video_resolution_choice rcFixed(uint16_t width, uint16_t height)
{
    video_resolution_choice c = rcWildcard(8192, 245760);
    c.width = width;
    c.height = height;
    return c;
}

class ResolutionChooserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        allocator = zv_media_get_default_block_allocator();
        blocks_before = media_block_allocator_get_outstanding_allocations(allocator);
        chooser = video_compose_resolution_chooser_create(allocator, "test");
    }

    void TearDown() override
    {
        video_compose_resolution_chooser_destroy(chooser);
        EXPECT_EQ(media_block_allocator_get_outstanding_allocations(allocator), blocks_before);
    }

    const video_compose_resolution_chooser_result*
    choose(unsigned w, unsigned h, unsigned fp = 3000, unsigned throttle = 0, bool single = true,
           bool client_encoder = false, bool content = false)
    {
        return video_compose_resolution_chooser_choose(chooser, w, h, fp, throttle, single,
                                                       client_encoder, content,
                                                       aspect_ratio_make(1, 1), false);
    }

    bool isCandidate(const video_compose_resolution_chooser_result* r)
    {
        for (auto* e = chooser->candidates; e; e = e->next) {
            if (e->choice.width == r->width && e->choice.height == r->height) {
                return true;
            }
        }
        return false;
    }

    media_block_allocator* allocator = nullptr;
    int blocks_before = 0;
    video_compose_resolution_chooser* chooser = nullptr;
};

TEST_F(ResolutionChooserTest, FramePeriodsAreClassified)
{
    struct Row
    {
        uint32_t fp, expected;
    } rows[] = {{3000, 3000}, {3100, 3003},   {46000, 45000}, {1650, 1500},
                {0, 1500},    {45000, 45000}, {9000, 6006}};
    for (const Row& row : rows) {
        EXPECT_EQ(video_compose_resolution_chooser_classify_period(row.fp), row.expected) << row.fp;
    }
}

TEST_F(ResolutionChooserTest, WithoutChoicesTheDefaultIsCif)
{
    struct Row
    {
        unsigned fp;
        uint32_t period;
    } rows[] = {{3000, 3003}, {46000, 45000}, {1650, 3003}};
    for (const Row& row : rows) {
        const video_compose_resolution_chooser_result* r = choose(1280, 720, row.fp);
        EXPECT_EQ(r->width, 352u);
        EXPECT_EQ(r->height, 288u);
        EXPECT_EQ(r->pixel_aspect_ratio_numerator, 12);
        EXPECT_EQ(r->pixel_aspect_ratio_denominator, 11);
        EXPECT_EQ(r->frame_period, row.period) << row.fp;
        EXPECT_EQ(r->picture_interval_multiplier, 0);
        EXPECT_EQ(r->changed, 0);
    }
}

TEST_F(ResolutionChooserTest, DecisionsFollowTheCostSteps)
{
    struct Row
    {
        const char* title;
        video_resolution_choice choices[2];
        int count;
        unsigned display_w, display_h;
        bool prefer_16_9;
        unsigned w, h;
        bool client_encoder, content;
        uint32_t width, height, period;
        uint8_t multiplier;
    } rows[] = {
        {"a level wildcard gives the table size that fits",
         {rcWildcard(8192, 108000)},
         1,
         0,
         0,
         false,
         1280,
         720,
         false,
         false,
         1280,
         720,
         3000,
         1},
        {"content shrinks to the frame size limit",
         {rcWildcard(396, 11880, true)},
         1,
         0,
         0,
         false,
         1280,
         720,
         true,
         true,
         424,
         238,
         3000,
         1},
        {"without client encoder the source is too big: the widest table size",
         {rcWildcard(396, 11880, true)},
         1,
         0,
         0,
         false,
         1280,
         720,
         false,
         true,
         416,
         240,
         3000,
         1},
        {"with a display the display size wins over table sizes",
         {rcWildcard(8192, 245760, false, true)},
         1,
         1000,
         600,
         false,
         1000,
         600,
         false,
         false,
         1000,
         600,
         3000,
         1},
        {"a 4:3 picture is kept without preference",
         {rcFixed(640, 480), rcFixed(640, 360)},
         2,
         0,
         0,
         false,
         640,
         480,
         false,
         false,
         640,
         480,
         3003,
         1},
        {"the 16:9 preference excludes 640x480",
         {rcFixed(640, 480), rcFixed(640, 360)},
         2,
         0,
         0,
         true,
         640,
         480,
         false,
         false,
         640,
         360,
         3003,
         1},
    };
    for (const Row& row : rows) {
        video_compose_resolution_chooser_destroy(chooser);
        chooser = video_compose_resolution_chooser_create(allocator, row.title);
        for (int i = 0; i < row.count; ++i) {
            video_compose_resolution_chooser_add(chooser, &row.choices[i]);
        }
        video_compose_resolution_chooser_display_size_hint(chooser, row.display_w, row.display_h);
        video_compose_resolution_chooser_dar_preference(chooser, row.prefer_16_9, true);
        const video_compose_resolution_chooser_result* r =
            choose(row.w, row.h, 3000, 0, true, row.client_encoder, row.content);
        EXPECT_EQ(r->width, row.width) << row.title;
        EXPECT_EQ(r->height, row.height) << row.title;
        EXPECT_EQ(r->frame_period, row.period) << row.title;
        EXPECT_EQ(r->picture_interval_multiplier, row.multiplier) << row.title;
    }
}

TEST_F(ResolutionChooserTest, TableSizesCostMoreOnceTheDisplayIsKnown)
{
    video_resolution_choice c = rcWildcard(8192, 245760, false, true);
    video_compose_resolution_chooser_add(chooser, &c);
    // No display: display-derived candidates are skipped and 1000x600 is no table size.
    const video_compose_resolution_chooser_result* r = choose(1000, 600);
    EXPECT_FALSE(r->width == 1000 && r->height == 600);
    // The receiver's backchannel names the display.
    video_backchannel_data bc;
    std::memset(&bc, 0, sizeof bc);
    bc.display_size_given = 1;
    bc.display_width = 1000;
    bc.display_height = 600;
    video_compose_resolution_chooser_set_backchannel_data(chooser, &bc);
    EXPECT_TRUE(chooser->display_known);
    r = choose(1000, 600);
    EXPECT_EQ(r->width, 1000u);
    EXPECT_EQ(r->height, 600u);
    // The hint takes over when it is smaller.
    video_compose_resolution_chooser_display_size_hint(chooser, 800, 480);
    EXPECT_EQ(chooser->effective_display_width, 800u);
    r = choose(1000, 600);
    EXPECT_EQ(r->width, 800u);
    EXPECT_EQ(r->height, 480u);
}

TEST_F(ResolutionChooserTest, FramePeriodOfACandidate)
{
    video_resolution_choice c = rcWildcard(8192, 108000);
    c.width = 1280;
    c.height = 720;
    EXPECT_EQ(resolution_choice_frame_period(&c), 3000u);
    c.max_frame_size = 3599;
    EXPECT_EQ(resolution_choice_frame_period(&c), 0u);
    c.max_frame_size = 8192;
    c.max_macroblocks_per_second = 0;
    EXPECT_EQ(resolution_choice_frame_period(&c), 45000u);
    c.max_macroblocks_per_second = 3600 * 25; // 3600 ticks
    EXPECT_EQ(resolution_choice_frame_period(&c), 3600u);
}

TEST_F(ResolutionChooserTest, ThrottleLevelIsLookedAtEvery32ndCall)
{
    video_resolution_choice c = rcWildcard(8192, 1000000);
    video_compose_resolution_chooser_add(chooser, &c);
    choose(1280, 720, 3000, 0);
    EXPECT_EQ(chooser->throttle_level, 0u);
    for (int call = 1; call < 32; ++call) {
        choose(1280, 720, 3000, 6);
        ASSERT_EQ(chooser->throttle_level, 0u) << call;
    }
    EXPECT_EQ(chooser->candidates->choice.max_macroblocks_per_second, 1000000u);
    choose(1280, 720, 3000, 6);
    EXPECT_EQ(chooser->throttle_level, 6u);
    EXPECT_EQ(chooser->candidates->choice.max_macroblocks_per_second, 17280u);
}

TEST_F(ResolutionChooserTest, DecisionIsCachedAndRedoneEvery256Calls)
{
    video_resolution_choice c = rcWildcard(8192, 108000);
    video_compose_resolution_chooser_add(chooser, &c);
    choose(1280, 720);
    ASSERT_EQ(chooser->result.frame_period, 3000u);
    // A stale value shows which calls decide again.
    chooser->result.frame_period = 1;
    int call = 1;
    for (; call < 256; ++call) {
        ASSERT_EQ(choose(1280, 720)->frame_period, 1u) << call;
    }
    EXPECT_EQ(choose(1280, 720)->frame_period, 3000u);
    // Another input, or a hint, decides at once.
    chooser->result.frame_period = 1;
    EXPECT_EQ(choose(1280, 720, 3003)->frame_period, 3003u);
    chooser->result.frame_period = 1;
    video_compose_resolution_chooser_bit_rate_hint(chooser, 3000000);
    EXPECT_EQ(choose(1280, 720, 3003)->frame_period, 3003u);
}

TEST_F(ResolutionChooserTest, LevelChoicesAndDisplaysAlwaysGiveACandidate)
{
    // Choices as "resolution" messages give them: H.264-style levels with the wildcard flags.
    const uint32_t levels[][2] = {
        {99, 1485}, {396, 11880}, {1620, 40500}, {3600, 108000}, {8192, 245760}};
    int checked = 0;
    for (const auto& level : levels) {
        for (int flags = 0; flags < 4; ++flags) {
            video_compose_resolution_chooser_reset(chooser);
            video_resolution_choice c =
                rcWildcard(level[0], level[1], (flags & 1) != 0, (flags & 2) != 0);
            video_compose_resolution_chooser_add(chooser, &c);
            video_resolution_choice fixed = rcFixed(640, 360);
            fixed.max_frame_size = level[0];
            video_compose_resolution_chooser_add(chooser, &fixed);
            for (unsigned dw = 320; dw <= 1920; dw += 400) {
                for (unsigned dh = 180; dh <= 1200; dh += 255) {
                    video_compose_resolution_chooser_display_size_hint(chooser, dw, dh);
                    for (bool single : {true, false}) {
                        const video_compose_resolution_chooser_result* r =
                            choose(1280, 720, 3000, 0, single, true, true);
                        ASSERT_NE(r->width, 0u);
                        ASSERT_NE(r->height, 0u);
                        ASSERT_TRUE(isCandidate(r))
                            << r->width << "x" << r->height << " level " << level[0] << " flags "
                            << flags << " display " << dw << "x" << dh;
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_EQ(checked, 5 * 4 * 5 * 5 * 2);
}

} // namespace
