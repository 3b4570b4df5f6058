// The retiming FIFO as scripted runs against a simulated clock and a scripted jitter buffer (the
// fake of tests/fakes), and the basic FIFO's two overflow modes.
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/video/surface_retiming_fifo/surface_retiming_fifo.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/surface_fifo_basic.h"
#include "tests/fakes/fake_video_neighbours.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_trace_lines;

void collectTrace(void*, uint64_t, const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_trace_lines.push_back(line);
}

bool traced(const std::string& text)
{
    for (const std::string& line : s_trace_lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

struct Got
{
    long long sample_time; // -1: no picture
    bool is_new;
};

// A FIFO on a simulated clock that the test moves to each call's time.
class RetimingFifo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        media_environment* defaults = zv_media_get_default_media_environment();
        m_env.allocator = defaults->allocator;
        m_env.default_block_allocator = defaults->default_block_allocator;
        // Clocks live for the process: each test gets a new one that starts at 0.
        // (Kept in a plain array, which outlives the leak check at exit.)
        [[maybe_unused]] static media_clock* s_clocks[64];
        static int s_num_clocks;
        m_env.clock = media_clock_create(m_env.default_block_allocator, 2000, -1);
        ASSERT_LT(s_num_clocks, 64);
        s_clocks[s_num_clocks++] = m_env.clock;
        m_fifo = surface_retiming_fifo_create(&m_env, "test");
        ASSERT_NE(nullptr, m_fifo);
        s_trace_lines.clear();
        surface_retiming_fifo_set_trace(m_fifo, &m_trace);
        videosurface_stats stats;
        videosurface_get_stats(&stats);
        m_surfaces_before = stats.surfaces_in_use;
    }

    void TearDown() override
    {
        surface_retiming_fifo_destroy(m_fifo);
        videosurface_stats stats;
        videosurface_get_stats(&stats);
        EXPECT_EQ(m_surfaces_before, stats.surfaces_in_use);
    }

    // Moves the clock forward to ticks (90 kHz).
    void at(uint64_t ticks)
    {
        uint64_t now_us = media_clock_microsecond(m_env.clock);
        uint64_t target_us = (ticks * 1000 + 89) / 90;
        if (target_us > now_us) {
            media_clock_asynchronous_mode_advance(m_env.clock, target_us - now_us);
        }
    }

    void add(uint64_t sample_time, uint32_t ssrc = 7, uint32_t flags = 0)
    {
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 16, 0);
        s->metadata.sample_time = sample_time;
        s->metadata.ssrc = ssrc;
        s->metadata.flags |= flags;
        surface_retiming_fifo_add_surface(m_fifo, s);
        videosurface_destroy(s);
    }

    Got get(uint64_t now, bool low_latency = false)
    {
        at(now);
        bool is_new = true;
        videosurface* s = surface_retiming_fifo_get_surface(m_fifo, now, &is_new, low_latency);
        Got got{s ? static_cast<long long>(s->metadata.sample_time) : -1, is_new};
        if (s != nullptr) {
            EXPECT_TRUE(s->metadata.flags & VIDEOSURFACE_LIPSYNC_RETIMED);
            videosurface_destroy(s);
        }
        return got;
    }

    media_environment m_env{};
    surface_retiming_fifo* m_fifo = nullptr;
    surface_retiming_fifo_trace m_trace{nullptr, 1, collectTrace};
    uint32_t m_surfaces_before = 0;
};

} // namespace

TEST_F(RetimingFifo, SteadyInputGivesEachPictureOnceAndMeasuresThePeriod)
{
    const uint64_t base = 5000000;
    std::map<long long, int> news;
    long long previous_new = -1;
    uint64_t next_poll = 0;
    for (int i = 0; i < 80; ++i) {
        uint64_t arrival = 20000 + i * 3003;
        while (next_poll < arrival) {
            Got g = get(next_poll);
            if (previous_new >= 0) {
                // Once the early threshold is settled, the poll after a new picture shows the
                // same picture again.
                if (i > 33) {
                    EXPECT_EQ(previous_new, g.sample_time);
                    EXPECT_FALSE(g.is_new) << next_poll;
                }
                previous_new = -1;
            }
            if (g.is_new) {
                ++news[g.sample_time];
                previous_new = g.sample_time;
            }
            next_poll += 1500;
        }
        at(arrival);
        add(base + i * 3003);
        if (i < 32) {
            EXPECT_EQ(0, m_fifo->early_threshold) << i;
        } else {
            EXPECT_EQ(3003u, surface_retiming_fifo_get_frame_period(m_fifo)) << i;
            EXPECT_EQ(750, m_fifo->early_threshold) << i;
        }
    }
    EXPECT_FALSE(m_fifo->irregular);
    // Every picture up to those still queued came out exactly once as new, except where the
    // jitter buffer's start-up reset or a reduce shortened the delay by a picture.
    ASSERT_GE(news.size(), 75u);
    int shortened = 0;
    for (const std::string& line : s_trace_lines) {
        shortened += line.find("reset JB") != std::string::npos ||
                     line.find("JB reduce") != std::string::npos;
    }
    int skipped = 0;
    // The first is also new at the first get, which shows it from the moment it was added.
    for (int i = 0; i < 75; ++i) {
        int times = news[static_cast<long long>(base + i * 3003)];
        if (times == 0 && i > 0) {
            ++skipped;
            continue;
        }
        EXPECT_EQ(i == 0 ? 2 : 1, times) << i;
    }
    EXPECT_LE(skipped, shortened);
    // The jitter buffer was polled as pictures came out.
    EXPECT_GT(m_fifo->jitter_buffer.report.total_elapsed, 0.0f);
}

TEST_F(RetimingFifo, FirstGetFixesTheOffsetTwoFramesAhead)
{
    EXPECT_EQ(-1, get(1000).sample_time);
    add(900000);
    Got first = get(10000);
    EXPECT_EQ(900000, first.sample_time);
    EXPECT_TRUE(first.is_new);
    EXPECT_TRUE(traced("test surf_retiming_fifo timing reset"));
    Got waiting = get(10000 + 6005);
    EXPECT_EQ(900000, waiting.sample_time);
    EXPECT_FALSE(waiting.is_new);
    EXPECT_EQ(1, m_fifo->num_surf);
    Got due = get(10000 + 6006);
    EXPECT_EQ(900000, due.sample_time);
    EXPECT_TRUE(due.is_new);
    EXPECT_EQ(0, m_fifo->num_surf);
}

TEST_F(RetimingFifo, SourceChangesAndDiscontinuitiesReset)
{
    struct Case
    {
        const char* title;
        uint32_t second_ssrc;
        long long step;
        bool reset;
        const char* reason;
    };
    const Case cases[] = {
        {"SSRC change", 8, 3003, true, "reset [SSRC change]"},
        {"backwards", 7, -1, true, "reset [added sample time discontinuity]"},
        {"four seconds ahead", 7, 360000, false, ""},
        {"beyond four seconds", 7, 360001, true, "reset [added sample time discontinuity]"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        add(1000000);
        add(1003003);
        get(50000);
        ASSERT_FALSE(m_fifo->timing_reset) << c.title;
        s_trace_lines.clear();
        add(1003003 + c.step, c.second_ssrc);
        EXPECT_EQ(c.reset, static_cast<bool>(m_fifo->timing_reset)) << c.title;
        EXPECT_EQ(c.reset ? 1 : 3, m_fifo->num_surf) << c.title;
        if (c.reset) {
            EXPECT_TRUE(traced(c.reason)) << c.title;
            // The held picture survives and is shown again, re-timed, at the next get.
            ASSERT_NE(nullptr, m_fifo->held);
            EXPECT_EQ(1000000u, m_fifo->held->metadata.sample_time) << c.title;
            Got g = get(60000);
            EXPECT_EQ(1000000, g.sample_time) << c.title;
            EXPECT_TRUE(g.is_new) << c.title;
            EXPECT_FALSE(m_fifo->timing_reset) << c.title;
        }
    }
}

TEST_F(RetimingFifo, IrregularSpacingSwitchesToTheAverage)
{
    struct Case
    {
        const char* title;
        int step_a;
        int step_b;
        bool irregular;
    };
    // Steps that are multiples of the smallest one (skipped frames) are regular.
    const Case cases[] = {
        {"3003 and 6006", 3003, 6006, false},
        {"3003 and 4504", 3003, 4504, true},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        uint64_t t = 1000000;
        for (int i = 0; i < 65; ++i) {
            at(t - 1000000 + 10000);
            add(t);
            get(t - 1000000 + 10000, true);
            t += i % 2 ? c.step_b : c.step_a;
        }
        EXPECT_EQ(c.irregular, static_cast<bool>(m_fifo->irregular)) << c.title;
        if (c.irregular) {
            EXPECT_EQ(static_cast<uint32_t>(m_fifo->average_diff), m_fifo->frame_period);
            EXPECT_EQ(2 * m_fifo->average_diff / 3, m_fifo->early_threshold);
            EXPECT_GT(m_fifo->average_diff, 3003);
            EXPECT_LT(m_fifo->average_diff, 4504);
            EXPECT_TRUE(traced("test surf_retiming_fifo irregular switch 0->1")) << c.title;
        } else {
            EXPECT_EQ(3003u, m_fifo->frame_period) << c.title;
            EXPECT_EQ(m_fifo->average_diff / 4, m_fifo->early_threshold) << c.title;
        }
    }
}

TEST_F(RetimingFifo, OverflowRefusesAndResetsAfter128Refusals)
{
    uint64_t t = 1000000;
    add(t);
    get(10000);
    for (int i = 1; i < MAX_SURF; ++i) {
        add(t += 3003);
    }
    ASSERT_EQ(MAX_SURF, m_fifo->num_surf);
    // Refused pictures do not move the last added sample time, so a stream that keeps running
    // is reset as a discontinuity after four seconds; repeats of one time are not.
    for (int i = 0; i < 128; ++i) {
        add(t);
    }
    EXPECT_EQ(MAX_SURF, m_fifo->num_surf);
    EXPECT_EQ(128u, m_fifo->overflow_count);
    EXPECT_FALSE(traced("reset [overflow count]"));
    add(t);
    EXPECT_EQ(0, m_fifo->num_surf);
    EXPECT_TRUE(traced("test surf_retiming_fifo reset [overflow count]"));
    // No timing reset: the offset stays.
    EXPECT_FALSE(m_fifo->timing_reset);
}

TEST_F(RetimingFifo, StaleHeldPictureIsDroppedAfterHalfASecond)
{
    at(1000);
    add(1000000, 7, VIDEOSURFACE_SOURCE_CREATION_TIME_SET);
    m_fifo->held->metadata.source_creation_time = 1000;
    get(2000);
    surface_retiming_fifo_flush(m_fifo);
    EXPECT_TRUE(traced("reset [Flush]"));
    EXPECT_EQ(1000000, get(1000 + 45000).sample_time);
    EXPECT_EQ(-1, get(1000 + 45001).sample_time);
}

TEST_F(RetimingFifo, LowLatencyDrainsInSteps)
{
    // Three queued before each get: one picture a get, two on the fifth in a row.
    uint64_t t = 1000000;
    add(t);
    get(1000, true);
    for (int i = 0; i < 3; ++i) {
        add(t += 3003);
    }
    const int released[] = {1, 1, 1, 1, 2, 1};
    for (int k : released) {
        int before = m_fifo->num_surf;
        Got g = get(2000, true);
        EXPECT_EQ(before - k, m_fifo->num_surf);
        EXPECT_TRUE(g.is_new);
        while (m_fifo->num_surf < 3) {
            add(t += 3003);
        }
    }
    // More than three queued: all but the newest go at once.
    for (int i = 0; i < 3; ++i) {
        add(t += 3003);
    }
    ASSERT_EQ(6, m_fifo->num_surf);
    get(3000, true);
    EXPECT_EQ(1, m_fifo->num_surf);
    // Low latency never polls the jitter buffer.
    EXPECT_EQ(0, m_fifo->jitter_buffer.period_polls);
    EXPECT_EQ(0u, m_fifo->jitter_buffer.evaluations);
}

TEST_F(RetimingFifo, LipSyncDelayGoesToTheJitterBufferOrIsHandedBack)
{
    for (bool low_latency : {false, true}) {
        TearDown();
        SetUp();
        at(90000);
        const uint64_t st = 2000000;
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 16, 0);
        s->metadata.sample_time = st;
        s->metadata.ssrc = 7;
        s->metadata.flags = VIDEOSURFACE_LIPSYNC_VALID;
        // Captured 100 ms of RTP time after its reference, whose wall clock was 300 ms ago.
        s->metadata.lipsync_rtp = static_cast<uint32_t>(st - 9000);
        s->metadata.lipsync_ntp =
            media_clock_ntp(m_env.clock) - media_clock_ms_to_ntp(m_env.clock, 300);
        surface_retiming_fifo_add_surface(m_fifo, s);
        videosurface_destroy(s);
        bool is_new = false;
        videosurface* out = surface_retiming_fifo_get_surface(m_fifo, 90000, &is_new, low_latency);
        ASSERT_NE(nullptr, out);
        EXPECT_NEAR(-200.0, m_fifo->lipsync_error_min, 0.5);
        if (low_latency) {
            EXPECT_EQ(0.0f, m_fifo->lipsync_delay);
            EXPECT_NEAR(
                -200.0,
                media_clock_ntp_to_ms(m_env.clock,
                                      static_cast<long long>(out->metadata.lipsync_uncompensated)),
                0.5);
            char text[256];
            surface_retiming_fifo_get_debug_string(m_fifo, text, sizeof(text));
            EXPECT_EQ(0, std::strncmp(text, "BMF: CNT 1 LS 0 (ERR -", 22)) << text;
            EXPECT_NE(nullptr, std::strstr(text, ") UNCOMP -")) << text;
            EXPECT_NE(nullptr, std::strstr(text, "\nVJB: ")) << text;
        } else {
            EXPECT_NEAR(-200.0, m_fifo->lipsync_delay, 0.5);
            EXPECT_EQ(0u, out->metadata.lipsync_uncompensated);
            EXPECT_EQ(1, m_fifo->jitter_buffer.period_polls);
        }
        videosurface_destroy(out);
    }
}

TEST_F(RetimingFifo, JitterBufferDecisionsMoveTheOffset)
{
    // The decisions are set on the FIFO's jitter buffer before each get, as its evaluation
    // would leave them; these polls come less than a period apart and decide nothing.
    jitter_buffer_t* jb = &m_fifo->jitter_buffer;
    auto decide = [&](int32_t decision, int32_t repeats, float target_ms) {
        jb->decision = decision;
        jb->repeat_count = repeats;
        jb->target_delay = target_ms;
    };
    // Each get below releases a picture, so each polls.
    uint64_t t = 1000000;
    add(t);
    add(t += 3003);
    add(t += 3003);
    add(t += 3003);
    decide(JITTER_BUFFER_DECISION_INCREASE, 1, 0);
    get(10000); // timing reset; an increase made once waits
    int64_t offset = m_fifo->offset;
    decide(JITTER_BUFFER_DECISION_INCREASE, 2, 0);
    get(16006);
    EXPECT_EQ(offset - 1350, m_fifo->offset);
    EXPECT_TRUE(traced("test surf_retiming_fifo JB increase; "));
    EXPECT_EQ(JITTER_BUFFER_DECISION_NONE, jb->decision);
    decide(JITTER_BUFFER_DECISION_REDUCE, 2, 0);
    get(22012);
    EXPECT_EQ(offset, m_fifo->offset);
    EXPECT_TRUE(traced("test surf_retiming_fifo JB reduce; "));
    decide(JITTER_BUFFER_DECISION_RESET, 100, 50);
    get(28000); // a reset to 50 ms, applied at the next add
    EXPECT_EQ(4500, m_fifo->pending_delay);
    EXPECT_TRUE(traced("test surf_retiming_fifo reset JB; size 50.000000"));
    add(t += 3003);
    EXPECT_EQ(0, m_fifo->pending_delay);
    EXPECT_EQ(static_cast<int64_t>(t) - 4500 - 28000, m_fifo->offset);
    EXPECT_EQ(JITTER_BUFFER_DECISION_NONE, jb->decision);

    surface_retiming_fifo_set_min_delay(m_fifo, 9000);
    surface_retiming_fifo_set_max_delay(m_fifo, 90000);
    EXPECT_EQ(100.0f, jb->min_delay);
    EXPECT_EQ(1000.0f, jb->max_delay);
}

TEST(SurfaceFifoBasic, DropOldestOrRefuseWhenFull)
{
    struct Case
    {
        const char* title;
        bool drop_oldest;
        std::vector<int> expected_left;
    };
    const Case cases[] = {
        {"drop oldest", true, {2, 3}},
        {"refuse", false, {1, 2}},
    };
    for (const Case& c : cases) {
        surface_fifo_basic* f =
            surface_fifo_basic_create(zv_media_get_default_block_allocator(), 2, c.drop_oldest);
        ASSERT_NE(nullptr, f);
        std::vector<bool> dropped;
        for (int i = 1; i <= 3; ++i) {
            videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 16, 0);
            s->metadata.frame_number = i;
            bool d = true;
            EXPECT_EQ(std::min(i, 2), surface_fifo_basic_add_surface(f, s, &d)) << c.title;
            dropped.push_back(d);
            videosurface_destroy(s);
        }
        EXPECT_EQ((std::vector<bool>{false, false, true}), dropped) << c.title;
        EXPECT_EQ(2, surface_fifo_basic_add_surface(f, nullptr, nullptr));
        EXPECT_EQ(2, surface_fifo_basic_get_fullness(f));
        std::vector<int> left;
        while (videosurface* s = surface_fifo_basic_get_surface(f)) {
            left.push_back(s->metadata.frame_number);
            videosurface_destroy(s);
        }
        EXPECT_EQ(c.expected_left, left) << c.title;
        EXPECT_EQ(nullptr, surface_fifo_basic_get_surface(f));
        // Destroy releases what is still queued.
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 16, 0);
        surface_fifo_basic_add_surface(f, s, nullptr);
        surface_fifo_basic_destroy(f);
        EXPECT_TRUE(videosurface_has_only_one_reference(s));
        videosurface_destroy(s);
    }
}
