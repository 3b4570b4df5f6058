// Lip sync (delays, skew, targets, staleness, tolerance, the group table, the jitter tracker)
// and the jitter buffer's decisions, on a simulated media clock.
#include "media/media_common/jitter_buffer/jitter_buffer.h"
#include "media/media_common/lipsync/lipsync.h"

#include "common/zv_ntp/zv_ntp.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

media_environment* simulatedEnvironment()
{
    static media_environment env;
    if (!env.clock) {
        media_environment* base = zv_media_get_default_media_environment();
        env.allocator = base->allocator;
        env.default_block_allocator = base->default_block_allocator;
        env.rtp = base->rtp;
        env.afc = base->afc;
        env.clock = media_clock_create(env.default_block_allocator, 2000, -1);
        media_clock_asynchronous_mode_advance(env.clock, 10'000'000);
    }
    return &env;
}

void advanceMs(unsigned ms)
{
    media_clock_asynchronous_mode_advance(simulatedEnvironment()->clock, 1000ull * ms);
}

uint64_t ntpMs(double ms)
{
    return static_cast<uint64_t>(zv_ms_to_ntp(ms));
}

double toMs(uint64_t ntp)
{
    return static_cast<double>(ntp) * 1000.0 / 4294967296.0;
}

const double SENDER_MS = 1'000'000.0;

// Feeds one step of both streams: run k's times are 20 ms apart, with the given delays.
struct LipsyncRig
{
    lipsync ls;
    ls_ts_t video_target = {};
    ls_ts_t audio_target = {};
    uint32_t audio_id = 0;
    uint32_t video_id = 0;

    LipsyncRig() { lipsync_init(&ls, simulatedEnvironment(), "test"); }

    void feed(int k, double audio_delay_ms, double video_delay_ms, bool audio_sender = true)
    {
        double t = SENDER_MS + 20.0 * k;
        if (audio_sender) {
            lipsync_set_audio_sender_time(&ls, {ntpMs(t), 1000u + 960u * k, 48000, audio_id});
        }
        lipsync_set_audio_render_time(
            &ls, {ntpMs(t + audio_delay_ms), 1000u + 960u * k, 48000, audio_id});
        lipsync_set_video_sender_time(&ls, {ntpMs(t), 5000u + 1800u * k, 90000, video_id});
        lipsync_set_video_render_time(
            &ls, {ntpMs(t + video_delay_ms), 5000u + 1800u * k, 90000, video_id});
    }

    bool run()
    {
        lipsync_run(&ls, &video_target, &audio_target);
        return video_target.clock_rate != 0 && audio_target.clock_rate != 0;
    }

    std::string report()
    {
        char buffer[256] = {};
        lipsync_get_report(&ls, buffer, sizeof buffer);
        return buffer;
    }
};

TEST(Lipsync, TargetsFollowTheLargerDelayAndTheVideoSkewSetting)
{
    struct Case
    {
        const char* title;
        float skew_setting;
        double audio_extra_ms;
        double video_extra_ms;
    };
    const Case cases[] = {
        {"default setting delays video by 20 ms more", 20.0f, 150.0, 170.0},
        {"negative setting delays audio instead", -10.0f, 160.0, 150.0},
        {"no setting", 0.0f, 150.0, 150.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        video_delay_skew_ms = c.skew_setting;
        LipsyncRig rig;
        rig.feed(0, 150.0, 100.0);
        ASSERT_TRUE(rig.run());
        EXPECT_NEAR(rig.ls.last_skew_ms, 50.0, 0.01);
        EXPECT_NEAR(toMs(rig.audio_target.ntp_time), SENDER_MS + c.audio_extra_ms, 0.01);
        EXPECT_NEAR(toMs(rig.video_target.ntp_time), SENDER_MS + c.video_extra_ms, 0.01);
        EXPECT_EQ(rig.audio_target.clock_rate, 48000u);
        EXPECT_EQ(rig.video_target.clock_rate, 90000u);
        EXPECT_EQ(rig.report().rfind("LipSyncSkewMS 50\nLipSyncLastMS 0\n", 0), 0u);
    }
    video_delay_skew_ms = 20.0f;
}

TEST(Lipsync, StalenessToleranceAndStreamChanges)
{
    struct Case
    {
        const char* title;
        int runs;
        // per run: audio delay, whether the audio sender time is refreshed, stream id change
        double (*audio_delay)(int run);
        bool refresh_sender;
        int change_audio_id_at;
        const char* expected; // per run: 'v' valid targets, 'x' invalid
    };
    const Case cases[] = {
        {"sender time not refreshed: stale on the fourth run", 5, [](int) { return 150.0; }, false,
         -1, "vvvxx"},
        {"1500 ms skew after good runs tolerated for 8 runs", 11,
         [](int run) { return run < 2 ? 150.0 : 1600.0; }, true, -1, "vvvvvvvvvvx"},
        {"skew out of range from the start: never valid", 3, [](int) { return 1600.0; }, true, -1,
         "xxx"},
        {"a new audio stream starts stale", 4, [](int) { return 150.0; }, true, 2, "vvxv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        LipsyncRig rig;
        rig.feed(0, c.audio_delay(0), 100.0);
        std::string seen;
        for (int run = 0; run < c.runs; ++run) {
            if (run == c.change_audio_id_at) {
                rig.audio_id = 7;
            }
            rig.feed(run, c.audio_delay(run), 100.0, c.refresh_sender || run == 0);
            seen += rig.run() ? 'v' : 'x';
            if (run == c.change_audio_id_at) {
                EXPECT_EQ(rig.report(), "");
            }
        }
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(Lipsync, AgeResetsOnlyWhenBothNtpAndRtpChange)
{
    LipsyncRig rig;
    rig.feed(0, 150.0, 100.0);
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(rig.ls.audio_sender_age, 2u);
    lipsync_set_audio_sender_time(&rig.ls, {ntpMs(SENDER_MS), 1234, 48000, 0});
    EXPECT_EQ(rig.ls.audio_sender_age, 2u);
    lipsync_set_audio_sender_time(&rig.ls, {ntpMs(SENDER_MS + 1.0), 1234, 48000, 0});
    EXPECT_EQ(rig.ls.audio_sender_age, 2u);
    lipsync_set_audio_sender_time(&rig.ls, {ntpMs(SENDER_MS + 2.0), 1235, 48000, 0});
    EXPECT_EQ(rig.ls.audio_sender_age, 0u);
}

TEST(Lipsync, DisabledGloballyGivesNoTargets)
{
    LipsyncRig rig;
    rig.feed(0, 150.0, 100.0);
    global_lipsync_enable = 0;
    EXPECT_FALSE(rig.run());
    global_lipsync_enable = 1;
    rig.feed(1, 150.0, 100.0);
    EXPECT_TRUE(rig.run()) << "fresh times after the switch";
}

TEST(LipsyncSyncTable, GrowsFrom16To32AndKeepsEveryKey)
{
    const unsigned long long base = 0x5100000000ull;
    unsigned before = lipsync_sync_capacity();
    ASSERT_EQ(before, 16u);
    for (unsigned i = 1; i <= 17; ++i) {
        ls_ts_t t = {i * 1000ull, i, 48000, i};
        lipsync_sync_set_target_render(base + i * 16, &t); // all want the same first slot
    }
    EXPECT_EQ(lipsync_sync_capacity(), 32u);
    for (unsigned i = 1; i <= 17; ++i) {
        ls_ts_t t = {};
        lipsync_sync_get_target_render(base + i * 16, &t);
        EXPECT_EQ(t.rtp_timestamp, i);
    }
    lipsync_sync_clear_state(base + 16);
    ls_ts_t untouched = {1, 2, 3, 4};
    lipsync_sync_get_target_render(base + 16, &untouched);
    EXPECT_EQ(untouched.rtp_timestamp, 2u) << "a cleared key leaves the output alone";
    ls_ts_t t = {};
    lipsync_sync_get_target_render(base + 17 * 16, &t);
    EXPECT_EQ(t.rtp_timestamp, 17u) << "keys behind a freed entry are still found";
    for (unsigned i = 2; i <= 17; ++i) {
        lipsync_sync_clear_state(base + i * 16);
    }
}

TEST(LipsyncJitterTracker, FollowsArrivalsAndRestartsOnLargeSteps)
{
    lipsync_jitter_tracker jt;
    lipsync_jitter_tracker_init(&jt, simulatedEnvironment());
    ls_ts_t result = {};
    // Pictures 40 ms apart arriving on time.
    for (int i = 0; i < 10; ++i) {
        lipsync_jitter_tracker_add_sample(&jt, 90000ull + 3600ull * i, 90000, 3);
        advanceMs(40);
    }
    ASSERT_TRUE(lipsync_jitter_tracker_get_result(&jt, &result));
    EXPECT_EQ(result.clock_rate, 90000u);
    EXPECT_EQ(result.stream_id, 3u);
    // Now is 40 ms after the last picture's arrival: its timestamp plus 3600 ticks.
    EXPECT_NEAR(static_cast<double>(result.rtp_timestamp), 90000.0 + 3600.0 * 10, 2.0);

    lipsync_jitter_tracker_init(&jt, simulatedEnvironment());
    for (int i = 0; i < 6; ++i) {
        lipsync_jitter_tracker_add_sample(&jt, 90000ull * 3 * (i + 1), 90000, 3);
        advanceMs(40);
        EXPECT_FALSE(lipsync_jitter_tracker_get_result(&jt, &result)) << i;
    }
    lipsync_jitter_tracker_init(&jt, simulatedEnvironment());
    lipsync_jitter_tracker_add_sample(&jt, 100, 500, 3);
    lipsync_jitter_tracker_add_sample(&jt, 200, 500, 3);
    EXPECT_FALSE(lipsync_jitter_tracker_get_result(&jt, &result)) << "rates below 1000 Hz";
}

// Polls at a constant delay until one evaluation happened; the decision it made. A period
// starts from the delay of the poll that ended the previous one.
int evaluateAt(jitter_buffer_t* jb, float delay, float offset = 0.0f, float step = 25.0f)
{
    uint32_t before = jb->evaluations;
    int polls = 0;
    while (jb->evaluations == before && polls < 1000) {
        jitter_buffer_poll(jb, delay, step, offset, false);
        ++polls;
    }
    return jb->decision;
}

TEST(JitterBuffer, DecisionsPeriodsAndReports)
{
    struct Case
    {
        const char* title;
        float warmup_delay; // first two evaluations
        float delay;        // third evaluation
        int expected_first;
        int expected;
        int expected_repeats;
    };
    const Case cases[] = {
        {"minimum 50 above 20 + 12: reduce", 25.0f, 50.0f, 0, JITTER_BUFFER_DECISION_REDUCE, 1},
        {"minimum 25 inside the band: nothing", 25.0f, 25.0f, 0, JITTER_BUFFER_DECISION_NONE, 0},
        {"minimum 5 below 20 - 12: increase", 25.0f, 5.0f, 0, JITTER_BUFFER_DECISION_INCREASE, 1},
        {"minimum 50 after a minimum of 50: reduce again", 25.0f, 50.0f, 0,
         JITTER_BUFFER_DECISION_REDUCE, 1},
        {"first evaluations reset instead of reducing", 50.0f, 50.0f, JITTER_BUFFER_DECISION_RESET,
         JITTER_BUFFER_DECISION_REDUCE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        jitter_buffer_t jb;
        jitter_buffer_init(&jb, simulatedEnvironment(), 15.0f, 20.0f);
        EXPECT_EQ(evaluateAt(&jb, c.warmup_delay), c.expected_first);
        if (c.expected_first == JITTER_BUFFER_DECISION_RESET) {
            EXPECT_EQ(jb.target_delay, 20.0f);
            EXPECT_EQ(jb.repeat_count, 100);
        }
        jb.decision = 0;
        evaluateAt(&jb, c.warmup_delay);
        jb.decision = 0;
        evaluateAt(&jb, c.delay); // still holds the warm-up delay as its minimum
        jb.decision = 0;
        jb.repeat_count = 0;
        EXPECT_EQ(evaluateAt(&jb, c.delay), c.expected);
        EXPECT_EQ(jb.repeat_count, c.expected_repeats);
        if (c.expected == JITTER_BUFFER_DECISION_REDUCE) {
            evaluateAt(&jb, c.delay);
            EXPECT_EQ(jb.repeat_count, 2) << "the same decision twice in a row";
        }
    }
}

TEST(JitterBuffer, PeriodLengthsBadPeriodsAndReportLines)
{
    jitter_buffer_t jb;
    jitter_buffer_init(&jb, simulatedEnvironment(), 15.0f, 20.0f);
    struct Period
    {
        float offset;
        float delay;
        float step;
        float expected_ms;
    };
    // 375 ms while a period has fewer than 20 polls, 750 ms from the 20th on; 250 ms with a
    // large offset; 375 ms for a delay above 250 ms.
    const Period periods[] = {{0.0f, 30.0f, 25.0f, 375.0f},
                              {0.0f, 30.0f, 10.0f, 750.0f},
                              {60.0f, 30.0f, 10.0f, 250.0f},
                              {0.0f, 300.0f, 10.0f, 380.0f}};
    for (const Period& p : periods) {
        float before = jb.report.total_elapsed;
        evaluateAt(&jb, p.delay, p.offset, p.step);
        EXPECT_EQ(jb.report.total_elapsed - before, p.expected_ms) << p.offset << " " << p.delay;
    }

    // At or above the maximum ends a period at once; a minimum of -500 is bad and resets.
    jitter_buffer_init(&jb, simulatedEnvironment(), 15.0f, 20.0f);
    jitter_buffer_set_max_delay(&jb, 100.0f);
    jitter_buffer_poll(&jb, 150.0f, 10.0f, 0.0f, false);
    EXPECT_EQ(jb.evaluations, 1u);
    EXPECT_EQ(jb.bad_periods, 1u);
    EXPECT_EQ(jb.decision, JITTER_BUFFER_DECISION_RESET);
    EXPECT_EQ(jb.target_delay, 20.0f);
    jb.decision = 0;
    evaluateAt(&jb, -500.0f);
    EXPECT_EQ(jb.bad_periods, 2u);
    EXPECT_EQ(jb.decision, JITTER_BUFFER_DECISION_RESET);
    jitter_buffer_set_min_delay(&jb, 60.0f);
    jb.decision = 0;
    jitter_buffer_poll(&jb, 150.0f, 10.0f, 0.0f, true);
    EXPECT_EQ(jb.target_delay, 100.0f) << "the followed delay is capped by the maximum";

    // Report lines: a period from 30 to 80 ms with no underruns writes only the average.
    jitter_buffer_init(&jb, simulatedEnvironment(), 15.0f, 20.0f);
    for (int i = 0; i < 15; ++i) {
        jitter_buffer_poll(&jb, i % 2 ? 80.0f : 30.0f, 25.0f, 0.0f, false);
    }
    ASSERT_EQ(jb.evaluations, 1u);
    char text[256] = {};
    jitter_buffer_get_report_string(&jb, text, sizeof text, false);
    EXPECT_STREQ(text, "AvgDelay 53\n");
    jitter_buffer_get_debug_string(&jb, text, sizeof text);
    EXPECT_STREQ(text, "VJB: 30->53->80 BA 0\n");
    // Underruns and many adjustments show; reset clears them. The second evaluation still
    // only tests for a reset.
    for (int i = 0; i < 9; ++i) {
        evaluateAt(&jb, 5.0f);
    }
    jitter_buffer_get_report_string(&jb, text, sizeof text, true);
    EXPECT_STREQ(text, "AvgDelay 5\nMinDelay 5\nMaxDelay 5\nUnderruns 135\n"
                       "DelayAdjust up 8 down 0\n");
    jitter_buffer_report_t report;
    jitter_buffer_get_report(&jb, &report, true);
    EXPECT_EQ(report.underruns, 0u);
    EXPECT_EQ(report.last_average, 5.0f);
    jitter_buffer_get_report(&jb, &report, false);
    EXPECT_EQ(report.last_average, 0.0f);
}

} // namespace
